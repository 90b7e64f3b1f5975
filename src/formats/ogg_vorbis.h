#pragma once
// Ogg Vorbis: stream properties from the identification header and the last granule position, and
// the Vorbis comment (read, rewritten, cleared through TOggFile).
#include "formats/ogg_file.h"

namespace zeb {

// The identification packet, 30 bytes.
struct VorbisHeader {
  char ID[7] = {};                   // byte 1 and "vorbis"
  std::uint32_t BitstreamVersion = 0;
  std::uint8_t ChannelMode = 0;      // channel count
  std::int32_t SampleRate = 0;
  std::int32_t BitRateMaximal = 0, BitRateNominal = 0, BitRateMinimal = 0;
  std::uint8_t BlockSize = 0, StopFlag = 0;
};

class TOggVorbis : public TOggFile {
 public:
  int ChannelModeID() const { return FChannelModeID; }
  int SampleRate() const { return FSampleRate; }
  int BitRateNominal() const { return FBitRateNominal; }  // kbit/s
  double Duration() const;                                // seconds
  int BitRate() const;                                    // average, kbit/s
  QString ChannelMode() const;
  const VorbisHeader& Header() const { return FHeader; }

 protected:
  bool ParseIdentification(QByteArrayView packet) override;
  int HeaderPacketCount() const override { return 2; }  // comment and setup
  QByteArrayView CommentHeader() const override { return QByteArrayView("\x03vorbis", 7); }
  bool FramingByte() const override { return true; }
  void ResetCodec() override;
  void FillRecord(TTagData* tgData) const override;

 private:
  VorbisHeader FHeader;
  int FChannelModeID = 0;
  int FSampleRate = 0;
  int FBitRateNominal = 0;
};

}  // namespace zeb
