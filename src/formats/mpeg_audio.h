#pragma once
// MPEG audio stream analysis for .mp3 (and .mp2/.mp1) files: finds the first valid frame after the
// ID3v2 tag (and after any further ID3v2 tags that follow it), reads a Xing/Info or VBRI header from
// it, looks for a LAME/GOGO signature near the end, and fills the audio properties of the tag record.
// A stream without a VBR header whose first frames differ in bit rate is measured by walking its
// frames (bounded; see WalkFrames). It never writes.
//
// Reading cost per file: one read of 3458 bytes at the audio start (plus one at offset 0 when the
// ID3v2 size is not given and the file has an ID3v2 tag; plus one in the middle of the file when the
// first block holds no frame), and at the end either one read of at most 8 KiB (ID3v1 size not given,
// or no VBR header so the encoder signature is looked for) or one of 32 bytes (only the APE footer to
// check). A stream without a VBR header adds one read of at most 16 KiB at the first frame, to tell
// a constant bit rate from a variable one; only a variable one is walked on, in reads of 64 KiB, for at
// most 1 MiB. Through a TFileSource most of these land in its head and tail windows and cost no
// system call at all.
//
// The caller passes what it already knows about the tags around the audio in TMPEGTagSizes: after the
// ID3 readers ran, the unified tag passes {TagSize2, TagSize1, -1} and the analyser does not probe
// those again. A size of -1 means "find out": the analyser then reads the ID3v2 header at the start
// of the file, or the ID3v1 tag / Lyrics3 v2 block / APE tag at its end, itself.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

class QIODevice;

namespace zeb {

struct TTagData;
class TFileSource;
class TMPEGReader;

// The first valid frame. After a reset (and when no frame is found) the identifiers hold values that
// make the name tables below answer with their "unknown" entries.
struct FrameData {
  bool Found = false;
  std::int64_t Position = 0;         // offset of the frame in the searched block
  std::uint16_t Size = 0;            // frame length in bytes
  bool Xing = false;                 // the six bytes after the frame header are all zero
  std::array<std::uint8_t, 4> Data{};  // the raw frame header
  std::uint8_t VersionID = 1;        // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
  std::uint8_t LayerID = 0;          // 1 Layer III, 2 Layer II, 3 Layer I
  bool ProtectionBit = false;        // true when a CRC follows the header (header bit is 0)
  std::uint16_t BitRateID = 0;
  std::uint16_t SampleRateID = 3;
  bool PaddingBit = false;
  bool PrivateBit = false;
  std::uint8_t ModeID = 4;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  std::uint8_t ModeExtensionID = 4;
  bool CopyrightBit = false;
  bool OriginalBit = false;
  std::uint8_t EmphasisID = 2;
};

// The variable-bit-rate header of the first frame.
struct VBRData {
  bool Found = false;
  QByteArray ID;                     // "Xing", "Info" (LAME's header of a CBR file) or "VBRI"
  std::int64_t Frames = 0;           // total number of frames (32 bits unsigned in the file)
  std::int64_t Bytes = 0;            // total number of audio bytes
  std::uint8_t Scale = 0;            // quality / scale value
  QString VendorID;                  // encoder text after a Xing/Info header, e.g. "LAME3.100"
};

// Tag sizes around the audio that the caller already knows; -1 lets the analyser look itself.
struct TMPEGTagSizes {
  std::int64_t ID3v2 = -1;  // the whole ID3v2 tag at the start (header and footer included); 0: none
  std::int64_t ID3v1 = -1;  // the ID3v1 tag plus a Lyrics3 v2 block before it, at the end; 0: none
  std::int64_t APE = -1;    // an APE tag (header and footer) just before that tail; 0: none
};

// Encoder codes of EncoderID().
enum TMPEGEncoder : int { encUnknown = 0, encXing, encFhG, encLAME, encBlade, encGoGo, encShine };

class TMPEGaudio {
 public:
  // Analyses the file and fills FileSize, Bitrate, Mode, SampleRate, EncoderUsed, Duration, VBR,
  // Version, Layer, Emphasis, AudioStart, AudioEnd and FrameCount of tgData. Returns false only on a
  // file error (LastError() then holds the system's message); a file without any MPEG frame reads
  // successfully with the "unknown" values.
  bool ReadFromFile(const QString& FileName, TTagData& tgData, const TMPEGTagSizes& sizes = {});
  // The same on an open, readable, seekable device (a QFile, or a QBuffer in tests).
  bool ReadFromDevice(QIODevice& device, TTagData& tgData, const TMPEGTagSizes& sizes = {});
  // The same through an open source shared with the tag readers of the file.
  bool ReadFromSource(TFileSource& source, TTagData& tgData, const TMPEGTagSizes& sizes = {});

  void ResetData();

  std::int64_t FileLength() const { return FFileLength; }
  const FrameData& Frame() const { return FFrame; }
  const VBRData& VBR() const { return FVBR; }
  QString VendorID() const { return FVendorID; }  // signature found near the end of the audio
  std::int64_t AudioStart() const { return FAudioStart; }  // absolute offset of the first frame
  std::int64_t AudioEnd() const { return FAudioEnd; }      // first byte of the tail tags
  const TMPEGTagSizes& TagSizes() const { return FTagSizes; }  // the sizes used (given or found)
  QString LastError() const { return FLastError; }

  // Derived values of the analysed stream.
  int BitRate() const;             // kbit/s: the second frame's behind an "Info" header; from a VBR
                                   // header that counts frames and bytes; from the walk; else the
                                   // first frame's
  int SampleRate() const;          // Hz, 0 without a frame
  double DurationSeconds() const;  // 0 without a frame
  std::int64_t FrameCount() const;  // from the VBR header or the walk, else estimated from the size
  bool IsVBR() const;              // a Xing or VBRI header (not LAME's "Info" of a CBR file), or a
                                   // stream without one whose frames differ in bit rate
  int EncoderID() const;           // TMPEGEncoder
  QString EncoderName() const;     // the encoder name, with the LAME version when one is known

  // Frame header helpers (b points at 4 bytes).
  static bool IsFrameHeader(const std::uint8_t* b);
  static FrameData DecodeFrameHeader(const std::uint8_t* b);
  static int TableBitRate(const FrameData& f);      // kbit/s, 0 for index 0 and 15
  static int TableSampleRate(const FrameData& f);   // Hz, 0 for index 3 and the reserved version
  static int SamplesPerFrame(const FrameData& f);   // 384, 576 or 1152; 0 when unknown
  static int FrameLength(const FrameData& f);       // bytes, 0 when unknown
  static int PaddingSize(const FrameData& f);       // 0, 1 or 4

 private:
  bool Analyse(TMPEGReader& reader, std::int64_t fileLength, TTagData& tgData, const TMPEGTagSizes& sizes);
  bool Fail(TMPEGReader& reader);
  bool ReadAt(TMPEGReader& reader, std::int64_t offset, std::int64_t count, QByteArray& out);
  void FindTail(const QByteArray& tail, std::int64_t tailOffset, TMPEGReader& device, bool& ok);
  bool SearchFrame(const QByteArray& block);
  void ReadVBRHeader(const QByteArray& block, std::int64_t frameStart);
  void FindVendor(const QByteArray& block);
  bool WalkFrames(TMPEGReader& reader);
  std::int64_t AudioBytes() const;
  void FillRecord(TTagData& tgData) const;

  std::int64_t FFileLength = 0;
  QString FVendorID;
  VBRData FVBR;
  FrameData FFrame;
  std::int64_t FAudioStart = 0;
  std::int64_t FAudioEnd = 0;
  std::int64_t FSearchStart = 0;  // offset of the block the frame was found in
  std::int64_t FDataStart = 0;    // after the ID3v2 tags at the start
  int FNextBitRate = 0;           // table bit rate of the frame after the first one
  // The frames walked in a stream without a VBR header whose bit rates differ (0 frames otherwise).
  struct TFrameWalk {
    std::int64_t Frames = 0;
    std::int64_t Samples = 0;
    std::int64_t Bytes = 0;
  } FWalk;
  TMPEGTagSizes FTagSizes;
  QString FLastError;
};

// Names shown for the identifiers of a frame (out-of-range values give the "unknown" entry).
QString MPEGVersionName(int versionID);   // "MPEG 2.5", "MPEG ?", "MPEG 2", "MPEG 1"
QString MPEGLayerName(int layerID);       // "Layer ?", "Layer III", "Layer II", "Layer I"
QString MPEGModeName(int modeID);         // "Stereo", "Joint Stereo", "Dual Channel", "Mono", "Unknown"
QString MPEGEmphasisName(int emphasisID); // "None", "50/15 ms", "Unknown", "CCIT J.17"
QString MPEGEncoderName(int encoderID);   // "Unknown", "Xing", "FhG", "LAME", "Blade", "GoGo", "Shine"

}  // namespace zeb
