/*
 * Wraps QFileInfo, QFile, QDir, QProcess, QStorageInfo and POSIX calls, turning failures into
 * false, -1 or empty text. The helpers in the anonymous namespace serve two callers: NumberedName
 * and Exists feed CopyFileNoOverwrite, and DeviceUuid, SerialText, IsRemovableDevice and TypeText
 * feed DriveInformation. DriveInformation reads the Linux /dev/disk/by-uuid and /sys/class/block
 * trees. PrivateTempFolder creates its folder on the first call and returns it on later calls.
 */
#include "app/base/file_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "app/base/safe_file.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"

namespace zeb {

namespace {

// "name (n).ext" beside path.
QString NumberedName(const QString& path, int n) {
  const QFileInfo info(path);
  const QString fileName = info.fileName();
  qsizetype dot = fileName.lastIndexOf(u'.');
  // "song.mp3" gives "song (2).mp3", "a.tar.gz" gives "a.tar (2).gz", and ".bashrc" gives ".bashrc
  // (2)".
  if (dot <= 0) dot = fileName.size();  // no extension, or a hidden file's leading dot
  const QString numbered = fileName.left(dot) + QStringLiteral(" (%1)").arg(n) + fileName.mid(dot);
  const qsizetype slash = path.lastIndexOf(u'/');
  // Without a slash, lastIndexOf gives -1 and the numbered name stands alone.
  return path.left(slash + 1) + numbered;
}

bool Exists(const QString& path) {
  const QFileInfo info(path);
  // exists() follows a link, so a dangling link would otherwise count as free.
  return info.exists() || info.isSymLink();
}

// The file-system UUID of a device, from the /dev/disk/by-uuid links; empty when there is none.
QString DeviceUuid(const QString& device) {
  const QString canonical = QFileInfo(device).canonicalFilePath();
  if (canonical.isEmpty()) return QString();
  QDirIterator it(QStringLiteral("/dev/disk/by-uuid"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    // The by-uuid entries are links to device nodes. Comparing canonical paths matches a link to
    // the device, and the link's own name is the UUID.
    if (it.fileInfo().canonicalFilePath() == canonical) return it.fileName();
  }
  return QString();
}

QString SerialText(const QString& uuid, const QString& device) {
  if (uuid.isEmpty()) return device;
  QString hex = uuid;
  hex.remove(u'-');
  bool ok = false;
  // Only exactly eight hex digits after removing dashes take the XXXX-XXXX form, e.g. "1a2b-3c4d"
  // gives "1A2B-3C4D". Longer UUIDs are only uppercased.
  if (hex.size() == 8) hex.toUInt(&ok, 16);
  if (ok) return (hex.left(4) + u'-' + hex.mid(4)).toUpper();
  return uuid.toUpper();
}

// True when the block device (or the disk holding the partition) is marked removable.
bool IsRemovableDevice(const QString& device) {
  const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
  if (name.isEmpty()) return false;
  const QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
  if (sys.isEmpty()) return false;
  // A partition's sysfs folder has no removable file, but its parent disk's folder does. The first
  // file that opens decides, and "1" means removable.
  for (const QString& candidate : {sys + QStringLiteral("/removable"), sys + QStringLiteral("/../removable")}) {
    QFile f(candidate);
    if (f.open(QIODevice::ReadOnly)) return f.read(4).trimmed() == "1";
  }
  return false;
}

QString TypeText(const QStorageInfo& volume) {
  const QByteArray fs = volume.fileSystemType().toLower();
  const QByteArray device = volume.device();
  // The file-system type or the device name alone marks the volume as optical.
  if (fs == "iso9660" || fs == "udf" || device.startsWith("/dev/sr") || device.startsWith("/dev/cdrom"))
    return QStringLiteral("CD/DVD-ROM");
  static const char* const kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs",
                                         "9p", "afs", "ceph", "davfs", "fuse.davfs2", "glusterfs"};
  for (const char* n : kNetwork)
    if (fs == n) return QStringLiteral("Network");
  if (fs == "tmpfs" || fs == "ramfs") return QStringLiteral("RAM");
  // Only a /dev/ device is checked for removable media. Any other device text gives "Unknown".
  if (device.startsWith("/dev/")) {
    return IsRemovableDevice(QString::fromLocal8Bit(device)) ? QStringLiteral("Removable") : QStringLiteral("Fixed");
  }
  return QStringLiteral("Unknown");
}

}  // namespace

QString PrivateTempFolder() {
  // Static, so the folder is made once and removed with the QTemporaryDir at program end. If
  // making it failed, every call falls back to the shared temporary folder.
  static QTemporaryDir dir(TempFolder() + QStringLiteral("zebtagger-XXXXXX"));
  if (!dir.isValid()) return TempFolder();
  return dir.path() + u'/';
}

QString TempFolder() {
  QString folder = QDir::tempPath();
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

bool DeleteFileOrFolder(const QString& path, bool toTrash) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  // Testing isSymLink keeps a dangling link deletable.
  if (!info.exists() && !info.isSymLink()) return false;
  if (toTrash) return QFile::moveToTrash(path);
  // A link to a folder is removed as a link and never descended into.
  if (info.isSymLink() || !info.isDir()) return QFile::remove(path);
  return QDir(path).removeRecursively();
}

bool CopyFileNoOverwrite(const QString& source, const QString& target, bool overwrite, QString* actualTarget) {
  const QFileInfo sourceInfo(source);
  if (!sourceInfo.isFile() || target.isEmpty()) return false;
  if (!Exists(target)) {
    if (!QFile::copy(source, target)) return false;
    if (actualTarget) *actualTarget = target;
    return true;
  }
  // A folder at target is neither replaced nor given a numbered copy beside it.
  if (QFileInfo(target).isDir()) return false;
  if (overwrite) {
    // Copy beside the target, then rename over it: the old file stays whole until the new one is.
    QString temp;
    // Tries "target.zebcopy0~", "target.zebcopy1~" and so on until one is free, giving up after
    // 1001 names. temp starts empty, so the loop always runs at least once.
    for (int n = 0; temp.isEmpty() || Exists(temp); ++n) {
      if (n > 1000) return false;
      temp = target + QStringLiteral(".zebcopy%1~").arg(n);
    }
    if (!QFile::copy(source, temp)) return false;
    // The temporary lies in target's folder, so rename replaces target in one step on the same
    // file system.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
      QFile::remove(temp);
      return false;
    }
    if (actualTarget) *actualTarget = target;
    return true;
  }
  // Numbers run from 2 to 9999. When all are taken the copy fails.
  for (int n = 2; n < 10000; ++n) {
    const QString candidate = NumberedName(target, n);
    if (Exists(candidate)) continue;
    if (!QFile::copy(source, candidate)) return false;
    if (actualTarget) *actualTarget = candidate;
    return true;
  }
  return false;
}

bool CreateShortcut(const QString& target, const QString& workingFolder, const QString& name, const QString& folder) {
  Q_UNUSED(workingFolder);
  if (target.isEmpty() || folder.isEmpty()) return false;
  const QString linkName = name.isEmpty() ? QFileInfo(target).fileName() : name;
  if (linkName.isEmpty() || linkName.contains(u'/') || linkName == QLatin1String(".") || linkName == QLatin1String(".."))
    return false;
  QString dir = folder;
  if (!dir.endsWith(u'/')) dir += u'/';
  return QFile::link(target, dir + linkName);
}

int RunAndWait(const QString& program, const QStringList& args, const std::function<bool()>& keepWaiting) {
  QProcess process;
  // All three streams are the null device, so the child cannot block on input or on a full output
  // pipe.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, args);
  // A timeout of -1 waits without limit.
  if (!process.waitForStarted(-1)) return -1;
  if (!keepWaiting) {
    process.waitForFinished(-1);
  } else {
    while (!process.waitForFinished(50)) {
      // Catches a process that ended between two polls without waitForFinished reporting it.
      if (process.state() == QProcess::NotRunning) break;
      if (!keepWaiting()) {
        process.kill();
        process.waitForFinished(-1);
        return -1;
      }
    }
  }
  // A crash gives -1, otherwise the program's own exit code.
  if (process.exitStatus() != QProcess::NormalExit) return -1;
  return process.exitCode();
}

TDriveInfo DriveInformation(const QString& rootPath) {
  TDriveInfo info;
  // Every early return below keeps this type.
  info.typeText = QStringLiteral("Directory");
  if (rootPath.isEmpty() || !QFileInfo::exists(rootPath)) return info;
  const QStorageInfo volume(rootPath);
  if (!volume.isValid()) return info;
  info.typeText = TypeText(volume);
  // A volume that is not ready, such as an empty drive, keeps its type but gets no label, file
  // system or serial.
  if (!volume.isReady()) return info;
  info.volumeName = volume.name().trimmed();
  info.fileSystem = QString::fromLatin1(volume.fileSystemType());
  const QString device = QString::fromLocal8Bit(volume.device());
  // A device text not starting with "/" gets no UUID lookup, so the serial is that text itself.
  info.serial = SerialText(device.startsWith(u'/') ? DeviceUuid(device) : QString(), device);
  return info;
}

std::int64_t FileSize64(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() ? static_cast<std::int64_t>(info.size()) : -1;
}

QString DefaultDialogFolder(TDialogPage page, const QString& currentFile, const QString& treeFolder,
                            const QString& libraryTrackFile) {
  if (!gVars().ui_current_folder_opensavedlg) return QString();
  QString folder;
  switch (page) {
    case dpEdit:
      folder = currentFile.isEmpty() ? treeFolder : QFileInfo(currentFile).absolutePath();
      break;
    case dpRestructure:
    case dpDuplicates:
      folder = treeFolder;
      break;
    case dpLibrary:
      if (!libraryTrackFile.isEmpty()) folder = QFileInfo(libraryTrackFile).absolutePath();
      break;
  }
  // A folder that no longer exists gives empty text, as does the Library page without a track
  // file.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QString();
  return folder;
}

std::int64_t PreadFully(int fd, char* out, std::int64_t length, std::int64_t offset) {
  std::int64_t done = 0;
  while (done < length) {
    // pread leaves the descriptor's file offset unchanged, and a short read loops for the
    // remainder.
    const ssize_t n = ::pread(fd, out + done, std::size_t(length - done), off_t(offset + done));
    if (n < 0) {
      // A read interrupted by a signal is simply retried.
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;  // the end of the file (it may have shrunk meanwhile)
    done += n;
  }
  // A result below length means the file ended first.
  return done;
}

}  // namespace zeb
