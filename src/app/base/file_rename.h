#pragma once
// Renaming a listed file: the one routine every part of the program renames and moves files and
// folders through. It replaces an existing file only when asked to, follows a change of letter case
// alone on file systems that ignore case, tells the batch journal of every rename and, with syncren
// on, the library (through the hook the library installs at start-up).
#include <QByteArray>
#include <QString>

namespace zeb {

// The library's side of a rename: told after the file was moved, when the setting syncren
// (lib_sync_rename) is on, so that the library records follow the file.
class ILibRenameHook {
 public:
  virtual ~ILibRenameHook() = default;
  virtual void LibRenameFile(const QString& from, const QString& to) = 0;
};
// Installs the hook (nullptr: none). The caller keeps ownership and resets it before destroying it.
void SetLibRenameHook(ILibRenameHook* hook);
ILibRenameHook* LibRenameHook();

// The path a new file name gives in the folder of file. The name is untrusted (a typed or computed
// `%ren`): separators and the other characters illegal in file names are cleaned with the replacement
// of the rename settings, so the result always lies in file's own folder. Empty when nothing usable
// is left (an empty name, or one of dots alone such as "..").
QString NewPathInFolder(const QString& file, const QString& newName);

// Renames (moves) from to `to`: a file or a folder. With rmNoReplace an existing `to` is never
// replaced; with rmReplace (only where the user agreed to replace it) an existing file `to` is
// replaced, its content kept by the batch journal first so that undo puts it back. A rename that
// changes only the letter case of the name works also where the file system ignores case. A file
// moved to another file system is copied (synced), then the original is removed. On success the
// batch journal and (with syncren) the library are told. On failure *error (when given) receives the
// system's error text and the event "msgMRNE" is logged with the error text, the old path, "=>" and
// the new path on separate lines.
// rename(2) that never replaces an existing `to` (file names as the file system spells them).
// Returns 0 or the errno of the failure (EEXIST when `to` exists).
int MoveNoReplace(const QByteArray& from, const QByteArray& to);

enum TRenameMode { rmNoReplace, rmReplace };
bool RenameListedFile(const QString& from, const QString& to, QString* error = nullptr,
                      TRenameMode mode = rmNoReplace);

// Removes a listed file (into the trash with toTrash); its content is kept by the batch journal
// first. False with *error set on failure.
bool RemoveListedFile(const QString& file, bool toTrash, QString* error = nullptr);

}  // namespace zeb
