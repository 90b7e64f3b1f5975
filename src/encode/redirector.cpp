#include "encode/redirector.h"

#include <QMetaObject>

#include <sys/resource.h>

namespace zeb {

namespace {

// Quotes an argument for display the way a POSIX shell reader expects; the text is never run.
QString Quoted(const QString& a) {
  static const QString plain = QStringLiteral("+-_./:=,%@");
  bool safe = !a.isEmpty();
  for (QChar c : a)
    if (!(c.isLetterOrNumber() || plain.contains(c))) safe = false;
  if (safe) return a;
  QString q = a;
  q.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + q + u'\'';
}

int NiceOf(TPriorityClass p) {
  switch (p) {
    case pcIdle: return 19;
    case pcNormal: return 0;
    case pcHigh: return -5;       // needs privileges; refused quietly otherwise
    case pcRealtime: return -15;  // likewise
    default: return 0;
  }
}

}  // namespace

QString TToolCommand::Text() const {
  QStringList parts{Quoted(sProgram)};
  for (const QString& a : slArguments) parts << Quoted(a);
  return parts.join(u' ');
}

TRedirector::TRedirector(QObject* parent) : QObject(parent) {}

TRedirector::~TRedirector() {
  // The programs never outlive their redirector: a running command is killed (every program of a
  // pipe) and reaped here, so that no process is left behind and no signal reaches a dead owner.
  for (TStage& s : FStages) {
    if (!s.process) continue;
    s.process->disconnect(this);
    if (s.process->state() != QProcess::NotRunning) {
      s.process->kill();
      s.process->waitForFinished(5000);
    }
  }
  FStages.clear();
}

bool TRedirector::Refuse(const char* property, bool same) {
  if (!FRunning || same) return false;
  emit Error(QStringLiteral("Cannot change %1 while process is active").arg(QLatin1String(property)));
  return true;
}

bool TRedirector::SetCommands(const QList<TToolCommand>& commands) {
  if (Refuse("Commandline", commands == FCommands)) return false;
  FCommands = commands;
  return true;
}

bool TRedirector::SetCommand(const QString& program, const QStringList& arguments) {
  return SetCommands({TToolCommand{program, arguments}});
}

bool TRedirector::SetDirectory(const QString& dir) {
  if (Refuse("Directory", dir == FDirectory)) return false;
  FDirectory = dir;
  return true;
}

bool TRedirector::SetEnvironment(const QProcessEnvironment& env) {
  if (Refuse("Environment", env == FEnvironment)) return false;
  FEnvironment = env;
  return true;
}

bool TRedirector::SetInitialPriority(TPriorityClass p) {
  if (Refuse("InitialPriority", p == FPriority)) return false;
  FPriority = p;
  return true;
}

int TRedirector::ExitCode() const {
  if (FRunning) return kStillActive;
  return FStages.empty() ? 0 : FStages.back().exitCode;
}

bool TRedirector::AllSucceeded() const {
  if (FRunning || FStages.empty()) return false;
  for (const TStage& s : FStages)
    if (!s.started || s.failedToStart || s.crashed || s.killed || s.exitCode != 0) return false;
  return true;
}

QList<qint64> TRedirector::ProcessIDs() const {
  QList<qint64> ids;
  for (const TStage& s : FStages) ids << (s.ended ? 0 : s.pid);
  return ids;
}

QByteArray TRedirector::ErrorTail(int stage) const {
  return stage >= 0 && stage < int(FStages.size()) ? FStages[std::size_t(stage)].errorTail : QByteArray();
}

QString TRedirector::FailureText() const {
  if (AllSucceeded()) return {};
  // The program that caused the failure first: one that could not start, then one that failed by
  // itself; the partners killed because of it come last.
  std::vector<std::size_t> order;
  for (int pass = 0; pass < 3; ++pass)
    for (std::size_t i = 0; i < FStages.size(); ++i) {
      const TStage& s = FStages[i];
      const int rank = s.failedToStart || !s.started ? 0 : s.killed ? 2 : 1;
      if (rank == pass) order.push_back(i);
    }
  for (std::size_t i : order) {
    const TStage& s = FStages[i];
    const QString name = i < std::size_t(FCommands.size()) ? FCommands[qsizetype(i)].sProgram : QString();
    QString why;
    if (s.failedToStart || !s.started)
      why = QStringLiteral("could not be started: ") + s.errorString;
    else if (s.killed)
      why = QStringLiteral("was stopped");
    else if (s.crashed)
      why = QStringLiteral("crashed");
    else if (s.exitCode != 0)
      why = QStringLiteral("exited with code %1").arg(s.exitCode);
    if (why.isEmpty()) continue;
    QString text = name + u' ' + why;
    const QString tail = QString::fromLocal8Bit(s.errorTail).replace(u'\r', u'\n').trimmed();
    if (!tail.isEmpty()) {
      // The last lines say why a tool gave up; progress lines before them do not.
      QStringList lines = tail.split(u'\n', Qt::SkipEmptyParts);
      if (lines.size() > 6) lines = lines.mid(lines.size() - 6);
      text += QStringLiteral(":\n") + lines.join(u'\n');
    }
    return text;
  }
  return QStringLiteral("failed");
}

bool TRedirector::Execute() {
  if (FRunning) {
    emit Error(QStringLiteral("Process is already active"));
    return false;
  }
  if (FCommands.isEmpty() || FCommands.size() > 2 || FCommands.first().sProgram.trimmed().isEmpty() ||
      FCommands.last().sProgram.trimmed().isEmpty()) {
    emit Error(QStringLiteral("No commandline to run"));
    return false;
  }
  FLastData = false;
  FTerminating = false;
  FStartedCount = 0;
  FStages.clear();
  FStages.resize(std::size_t(FCommands.size()));
  FRunning = true;

  const int nice = NiceOf(FPriority);
  for (std::size_t i = 0; i < FStages.size(); ++i) {
    TStage& s = FStages[i];
    s.process = std::make_unique<QProcess>();
    QProcess* p = s.process.get();
    if (!FDirectory.isEmpty()) p->setWorkingDirectory(FDirectory);
    if (!FEnvironment.isEmpty()) p->setProcessEnvironment(FEnvironment);
    if (FPriority != pcDefault)
      p->setChildProcessModifier([nice] { (void)::setpriority(PRIO_PROCESS, 0, nice); });
    const int stage = int(i);
    connect(p, &QProcess::started, this, [this, stage] {
      TStage& st = FStages[std::size_t(stage)];
      st.started = true;
      st.pid = st.process->processId();
      if (++FStartedCount == int(FStages.size())) emit Started();
    });
    connect(p, &QProcess::readyReadStandardOutput, this, [this, stage] { ReadOutput(stage); });
    connect(p, &QProcess::readyReadStandardError, this, [this, stage] { ReadErrors(stage); });
    connect(p, &QProcess::finished, this, [this, stage](int code, QProcess::ExitStatus status) {
      TStage& st = FStages[std::size_t(stage)];
      st.exitCode = code;
      st.crashed = status == QProcess::CrashExit;
      StageEnded(stage);
    });
    connect(p, &QProcess::errorOccurred, this, [this, stage](QProcess::ProcessError e) {
      TStage& st = FStages[std::size_t(stage)];
      st.errorString = st.process->errorString();
      if (e == QProcess::FailedToStart) {
        st.failedToStart = true;
        // The partner of a pipe would wait for a peer that never comes.
        KillAll();
        StageEnded(stage);
      } else if (e == QProcess::ReadError || e == QProcess::WriteError) {
        emit Error(FCommands[stage].sProgram + QStringLiteral(": ") + st.errorString);
      }
    });
  }
  if (FStages.size() == 2) FStages[0].process->setStandardOutputProcess(FStages[1].process.get());
  // The reading end first, so that the writer never finds its pipe without a reader.
  for (std::size_t i = FStages.size(); i-- > 0;) {
    const TToolCommand& c = FCommands[qsizetype(i)];
    FStages[i].process->start(c.sProgram, c.slArguments, QIODevice::ReadWrite);
  }
  // Only the first program reads what SendData writes; the others read their pipe.
  return !FStages.front().failedToStart && !FStages.back().failedToStart;
}

bool TRedirector::Terminate() {
  if (!FRunning) {
    emit Error(QStringLiteral("Cannot Terminate an inactive process"));
    return false;
  }
  FTerminating = true;
  KillAll();
  return true;
}

void TRedirector::KillAll() {
  for (TStage& s : FStages) {
    if (s.process && s.process->state() != QProcess::NotRunning && !s.ended) {
      s.killed = true;
      s.process->kill();
    }
  }
}

bool TRedirector::SendData(const QByteArray& data) {
  if (!FRunning || FStages.empty() || FStages.front().ended) {
    emit Error(QStringLiteral("Can't send data to an inactive process"));
    return false;
  }
  if (FStages.front().process->write(data) != data.size()) {
    emit Error(QStringLiteral("Error writing to STDIN pipe : ") + FStages.front().process->errorString());
    return false;
  }
  return true;
}

void TRedirector::CloseInput() {
  if (FRunning && !FStages.empty()) FStages.front().process->closeWriteChannel();
}

void TRedirector::ReadOutput(int stage) {
  TStage& s = FStages[std::size_t(stage)];
  if (!s.process) return;
  const QByteArray chunk = s.process->readAllStandardOutput();
  if (!chunk.isEmpty() && stage == int(FStages.size()) - 1) emit Data(chunk);
}

void TRedirector::ReadErrors(int stage) {
  TStage& s = FStages[std::size_t(stage)];
  if (!s.process) return;
  const QByteArray chunk = s.process->readAllStandardError();
  if (chunk.isEmpty()) return;
  s.errorTail += chunk;
  if (s.errorTail.size() > kErrorTail) s.errorTail = s.errorTail.right(kErrorTail);
  emit ErrorData(stage, chunk);
}

void TRedirector::StageEnded(int stage) {
  TStage& s = FStages[std::size_t(stage)];
  if (s.ended) return;
  // What the program wrote just before it ended is still delivered before the end is reported.
  ReadOutput(stage);
  ReadErrors(stage);
  s.ended = true;
  CheckAllEnded();
}

void TRedirector::CheckAllEnded() {
  for (const TStage& s : FStages)
    if (!s.ended) return;
  FLastData = true;
  // Reported from the event loop, not from inside a QProcess signal, so that the owner may start the
  // next command or delete the redirector in its slot.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!FRunning) return;
        for (TStage& s : FStages) {
          s.process->disconnect(this);
          s.process.release()->deleteLater();
        }
        FRunning = false;
        emit Terminated();
      },
      Qt::QueuedConnection);
}

}  // namespace zeb
