#pragma once
// Audio properties of True Audio files (.tta, format "TTA1") and the APE tag they carry.
// Reading costs the APE tag reader's work plus one open and one 22-byte read of the header.
#include <QString>

#include <cstdint>

#include "formats/tag_ape.h"

#include "formats/tag_common.h"

namespace zeb {

class TFileSource;
struct TTagData;

class TTTAFile : public TTagErrorHolder {
 public:
  TTTAFile() = default;

  // Reads the APE tag into tgData, then the stream header. False only when the file cannot be opened
  // or read (TagLastError() then holds the system's message). A file without a complete "TTA1"
  // header reads successfully with Valid() false: the record gets FileSize and no audio properties.
  // A valid one fills Bitrate, Mode, SampleRate, Duration, FileSize and Bits.
  bool ReadFromFile(const QString& FileName, TTagData* tgData);
  // The same through a source the caller opened (and closes).
  bool ReadFromSource(TFileSource& source, const QString& FileName, TTagData* tgData);
  void ResetData();

  bool Valid() const { return FValid; }
  int AudioFormat() const { return FAudioFormat; }
  int Channels() const { return FChannels; }
  QString ChannelMode() const;        // "Unknown", "Mono", "Stereo", "Multi Channel"
  int Bits() const { return FBits; }
  std::uint32_t SampleRate() const { return FSampleRate; }
  std::uint32_t Samples() const { return FSamples; }
  std::uint32_t CRC32() const { return FCRC32; }
  int Bitrate() const { return FBitrate; }     // kbit/s
  double Duration() const { return FDuration; }  // seconds
  double Ratio() const { return FRatio; }     // compressed / uncompressed audio bytes, 0 when unknown
  std::int64_t FileSize() const { return FFileSize; }

  TAPEtag& APEtag() { return FAPEtag; }
  const TAPEtag& APEtag() const { return FAPEtag; }

 private:
  std::int64_t FFileSize = 0;
  bool FValid = false;
  int FAudioFormat = 0;
  int FChannels = 0;
  int FBits = 0;
  std::uint32_t FSampleRate = 0;
  std::uint32_t FSamples = 0;
  std::uint32_t FCRC32 = 0;
  int FBitrate = 0;
  double FDuration = 0;
  double FRatio = 0;
  TAPEtag FAPEtag;
};

}  // namespace zeb
