#include "formats/stream_wav.h"
#include "formats/format_utils.h"

#include "formats/file_source.h"
#include "formats/tag_common.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zeb {

namespace {

constexpr std::int64_t kFirstRead = 4096;  // the usual header, fmt/fact/LIST chunks included
constexpr int kMaxChunks = 64;              // chunks looked at before giving up on finding "data"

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
  if (first.size() < 12 || !first.startsWith("RIFF") || first.sliced(8, 4) != "WAVE") return true;

  bool fmt = false;
  bool data = false;
  std::int64_t pos = 12;
  for (int n = 0; n < kMaxChunks && !data && pos + 8 <= fileSize; ++n) {
    const QByteArray head = Bytes(f, pos, 8);
    if (head.isEmpty()) break;
    const std::int64_t size = LE32(Bytes(head) + 4);
    const std::int64_t body = pos + 8;
    const QByteArray id = head.left(4);
    if (id == "fmt " && size >= 16 && !fmt) {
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
      FSampleNumber = LE32(Bytes(b));
    } else if (id == "data") {
      data = true;
      FHeaderSize = body;
      FDataSize = std::clamp<std::int64_t>(fileSize - body, 0, size);
    }
    pos = body + size + (size & 1);  // chunks are padded to an even length
  }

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
