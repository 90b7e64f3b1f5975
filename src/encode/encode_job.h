#pragma once
// The encode and decode job without its window: a queue of source files, each turned into a new file
// by console tools run through a TRedirector, one file at a time, driven by the event loop.
//
// Per file: the tools write into the job's private temporary folder; the file counts as done only when
// every tool exited 0 and the new file is not empty and reads as the expected type. Then the new file
// is written to its target (a file that is not the source is replaced only when the owner agrees), the
// source's tags are carried over through the unified tag, and only then is the source deleted, renamed
// or left alone. Everything that touches the user's files runs inside one journalled batch, so that
// undo reverts the whole job.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>

#include "encode/encode_tools.h"
#include "encode/redirector.h"

namespace zeb {

// "Source files".
enum TSourceHandling { shDelete = 0, shRenamePrefix = 1, shRenameSuffix = 2, shLeave = 3 };

struct TEncodeOptions {
  int iJobKind = 1;            // TJobKind
  QString sSwitches;           // the encoder switches, as the user or a preset wrote them
  int iSource = shLeave;       // TSourceHandling
  QString sOutFolder;          // empty: beside each source
  // Asked before a new file replaces an existing file that is not its own source; nullptr refuses.
  std::function<bool(const QString& target)> fReplaceExisting;
};

// What the job reports of its progress after each percentage a tool shows.
struct TEncodeProgress {
  int iFile = 0, iFileCount = 0;   // 1-based number of the current file, of the files of the run
  double dFilePercent = 0;
  double dElapsed = 0, dElapsedCurrent = 0;
  TProgressTimes times;
};

class TEncodeJob : public QObject {
  Q_OBJECT

 public:
  explicit TEncodeJob(QObject* parent = nullptr);
  ~TEncodeJob() override;

  void SetOptions(const TEncodeOptions& o) { FOptions = o; }
  const TEncodeOptions& Options() const { return FOptions; }

  // Adds the files the job takes to the queue; each refused one gets a log line with the reason.
  // Returns the number queued.
  int AddSources(const QStringList& files);
  QStringList Queue() const { return FQueue; }
  std::int64_t TotalSize() const { return iTotalSize; }
  std::int64_t TotalSizeAfter() const { return iTotalSizeAfter; }
  // The size totals of the log after a run of an encoding job: before, after, a rule, the difference.
  QString SizeTotalsText() const;

  // Starts the queue. False (with a log line) when the job cannot start: nothing queued, a missing
  // output folder, switches that do not parse, no private temporary folder.
  bool Start();
  // Stops after killing every tool of the running file and removing its temporary output; the source
  // stays as it was and the rest of the queue stays listed.
  void Abort();
  bool Running() const { return FRunning; }
  bool Aborted() const { return bAborted; }
  // The redirector of the running file (tests look at its processes).
  const TRedirector& Redirector() const { return *redir; }
  // The job's private temporary folder while it runs.
  QString TempFolder() const { return FTemp ? FTemp->path() : QString(); }

  // Runs the job to its end in a local event loop (the command-line program). True when every file
  // succeeded.
  bool RunToEnd();

  // The target of a source: the output folder (or the source's) + the source's base name + extension.
  QString TargetFor(const QString& source) const;

 signals:
  void FileStarted(int index, int count, const QString& source);
  void Progress(const TEncodeProgress& p);
  // One per file: the new file, or empty with the error text.
  void FileDone(const QString& source, const QString& newFile, const QString& error);
  void LogLine(const QString& line);
  void Finished();
  // The tools of the current file are all running (a real readiness sign for tests).
  void ToolsStarted();

 private:
  void NextFile();
  void ToolsEnded();
  void ToolOutput(int stage, const QByteArray& chunk);
  QString FinishFile(const QString& source, const QString& output);
  bool PlaceTarget(const QString& output, const QString& target, const QString& source, QString* error);
  void HandleSource(const QString& source, const QString& target, const QString& bitrate);
  void EndRun();
  void Say(const QString& line);
  void Fail(const QString& source, const QString& error);

  TEncodeOptions FOptions;
  std::unique_ptr<TRedirector> redir;
  std::unique_ptr<QTemporaryDir> FTemp;
  QStringList FQueue;
  QStringList FSwitches;
  QString sTempFile, sTargetFile, sCurrent;
  TJobCommand FCommand;
  bool bAborted = false;
  bool FRunning = false;
  bool FAllOk = true;
  int iFileIndex = 0, iFileCount = 0, iCounter = 0;
  std::int64_t iTotalSize = 0, iTotalSizeAfter = 0, iCurFileSize = 0, iAcumSize = 0;
  QElapsedTimer dtStart, dtStartCurrent;
  qint64 iLastUpdate = -1000000;
};

}  // namespace zeb
