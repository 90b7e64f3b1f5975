#pragma once
// A read-only view of one file for the tag readers: one open(2) and one fstat(2), then one pread(2)
// of a window at the head of the file and one of a window at its tail (a single read of the whole file
// when it is small). Reads that fall inside a window are served from memory; anything else is read
// with pread at the moment it is asked for. Several readers can share one source, so a file is opened
// and its tag areas are read once however many formats look at it.
//
// The windows are filled when the file is opened and dropped on Close(), so a source opened again
// after a write sees the new bytes. The size is the one fstat gave at open; reads are clipped to it,
// so a hostile length can never ask for more than the file holds, and a file that shrinks afterwards
// only makes reads come back short.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>

namespace zeb {

class TFileSource {
 public:
  // ID3v2 header with a typical tag and the first MPEG frames after it.
  static constexpr std::int64_t kHeadWindow = 32 * 1024;
  // ID3v1, Lyrics3 v2, an APE footer and the last frames (encoder signature).
  static constexpr std::int64_t kTailWindow = 16 * 1024;

  TFileSource() = default;
  explicit TFileSource(const QString& fileName) { Open(fileName); }
  ~TFileSource() { Close(); }
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;

  // Opens a regular file for reading and fills the windows. False when the file cannot be opened or
  // is not a regular file (a folder, a device, a pipe); ErrorString() then says why.
  bool Open(const QString& fileName);
  // Reads through a descriptor the caller keeps open (and closes itself), e.g. that of a QFile a
  // writer holds; the windows are filled at once.
  bool Attach(int fd);
  // Closes the file (when owned) and forgets the windows.
  void Close();

  bool IsOpen() const { return FFd >= 0; }
  std::int64_t Size() const { return FSize; }
  // The modification time (seconds since the epoch) fstat gave at open; -1 when not open.
  std::int64_t ModifiedTime() const { return FModified; }
  int Error() const { return FErrno; }  // errno of the last failure, 0 when none
  QString ErrorString() const;

  // Copies the bytes [offset, offset + length) clipped to the file into out. Returns the number of
  // bytes copied (fewer near the end or when the file shrank), -1 on a read error.
  std::int64_t Read(std::int64_t offset, std::int64_t length, char* out);
  // The same bytes as a view: into a window when the whole range lies inside one, else read into
  // holder. The view is valid while the source and holder are unchanged. Empty on a read error (see
  // Error()) and for a range outside the file.
  QByteArrayView Bytes(std::int64_t offset, std::int64_t length, QByteArray& holder);
  // A pointer to the bytes [offset, offset + length) when they all lie inside a window, else null.
  // Never touches the file.
  const char* Window(std::int64_t offset, std::int64_t length) const;

 private:
  bool Take(int fd, bool owned);
  bool FillWindows();
  std::int64_t ReadFully(std::int64_t offset, std::int64_t length, char* out);

  int FFd = -1;
  bool FOwned = false;
  int FErrno = 0;
  std::int64_t FSize = 0;
  std::int64_t FModified = -1;
  // The head window [0, FHeadLen) followed in the same buffer by the tail window
  // [FTailStart, FTailStart + FTailLen). The buffer is kept across files.
  std::unique_ptr<char[]> FBuffer;
  std::int64_t FHeadLen = 0;
  std::int64_t FTailStart = 0;
  std::int64_t FTailLen = 0;
};

}  // namespace zeb
