#pragma once
// FLAC in Ogg (.oga, and .ogg files whose first packet is "\x7F" "FLAC"): stream properties from the
// STREAMINFO block of the identification packet and the last granule position, and the Vorbis
// comment of the header packet after it (read through TOggFile). The comment is not rewritten.
#include "formats/ogg_file.h"
#include "formats/tag_flac.h"

namespace zeb {

class TOggFLAC : public TOggFile {
 public:
  // True when the first packet of the file is that of FLAC in Ogg.
  static bool Recognize(TFileSource& source);

  int Channels() const { return FInfo.channels; }
  int SampleRate() const { return FInfo.sampleRate; }
  int BitsPerSample() const { return FInfo.bitsPerSample; }
  // Samples per channel: the last granule position, or STREAMINFO's count when there is none.
  std::int64_t TotalSamples() const { return FSamples > 0 ? FSamples : FInfo.samples; }
  double Duration() const;  // seconds
  int BitRate() const;      // average, kbit/s
  QString ChannelMode() const { return FlacChannelMode(FInfo.channels); }

 protected:
  bool ParseIdentification(QByteArrayView packet) override;
  int HeaderPacketCount() const override;
  QByteArrayView CommentHeader() const override { return {}; }
  // The comment packet is a metadata block: its 4-byte header, then the comment body.
  qsizetype CommentStart(QByteArrayView packet) const override;
  QString WriteRefusal() const override { return QStringLiteral("Writing FLAC in Ogg is not supported"); }
  void ResetCodec() override;
  void FillRecord(TTagData* tgData) const override;

 private:
  TFlacStreamInfo FInfo;
  int FHeaderPackets = 0;  // header packets after the identification packet; 0 when not given
};

}  // namespace zeb
