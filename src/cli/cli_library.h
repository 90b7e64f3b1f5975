#pragma once
// What the library commands of zebtagger-cli share (cli_library.cpp, cli_library_playlists.cpp); the
// --where reader is declared with the other commands in cli_commands.h.
#include <QString>
#include <QStringList>

namespace zeb {

namespace cli {

// Opens the library (zeb.db of the settings folder or the lib.ini path); false after printing why.
bool OpenCliLibrary();
// library playlist create|add|export|list|delete ...
int RunLibraryPlaylist(const QStringList& args);

}  // namespace cli
}  // namespace zeb
