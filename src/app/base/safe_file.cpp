#include "app/base/safe_file.h"

#include "app/base/journal.h"

#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zeb {

TSafeFileWriter::TSafeFileWriter(QString target) : target_(std::move(target)), tmpName_(target_ + "~") {}

TSafeFileWriter::~TSafeFileWriter() {
  if (!done_) Abandon();
}

bool TSafeFileWriter::Open() {
  tmp_.setFileName(tmpName_);
  if (!tmp_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error_ = tmp_.errorString();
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
    error_ = tmp_.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : tmp_.errorString();
    Abandon();
    return false;
  }
  struct stat st {};
  const QByteArray targetName = QFile::encodeName(target_);
  if (::stat(targetName.constData(), &st) == 0) ::fchmod(tmp_.handle(), st.st_mode & 07777);
  tmp_.close();
  // A batch keeps what the rename is about to replace, so that it can be undone.
  if (!JournalBeforeReplace(target_, tmpName_)) {
    error_ = JournalLastError();
    Abandon();
    return false;
  }
  if (::rename(QFile::encodeName(tmpName_).constData(), targetName.constData()) != 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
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
