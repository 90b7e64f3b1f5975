/*
 * Decodes the Vorbis identification packet into a VorbisHeader and keeps channel count, sample
 * rate and nominal bit rate in kbit/s. Duration comes from the sample count that TOggFile holds;
 * without it, the nominal bit rate gives an estimate. BitRate is always recomputed from file size
 * and that duration.
 */
#include "formats/ogg_vorbis.h"

#include <QtEndian>

#include <cstring>

namespace zeb {

bool TOggVorbis::ParseIdentification(QByteArrayView packet) {
  // The fields read below end at byte 29, so 30 bytes is the minimum packet size.
  if (packet.size() < 30 || std::memcmp(packet.data(), "\x01vorbis", 7) != 0) return false;
  const char* p = packet.data();
  VorbisHeader h;
  std::memcpy(h.ID, p, 7);
  h.BitstreamVersion = qFromLittleEndian<std::uint32_t>(p + 7);
  h.ChannelMode = std::uint8_t(p[11]);
  h.SampleRate = qFromLittleEndian<std::int32_t>(p + 12);
  h.BitRateMaximal = qFromLittleEndian<std::int32_t>(p + 16);
  h.BitRateNominal = qFromLittleEndian<std::int32_t>(p + 20);
  h.BitRateMinimal = qFromLittleEndian<std::int32_t>(p + 24);
  h.BlockSize = std::uint8_t(p[28]);
  h.StopFlag = std::uint8_t(p[29]);
  // A zero channel count or a non-positive rate rejects the packet; a later Duration would
  // otherwise divide by it.
  if (h.ChannelMode == 0 || h.SampleRate <= 0) return false;
  FHeader = h;
  FChannelModeID = h.ChannelMode;
  FSampleRate = h.SampleRate;
  // Example: a nominal rate of 128000 bit/s is kept as 128; zero or negative means unset and is
  // kept as 0.
  FBitRateNominal = h.BitRateNominal > 0 ? RoundToInt(h.BitRateNominal / 1000.0) : 0;
  return true;
}

void TOggVorbis::ResetCodec() {
  FHeader = VorbisHeader();
  FChannelModeID = 0;
  FSampleRate = 0;
  FBitRateNominal = 0;
}

double TOggVorbis::Duration() const {
  // Example: 441000 samples at 44100 Hz give 10 seconds.
  if (FSamples > 0 && FSampleRate > 0) return double(FSamples) / FSampleRate;
  // Without a granule position the nominal bit rate gives an estimate.
  if (FBitRateNominal > 0 && FChannelModeID > 0)
    return double(FFileSize) / FBitRateNominal / FChannelModeID / 125 * 2;
  return 0;
}

int TOggVorbis::BitRate() const {
  const double d = Duration();
  return d > 0 ? RoundToInt(double(FFileSize) / d / 125) : 0;
}

QString TOggVorbis::ChannelMode() const {
  switch (FChannelModeID) {
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    // Any count above two, which ParseIdentification accepts, also reports "Unknown".
    default: return QStringLiteral("Unknown");
  }
}

void TOggVorbis::FillRecord(TTagData* tgData) const {
  tgData->Bitrate = QString::number(BitRate());
  tgData->NominalBitRate = FBitRateNominal;
  tgData->Mode = ChannelMode();
  tgData->SampleRate = QString::number(FSampleRate);
  tgData->Duration = RoundToInt(Duration());
}

}  // namespace zeb
