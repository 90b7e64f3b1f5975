#include "app/base/safe_file.h"

#include "app/base/journal.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zeb {

namespace {

constexpr char kTempMark[] = ".~zeb";
constexpr int kTempRandom = 8;
// Room left in a file name (255 bytes on the usual file systems) for the mark and the random part.
constexpr qsizetype kMaxTempBase = 200;

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The mode a newly created file gets: what the process's umask leaves of 0666.
mode_t NewFileMode() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (!line.startsWith("Umask:")) continue;
      bool ok = false;
      const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
      if (ok) return mode_t(0666 & ~mask);
    }
  }
  return 0644;
}

}  // namespace

QString WriteTarget(const QString& path) {
  QString current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(QFile::encodeName(current).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    const QString canonical = QFileInfo(current).canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    // A link to a file that does not exist yet: the write creates it where the link points.
    const QString next = QFileInfo(current).symLinkTarget();
    if (next.isEmpty()) return current;
    current = QDir::cleanPath(next);
  }
  return current;
}

bool IsUniqueTemporaryName(const QString& fileName) {
  const qsizetype mark = fileName.size() - kTempRandom - 1 - qsizetype(sizeof(kTempMark) - 1);
  if (mark < 1 || !fileName.endsWith(u'~') || fileName.mid(mark, sizeof(kTempMark) - 1) != QLatin1String(kTempMark))
    return false;
  for (qsizetype i = fileName.size() - kTempRandom - 1; i < fileName.size() - 1; ++i)
    if (!fileName[i].isLetterOrNumber() || fileName[i].unicode() > 127) return false;
  return true;
}

bool CreateUniqueBeside(const QString& path, QFile* file, QString* name, QString* error) {
  const QFileInfo info(path);
  QString base = info.fileName();
  while (base.toUtf8().size() > kMaxTempBase) base.chop(1);
  if (base.isEmpty()) base = QStringLiteral("zeb");
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    QString random;
    for (int i = 0; i < kTempRandom; ++i) random += QChar(kChars[QRandomGenerator::global()->bounded(62)]);
    const QString candidate = info.dir().filePath(base + QLatin1String(kTempMark) + random + u'~');
    const int fd = ::open(QFile::encodeName(candidate).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = SystemError();
      return false;
    }
    if (!file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
      *error = file->errorString();
      ::close(fd);
      ::unlink(QFile::encodeName(candidate).constData());
      return false;
    }
    *name = candidate;
    return true;
  }
  *error = QStringLiteral("no free temporary name beside ") + path;
  return false;
}

TSafeFileWriter::TSafeFileWriter(QString target) : target_(WriteTarget(target)) {}

TSafeFileWriter::~TSafeFileWriter() {
  if (!done_) Abandon();
}

bool TSafeFileWriter::Open() {
  if (tmp_.isOpen()) return true;
  if (!CreateUniqueBeside(target_, &tmp_, &tmpName_, &error_)) return false;
  // Known to the journal before a byte is written, so that a batch cut short removes it.
  if (!JournalTemporaryFile(tmpName_)) {
    error_ = JournalLastError();
    Abandon();
    return false;
  }
  return true;
}

bool TSafeFileWriter::Write(QByteArrayView bytes) {
  if (tmp_.write(bytes.data(), bytes.size()) != bytes.size()) {
    error_ = tmp_.errorString();
    return false;
  }
  return true;
}

bool TSafeFileWriter::Commit() {
  if (!tmp_.isOpen()) {
    error_ = QStringLiteral("temporary file is not open");
    Abandon();
    return false;
  }
  if (!tmp_.flush() || ::fsync(tmp_.handle()) != 0) {
    error_ = tmp_.errorString().isEmpty() ? SystemError() : tmp_.errorString();
    Abandon();
    return false;
  }
  struct stat st {};
  const QByteArray targetName = QFile::encodeName(target_);
  if (::stat(targetName.constData(), &st) == 0) {
    // Owner and group first: a change of owner clears the set-id bits that the mode then restores.
    // Only the superuser may give a file away (and some file systems know no owners): where that
    // is refused, the new file stays the writer's own.
    if (::fchown(tmp_.handle(), st.st_uid, st.st_gid) != 0) errno = 0;
    ::fchmod(tmp_.handle(), st.st_mode & 07777);
  } else {
    ::fchmod(tmp_.handle(), NewFileMode());
  }
  tmp_.close();
  // A batch keeps what the rename is about to replace, so that it can be undone.
  if (!JournalBeforeReplace(target_, tmpName_)) {
    error_ = JournalLastError();
    Abandon();
    return false;
  }
  if (::rename(QFile::encodeName(tmpName_).constData(), targetName.constData()) != 0) {
    error_ = SystemError();
    Abandon();
    return false;
  }
  done_ = true;
  return true;
}

void TSafeFileWriter::Abandon() {
  if (tmp_.isOpen()) tmp_.close();
  if (!done_ && !tmpName_.isEmpty()) QFile::remove(tmpName_);
  done_ = true;
}

bool SafeWriteFile(const QString& path, QByteArrayView bytes, QString* error) {
  TSafeFileWriter w(path);
  if (w.Open() && w.Write(bytes) && w.Commit()) return true;
  if (error) *error = w.ErrorString();
  return false;
}

}  // namespace zeb
