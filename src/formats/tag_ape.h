#pragma once
// APE tags (versions 1 and 2) at the end of a file: the tag of Musepack, Monkey's Audio, APL,
// WavPack, OptimFROG and TTA files. The tag is either the last thing in the file or stands just
// before an ID3v1 tag (with perhaps a Lyrics3 v2 block before that). Reads both versions, writes
// APE v2 with UTF-8 values.
#include <QByteArray>
#include <QString>

#include <cstdint>

#include "formats/tag_common.h"

class QFile;

namespace zeb {

class TFileSource;

class TAPEtag : public TTagErrorHolder {
 public:
  // The 32-byte footer (or header) of a tag, plus the size of the file it was read from.
  struct TagInfo {
    char ID[8] = {};              // "APETAGEX"
    std::int32_t Version = 0;     // 1000 (APE v1) or 2000 (APE v2)
    std::uint32_t Size = 0;       // bytes of all items plus the footer (not the header)
    std::uint32_t Fields = 0;     // number of items
    std::uint32_t Flags = 0;      // bit 31: tag has a header; bit 29: this block is the header
    char Reserved[8] = {};
    // Filled by the reader, not part of the block: where the footer ends, which is the size of the
    // file unless an ID3v1 tag (and Lyrics3 block) follows the APE tag.
    std::int64_t FileSize = 0;
  };

  // Where the tags at the end of a file lie: the APE tag, and the ID3v1 block (an ID3v1 tag with
  // the Lyrics3 v2 block before it) that follows it. An APE tag that ends the file has no block
  // after it. Start == End where a part is missing.
  struct TLayout {
    std::int64_t FileSize = 0;
    std::int64_t Start = 0, End = 0;                // the APE tag, header included
    std::int64_t TrailerStart = 0, TrailerEnd = 0;  // the ID3v1 block
    // Where the first of the tags begins: the audio ends here.
    std::int64_t TailStart() const;
  };

  static constexpr std::uint32_t kFlagHasHeader = 0x80000000u;
  static constexpr std::uint32_t kFlagIsHeader = 0x20000000u;
  static constexpr std::uint32_t kFlagBinary = 0x2u;
  static constexpr int kBlockSize = 32;

  TAPEtag() = default;

  // Reads the footer into Tag and sets Tag.FileSize to where it ends: the last 32 bytes of the file,
  // else the 32 bytes before a trailing ID3v1 block. Sets the presence and whole size of the tag.
  // False when fewer than 32 bytes could be read or on a file error.
  bool ReadFooter(const QString& FileName, TagInfo& Tag);
  bool ReadFooter(QFile& f, TagInfo& Tag);
  bool ReadFooter(TFileSource& f, TagInfo& Tag);
  // Reads the tag's items into tgData. True after a successful footer read. The source form reads
  // through a file the caller has open (a stream reader reads it once for the tags and the stream).
  bool ReadFromFile(const QString& FileName, TTagData* tgData);
  bool ReadFromSource(TFileSource& f, TTagData* tgData);
  // The item reader: fills tgData from the items of the tag described by Tag. Stops quietly at a
  // file error or at the first item that does not fit the tag, keeping what was read.
  void ReadFields(const QString& FileName, TTagData* tgData, const TagInfo& Tag);
  void ReadFields(TFileSource& f, TTagData* tgData, const TagInfo& Tag);
  // Replaces the tag by an APE v2 tag made from tgData, in front of a trailing ID3v1 block, which
  // stays byte for byte. Without a tag the new one goes before the ID3v1 block, or at the end of
  // the file.
  bool SaveToFile(const QString& FileName, TTagData* tgData);
  // Removes the tag; an ID3v1 block stays at the end of the file. tgData may be null.
  bool RemoveFromFile(const QString& FileName, TTagData* tgData);
  void ResetData();

  // The complete APE v2 tag (header, items, footer) SaveToFile writes for tgData. A multi-value
  // field holding ";" is written as several values.
  static QByteArray BuildTag(const TTagData& tgData);
  // Where the APE tag and the ID3v1 block of the open file f lie; Footer receives the APE footer
  // found (its FileSize set to where it ends), cleared when there is none. False on a read error.
  // An APE footer whose size does not fit leaves Start == End == -1.
  static bool Locate(TFileSource& f, TLayout& Layout, TagInfo& Footer);

  bool Exists() const { return FExists; }
  // Where the tags at the end lay at the last footer read.
  const TLayout& Layout() const { return FLayout; }
  int Version() const { return FVersion; }
  // Bytes of the whole tag, header included when it has one; 0 without a tag.
  std::int64_t Size() const { return FSize; }

 private:
  // Offset in the file where the tag whose footer is Tag (ending at Tag.FileSize) starts, or -1 when
  // its size does not fit the file or the block is a header. The header bytes count only when the
  // flag claims one and it is really there.
  static std::int64_t TagStart(TFileSource& f, const TagInfo& Tag);
  // Writes newTail over the bytes from `from` to the end of the file and cuts the file after it,
  // putting the old bytes back when that fails.
  static bool ReplaceTail(QFile& f, const QString& FileName, std::int64_t from, const QByteArray& newTail);

  bool FExists = false;
  int FVersion = 0;
  std::int64_t FSize = 0;
  TLayout FLayout;
};

}  // namespace zeb
