/*
 * Reads the stream properties of a Monkey's Audio file. OpenAPEFamily places the audio between the
 * tags and hands over its first kHeadSize bytes. ReadHeader parses either the old fixed header or
 * the descriptor with its following header. Derive then computes names, peak ratio, duration,
 * bitrate and validity, and FillRecord copies them into the record. ResetStream clears only the
 * stream fields, so the tag and the sizes survive an invalid stream.
 */
#include "formats/stream_monkey.h"
#include "formats/format_utils.h"
#include "formats/stream_ape_family.h"


#include <cmath>
#include <limits>

#include "formats/file_source.h"
#include "formats/tag_common.h"

namespace zeb {

namespace {

// 128 bytes hold either layout (36, or 52 + 24), so one read is usually enough.
constexpr int kHeadSize = 128;        // old header 36 bytes; descriptor 52 + header 24
constexpr int kDescriptorSize = 52;
constexpr int kNewHeaderSize = 24;


// (frames - 1) * blocks per frame + final frame blocks, or 0 without frames or beyond 64 bits.
std::int64_t TotalSamplesOf(std::uint32_t frames, std::uint32_t blocksPerFrame, std::uint32_t finalBlocks) {
  if (frames == 0) return 0;
  // (2^32 - 1) squared plus 2^32 - 1 stays below 2^64. Example: 10 frames of 73728 blocks, final
  // 1000, gives 664552.
  const std::uint64_t total = std::uint64_t(frames - 1) * blocksPerFrame + finalBlocks;  // < 2^64
  if (total > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return 0;
  return std::int64_t(total);
}

}  // namespace

QString TMonkey::CompressionName(int level) {
  // 2500 gives "2500" and 2000 gives "Normal". A negative multiple of 1000 passes this test and
  // maps to "Unknown".
  if (level % 1000 != 0 || level > 6000) return QString::number(level);
  static const char* const kNames[] = {"Unknown", "Fast", "Normal", "High", "Extra High", "Insane", "BrainDead"};
  return QLatin1String(level >= 0 ? kNames[level / 1000] : kNames[0]);
}

void TMonkey::ResetData() {
  ResetStream();
  FAPEtag.ResetData();
  FFileSize = 0;
  FAudioSize = 0;
}

void TMonkey::ResetStream() {
  FValid = false;
  FVersion = 0;
  FVersionStr.clear();
  FBitrate.clear();
  FChannels = 0;
  FSampleRate = 0;
  FBits = 0;
  FPeakLevel = 0;
  FPeakLevelRatio = 0;
  FTotalSamples = 0;
  FDuration = 0;
  FCompressionMode = 0;
  FCompressionModeStr.clear();
  FFormatFlags = 0;
  FHasPeakLevel = false;
  FHasSeekElements = false;
  FWavNotStored = false;
}

// Reads the header fields from head, the first bytes of the stream, which starts at base in f;
// false when the file is not Monkey's Audio or its header is cut short.
bool TMonkey::ReadHeader(TFileSource& f, const QByteArray& head, std::int64_t base) {
  const auto* h = reinterpret_cast<const unsigned char*>(head.constData());
  if (head.size() < 6 || head.first(4) != "MAC ") return false;
  FVersion = LE16(h + 4);
  // 3990 becomes "3.99".
  FVersionStr = QByteArray::number(FVersion / 1000.0, 'f', 2);

  std::uint32_t frames = 0, blocksPerFrame = 0, finalBlocks = 0;
  // Versions before 3980 keep a fixed 36-byte header right after the version field.
  if (FVersion < 3980) {
    if (head.size() < 36) return false;
    FCompressionMode = LE16(h + 6);
    FFormatFlags = LE16(h + 8);
    FChannels = LE16(h + 10);
    FSampleRate = int(std::min<std::uint32_t>(LE32(h + 12), std::numeric_limits<int>::max()));
    frames = LE32(h + 24);
    finalBlocks = LE32(h + 28);
    FPeakLevel = LE32(h + 32);
    // The bit depth comes from the flags. Blocks per frame depend on the version, and for 3800 to
    // 3899 on the compression level.
    FBits = (FFormatFlags & 0x08) ? 24 : (FFormatFlags & 0x01) ? 8 : 16;
    if (FVersion >= 3950)
      blocksPerFrame = 294912;
    else if (FVersion >= 3900 || (FVersion >= 3800 && FCompressionMode == 4000))
      blocksPerFrame = 73728;
    else
      blocksPerFrame = 9216;
  } else {
    if (head.size() < kDescriptorSize) return false;
    // The header's offset counts from the stream's start; its length is capped at 24 bytes.
    const std::int64_t headerAt = LE32(h + 8);  // descriptor bytes: the header follows them
    const int headerBytes = int(std::min<std::uint32_t>(LE32(h + 12), kNewHeaderSize));
    QByteArray header;
    // The header is usually within head; otherwise a second read fetches it from the file at base
    // + headerAt.
    if (headerAt + headerBytes <= head.size()) {
      header = head.sliced(headerAt, headerBytes);
    } else {
      QByteArray holder;
      header = f.Bytes(base + headerAt, headerBytes, holder).toByteArray();
    }
    if (header.size() < headerBytes) return false;
    // Fields missing from a short header read as 0, which can leave the stream invalid.
    header.append(QByteArray(kNewHeaderSize - header.size(), '\0'));  // a shorter header: rest is 0
    const auto* p = reinterpret_cast<const unsigned char*>(header.constData());
    FCompressionMode = LE16(p);
    FFormatFlags = LE16(p + 2);
    blocksPerFrame = LE32(p + 4);
    finalBlocks = LE32(p + 8);
    frames = LE32(p + 12);
    FBits = LE16(p + 16);
    FChannels = LE16(p + 18);
    FSampleRate = int(std::min<std::uint32_t>(LE32(p + 20), std::numeric_limits<int>::max()));
  }
  FHasPeakLevel = FFormatFlags & 0x04;
  FHasSeekElements = FFormatFlags & 0x10;
  FWavNotStored = FFormatFlags & 0x20;
  FTotalSamples = TotalSamplesOf(frames, blocksPerFrame, finalBlocks);
  return true;
}

void TMonkey::Derive() {
  FCompressionModeStr = CompressionName(FCompressionMode);
  // Example: 16 bits with peak 16384 gives 50%. The min keeps the shift below 63.
  if (FBits > 0) FPeakLevelRatio = FPeakLevel / double(std::int64_t(1) << std::min(FBits - 1, 62)) * 100.0;
  if (FSampleRate > 0) FDuration = double(FTotalSamples) / FSampleRate;
  if (FDuration > 0) {
    const std::int64_t audioBytes = std::max<std::int64_t>(0, FAudioSize);
    // Uses only the audio bytes between the tags: 10,000,000 bytes over 100 s gives 800 kbit/s.
    FBitrate = QString::number(RoundEven(audioBytes / 1000.0 * 8.0 / FDuration));
  }
  FValid = FBits > 0 && FSampleRate > 0 && FTotalSamples > 0 && FChannels > 0;
}

void TMonkey::FillRecord(TTagData& d) const {
  d.Bitrate = FBitrate;
  // 0 or more than two channels gives "Unknown".
  d.Mode = FChannels == 1 ? QStringLiteral("Mono") : FChannels == 2 ? QStringLiteral("Stereo") : QStringLiteral("Unknown");
  d.SampleRate = FSampleRate > 0 ? QString::number(FSampleRate) : QString();
  d.EncoderUsed = FCompressionModeStr;
  d.Duration = ClampInt(RoundEven(FDuration));
  d.FileSize = FFileSize;
  d.Version = FVersion > 0 ? QString::number(FVersion) : QString();
}

bool TMonkey::ReadFromFile(const QString& FileName, TTagData* tgData, bool bReadApetag) {
  TFileSource source(FileName);
  return ReadFromSource(source, FileName, tgData, bReadApetag);
}

bool TMonkey::ReadFromSource(TFileSource& source, const QString& FileName, TTagData* tgData, bool bReadApetag) {
  const TTagErrorScope errors(FLastError);
  ResetData();
  TagLastError().clear();
  TAPEFamilyFile file;
  // APL link reads pass false, so the link's tag values in tgData stay.
  if (!OpenAPEFamily(source, FileName, FAPEtag, tgData, kHeadSize, file, bReadApetag)) return false;
  FFileSize = file.FileSize;
  FAudioSize = file.AudioSize();
  // AudioStart is the base, so the header offset counts from after any ID3v2 tag.
  if (ReadHeader(source, file.Head, file.AudioStart)) Derive();
  // FFileSize and FAudioSize survive, so the record still gets the file size.
  if (!FValid) ResetStream();  // a damaged or foreign file shows no properties
  if (tgData) FillRecord(*tgData);
  return FValid;
}

}  // namespace zeb
