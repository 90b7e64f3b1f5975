#include "formats/stream_wav.h"
#include "formats/format_utils.h"

#include "formats/file_source.h"
#include "formats/tag_common.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

namespace zeb {

namespace {

constexpr std::int64_t kFirstRead = 4096;  // the usual header, fmt/fact/LIST chunks included
constexpr int kMaxChunks = 64;              // chunks looked at before giving up on finding "data"
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFFu;  // RF64/BW64: the real size is in the "ds64" chunk
constexpr std::uint64_t kMaxSize = std::uint64_t(1) << 62;  // larger 64-bit sizes are damage

const unsigned char* Bytes(const QByteArray& a) { return reinterpret_cast<const unsigned char*>(a.constData()); }

// The bytes [offset, offset + count) of the file: from the source's windows when they hold them,
// else by one more read. Empty when they are not all present.
QByteArray Bytes(TFileSource& f, std::int64_t offset, std::int64_t count) {
  QByteArray holder;
  const QByteArrayView b = f.Bytes(offset, count, holder);
  return b.size() == count ? b.toByteArray() : QByteArray();
}

}  // namespace

void TWAVfile::ResetData() { *this = TWAVfile(); }

QString TWAVfile::Format() const {
  switch (FFormatID) {
    case 1: return QStringLiteral("Windows PCM");
    case 2: return QStringLiteral("Microsoft ADPCM");
    case 6: return QStringLiteral("A-LAW");
    case 7: return QStringLiteral("MU-LAW");
    case 17: return QStringLiteral("DVI/IMA ADPCM");
    case 85: return QStringLiteral("MPEG Layer III");
    default: return {};
  }
}

QString TWAVfile::ChannelMode() const {
  switch (FChannelNumber) {
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    default: return QStringLiteral("Unknown");
  }
}

double TWAVfile::Duration() const {
  if (FSampleNumber > 0 && FSampleRate > 0) return double(FSampleNumber) / FSampleRate;
  if (FBytesPerSecond > 0) return double(FDataSize) / FBytesPerSecond;
  return 0;
}

bool TWAVfile::ReadFromFile(const QString& FileName, TTagData* tgData) {
  TFileSource source(FileName);
  return ReadFromSource(source, tgData);
}

bool TWAVfile::ReadFromSource(TFileSource& f, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  ResetData();
  if (!f.IsOpen()) {
    TagLastError() = f.ErrorString();
    return false;
  }
  const std::int64_t fileSize = f.Size();
  QByteArray holder;
  const QByteArrayView first = f.Bytes(0, std::min(fileSize, kFirstRead), holder);
  if (first.size() != std::min(fileSize, kFirstRead)) {
    TagLastError() = f.ErrorString();
    return false;
  }
  if (first.size() < 12 || first.sliced(8, 4) != "WAVE") return true;
  // RF64 and BW64 share RIFF's chunks but keep the sizes that outgrow 32 bits in a "ds64" chunk first:
  // a chunk whose 32-bit size is 0xFFFFFFFF takes its size from there.
  const bool wide = first.startsWith("RF64") || first.startsWith("BW64");
  if (!first.startsWith("RIFF") && !wide) return true;
  std::int64_t wideDataSize = -1;
  std::int64_t wideSampleCount = 0;
  std::vector<std::pair<QByteArray, std::int64_t>> wideSizes;  // the other chunks the table names

  bool fmt = false;
  bool data = false;
  bool fact = false;
  std::int64_t pos = 12;
  for (int n = 0; n < kMaxChunks && !data && pos + 8 <= fileSize; ++n) {
    const QByteArray head = Bytes(f, pos, 8);
    if (head.isEmpty()) break;
    std::int64_t size = LE32(Bytes(head) + 4);
    const std::int64_t body = pos + 8;
    const QByteArray id = head.left(4);
    if (wide && size == kSizeInDs64) {
      if (id == "data" && wideDataSize >= 0) size = wideDataSize;
      for (const auto& [chunk, wideSize] : wideSizes)
        if (chunk == id) size = wideSize;
    }
    if (wide && n == 0 && id == "ds64" && size >= 24) {
      // RIFF size, data size and sample count (64 bits each), then a table of other chunks' sizes.
      const QByteArray b = Bytes(f, body, size >= 28 ? 28 : 24);
      if (b.isEmpty()) break;
      wideDataSize = std::int64_t(std::min<std::uint64_t>(LE64(Bytes(b) + 8), kMaxSize));
      wideSampleCount = std::int64_t(std::min<std::uint64_t>(LE64(Bytes(b) + 16), kMaxSize));
      const std::int64_t entries = b.size() < 28 ? 0 : std::min<std::int64_t>(LE32(Bytes(b) + 24), (size - 28) / 12);
      for (std::int64_t i = 0; i < std::min<std::int64_t>(entries, kMaxChunks); ++i) {
        const QByteArray e = Bytes(f, body + 28 + 12 * i, 12);
        if (e.isEmpty()) break;
        wideSizes.emplace_back(e.left(4), std::int64_t(std::min<std::uint64_t>(LE64(Bytes(e) + 4), kMaxSize)));
      }
    } else if (id == "fmt " && size >= 16 && !fmt) {
      const QByteArray b = Bytes(f, body, 16);
      if (b.isEmpty()) break;
      const unsigned char* p = Bytes(b);
      FFormatID = LE16(p);
      FChannelNumber = LE16(p + 2);
      FSampleRate = LE32(p + 4);
      FBytesPerSecond = LE32(p + 8);
      FBlockAlign = LE16(p + 12);
      FBitsPerSample = LE16(p + 14);
      fmt = true;
    } else if (id == "fact" && size >= 4) {
      const QByteArray b = Bytes(f, body, 4);
      if (b.isEmpty()) break;
      const std::uint32_t count = LE32(Bytes(b));
      FSampleNumber = wide && count == kSizeInDs64 ? wideSampleCount : count;
      fact = true;
    } else if (id == "data") {
      data = true;
      FHeaderSize = body;
      FDataSize = std::clamp<std::int64_t>(fileSize - body, 0, size);
    }
    pos = body + size + (size & 1);  // chunks are padded to an even length
  }
  if (!fact && wide) FSampleNumber = wideSampleCount;

  FValid = fmt && (FChannelNumber == 1 || FChannelNumber == 2);
  if (!FValid) {
    ResetData();
    return true;
  }
  FFileSize = fileSize;
  if (!data) FHeaderSize = fileSize;
  if (tgData) {
    tgData->Bitrate = QString::number(FBytesPerSecond);
    tgData->SampleRate = QString::number(FSampleRate);
    tgData->Mode = ChannelMode();
    tgData->EncoderUsed = Format();
    tgData->Bits = FBitsPerSample;
    tgData->Duration = RoundToInt(Duration());
    tgData->FileSize = FFileSize;
  }
  return true;
}

}  // namespace zeb
