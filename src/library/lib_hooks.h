#pragma once
// The library's side of file operations elsewhere in the program: a saved tag rewrites the file's row
// (setting synctag), a renamed or moved file or folder takes its rows along (setting syncren).
#include <QString>

namespace zeb {

class TdmLIB;
class TUNItag;

// Rewrites the rows of a file or folder that was renamed from `from` to `to` (the move itself is done
// by the rename helper, which never replaces an existing file unless asked to). A move to a mount
// point that has no volume yet adds the volume and leaves the rows as they were.
bool LibRenameFile(TdmLIB& lib, const QString& from, const QString& to);

// Rewrites the row of a file from the tag just saved; true when the file is not in the library.
bool LibUpdateFromTag(TdmLIB& lib, const QString& file, const TUNItag& tag);

// Installs both hooks on the program's library module (opened on first need when its file exists).
void InstallLibraryHooks();
void UninstallLibraryHooks();

}  // namespace zeb
