#pragma once
// Runs the built zebtagger-cli with a settings folder of the test's own.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

inline const QString kCli = QStringLiteral(ZEB_BUILD_DIR "/bin/zebtagger-cli");

struct TCliRun {
  int rc = -1;  // -1: the program crashed or did not finish
  QByteArray out, err;
};

inline TCliRun RunCli(const QStringList& args, const QString& home) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ZEBTAGGER_HOME"), home);
  p.setProcessEnvironment(env);
  p.start(kCli, args);
  const bool finished = p.waitForFinished(30000);
  return {finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
          p.readAllStandardError()};
}
