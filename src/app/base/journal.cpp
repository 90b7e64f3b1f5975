#include "app/base/journal.h"

#include "app/base/event_log.h"
#include "app/base/file_utils.h"
#include "app/base/paths.h"
#include "app/base/safe_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

// The journal is one file, "journal/batch.zbj" in the settings folder: an 8-byte signature followed by
// records. A record is a 17-byte head (magic, type, length of its fields, length of its blob), the
// fields (numbers and texts), the blob (old bytes of a user's file) and a SHA-256 of all of it.
// Records are appended and flushed to disk before the change they describe is made. The file is
// locked (flock) while a batch is open or undone, so a second instance never rolls back a batch that
// is still running.
namespace zeb {
namespace {

constexpr char kSignature[8] = {'Z', 'E', 'B', 'J', 'R', 'N', 'L', '1'};
constexpr std::uint32_t kRecordMagic = 0x4352425A;  // "ZBRC" read as little-endian
constexpr qsizetype kHeadSize = 17;
constexpr qsizetype kHashSize = 32;
constexpr std::uint32_t kMaxFields = 1u << 20;
constexpr std::int64_t kBlock = 1 << 20;

// The numbers are stored: new types go at the end.
enum TRecordType : std::uint8_t {
  rtBegin = 1, rtReplace, rtWrite, rtResize, rtRenamed, rtSeal, rtEnd, rtTimes,
  rtTemporary,  // a writer's temporary file: removed when a batch cut short is rolled back
  rtRemove,     // a file about to be removed (or replaced by a moved file): its whole content
  rtFolderMade,     // a folder about to be created: undo removes it again when it is empty
  rtFolderRemoved,  // an empty folder about to be removed: undo makes it again
  rtLinkMade,       // a symbolic link about to be created: undo removes it while it points there
};

// ---- small helpers --------------------------------------------------------------------------------

QString Absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// What a symbolic link holds, as written; empty when path is no link.
QString ReadLink(const QString& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
  return n > 0 && std::size_t(n) < sizeof buffer ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

bool SyncFile(QFile& f) { return f.flush() && ::fsync(f.handle()) == 0; }

void SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Reads exactly len bytes at pos into a chunk-wise consumer. False on a short read.
template <typename Sink>
bool StreamRange(QFile& f, std::int64_t pos, std::int64_t len, Sink&& sink) {
  if (len <= 0) return true;
  if (!f.seek(pos)) return false;
  while (len > 0) {
    const QByteArray chunk = f.read(std::min(len, kBlock));
    if (chunk.isEmpty()) return false;
    if (!sink(chunk)) return false;
    len -= chunk.size();
  }
  return true;
}

// SHA-256 of [offset, offset + length) clipped to the file, and the file's size. False when the
// file cannot be read.
bool HashRange(const QString& path, std::int64_t offset, std::int64_t length, QByteArray* hash,
               std::int64_t* size) {
  QFile f(path);
  if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) return false;
  *size = f.size();
  const std::int64_t from = std::clamp<std::int64_t>(offset, 0, *size);
  const std::int64_t len = std::clamp<std::int64_t>(length, 0, *size - from);
  QCryptographicHash h(QCryptographicHash::Sha256);
  const bool ok = StreamRange(f, from, len, [&](const QByteArray& c) {
    h.addData(c);
    return true;
  });
  *hash = h.result();
  return ok;
}

// Lengths of the common prefix and suffix of two files, compared block by block from both ends.
bool CommonEnds(QFile& a, QFile& b, std::int64_t* prefix, std::int64_t* suffix) {
  const std::int64_t sa = a.size(), sb = b.size(), lim = std::min(sa, sb);
  std::int64_t p = 0;
  while (p < lim) {
    const std::int64_t n = std::min(kBlock, lim - p);
    if (!a.seek(p) || !b.seek(p)) return false;
    const QByteArray x = a.read(n), y = b.read(n);
    if (x.size() != n || y.size() != n) return false;
    const auto diff = std::mismatch(x.begin(), x.end(), y.begin());
    p += diff.first - x.begin();
    if (diff.first != x.end()) break;
  }
  std::int64_t s = 0;
  const std::int64_t lim2 = lim - p;
  while (s < lim2) {
    const std::int64_t n = std::min(kBlock, lim2 - s);
    if (!a.seek(sa - s - n) || !b.seek(sb - s - n)) return false;
    const QByteArray x = a.read(n), y = b.read(n);
    if (x.size() != n || y.size() != n) return false;
    const auto diff = std::mismatch(x.rbegin(), x.rend(), y.rbegin());
    s += diff.first - x.rbegin();
    if (diff.first != x.rend()) break;
  }
  *prefix = p;
  *suffix = s;
  return true;
}

// ---- record fields --------------------------------------------------------------------------------

class TFieldWriter {
 public:
  TFieldWriter& Int(std::int64_t v) {
    char b[8];
    qToLittleEndian<std::int64_t>(v, b);
    data_.append(b, 8);
    return *this;
  }
  TFieldWriter& Bytes(const QByteArray& v) {
    Int(v.size());
    data_.append(v);
    return *this;
  }
  TFieldWriter& Text(const QString& v) { return Bytes(v.toUtf8()); }
  const QByteArray& Data() const { return data_; }

 private:
  QByteArray data_;
};

class TFieldReader {
 public:
  explicit TFieldReader(const QByteArray& d) : d_(d) {}
  std::int64_t Int() {
    if (!ok_ || d_.size() - pos_ < 8) return Fail();
    const auto v = qFromLittleEndian<std::int64_t>(d_.constData() + pos_);
    pos_ += 8;
    return v;
  }
  QByteArray Bytes() {
    const std::int64_t n = Int();
    if (!ok_ || n < 0 || n > d_.size() - pos_) return Fail(), QByteArray();
    const QByteArray v = d_.mid(pos_, qsizetype(n));
    pos_ += qsizetype(n);
    return v;
  }
  QString Text() { return QString::fromUtf8(Bytes()); }
  bool Ok() const { return ok_ && pos_ == d_.size(); }

 private:
  std::int64_t Fail() {
    ok_ = false;
    return 0;
  }
  const QByteArray& d_;
  qsizetype pos_ = 0;
  bool ok_ = true;
};

// One parsed record. Paths are the names the file had when the change was made.
struct TRecord {
  std::uint8_t type = 0;
  QString path, path2, caption;
  std::int64_t offset = 0, length = 0, oldSize = 0, newSize = 0, prefix = 0, suffix = 0;
  bool oldExisted = true;
  QByteArray newHash;                  // Replace: the whole new file
  std::int64_t blobPos = 0, blobLen = 0;  // where the old bytes lie in the journal
  bool sealed = false;                 // Write/Resize: the state the change left, once known
  std::int64_t sealSize = 0;
  QByteArray sealHash;
  std::int64_t target = 0;             // Seal: index of the record it completes
  std::int64_t mtimeSec = 0, mtimeNsec = 0;  // Times, Remove: the modification time before the batch
  QString linkTarget;                  // Remove: what a removed symbolic link pointed to
  std::int64_t mode = 0;               // Remove: the permission bits
};

// The region whose bytes a Write or Resize record leaves behind; its seal hashes it.
std::pair<std::int64_t, std::int64_t> SealRegion(const TRecord& r) {
  if (r.type == rtWrite) return {r.offset, r.length};
  const std::int64_t old = std::max<std::int64_t>(r.oldSize, 0);
  return {old, std::max<std::int64_t>(0, r.newSize - old)};
}

struct TParsed {
  bool exists = false;
  bool damaged = false;
  bool closed = false;
  QString caption;
  std::vector<TRecord> records;
};

bool ValidPath(const QString& p) { return !p.isEmpty() && QDir::isAbsolutePath(p) && !p.contains(QChar(0)); }

bool DecodeFields(TRecord& r, const QByteArray& fields, std::int64_t blobLen, const std::vector<TRecord>& before) {
  TFieldReader in(fields);
  r.blobLen = blobLen;
  switch (r.type) {
    case rtBegin:
      r.caption = in.Text();
      in.Int();
      return in.Ok() && blobLen == 0 && before.empty();
    case rtEnd:
      in.Int();
      return in.Ok() && blobLen == 0;
    case rtReplace: {
      r.path = in.Text();
      r.oldExisted = in.Int() != 0;
      r.oldSize = in.Int();
      r.newSize = in.Int();
      r.prefix = in.Int();
      r.suffix = in.Int();
      r.newHash = in.Bytes();
      if (!in.Ok() || !ValidPath(r.path) || r.newHash.size() != kHashSize || r.newSize < 0) return false;
      if (!r.oldExisted) return blobLen == 0 && r.oldSize == 0 && r.prefix == 0 && r.suffix == 0;
      return r.oldSize >= 0 && r.prefix >= 0 && r.suffix >= 0 &&
             r.prefix <= std::min(r.oldSize, r.newSize) - r.suffix && blobLen == r.oldSize - r.prefix - r.suffix;
    }
    case rtWrite: {
      r.path = in.Text();
      r.offset = in.Int();
      r.length = in.Int();
      r.oldSize = in.Int();
      if (!in.Ok() || !ValidPath(r.path) || r.offset < 0 || r.length < 0 || r.oldSize < -1 ||
          r.offset > std::numeric_limits<std::int64_t>::max() - r.length)
        return false;
      const std::int64_t kept = std::max<std::int64_t>(0, std::min(r.offset + r.length, r.oldSize) - r.offset);
      return blobLen == kept;
    }
    case rtResize: {
      r.path = in.Text();
      r.newSize = in.Int();
      r.oldSize = in.Int();
      if (!in.Ok() || !ValidPath(r.path) || r.newSize < 0 || r.oldSize < -1) return false;
      return blobLen == std::max<std::int64_t>(0, r.oldSize - r.newSize);
    }
    case rtRenamed:
      r.path = in.Text();
      r.path2 = in.Text();
      return in.Ok() && blobLen == 0 && ValidPath(r.path) && ValidPath(r.path2);
    case rtSeal: {
      r.target = in.Int();
      r.sealSize = in.Int();
      r.sealHash = in.Bytes();
      if (!in.Ok() || blobLen != 0 || r.sealHash.size() != kHashSize || r.sealSize < 0 || r.target < 1 ||
          r.target >= std::int64_t(before.size()))
        return false;
      const TRecord& t = before[std::size_t(r.target)];
      return (t.type == rtWrite || t.type == rtResize) && !t.sealed;
    }
    case rtTimes:
      r.path = in.Text();
      r.mtimeSec = in.Int();
      r.mtimeNsec = in.Int();
      return in.Ok() && blobLen == 0 && ValidPath(r.path) && r.mtimeNsec >= 0 && r.mtimeNsec < 1000000000;
    case rtTemporary:
      r.path = in.Text();
      return in.Ok() && blobLen == 0 && ValidPath(r.path);
    case rtRemove:
      r.path = in.Text();
      r.path2 = in.Text();  // the file moved into its place, if any
      r.linkTarget = in.Text();
      r.oldSize = in.Int();
      r.newHash = in.Bytes();  // of the removed content
      r.mode = in.Int();
      r.mtimeSec = in.Int();
      r.mtimeNsec = in.Int();
      return in.Ok() && ValidPath(r.path) && (r.path2.isEmpty() || ValidPath(r.path2)) && r.oldSize >= 0 &&
             blobLen == r.oldSize && r.newHash.size() == kHashSize && r.mtimeNsec >= 0 && r.mtimeNsec < 1000000000;
    case rtFolderMade:
      r.path = in.Text();
      return in.Ok() && blobLen == 0 && ValidPath(r.path);
    case rtFolderRemoved:
      r.path = in.Text();
      r.mode = in.Int();
      return in.Ok() && blobLen == 0 && ValidPath(r.path);
    case rtLinkMade:
      r.path = in.Text();
      r.linkTarget = in.Text();
      return in.Ok() && blobLen == 0 && ValidPath(r.path) && !r.linkTarget.isEmpty();
    default:
      return false;
  }
}

// Reads and checks the whole journal. A record that runs past the end of the file (or, being the
// last one, fails its checksum) is what a crash while appending leaves: with allowTornTail it is
// dropped, otherwise the journal counts as damaged. Anything else that does not check out makes
// the whole journal damaged: nothing of it is then used.
TParsed ParseJournal(QFile& f, bool allowTornTail) {
  TParsed out;
  out.exists = true;
  const std::int64_t size = f.size();
  if (!f.seek(0) || f.read(8) != QByteArray(kSignature, 8)) {
    out.damaged = true;
    return out;
  }
  std::int64_t pos = 8;
  while (pos < size && !out.damaged) {
    const std::int64_t left = size - pos;
    bool torn = left < kHeadSize;
    char head[kHeadSize] = {};
    if (!torn) {
      if (!f.seek(pos) || f.read(head, kHeadSize) != kHeadSize || qFromLittleEndian<std::uint32_t>(head) != kRecordMagic) {
        out.damaged = true;
        break;
      }
    }
    const std::uint32_t fieldsLen = torn ? 0 : qFromLittleEndian<std::uint32_t>(head + 5);
    const std::uint64_t blobLen = torn ? 0 : qFromLittleEndian<std::uint64_t>(head + 9);
    if (!torn && fieldsLen > kMaxFields) {
      out.damaged = true;
      break;
    }
    const std::uint64_t body = std::uint64_t(left - kHeadSize);
    torn = torn || fieldsLen > body || blobLen > body - fieldsLen || kHashSize > body - fieldsLen - blobLen;
    if (torn) {
      out.damaged = !allowTornTail;
      break;
    }
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(QByteArrayView(head, kHeadSize));
    const QByteArray fields = f.read(fieldsLen);
    h.addData(fields);
    const std::int64_t blobPos = pos + kHeadSize + fieldsLen;
    const bool read = fields.size() == qsizetype(fieldsLen) &&
                      StreamRange(f, blobPos, std::int64_t(blobLen), [&](const QByteArray& c) {
                        h.addData(c);
                        return true;
                      });
    f.seek(blobPos + std::int64_t(blobLen));
    const QByteArray stored = f.read(kHashSize);
    const std::int64_t next = blobPos + std::int64_t(blobLen) + kHashSize;
    if (!read || stored != h.result()) {
      out.damaged = !(allowTornTail && next == size);
      break;
    }
    TRecord r;
    r.type = std::uint8_t(head[4]);
    r.blobPos = blobPos;
    if (out.closed || !DecodeFields(r, fields, std::int64_t(blobLen), out.records) ||
        (out.records.empty() && r.type != rtBegin)) {
      out.damaged = true;
      break;
    }
    if (r.type == rtSeal) {
      TRecord& t = out.records[std::size_t(r.target)];
      t.sealed = true;
      t.sealSize = r.sealSize;
      t.sealHash = r.sealHash;
    }
    if (r.type == rtBegin) out.caption = r.caption;
    if (r.type == rtEnd) out.closed = true;
    out.records.push_back(std::move(r));
    pos = next;
  }
  if (out.records.empty()) out.damaged = true;
  // A closed batch has every in-place change sealed.
  if (out.closed)
    for (const TRecord& r : out.records)
      if ((r.type == rtWrite || r.type == rtResize) && !r.sealed) out.damaged = true;
  return out;
}

// ---- the open batch -------------------------------------------------------------------------------

struct TPending {
  std::int64_t index;
  QString path;
  std::int64_t offset, length;
};

// An in-place write held back in the open write group: recorded, not yet made.
struct THeldWrite {
  std::int64_t index;  // its record
  std::int64_t offset;
  QByteArray bytes, old;
};

// A file with held writes, kept open so that a rename before the group completes cannot lose them.
struct THeldFile {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t size = 0;  // the writes never change it
  int item = 0;           // the job's work item the writes belong to
  QString name;
  std::vector<THeldWrite> writes;
  std::optional<timespec> modified;  // the time a writer set after its writes (kept dates)
  bool attempted = false;            // its writes were begun
  QString error;
};

struct TWriteGroup {
  bool open = false;
  int item = 0;
  std::int64_t bytes = 0;
  std::vector<THeldFile> files;
  std::map<std::pair<dev_t, ino_t>, std::size_t> byInode;  // into files
  std::map<QString, std::size_t> byName;
  std::vector<std::pair<int, QString>> failures;
};

struct TState {
  std::recursive_mutex mutex;
  QFile file;                  // the journal while a batch is open
  QString folder;              // the settings folder the batch started with
  QString temp;                // and the temporary folder
  std::int64_t end = 0;        // the journal's size
  std::int64_t records = 0;    // records written to the open batch
  std::optional<TPending> pending;
  bool broken = false;         // the open batch could not be recorded: changes are refused
  QString error;
  std::set<QString> timed;     // files whose modification time the open batch has recorded
  TWriteGroup group;
};

std::atomic<bool> gActive{false};

TState& State() {
  static TState s;
  return s;
}

QString JournalPath(const QString& folder) { return folder + QStringLiteral("journal/batch.zbj"); }

bool Lock(QFile& f) { return ::flock(f.handle(), LOCK_EX | LOCK_NB) == 0; }

// Files of the program itself never belong to a batch.
bool Ignored(const TState& s, const QString& abs) {
  const QString settings = QDir::cleanPath(s.folder);
  if (abs == settings || abs.startsWith(settings + u'/')) return true;
  return QFileInfo(abs).absolutePath() == s.temp;
}

bool Fail(TState& s, const QString& error) {
  s.error = error;
  return false;
}

// Appends one record and, with sync, flushes the journal to disk; the blob is copied from
// [blobPos, blobPos + blobLen) of blobFile. On failure the journal is cut back to its last complete
// record.
template <typename BlobWriter>
bool AppendRecord(TState& s, TRecordType type, const QByteArray& fields, std::int64_t blobLen, bool sync,
                  BlobWriter&& writeBlob) {
  QFile& j = s.file;
  const std::int64_t start = s.end;
  QByteArray head(kHeadSize, '\0');
  qToLittleEndian<std::uint32_t>(kRecordMagic, head.data());
  head[4] = char(type);
  qToLittleEndian<std::uint32_t>(std::uint32_t(fields.size()), head.data() + 5);
  qToLittleEndian<std::uint64_t>(std::uint64_t(blobLen), head.data() + 9);
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(head);
  h.addData(fields);
  bool ok = (j.pos() == start || j.seek(start)) && j.write(head) == head.size() && j.write(fields) == fields.size();
  if (ok && blobLen > 0) ok = writeBlob([&](const QByteArray& c) {
    h.addData(c);
    return j.write(c) == c.size();
  });
  ok = ok && j.write(h.result()) == kHashSize && (sync ? SyncFile(j) : j.flush());
  if (ok) {
    ++s.records;
    s.end = j.pos();
    return true;
  }
  const QString why = j.errorString();
  if (!j.resize(start) || !SyncFile(j)) s.broken = true;
  return Fail(s, QStringLiteral("The batch journal could not be written: ") + why);
}

bool Append(TState& s, TRecordType type, const QByteArray& fields, const QString& blobFile = {},
            std::int64_t blobPos = 0, std::int64_t blobLen = 0, bool sync = true) {
  return AppendRecord(s, type, fields, blobLen, sync, [&](auto&& sink) {
    QFile src(blobFile);
    return src.open(QIODevice::ReadOnly) && StreamRange(src, blobPos, blobLen, sink);
  });
}

// Records the state the last in-place change left behind, so undo can tell it is still there.
bool SealPending(TState& s) {
  if (!s.pending) return true;
  QByteArray hash;
  std::int64_t size = 0;
  if (!HashRange(s.pending->path, s.pending->offset, s.pending->length, &hash, &size))
    return Fail(s, QStringLiteral("The batch journal could not read ") + s.pending->path);
  // A seal needs no flush of its own: the next record's flush carries it to disk before the next
  // change is made, and a seal lost in a crash leaves its change the batch's last one, which
  // recovery handles without a seal.
  if (!Append(s, rtSeal, TFieldWriter().Int(s.pending->index).Int(size).Bytes(hash).Data(), {}, 0, 0, false))
    return false;
  s.pending.reset();
  return true;
}

// Before a report is recorded: false on a journal failure, *skip when the report is to be ignored.
bool Prepare(TState& s, const QString& abs, bool* skip) {
  *skip = !gActive || Ignored(s, abs);
  if (*skip) return true;
  if (s.broken) return Fail(s, QStringLiteral("The batch journal could not be written; the file is left unchanged"));
  if (!SealPending(s)) return false;
  // The first change of a file in the batch records the file's modification time, so that undo
  // gives it back. It needs no flush of its own: the change's record follows at once.
  struct stat st;
  if (s.timed.count(abs) || ::stat(QFile::encodeName(abs).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  s.timed.insert(abs);
  return Append(s, rtTimes, TFieldWriter().Text(abs).Int(st.st_mtim.tv_sec).Int(st.st_mtim.tv_nsec).Data(), {}, 0, 0, false);
}

// ---- the write group ------------------------------------------------------------------------------

// Group commit. Inside a write group an overwrite of bytes a file already has is recorded without a
// flush of its own and held back. When the group completes, one flush of the journal makes all its
// records durable before the first held byte reaches a file; then the files are written, synced
// together, and only then is each write's new state sealed. A crash at any moment thus finds every
// held write recorded, and recovery treats a write without seal as one that may or may not have
// reached its file (it puts the old bytes back either way).
// Anything else reported while writes are held (a cut, a rewrite, a rename, a write that grows a file
// or meets a held one) completes the group first, so it sees the files as the held writes leave them.

// Enough files to spread the cost of the two syncs thin; bounded so that the held bytes stay small
// and the held files (each kept open) leave most of the process's file handles free.
constexpr std::size_t kGroupFiles = 512;
constexpr std::int64_t kGroupBytes = 32 << 20;

std::size_t GroupFiles() {
  static const std::size_t files = [] {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kGroupFiles;
    return std::clamp<std::size_t>(std::size_t(limit.rlim_cur / 4), 1, kGroupFiles);
  }();
  return files;
}

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

void (*gGroupProbe)(int written) = nullptr;

bool WriteAllAt(int fd, const QByteArray& bytes, std::int64_t offset) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.constData() + done, std::size_t(bytes.size() - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// Fills bytes from offset; false when the file ends first.
bool ReadAllAt(int fd, QByteArray& bytes, std::int64_t offset) {
  return PreadFully(fd, bytes.data(), bytes.size(), offset) == bytes.size();
}

THeldFile* HeldFile(TState& s, dev_t dev, ino_t ino) {
  const auto it = s.group.byInode.find({dev, ino});
  return it == s.group.byInode.end() ? nullptr : &s.group.files[it->second];
}

THeldFile* HeldFile(TState& s, const QString& path) {
  struct stat st;
  if (s.group.files.empty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return nullptr;
  return HeldFile(s, st.st_dev, st.st_ino);
}

// Makes the held writes of one file. A write that fails puts back the bytes already written, so the
// file keeps its old content.
void MakeWrites(THeldFile& f) {
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || st.st_size != f.size) {
    f.error = QStringLiteral("The file changed while it was written");
    return;
  }
  f.attempted = true;
  for (std::size_t i = 0; i < f.writes.size(); ++i) {
    if (WriteAllAt(f.fd, f.writes[i].bytes, f.writes[i].offset)) continue;
    f.error = SystemError();
    for (std::size_t k = i + 1; k-- > 0;) WriteAllAt(f.fd, f.writes[k].old, f.writes[k].offset);
    return;
  }
  if (f.modified) {
    const timespec times[2] = {{0, UTIME_OMIT}, *f.modified};
    ::futimens(f.fd, times);
  }
}

// One syncfs per file system carries every written file of it to the disk at the cost of about one
// fsync; where a file system refuses it, each file is synced alone.
void SyncWritten(std::vector<THeldFile>& files) {
  std::set<dev_t> synced;
  for (const THeldFile& f : files) {
    if (!f.error.isEmpty() || !synced.insert(f.dev).second || ::syncfs(f.fd) == 0) continue;
    for (THeldFile& g : files)
      if (g.dev == f.dev && g.error.isEmpty() && ::fsync(g.fd) != 0) g.error = SystemError();
  }
}

// Seals each held write with the state it left: the new bytes; after a failed write whatever is
// there (the old bytes put back, as a rule). A file someone else changed before its writes began is
// sealed as if they had been made, so that undo, not finding that state, leaves the file alone.
void SealHeld(TState& s, const THeldFile& f) {
  struct stat st;
  const bool asWritten = f.error.isEmpty() || !f.attempted;
  const std::int64_t size = asWritten || ::fstat(f.fd, &st) != 0 ? f.size : std::int64_t(st.st_size);
  for (const THeldWrite& w : f.writes) {
    QByteArray now = w.bytes;
    if (!asWritten) {
      now = QByteArray(qsizetype(std::clamp<std::int64_t>(size - w.offset, 0, w.bytes.size())), '\0');
      if (!ReadAllAt(f.fd, now, w.offset)) now = QByteArrayLiteral("unreadable");
    }
    const QByteArray hash = QCryptographicHash::hash(now, QCryptographicHash::Sha256);
    if (!Append(s, rtSeal, TFieldWriter().Int(w.index).Int(size).Bytes(hash).Data(), {}, 0, 0, false)) s.broken = true;
  }
}

// Completes the open group: records durable, then the writes, one sync, the seals. False when the
// journal could not be written (the held writes are then not made).
bool CompleteGroup(TState& s) {
  TWriteGroup& g = s.group;
  if (g.files.empty()) return !s.broken;
  std::vector<THeldFile> files;
  files.swap(g.files);
  g.byInode.clear();
  g.byName.clear();
  g.bytes = 0;
  if (s.broken || !SyncFile(s.file)) {
    s.broken = true;
    Fail(s, QStringLiteral("The batch journal could not be written; the file is left unchanged"));
    for (THeldFile& f : files) f.error = s.error;
  } else {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (gGroupProbe) gGroupProbe(int(i));
      MakeWrites(files[i]);
    }
    SyncWritten(files);
    if (gGroupProbe) gGroupProbe(int(files.size()));
    for (const THeldFile& f : files) SealHeld(s, f);
  }
  for (THeldFile& f : files) {
    if (!f.error.isEmpty()) g.failures.emplace_back(f.item, f.error);
    ::close(f.fd);
  }
  return !s.broken;
}

// Holds back an overwrite inside the open group: 1 when held, 0 when the write is to go the usual
// way, -1 when it failed (*error says why; nothing was written).
int Hold(TState& s, const QString& file, std::int64_t offset, QByteArrayView bytes, std::int64_t expectedSize,
         QString* error) {
  const QString abs = Absolute(WriteTarget(Absolute(file)));
  if (!s.group.open || s.broken || offset < 0 || bytes.isEmpty() || Ignored(s, abs)) return 0;
  // The file by its name first; another name of a held file (a hard link) is found by its inode.
  const auto named = s.group.byName.find(abs);
  THeldFile* held = named == s.group.byName.end() ? nullptr : &s.group.files[named->second];
  int fd = held ? held->fd : ::open(QFile::encodeName(abs).constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;  // the usual way tells why
  auto fail = [&](int result, const QString& why) {
    if (!held) ::close(fd);
    if (error) *error = why;
    return result;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(0, {});
  if (!held && (held = HeldFile(s, st.st_dev, st.st_ino))) {
    ::close(fd);
    fd = held->fd;
  }
  if (expectedSize >= 0 && st.st_size != expectedSize)
    return fail(-1, QStringLiteral("The file changed while it was written"));
  if (offset > std::int64_t(st.st_size) - bytes.size()) return fail(0, {});  // it grows the file
  if (held)
    for (const THeldWrite& w : held->writes)
      if (offset < w.offset + w.bytes.size() && w.offset < offset + bytes.size()) return fail(0, {});
  QByteArray old(bytes.size(), '\0');
  if (!ReadAllAt(fd, old, offset)) return fail(0, {});
  bool skip = false;
  if (!Prepare(s, abs, &skip)) return fail(-1, s.error);
  const std::int64_t index = s.records;
  const QByteArray fields = TFieldWriter().Text(abs).Int(offset).Int(bytes.size()).Int(st.st_size).Data();
  if (!AppendRecord(s, rtWrite, fields, old.size(), false, [&](auto&& sink) { return sink(old); }))
    return fail(-1, s.error);
  if (!held) {
    s.group.byInode[{st.st_dev, st.st_ino}] = s.group.files.size();
    s.group.byName[abs] = s.group.files.size();
    held = &s.group.files.emplace_back();
    held->fd = fd;
    held->dev = st.st_dev;
    held->ino = st.st_ino;
    held->size = st.st_size;
    held->item = s.group.item;
    held->name = abs;
  }
  held->writes.push_back({index, offset, bytes.toByteArray(), old});
  s.group.bytes += 2 * bytes.size();
  return 1;
}

// The common start of the three reports: outside a batch, or for a file that is not recorded, the
// report is accepted as it is; otherwise body records it under the lock.
// A change of a file's content reaches the file a symbolic link points to, and is recorded under
// that file's name (undo then restores the file and leaves the link alone); a removal removes the
// link itself.
template <typename Body>
bool Report(const QString& file, Body&& body, bool followLink = true) {
  if (!gActive) return true;
  TState& s = State();
  std::lock_guard lock(s.mutex);
  const QString abs = Absolute(followLink ? WriteTarget(Absolute(file)) : file);
  if (!Ignored(s, abs)) CompleteGroup(s);
  bool skip = false;
  if (!Prepare(s, abs, &skip) || skip) return skip;
  return body(s, abs);
}

void CloseJournal(TState& s) {
  for (const THeldFile& f : s.group.files) ::close(f.fd);
  s.group.files.clear();
  s.group.byInode.clear();
  s.group.byName.clear();
  s.group.bytes = 0;
  s.group.open = false;
  if (s.file.isOpen()) s.file.close();  // closing releases the lock
  s.pending.reset();
  s.records = 0;
  s.broken = false;
  s.timed.clear();
  gActive = false;
}

// ---- undo -----------------------------------------------------------------------------------------

// Undo works file by file: all changes of one file are undone newest first on a copy beside it
// (a unique temporary name), each checked against the state the batch left, and only when every check holds
// is the copy renamed over the file. A file that fails a check is left exactly as it is. Renames are
// undone afterwards, newest first.
class TUndo {
 public:
  TUndo(QFile& journal, bool recovery) : journal_(journal), recovery_(recovery) {}

  void Run(const std::vector<TRecord>& records) {
    // Follow each file through the renames to the name it has now.
    std::vector<TGroup> groups;
    std::map<QString, std::size_t> byName;
    for (const TRecord& r : records) {
      if (r.type == rtRenamed) {
        std::map<QString, std::size_t> moved;
        for (auto& [name, g] : byName) {
          if (name == r.path || name.startsWith(r.path + u'/')) {
            groups[g].name = r.path2 + name.mid(r.path.size());
            moved[groups[g].name] = g;
          } else {
            moved.emplace(name, g);
          }
        }
        byName.swap(moved);
      } else if (r.type == rtReplace || r.type == rtWrite || r.type == rtResize || r.type == rtTimes) {
        auto it = byName.find(r.path);
        if (it == byName.end()) {
          it = byName.emplace(r.path, groups.size()).first;
          groups.push_back({r.path, {}, nullptr});
        }
        TGroup& g = groups[it->second];
        if (r.type != rtTimes) g.changes.push_back(&r);
        else if (!g.times) g.times = &r;
      }
    }
    for (const TGroup& g : groups) UndoFile(g);
    // Renames and removals are undone newest first: a file moved over another goes back to its
    // old name before the one it replaced is put back.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (it->type == rtRenamed) UndoRename(*it);
      else if (it->type == rtRemove) UndoRemove(*it);
      else if (it->type == rtFolderMade) UndoFolderMade(*it);
      else if (it->type == rtFolderRemoved) UndoFolderRemoved(*it);
      else if (it->type == rtLinkMade) UndoLinkMade(*it);
    }
    // A rewrite cut short left its temporary file; a finished one renamed it away.
    if (recovery_)
      for (const TRecord& r : records)
        if (r.type == rtTemporary && QFileInfo(r.path).isFile() && !QFileInfo(r.path).isSymLink())
          QFile::remove(r.path);
  }
  QStringList problems;
  std::set<QString> restored;

 private:
  struct TGroup {
    QString name;                        // the file's name at the end of the batch
    std::vector<const TRecord*> changes;  // oldest first
    const TRecord* times;                 // the modification time before the batch, when known
  };

  void Refuse(const QString& path, const QString& why) {
    if (refused_.insert(path).second) problems << path + QStringLiteral(": ") + why;
  }
  bool Refused(const QString& path) const { return refused_.count(path) != 0; }

  bool CopyBlob(const TRecord& r, const std::function<bool(const QByteArray&)>& sink) {
    return StreamRange(journal_, r.blobPos, r.blobLen, sink);
  }

  void UndoFile(const TGroup& g) {
    if (g.changes.empty()) return;
    // Two working copies of unique names beside the file, used in turn.
    QString tmp[2];
    auto cleanup = [&]() {
      for (const QString& t : tmp)
        if (!t.isEmpty()) QFile::remove(t);
    };
    for (QString& t : tmp) {
      QFile f;
      QString error;
      if (!CreateUniqueBeside(g.name, &f, &t, &error)) {
        cleanup();
        Refuse(g.name, QStringLiteral("could not be restored: ") + error);
        return;
      }
    }
    QString cur = g.name;  // the version the next older change left; g.name itself is never written
    bool exists = true;
    QString why;
    auto next = [&]() { return cur == tmp[0] ? tmp[1] : tmp[0]; };
    for (auto it = g.changes.rbegin(); it != g.changes.rend() && why.isEmpty(); ++it) {
      const TRecord& r = **it;
      if (!exists) {
        why = QStringLiteral("changed since the batch; left as it is");
        break;
      }
      QByteArray hash;
      std::int64_t size = -1;
      if (r.type == rtReplace) {
        if (!HashRange(cur, 0, std::numeric_limits<std::int64_t>::max(), &hash, &size) || size != r.newSize ||
            hash != r.newHash) {
          // After a crash the replacement may never have been renamed into place: nothing to undo.
          if (!recovery_) why = QStringLiteral("changed since the batch; left as it is");
          continue;
        }
        if (!r.oldExisted) {
          exists = false;
          continue;
        }
        const QString out = next();
        QFile src(cur), dst(out);
        auto write = [&](const QByteArray& c) { return dst.write(c) == c.size(); };
        if (!src.open(QIODevice::ReadOnly) || !dst.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !StreamRange(src, 0, r.prefix, write) || !CopyBlob(r, write) ||
            !StreamRange(src, r.newSize - r.suffix, r.suffix, write) || !dst.flush()) {
          why = QStringLiteral("could not be restored: ") + dst.errorString();
          break;
        }
        if (cur != g.name) QFile::remove(cur);
        cur = out;
        continue;
      }
      const auto [off, len] = SealRegion(r);
      const bool readable = HashRange(cur, off, len, &hash, &size);
      bool same;
      if (r.sealed) {
        same = readable && size == r.sealSize && hash == r.sealHash;
      } else {
        // Only the last change of a batch cut short by a crash has no seal: the file holds either the
        // state before the change or the one after it.
        const std::int64_t after = r.type == rtWrite ? std::max(r.oldSize, r.offset + r.length) : r.newSize;
        same = recovery_ && readable && (size == r.oldSize || size == after);
      }
      if (!same) {
        why = QStringLiteral("changed since the batch; left as it is");
        break;
      }
      if (r.oldSize < 0) {  // the writer created the file
        exists = false;
        continue;
      }
      if (cur == g.name) {
        QFile from(g.name), to(tmp[0]);
        if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !StreamRange(from, 0, from.size(), [&](const QByteArray& c) { return to.write(c) == c.size(); }) ||
            !to.flush()) {
          why = QStringLiteral("could not be copied for the undo");
          break;
        }
        cur = tmp[0];
      }
      QFile f(cur);
      const std::int64_t at = r.type == rtWrite ? r.offset : r.newSize;
      bool ok = f.open(QIODevice::ReadWrite);
      if (ok && r.type == rtResize) ok = f.resize(r.oldSize);
      ok = ok && (r.blobLen == 0 || (f.seek(at) && CopyBlob(r, [&](const QByteArray& c) {
                                       return f.write(c) == c.size();
                                     })));
      ok = ok && f.flush() && (f.size() == r.oldSize || f.resize(r.oldSize));
      if (!ok) why = QStringLiteral("could not be restored: ") + f.errorString();
    }
    if (why.isEmpty() && !exists) {
      if (!QFile::remove(g.name)) why = QStringLiteral("could not be removed");
    } else if (why.isEmpty() && cur != g.name) {
      // The restored copy takes the file's place in one step, with the file's owner and permissions
      // (the owner only where the system allows it).
      QFile f(cur);
      struct stat st {};
      const bool known = ::stat(QFile::encodeName(g.name).constData(), &st) == 0;
      bool ok = f.open(QIODevice::ReadWrite) && SyncFile(f);
      if (ok && known) {
        if (::fchown(f.handle(), st.st_uid, st.st_gid) != 0) errno = 0;
        ok = ::fchmod(f.handle(), st.st_mode & 07777) == 0;
      }
      const QString error = f.errorString();
      f.close();
      // best effort: a file the user may write but does not own keeps the time of the undo
      if (ok) SetModified(cur, g.times);
      ok = ok && ::rename(QFile::encodeName(cur).constData(), QFile::encodeName(g.name).constData()) == 0;
      if (!ok) why = QStringLiteral("could not be restored: ") + error;
    }
    cleanup();
    if (!why.isEmpty()) {
      Refuse(g.name, why);
      return;
    }
    if (cur != g.name || !exists) restored.insert(g.name);
  }

  // Gives the restored copy the modification time the file had before the batch.
  static bool SetModified(const QString& path, const TRecord* times) {
    if (!times) return true;
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = time_t(times->mtimeSec);
    ts[1].tv_nsec = long(times->mtimeNsec);
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0) == 0;
  }

  // Puts a removed file (or symbolic link) back under its name, unless that name is taken again.
  void UndoRemove(const TRecord& r) {
    const QByteArray name = QFile::encodeName(r.path);
    struct stat st;
    if (::lstat(name.constData(), &st) == 0) {
      QByteArray hash;
      std::int64_t size = -1;
      if (r.linkTarget.isEmpty() && S_ISREG(st.st_mode) &&
          HashRange(r.path, 0, std::numeric_limits<std::int64_t>::max(), &hash, &size) && size == r.oldSize &&
          hash == r.newHash)
        return;  // never removed: the batch stopped before
      if (!r.linkTarget.isEmpty() && S_ISLNK(st.st_mode) && ReadLink(r.path) == r.linkTarget) return;
      // A crash between moving a file over this one and recording the move: move it back first.
      const QByteArray from = QFile::encodeName(r.path2);
      if (!recovery_ || r.path2.isEmpty() || QFileInfo::exists(r.path2) ||
          ::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, from.constData(), RENAME_NOREPLACE) != 0) {
        Refuse(r.path, QStringLiteral("exists again; the removed file was not put back"));
        return;
      }
      restored.insert(r.path2);
    }
    if (!r.linkTarget.isEmpty()) {
      if (::symlink(QFile::encodeName(r.linkTarget).constData(), name.constData()) != 0)
        Refuse(r.path, QStringLiteral("could not be restored: ") + QString::fromLocal8Bit(std::strerror(errno)));
      else
        restored.insert(r.path);
      return;
    }
    QFile out;
    QString temp, error;
    if (!CreateUniqueBeside(r.path, &out, &temp, &error)) {
      Refuse(r.path, QStringLiteral("could not be restored: ") + error);
      return;
    }
    bool ok = CopyBlob(r, [&](const QByteArray& c) { return out.write(c) == c.size(); }) && SyncFile(out) &&
              ::fchmod(out.handle(), mode_t(r.mode)) == 0;
    if (!ok) error = out.errorString();
    out.close();
    struct timespec ts[2] = {{0, UTIME_OMIT}, {time_t(r.mtimeSec), long(r.mtimeNsec)}};
    if (ok) ::utimensat(AT_FDCWD, QFile::encodeName(temp).constData(), ts, 0);
    // The name stays free until the whole content is there; a file that appeared meanwhile wins.
    if (ok && ::renameat2(AT_FDCWD, QFile::encodeName(temp).constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) != 0) {
      ok = false;
      error = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!ok) {
      QFile::remove(temp);
      Refuse(r.path, QStringLiteral("could not be restored: ") + error);
      return;
    }
    SyncFolder(QFileInfo(r.path).absolutePath());
    restored.insert(r.path);
  }

  // A folder the batch made goes again, but only while it is empty: rmdir never takes a file along.
  void UndoFolderMade(const TRecord& r) {
    const QByteArray name = QFile::encodeName(r.path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (::rmdir(name.constData()) != 0)
      Refuse(r.path, QStringLiteral("not removed: ") + QString::fromLocal8Bit(std::strerror(errno)));
  }

  void UndoFolderRemoved(const TRecord& r) {
    const QByteArray name = QFile::encodeName(r.path);
    struct stat st;
    if (::lstat(name.constData(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) Refuse(r.path, QStringLiteral("exists again; the removed folder was not made"));
      return;
    }
    if (::mkdir(name.constData(), mode_t(r.mode ? r.mode : 0755)) != 0)
      Refuse(r.path, QStringLiteral("could not be made again: ") + QString::fromLocal8Bit(std::strerror(errno)));
  }

  void UndoLinkMade(const TRecord& r) {
    const QByteArray name = QFile::encodeName(r.path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0) return;
    if (!S_ISLNK(st.st_mode) || ReadLink(r.path) != r.linkTarget) {
      Refuse(r.path, QStringLiteral("changed since the batch; left as it is"));
      return;
    }
    if (::unlink(name.constData()) != 0)
      Refuse(r.path, QStringLiteral("could not be removed: ") + QString::fromLocal8Bit(std::strerror(errno)));
    else
      restored.insert(r.path);
  }

  void UndoRename(const TRecord& r) {
    const QString& from = r.path;
    const QString& to = r.path2;
    if (Refused(to)) {
      refused_.insert(from);
      return;
    }
    if (QFileInfo::exists(from)) {
      Refuse(to, QStringLiteral("not renamed back: \"%1\" exists again").arg(from));
      refused_.insert(from);
      return;
    }
    if (!QFileInfo::exists(to)) {
      Refuse(to, QStringLiteral("missing; it cannot be renamed back"));
      refused_.insert(from);
      return;
    }
    if (!QFile::rename(to, from)) {
      Refuse(to, QStringLiteral("could not be renamed back to \"%1\"").arg(from));
      refused_.insert(from);
      return;
    }
    restored.erase(to);
    restored.insert(from);
  }

  QFile& journal_;
  bool recovery_;
  std::set<QString> refused_;
};

bool OpenExisting(const QString& path, QFile& f, bool* locked) {
  *locked = false;
  if (!QFileInfo(path).isFile()) return false;
  f.setFileName(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  *locked = Lock(f);
  return true;
}

}  // namespace

void BeginBatch(const QString& caption) {
  TState& s = State();
  std::lock_guard lock(s.mutex);
  if (gActive) EndBatch();
  s.folder = ProgramFolder();
  s.temp = QDir::cleanPath(QDir::tempPath());
  s.error.clear();
  s.records = 0;
  s.pending.reset();
  s.timed.clear();
  s.group = TWriteGroup();
  const QString path = JournalPath(s.folder);
  QDir().mkpath(QFileInfo(path).absolutePath());
  s.file.setFileName(path);
  // Lock before the previous batch is discarded: another instance may be in the middle of one.
  bool ok = s.file.open(QIODevice::ReadWrite);
  if (ok && !Lock(s.file)) {
    s.file.close();
    ok = false;
    s.error = QStringLiteral("The batch journal is in use by another Zebtagger");
  }
  ok = ok && s.file.resize(0) && s.file.write(kSignature, 8) == 8 && SyncFile(s.file);
  s.end = 8;
  if (ok) SyncFolder(QFileInfo(path).absolutePath());
  gActive = true;
  s.broken = !ok || !Append(s, rtBegin, TFieldWriter().Text(caption).Int(QDateTime::currentMSecsSinceEpoch()).Data());
  if (s.broken && s.error.isEmpty()) s.error = QStringLiteral("The batch journal could not be created: ") + s.file.errorString();
}

void EndBatch() {
  TState& s = State();
  std::lock_guard lock(s.mutex);
  if (!gActive) return;
  CompleteGroup(s);
  const bool ok = !s.broken && SealPending(s) && Append(s, rtEnd, TFieldWriter().Int(QDateTime::currentMSecsSinceEpoch()).Data());
  const bool ownsFile = s.file.isOpen();
  CloseJournal(s);
  if (!ok && ownsFile) {
    // A batch without its end mark would be rolled back at the next start: drop it instead.
    QFile::remove(JournalPath(s.folder));
    Log(QStringLiteral("Batch journal"), QStringLiteral("The batch could not be recorded and cannot be undone. ") + s.error, lkWarning);
  }
}

bool BatchActive() { return gActive; }

QString JournalLastError() {
  TState& s = State();
  std::lock_guard lock(s.mutex);
  return s.error;
}

bool JournalBeforeReplace(const QString& target, const QString& replacement) {
  return Report(target, [&](TState& s, const QString& abs) {
    QByteArray newHash;
    std::int64_t newSize = 0;
    if (!HashRange(replacement, 0, std::numeric_limits<std::int64_t>::max(), &newHash, &newSize))
      return Fail(s, QStringLiteral("The batch journal could not read ") + replacement);
    const bool existed = QFileInfo(abs).isFile();
    std::int64_t oldSize = 0, prefix = 0, suffix = 0;
    if (existed) {
      QFile a(abs), b(replacement);
      if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || !CommonEnds(a, b, &prefix, &suffix))
        return Fail(s, QStringLiteral("The batch journal could not read ") + abs);
      oldSize = a.size();
    }
    const QByteArray fields =
        TFieldWriter().Text(abs).Int(existed).Int(oldSize).Int(newSize).Int(prefix).Int(suffix).Bytes(newHash).Data();
    return Append(s, rtReplace, fields, abs, prefix, oldSize - prefix - suffix);
  });
}

bool JournalBeforeWrite(const QString& file, std::int64_t offset, std::int64_t length) {
  return Report(file, [&](TState& s, const QString& abs) {
    if (offset < 0 || length < 0 || offset > std::numeric_limits<std::int64_t>::max() - length)
      return Fail(s, QStringLiteral("Invalid range reported to the batch journal"));
    const QFileInfo info(abs);
    const std::int64_t oldSize = info.isFile() ? info.size() : -1;
    const std::int64_t kept = std::max<std::int64_t>(0, std::min(offset + length, oldSize) - offset);
    const std::int64_t index = s.records;
    if (!Append(s, rtWrite, TFieldWriter().Text(abs).Int(offset).Int(length).Int(oldSize).Data(), abs, offset, kept))
      return false;
    s.pending = TPending{index, abs, offset, length};
    return true;
  });
}

bool JournalBeforeResize(const QString& file, std::int64_t newSize) {
  return Report(file, [&](TState& s, const QString& abs) {
    if (newSize < 0) return Fail(s, QStringLiteral("Invalid size reported to the batch journal"));
    const QFileInfo info(abs);
    const std::int64_t oldSize = info.isFile() ? info.size() : -1;
    const std::int64_t index = s.records;
    if (!Append(s, rtResize, TFieldWriter().Text(abs).Int(newSize).Int(oldSize).Data(), abs, newSize,
                std::max<std::int64_t>(0, oldSize - newSize)))
      return false;
    const std::int64_t old = std::max<std::int64_t>(oldSize, 0);
    s.pending = TPending{index, abs, old, std::max<std::int64_t>(0, newSize - old)};
    return true;
  });
}

bool JournalTemporaryFile(const QString& temp) {
  if (!gActive) return true;
  TState& s = State();
  std::lock_guard lock(s.mutex);
  const QString abs = Absolute(temp);
  if (!gActive || Ignored(s, abs)) return true;
  CompleteGroup(s);
  if (s.broken) return Fail(s, QStringLiteral("The batch journal could not be written; the file is left unchanged"));
  return SealPending(s) && Append(s, rtTemporary, TFieldWriter().Text(abs).Data());
}

bool JournalBeforeRemove(const QString& file, const QString& movedFrom) {
  return Report(
      file,
      [&](TState& s, const QString& abs) {
        const QByteArray name = QFile::encodeName(abs);
        struct stat st;
        if (::lstat(name.constData(), &st) != 0)
          return Fail(s, QStringLiteral("The batch journal could not read ") + abs);
        QString link;
        QByteArray hash = QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256);
        std::int64_t size = 0;
        if (S_ISLNK(st.st_mode)) {
          link = ReadLink(abs);
          if (link.isEmpty()) return Fail(s, QStringLiteral("The batch journal could not read ") + abs);
        } else if (!S_ISREG(st.st_mode) || !HashRange(abs, 0, std::numeric_limits<std::int64_t>::max(), &hash, &size)) {
          return Fail(s, QStringLiteral("The batch journal could not read ") + abs);
        }
        const QByteArray fields = TFieldWriter()
                                      .Text(abs)
                                      .Text(movedFrom.isEmpty() ? QString() : Absolute(movedFrom))
                                      .Text(link)
                                      .Int(size)
                                      .Bytes(hash)
                                      .Int(st.st_mode & 07777)
                                      .Int(st.st_mtim.tv_sec)
                                      .Int(st.st_mtim.tv_nsec)
                                      .Data();
        return Append(s, rtRemove, fields, abs, 0, size);
      },
      false);
}

bool JournalBeforeMakeFolder(const QString& folder) {
  return Report(
      folder, [&](TState& s, const QString& abs) { return Append(s, rtFolderMade, TFieldWriter().Text(abs).Data()); },
      false);
}

bool JournalBeforeRemoveFolder(const QString& folder) {
  return Report(
      folder,
      [&](TState& s, const QString& abs) {
        struct stat st;
        if (::lstat(QFile::encodeName(abs).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
          return Fail(s, QStringLiteral("The batch journal could not read ") + abs);
        return Append(s, rtFolderRemoved, TFieldWriter().Text(abs).Int(st.st_mode & 07777).Data());
      },
      false);
}

bool JournalBeforeMakeLink(const QString& link, const QString& target) {
  if (target.isEmpty()) return false;
  return Report(
      link,
      [&](TState& s, const QString& abs) {
        return Append(s, rtLinkMade, TFieldWriter().Text(abs).Text(target).Data());
      },
      false);
}

void JournalRenamed(const QString& from, const QString& to) {
  if (!gActive) return;
  TState& s = State();
  std::lock_guard lock(s.mutex);
  if (!gActive || s.broken) return;
  const QString a = Absolute(from), b = Absolute(to);
  if (Ignored(s, a) && Ignored(s, b)) return;
  CompleteGroup(s);
  // The last in-place change is sealed under the file's new name (or its folder's).
  if (s.pending && (s.pending->path == a || s.pending->path.startsWith(a + u'/')))
    s.pending->path = b + s.pending->path.mid(a.size());
  if (!SealPending(s) || !Append(s, rtRenamed, TFieldWriter().Text(a).Text(b).Data())) s.broken = true;
}

void BeginWriteGroup() {
  TState& s = State();
  std::lock_guard lock(s.mutex);
  if (gActive) s.group.open = true;
}

void WriteGroupNext(const QString& file, int item) {
  if (!gActive) return;
  TState& s = State();
  std::lock_guard lock(s.mutex);
  TWriteGroup& g = s.group;
  if (!gActive || !g.open) return;
  g.item = item;
  if (g.files.size() >= GroupFiles() || g.bytes >= kGroupBytes || HeldFile(s, file)) CompleteGroup(s);
}

void SetWriteGroupProbe(void (*probe)(int written)) { gGroupProbe = probe; }

void CompleteWriteGroup() {
  if (!gActive) return;
  TState& s = State();
  std::lock_guard lock(s.mutex);
  if (gActive) CompleteGroup(s);
}

void EndWriteGroup() {
  if (!gActive) return;
  TState& s = State();
  std::lock_guard lock(s.mutex);
  if (!gActive) return;
  CompleteGroup(s);
  s.group.open = false;
}

std::vector<std::pair<int, QString>> TakeWriteGroupFailures() {
  TState& s = State();
  std::lock_guard lock(s.mutex);
  return std::exchange(s.group.failures, {});
}

bool WriteFileInPlace(const QString& file, std::int64_t offset, QByteArrayView bytes, std::int64_t expectedSize,
                  QString* error) {
  QString why;
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  if (gActive) {
    TState& s = State();
    std::lock_guard lock(s.mutex);
    const int held = gActive ? Hold(s, file, offset, bytes, expectedSize, &why) : 0;
    if (held > 0) return true;
    if (held < 0) return fail(why);
  }
  QFile f(file);
  if (!f.open(QIODevice::ReadWrite)) return fail(f.errorString());
  if (expectedSize >= 0 && f.size() != expectedSize) return fail(QStringLiteral("The file changed while it was written"));
  if (!JournalBeforeWrite(file, offset, bytes.size())) return fail(JournalLastError());
  if (!f.seek(offset) || f.write(bytes.data(), bytes.size()) != bytes.size() || !f.flush()) return fail(f.errorString());
  return true;
}

bool SetModifiedTime(const QString& file, const QDateTime& time) {
  if (gActive) {
    TState& s = State();
    std::lock_guard lock(s.mutex);
    if (THeldFile* held = gActive ? HeldFile(s, file) : nullptr) {
      const qint64 ms = time.toMSecsSinceEpoch();
      const qint64 sec = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
      held->modified = timespec{time_t(sec), long(ms - sec * 1000) * 1000000};
      return true;
    }
  }
  QFile f(file);
  return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
}

QString LastBatchCaption() {
  TState& s = State();
  std::lock_guard lock(s.mutex);
  if (gActive) return {};
  QFile f;
  bool locked = false;
  if (!OpenExisting(JournalPath(ProgramFolder()), f, &locked)) return {};
  const TParsed p = ParseJournal(f, false);
  return p.closed && !p.damaged ? p.caption : QString();
}

bool UndoLastBatch(QStringList* problems, QStringList* restored) {
  TState& s = State();
  std::lock_guard lock(s.mutex);
  QStringList local;
  QStringList& out = problems ? *problems : local;
  if (gActive) {
    out << QStringLiteral("A batch is running; it cannot be undone now");
    return false;
  }
  const QString path = JournalPath(ProgramFolder());
  QFile f;
  bool locked = false;
  if (!OpenExisting(path, f, &locked)) {
    out << QStringLiteral("There is no batch to undo");
    return false;
  }
  if (!locked) {
    out << QStringLiteral("The batch journal is in use by another Zebtagger");
    return false;
  }
  const TParsed p = ParseJournal(f, false);
  if (p.damaged || !p.closed) {
    out << QStringLiteral("The batch journal is damaged or incomplete; no file was changed");
    return false;
  }
  TUndo undo(f, false);
  undo.Run(p.records);
  out << undo.problems;
  if (restored)
    for (const QString& file : undo.restored) *restored << file;
  QFile::remove(path);
  return undo.problems.isEmpty();
}

int RecoverJournal() {
  TState& s = State();
  std::lock_guard lock(s.mutex);
  if (gActive) return 0;
  const QString path = JournalPath(ProgramFolder());
  QFile f;
  bool locked = false;
  if (!OpenExisting(path, f, &locked) || !locked) return 0;
  const TParsed p = ParseJournal(f, true);
  if (p.closed && !p.damaged) return 0;  // the last batch, kept for undo
  if (p.damaged) {
    // Never trusted: set aside so it is not looked at on every start.
    QFile::remove(path + QStringLiteral(".damaged"));
    QFile::rename(path, path + QStringLiteral(".damaged"));
    Log(QStringLiteral("Batch journal"),
        QStringLiteral("An unfinished batch was found, but its journal is damaged; no file was changed"), lkWarning);
    return 0;
  }
  TUndo undo(f, true);
  undo.Run(p.records);
  QFile::remove(path);
  if (!undo.problems.isEmpty())
    Log(QStringLiteral("Batch journal: ") + p.caption, undo.problems.join(u'\n'), lkWarning);
  return int(undo.restored.size());
}

}  // namespace zeb
