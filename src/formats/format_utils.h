#pragma once
// Small helpers the format readers share: little-endian fields, rounding that never overflows, and
// keeping a file's modification time across a tag write.
#include <QDateTime>
#include <QFile>
#include <QString>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/base/journal.h"
#include "app/base/tag_globals.h"

namespace zeb {

inline std::uint16_t LE16(const unsigned char* b) { return std::uint16_t(b[0] | (b[1] << 8)); }
inline std::uint32_t LE32(const unsigned char* b) {
  return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}
inline std::uint32_t LE32(const char* p) { return LE32(reinterpret_cast<const unsigned char*>(p)); }
inline std::uint64_t LE64(const unsigned char* b) { return LE32(b) | (std::uint64_t(LE32(b + 4)) << 32); }
inline void PutLE32(QByteArray& out, std::uint32_t v) {
  const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  out.append(b, 4);
}

// Rounded half to even, saturated to the 64-bit range; NaN gives 0.
inline std::int64_t RoundEven(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::nearbyint(v));
}

inline int ClampInt(std::int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// A positive value rounded half to even and saturated to INT_MAX; anything else (NaN too) gives 0.
inline int RoundToInt(double v) {
  if (!(v > 0)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  return int(std::nearbyint(v));
}

// Remembers the modification time of a file when the setting keepdate is on and puts it back after
// the write. Given the open QFile the writer uses, Restore flushes it first, so no later buffered
// write moves the time again.
class TKeepDate {
 public:
  explicit TKeepDate(QFile& f) : file_(&f) {
    if (TagGlobals().keepdate) time_ = f.fileTime(QFileDevice::FileModificationTime);
  }
  explicit TKeepDate(const QString& name) : name_(name) {
    if (!TagGlobals().keepdate) return;
    QFile f(name);
    if (f.open(QIODevice::ReadOnly)) time_ = f.fileTime(QFileDevice::FileModificationTime);
  }
  void Restore() {
    if (!time_.isValid()) return;
    // By name, so that a write still held back in a write group gets the time after it is made.
    if (file_) {
      file_->flush();
      if (file_->fileName().isEmpty()) file_->setFileTime(time_, QFileDevice::FileModificationTime);
      else SetModifiedTime(file_->fileName(), time_);
      return;
    }
    SetModifiedTime(name_, time_);
  }

 private:
  QFile* file_ = nullptr;
  QString name_;
  QDateTime time_;
};

class TSafeFileWriter;

// Opens f (its file name already set) for unbuffered reading, so each read is one system call;
// false with the system's message as the last-error text when it cannot be opened.
bool OpenForReading(QFile& f);
// The same with Qt's buffering, for readers that make many small reads (tag items).
bool OpenForBufferedReading(QFile& f);
// Reads the first min(file size, maxBytes) bytes of the open file f (from its start, wherever f
// stands) into head; false (last-error text set) when fewer arrive.
bool ReadHead(QFile& f, std::int64_t maxBytes, QByteArray* head);
// Copies src from its current position to its end into w; false (last-error text set) on a read or
// write error.
bool CopyRest(QFile& src, TSafeFileWriter& w);
// Sets the modification time of the file at path.
bool SetFileTime(const QString& path, const QDateTime& t);

}  // namespace zeb
