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
constexpr int kMaxSubBlocks = 256;     // the configuration comes among the first few
constexpr int kMaxChunks = 64;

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

// WavPack 4 and later: the block header at `at`, then its metadata sub-blocks up to the
// configuration block, which names the mode.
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
  FChannels = (flags & 0x04) ? 1 : 2;
  const unsigned rateIndex = (flags >> 23) & 0x1F;
  FSampleRate = rateIndex <= 14 ? kSampleRates[rateIndex] : 44100;
  FEncoder = QLatin1String((flags & 0x08) ? "hybrid lossy" : "lossless");
  if (FSamples > 0) FDuration = double(FSamples) / FSampleRate;
  if (FDuration > 0)
    FBitrate = double(std::max<std::int64_t>(0, FAudioSize)) * 8.0 / FDuration / 1000.0;

  std::int64_t pos = at + kV4HeaderSize;
  for (int n = 0; n < kMaxSubBlocks && pos + 2 <= blockEnd; ++n) {
    const QByteArrayView sh = rd.At(pos, 4);
    if (sh.size() < 2) break;
    const auto id = static_cast<std::uint8_t>(sh[0]);
    const bool large = id & 0x80;
    if (large && sh.size() < 4) break;
    const std::int64_t words = large ? (std::int64_t(U(sh)[1]) | (std::int64_t(U(sh)[2]) << 8) |
                                        (std::int64_t(U(sh)[3]) << 16))
                                     : U(sh)[1];
    const std::int64_t data = pos + (large ? 4 : 2);
    if ((id & 0x1F) == 5 && (id & 0x20)) {
      const QByteArrayView c = words * 2 >= 3 ? rd.At(data, 3) : QByteArrayView();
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
      break;
    }
    pos = data + words * 2;
  }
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
