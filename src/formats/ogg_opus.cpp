/*
 * Decodes the Opus identification packet into an OpusHeader and the codec fields. It also turns
 * the sample count that TOggFile holds into the duration and the average bit rate that FillRecord
 * copies into the tag record. A failed parse leaves the fields as they were; ResetCodec sets them
 * back to zero.
 */
#include "formats/ogg_opus.h"

#include <QtEndian>

#include <cstring>

namespace zeb {

bool TOggOpus::ParseIdentification(QByteArrayView packet) {
  if (packet.size() < 19 || std::memcmp(packet.data(), "OpusHead", 8) != 0) return false;
  const char* p = packet.data();
  OpusHeader h;
  std::memcpy(h.ID, p, 8);
  h.Version = std::uint8_t(p[8]);
  h.ChannelMode = std::uint8_t(p[9]);
  h.PreSkip = qFromLittleEndian<std::uint16_t>(p + 10);
  h.SampleRate = qFromLittleEndian<std::uint32_t>(p + 12);
  h.OutputGain = qFromLittleEndian<std::int16_t>(p + 16);
  h.MappingFamily = std::uint8_t(p[18]);
  // A channel count of 0 rejects the packet, so ChannelMode answers "Unknown" only after a reset.
  if (h.ChannelMode == 0) return false;
  FHeader = h;
  FChannelModeID = h.ChannelMode;
  FVersion = h.Version;
  return true;
}

void TOggOpus::ResetCodec() {
  FHeader = OpusHeader();
  FChannelModeID = 0;
  FVersion = 0;
}

double TOggOpus::Duration() const { return FSamples > 0 ? double(FSamples) / 48000 : 0; }

int TOggOpus::BitRate() const {
  const double d = Duration();
  // Bytes per second divided by 125 gives kbit/s: 1,000,000 bytes over 40 s is 25,000 B/s, which
  // gives 200.
  return d > 0 ? RoundToInt(double(FFileSize) / d / 125) : 0;
}

QString TOggOpus::ChannelMode() const {
  switch (FChannelModeID) {
    case 0: return QStringLiteral("Unknown");
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    default: return QStringLiteral("Multi-Channel (%1)").arg(FChannelModeID);
  }
}

void TOggOpus::FillRecord(TTagData* tgData) const {
  tgData->Bitrate = QString::number(BitRate());
  tgData->Mode = ChannelMode();
  tgData->SampleRate = QStringLiteral("48000");
  tgData->Duration = RoundToInt(Duration());
  tgData->Version = QString::number(FVersion);
}

}  // namespace zeb
