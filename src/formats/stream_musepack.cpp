#include "formats/stream_musepack.h"
#include "formats/format_utils.h"
#include "formats/stream_ape_family.h"


#include <cmath>
#include <limits>

#include "formats/file_source.h"
#include "formats/tag_common.h"

namespace zeb {

namespace {

constexpr int kHeadSize = 4096;       // first read: holds every header of a real file
constexpr int kMaxSV8Packets = 256;   // SH, RG and EI come first; stop a crafted walk early

const int kSampleRates[4] = {44100, 48000, 37800, 32000};

// Round half to even, clamped to the 64-bit range (hostile sizes give absurd values, never UB).

// The packet walk's view of the file: the first block, and small extra reads past it.
class TPacketReader {
 public:
  TPacketReader(TFileSource& f, const QByteArray& head, std::int64_t headAt, std::int64_t fileSize)
      : f_(f), buf_(head), start_(headAt), fileSize_(fileSize) {}
  // Makes [offset, offset + count) available where the file has it; returns the bytes there.
  QByteArrayView At(std::int64_t offset, std::int64_t count) {
    if (offset < 0 || offset >= fileSize_) return {};
    count = std::min(count, fileSize_ - offset);
    if (offset < start_ || offset + count > start_ + buf_.size()) {
      QByteArray holder;
      buf_ = f_.Bytes(offset, std::max<std::int64_t>(count, 64), holder).toByteArray();
      start_ = offset;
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

// Variable-length integer of SV8: 7 bits a byte, most significant first, high bit "more follows",
// at most 9 bytes. Returns the bytes used, 0 when the bytes end first or the value is too large.
int ReadVarInt(QByteArrayView b, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < 9 && i < b.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(b[i]);
    if (value >> 56) return 0;
    value = (value << 7) | (c & 0x7F);
    if (!(c & 0x80)) return i + 1;
  }
  return 0;
}

}  // namespace

QString MusepackModeName(int modeID) {
  static const char* const kNames[] = {"Unknown", "Mono", "Stereo", "Joint Stereo", "Multi Channel"};
  return QLatin1String(modeID >= 0 && modeID <= 4 ? kNames[modeID] : kNames[0]);
}

QString TMusePack::ProfileNameOf(int profileID) {
  switch (profileID) {
    case 0x1: return QStringLiteral("Experimental");
    case 0x5: return QStringLiteral("--quality 0");
    case 0x6: return QStringLiteral("--quality 1");
    case 0x7: return QStringLiteral("Telephone");
    case 0x8: return QStringLiteral("Thumb");
    case 0x9: return QStringLiteral("Radio");
    case 0xA: return QStringLiteral("Standard");
    case 0xB: return QStringLiteral("Xtreme");
    case 0xC: return QStringLiteral("Insane");
    case 0xD: return QStringLiteral("BrainDead");
    case 0xE: return QStringLiteral("--quality 9");
    case 0xF: return QStringLiteral("--quality 10");
    default: return QStringLiteral("Unknown");
  }
}

QString TMusePack::EncoderFromByte(std::uint8_t v) {
  if (v == 0) return QStringLiteral("Buschmann 1.7.0...9 or Klemm 0.90...1.05");
  if (v % 10 == 0) return QString::asprintf("Release %u.%u", unsigned(v / 100), unsigned((v / 10) % 10));
  if (v % 2 == 0) return QString::asprintf("Beta %u.%.2u", unsigned(v / 100), unsigned(v % 100));
  return QString::asprintf("Alpha %u.%.2u", unsigned(v / 100), unsigned(v % 100));
}

QString TMusePack::ProfileName() const { return ProfileNameOf(FProfileID); }

void TMusePack::ResetData() {
  ResetStream();
  FAPEtag.ResetData();
}

void TMusePack::ResetStream() {
  FIsSV8 = false;
  FValid = false;
  FChannelModeID = mpcModeUnknown;
  FChannels = 0;
  FFileSize = 0;
  FAudioSize = 0;
  FFrameCount = 0;
  FSampleRate = 0;
  FBitRate = 0;
  FStreamVersion = 0;
  FProfileID = 0;
  FEncoder.clear();
}

double TMusePack::Duration() const {
  if (!FValid || FSampleRate <= 0) return 0;
  const double samples = FIsSV8 ? double(FFrameCount) : double(FFrameCount) * 1152.0;
  return samples / FSampleRate;
}

void TMusePack::ComputeBitRate() {
  const double samples = FIsSV8 ? double(FFrameCount) : double(FFrameCount) * 1152.0;
  const std::int64_t audioBytes = std::max<std::int64_t>(0, FAudioSize);
  FBitRate = samples > 0 ? RoundEven(FSampleRate / 1000.0 * double(audioBytes) * 8.0 / samples) : 0;
}

// SV4 to SV7: the 32 bytes at the start of the file.
void TMusePack::ReadSV7(const unsigned char* h) {
  if (h[0] == 'M' && h[1] == 'P' && h[2] == '+' && (h[3] == 0x07 || h[3] == 0x17)) {
    FStreamVersion = h[3] == 0x07 ? 7 : 71;
  } else {
    switch ((h[1] >> 1) & 0x0F) {
      case 3: FStreamVersion = 4; break;
      case 7: FStreamVersion = 5; break;
      case 11: FStreamVersion = 6; break;
      default: return;  // not a Musepack stream
    }
  }
  const bool sv7 = FStreamVersion >= 7;
  if (sv7)
    FChannelModeID = (h[11] & 0x40) ? mpcModeJointStereo : mpcModeStereo;
  else
    FChannelModeID = (h[2] & 0x7F) ? mpcModeJointStereo : mpcModeStereo;
  FChannels = 2;
  const std::uint32_t word = LE32(h + 4);
  FFrameCount = FStreamVersion == 4 ? (word >> 16) : word;
  FSampleRate = kSampleRates[h[10] & 0x03];
  if (sv7) {
    FProfileID = h[10] >> 4;
    FEncoder = EncoderFromByte(h[27]);
  }
  FValid = true;
}

// SV8: packets from offset 4 of the stream, which starts at base. Valid once a stream header packet
// was read whole.
bool TMusePack::ReadSV8(TFileSource& f, const QByteArray& head, std::int64_t base) {
  TPacketReader rd(f, head, base, FFileSize);
  std::int64_t pos = base + 4;
  for (int n = 0; n < kMaxSV8Packets && pos < FFileSize; ++n) {
    const QByteArrayView ph = rd.At(pos, 11);  // key and size
    if (ph.size() < 3) break;
    std::uint64_t size = 0;
    const int used = ReadVarInt(ph.sliced(2), size);
    if (used == 0 || size < std::uint64_t(2 + used) || size > std::uint64_t(FFileSize - pos)) break;
    const QByteArrayView key = ph.first(2);
    const std::int64_t body = pos + 2 + used;
    const std::int64_t bodySize = std::int64_t(size) - 2 - used;
    if (key == "SH") {
      const QByteArrayView b = rd.At(body, std::min<std::int64_t>(bodySize, 32));
      if (b.size() < bodySize && b.size() < 32) break;
      qsizetype p = 4;  // CRC
      if (p >= b.size()) break;
      FStreamVersion = static_cast<std::uint8_t>(b[p++]);
      std::uint64_t v = 0;
      int k = ReadVarInt(b.sliced(p), v);
      if (k == 0) break;
      p += k;
      if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max())) break;
      FFrameCount = std::int64_t(v);
      k = ReadVarInt(b.sliced(p), v);  // beginning silence
      if (k == 0 || p + k + 2 > b.size()) break;
      p += k;
      const auto rateByte = static_cast<std::uint8_t>(b[p++]);
      const auto c = static_cast<std::uint8_t>(b[p++]);
      // The high 3 bits of the rate byte index the same table as SV7; other values are reserved.
      const int rateIndex = rateByte >> 5;
      FSampleRate = rateIndex < 4 ? kSampleRates[rateIndex] : 44100;
      FChannels = c / 16 + 1;
      // mpcenc sets the mid/side bit on mono streams too; it means joint stereo only with two or more.
      if ((c & 0x08) && FChannels >= 2)
        FChannelModeID = mpcModeJointStereo;
      else
        FChannelModeID = FChannels == 1 ? mpcModeMono : FChannels == 2 ? mpcModeStereo : mpcModeMultiChannel;
      FValid = true;
    } else if (key == "EI") {
      const QByteArrayView b = rd.At(body, std::min<std::int64_t>(bodySize, 4));
      if (b.size() < 4) break;
      FProfileID = static_cast<std::uint8_t>(b[0]) >> 4;
      const unsigned major = static_cast<std::uint8_t>(b[1]);
      const unsigned minor = static_cast<std::uint8_t>(b[2]);
      const unsigned build = static_cast<std::uint8_t>(b[3]);
      FEncoder = QStringLiteral("mpcenc - ") + QLatin1String(minor % 10 != 0 ? "beta - " : "stable - ") +
                 QString::asprintf("%u.%u.%u", major, minor, build);
    } else if (key != "RG") {
      break;
    }
    pos += std::int64_t(size);
  }
  return FValid;
}

bool TMusePack::ReadFromFile(const QString& FileName, TTagData* tgData) {
  TFileSource source(FileName);
  return ReadFromSource(source, FileName, tgData);
}

bool TMusePack::ReadFromSource(TFileSource& source, const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  ResetData();
  TagLastError().clear();
  TAPEFamilyFile file;
  if (!OpenAPEFamily(source, FileName, FAPEtag, tgData, kHeadSize, file)) return false;
  const QByteArray& head = file.Head;
  FFileSize = file.FileSize;
  FAudioSize = file.AudioSize();
  if (head.size() < 32) return false;  // too short to be a Musepack file
  const auto* h = reinterpret_cast<const unsigned char*>(head.constData());
  if (int(h[0]) + h[1] + h[2] + h[3] == 'M' + 'P' + 'C' + 'K') {
    FIsSV8 = true;
    ReadSV8(source, head, file.AudioStart);
  } else {
    ReadSV7(h);
  }
  if (!FValid) {
    const std::int64_t size = FFileSize;
    ResetStream();
    FFileSize = size;
    return false;
  }
  ComputeBitRate();
  if (tgData) {
    TTagData& d = *tgData;
    d.Bitrate = QString::number(FBitRate);
    d.Mode = MusepackModeName(FChannelModeID);
    d.SampleRate = QString::number(FSampleRate);
    d.EncoderUsed = FEncoder.isEmpty() ? ProfileName() : FEncoder + QLatin1Char(' ') + ProfileName();
    d.Duration = ClampInt(RoundEven(Duration()));
    d.FileSize = FFileSize;
    d.Version = QString::number(FStreamVersion);
  }
  return true;
}

}  // namespace zeb
