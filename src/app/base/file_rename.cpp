#include "app/base/file_rename.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/base/event_log.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/safe_file.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace zeb {

namespace {

ILibRenameHook* gLibRenameHook = nullptr;

bool SameFile(const QByteArray& a, const QByteArray& b) {
  struct stat sa, sb;
  return ::lstat(a.constData(), &sa) == 0 && ::lstat(b.constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A change of letter case on a file system that ignores case: the new name "exists" because it is
// the file itself. The move goes through a free temporary name in the same folder.
int MoveCaseOnly(const QByteArray& from, const QByteArray& to) {
  const QString folder = QFileInfo(QFile::decodeName(from)).path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QByteArray tmp = QFile::encodeName(
        folder + QStringLiteral("/~zebren~%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')));
    const int first = MoveNoReplace(from, tmp);
    if (first == EEXIST) continue;
    if (first != 0) return first;
    const int second = MoveNoReplace(tmp, to);
    if (second == 0) return 0;
    MoveNoReplace(tmp, from);  // put the file back under its old name
    return second;
  }
  return EEXIST;
}

QString ErrorText(int err) {
  return QString::fromLocal8Bit(std::strerror(err));
}

}  // namespace

// Moves from to `to` unless `to` exists. Returns 0 or the errno of the failure.
int MoveNoReplace(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system without the no-replace flag: a hard link cannot replace anything either.
  if (::link(from.constData(), to.constData()) == 0) {
    ::unlink(from.constData());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // No hard links there (FAT and the like): look, then move. The window between the two is the
  // best such a file system allows.
  struct stat st;
  if (::lstat(to.constData(), &st) == 0) return EEXIST;
  return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

void SetLibRenameHook(ILibRenameHook* hook) { gLibRenameHook = hook; }
ILibRenameHook* LibRenameHook() { return gLibRenameHook; }

QString NewPathInFolder(const QString& file, const QString& newName) {
  // The replacement itself must not bring a separator back.
  const QString cleaned = CleanFileName(newName, CleanFileName(IllegalCharReplacement(), QString()));
  const QString trimmed = cleaned.trimmed();
  if (trimmed.isEmpty() || trimmed.count(u'.') == trimmed.size()) return QString();
  const qsizetype slash = file.lastIndexOf(u'/');
  return file.left(slash + 1) + cleaned;
}

namespace {

// Across file systems: the copy is complete and on disk before the original goes.
int MoveAcross(const QString& from, const QString& to, TRenameMode mode) {
  struct stat st;
  if (::stat(QFile::encodeName(from).constData(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EXDEV;  // folders are not copied across
  if (mode == rmNoReplace && QFileInfo(to).exists()) return EEXIST;
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return EACCES;
  TSafeFileWriter out(to);
  if (!out.Open()) return EIO;
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 n = in.read(buffer.data(), buffer.size());
    if (n < 0) return EIO;
    if (n == 0) break;
    if (!out.Write(QByteArrayView(buffer.constData(), n))) return EIO;
  }
  if (!out.Commit()) return EIO;
  // The moved file keeps its own permissions, not those of the file it replaced.
  ::chmod(QFile::encodeName(out.Target()).constData(), st.st_mode & 07777);
  if (!JournalBeforeRemove(from)) return EIO;
  return ::unlink(QFile::encodeName(from).constData()) == 0 ? 0 : errno;
}

}  // namespace

bool RenameListedFile(const QString& from, const QString& to, QString* error, TRenameMode mode) {
  // Writes still held back reach the file before it moves (a move to another file system copies it).
  CompleteWriteGroup();
  const QByteArray src = QFile::encodeName(from);
  const QByteArray dst = QFile::encodeName(to);
  int err = 0;
  bool moved = false;  // by rename(2); a copy across file systems is journalled as written files
  QString why;
  struct stat st, target;
  if (from.isEmpty() || to.isEmpty()) {
    err = ENOENT;
  } else if (::lstat(src.constData(), &st) != 0) {
    err = errno;
  } else if (from == to) {
    err = 0;
  } else if (SameFile(src, dst)) {
    err = MoveCaseOnly(src, dst);
    moved = err == 0;
  } else if (mode == rmReplace && ::lstat(dst.constData(), &target) == 0) {
    if (S_ISDIR(target.st_mode) || S_ISDIR(st.st_mode)) {
      err = S_ISDIR(target.st_mode) ? EISDIR : EEXIST;
    } else if (!JournalBeforeRemove(to, from)) {
      err = EIO;
      why = JournalLastError();
    } else {
      err = ::rename(src.constData(), dst.constData()) == 0 ? 0 : errno;
      moved = err == 0;
    }
  } else {
    err = MoveNoReplace(src, dst);
    moved = err == 0;
  }
  if (err == EXDEV) err = MoveAcross(from, to, mode);
  if (err != 0) {
    const QString text = why.isEmpty() ? ErrorText(err) : why;
    if (error) *error = text;
    Log(GetMsg(QStringLiteral("msgMRNE")),
        text + u'\n' + from + u'\n' + QStringLiteral("=>") + u'\n' + to, lkError);
    return false;
  }
  if (error) error->clear();
  if (from != to) {
    if (moved) JournalRenamed(from, to);
    if (gVars().lib_sync_rename && gLibRenameHook) gLibRenameHook->LibRenameFile(from, to);
  }
  return true;
}

bool RemoveListedFile(const QString& file, bool toTrash, QString* error) {
  QString why;
  if (!JournalBeforeRemove(file)) {
    why = JournalLastError();
  } else {
    QFile f(file);
    if (!(toTrash ? f.moveToTrash() : f.remove())) why = f.errorString();
  }
  if (error) *error = why;
  return why.isEmpty();
}

}  // namespace zeb
