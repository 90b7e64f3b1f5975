/*
 * Decides once per process which folder holds the settings, scripts and language files, and keeps
 * the answer in a function-local static so later calls return it without looking at the file
 * system again. ResetProgramFolder empties that cache, and the next call decides again.
 */
#include "app/base/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace zeb {
namespace {
QString& Cached() {
  static QString folder;
  return folder;
}

QString WithSlash(QString p) {
  if (!p.endsWith(u'/')) p += u'/';
  return p;
}

// Without a QCoreApplication the executable is found through the /proc/self/exe link. An empty
// result sends ProgramFolder on to the XDG fallback.
QString ExecutableFolder() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  const QFileInfo self(QStringLiteral("/proc/self/exe"));
  return self.exists() ? QFileInfo(self.symLinkTarget()).absolutePath() : QString();
}
}  // namespace

QString ProgramFolder() {
  QString& folder = Cached();
  if (!folder.isEmpty()) return folder;
  const QString home = qEnvironmentVariable("ZEBTAGGER_HOME");
  if (!home.isEmpty()) {
    folder = WithSlash(QDir(home).absolutePath());
  } else {
    const QString exe = ExecutableFolder();
    if (!exe.isEmpty() && ::access(QFile::encodeName(exe).constData(), W_OK) == 0) {
      folder = WithSlash(exe);
    } else {
      QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
      if (xdg.isEmpty()) xdg = QDir::homePath() + QStringLiteral("/.config");
      folder = WithSlash(xdg + QStringLiteral("/zebtagger"));
    }
  }
  // This runs on every uncached call, whichever branch chose the folder. Its result is not
  // checked, so the path is returned even if the folder could not be created.
  QDir().mkpath(folder);
  return folder;
}

void ResetProgramFolder() { Cached().clear(); }

}  // namespace zeb
