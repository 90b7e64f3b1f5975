#pragma once
// Audio properties of raw AAC files (.aac) in ADIF or ADTS framing, and the ID3v1 and ID3v2 tags
// they carry.
//
// Reading cost of the stream: the head and tail windows of the file's source, then reads of at most
// 64 KiB from the end of the ID3v2 tag for what lies beyond them. An ADIF header lies in the first
// block; ADTS frames are walked through those blocks (at most 500 frames, about two or three blocks
// at usual bit rates), each frame header checked before its length is used, so garbage ends the
// walk at once.
#include <QByteArrayView>
#include <QString>

#include <cstdint>

#include "formats/tag_id3v1.h"
#include "formats/tag_id3v2.h"

#include "formats/tag_common.h"

namespace zeb {

class TFileSource;
struct TTagData;

class TAACfile : public TTagErrorHolder {
 public:
  enum THeaderType : std::uint8_t { aacUnknown = 0, aacADIF = 1, aacADTS = 2 };
  enum TMPEGVersion : std::uint8_t { aacVersionUnknown = 0, aacMPEG2 = 1, aacMPEG4 = 2 };
  enum TBitRateType : std::uint8_t { aacBitRateUnknown = 0, aacCBR = 1, aacVBR = 2 };
  static constexpr int kMaxFrames = 500;  // ADTS frames measured at most

  TAACfile() = default;

  // Reads the two ID3 tags (in the order of the setting main-tag) into tgData, then the stream.
  // False when either tag reader fails or the file cannot be read (TagLastError() holds why). A file
  // whose stream is neither ADIF nor ADTS (or has no usable sample rate) reads successfully with
  // Valid() false: the record then gets FileSize and TagSize only, no audio properties.
  bool ReadFromFile(const QString& FileName, TTagData* tgData);
  void ResetData();

  bool Valid() const { return FHeaderTypeID != aacUnknown && FSampleRate > 0; }
  std::int64_t FileSize() const { return FFileSize; }
  int HeaderTypeID() const { return FHeaderTypeID; }
  QString HeaderType() const;          // "Unknown", "ADIF", "ADTS"
  int MPEGVersionID() const { return FMPEGVersionID; }
  QString MPEGVersion() const;         // "Unknown", "MPEG-2", "MPEG-4"
  int ProfileID() const { return FProfileID; }
  QString Profile() const;             // "Unknown", "AAC Main", "AAC LC", "AAC SSR", "AAC LTP"
  int Channels() const { return FChannels; }
  QString ChannelMode() const;         // "Mono", "Stereo", "Surround"
  int SampleRate() const { return FSampleRate; }
  std::int64_t BitRate() const { return FBitRate; }  // bit/s
  int BitRateTypeID() const { return FBitRateTypeID; }
  QString BitRateType() const;         // "Unknown", "CBR", "VBR"
  bool IsVBR() const { return FBitRateTypeID == aacVBR; }
  std::int64_t TotalFrames() const { return FTotalFrames; }  // ADTS frames measured
  double Duration() const;             // seconds, 0 without a bit rate

  TID3v1& ID3v1() { return FID3v1; }
  TID3v2& ID3v2() { return FID3v2; }
  const TID3v1& ID3v1() const { return FID3v1; }
  const TID3v2& ID3v2() const { return FID3v2; }

  // Sample rate of a 4-bit sampling-frequency index, 0 for the reserved ones.
  static int SampleRateOfIndex(unsigned index);

 // The stream alone, after the caller has read the two ID3 tags through ID3v1() and ID3v2()
  // (the unified tag does, with one open source for both, which the caller keeps open and closes).
  bool ReadStreamAfterTags(TFileSource& source, TTagData* tgData);

 private:
  bool ReadStream(TFileSource& f);
  void ReadADIF(QByteArrayView block);
  void FillRecord(TTagData& d) const;

  std::int64_t FFileSize = 0;
  std::int64_t FStreamStart = 0;  // the end of the ID3v2 tag
  std::uint8_t FHeaderTypeID = aacUnknown;
  std::uint8_t FMPEGVersionID = aacVersionUnknown;
  std::uint8_t FProfileID = 0;
  int FChannels = 0;
  int FSampleRate = 0;
  std::int64_t FBitRate = 0;
  std::uint8_t FBitRateTypeID = aacBitRateUnknown;
  std::int64_t FTotalFrames = 0;
  TID3v1 FID3v1;
  TID3v2 FID3v2;
};

}  // namespace zeb
