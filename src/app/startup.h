#pragma once
// What the program does before its first window and after its last: loading the settings with
// everything that hangs on them, and cleaning up at the end.
#include <QString>
#include <QStringList>

#include <functional>

namespace zeb {

// Runs the settings loader in its order: open zeb.ini and lib.ini in the program folder, build the
// drive list, load the message table (with the language file when one is chosen), run the start-up
// hooks of the higher subsystems (script routines, user-variable scripts), read the settings record,
// and finally run the hooks that need the record (the shared unified tag). Never fails: a missing or
// unreadable file leaves the defaults.
void LoadSettings();

// Releases what LoadSettings created (the settings files last).
void FreeSettings();

// Hooks of higher subsystems, registered before LoadSettings runs: `beforeRecord` hooks run at the
// script step, `afterRecord` hooks at the end.
void AddStartupHook(bool beforeRecord, std::function<void()> hook);

// The mount points the program offers as drives.
const QStringList& DriveList();

// The language file named by the settings: a bare name is taken from the "Lng" folder.
QString ResolveLanguageFile(const QString& stored);

// Deletes the program's temporary files ("~*zeb*.*" in the temporary folder; files only).
int DeleteTemporaryFiles();

}  // namespace zeb
