#pragma once
// Thin file-system operations: the temporary folder, deleting (optionally to the freedesktop trash),
// copying without overwriting, symbolic links as shortcuts, running a program and waiting for it,
// volume information, file sizes and HTTP(S) downloads. Failures return false or -1; nothing raises.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace zeb {

// The system's temporary folder with a trailing "/".
QString TempFolder();
// A folder of this process alone inside the temporary folder (mode 0700, a unique name), with a
// trailing "/": files of fixed names (the working-list playlist, a pasted picture) go there, where no
// other user can have put a file or a link under that name first. Removed when the program ends.
QString PrivateTempFolder();

// Deletes a file or a folder with its contents, without asking; into the trash when toTrash. A
// symbolic link is removed itself, never what it points to. True on success.
bool DeleteFileOrFolder(const QString& path, bool toTrash);

// Copies the file source to target. When target exists and overwrite is off, the existing file is kept
// and the copy is named "name (2).ext", "name (3).ext" ... (the first free name). With overwrite the
// copy replaces target in one step (copied beside it first, then renamed over). *actualTarget, when
// given, receives the name written. Only files are copied.
bool CopyFileNoOverwrite(const QString& source, const QString& target, bool overwrite,
                         QString* actualTarget = nullptr);

// Creates a symbolic link named name (default: the target's file name) in folder, pointing to target.
// workingFolder has no meaning for a link and is ignored. A name holding "/" or naming "." or "..", or
// an existing entry of that name, gives false.
bool CreateShortcut(const QString& target, const QString& workingFolder, const QString& name, const QString& folder);

// Runs program with args (no shell involved), its output discarded, and waits until it ends. Returns
// its exit code, or -1 when it could not be started or crashed.
// keepWaiting, when given, is asked about every 50 ms; false ends the program and the wait (-1).
int RunAndWait(const QString& program, const QStringList& args, const std::function<bool()>& keepWaiting = {});

struct TDriveInfo {
  QString volumeName;  // the label, trimmed
  QString serial;      // "XXXX-XXXX" for a 32-bit id, else the file-system UUID or the device
  QString fileSystem;  // "ext4", "vfat" ...
  QString typeText;    // "Directory", "Removable", "Fixed", "Network", "CD/DVD-ROM", "RAM", "Unknown"
};
// Information on the volume holding rootPath. A path that does not exist gives type "Directory" and
// empty texts.
TDriveInfo DriveInformation(const QString& rootPath);

// The size of a file in bytes, -1 when path is not a file.
std::int64_t FileSize64(const QString& path);

// The start folder of a file dialog.
enum TDialogPage { dpEdit, dpRestructure, dpDuplicates, dpLibrary };
// Empty unless ui_current_folder_opensavedlg is on. Then: on the Edit page the folder of currentFile,
// or treeFolder when there is no current file; on Restructure and Duplicates treeFolder; on the
// Library page the folder of libraryTrackFile. A folder that does not exist gives empty text.
QString DefaultDialogFolder(TDialogPage page, const QString& currentFile, const QString& treeFolder,
                            const QString& libraryTrackFile);

// pread until length bytes are in out or the file ends: the number of bytes read, or -1 on an error
// (errno tells which).
std::int64_t PreadFully(int fd, char* out, std::int64_t length, std::int64_t offset);

}  // namespace zeb
