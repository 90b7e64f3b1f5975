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

// The stream facts of a STREAMINFO body, as FLAC files and FLAC in Ogg both carry it.
struct TFlacStreamInfo {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  std::int64_t samples = 0;  // per channel; 0 when unknown
};
// Decodes bytes 10..17 of a STREAMINFO body (34 bytes): 20 bits sample rate, 3 bits channels - 1,
// 5 bits bits per sample - 1, 36 bits total samples.
TFlacStreamInfo DecodeFlacStreamInfo(const unsigned char* body);
// "Mono", "Stereo" or "Multi Channel" for 1, 2 or more channels.
QString FlacChannelMode(int channels);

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
  // properties empty, when the file is not a valid FLAC stream. Damaged metadata is read as far as
  // it can be trusted, and so is a stream behind an ID3v2 tag; such files are not written (see
  // SaveToFile).
  bool ReadFromFile(const QString& sFile, TTagData* tgData);
  // The same through a source the caller opened (and closes).
  bool ReadFromSource(TFileSource& source, const QString& sFile, TTagData* tgData);
  // Writes the comment, extra fields and pictures of tgData (none: an empty comment, no pictures).
  // In place when the new metadata fits before the audio, otherwise through a "~" file renamed over.
  // Refused, the file untouched, when an ID3v2 tag comes before the stream or when the true end of a
  // damaged block is a guess.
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
  // Where "fLaC" stands: 0, or the end of an ID3v2 tag (and of any zero bytes behind it).
  std::int64_t StreamStart() const { return FStreamStart; }
  // Why the file last probed cannot be written, or empty.
  const QString& WriteRefusal() const { return FWriteRefusal; }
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
  // Where "fLaC" stands: 0, or behind the ID3v2 tag at the start of the file; -1 when it is not found.
  std::int64_t FindStreamStart(TFileSource& f) const;
  bool Probe(TFileSource& f, const QString& sFile, TTagData* tgData, bool bParse);
  // The blocks after STREAMINFO, in file order. When the declared sizes do not lead from block to
  // block and on to the audio, the comment and picture blocks are measured by their content; failing
  // that, the list is picked up again behind the block whose size is wrong; failing that too, the
  // blocks before the damage are kept. FWriteRefusal tells when the result cannot be written back.
  void FindBlocks(TFileSource& f, bool streamInfoLast, std::vector<TBlockRef>& blocks);
  // Follows block headers from pos to the last block; false when one is implausible (strict: also a
  // second STREAMINFO or a reserved type) or runs past the file. *failPos: the header it stopped at.
  bool WalkBlocks(TFileSource& f, std::int64_t pos, bool strict, std::vector<TBlockRef>& blocks,
                  std::int64_t* failPos) const;
  // The same walk with every comment and picture block as long as its content, whatever its header
  // says; true when it ends right before a FLAC frame. The blocks it got through stay in chain.
  bool WalkByContent(TFileSource& f, std::int64_t pos, std::vector<TBlockRef>& chain) const;
  // The bytes a comment or picture body starting at pos takes by its own lengths; -1 when they run
  // past the file.
  std::int64_t ContentExtent(TFileSource& f, int type, std::int64_t pos) const;
  // True when a strict walk from pos ends right before a FLAC frame and its comments and pictures
  // hold together.
  bool ValidChainAt(TFileSource& f, std::int64_t pos, std::vector<TBlockRef>& chain) const;
  bool Write(const QString& sFile, TTagData* tgData);
  void DecodeStreamInfo();
  QByteArray BuildMetadata(const QByteArray& comment, const std::vector<QByteArray>& pictures,
                           std::int64_t padding) const;

  TFlacHeader FHeader;
  QString FFileName;
  std::int64_t FStreamStart = 0;   // offset of "fLaC"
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
  TFieldSet FRepeatedFields;  // single-value fields the comment holds in several entries
};

}  // namespace zeb
