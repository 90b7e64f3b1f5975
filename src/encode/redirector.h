#pragma once
// TRedirector runs one console command at a time, either one program or two programs joined by a pipe
// (the first one's standard output feeding the second one's standard input), and hands what they
// write to its owner as signals on the owner's thread: standard-output chunks of the last program in
// the order they were written, standard-error chunks of every program, and, once every program has
// ended and the last byte has been delivered, exactly one Terminated. Nothing goes through a shell:
// each program gets its own argument list, so file names are never parsed as command text.
//
// Errors (a property changed while running, nothing to run, a program that cannot be started) are
// reported with the Error signal and a false result; nothing is thrown.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zeb {

enum TPriorityClass { pcDefault, pcIdle, pcNormal, pcHigh, pcRealtime };

// One program of a command: its path and its own argument list.
struct TToolCommand {
  QString sProgram;
  QStringList slArguments;
  bool operator==(const TToolCommand& o) const { return sProgram == o.sProgram && slArguments == o.slArguments; }
  // The command as a reader of the log sees it (arguments quoted where needed); never executed.
  QString Text() const;
};

class TRedirector : public QObject {
  Q_OBJECT

 public:
  static constexpr int kStillActive = 259;  // ExitCode while a program runs

  explicit TRedirector(QObject* parent = nullptr);
  ~TRedirector() override;

  // The programs to run: one, or two joined by a pipe (the first feeds the second).
  QList<TToolCommand> Commands() const { return FCommands; }
  bool SetCommands(const QList<TToolCommand>& commands);
  // Shorthand for a single program.
  bool SetCommand(const QString& program, const QStringList& arguments);
  QString Directory() const { return FDirectory; }
  bool SetDirectory(const QString& dir);
  QProcessEnvironment Environment() const { return FEnvironment; }
  bool SetEnvironment(const QProcessEnvironment& env);
  TPriorityClass InitialPriority() const { return FPriority; }
  bool SetInitialPriority(TPriorityClass p);
  // Destroying the redirector always kills a running command (every program of it) and reaps it:
  // a program never outlives its redirector, so there is no switch to keep it running.

  bool Running() const { return FRunning; }
  // Exit code of the last program of the command; kStillActive while running.
  int ExitCode() const;
  // Per program: true when it was started, ran to its end by itself and exited with status 0.
  bool AllSucceeded() const;
  // The process ids of the running programs (0 for one that has ended).
  QList<qint64> ProcessIDs() const;
  // Set once every program has ended and the last output is being delivered.
  bool LastData() const { return FLastData; }
  // The last bytes each program wrote to standard error (up to kErrorTail), for failure reports.
  static constexpr int kErrorTail = 2048;
  QByteArray ErrorTail(int stage) const;
  // A short text of why the command failed: the first program that failed, how, and the end of its
  // error output. Empty when AllSucceeded.
  QString FailureText() const;

  // Starts the command. False (with Error emitted) when one already runs, there is nothing to run or
  // a program could not be started; in the last case Terminated still follows once.
  bool Execute();
  // Kills every program of the command; Terminated follows. False (with Error) when nothing runs.
  bool Terminate();
  // Writes to the first program's standard input. False (with Error) when nothing runs.
  bool SendData(const QByteArray& data);
  bool SendText(const QString& s) { return SendData(s.toLocal8Bit()); }
  void CloseInput();

 signals:
  void Started();                                   // every program has been started
  void Data(const QByteArray& chunk);               // standard output of the last program
  void ErrorData(int stage, const QByteArray& chunk);  // standard error of program `stage`
  void Terminated();
  void Error(const QString& message);

 private:
  struct TStage {
    std::unique_ptr<QProcess> process;
    bool started = false;
    bool ended = false;
    bool failedToStart = false;
    bool crashed = false;
    bool killed = false;
    int exitCode = -1;
    qint64 pid = 0;
    QByteArray errorTail;
    QString errorString;
  };

  bool Refuse(const char* property, bool same);
  void ReadOutput(int stage);
  void ReadErrors(int stage);
  void StageEnded(int stage);
  void CheckAllEnded();
  void KillAll();

  QList<TToolCommand> FCommands;
  QString FDirectory;
  QProcessEnvironment FEnvironment;
  TPriorityClass FPriority = pcDefault;
  bool FRunning = false;
  bool FLastData = false;
  bool FTerminating = false;
  std::vector<TStage> FStages;
  int FStartedCount = 0;
};

}  // namespace zeb
