#pragma once
// APE tags (versions 1 and 2) at the very end of a file: the tag of Musepack, Monkey's Audio, APL,
// WavPack, OptimFROG and TTA files. Reads both versions, writes APE v2 with UTF-8 values.
#include <QByteArray>
#include <QString>

#include <cstdint>

#include "formats/tag_common.h"

class QFile;

namespace zeb {

class TAPEtag {
 public:
  // The 32-byte footer (or header) of a tag, plus the size of the file it was read from.
  struct TagInfo {
    char ID[8] = {};              // "APETAGEX"
    std::int32_t Version = 0;     // 1000 (APE v1) or 2000 (APE v2)
    std::uint32_t Size = 0;       // bytes of all items plus the footer (not the header)
    std::uint32_t Fields = 0;     // number of items
    std::uint32_t Flags = 0;      // bit 31: tag has a header; bit 29: this block is the header
    char Reserved[8] = {};
    std::int64_t FileSize = 0;    // filled by the reader, not part of the block
  };

  static constexpr std::uint32_t kFlagHasHeader = 0x80000000u;
  static constexpr std::uint32_t kFlagIsHeader = 0x20000000u;
  static constexpr std::uint32_t kFlagBinary = 0x2u;
  static constexpr int kBlockSize = 32;

  TAPEtag() = default;

  // Reads the last 32 bytes into Tag and sets Tag.FileSize; sets the presence and whole size of the
  // tag. False when fewer than 32 bytes could be read or on a file error.
  bool ReadFooter(const QString& FileName, TagInfo& Tag);
  bool ReadFooter(QFile& f, TagInfo& Tag);
  // Reads the tag's items into tgData. True after a successful footer read. The QFile form reads
  // through a file the caller has open for reading (a stream reader reads it once for both).
  bool ReadFromFile(const QString& FileName, TTagData* tgData);
  bool ReadFromFile(QFile& f, TTagData* tgData);
  // The item reader: fills tgData from the items of the tag described by Tag. Stops quietly at a
  // file error or at the first item that does not fit the tag, keeping what was read.
  void ReadFields(const QString& FileName, TTagData* tgData, const TagInfo& Tag);
  void ReadFields(QFile& f, TTagData* tgData, const TagInfo& Tag);
  // Replaces the tag at the end of the file by an APE v2 tag made from tgData.
  bool SaveToFile(const QString& FileName, TTagData* tgData);
  // Cuts the tag off the end of the file. tgData may be null.
  bool RemoveFromFile(const QString& FileName, TTagData* tgData);
  void ResetData();

  // The complete APE v2 tag (header, items, footer) SaveToFile writes for tgData.
  static QByteArray BuildTag(const TTagData& tgData);

  bool Exists() const { return FExists; }
  int Version() const { return FVersion; }
  // Bytes of the whole tag, header included when it has one; 0 without a tag.
  std::int64_t Size() const { return FSize; }

 private:
  // Offset in the file where the tag whose footer is Tag (ending at Tag.FileSize) starts, or -1 when
  // its size does not fit the file or the block is a header. The header bytes count only when the
  // flag claims one and it is really there.
  static std::int64_t TagStart(QFile& f, const TagInfo& Tag);

  bool FExists = false;
  int FVersion = 0;
  std::int64_t FSize = 0;
};

}  // namespace zeb
