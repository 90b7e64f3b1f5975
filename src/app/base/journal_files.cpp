/*
 * Copies files and makes folders so that each step is reported to the batch journal before it
 * reaches the disk. A copy is written to a unique temporary file beside its target, which is
 * reported as a temporary file before any byte is written. The copy is then synced, read back and
 * hashed again, and only after the hashes match is it reported as a replacement and given the
 * target's name. Folders are made from the outermost missing one inward, each reported just before
 * its mkdir. Every failure returns false with the reason in *error, and a failed copy removes its
 * temporary file.
 */
#include "app/base/journal_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/base/file_rename.h"
#include "app/base/journal.h"
#include "app/base/safe_file.h"

namespace zeb {

namespace {

// Reads errno at the moment of the call, so it must come right after the failing system call,
// before anything else can change errno.
QString Errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Uses lstat, so a symbolic link counts as existing even when it points nowhere, and the link is
// not followed.
bool Exists(const QString& path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Hashes the whole file; false when it cannot be read.
bool HashFile(const QString& path, QByteArray* hash, qint64* size) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QCryptographicHash h(QCryptographicHash::Sha1);
  // Reads in 1 MiB chunks; a read error at any point gives false rather than the hash of part of
  // the file, and size counts only bytes actually read.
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

bool CopyFileJournalled(const QString& source, const QString& target, bool replace, QString* error) {
  QString why;
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  struct stat st;
  // stat follows symbolic links, so a link to a regular file is copied as that file's bytes; a
  // folder, device or other non-regular source is refused.
  if (::stat(QFile::encodeName(source).constData(), &st) != 0) return fail(Errno());
  if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("not a file"));
  // Without replace, an existing target fails early here; MoveNoReplace below checks again, since
  // the target can appear in between.
  if (!replace && Exists(target)) return fail(QStringLiteral("exists"));
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString());
  QFile out;
  QString temp;
  if (!CreateUniqueBeside(target, &out, &temp, &why)) return fail(why);
  // From here on every failure closes and deletes the temporary file, so no half-written copy is
  // left beside the target.
  auto abandon = [&](const QString& text) {
    out.close();
    QFile::remove(temp);
    return fail(text);
  };
  // The temporary file is reported before it is filled, so a batch cut short by a crash can remove
  // it.
  if (!JournalTemporaryFile(temp)) return abandon(JournalLastError());
  // The hash is taken over the bytes as they are written, to compare with the read-back below.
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
  // flush empties Qt's buffer and fsync pushes the bytes to the disk before the read-back and the
  // rename.
  if (!out.flush() || ::fsync(out.handle()) != 0) return abandon(Errno());
  ::fchmod(out.handle(), st.st_mode & 07777);
  out.close();
  // The copy is read back from the disk before the source may ever go.
  QByteArray written;
  qint64 writtenSize = -1;
  // An unreadable copy, a different length or a different SHA-1 abandons the copy while the target
  // is still untouched.
  if (!HashFile(temp, &written, &writtenSize) || writtenSize != total || written != h.result())
    return abandon(QStringLiteral("the copy differs from its source"));
  // Reported only after the check, so the journal keeps the old target only for a copy that will
  // really take its place.
  if (!JournalBeforeReplace(target, temp)) return abandon(JournalLastError());
  const QByteArray from = QFile::encodeName(temp), to = QFile::encodeName(target);
  // With replace, POSIX rename puts the copy over the target in one step; without it MoveNoReplace
  // returns an error code, EEXIST when the target exists, and 0 on success.
  const int err = replace ? (::rename(from.constData(), to.constData()) == 0 ? 0 : errno) : MoveNoReplace(from, to);
  if (err != 0) {
    // The target keeps its old bytes; only the temporary file is removed.
    QFile::remove(temp);
    return fail(err == EEXIST ? QStringLiteral("exists") : QString::fromLocal8Bit(std::strerror(err)));
  }
  if (error) error->clear();
  return true;
}

bool MakeFoldersJournalled(const QString& folder, QString* error) {
  const QString clean = QDir::cleanPath(folder);
  QStringList missing;
  QString at = clean;
  // Walks up from the cleaned path collecting every missing level, stopping at an existing folder,
  // at "/" or at an empty path; a level that exists but is not a folder fails before anything is
  // made. Example: for /a/b/c where only /a exists, missing becomes [/a/b, /a/b/c].
  while (!at.isEmpty() && at != QLatin1String("/") && !QFileInfo(at).isDir()) {
    if (Exists(at)) {
      if (error) *error = at + QStringLiteral(" is not a folder");
      return false;
    }
    // Prepending keeps parents ahead of their children, so each mkdir below finds its parent
    // already made.
    missing.prepend(at);
    at = QFileInfo(at).path();
  }
  for (const QString& m : missing) {
    if (!JournalBeforeMakeFolder(m)) {
      if (error) *error = JournalLastError();
      return false;
    }
    // EEXIST is accepted, so a folder made by someone else between the check and the mkdir is not
    // an error.
    if (::mkdir(QFile::encodeName(m).constData(), 0777) != 0 && errno != EEXIST) {
      if (error) *error = Errno();
      return false;
    }
  }
  return true;
}

}  // namespace zeb
