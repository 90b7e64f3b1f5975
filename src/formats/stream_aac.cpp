#include "formats/stream_aac.h"
#include "formats/format_utils.h"

#include "formats/file_source.h"
#include "formats/tag_common.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zeb {

namespace {

constexpr std::int64_t kBlockSize = 65536;
constexpr int kADTSHeaderSize = 7;

constexpr int kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                  16000, 12000, 11025, 8000,  0,     0,     0,     0};

// Big-endian bit fields of a byte block; bit 0 is the most significant bit of the first byte.
// A field that does not lie wholly inside the block reads as absent.
class TBits {
 public:
  explicit TBits(QByteArrayView b) : b_(b) {}
  bool Has(std::int64_t pos, int count) const { return pos >= 0 && pos + count <= std::int64_t(b_.size()) * 8; }
  std::uint32_t Get(std::int64_t pos, int count) const {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++pos) {
      const auto byte = static_cast<unsigned char>(b_[qsizetype(pos / 8)]);
      v = (v << 1) | ((byte >> (7 - pos % 8)) & 1u);
    }
    return v;
  }

 private:
  QByteArrayView b_;
};

// Hands out short byte ranges of a file: from the source's windows when they hold them, else from
// a block of kBlockSize read at the range, so a walk over many small frame headers costs one system
// call per block.
class TBlockReader {
 public:
  explicit TBlockReader(TFileSource& f) : f_(f), size_(f.Size()) {}

  // The count bytes at offset, or nullptr when they are not all in the file (or a read failed).
  const unsigned char* At(std::int64_t offset, std::int64_t count) {
    if (offset < 0 || count > kBlockSize || offset + count > size_) return nullptr;
    if (const char* held = f_.Window(offset, count)) return reinterpret_cast<const unsigned char*>(held);
    if (offset < start_ || offset + count > start_ + block_.size()) {
      const std::int64_t want = std::min(kBlockSize, size_ - offset);
      block_.resize(qsizetype(want));
      start_ = offset;
      if (f_.Read(offset, want, block_.data()) != want) return Fail();
    }
    return reinterpret_cast<const unsigned char*>(block_.constData()) + (offset - start_);
  }
  bool Failed() const { return failed_; }

 private:
  const unsigned char* Fail() {
    failed_ = true;
    block_.clear();
    return nullptr;
  }
  TFileSource& f_;
  std::int64_t size_;
  QByteArray block_;
  std::int64_t start_ = 0;
  bool failed_ = false;
};

}  // namespace

int TAACfile::SampleRateOfIndex(unsigned index) { return index < 16 ? kSampleRates[index] : 0; }

void TAACfile::ResetData() {
  FFileSize = 0;
  FStreamStart = 0;
  FHeaderTypeID = aacUnknown;
  FMPEGVersionID = aacVersionUnknown;
  FProfileID = 0;
  FChannels = 0;
  FSampleRate = 0;
  FBitRate = 0;
  FBitRateTypeID = aacBitRateUnknown;
  FTotalFrames = 0;
  FID3v1.ResetData();
  FID3v2.ResetData();
}

QString TAACfile::HeaderType() const {
  switch (FHeaderTypeID) {
    case aacADIF: return QStringLiteral("ADIF");
    case aacADTS: return QStringLiteral("ADTS");
    default: return QStringLiteral("Unknown");
  }
}

QString TAACfile::MPEGVersion() const {
  switch (FMPEGVersionID) {
    case aacMPEG2: return QStringLiteral("MPEG-2");
    case aacMPEG4: return QStringLiteral("MPEG-4");
    default: return QStringLiteral("Unknown");
  }
}

QString TAACfile::Profile() const {
  switch (FProfileID) {
    case 1: return QStringLiteral("AAC Main");
    case 2: return QStringLiteral("AAC LC");
    case 3: return QStringLiteral("AAC SSR");
    case 4: return QStringLiteral("AAC LTP");
    default: return QStringLiteral("Unknown");
  }
}

QString TAACfile::ChannelMode() const {
  if (FChannels == 1) return QStringLiteral("Mono");
  if (FChannels == 2) return QStringLiteral("Stereo");
  return QStringLiteral("Surround");
}

QString TAACfile::BitRateType() const {
  switch (FBitRateTypeID) {
    case aacCBR: return QStringLiteral("CBR");
    case aacVBR: return QStringLiteral("VBR");
    default: return QStringLiteral("Unknown");
  }
}

double TAACfile::Duration() const {
  if (FBitRate <= 0) return 0;
  return double(std::max<std::int64_t>(0, FFileSize - FStreamStart)) * 8 / double(FBitRate);
}

bool TAACfile::ReadFromFile(const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  ResetData();
  TagLastError().clear();
  // The reader that runs second wins the current fields.
  const bool id3v1First = TagGlobals().tag_ID3ReadOrder == 0;
  bool ok = id3v1First ? FID3v1.ReadFromFile(FileName, tgData) && FID3v2.ReadFromFile(FileName, tgData)
                       : FID3v2.ReadFromFile(FileName, tgData) && FID3v1.ReadFromFile(FileName, tgData);
  if (!ok) return false;
  TFileSource source(FileName);
  ok = ReadStream(source);
  if (ok && tgData) FillRecord(*tgData);
  return ok;
}

bool TAACfile::ReadStreamAfterTags(TFileSource& source, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  const TID3v1 v1 = FID3v1;
  const TID3v2 v2 = FID3v2;
  ResetData();
  FID3v1 = v1;
  FID3v2 = v2;
  const bool ok = ReadStream(source);
  if (ok && tgData) FillRecord(*tgData);
  return ok;
}

bool TAACfile::ReadStream(TFileSource& f) {
  if (!f.IsOpen()) {
    TagLastError() = f.ErrorString();
    return false;
  }
  FFileSize = f.Size();
  FStreamStart = std::clamp<std::int64_t>(FID3v2.Size(), 0, FFileSize);
  TBlockReader reader(f);
  const unsigned char* p = reader.At(FStreamStart, 4);
  if (!p) {
    if (reader.Failed()) TagLastError() = f.ErrorString();
    return !reader.Failed();
  }
  if (p[0] == 'A' && p[1] == 'D' && p[2] == 'I' && p[3] == 'F') {
    FHeaderTypeID = aacADIF;
    QByteArray holder;
    ReadADIF(f.Bytes(FStreamStart, std::min(kBlockSize, FFileSize - FStreamStart), holder));
    return true;
  }
  if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) return true;

  FHeaderTypeID = aacADTS;
  std::int64_t pos = FStreamStart;
  std::int64_t total = 0;
  while (FTotalFrames < kMaxFrames) {
    const unsigned char* h = reader.At(pos, kADTSHeaderSize);
    if (!h || h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) break;
    // The 56 header bits: syncword 12, ID 1, layer 2, protection absent 1, profile 2, sampling
    // frequency index 4, private 1, channel configuration 3, original 1, home 1, copyright bits 2,
    // frame length 13, buffer fullness 11, raw data blocks 2.
    std::uint64_t bits = 0;
    for (int i = 0; i < kADTSHeaderSize; ++i) bits = (bits << 8) | h[i];
    auto field = [bits](int at, int count) { return unsigned((bits >> (56 - at - count)) & ((1u << count) - 1)); };
    const std::int64_t length = field(30, 13);
    if (length < kADTSHeaderSize) break;  // cannot even hold its own header: not a frame
    const bool vbr = field(43, 11) == 0x7FF;
    if (FTotalFrames == 0) {
      FMPEGVersionID = field(12, 1) ? aacMPEG2 : aacMPEG4;
      FProfileID = std::uint8_t(field(16, 2) + 1);
      FSampleRate = SampleRateOfIndex(field(18, 4));
      FChannels = int(field(23, 3));
      FBitRateTypeID = vbr ? aacVBR : aacCBR;
    }
    ++FTotalFrames;
    total += length;
    pos += length;
    if (FBitRateTypeID == aacCBR || pos >= FFileSize) break;
  }
  if (reader.Failed()) {
    TagLastError() = f.ErrorString();
    return false;
  }
  if (FTotalFrames > 0)
    FBitRate = RoundToInt(FSampleRate * (double(total) * 8 / 1024 / double(FTotalFrames)));
  return true;
}

void TAACfile::ReadADIF(QByteArrayView block) {
  const TBits b(block);
  std::int64_t p = 0;
  if (!b.Has(p, 33)) return;
  p += b.Get(p + 32, 1) ? 107 : 35;  // skips the copyright id when present, and two flags
  if (!b.Has(p, 24)) return;
  FMPEGVersionID = aacMPEG2;
  FBitRateTypeID = b.Get(p, 1) ? aacVBR : aacCBR;
  FBitRate = b.Get(p + 1, 23);
  p += FBitRateTypeID == aacCBR ? 52 : 32;  // to the object type of the first program element
  if (!b.Has(p, 20)) return;
  FProfileID = std::uint8_t(b.Get(p, 2) + 1);
  FSampleRate = SampleRateOfIndex(b.Get(p + 2, 4));
  FChannels = int(b.Get(p + 6, 4) + b.Get(p + 10, 4) + b.Get(p + 14, 4) + b.Get(p + 18, 2));
}

void TAACfile::FillRecord(TTagData& d) const {
  d.FileSize = FFileSize;
  d.TagSize = FID3v1.Size() + FID3v2.Size();
  if (!Valid()) return;
  d.Bitrate = QString::number(FBitRate > 0 ? FBitRate / 1000 : 0);
  d.Mode = ChannelMode();
  d.SampleRate = QString::number(FSampleRate);
  d.EncoderUsed = HeaderType() + u' ' + Profile();
  d.Duration = RoundToInt(Duration());
  d.VBR = IsVBR();
  d.Version = MPEGVersion();
}

}  // namespace zeb
