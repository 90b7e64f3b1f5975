#pragma once
// Ogg Speex: stream properties from the identification header and the last granule position, and
// the Vorbis comment of the second packet (read, rewritten, cleared through TOggFile). Extra header
// packets after the comment are carried over by rewrites.
#include "formats/ogg_file.h"

namespace zeb {

// The identification packet, 80 bytes.
struct SpeexHeader {
  char ID[8] = {};                   // "Speex   "
  char Version[20] = {};
  std::int32_t version_id = 0, header_size = 0, rate = 0, mode = 0, mode_bitstream_version = 0,
               channels = 0, bitrate = 0, frame_size = 0, vbr = 0, frames_per_packet = 0,
               extra_headers = 0, reserved1 = 0, reserved2 = 0;
};

class TSpeexVorbis : public TOggFile {
 public:
  int ModeID() const { return FModeID; }
  int Channels() const { return FChannels; }
  int SampleRate() const { return FSampleRate; }
  int Duration() const;  // whole seconds
  int BitRate() const;
  QString ChannelMode() const;
  const SpeexHeader& Header() const { return FHeader; }

 protected:
  bool ParseIdentification(QByteArrayView packet) override;
  int HeaderPacketCount() const override;
  QByteArrayView CommentHeader() const override { return {}; }
  void ResetCodec() override;
  void FillRecord(TTagData* tgData) const override;

 private:
  SpeexHeader FHeader;
  int FModeID = 0;
  int FChannels = 0;
  int FSampleRate = 0;
};

}  // namespace zeb
