/*
 * Works out which volume a path lies on and matches it to vol rows. LibDriveInfo climbs from the
 * path to its nearest existing folder, asks QStorageInfo about that mount, and fills in the root,
 * a serial (the UUID from FileSystemUuid, else the device name), the label and a type word from
 * DriveType. LibFolderOf and LibPathBelow split a file path into the folder part a row stores
 * below that root. LibVolumeOfDrive and LibVolumeMatching look up vol ids by drive text, and
 * LibVolumeOfDrive falls back to the mounted medium's serial when one drive has several rows.
 */
#include "library/lib_volume.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStorageInfo>

#include "library/lib_db.h"

namespace zeb {

namespace {

// The file system type is tested before the mount point, so a network or optical file system
// mounted under /media/ still counts as Network or CD/DVD-ROM. Any other named file system is
// Fixed; only an empty type gives Unknown.
QString DriveType(const QStorageInfo& si) {
  const QByteArray fs = si.fileSystemType().toLower();
  static const QList<QByteArray> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p", "afs"};
  if (network.contains(fs)) return QStringLiteral("Network");
  if (fs == "iso9660" || fs == "udf") return QStringLiteral("CD/DVD-ROM");
  if (fs == "tmpfs" || fs == "ramfs") return QStringLiteral("RAM");
  const QString root = si.rootPath();
  if (root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/")))
    return QStringLiteral("Removable");
  return fs.isEmpty() ? QStringLiteral("Unknown") : QStringLiteral("Fixed");
}

}  // namespace

// Resolves the device and each by-uuid link to canonical paths and compares them; the matching
// link's name is the UUID. A device text that is not an absolute path, or one that does not
// resolve, yields empty at once.
QString FileSystemUuid(const QString& device) {
  if (!device.startsWith(u'/')) return QString();
  const QString target = QFileInfo(device).canonicalFilePath();
  if (target.isEmpty()) return QString();
  const QDir byUuid(QStringLiteral("/dev/disk/by-uuid"));
  for (const QFileInfo& fi : byUuid.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
    if (fi.canonicalFilePath() == target) return fi.fileName();
  return QString();
}

TLibDriveInfo LibDriveInfo(const QString& path) {
  TLibDriveInfo info;
  QString existing = QFileInfo(path).absoluteFilePath();
  // Climbs one level at a time until something exists. For example, "/media/x/Album/a.mp3" on an
  // unplugged medium stops at "/media/x" or "/media". The break stops at the root, whose path() is
  // itself, so the loop cannot spin.
  while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
    const QString up = QFileInfo(existing).path();
    if (up == existing) break;
    existing = up;
  }
  const QStorageInfo si(existing);
  if (!si.isValid()) return info;
  info.valid = true;
  info.root = si.rootPath();
  // The trailing '/' lets LibPathBelow cut off exactly root.size() characters.
  if (!info.root.endsWith(u'/')) info.root += u'/';
  const QString device = QString::fromLocal8Bit(si.device());
  info.serial = FileSystemUuid(device);
  if (info.serial.isEmpty()) info.serial = device;
  info.label = si.name();
  info.type = DriveType(si);
  info.fileSystem = QString::fromLatin1(si.fileSystemType());
  info.totalBytes = si.bytesTotal();
  info.freeBytes = si.bytesAvailable();
  info.blockSize = si.blockSize();
  return info;
}

QString LibFolderOf(const QString& file) {
  const QString folder = QFileInfo(file).path();
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString LibPathBelow(const QString& file, const QString& root) {
  const QString folder = LibFolderOf(file);
  // For example, file "/mnt/m/Rock/a.flac" with root "/mnt/m/" gives folder "/mnt/m/Rock/" and
  // result "Rock/". A file directly in the root has a folder equal to the root, so the result is
  // "", a literal and not a null string.
  return folder.size() > root.size() ? folder.mid(root.size()) : QStringLiteral("");
}

int LibVolumeOfDrive(TdmLIB& lib, const QString& root) {
  if (!lib.IsOpen()) return -1;
  QSqlQuery q(lib.Db());
  q.prepare(QStringLiteral("SELECT id FROM vol WHERE drive=? ORDER BY id"));
  q.addBindValue(root);
  if (!q.exec()) return -1;
  QList<int> ids;
  while (q.next()) ids << q.value(0).toInt();
  if (ids.isEmpty()) return -1;
  // A single row decides without touching the disk.
  if (ids.size() == 1) return ids.first();
  // Several media were seen under this mount point: the one mounted now decides.
  const TLibDriveInfo now = LibDriveInfo(root);
  QSqlQuery bySerial(lib.Db());
  // The serial lookup is not limited to rows of this drive: the lowest id of any vol row with the
  // mounted serial is returned.
  bySerial.prepare(QStringLiteral("SELECT id FROM vol WHERE serial=? ORDER BY id LIMIT 1"));
  bySerial.addBindValue(now.serial);
  return bySerial.exec() && bySerial.next() ? bySerial.value(0).toInt() : -1;
}

int LibVolumeMatching(TdmLIB& lib, const QString& root, const QString& serial) {
  if (!lib.IsOpen()) return -1;
  QSqlQuery q(lib.Db());
  q.prepare(QStringLiteral("SELECT id FROM vol WHERE drive=? AND serial=? ORDER BY id LIMIT 1"));
  q.addBindValue(root);
  q.addBindValue(serial);
  return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

}  // namespace zeb
