#pragma once
// Musepack streams, versions SV4 to SV8, with their APE tag. Reads the stream header at the start of
// the file (one read of at most 4 KiB, more only when an SV8 packet header lies beyond it) and
// fills the audio properties of the tag record. It never writes.
#include <QString>

#include <cstdint>

#include "formats/tag_ape.h"

#include "formats/tag_common.h"

namespace zeb {

class TFileSource;
struct TTagData;

// Channel-mode codes of ChannelModeID(), named by MusepackModeName().
enum TMPCMode : int { mpcModeUnknown = 0, mpcModeMono, mpcModeStereo, mpcModeJointStereo, mpcModeMultiChannel };

class TMusePack : public TTagErrorHolder {
 public:
  // Reads the APE tag into tgData (when not null), then the stream header. When the stream is valid
  // fills Bitrate, Mode, SampleRate, EncoderUsed, Duration, FileSize and Version of tgData; an
  // invalid (unknown or damaged) stream leaves them as they were. Returns Valid(); a file that cannot
  // be opened or read returns false with TagLastError() set.
  bool ReadFromFile(const QString& FileName, TTagData* tgData);
  // The same through a source the caller opened (and closes).
  bool ReadFromSource(TFileSource& source, const QString& FileName, TTagData* tgData);
  void ResetData();

  bool Valid() const { return FValid; }
  bool IsSV8() const { return FIsSV8; }
  int ChannelModeID() const { return FChannelModeID; }
  int Channels() const { return FChannels; }
  std::int64_t FileSize() const { return FFileSize; }
  // SV4..SV7: frames of 1152 samples; SV8: samples.
  std::int64_t FrameCount() const { return FFrameCount; }
  int SampleRate() const { return FSampleRate; }
  std::int64_t BitRate() const { return FBitRate; }  // kbit/s
  int StreamVersion() const { return FStreamVersion; }  // 4, 5, 6, 7, 71 or 8
  int ProfileID() const { return FProfileID; }  // the high nibble of the profile byte (0..15)
  QString Encoder() const { return FEncoder; }
  QString ProfileName() const;
  double Duration() const;  // seconds
  TAPEtag& APEtag() { return FAPEtag; }

  // Encoder text of the SV7 encoder byte: "Release 1.1", "Beta 1.14", "Alpha 1.15" ...
  static QString EncoderFromByte(std::uint8_t v);
  // Profile name of a profile-byte high nibble (0..15): "Standard", "Xtreme" ... or "Unknown".
  static QString ProfileNameOf(int profileID);

 private:
  void ResetStream();  // everything but the APE tag
  void ReadSV7(const unsigned char* h);
  bool ReadSV8(TFileSource& f, const QByteArray& head, std::int64_t base);
  void ComputeBitRate();

  bool FIsSV8 = false;
  bool FValid = false;
  int FChannelModeID = mpcModeUnknown;
  int FChannels = 0;
  std::int64_t FFileSize = 0;
  std::int64_t FAudioSize = 0;  // without the tags
  std::int64_t FFrameCount = 0;
  int FSampleRate = 0;
  std::int64_t FBitRate = 0;
  int FStreamVersion = 0;
  int FProfileID = 0;
  TAPEtag FAPEtag;
  QString FEncoder;
};

// "Unknown", "Mono", "Stereo", "Joint Stereo", "Multi Channel" (out of range: "Unknown").
QString MusepackModeName(int modeID);

}  // namespace zeb
