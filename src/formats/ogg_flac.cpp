#include "formats/ogg_flac.h"

#include "formats/file_source.h"
#include "formats/ogg_page.h"

#include <algorithm>
#include <cstring>

namespace zeb {

namespace {

// The identification packet: 0x7F, "FLAC", mapping version 1.x, the number of header packets that
// follow (16-bit big-endian, 0 = not given), "fLaC" and the STREAMINFO block (4-byte header, 34 bytes).
constexpr qsizetype kIdentSize = 51;
// Header packets read behind the identification packet at most: the comment comes first, and only
// the count of those after it is needed (where the audio starts).
constexpr int kMaxHeaderPackets = 64;

}  // namespace

bool TOggFLAC::Recognize(TFileSource& source) {
  TOggPage page;
  if (!ReadOggPageHeader(source, 0, &page) || page.Continued()) return false;
  char head[5];
  return source.Read(page.HeaderSize(), 5, head) == 5 && std::memcmp(head, "\x7F" "FLAC", 5) == 0;
}

bool TOggFLAC::ParseIdentification(QByteArrayView packet) {
  const auto* p = reinterpret_cast<const unsigned char*>(packet.data());
  if (packet.size() < kIdentSize || std::memcmp(p, "\x7F" "FLAC", 5) != 0 || p[5] != 1 ||
      std::memcmp(p + 9, "fLaC", 4) != 0 || (p[13] & 0x7F) != TFLACfile::btStreamInfo || ReadBE24(p + 14) != 34)
    return false;
  const TFlacStreamInfo info = DecodeFlacStreamInfo(p + 17);
  if (info.sampleRate == 0) return false;
  FInfo = info;
  FHeaderPackets = (p[7] << 8) | p[8];
  return true;
}

int TOggFLAC::HeaderPacketCount() const { return std::clamp(FHeaderPackets, 1, kMaxHeaderPackets); }

qsizetype TOggFLAC::CommentStart(QByteArrayView packet) const {
  return packet.size() >= 4 && (static_cast<unsigned char>(packet[0]) & 0x7F) == TFLACfile::btVorbisComment ? 4 : -1;
}

void TOggFLAC::ResetCodec() {
  FInfo = TFlacStreamInfo();
  FHeaderPackets = 0;
}

double TOggFLAC::Duration() const {
  const std::int64_t samples = TotalSamples();
  return samples > 0 && FInfo.sampleRate > 0 ? double(samples) / FInfo.sampleRate : 0;
}

int TOggFLAC::BitRate() const {
  const double d = Duration();
  return d > 0 ? RoundToInt(double(FFileSize) / d / 125) : 0;
}

void TOggFLAC::FillRecord(TTagData* tgData) const {
  tgData->Bitrate = QString::number(BitRate());
  tgData->Mode = ChannelMode();
  tgData->SampleRate = QString::number(FInfo.sampleRate);
  tgData->Duration = RoundToInt(Duration());
  tgData->Bits = FInfo.bitsPerSample;
}

}  // namespace zeb
