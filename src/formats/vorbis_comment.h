#pragma once
// The Vorbis comment: the tag of Ogg Vorbis, Opus, Speex and FLAC. TVorbisComment turns comment entries
// into the tag record one at a time and builds a complete comment body from the record. It does no file
// input or output: the Ogg and FLAC readers hand it the bytes they find and store what it builds.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "formats/tag_common.h"

#include <bitset>
#include <cstdint>

namespace zeb {

// A set of field indexes of the record (0..kFieldCount-1).
using TFieldSet = std::bitset<kFieldCount>;

class TVorbisComment {
 public:
  // One entry "NAME=value" (value UTF-8) into tgData: a field, a picture or an extra field. A name
  // met again adds its value to the field, joined with ";" (an empty value empties the field).
  void ParseField(QByteArrayView sData, TTagData* tgData);

  // Walks a comment body: vendor length, vendor, entry count, entries (all lengths 32-bit
  // little-endian). Each entry goes to ParseField when tgData is given. The vendor goes to *vendor.
  // Returns the offset just after the last entry, or -1 when the body is cut short (the entries
  // before the cut are kept). Counts and RepeatedFields() are reset first.
  std::int64_t ParseComment(QByteArrayView body, TTagData* tgData, QByteArray* vendor);
  // The offset just after the last entry of a comment body, or -1 when its lengths run past it; the
  // entries are not looked at.
  static std::int64_t CommentLength(QByteArrayView body);

  // Replaces TagStream with a comment built from tgData (none: the vendor and no entries). sHeader,
  // when not empty, comes first and a framing byte 0x01 last. bPictures adds one
  // METADATA_BLOCK_PICTURE entry per picture. FieldCount and Size then describe the entries written.
  // A value holding ";" goes out as one entry per part for the multi-value names and for the fields
  // of splitAlso (the single-value fields the file being written held in several entries, see
  // RepeatedFields()); any other value is one entry, ";" and all.
  void SaveToStream(QByteArray& TagStream, const TTagData* tgData, QByteArrayView sHeader,
                    QByteArrayView sVendor, bool bPictures, const TFieldSet& splitAlso = {});

  void ResetData() { FFieldCount = 0; FSize = 0; }
  // The single-value fields that more than one entry of the last ParseComment named (with or without a record to fill): a writer hands them back to SaveToStream,
  // so that such a field keeps one entry per value, while a single entry that holds a ";" (a title
  // "Love; Hate") stays one entry.
  const TFieldSet& RepeatedFields() const { return FRepeated; }
  int FieldCount() const { return FFieldCount; }
  std::int64_t Size() const { return FSize; }  // bytes of all entries, each with its 4-byte length

  // The FLAC picture block (all numbers 32-bit big-endian) that METADATA_BLOCK_PICTURE carries in
  // Base64 and FLAC stores as block type 6.
  static QByteArray BuildPictureBlock(const TPictureInfo& pic);
  // False when the block is cut short; *pic is then unchanged.
  static bool ParsePictureBlock(QByteArrayView block, TPictureInfo* pic);

  // True for the names that hold several values by nature (artist, genre, ...): a value holding ";"
  // is always written as one entry per part.
  static bool IsMultiValue(int fieldIndex);

 private:
  int FFieldCount = 0;
  std::int64_t FSize = 0;
  TFieldSet FSeen;      // fields named by an entry since the last ParseComment
  TFieldSet FRepeated;  // ... and those named more than once
};

}  // namespace zeb
