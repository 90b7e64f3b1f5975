/*
 * Runs a queue of audio files through console encoder or decoder tools, one file at a time, driven
 * by a redirector's signals. Start checks the options and opens a journal batch and a private
 * temporary folder. NextFile launches the command for the head of the queue, ToolsEnded judges the
 * result and moves on, and EndRun closes the batch. FinishFile checks the tool's output, copies it
 * to the target, carries the tags over and then deletes, renames or leaves the source. Progress
 * parsed from tool output is limited to about once a second, and RunToEnd wraps the whole run in a
 * local event loop for callers that must wait.
 */
#include "encode/encode_job.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTimer>

#include "app/base/event_log.h"
#include "app/base/file_rename.h"
#include "app/base/journal.h"
#include "app/base/safe_file.h"
#include "encode/encode_presets.h"
#include "formats/tag_uni.h"

namespace zeb {

namespace {

// The caption of the run's journal batch. Any kind that is not one of the three encoders counts as
// decoding.
QString JobCaption(int kind) {
  switch (kind) {
    case jkLame: return QStringLiteral("Encode with L.A.M.E");
    case jkOgg: return QStringLiteral("Encode with Ogg Vorbis");
    case jkMpc: return QStringLiteral("Encode with MPC encoder");
    default: return QStringLiteral("Decode to wav");
  }
}

// The prefix of the switches line Start shows. It is empty for decoding, which suppresses that
// line.
QString SwitchesCaption(int kind) {
  switch (kind) {
    case jkLame: return QStringLiteral("L.A.M.E switches ");
    case jkOgg: return QStringLiteral("Oggenc switches ");
    case jkMpc: return QStringLiteral("Mpc Encoder switches ");
    default: return QString();
  }
}

bool SameFile(const QString& a, const QString& b) {
  // canonicalFilePath is empty for a path that does not exist, so a missing file is never the same
  // as anything, not even another missing path.
  const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
  return !ca.isEmpty() && ca == cb;
}

// Reads the new file back: it must be of the expected kind and show an audio stream.
bool ReadsAsAudio(const QString& file) {
  TUNItag check;
  if (!check.ReadFromFile(file)) return false;
  // A file without a sample rate, or with "0", does not count as audio even if its kind was
  // recognised.
  const QString rate = check.Data().SampleRate.trimmed();
  return !rate.isEmpty() && rate != QLatin1String("0");
}

}  // namespace

TEncodeJob::TEncodeJob(QObject* parent) : QObject(parent), redir(std::make_unique<TRedirector>()) {
  connect(redir.get(), &TRedirector::Terminated, this, &TEncodeJob::ToolsEnded);
  connect(redir.get(), &TRedirector::Started, this, &TEncodeJob::ToolsStarted);
  connect(redir.get(), &TRedirector::ErrorData, this, &TEncodeJob::ToolOutput);
  // Plain output is reported as stage -1. Error output keeps the stage the redirector gives, so
  // ToolOutput can pick the tool that reports progress.
  connect(redir.get(), &TRedirector::Data, this, [this](const QByteArray& c) { ToolOutput(-1, c); });
  connect(redir.get(), &TRedirector::Error, this, [this](const QString& e) { Say(e); });
}

TEncodeJob::~TEncodeJob() {
  // Destroying a running job kills its tools (the redirector does) and removes its temporary folder.
  redir.reset();
  FTemp.reset();
  if (FRunning && BatchActive()) EndBatch();
}

void TEncodeJob::Say(const QString& line) { emit LogLine(line); }

void TEncodeJob::Fail(const QString& source, const QString& error) {
  // One failed file marks the whole run as not all ok, which RunToEnd reports.
  FAllOk = false;
  Say(source + QStringLiteral(" : ") + error);
  Log(source, error, lkError);
  // FileDone carries an empty target and the error, so listeners can tell failures apart.
  emit FileDone(source, QString(), error);
}

// Returns how many files joined the queue. Refused files and files already queued are not counted.
int TEncodeJob::AddSources(const QStringList& files) {
  int added = 0;
  for (const QString& f : files) {
    const QString abs = QFileInfo(f).absoluteFilePath();
    const QString why = RefusalReason(FOptions.iJobKind, SourceKind(abs));
    if (!why.isEmpty()) {
      Say(QStringLiteral("Refused: ") + abs + QStringLiteral(" (") + why + u')');
      Log(abs, QStringLiteral("Refused: ") + why, lkWarning);
      continue;
    }
    if (FQueue.contains(abs)) continue;
    FQueue << abs;
    // The total size of the queued sources drives the time estimates in ToolOutput.
    iTotalSize += QFileInfo(abs).size();
    ++added;
  }
  return added;
}

QString TEncodeJob::TargetFor(const QString& source) const {
  const QFileInfo fi(source);
  // Without an output folder, the target sits next to its source.
  const QString folder = FOptions.sOutFolder.isEmpty() ? fi.absolutePath() : QDir(FOptions.sOutFolder).absolutePath();
  // completeBaseName drops only the last suffix: "a.b.flac" gives "a.b" plus the target extension.
  return folder + u'/' + fi.completeBaseName() + TargetExtension(FOptions.iJobKind);
}

bool TEncodeJob::Start() {
  // A second Start while running, an empty queue, a missing output folder or no temporary folder
  // all return false, and no batch is opened.
  if (FRunning) return false;
  if (FQueue.isEmpty()) {
    Say(QStringLiteral("Nothing to do"));
    return false;
  }
  if (!FOptions.sOutFolder.isEmpty() && !QFileInfo(FOptions.sOutFolder).isDir()) {
    Say(QStringLiteral("INVALID output folder!\n") + FOptions.sOutFolder);
    return false;
  }
  // The switches are the user's own text: split like a command line, never handed to a shell.
  FSwitches = QProcess::splitCommand(FOptions.sSwitches);
  // Decoding takes no switches, whatever the options hold.
  if (FOptions.iJobKind == jkDecode) FSwitches.clear();
  // Qt replaces the XXXXXX with unique characters. Every tool writes into this folder only.
  FTemp = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/~zebenc-XXXXXX"));
  if (!FTemp->isValid()) {
    Say(QStringLiteral("No temporary folder: ") + FTemp->errorString());
    FTemp.reset();
    return false;
  }
  if (!SwitchesCaption(FOptions.iJobKind).isEmpty())
    Say(SwitchesCaption(FOptions.iJobKind) + FSwitches.join(u' '));
  // Per-run state is reset here, so a job object can run again after Finished.
  bAborted = false;
  FAllOk = true;
  FRunning = true;
  iFileIndex = 0;
  iFileCount = int(FQueue.size());
  iAcumSize = 0;
  iTotalSizeAfter = 0;
  dtStart.start();
  BeginBatch(JobCaption(FOptions.iJobKind));
  // True means the run has begun, even if the first file fails at once.
  NextFile();
  return true;
}

void TEncodeJob::Abort() {
  // A second Abort, or an Abort with nothing running, does nothing.
  if (!FRunning || bAborted) return;
  bAborted = true;
  Say(QStringLiteral("Aborted"));
  // Running tools are killed, and their end arrives in ToolsEnded, which closes the run. With no
  // tool running, the run closes now.
  if (redir->Running())
    redir->Terminate();  // ToolsEnded finishes the run
  else
    EndRun();
}

void TEncodeJob::NextFile() {
  // After Abort, the remaining queue is left as it is.
  if (bAborted) return;
  if (FQueue.isEmpty()) {
    EndRun();
    return;
  }
  sCurrent = FQueue.first();
  ++iFileIndex;
  iCurFileSize = QFileInfo(sCurrent).size();
  dtStartCurrent.start();
  // A value far in the past lets the first progress figure of each file through at once.
  iLastUpdate = -1000000;
  emit FileStarted(iFileIndex, iFileCount, sCurrent);
  sTargetFile = TargetFor(sCurrent);
  // Temporary names come from a counter. For example, the third file of a run to MP3 would write
  // "<temp>/3.mp3", whatever the source is called.
  sTempFile = FTemp->path() + QStringLiteral("/%1").arg(++iCounter) + TargetExtension(FOptions.iJobKind);
  QString error;
  if (!QFileInfo(sCurrent).isFile()) {
    error = QStringLiteral("the file is missing");
  } else if (BuildJobCommand(FOptions.iJobKind, SourceKind(sCurrent), FSwitches, sCurrent, sTempFile, &FCommand, &error)) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tools run with LC_ALL=C, so their messages and numbers take the C locale's form whatever
    // the user's locale is.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    redir->SetEnvironment(env);
    // The tools work inside the private folder, so stray files they leave there go when it is
    // removed.
    redir->SetDirectory(FTemp->path());
    redir->SetCommands(FCommand.commands);
    QStringList shown;
    for (const TToolCommand& c : FCommand.commands) shown << c.Text();
    Say(shown.join(QStringLiteral(" | ")));
    redir->Execute();  // a tool that cannot start still ends in ToolsEnded
    return;
  }
  // A file that fails before any tool starts still counts toward the progress sizes and leaves the
  // queue.
  Fail(sCurrent, error);
  FQueue.removeFirst();
  iAcumSize += iCurFileSize;
  // The next file starts from the event loop rather than by a direct call, so a long run of
  // failing files does not nest calls.
  QTimer::singleShot(0, this, &TEncodeJob::NextFile);
}

void TEncodeJob::ToolOutput(int stage, const QByteArray& chunk) {
  // Only the output of the stage that the command marks as reporting progress is parsed. Nothing
  // is parsed when the command has no parser.
  if (FCommand.parser == ppNone || stage != FCommand.progressStage) return;
  const double pct = ParseProgress(FCommand.parser, chunk);
  if (pct <= 0) return;
  // The display changes at most once a second (and at the end of a file).
  const qint64 now = dtStart.elapsed();
  // For example, a reading 1.5 s after the last shown one is dropped unless it reports 100 per
  // cent.
  if (now - iLastUpdate < 1000 && pct < 100) return;
  iLastUpdate = now;
  TEncodeProgress p;
  p.iFile = iFileIndex;
  p.iFileCount = iFileCount;
  p.dFilePercent = pct;
  p.dElapsed = double(now) / 1000;
  p.dElapsedCurrent = double(dtStartCurrent.elapsed()) / 1000;
  // The time estimates combine the sizes already done with the current file's share.
  p.times = ComputeProgressTimes(iTotalSize, iAcumSize, iCurFileSize, pct, p.dElapsed, p.dElapsedCurrent);
  emit Progress(p);
}

void TEncodeJob::ToolsEnded() {
  if (bAborted) {
    // The killed tools may have left a part of the new file: it goes with the folder.
    QFile::remove(sTempFile);
    EndRun();
    return;
  }
  const QString source = sCurrent;
  // The file's size counts as done whether it succeeded or not.
  iAcumSize += iCurFileSize;
  QString error;
  if (!redir->AllSucceeded())
    error = QStringLiteral("Could not create file : ") + sTargetFile + u'\n' + redir->FailureText();
  else
    error = FinishFile(source, sTempFile);
  // The temporary output goes in every case: on success FinishFile has already copied it to the
  // target.
  QFile::remove(sTempFile);
  if (!error.isEmpty()) Fail(source, error);
  FQueue.removeFirst();
  // NextFile is called directly here, because this runs from a redirector signal, not from inside
  // NextFile.
  NextFile();
}

// Returns the error text, or an empty string when the file is finished. It is called only when
// every tool succeeded.
QString TEncodeJob::FinishFile(const QString& source, const QString& output) {
  const QFileInfo out(output);
  // The three checks use the target name in their messages, because that is the file the user
  // asked for.
  if (!out.isFile()) return QStringLiteral("Could not create file : ") + sTargetFile + QStringLiteral("\nthe tool wrote no file");
  if (out.size() == 0) return QStringLiteral("Could not create file : ") + sTargetFile + QStringLiteral("\nthe tool wrote an empty file");
  if (!ReadsAsAudio(output))
    return QStringLiteral("Could not create file : ") + sTargetFile +
           QStringLiteral("\nthe new file does not read as a %1 file").arg(TargetExtension(FOptions.iJobKind).mid(1));

  // The source's tag and bit rate, read before anything of the source changes.
  TUNItag tag;
  // The source is read while it still has its own name and content. Its bit rate names renamed
  // sources.
  const bool haveTag = tag.ReadFromFile(source);
  const QString bitrate = haveTag ? tag.Data().Bitrate.trimmed() : QString();

  // In place means the target path is the source itself, for example when the output folder is the
  // source's folder and the extension does not change.
  const bool inPlace = SameFile(sTargetFile, source);
  QString error;
  bool sourceRenamed = false;
  QString renamedTo;
  if (inPlace && (FOptions.iSource == shRenamePrefix || FOptions.iSource == shRenameSuffix)) {
    // The new file takes the source's own name: the source must make room under its new name first.
    const QFileInfo fi(source);
    // For example, "/m/a.mp3" with bit rate 192 becomes "/m/192_a.mp3" as a prefix or
    // "/m/a_192.mp3" as a suffix.
    renamedTo = FOptions.iSource == shRenamePrefix
                    ? fi.absolutePath() + u'/' + bitrate + u'_' + fi.fileName()
                    : fi.absolutePath() + u'/' + fi.completeBaseName() + u'_' + bitrate + u'.' + fi.suffix();
    if (!RenameListedFile(source, renamedTo, &error)) return QStringLiteral("Cannot rename file!! : ") + source + QStringLiteral(" -> ") + renamedTo + u'\n' + error;
    sourceRenamed = true;
  }
  // The source is passed as ownSource only when the new file overwrites it under the same name,
  // which lets PlaceTarget replace it without asking.
  if (!PlaceTarget(output, sTargetFile, inPlace && !sourceRenamed ? source : QString(), &error)) {
    // If the new file cannot be placed, the source gets its old name back.
    if (sourceRenamed) RenameListedFile(renamedTo, source);
    return QStringLiteral("Could not create file : ") + sTargetFile + u'\n' + error;
  }
  iTotalSizeAfter += QFileInfo(sTargetFile).size();
  Say(source + QStringLiteral(" -> ") + sTargetFile);
  bool tagsLost = false;
  // Tags are carried over only when encoding, and only from a source whose tag exists.
  if (FOptions.iJobKind != jkDecode && haveTag && tag.Data().TagExists) {
    Say(QStringLiteral("Updating of Tags in progress..."));
    if (!tag.MigrateTags(sTargetFile)) {
      tagsLost = true;
      Say(QStringLiteral("The tags could not be carried over: ") + tag.ResultStr());
      Log(sTargetFile, QStringLiteral("The tags could not be carried over: ") + tag.ResultStr(), lkWarning);
    }
  }
  // Only one source action applies. A source renamed for an in-place target is done. A source
  // whose tags could not be carried is kept. Otherwise HandleSource applies the option, and an
  // in-place source is already overwritten.
  if (sourceRenamed) {
    Say(source + QStringLiteral(" renamed to ") + renamedTo);
  } else if (tagsLost && !inPlace && FOptions.iSource != shLeave) {
    // The source still holds the only copy of the tags: it stays as it is.
    Say(QStringLiteral("The source is kept as it was, because its tags are not in the new file: ") + source);
    Log(source, QStringLiteral("The source is kept as it was, because its tags are not in the new file"), lkWarning);
  } else if (!inPlace) {
    HandleSource(source, sTargetFile, bitrate);
  }
  emit FileDone(source, sTargetFile, QString());
  return {};
}

bool TEncodeJob::PlaceTarget(const QString& output, const QString& target, const QString& ownSource, QString* error) {
  const bool existed = QFileInfo::exists(target);
  // An existing target that is not the file's own source is replaced only when a fReplaceExisting
  // callback exists and answers yes.
  if (existed && ownSource.isEmpty()) {
    if (!FOptions.fReplaceExisting || !FOptions.fReplaceExisting(target)) {
      *error = QStringLiteral("a file of this name exists already and was not replaced");
      return false;
    }
  }
  QFile in(output);
  if (!in.open(QIODevice::ReadOnly)) {
    *error = in.errorString();
    return false;
  }
  TSafeFileWriter w(target);
  if (!w.Open()) {
    *error = w.ErrorString();
    return false;
  }
  while (!in.atEnd()) {
    // The copy goes in blocks of 1 MiB.
    const QByteArray block = in.read(1 << 20);
    // An empty block with an error is a read failure. An empty block without one simply ends the
    // loop through atEnd.
    if (block.isEmpty() && in.error() != QFile::NoError) {
      *error = in.errorString();
      return false;
    }
    if (!w.Write(block)) {
      *error = w.ErrorString();
      return false;
    }
  }
  // A file that appeared meanwhile under the target's name is not replaced unasked either.
  if (!existed && QFileInfo::exists(target)) {
    *error = QStringLiteral("a file of this name exists already and was not replaced");
    return false;
  }
  if (!w.Commit()) {
    *error = w.ErrorString();
    return false;
  }
  return true;
}

void TEncodeJob::HandleSource(const QString& source, const QString& target, const QString& bitrate) {
  Q_UNUSED(target);
  const QFileInfo fi(source);
  QString error;
  // shLeave and any other value leave the source untouched.
  switch (FOptions.iSource) {
    case shDelete:
      if (!RemoveListedFile(source, false, &error)) {
        Say(QStringLiteral("Cannot delete file!! : ") + source);
        Log(QStringLiteral("Cannot delete file!!"), source + u'\n' + error, lkError);
      }
      break;
    case shRenamePrefix:
    case shRenameSuffix: {
      const QString to = FOptions.iSource == shRenamePrefix
                             ? fi.absolutePath() + u'/' + bitrate + u'_' + fi.fileName()
                             : fi.absolutePath() + u'/' + fi.completeBaseName() + u'_' + bitrate + u'.' + fi.suffix();
      // A failed rename is only reported. It does not mark the run as failed.
      if (!RenameListedFile(source, to, &error)) Say(QStringLiteral("Cannot rename file!! : ") + source + QStringLiteral(" -> ") + to);
      break;
    }
    default:
      break;
  }
}

void TEncodeJob::EndRun() {
  // The guard makes a second call harmless, for example from Abort and then ToolsEnded.
  if (!FRunning) return;
  FRunning = false;
  // The folder goes before EndBatch and before Finished is emitted.
  FTemp.reset();  // removes the private folder and anything a tool left in it
  EndBatch();
  emit Finished();
}

QString TEncodeJob::SizeTotalsText() const {
  // The C locale writes plain digits, for example 1234567. The difference is negative when the new
  // files are larger.
  const QLocale c = QLocale::c();
  // The four lines end in CR LF, with a rule of 57 dashes before the difference.
  return QStringLiteral("Total size before : %1\r\nTotal size after : %2\r\n%3\r\nDifference : %4\r\n")
      .arg(c.toString(qlonglong(iTotalSize)), c.toString(qlonglong(iTotalSizeAfter)), QString(57, u'-'),
           c.toString(qlonglong(iTotalSize - iTotalSizeAfter)));
}

bool TEncodeJob::RunToEnd() {
  QEventLoop loop;
  // The connection is made before Start, so the Finished of this run cannot be missed.
  connect(this, &TEncodeJob::Finished, &loop, &QEventLoop::quit);
  if (!Start()) return false;
  // The loop is entered only while the run is still going, because a quit that came earlier would
  // not end it.
  if (FRunning) loop.exec();
  // True only when no file failed and the queue was emptied, so an aborted run with files left is
  // false.
  return FAllOk && FQueue.isEmpty();
}

}  // namespace zeb
