#pragma once
// Audio properties of RIFF WAVE files (.wav). WAV files carry no tag here; the reader only fills the
// audio properties of the tag record.
//
// RF64 and BW64 files (the same chunks behind "RF64" or "BW64" instead of "RIFF") are read too: their
// "ds64" chunk gives the 64-bit sizes of the chunks whose 32-bit size says 0xFFFFFFFF.
//
// The chunks after "WAVE" are walked (each padded to an even length) until the "data" chunk, so a
// "fmt " chunk of any size and chunks such as "fact", "LIST" or "JUNK" before the audio are found
// where they really are. The head window of the file's source serves the usual layouts; a chunk
// header beyond it costs one more small read.
#include <QString>

#include <cstdint>

#include "formats/tag_common.h"

namespace zeb {

class TFileSource;
struct TTagData;

class TWAVfile : public TTagErrorHolder {
 public:
  TWAVfile() = default;

  // Reads the header. False only when the file cannot be opened or read (TagLastError() then holds
  // the system's message). A file that is no valid WAV reads successfully with Valid() false and
  // leaves the record untouched; a valid one fills Bitrate (bytes per second), SampleRate, Mode,
  // EncoderUsed, Bits, Duration and FileSize.
  bool ReadFromFile(const QString& FileName, TTagData* tgData);
  // The same through a source the caller opened (and closes).
  bool ReadFromSource(TFileSource& source, TTagData* tgData);
  void ResetData();

  bool Valid() const { return FValid; }
  std::uint16_t FormatID() const { return FFormatID; }
  QString Format() const;                 // "Windows PCM" ... by FormatID(), empty for other tags
  int ChannelNumber() const { return FChannelNumber; }
  QString ChannelMode() const;            // "Unknown", "Mono", "Stereo"
  std::uint32_t SampleRate() const { return FSampleRate; }
  std::uint32_t BytesPerSecond() const { return FBytesPerSecond; }
  std::uint16_t BlockAlign() const { return FBlockAlign; }
  int BitsPerSample() const { return FBitsPerSample; }
  std::int64_t SampleNumber() const { return FSampleNumber; }  // from "fact" (or "ds64"), 0 without one
  std::int64_t HeaderSize() const { return FHeaderSize; }      // offset of the audio bytes
  std::int64_t DataSize() const { return FDataSize; }          // audio bytes present in the file
  std::int64_t FileSize() const { return FFileSize; }
  double Duration() const;                // seconds, 0 when it cannot be computed

 private:
  bool FValid = false;
  std::uint16_t FFormatID = 0;
  std::uint16_t FChannelNumber = 0;
  std::uint32_t FSampleRate = 0;
  std::uint32_t FBytesPerSecond = 0;
  std::uint16_t FBlockAlign = 0;
  std::uint16_t FBitsPerSample = 0;
  std::int64_t FSampleNumber = 0;
  std::int64_t FHeaderSize = 0;
  std::int64_t FDataSize = 0;
  std::int64_t FFileSize = 0;
};

}  // namespace zeb
