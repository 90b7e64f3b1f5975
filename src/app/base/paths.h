#pragma once
#include <QString>

namespace zeb {

// Folder of the settings files, scripts and language files, always ending with '/':
// $ZEBTAGGER_HOME when set; else the executable's folder when it is writable (portable use);
// else $XDG_CONFIG_HOME/zebtagger/ (default ~/.config/zebtagger/). The folder is created if missing.
QString ProgramFolder();
// Forgets the cached folder (tests switch ZEBTAGGER_HOME between cases).
void ResetProgramFolder();

}  // namespace zeb
