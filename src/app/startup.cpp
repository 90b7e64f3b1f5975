/*
 * Runs the start-up sequence and holds its state: the hook lists filled by higher subsystems and
 * the drive list read once while loading. LoadSettings fixes the order, recovering an unfinished
 * batch right after the settings files open and loading the message table before any hook runs.
 */
#include "app/startup.h"

#include "app/base/event_log.h"
#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/settings.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace zeb {
namespace {

struct Hooks {
  std::vector<std::function<void()>> before, after;
};

Hooks& StartupHooks() {
  static Hooks h;
  return h;
}

QStringList& Drives() {
  static QStringList d;
  return d;
}

}  // namespace

void AddStartupHook(bool beforeRecord, std::function<void()> hook) {
  (beforeRecord ? StartupHooks().before : StartupHooks().after).push_back(std::move(hook));
}

const QStringList& DriveList() { return Drives(); }

QString ResolveLanguageFile(const QString& stored) {
  // Empty and absolute names pass unchanged; a bare "de.lng" becomes ProgramFolder() followed by
  // "Lng/de.lng".
  if (stored.isEmpty() || QFileInfo(stored).isAbsolute()) return stored;
  return ProgramFolder() + QStringLiteral("Lng/") + stored;
}

void LoadSettings() {
  OpenSettingsFiles(ProgramFolder());
  if (const int n = RecoverJournal())
    Log(QStringLiteral("Batch journal"), QStringLiteral("An unfinished batch was rolled back: %1 file(s) restored").arg(n), lkReport);
  Drives() = LogicalDrives();
  const bool useLanguage = ZebIni().ReadBool(QStringLiteral("General"), QStringLiteral("uselng"), false);
  const QString languageFile =
      ResolveLanguageFile(ZebIni().ReadString(QStringLiteral("General"), QStringLiteral("lngfile"), QString()));
  InitMessages(useLanguage, languageFile);
  for (auto& hook : StartupHooks().before) hook();
  LoadSettingsRecord();
  for (auto& hook : StartupHooks().after) hook();
}

void FreeSettings() { CloseSettingsFiles(); }

int DeleteTemporaryFiles() {
  QDir tmp(QDir::tempPath());
  int removed = 0;
  // Hidden and system files count too; a file that cannot be removed is skipped and not counted.
  for (const QFileInfo& fi : tmp.entryInfoList({QStringLiteral("~*zeb*.*")}, QDir::Files | QDir::Hidden | QDir::System))
    if (QFile::remove(fi.absoluteFilePath())) ++removed;
  return removed;
}

}  // namespace zeb
