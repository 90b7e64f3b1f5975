/*
 * Reads the 22-byte "TTA1" header that follows the APE tag and derives duration, bitrate and
 * compression ratio once, at read time. The results go into fields that the getters return as
 * stored. ResetData runs first, so a file without a valid header leaves every audio field at zero.
 */
#include "formats/stream_tta.h"
#include "formats/format_utils.h"
#include "formats/stream_ape_family.h"

#include "formats/file_source.h"
#include "formats/tag_common.h"


#include <algorithm>
#include <climits>
#include <cmath>

namespace zeb {

namespace {

constexpr int kHeaderSize = 22;  // "TTA1", format, channels, bits, sample rate, samples, CRC


}  // namespace

void TTTAFile::ResetData() {
  FFileSize = 0;
  FValid = false;
  FAudioFormat = FChannels = FBits = 0;
  FSampleRate = FSamples = FCRC32 = 0;
  FBitrate = 0;
  FDuration = FRatio = 0;
  FAPEtag.ResetData();
}

QString TTTAFile::ChannelMode() const {
  if (FChannels <= 0) return QStringLiteral("Unknown");
  if (FChannels == 1) return QStringLiteral("Mono");
  if (FChannels == 2) return QStringLiteral("Stereo");
  return QStringLiteral("Multi Channel");
}

bool TTTAFile::ReadFromFile(const QString& FileName, TTagData* tgData) {
  TFileSource source(FileName);
  return ReadFromSource(source, FileName, tgData);
}

bool TTTAFile::ReadFromSource(TFileSource& source, const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  ResetData();
  TAPEFamilyFile file;
  if (!OpenAPEFamily(source, FileName, FAPEtag, tgData, kHeaderSize, file)) return false;
  const QByteArray& h = file.Head;
  FFileSize = file.FileSize;
  if (h.size() < kHeaderSize || !h.startsWith("TTA1")) {
    if (tgData) tgData->FileSize = FFileSize;
    return true;
  }

  const auto* p = reinterpret_cast<const unsigned char*>(h.constData());
  FValid = true;
  // The fields follow the 4-byte ID at offsets 4, 6, 8 (16-bit) and 10, 14, 18 (32-bit).
  FAudioFormat = LE16(p + 4);
  FChannels = LE16(p + 6);
  FBits = LE16(p + 8);
  FSampleRate = LE32(p + 10);
  FSamples = LE32(p + 14);
  FCRC32 = LE32(p + 18);

  // Clamped so that a negative audio size cannot make the bitrate or the ratio negative.
  const std::int64_t audioBytes = std::max<std::int64_t>(0, file.AudioSize());
  // For example, 441 000 samples at 44 100 Hz last 10 s, and 1 500 000 audio bytes then give 1200
  // kbit/s.
  if (FSamples > 0 && FSampleRate > 0) {
    FDuration = double(FSamples) / FSampleRate;
    FBitrate = RoundToInt(double(audioBytes) * 8 / FDuration / 1000);
  }
  // For 16-bit stereo, 441 000 samples make 1 764 000 PCM bytes, so 1 500 000 bytes give a ratio
  // of about 0.85. Without a positive size the ratio stays 0.
  const double pcmBytes = double(FSamples) * FChannels * FBits / 8;
  if (pcmBytes > 0) FRatio = audioBytes / pcmBytes;

  if (tgData) {
    tgData->Bitrate = QString::number(FBitrate);
    tgData->Mode = ChannelMode();
    tgData->SampleRate = QString::number(FSampleRate);
    tgData->Duration = RoundToInt(FDuration);
    tgData->FileSize = FFileSize;
    tgData->Bits = FBits;
  }
  return true;
}

}  // namespace zeb
