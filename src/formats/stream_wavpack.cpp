#include "formats/stream_wavpack.h"
#include "formats/format_utils.h"
#include "formats/stream_ape_family.h"

#include <QByteArray>

#include <cmath>
#include <limits>

#include "formats/file_source.h"
#include "formats/tag_common.h"

namespace zeb {

namespace {

constexpr int kHeadSize = 4096;        // first read: the first block's header and metadata
constexpr int kSfxScan = 131072;       // a self-extracting archive's stub is searched this far
constexpr int kV4HeaderSize = 32;
constexpr int kV3HeaderSize = 36;
constexpr int kMaxSubBlocks = 256;     // the properties come among the first few
constexpr int kMaxChunks = 64;

// Header flags and metadata sub-block identifiers of version 4 and later.
constexpr std::uint32_t kFlagMono = 0x04;
constexpr std::uint32_t kFlagDsd = 0x80000000u;
constexpr int kIdFunction = 0x3F;       // the identifier proper, without the two flag bits below
constexpr int kIdOddSize = 0x40;        // the last byte of the last word is padding
constexpr int kIdLarge = 0x80;          // a 24-bit size follows instead of an 8-bit one
constexpr int kIdWvBitstream = 0x0A;
constexpr int kIdChannelInfo = 0x0D;
constexpr int kIdDsdBlock = 0x0E;
constexpr int kIdConfigBlock = 0x25;
constexpr int kIdSampleRate = 0x27;
constexpr int kMaxRateShift = 8;        // DSD rates are stored at most 256 times lower

const int kSampleRates[15] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                              32000, 44100, 48000, 64000, 88200, 96000, 192000};

const unsigned char* U(QByteArrayView v) { return reinterpret_cast<const unsigned char*>(v.data()); }

// A view of the file through the block read first; bytes past it cost one more small read.
class TBlockReader {
 public:
  TBlockReader(TFileSource& f, const QByteArray& head, std::int64_t headAt, std::int64_t fileSize)
      : f_(f), buf_(head), start_(headAt), fileSize_(fileSize) {}
  // The bytes of [offset, offset + count) the file has (fewer at its end or on a read error).
  QByteArrayView At(std::int64_t offset, std::int64_t count) {
    if (offset < 0 || count <= 0 || offset >= fileSize_) return {};
    count = std::min(count, fileSize_ - offset);
    if (offset < start_ || offset + count > start_ + buf_.size()) {
      buf_.clear();
      start_ = offset;
      QByteArray holder;
      buf_ = f_.Bytes(offset, std::max<std::int64_t>(count, 256), holder).toByteArray();
    }
    const std::int64_t at = offset - start_;
    return QByteArrayView(buf_).sliced(at, std::min<std::int64_t>(count, buf_.size() - at));
  }

 private:
  TFileSource& f_;
  QByteArray buf_;
  std::int64_t start_;
  std::int64_t fileSize_;
};

}  // namespace

void TWAVPackfile::ResetData() {
  ResetStream();
  FFileSize = 0;
  FAudioSize = 0;
  FAPEtag.ResetData();
}

void TWAVPackfile::ResetStream() {
  FValid = false;
  FFormatTag = 0;
  FVersion = 0;
  FChannels = 0;
  FSampleRate = 0;
  FBits = 0;
  FBitrate = 0;
  FDuration = 0;
  FEncoder.clear();
  FSamples = 0;
  FBSamples = 0;
}

// WavPack 4 and later: the block header at `at`, then its metadata sub-blocks up to the audio
// bitstream. The configuration names the mode; a rate outside the table of the header flags is kept in
// a sample-rate sub-block, more than two channels in a channel-info sub-block, and DSD audio (version 5)
// counts its samples in bytes at the rate the flags name, shifted left by the first byte of its
// bitstream sub-block (DSD64 is stored at 88 200 with a shift of 2: 352 800 bytes per second, the rate
// DSD decoders deliver).
bool TWAVPackfile::ReadV4(TFileSource& f, std::int64_t at, const QByteArray& head, std::int64_t headAt) {
  TBlockReader rd(f, head, headAt, FFileSize);
  const QByteArrayView hv = rd.At(at, kV4HeaderSize);
  if (hv.size() < kV4HeaderSize || hv.first(4) != "wvpk") return false;
  const unsigned char* h = U(hv);
  const std::int64_t blockEnd = at + 8 + std::int64_t(LE32(h + 4));
  FVersion = LE16(h + 8) >> 8;
  // Files of more than 2^32 samples keep the upper 8 bits in byte 11 (0 in older files).
  const std::uint32_t total = LE32(h + 12);
  FSamples = total == 0xFFFFFFFFu ? -1 : std::int64_t(total) + (std::int64_t(h[11]) << 32) - h[11];
  FBSamples = LE32(h + 20);
  const std::uint32_t flags = LE32(h + 24);
  FChannels = (flags & kFlagMono) ? 1 : 2;
  const unsigned rateIndex = (flags >> 23) & 0x0F;
  std::int64_t rate = rateIndex < 15 ? kSampleRates[rateIndex] : 0;
  int rateShift = 0;
  FEncoder = QLatin1String((flags & 0x08) ? "hybrid lossy" : "lossless");

  bool haveConfig = false;
  std::int64_t pos = at + kV4HeaderSize;
  for (int n = 0; n < kMaxSubBlocks && pos + 2 <= blockEnd; ++n) {
    const QByteArrayView sh = rd.At(pos, 4);
    if (sh.size() < 2) break;
    const auto id = static_cast<std::uint8_t>(sh[0]);
    const bool large = id & kIdLarge;
    if (large && sh.size() < 4) break;
    const std::int64_t words = large ? (std::int64_t(U(sh)[1]) | (std::int64_t(U(sh)[2]) << 8) |
                                        (std::int64_t(U(sh)[3]) << 16))
                                     : U(sh)[1];
    const std::int64_t bytes = words * 2 - ((id & kIdOddSize) && words > 0 ? 1 : 0);
    const std::int64_t data = pos + (large ? 4 : 2);
    const auto body = [&](std::int64_t count) { return bytes >= count ? rd.At(data, count) : QByteArrayView(); };
    const int function = id & kIdFunction;
    if (function == kIdConfigBlock && !haveConfig) {
      haveConfig = true;
      const QByteArrayView c = body(3);
      if (c.size() == 3) {
        switch (U(c)[0] & 0x0F) {
          case 8: FEncoder += QLatin1String(" high"); break;
          case 0: FEncoder += QLatin1String(" normal"); break;
          case 2: FEncoder += QLatin1String(" fast"); break;
          case 6: FEncoder += QLatin1String(" very fast"); break;
          default: break;
        }
        if ((U(c)[2] & 0x03) == 2) FEncoder += QLatin1String(", extra");
      }
    } else if (function == kIdSampleRate && rateIndex == 15) {
      // Three bytes; a fourth holds bits 24..30 of rates that need them.
      const QByteArrayView r = body(std::min<std::int64_t>(bytes, 4));
      if (r.size() >= 3) {
        rate = std::int64_t(U(r)[0]) | (std::int64_t(U(r)[1]) << 8) | (std::int64_t(U(r)[2]) << 16);
        if (r.size() == 4) rate |= std::int64_t(U(r)[3] & 0x7F) << 24;
      }
    } else if (function == kIdChannelInfo) {
      // The channel count, then the speaker mask; the six- and seven-byte layouts of files with more
      // than 255 channels keep 4 more bits of the count (less one) in the third byte.
      const QByteArrayView c = body(std::min<std::int64_t>(bytes, 3));
      if (bytes >= 6 && c.size() == 3) FChannels = (U(c)[0] | ((U(c)[2] & 0x0F) << 8)) + 1;
      else if (!c.isEmpty() && U(c)[0] > 0) FChannels = U(c)[0];
    } else if (function == kIdDsdBlock || function == kIdWvBitstream) {
      if (function == kIdDsdBlock && (flags & kFlagDsd)) {
        const QByteArrayView d = body(1);
        if (d.size() == 1 && (U(d)[0] & 0x1F) <= kMaxRateShift) rateShift = U(d)[0] & 0x1F;
      }
      break;  // the audio: no more properties after it
    }
    pos = data + words * 2;
  }

  rate <<= rateShift;
  // A missing or absurd rate falls back to 44 100, as the table's unused entry does.
  FSampleRate = rate > 0 && rate <= std::numeric_limits<int>::max() ? int(rate) : 44100;
  if (FSamples > 0) FDuration = double(FSamples) / FSampleRate;
  if (FDuration > 0)
    FBitrate = double(std::max<std::int64_t>(0, FAudioSize)) * 8.0 / FDuration / 1000.0;
  return true;
}

QString TWAVPackfile::EncoderV3(int bits, int flags) {
  QString s;
  if (bits != 0) {
    if (flags & 0x400) {
      s = QStringLiteral("hybrid");
      s += QLatin1String((flags & 0x80) ? " lossless" : " lossy");
      if (flags & 0x8000) s += QLatin1String(" (high)");
    } else if (flags & (0x02 | 0x10)) {
      s = QString::number(bits + 3) + QLatin1String("-bit lossy") + QLatin1String((flags & 0x10) ? " high" : " fast");
    } else {
      s = QString::number(bits + 3) + QLatin1String("-bit lossy");
    }
  } else if (!(flags & 0x10)) {
    s = QStringLiteral("lossless (fast mode)");
  } else if (flags & 0x8000) {
    s = QStringLiteral("lossless (high mode)");
  } else {
    s = QStringLiteral("lossless");
  }
  return s;
}

// WavPack 3: RIFF/WAVE chunks; a "fmt " chunk, then a "data" chunk that starts with the header.
bool TWAVPackfile::ReadV3(const QByteArray& head) {
  // Real files carry the 16-byte format chunk and the header within the first block.
  QByteArrayView b(head);
  if (b.size() < 12 || b.sliced(8, 4) != "WAVE") return false;
  qsizetype pos = 12;
  bool haveFormat = false;
  for (int n = 0; n < kMaxChunks && pos + 8 <= b.size(); ++n) {
    const QByteArrayView id = b.sliced(pos, 4);
    const std::int64_t size = LE32(U(b) + pos + 4);
    const qsizetype body = pos + 8;
    if (id == "fmt " && size >= 16) {
      if (body + 16 > b.size()) return false;
      const unsigned char* p = U(b) + body;
      FFormatTag = LE16(p);
      FChannels = LE16(p + 2);
      FSampleRate = int(std::min<std::uint32_t>(LE32(p + 4), std::numeric_limits<int>::max()));
      FBitrate = LE32(p + 8) / 125.0;
      FBits = LE16(p + 14);
      haveFormat = true;
      if (size > b.size() - body) return false;  // the next chunk would lie past the first block
      pos = body + qsizetype(size);
    } else if (id == "data" && haveFormat) {
      if (body + kV3HeaderSize > b.size()) return false;
      const unsigned char* w = U(b) + body;
      if (QByteArrayView(b.sliced(body, 4)) != "wvpk") return false;
      const std::int64_t blockSize = LE32(w + 4);
      FVersion = LE16(w + 8);
      const int bits = LE16(w + 10);
      const int flags = LE16(w + 12);
      FSamples = LE32(w + 16);
      FChannels = (flags & 0x01) ? 1 : 2;
      FEncoder = EncoderV3(bits, flags);
      if (FSampleRate <= 0) FSampleRate = 44100;
      FDuration = double(FSamples) / FSampleRate;
      FBitrate = 0;
      if (FDuration > 0)
        FBitrate = double(FAudioSize - blockSize) * 8.0 / (FDuration * 1000.0);
      if (FBitrate < 0) FBitrate = 0;
      return true;
    } else {
      return false;
    }
  }
  return false;
}

bool TWAVPackfile::ReadFromFile(const QString& FileName, TTagData* tgData) {
  TFileSource source(FileName);
  return ReadFromSource(source, FileName, tgData);
}

bool TWAVPackfile::ReadFromSource(TFileSource& f, const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  ResetData();
  TagLastError().clear();
  TAPEFamilyFile file;
  if (!OpenAPEFamily(f, FileName, FAPEtag, tgData, kHeadSize, file)) return false;
  QByteArray& head = file.Head;
  const std::int64_t base = file.AudioStart;
  FFileSize = file.FileSize;
  FAudioSize = file.AudioSize();
  if (head.startsWith("RIFF")) {
    FValid = ReadV3(head);
  } else if (head.startsWith("wvpk")) {
    FValid = ReadV4(f, base, head, base);
  } else if (head.startsWith("MZP")) {
    qsizetype at = head.indexOf("wvpk");
    if (at < 0 && FFileSize - base > head.size()) {
      QByteArray holder;
      head = f.Bytes(base, std::min<std::int64_t>(FFileSize - base, kSfxScan), holder).toByteArray();
      at = head.indexOf("wvpk");
    }
    if (at >= 0) {
      FValid = ReadV4(f, base + at, head, base);
      if (FValid) FEncoder += QLatin1String(", sfx");
    }
  }
  if (!FValid) {
    ResetStream();
    return false;
  }
  if (tgData) {
    TTagData& d = *tgData;
    d.Bitrate = QString::number(RoundEven(FBitrate));
    d.Mode = FChannels == 1 ? QStringLiteral("Mono") : FChannels == 2 ? QStringLiteral("Stereo") : QStringLiteral("Surround");
    d.SampleRate = QString::number(FSampleRate);
    d.EncoderUsed = FEncoder;
    d.Duration = ClampInt(RoundEven(FDuration));
    d.FileSize = FFileSize;
    d.Version = QString::number(FVersion);
  }
  return true;
}

}  // namespace zeb
