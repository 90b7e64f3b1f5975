#pragma once
// The Vorbis comment: the tag of Ogg Vorbis, Opus, Speex and FLAC. TVorbisComment turns comment entries
// into the tag record one at a time and builds a complete comment body from the record. It does no file
// input or output: the Ogg and FLAC readers hand it the bytes they find and store what it builds.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "formats/tag_common.h"

#include <cstdint>

namespace zeb {

class TVorbisComment {
 public:
  // One entry "NAME=value" (value UTF-8) into tgData: a field, a picture or an extra field.
  void ParseField(QByteArrayView sData, TTagData* tgData);

  // Walks a comment body: vendor length, vendor, entry count, entries (all lengths 32-bit
  // little-endian). Each entry goes to ParseField when tgData is given. The vendor goes to *vendor.
  // Returns the offset just after the last entry, or -1 when the body is cut short (the entries
  // before the cut are kept). Counts are reset first.
  std::int64_t ParseComment(QByteArrayView body, TTagData* tgData, QByteArray* vendor);

  // Replaces TagStream with a comment built from tgData (none: the vendor and no entries). sHeader,
  // when not empty, comes first and a framing byte 0x01 last. bPictures adds one
  // METADATA_BLOCK_PICTURE entry per picture. FieldCount and Size then describe the entries written.
  void SaveToStream(QByteArray& TagStream, const TTagData* tgData, QByteArrayView sHeader,
                    QByteArrayView sVendor, bool bPictures);

  void ResetData() { FFieldCount = 0; FSize = 0; }
  int FieldCount() const { return FFieldCount; }
  std::int64_t Size() const { return FSize; }  // bytes of all entries, each with its 4-byte length

  // The FLAC picture block (all numbers 32-bit big-endian) that METADATA_BLOCK_PICTURE carries in
  // Base64 and FLAC stores as block type 6.
  static QByteArray BuildPictureBlock(const TPictureInfo& pic);
  // False when the block is cut short; *pic is then unchanged.
  static bool ParsePictureBlock(QByteArrayView block, TPictureInfo* pic);

  // True for the names whose repeated entries are joined with ";" on reading and split on writing.
  static bool IsMultiValue(int fieldIndex);

 private:
  int FFieldCount = 0;
  std::int64_t FSize = 0;
};

}  // namespace zeb
