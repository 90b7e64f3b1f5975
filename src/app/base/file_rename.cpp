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
#include "app/base/settings.h"
#include "app/base/text_transforms.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace zeb {

namespace {

ILibRenameHook* gLibRenameHook = nullptr;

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

bool RenameListedFile(const QString& from, const QString& to, QString* error) {
  const QByteArray src = QFile::encodeName(from);
  const QByteArray dst = QFile::encodeName(to);
  int err = 0;
  struct stat st;
  if (from.isEmpty() || to.isEmpty()) {
    err = ENOENT;
  } else if (::lstat(src.constData(), &st) != 0) {
    err = errno;
  } else if (from == to) {
    err = 0;
  } else if (SameFile(src, dst)) {
    err = MoveCaseOnly(src, dst);
  } else {
    err = MoveNoReplace(src, dst);
  }
  if (err != 0) {
    const QString text = ErrorText(err);
    if (error) *error = text;
    Log(GetMsg(QStringLiteral("msgMRNE")),
        text + u'\n' + from + u'\n' + QStringLiteral("=>") + u'\n' + to, lkError);
    return false;
  }
  if (error) error->clear();
  if (from != to) {
    JournalRenamed(from, to);
    if (gVars().lib_sync_rename && gLibRenameHook) gLibRenameHook->LibRenameFile(from, to);
  }
  return true;
}

}  // namespace zeb
