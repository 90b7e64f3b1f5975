#pragma once
// What the library commands of zebtagger-cli share (cli_library.cpp, cli_library_playlists.cpp).
#include <QString>
#include <QStringList>

namespace zeb {

struct TLibWhere;

namespace cli {

// Opens the library (zeb.db of the settings folder or the lib.ini path); false after printing why.
bool OpenCliLibrary();
// --where CONDITION: the saved-query line syntax, or COLUMN=VALUE. False when it is neither (*error
// may say why).
bool ReadLibraryWhere(const QString& arg, TLibWhere* where, QString* error);
// library playlist create|add|export|list|delete ...
int RunLibraryPlaylist(const QStringList& args);

}  // namespace cli
}  // namespace zeb
