#pragma once
// Audio properties of OptimFROG files (.ofr, .ofs) from their 23-byte "OFR " header, and the APE
// tag they carry. Reading costs the APE tag reader's work plus one open and one 23-byte read.
#include <QString>

#include <cstdint>

#include "formats/tag_ape.h"

#include "formats/tag_common.h"

namespace zeb {

class TFileSource;
struct TTagData;

// The first 23 bytes of the file, little-endian.
struct TOfrHeader {
  char ID[4] = {};                  // "OFR "
  std::uint32_t Size = 0;
  std::uint32_t Length = 0;         // low 32 bits of the sample count (all channels)
  std::uint16_t HiLength = 0;       // high 16 bits
  std::uint8_t SampleType = 0;      // 0..10, see Bits()
  std::uint8_t ChannelMode = 0;     // 0 mono, 1 stereo
  std::int32_t SampleRate = 0;
  std::uint16_t EncoderID = 0;
  std::uint8_t CompressionID = 0;   // compression mode × 8
};

class TOptimFrog : public TTagErrorHolder {
 public:
  static constexpr int kHeaderSize = 23;

  TOptimFrog() = default;

  // Reads the APE tag into tgData, then the header. False only when the file cannot be opened or
  // read (TagLastError() then holds the system's message). A file without a complete "OFR " header
  // reads successfully with Valid() false: the record gets FileSize and no audio properties. A
  // valid one fills Bitrate, Mode, SampleRate, EncoderUsed, Duration, FileSize, Bits and Version.
  bool ReadFromFile(const QString& FileName, TTagData* tgData);
  // The same through a source the caller opened (and closes).
  bool ReadFromSource(TFileSource& source, const QString& FileName, TTagData* tgData);
  void ResetData();

  // Decodes a header; false when fewer than 23 bytes are given or the ID is not "OFR ".
  static bool ParseHeader(const QByteArray& bytes, TOfrHeader& header);

  bool Valid() const;
  const TOfrHeader& Header() const { return FHeader; }
  std::int64_t FileLength() const { return FFileLength; }
  std::int64_t Samples() const;           // per channel
  double Duration() const;                // seconds, 0 when the sample rate is not positive
  int Bitrate() const;                    // kbit/s, 0 without a duration
  int SampleRate() const { return FHeader.SampleRate; }
  int Channels() const;                   // 1, 2, or 0 when unknown
  QString ChannelMode() const;            // "Mono", "Stereo", "Unknown"
  int Bits() const;                       // 8 ... 32; -32 for floating point; 0 when unknown
  QString Compression() const;            // "fast" ... "bestnew", empty when unknown
  QString Version() const;                // encoder version, "4.549"

  TAPEtag& APEtag() { return FAPEtag; }
  const TAPEtag& APEtag() const { return FAPEtag; }

 private:
  std::int64_t FFileLength = 0;
  std::int64_t FAudioSize = 0;  // without the tags
  TOfrHeader FHeader;
  TAPEtag FAPEtag;
};

}  // namespace zeb
