#pragma once
// FLAC: the stream properties of STREAMINFO, the Vorbis comment and the picture blocks of the
// metadata, read and written back. The comment entries themselves are TVorbisComment's business;
// this class owns the block layer around them: the walk over the blocks, the blocks it keeps
// untouched (SEEKTABLE, APPLICATION, CUESHEET, unknown), padding reuse and the whole-file rewrite.
#include <QByteArray>
#include <QFile>
#include <QString>

#include "formats/tag_common.h"
#include "formats/vorbis_comment.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zeb {

class TFileSource;

// The first 42 bytes of a FLAC file, written back unchanged (but for the last-block flag).
struct TFlacHeader {
  std::array<char, 4> StreamMarker{};                   // "fLaC"
  std::array<unsigned char, 4> MetaDataBlockHeader{};   // STREAMINFO block header
  std::array<unsigned char, 18> Info{};                 // STREAMINFO bytes 0..17
  std::array<unsigned char, 16> MD5Sum{};               // MD5 of the decoded samples
};

// A metadata block the reader does not interpret, kept for write-back.
struct TMetaData {
  std::array<unsigned char, 4> Header{};  // type (last-block flag cleared) and 24-bit length
  QByteArray Data;                        // the block body
  int Type() const { return Header[0] & 0x7F; }
};

class TFLACfile : public TTagErrorHolder {
 public:
  // Block types of the metadata.
  enum : int { btStreamInfo = 0, btPadding = 1, btApplication = 2, btSeekTable = 3, btVorbisComment = 4,
               btCueSheet = 5, btPicture = 6 };
  static constexpr std::int64_t kRewritePadding = 1024;  // padding of a rewritten file
  static constexpr std::uint32_t kMaxBlockLength = 0xFFFFFF;

  TFLACfile() { Reset(); }

  // Stream properties, comment and pictures into tgData. False, with TagLastError() set and the
  // properties empty, when the file is not a valid FLAC stream or its metadata is damaged.
  bool ReadFromFile(const QString& sFile, TTagData* tgData);
  // The same through a source the caller opened (and closes).
  bool ReadFromSource(TFileSource& source, const QString& sFile, TTagData* tgData);
  // Writes the comment, extra fields and pictures of tgData (none: an empty comment, no pictures).
  // In place when the new metadata fits before the audio, otherwise through a "~" file renamed over.
  bool SaveToFile(const QString& sFile, TTagData* tgData);
  // Leaves a comment with the vendor only and no pictures; the kept blocks stay.
  bool RemoveFromFile(const QString& sFile, TTagData* tgData);

  bool Valid() const;
  int Channels() const { return FChannels; }
  int SampleRate() const { return FSampleRate; }
  int BitsPerSample() const { return FBitsPerSample; }
  std::int64_t Samples() const { return FSamples; }
  double Duration() const;          // seconds, 0 when not valid
  double Ratio() const;             // compression ratio in percent, 0 when not valid
  QString ChannelMode() const;      // "Mono", "Stereo", "Multi Channel"; empty when not valid
  int Bitrate() const { return FBitrate; }  // kbit/s
  std::int64_t FileLength() const { return FFileLength; }
  std::int64_t AudioOffset() const { return FAudioOffset; }
  std::int64_t TagSize() const { return FTagSize; }
  QByteArray Vendor() const { return FVendor; }
  QByteArray MD5Sum() const;        // the 16 bytes of STREAMINFO's MD5 signature
  const TFlacHeader& Header() const { return FHeader; }
  // The blocks kept for write-back, in file order.
  const std::vector<TMetaData>& OtherBlocks() const { return aMetaBlockOther; }

  TVorbisComment vbc;

 private:
  // One metadata block header: its file position, type, body length and last-block flag.
  struct TBlockRef {
    std::int64_t pos;
    int type;
    std::int64_t length;
    bool last;
  };

  void Reset();
  bool Probe(TFileSource& f, const QString& sFile, TTagData* tgData, bool bParse);
  // The blocks after STREAMINFO, in file order, found again behind a block whose size is too short
  // when need be (FWriteRefusal tells when the result cannot be written back). False, with the
  // last-error text, when the list has no sound end.
  bool FindBlocks(TFileSource& f, bool streamInfoLast, std::vector<TBlockRef>& blocks);
  // Follows block headers from pos to the last block; false when one is implausible (strict: also a
  // second STREAMINFO or a reserved type) or runs past the file. *failPos: the header it stopped at.
  bool WalkBlocks(TFileSource& f, std::int64_t pos, bool strict, std::vector<TBlockRef>& blocks,
                  std::int64_t* failPos) const;
  // True when a strict walk from pos ends right before a FLAC frame and its comments and pictures
  // hold together.
  bool ValidChainAt(TFileSource& f, std::int64_t pos, std::vector<TBlockRef>& chain) const;
  bool Write(const QString& sFile, TTagData* tgData);
  void DecodeStreamInfo();
  QByteArray BuildMetadata(const QByteArray& comment, const std::vector<QByteArray>& pictures,
                           std::int64_t padding) const;

  TFlacHeader FHeader;
  QString FFileName;
  std::int64_t FAudioOffset = 0;
  int FChannels = 0;
  int FSampleRate = 0;
  int FBitsPerSample = 0;
  int FBitrate = 0;
  std::int64_t FFileLength = 0;
  std::int64_t FSamples = 0;
  QByteArray FVendor;
  std::int64_t FTagSize = 0;
  int FPictureCount = 0;    // picture blocks found by the last probe
  int FCommentEntries = 0;  // comment entries found by the last probe
  std::vector<TMetaData> aMetaBlockOther;
  QString FWriteRefusal;    // why the blocks found cannot be written back, or empty
};

}  // namespace zeb
