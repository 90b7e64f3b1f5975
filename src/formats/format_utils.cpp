/*
 * Small QFile helpers for the tag readers. On failure each one stores the device's message as the
 * shared last-error text and returns false.
 */
#include "formats/format_utils.h"

#include "app/base/safe_file.h"
#include "formats/tag_common.h"

#include <algorithm>

namespace zeb {

bool OpenForReading(QFile& f) {
  if (f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return true;
  TagLastError() = f.errorString();
  return false;
}

bool OpenForBufferedReading(QFile& f) {
  if (f.open(QIODevice::ReadOnly)) return true;
  TagLastError() = f.errorString();
  return false;
}

bool ReadHead(QFile& f, std::int64_t maxBytes, QByteArray* head) {
  // The count is clipped to the file size and never goes below zero, so a negative maxBytes asks
  // for nothing.
  const std::int64_t want = std::max<std::int64_t>(0, std::min<std::int64_t>(f.size(), maxBytes));
  if (!f.seek(0)) {
    TagLastError() = f.errorString();
    return false;
  }
  *head = f.read(want);
  if (head->size() == want) return true;
  TagLastError() = f.errorString();
  return false;
}

bool CopyRest(QFile& src, TSafeFileWriter& w) {
  constexpr std::int64_t kCopyChunk = 1 << 20;
  for (;;) {
    const QByteArray chunk = src.read(kCopyChunk);
    // An empty read means either end of file or a failure; error() tells the two apart.
    if (chunk.isEmpty()) {
      if (src.error() != QFileDevice::NoError) {
        TagLastError() = src.errorString();
        return false;
      }
      return true;
    }
    if (!w.Write(chunk)) {
      TagLastError() = w.ErrorString();
      return false;
    }
  }
}

bool SetFileTime(const QString& path, const QDateTime& t) { return SetModifiedTime(path, t); }

}  // namespace zeb
