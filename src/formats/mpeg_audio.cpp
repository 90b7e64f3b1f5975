#include "formats/mpeg_audio.h"
#include "formats/format_utils.h"

#include "formats/file_source.h"
#include "formats/tag_common.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace zeb {

namespace {

// A block this long holds the first frame header at any of the positions 0..1729 together with the
// header of the frame after it (the longest frame is 1729 bytes).
constexpr std::int64_t kBlockSize = 3458;
constexpr std::int64_t kLastSearchPosition = 1729;
// The end of the file read at once: ID3v1, a small Lyrics3 block, an APE footer and the vendor block.
constexpr std::int64_t kTailSize = 8192;
// ID3v2 tags one after the other at the start of the file (the first included) skipped before the
// first frame is searched.
constexpr int kMaxLeadingTags = 16;
// A stream without a VBR header: the frames of this many bytes from the first one tell a constant bit
// rate from a variable one; a variable stream is then walked frame by frame this far (all of it when
// it is shorter), and the rest of a longer one is measured by the bytes per second of that stretch.
constexpr std::int64_t kSampleBytes = 16 * 1024;
constexpr std::int64_t kWalkBytes = 1024 * 1024;
constexpr std::int64_t kWalkChunk = 64 * 1024;

// Bit rates in kbit/s by [MPEG 1 ? 0 : 1][layer: 0 Layer I, 1 Layer II, 2 Layer III][index].
constexpr int kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

// Sample rates in Hz by [VersionID][SampleRateID].
constexpr int kSampleRates[4][4] = {
    {11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};

constexpr std::uint8_t kMPEG1 = 3;
constexpr std::uint8_t kLayerI = 3;
constexpr std::uint8_t kLayerIII = 1;
constexpr std::uint8_t kMono = 3;

const std::uint8_t* Bytes(const QByteArray& a) { return reinterpret_cast<const std::uint8_t*>(a.constData()); }

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Rounds half to even, as the durations and bit rates are shown elsewhere; NaN and negatives give 0.
// Size of the ID3v2 tag whose 10-byte header is given, 0 when it is none.
std::int64_t ID3v2SizeFromHeader(const QByteArray& h) {
  if (h.size() < 10 || !h.startsWith("ID3")) return 0;
  const std::uint8_t* b = Bytes(h);
  if (b[3] == 0xFF || b[4] == 0xFF) return 0;
  for (int i = 6; i < 10; ++i)
    if (b[i] & 0x80) return 0;
  std::int64_t size = (std::int64_t(b[6]) << 21) | (b[7] << 14) | (b[8] << 7) | b[9];
  const bool footer = b[3] >= 4 && (b[5] & 0x10);
  return 10 + size + (footer ? 10 : 0);
}

// The Xing/Info vendor text: 8 characters, and a 9th when it is a digit (LAME3.100).
QString VendorText(const QByteArray& block, std::int64_t at) {
  if (at < 0 || at >= block.size()) return {};
  const std::int64_t avail = block.size() - at;
  std::int64_t n = std::min<std::int64_t>(8, avail);
  if (n == 8 && avail > 8) {
    const char c = block.constData()[at + 8];
    if (c >= '0' && c <= '9') n = 9;
  }
  return QString::fromLatin1(block.constData() + at, n);
}

}  // namespace

// ---- frame header --------------------------------------------------------------------------------

bool TMPEGaudio::IsFrameHeader(const std::uint8_t* b) {
  return b[0] == 0xFF && b[1] >= 0xE0 && ((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) != 0 &&
         b[2] < 0xF0 && b[2] > 0x0F && ((b[2] >> 2) & 3) != 3 && (b[3] & 3) != 2;
}

FrameData TMPEGaudio::DecodeFrameHeader(const std::uint8_t* b) {
  FrameData f;
  std::copy(b, b + 4, f.Data.begin());
  f.VersionID = (b[1] >> 3) & 3;
  f.LayerID = (b[1] >> 1) & 3;
  f.ProtectionBit = (b[1] & 1) == 0;
  f.BitRateID = b[2] >> 4;
  f.SampleRateID = (b[2] >> 2) & 3;
  f.PaddingBit = (b[2] >> 1) & 1;
  f.PrivateBit = b[2] & 1;
  f.ModeID = b[3] >> 6;
  f.ModeExtensionID = (b[3] >> 4) & 3;
  f.CopyrightBit = (b[3] >> 3) & 1;
  f.OriginalBit = (b[3] >> 2) & 1;
  f.EmphasisID = b[3] & 3;
  return f;
}

int TMPEGaudio::TableBitRate(const FrameData& f) {
  if (f.VersionID == 1 || f.VersionID > 3 || f.LayerID == 0 || f.LayerID > 3 || f.BitRateID > 15) return 0;
  return kBitRates[f.VersionID == kMPEG1 ? 0 : 1][3 - f.LayerID][f.BitRateID];
}

int TMPEGaudio::TableSampleRate(const FrameData& f) {
  if (f.VersionID > 3 || f.SampleRateID > 3) return 0;
  return kSampleRates[f.VersionID][f.SampleRateID];
}

// Layer I frames carry 384 samples; Layer II 1152; Layer III 1152 in MPEG 1 and 576 in MPEG 2/2.5.
int TMPEGaudio::SamplesPerFrame(const FrameData& f) {
  if (f.VersionID == 1 || f.VersionID > 3) return 0;
  switch (f.LayerID) {
    case kLayerI: return 384;
    case 2: return 1152;
    case kLayerIII: return f.VersionID == kMPEG1 ? 1152 : 576;
    default: return 0;
  }
}

int TMPEGaudio::PaddingSize(const FrameData& f) {
  if (!f.PaddingBit) return 0;
  return f.LayerID == kLayerI ? 4 : 1;
}

int TMPEGaudio::FrameLength(const FrameData& f) {
  const int rate = TableSampleRate(f);
  const std::int64_t bits = std::int64_t(TableBitRate(f)) * 1000;
  if (rate == 0 || bits == 0 || SamplesPerFrame(f) == 0) return 0;
  // Layer I counts in 4-byte slots, so its length is truncated before it is multiplied.
  if (f.LayerID == kLayerI) return int(12 * bits / rate) * 4 + PaddingSize(f);
  return int(SamplesPerFrame(f) / 8 * bits / rate) + PaddingSize(f);
}

// ---- reading -------------------------------------------------------------------------------------

void TMPEGaudio::ResetData() {
  FFileLength = 0;
  FVendorID.clear();
  FVBR = VBRData();
  FFrame = FrameData();
  FAudioStart = FAudioEnd = FSearchStart = FDataStart = 0;
  FWalk = TFrameWalk();
  FNextBitRate = 0;
  FTagSizes = TMPEGTagSizes();
  FLastError.clear();
}

// Where the analyser gets its bytes from: a QIODevice or a shared file source.
class TMPEGReader {
 public:
  virtual ~TMPEGReader() = default;
  // count > 0 bytes at 0 <= offset < the file length, fewer at the end; false on a read error.
  virtual bool ReadAt(std::int64_t offset, std::int64_t count, QByteArray& out) = 0;
  virtual QString ErrorString() const = 0;
};

namespace {

class TDeviceReader final : public TMPEGReader {
 public:
  explicit TDeviceReader(QIODevice& device) : device_(device) {}
  bool ReadAt(std::int64_t offset, std::int64_t count, QByteArray& out) override {
    if (!device_.seek(offset)) return false;
    out.resize(count);
    const qint64 got = device_.read(out.data(), count);
    if (got < 0) return false;
    out.truncate(got);
    return true;
  }
  QString ErrorString() const override { return device_.errorString(); }

 private:
  QIODevice& device_;
};

// Bytes inside the source's windows are handed out without a copy; the source outlives the analysis.
class TSourceReader final : public TMPEGReader {
 public:
  explicit TSourceReader(TFileSource& source) : source_(source) {}
  bool ReadAt(std::int64_t offset, std::int64_t count, QByteArray& out) override {
    if (const char* p = source_.Window(offset, count)) {
      out = QByteArray::fromRawData(p, qsizetype(count));
      return true;
    }
    out.resize(qsizetype(count));
    const std::int64_t got = source_.Read(offset, count, out.data());
    if (got < 0) return false;
    out.truncate(qsizetype(got));
    return true;
  }
  QString ErrorString() const override { return source_.ErrorString(); }

 private:
  TFileSource& source_;
};

}  // namespace

bool TMPEGaudio::Fail(TMPEGReader& reader) {
  FLastError = reader.ErrorString();
  if (FLastError.isEmpty()) FLastError = QStringLiteral("Read error");
  return false;
}

bool TMPEGaudio::ReadAt(TMPEGReader& reader, std::int64_t offset, std::int64_t count, QByteArray& out) {
  out.clear();
  if (offset < 0 || count <= 0 || offset >= FFileLength) return true;
  count = std::min(count, FFileLength - offset);
  return reader.ReadAt(offset, count, out);
}

bool TMPEGaudio::ReadFromFile(const QString& FileName, TTagData& tgData, const TMPEGTagSizes& sizes) {
  TFileSource source;
  if (!source.Open(FileName)) {
    ResetData();
    FLastError = source.ErrorString();
    return false;
  }
  return ReadFromSource(source, tgData, sizes);
}

bool TMPEGaudio::ReadFromDevice(QIODevice& device, TTagData& tgData, const TMPEGTagSizes& sizes) {
  ResetData();
  if (!device.isOpen() || !device.isReadable() || device.isSequential()) {
    FLastError = QStringLiteral("Device not open for random reading");
    return false;
  }
  TDeviceReader reader(device);
  return Analyse(reader, std::max<qint64>(0, device.size()), tgData, sizes);
}

bool TMPEGaudio::ReadFromSource(TFileSource& source, TTagData& tgData, const TMPEGTagSizes& sizes) {
  ResetData();
  if (!source.IsOpen()) {
    FLastError = QStringLiteral("File not open");
    return false;
  }
  TSourceReader reader(source);
  return Analyse(reader, source.Size(), tgData, sizes);
}

bool TMPEGaudio::Analyse(TMPEGReader& device, std::int64_t fileLength, TTagData& tgData,
                         const TMPEGTagSizes& sizes) {
  FFileLength = fileLength;

  // The audio starts after the ID3v2 tag.
  // When its size is not given, the first block read doubles as the ID3v2 probe.
  QByteArray block;
  std::int64_t id3v2 = sizes.ID3v2;
  if (id3v2 < 0) {
    if (!ReadAt(device, 0, kBlockSize, block)) return Fail(device);
    id3v2 = std::clamp<std::int64_t>(ID3v2SizeFromHeader(block.left(10)), 0, FFileLength);
    if (id3v2 > 0 && !ReadAt(device, id3v2, kBlockSize, block)) return Fail(device);
  } else {
    id3v2 = std::min(id3v2, FFileLength);
    if (!ReadAt(device, id3v2, kBlockSize, block)) return Fail(device);
  }
  FTagSizes.ID3v2 = id3v2;

  // More ID3v2 tags may follow the first one; the audio starts after the last of them.
  std::int64_t dataStart = id3v2;
  for (int n = 1; n < kMaxLeadingTags && dataStart < FFileLength; ++n) {
    const std::int64_t next = ID3v2SizeFromHeader(block.left(10));
    if (next <= 0 || next > FFileLength - dataStart) break;
    dataStart += next;
    if (!ReadAt(device, dataStart, kBlockSize, block)) return Fail(device);
  }
  FDataStart = dataStart;

  // The first frame: at the audio start, or else in the middle of the file.
  FSearchStart = dataStart;
  bool found = SearchFrame(block);
  if (!found && block.size() == kBlockSize) {
    FSearchStart = (FFileLength - id3v2) / 2;
    if (!ReadAt(device, FSearchStart, kBlockSize, block)) return Fail(device);
    found = SearchFrame(block);
  }
  if (found) {
    FAudioStart = FSearchStart + FFrame.Position;
  } else {
    FFrame = FrameData();
    FAudioStart = dataStart;
  }

  // The tail: tag sizes not given, and the vendor signature of a stream without a VBR header.
  const bool wantVendor = found && !FVBR.Found;
  const std::int64_t tailOffset = FFileLength - std::min(kTailSize, FFileLength - dataStart);
  QByteArray tail;
  if (sizes.ID3v1 < 0 || wantVendor) {
    if (!ReadAt(device, tailOffset, kTailSize, tail)) return Fail(device);
  }
  bool ok = true;
  FTagSizes.ID3v1 = sizes.ID3v1;
  FTagSizes.APE = sizes.APE;
  FindTail(tail, tailOffset, device, ok);
  if (!ok) return Fail(device);
  FAudioEnd = std::max(dataStart, FFileLength - FTagSizes.ID3v1 - FTagSizes.APE);

  if (wantVendor) {
    const std::int64_t start = std::max(dataStart, FAudioEnd - kBlockSize);
    QByteArray vendorBlock;
    if (start >= tailOffset && tailOffset + tail.size() >= FAudioEnd) {
      vendorBlock = tail.mid(start - tailOffset, FAudioEnd - start);
    } else if (!ReadAt(device, start, FAudioEnd - start, vendorBlock)) {
      return Fail(device);
    }
    FindVendor(vendorBlock);
  }
  if (found && !(FVBR.Found && FVBR.Frames > 0) && !WalkFrames(device)) return Fail(device);

  FillRecord(tgData);
  return true;
}

// Sizes of the ID3v1 tag (with a Lyrics3 v2 block) and of an APE tag before them, unless given.
void TMPEGaudio::FindTail(const QByteArray& tail, std::int64_t tailOffset, TMPEGReader& device, bool& ok) {
  const std::int64_t room = FFileLength - FDataStart;  // bytes the tail tags may occupy
  const auto at = [&](std::int64_t fileOffset, std::int64_t n) -> const char* {
    if (fileOffset < tailOffset || fileOffset + n > tailOffset + tail.size()) return nullptr;
    return tail.constData() + (fileOffset - tailOffset);
  };

  if (FTagSizes.ID3v1 < 0) {
    std::int64_t size = 0;
    const char* p = room >= 128 ? at(FFileLength - 128, 128) : nullptr;
    if (p && std::memcmp(p, "TAG", 3) == 0) {
      size = 128;
      const char* lyr = room >= 128 + 15 ? at(FFileLength - 128 - 15, 15) : nullptr;
      if (lyr && std::memcmp(lyr + 6, "LYRICS200", 9) == 0) {
        std::int64_t n = 0;
        bool digits = true;
        for (int i = 0; i < 6; ++i) {
          if (lyr[i] < '0' || lyr[i] > '9') digits = false;
          else n = n * 10 + (lyr[i] - '0');
        }
        if (digits && n + 15 + 128 <= room) size += n + 15;
      }
    }
    FTagSizes.ID3v1 = size;
  }
  FTagSizes.ID3v1 = std::clamp<std::int64_t>(FTagSizes.ID3v1, 0, room);

  if (FTagSizes.APE < 0) {
    FTagSizes.APE = 0;
    const std::int64_t footer = FFileLength - FTagSizes.ID3v1 - 32;
    if (footer >= FDataStart) {
      QByteArray read;
      const char* p = at(footer, 32);
      if (!p) {
        if (!ReadAt(device, footer, 32, read)) {
          ok = false;
          return;
        }
        if (read.size() == 32) p = read.constData();
      }
      if (p && std::memcmp(p, "APETAGEX", 8) == 0) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(p);
        const std::int64_t size = std::int64_t(LE32(b + 12)) + ((b[23] & 0x80) ? 32 : 0);
        if (size >= 32 && size <= footer + 32 - FDataStart) FTagSizes.APE = size;
      }
    }
  }
  FTagSizes.APE = std::clamp<std::int64_t>(FTagSizes.APE, 0, room - FTagSizes.ID3v1);
}

// The first position whose header is valid and followed, one frame length later, by another valid
// header. Free-format streams (bit-rate index 0) are not recognised.
bool TMPEGaudio::SearchFrame(const QByteArray& block) {
  const std::int64_t n = block.size();
  const std::uint8_t* p = Bytes(block);
  const std::int64_t last = std::min(kLastSearchPosition, n - 4);
  for (std::int64_t pos = 0; pos <= last; ++pos) {
    if (!IsFrameHeader(p + pos)) continue;
    FrameData f = DecodeFrameHeader(p + pos);
    const int length = FrameLength(f);
    if (length < 4 || pos + length + 4 > n || !IsFrameHeader(p + pos + length)) continue;
    f.Found = true;
    f.Position = pos;
    f.Size = std::uint16_t(length);
    f.Xing = pos + 10 <= n && std::all_of(p + pos + 4, p + pos + 10, [](std::uint8_t c) { return c == 0; });
    FFrame = f;
    FNextBitRate = TableBitRate(DecodeFrameHeader(p + pos + length));
    ReadVBRHeader(block, pos);
    return true;
  }
  return false;
}

// A Xing/Info header sits right after the side information; Fraunhofer's VBRI header 32 bytes after
// the frame header whatever the mode.
void TMPEGaudio::ReadVBRHeader(const QByteArray& block, std::int64_t frameStart) {
  const std::int64_t n = block.size();
  const std::uint8_t* p = Bytes(block);
  const bool mono = FFrame.ModeID == kMono;
  const std::int64_t x = frameStart + (FFrame.VersionID == kMPEG1 ? (mono ? 21 : 36) : (mono ? 13 : 21));

  if (x + 8 <= n && (std::memcmp(p + x, "Xing", 4) == 0 || std::memcmp(p + x, "Info", 4) == 0)) {
    // The flags say which of frames, bytes, table of contents and scale follow.
    const std::uint32_t flags = ReadBE32(p + x + 4);
    std::int64_t q = x + 8;
    if (flags & 1) {
      if (q + 4 > n) return;
      FVBR.Frames = ReadBE32(p + q);
      q += 4;
    }
    if (flags & 2) {
      if (q + 4 > n) return;
      FVBR.Bytes = ReadBE32(p + q);
      q += 4;
    }
    if (flags & 4) q += 100;
    if (flags & 8) {
      if (q + 4 > n) return;
      FVBR.Scale = p[q + 3];
      q += 4;
    }
    FVBR.Found = true;
    FVBR.ID = QByteArray(reinterpret_cast<const char*>(p + x), 4);
    FVBR.VendorID = VendorText(block, q);
    return;
  }
  for (const std::int64_t v : {x, frameStart + 36}) {
    if (v + 18 <= n && std::memcmp(p + v, "VBRI", 4) == 0) {
      FVBR.Found = true;
      FVBR.ID = "VBRI";
      FVBR.Scale = p[v + 9];
      FVBR.Bytes = ReadBE32(p + v + 10);
      FVBR.Frames = ReadBE32(p + v + 14);
      return;
    }
  }
}

// The last "LAME" or "GOGO" starting within five frame lengths of the end of the audio.
void TMPEGaudio::FindVendor(const QByteArray& block) {
  const std::int64_t n = block.size();
  const std::int64_t lowest = std::max<std::int64_t>(0, n - 5 * std::int64_t(FFrame.Size));
  for (std::int64_t i = n - 4; i >= lowest; --i) {
    const char* c = block.constData() + i;
    if (std::memcmp(c, "LAME", 4) == 0 || std::memcmp(c, "GOGO", 4) == 0) {
      FVendorID = VendorText(block, i);
      return;
    }
  }
}

// A stream without a usable VBR header. The frames of a short stretch from the first one are looked
// at; when their bit rates differ, the stream is walked on, frame by frame, to its end or for
// kWalkBytes. Every frame must have the first one's version, layer and sample rate; the walk ends at
// the first that does not (junk, a cut frame, the end of the audio). False on a read error.
bool TMPEGaudio::WalkFrames(TMPEGReader& reader) {
  const int rate = TableSampleRate(FFrame);
  const int firstBitRate = TableBitRate(FFrame);
  if (rate <= 0 || firstBitRate <= 0) return true;
  const std::int64_t end = FAudioEnd;
  std::int64_t limit = std::min(end, FAudioStart + kSampleBytes);
  TFrameWalk walk;
  bool variable = false;
  QByteArray chunk;
  std::int64_t chunkAt = 0;
  std::int64_t pos = FAudioStart;
  while (pos + 4 <= limit) {
    if (pos + 4 > chunkAt + chunk.size()) {
      chunkAt = pos;
      if (!ReadAt(reader, pos, std::min(kWalkChunk, limit - pos), chunk)) return false;
      if (chunk.size() < 4) break;
    }
    const std::uint8_t* h = Bytes(chunk) + (pos - chunkAt);
    if (!IsFrameHeader(h)) break;
    const FrameData f = DecodeFrameHeader(h);
    if (f.VersionID != FFrame.VersionID || f.LayerID != FFrame.LayerID || f.SampleRateID != FFrame.SampleRateID)
      break;
    const int length = FrameLength(f);
    if (length < 4 || pos + length > end) break;
    variable = variable || TableBitRate(f) != firstBitRate;
    ++walk.Frames;
    walk.Samples += SamplesPerFrame(f);
    walk.Bytes += length;
    pos += length;
    if (pos + 4 > limit && variable) limit = std::min(end, FAudioStart + kWalkBytes);
  }
  if (variable) FWalk = walk;
  return true;
}

// ---- derived values ------------------------------------------------------------------------------

int TMPEGaudio::SampleRate() const { return FFrame.Found ? TableSampleRate(FFrame) : 0; }

bool TMPEGaudio::IsVBR() const { return (FVBR.Found && FVBR.ID != "Info") || FWalk.Frames > 0; }

// The audio bytes counted from the searched block's start, so that a first frame found after some junk
// still counts the junk as audio.
std::int64_t TMPEGaudio::AudioBytes() const {
  return std::max<std::int64_t>(0, FAudioEnd - FDataStart - FFrame.Position);
}

int TMPEGaudio::BitRate() const {
  if (!FFrame.Found) return 0;
  const double coefficient = SamplesPerFrame(FFrame) / 8.0;
  // The "Info" header of a constant stream sits in a frame of its own, which some muxers write at the
  // lowest bit rate that holds it: the audio frame after it has the stream's rate.
  if (FVBR.Found && FVBR.ID == "Info" && FNextBitRate > 0) return FNextBitRate;
  if (IsVBR() && FVBR.Frames > 0 && FVBR.Bytes > 0 && coefficient > 0) {
    const double perFrame = double(FVBR.Bytes) / double(FVBR.Frames) - PaddingSize(FFrame);
    return RoundToInt(perFrame * SampleRate() / coefficient / 1000);
  }
  if (FWalk.Frames > 0) return RoundToInt(double(FWalk.Bytes) * 8 * SampleRate() / double(FWalk.Samples) / 1000);
  return TableBitRate(FFrame);
}

double TMPEGaudio::DurationSeconds() const {
  if (!FFrame.Found) return 0;
  const int rate = SampleRate();
  if (FVBR.Found && FVBR.Frames > 0) {
    return rate > 0 ? double(SamplesPerFrame(FFrame)) * double(FVBR.Frames) / rate : 0;
  }
  // A variable stream: the walked frames' seconds, scaled to the audio beyond them.
  if (FWalk.Frames > 0 && rate > 0)
    return double(FWalk.Samples) / rate * double(AudioBytes()) / double(FWalk.Bytes);
  const int kbps = TableBitRate(FFrame);
  if (kbps <= 0) return 0;
  return double(AudioBytes()) * 8 / kbps / 1000;
}

std::int64_t TMPEGaudio::FrameCount() const {
  if (!FFrame.Found) return 0;
  if (FVBR.Found && FVBR.Frames > 0) return FVBR.Frames;
  if (FWalk.Frames > 0) return std::llround(double(FWalk.Frames) * double(AudioBytes()) / double(FWalk.Bytes));
  const int rate = SampleRate();
  if (rate == 0) return 0;
  const double averageLength = SamplesPerFrame(FFrame) / 8.0 * TableBitRate(FFrame) * 1000 / rate;
  const std::int64_t bytes = std::max<std::int64_t>(0, FAudioEnd - FAudioStart);
  return averageLength > 0 ? std::llround(double(bytes) / averageLength) : 0;
}

int TMPEGaudio::EncoderID() const {
  if (!FFrame.Found) return encUnknown;
  if (FVBR.Found) {
    if (FVBR.ID == "VBRI") return encFhG;
    const QString& v = FVBR.VendorID;
    if (v.startsWith(u"GOGO") || v.startsWith(u"MPGE")) return encGoGo;
    if (v.startsWith(u"LAME")) return encLAME;
    return encXing;
  }
  // Without a VBR header the header bits each encoder tends to set are the only hint; each later
  // rule overrides the earlier ones, and a signature near the end overrides them all.
  int code = (FFrame.OriginalBit && FFrame.ProtectionBit) ? encLAME : encFhG;
  if (TableBitRate(FFrame) <= 160 && FFrame.ModeID == 0) code = encBlade;
  if (FFrame.CopyrightBit && FFrame.OriginalBit && !FFrame.ProtectionBit) code = encXing;
  if (FFrame.Xing && FFrame.OriginalBit) code = encXing;
  if (FFrame.ModeID == 2 && FFrame.ProtectionBit) code = encShine;
  if (FVendorID.startsWith(u"GOGO")) code = encGoGo;
  else if (FVendorID.startsWith(u"LAME")) code = encLAME;
  return code;
}

QString TMPEGaudio::EncoderName() const {
  const int code = EncoderID();
  QString name = MPEGEncoderName(code);
  if (code != encLAME) return name;
  const QString& v = FVendorID.isEmpty() ? FVBR.VendorID : FVendorID;
  if (v.size() > 7 && IsDigit(v[4]) && v[5] == u'.' && IsDigit(v[6]) && IsDigit(v[7])) {
    name += u' ' + v.mid(4, 4);
    if (v.size() > 8 && IsDigit(v[8])) name += v[8];
  }
  return name;
}

void TMPEGaudio::FillRecord(TTagData& tgData) const {
  tgData.FileSize = FFileLength;
  tgData.Bitrate = QString::number(BitRate());
  tgData.Mode = MPEGModeName(FFrame.ModeID);
  tgData.SampleRate = QString::number(SampleRate());
  tgData.EncoderUsed = EncoderName();
  tgData.Duration = RoundToInt(DurationSeconds());
  tgData.VBR = IsVBR();
  tgData.Version = MPEGVersionName(FFrame.VersionID);
  tgData.Layer = MPEGLayerName(FFrame.LayerID);
  tgData.Emphasis = MPEGEmphasisName(FFrame.EmphasisID);
  tgData.AudioStart = FAudioStart;
  tgData.AudioEnd = FAudioEnd;
  tgData.FrameCount = FrameCount();
}

// ---- names ---------------------------------------------------------------------------------------

namespace {
QString NameAt(std::initializer_list<const char*> names, int index, int fallback) {
  if (index < 0 || index >= int(names.size())) index = fallback;
  return QString::fromLatin1(names.begin()[index]);
}
}  // namespace

QString MPEGVersionName(int id) { return NameAt({"MPEG 2.5", "MPEG ?", "MPEG 2", "MPEG 1"}, id, 1); }
QString MPEGLayerName(int id) { return NameAt({"Layer ?", "Layer III", "Layer II", "Layer I"}, id, 0); }
QString MPEGModeName(int id) {
  return NameAt({"Stereo", "Joint Stereo", "Dual Channel", "Mono", "Unknown"}, id, 4);
}
QString MPEGEmphasisName(int id) { return NameAt({"None", "50/15 ms", "Unknown", "CCIT J.17"}, id, 2); }
QString MPEGEncoderName(int id) {
  return NameAt({"Unknown", "Xing", "FhG", "LAME", "Blade", "GoGo", "Shine"}, id, 0);
}

}  // namespace zeb
