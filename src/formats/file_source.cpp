/*
 * Implements the file source. Open and Attach both reset the object and pass the descriptor to
 * Take, which checks it with fstat and fills the windows through FillWindows. Read and Bytes clip
 * each range to FSize, try Window first, and fall back to ReadFully. Every failure leaves its
 * errno in FErrno for Error and ErrorString.
 */
#include "formats/file_source.h"

#include "app/base/file_utils.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zeb {

bool TFileSource::Open(const QString& fileName) {
  // Closing first releases any earlier descriptor and resets every field, so one object can be
  // reused for file after file.
  Close();
  const QByteArray path = QFile::encodeName(fileName);
  // O_NONBLOCK: opening a named pipe must not wait for a writer; it is refused below anyway.
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    FErrno = errno;
    return false;
  }
  return Take(fd, true);
}

bool TFileSource::Attach(int fd) {
  Close();
  return Take(fd, false);
}

bool TFileSource::Take(int fd, bool owned) {
  FFd = fd;
  FOwned = owned;
  struct stat st;
  int error = 0;
  // Anything that is not a regular file is rejected: a directory gives EISDIR, every other kind
  // gives EINVAL.
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (error == 0) {
    FSize = std::max<std::int64_t>(0, st.st_size);
    FModified = std::int64_t(st.st_mtime);
    if (FillWindows()) return true;
    // ReadFully stored the read error in FErrno, and Close clears FErrno, so the value is saved
    // here and set again after Close.
    error = FErrno;
  }
  Close();
  FErrno = error;
  return false;
}

void TFileSource::Close() {
  if (FFd >= 0 && FOwned) ::close(FFd);
  FFd = -1;
  FOwned = false;
  FErrno = 0;
  FSize = FHeadLen = FTailStart = FTailLen = 0;
  FModified = -1;
}

QString TFileSource::ErrorString() const {
  return FErrno == 0 ? QString() : qt_error_string(FErrno);
}

// pread until length bytes are there or the file ends; -1 on an error.
std::int64_t TFileSource::ReadFully(std::int64_t offset, std::int64_t length, char* out) {
  const std::int64_t done = PreadFully(FFd, out, length, offset);
  if (done < 0) FErrno = errno;
  return done;
}

bool TFileSource::FillWindows() {
  if (!FBuffer) FBuffer = std::make_unique_for_overwrite<char[]>(std::size_t(kHeadWindow + kTailWindow));
  // A small file is read whole into the head window; a larger one as head and tail.
  const std::int64_t head = FSize <= kHeadWindow + kTailWindow ? FSize : kHeadWindow;
  const std::int64_t got = ReadFully(0, head, FBuffer.get());
  if (got < 0) return false;
  FHeadLen = got;
  if (head == FSize) return true;
  const std::int64_t tailStart = FSize - kTailWindow;
  const std::int64_t tail = ReadFully(tailStart, kTailWindow, FBuffer.get() + kHeadWindow);
  if (tail < 0) return false;
  FTailStart = tailStart;
  FTailLen = tail;
  return true;
}

const char* TFileSource::Window(std::int64_t offset, std::int64_t length) const {
  if (offset < 0 || length < 0) return nullptr;
  // The bound is written as a subtraction, so offset plus length cannot overflow. A zero-length
  // range ending at FHeadLen still counts as inside the head.
  if (offset <= FHeadLen && length <= FHeadLen - offset) return FBuffer.get() + offset;
  if (FTailLen > 0 && offset >= FTailStart && length <= FTailStart + FTailLen - offset)
    return FBuffer.get() + kHeadWindow + (offset - FTailStart);
  return nullptr;
}

std::int64_t TFileSource::Read(std::int64_t offset, std::int64_t length, char* out) {
  if (FFd < 0) {
    FErrno = EBADF;
    return -1;
  }
  // A range outside the file returns 0, not -1, and leaves FErrno unchanged.
  if (offset < 0 || length <= 0 || offset >= FSize) return 0;
  length = std::min(length, FSize - offset);
  if (const char* p = Window(offset, length)) {
    std::memcpy(out, p, std::size_t(length));
    return length;
  }
  return ReadFully(offset, length, out);
}

QByteArrayView TFileSource::Bytes(std::int64_t offset, std::int64_t length, QByteArray& holder) {
  if (FFd < 0) {
    FErrno = EBADF;
    return {};
  }
  if (offset < 0 || length <= 0 || offset >= FSize) return {};
  length = std::min(length, FSize - offset);
  if (const char* p = Window(offset, length)) return QByteArrayView(p, qsizetype(length));
  holder.resize(qsizetype(length));
  const std::int64_t got = ReadFully(offset, length, holder.data());
  if (got < 0) {
    holder.clear();
    return {};
  }
  // A short read shrinks the holder, so the view covers only the bytes that arrived.
  holder.truncate(qsizetype(got));
  return QByteArrayView(holder);
}

}  // namespace zeb
