#pragma once
// Monkey's Audio (.ape) streams, old (before version 3.98) and new headers, with their APE tag.
// Reads the header at the start of the file in one read (two when the descriptor announces a header
// further on) and fills the audio properties of the tag record. It never writes.
#include <QByteArray>
#include <QString>

#include <cstdint>

#include "formats/tag_ape.h"

#include "formats/tag_common.h"

namespace zeb {

class TFileSource;
struct TTagData;

class TMonkey : public TTagErrorHolder {
 public:
  // Reads the APE tag into tgData first when bReadApetag. Then reads the stream header and writes
  // Bitrate, Mode, SampleRate, EncoderUsed, Duration, FileSize and Version into tgData (when not
  // null), also for an invalid stream, whose values are then empty or 0. Returns Valid(); a file
  // that cannot be opened returns false with TagLastError() set.
  bool ReadFromFile(const QString& FileName, TTagData* tgData, bool bReadApetag = true);
  // The same through a source the caller opened (and closes).
  bool ReadFromSource(TFileSource& source, const QString& FileName, TTagData* tgData, bool bReadApetag = true);
  void ResetData();

  bool Valid() const { return FValid; }
  int Version() const { return FVersion; }              // 3990 for 3.99
  QByteArray VersionStr() const { return FVersionStr; }   // "3.99"
  QString Bitrate() const { return FBitrate; }           // kbit/s as text, empty when unknown
  int Channels() const { return FChannels; }
  int SampleRate() const { return FSampleRate; }
  int Bits() const { return FBits; }
  std::uint32_t PeakLevel() const { return FPeakLevel; }
  double PeakLevelRatio() const { return FPeakLevelRatio; }  // percent of full scale
  std::int64_t TotalSamples() const { return FTotalSamples; }
  double Duration() const { return FDuration; }           // seconds
  int CompressionMode() const { return FCompressionMode; }  // 1000 fast ... 5000 insane
  QString CompressionModeStr() const { return FCompressionModeStr; }
  int FormatFlags() const { return FFormatFlags; }
  bool HasPeakLevel() const { return FHasPeakLevel; }
  bool HasSeekElements() const { return FHasSeekElements; }
  bool WavNotStored() const { return FWavNotStored; }
  std::int64_t FileSize() const { return FFileSize; }
  TAPEtag& APEtag() { return FAPEtag; }

  // "Fast", "Normal", "High", "Extra High", "Insane", "BrainDead" for 1000..6000; the number as text
  // for any other level above 0 that is not a multiple of 1000 or is above 6000; "Unknown" for 0.
  static QString CompressionName(int level);

 private:
  void ResetStream();  // everything but the APE tag
  bool ReadHeader(TFileSource& f, const QByteArray& head, std::int64_t base);
  void Derive();
  void FillRecord(TTagData& d) const;

  bool FValid = false;
  int FVersion = 0;
  QByteArray FVersionStr;
  QString FBitrate;
  int FChannels = 0;
  int FSampleRate = 0;
  int FBits = 0;
  std::uint32_t FPeakLevel = 0;
  double FPeakLevelRatio = 0;
  std::int64_t FTotalSamples = 0;
  double FDuration = 0;
  int FCompressionMode = 0;
  QString FCompressionModeStr;
  int FFormatFlags = 0;
  bool FHasPeakLevel = false;
  bool FHasSeekElements = false;
  bool FWavNotStored = false;
  TAPEtag FAPEtag;
  std::int64_t FFileSize = 0;
  std::int64_t FAudioSize = 0;  // without the tags
};

}  // namespace zeb
