/*
 * Decodes the 23-byte little-endian OptimFROG header that follows the APE tag, and derives
 * duration, bitrate, channels, sample bits, compression and encoder version from it.
 * ReadFromSource resets all state, lets OpenAPEFamily read the tag and the head bytes, then hands
 * those bytes to ParseHeader to fill FHeader. Every getter computes its value on demand from
 * FHeader and FAudioSize, and Valid() rests only on the ID that ParseHeader copies.
 */
#include "formats/stream_optimfrog.h"
#include "formats/format_utils.h"
#include "formats/stream_ape_family.h"

#include "formats/file_source.h"
#include "formats/tag_common.h"


#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace zeb {

namespace {


// Indexed by CompressionID / 8: an ID of 40 gives index 5, "ultra".
constexpr const char* kCompressionNames[] = {"fast", "normal", "high", "extra", "best",
                                             "ultra", "insane", "highnew", "extranew", "bestnew"};
// Indexed by SampleType; negative entries mark floating-point samples.
constexpr int kBitsBySampleType[] = {8, 8, 16, 16, 24, 24, 32, 32, -32, -32, -32};

}  // namespace

void TOptimFrog::ResetData() {
  FFileLength = 0;
  FAudioSize = 0;
  FHeader = TOfrHeader();
  FAPEtag.ResetData();
}

bool TOptimFrog::ParseHeader(const QByteArray& bytes, TOfrHeader& h) {
  // Cleared first so that a rejected buffer leaves a zero ID, which makes Valid() false.
  h = TOfrHeader();
  if (bytes.size() < kHeaderSize || !bytes.startsWith("OFR ")) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  std::memcpy(h.ID, p, 4);
  h.Size = LE32(p + 4);
  h.Length = LE32(p + 8);
  h.HiLength = LE16(p + 12);
  h.SampleType = p[14];
  h.ChannelMode = p[15];
  h.SampleRate = std::int32_t(LE32(p + 16));
  h.EncoderID = LE16(p + 20);
  h.CompressionID = p[22];
  return true;
}

bool TOptimFrog::Valid() const { return std::memcmp(FHeader.ID, "OFR ", 4) == 0; }

std::int64_t TOptimFrog::Samples() const {
  if (!Valid()) return 0;
  // Joins the 48-bit count of all channels' samples. Shifting right by the channel mode divides by
  // the channel count: 882 000 with mode 1 gives 441 000.
  const std::uint64_t total = FHeader.Length + (std::uint64_t(FHeader.HiLength) << 32);
  // The channel mode is a shift count; a damaged header must not shift past the width.
  return FHeader.ChannelMode < 48 ? std::int64_t(total >> FHeader.ChannelMode) : 0;
}

double TOptimFrog::Duration() const {
  if (FHeader.SampleRate <= 0) return 0;
  return double(Samples()) / FHeader.SampleRate;
}

int TOptimFrog::Bitrate() const {
  const double duration = Duration();
  if (duration <= 0) return 0;
  // A negative audio size counts as zero. For example, 5 000 000 bytes over 100 s give 400 kbit/s.
  const std::int64_t audioBytes = std::max<std::int64_t>(0, FAudioSize);
  return RoundToInt(double(audioBytes) * 8 / duration / 1000);
}

int TOptimFrog::Channels() const {
  // Modes above 1 count as unknown here, even though Samples() still shifts by them.
  if (!Valid() || FHeader.ChannelMode > 1) return 0;
  return FHeader.ChannelMode + 1;
}

QString TOptimFrog::ChannelMode() const {
  switch (Channels()) {
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    default: return QStringLiteral("Unknown");
  }
}

int TOptimFrog::Bits() const {
  if (!Valid() || FHeader.SampleType >= std::size(kBitsBySampleType)) return 0;
  return kBitsBySampleType[FHeader.SampleType];
}

QString TOptimFrog::Compression() const {
  const unsigned mode = FHeader.CompressionID / 8u;
  if (!Valid() || mode >= std::size(kCompressionNames)) return {};
  return QLatin1String(kCompressionNames[mode]);
}

QString TOptimFrog::Version() const {
  if (!Valid()) return {};
  // For EncoderID 784: 784 / 16 = 49, plus 4500 is 4549, printed as "4.549".
  return QString::asprintf("%5.3f", (FHeader.EncoderID / 16 + 4500) / 1000.0);
}

bool TOptimFrog::ReadFromFile(const QString& FileName, TTagData* tgData) {
  TFileSource source(FileName);
  return ReadFromSource(source, FileName, tgData);
}

bool TOptimFrog::ReadFromSource(TFileSource& source, const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  // Cleared before opening, so a failed read leaves no values from an earlier file.
  ResetData();
  TAPEFamilyFile file;
  if (!OpenAPEFamily(source, FileName, FAPEtag, tgData, kHeaderSize, file)) return false;
  FFileLength = file.FileSize;
  FAudioSize = file.AudioSize();
  if (!ParseHeader(file.Head, FHeader)) {
    // Without a valid header the read still succeeds, and only the file size is reported.
    if (tgData) tgData->FileSize = FFileLength;
    return true;
  }
  if (tgData) {
    tgData->Bitrate = QString::number(Bitrate());
    tgData->Mode = ChannelMode();
    tgData->SampleRate = QString::number(FHeader.SampleRate);
    tgData->EncoderUsed = Compression();
    tgData->Duration = RoundToInt(Duration());
    tgData->FileSize = FFileLength;
    tgData->Bits = Bits();
    tgData->Version = Version();
  }
  return true;
}

}  // namespace zeb
