#include "organise/restructure_fileops.h"

#include <QCryptographicHash>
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

QString Errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool Exists(const QString& path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Hashes the whole file; false when it cannot be read.
bool HashFile(const QString& path, QByteArray* hash, qint64* size) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QCryptographicHash h(QCryptographicHash::Sha1);
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  qint64 total = 0;
  for (;;) {
    const qint64 n = f.read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    h.addData(QByteArrayView(buffer.constData(), n));
    total += n;
  }
  *hash = h.result();
  *size = total;
  return true;
}

}  // namespace

QString NumberedName(const QString& path, int n) {
  const qsizetype slash = path.lastIndexOf(u'/');
  const QString fileName = path.mid(slash + 1);
  qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot <= 0) dot = fileName.size();  // no extension, or a hidden file's leading dot
  return path.left(slash + 1) + fileName.left(dot) + QStringLiteral(" (%1)").arg(n) + fileName.mid(dot);
}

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

bool SamePath(const QString& a, const QString& b) {
  if (a == b) return true;
  struct stat sa, sb;
  // The second name is the one that usually does not exist yet: asked first.
  return ::lstat(QFile::encodeName(b).constData(), &sb) == 0 && ::lstat(QFile::encodeName(a).constData(), &sa) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool CopyFileJournalled(const QString& source, const QString& target, bool replace, QString* error) {
  QString why;
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  struct stat st;
  if (::stat(QFile::encodeName(source).constData(), &st) != 0) return fail(Errno());
  if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("not a file"));
  if (!replace && Exists(target)) return fail(QStringLiteral("exists"));
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString());
  QFile out;
  QString temp;
  if (!CreateUniqueBeside(target, &out, &temp, &why)) return fail(why);
  auto abandon = [&](const QString& text) {
    out.close();
    QFile::remove(temp);
    return fail(text);
  };
  if (!JournalTemporaryFile(temp)) return abandon(JournalLastError());
  QCryptographicHash h(QCryptographicHash::Sha1);
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  qint64 total = 0;
  for (;;) {
    const qint64 n = in.read(buffer.data(), buffer.size());
    if (n < 0) return abandon(in.errorString());
    if (n == 0) break;
    if (out.write(buffer.constData(), n) != n) return abandon(out.errorString());
    h.addData(QByteArrayView(buffer.constData(), n));
    total += n;
  }
  if (!out.flush() || ::fsync(out.handle()) != 0) return abandon(Errno());
  ::fchmod(out.handle(), st.st_mode & 07777);
  out.close();
  // The copy is read back from the disk before the source may ever go.
  QByteArray written;
  qint64 writtenSize = -1;
  if (!HashFile(temp, &written, &writtenSize) || writtenSize != total || written != h.result())
    return abandon(QStringLiteral("the copy differs from its source"));
  if (!JournalBeforeReplace(target, temp)) return abandon(JournalLastError());
  const QByteArray from = QFile::encodeName(temp), to = QFile::encodeName(target);
  const int err = replace ? (::rename(from.constData(), to.constData()) == 0 ? 0 : errno) : MoveNoReplace(from, to);
  if (err != 0) {
    QFile::remove(temp);
    return fail(err == EEXIST ? QStringLiteral("exists") : QString::fromLocal8Bit(std::strerror(err)));
  }
  if (error) error->clear();
  return true;
}

bool MoveFileJournalled(const QString& source, const QString& target, bool replace, QString* error) {
  struct stat from, to;
  const bool across = ::lstat(QFile::encodeName(source).constData(), &from) == 0 && S_ISREG(from.st_mode) &&
                      ::stat(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), &to) == 0 &&
                      from.st_dev != to.st_dev;
  if (!across) return RenameListedFile(source, target, error, replace ? rmReplace : rmNoReplace);
  if (!CopyFileJournalled(source, target, replace, error)) return false;
  if (!RemoveListedFile(source, false, error)) return false;
  if (gVars().lib_sync_rename && LibRenameHook()) LibRenameHook()->LibRenameFile(source, target);
  return true;
}

bool MakeFoldersJournalled(const QString& folder, QString* error) {
  const QString clean = QDir::cleanPath(folder);
  QStringList missing;
  QString at = clean;
  while (!at.isEmpty() && at != QLatin1String("/") && !QFileInfo(at).isDir()) {
    if (Exists(at)) {
      if (error) *error = at + QStringLiteral(" is not a folder");
      return false;
    }
    missing.prepend(at);
    at = QFileInfo(at).path();
  }
  for (const QString& m : missing) {
    if (!JournalBeforeMakeFolder(m)) {
      if (error) *error = JournalLastError();
      return false;
    }
    if (::mkdir(QFile::encodeName(m).constData(), 0777) != 0 && errno != EEXIST) {
      if (error) *error = Errno();
      return false;
    }
  }
  return true;
}

bool RemoveEmptyFolderJournalled(const QString& folder) {
  const QDir dir(folder);
  if (!dir.exists() || !dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
    return false;
  if (!JournalBeforeRemoveFolder(folder)) return false;
  return ::rmdir(QFile::encodeName(folder).constData()) == 0;
}

bool MakeLinkJournalled(const QString& target, const QString& link, QString* error) {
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
