#pragma once
// Volumes as the library knows them: the mount point a file lies under, the file system's UUID as the
// volume's serial (the device name where a file system has none), its label and a drive-type word.
#include <QString>

namespace zeb {

class TdmLIB;

struct TLibDriveInfo {
  bool valid = false;
  QString root;        // mount point, ending with '/'
  QString serial;      // file system UUID, else the device
  QString label;
  QString type;        // "Fixed", "Removable", "Network", "CD/DVD-ROM", "RAM" or "Unknown"
  QString fileSystem;  // "ext4", "vfat" ...
  qint64 totalBytes = 0, freeBytes = 0;
  int blockSize = 0;
};

// The volume a file or folder lies on (the path need not exist any more: its nearest existing folder
// decides).
TLibDriveInfo LibDriveInfo(const QString& path);

// The file system UUID of a device ("/dev/sda1") from /dev/disk/by-uuid; empty when it has none.
QString FileSystemUuid(const QString& device);

// The folder of a file with a trailing '/' ("/" for a file in the root).
QString LibFolderOf(const QString& file);
// The path a row stores for a file: its folder below the mount point root, with a trailing '/',
// empty (never null) for a file in the root.
QString LibPathBelow(const QString& file, const QString& root);

// The volume id for a mount point: the one vol row with that drive, or among several the one whose
// serial is that of the medium mounted there now; -1 when none.
int LibVolumeOfDrive(TdmLIB& lib, const QString& root);

// The id of the vol row with this drive and serial (exact text); -1 when none.
int LibVolumeMatching(TdmLIB& lib, const QString& root, const QString& serial);

}  // namespace zeb
