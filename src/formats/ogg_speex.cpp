/*
 * Decodes the Speex identification packet into a SpeexHeader and keeps mode, channel count and
 * sample rate. From these and the sample count that TOggFile holds it derives the whole-second
 * duration and the bit rate. HeaderPacketCount uses extra_headers, so it depends on a successful
 * parse.
 */
#include "formats/ogg_speex.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace zeb {

namespace {
// More extra header packets than this are taken for audio pages and copied as they are.
constexpr int kMaxExtraHeaders = 255;
}  // namespace

bool TSpeexVorbis::ParseIdentification(QByteArrayView packet) {
  if (packet.size() < 80 || std::memcmp(packet.data(), "Speex   ", 8) != 0) return false;
  const char* p = packet.data();
  SpeexHeader h;
  std::memcpy(h.ID, p, 8);
  std::memcpy(h.Version, p + 8, 20);
  std::int32_t* fields[] = {&h.version_id, &h.header_size, &h.rate, &h.mode, &h.mode_bitstream_version,
                            &h.channels, &h.bitrate, &h.frame_size, &h.vbr, &h.frames_per_packet,
                            &h.extra_headers, &h.reserved1, &h.reserved2};
  // Thirteen 4-byte fields from offset 28 end at byte 80, the minimum size checked above.
  for (int i = 0; i < 13; ++i) *fields[i] = qFromLittleEndian<std::int32_t>(p + 28 + 4 * i);
  if (h.rate <= 0 || h.channels <= 0) return false;
  FHeader = h;
  FModeID = h.mode;
  FChannels = h.channels;
  FSampleRate = h.rate;
  return true;
}

int TSpeexVorbis::HeaderPacketCount() const {
  // Example: extra_headers -3 gives 1 and 1000 gives 256.
  return 1 + std::clamp(FHeader.extra_headers, 0, kMaxExtraHeaders);
}

void TSpeexVorbis::ResetCodec() {
  FHeader = SpeexHeader();
  FModeID = 0;
  FChannels = 0;
  FSampleRate = 0;
}

int TSpeexVorbis::Duration() const {
  return FSamples > 0 && FSampleRate > 0 ? RoundToInt(double(FSamples) / FSampleRate) : 0;
}

int TSpeexVorbis::BitRate() const {
  const int d = Duration();
  // The duration is already rounded, so a stream under half a second gives duration 0 and bit rate
  // 0.
  return d > 0 ? RoundToInt(double(FFileSize) / d / 125) : 0;
}

QString TSpeexVorbis::ChannelMode() const {
  static const char* const bands[] = {"narrowband", "wideband", "u-wideband"};
  // Example: two channels in mode 1 give "2/wideband", and mode 5 gives "2/Other".
  const QString band = FModeID >= 0 && FModeID <= 2 ? QString::fromLatin1(bands[FModeID]) : QStringLiteral("Other");
  return QString::number(FChannels) + '/' + band;
}

void TSpeexVorbis::FillRecord(TTagData* tgData) const {
  tgData->Bitrate = QString::number(BitRate());
  tgData->Mode = ChannelMode();
  tgData->SampleRate = QString::number(FSampleRate);
  tgData->Duration = Duration();
}

}  // namespace zeb
