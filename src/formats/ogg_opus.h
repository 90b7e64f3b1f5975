#pragma once
// Ogg Opus: stream properties from the identification header and the last granule position, and
// the Vorbis comment of the "OpusTags" packet (read, rewritten, cleared through TOggFile). Data
// after the entry list of that packet is carried over by rewrites.
#include "formats/ogg_file.h"

namespace zeb {

// The identification packet, 19 bytes (a channel-mapping table may follow).
struct OpusHeader {
  char ID[8] = {};                   // "OpusHead"
  std::uint8_t Version = 0;
  std::uint8_t ChannelMode = 0;      // channel count
  std::uint16_t PreSkip = 0;
  std::uint32_t SampleRate = 0;      // rate of the encoder's input
  std::int16_t OutputGain = 0;
  std::uint8_t MappingFamily = 0;
};

class TOggOpus : public TOggFile {
 public:
  int ChannelModeID() const { return FChannelModeID; }
  int SampleRate() const { return 48000; }  // Opus always decodes at 48 kHz
  int Version() const { return FVersion; }
  double Duration() const;
  int BitRate() const;
  QString ChannelMode() const;
  const OpusHeader& Header() const { return FHeader; }

 protected:
  bool ParseIdentification(QByteArrayView packet) override;
  int HeaderPacketCount() const override { return 1; }
  QByteArrayView CommentHeader() const override { return QByteArrayView("OpusTags", 8); }
  void ResetCodec() override;
  void FillRecord(TTagData* tgData) const override;

 private:
  OpusHeader FHeader;
  int FChannelModeID = 0;
  int FVersion = 0;
};

}  // namespace zeb
