#pragma once
// WavPack streams: version 4 and later (blocks starting "wvpk"), version 3 (inside a RIFF/WAVE
// wrapper) and self-extracting archives, with their APE tag. Reads the first block header and its
// metadata from one read of at most 4 KiB (128 KiB for a self-extracting file) and fills the audio
// properties of the tag record: the rate of the header flags or of the sample-rate sub-block, the
// channel count of the channel-info sub-block, DSD audio at the byte rate its decoders deliver. It
// never writes.
#include <QString>

#include <cstdint>

#include "formats/tag_ape.h"

#include "formats/tag_common.h"

namespace zeb {

class TFileSource;
struct TTagData;

class TWAVPackfile : public TTagErrorHolder {
 public:
  // Reads the APE tag into tgData (when not null), then the stream. When the stream is valid writes
  // Bitrate, Mode, SampleRate, EncoderUsed, Duration, FileSize and Version into tgData; otherwise
  // leaves them. Returns Valid(); a file that cannot be opened returns false with TagLastError() set.
  bool ReadFromFile(const QString& FileName, TTagData* tgData);
  // The same through a source the caller opened (and closes).
  bool ReadFromSource(TFileSource& source, const QString& FileName, TTagData* tgData);
  void ResetData();

  bool Valid() const { return FValid; }
  std::int64_t FileSize() const { return FFileSize; }
  int FormatTag() const { return FFormatTag; }     // WavPack 3: the WAVE format tag
  int Version() const { return FVersion; }         // 4 (high byte of the block version) or 1..3
  int Channels() const { return FChannels; }
  int SampleRate() const { return FSampleRate; }   // Hz; DSD: bytes per second and channel
  int Bits() const { return FBits; }               // WavPack 3: the WAVE bits per sample
  double Bitrate() const { return FBitrate; }      // kbit/s
  double Duration() const { return FDuration; }    // seconds
  QString Encoder() const { return FEncoder; }     // "lossless high, extra", "hybrid lossy normal" ...
  std::int64_t Samples() const { return FSamples; }    // total samples, -1 when the file does not say
  std::int64_t BSamples() const { return FBSamples; }  // samples of the first block
  TAPEtag& APEtag() { return FAPEtag; }

 private:
  void ResetStream();  // everything but the APE tag
  bool ReadV4(TFileSource& f, std::int64_t at, const class QByteArray& head, std::int64_t headAt);
  bool ReadV3(const class QByteArray& head);
  static QString EncoderV3(int bits, int flags);

  std::int64_t FFileSize = 0;
  std::int64_t FAudioSize = 0;  // without the tags
  bool FValid = false;
  int FFormatTag = 0;
  int FVersion = 0;
  int FChannels = 0;
  int FSampleRate = 0;
  int FBits = 0;
  double FBitrate = 0;
  double FDuration = 0;
  QString FEncoder;
  std::int64_t FSamples = 0;
  std::int64_t FBSamples = 0;
  TAPEtag FAPEtag;
};

}  // namespace zeb
