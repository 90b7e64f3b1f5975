/*
 * File helpers for the organise tools, built on POSIX calls: folder listing with readdir,
 * same-file tests by device and inode, numbered free names, and moves, symbolic links and
 * empty-folder removal that are reported to the journal before the disk is touched.
 * MoveFileJournalled picks between the program's rename and a copy followed by a removal,
 * depending on whether the source file and the target's folder lie on one device.
 */
#include "organise/restructure_fileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/base/file_rename.h"
#include "app/base/journal.h"
#include "app/base/settings.h"
#include "app/base/safe_file.h"
#include "workbench/file_mask.h"

namespace zeb {

namespace {

// Reads errno at call time, so it must run straight after the failing system call, before anything
// else can change errno.
QString Errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool Exists(const QString& path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

// Inserts " (n)" before the last extension of the file name only; the search starts after the last
// slash, so a dot in a folder name is ignored. Examples: "/a/b.c/song.mp3" with 2 gives
// "/a/b.c/song (2).mp3", and ".hidden" with 3 gives ".hidden (3)".
QString NumberedName(const QString& path, int n) {
  const qsizetype slash = path.lastIndexOf(u'/');
  const QString fileName = path.mid(slash + 1);
  qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot <= 0) dot = fileName.size();  // no extension, or a hidden file's leading dot
  return path.left(slash + 1) + fileName.left(dot) + QStringLiteral(" (%1)").arg(n) + fileName.mid(dot);
}

// One readdir pass; only links and entries of unknown type cost a stat. A folder that cannot be
// opened gives the same empty list as an empty one.
std::vector<TFolderEntry> ListFolder(const QString& folder, bool dirsLast) {
  std::vector<TFolderEntry> out;
  const QByteArray base = QFile::encodeName(folder);
  DIR* dir = ::opendir(base.constData());
  if (!dir) return out;
  while (const dirent* d = ::readdir(dir)) {
    const char* n = d->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    TFolderEntry e;
    unsigned char type = d->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      // The type the entry stands for: a link's target's, or the entry's own when unknown.
      struct stat st;
      const QByteArray full = base + '/' + n;
      if (type == DT_LNK) e.link = true;
      else if (::lstat(full.constData(), &st) == 0 && S_ISLNK(st.st_mode)) e.link = true;
      if (::stat(full.constData(), &st) != 0) continue;  // a broken link
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type != DT_DIR && type != DT_REG) continue;
    e.dir = type == DT_DIR;
    e.name = QFile::decodeName(n);
    out.push_back(std::move(e));
  }
  ::closedir(dir);
  // With dirsLast, returning b.dir puts a file before a folder; otherwise names compare
  // case-sensitively.
  std::sort(out.begin(), out.end(), [dirsLast](const TFolderEntry& a, const TFolderEntry& b) {
    if (dirsLast && a.dir != b.dir) return b.dir;
    return a.name.compare(b.name) < 0;
  });
  return out;
}

bool IsSupportedAudioName(const QString& fileName) {
  // One file-type choice only: asking for two in turn would rebuild the choices' masks every time.
  return IsWavName(fileName) || SupportedFile(fileName, kFileTypeAll, QString(), true);
}

bool IsWavName(const QString& fileName) { return fileName.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive); }

// Equal strings answer without touching the disk; otherwise both paths must exist, so a missing
// one gives false, and a hard link or a path through a linked folder matches by inode.
bool SamePath(const QString& a, const QString& b) {
  if (a == b) return true;
  struct stat sa, sb;
  // The second name is the one that usually does not exist yet: asked first.
  return ::lstat(QFile::encodeName(b).constData(), &sb) == 0 && ::lstat(QFile::encodeName(a).constData(), &sa) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool MoveFileJournalled(const QString& source, const QString& target, bool replace, QString* error) {
  struct stat from, to;
  // across holds only for a regular source file (lstat, so a link never qualifies) whose target
  // folder exists on another device; in every other case, a missing target folder included, the
  // rename is left to report the error.
  const bool across = ::lstat(QFile::encodeName(source).constData(), &from) == 0 && S_ISREG(from.st_mode) &&
                      ::stat(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), &to) == 0 &&
                      from.st_dev != to.st_dev;
  if (!across) return RenameListedFile(source, target, error, replace ? rmReplace : rmNoReplace);
  if (!CopyFileJournalled(source, target, replace, error)) return false;
  if (!RemoveListedFile(source, false, error)) return false;
  if (gVars().lib_sync_rename && LibRenameHook()) LibRenameHook()->LibRenameFile(source, target);
  return true;
}

// Hidden and system entries count, so a folder holding only dot-files is kept; if rmdir fails
// after the journal entry, the result is false with no error text.
bool RemoveEmptyFolderJournalled(const QString& folder) {
  const QDir dir(folder);
  if (!dir.exists() || !dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
    return false;
  if (!JournalBeforeRemoveFolder(folder)) return false;
  return ::rmdir(QFile::encodeName(folder).constData()) == 0;
}

bool MakeLinkJournalled(const QString& target, const QString& link, QString* error) {
  // Exists uses lstat, so even a dangling link at this path is refused with "exists".
  if (Exists(link)) {
    if (error) *error = QStringLiteral("exists");
    return false;
  }
  if (!JournalBeforeMakeLink(link, target)) {
    if (error) *error = JournalLastError();
    return false;
  }
  if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0) {
    if (error) *error = Errno();
    return false;
  }
  return true;
}

}  // namespace zeb
