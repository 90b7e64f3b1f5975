#pragma once
// The 128-byte ID3v1 tag (versions 1.0 and 1.1) at the end of a file and the Lyrics3 v2 block that
// may stand just before it. Text is Windows-1252.
#include <QByteArray>
#include <QString>

#include <cstdint>

#include "formats/tag_common.h"

class QFile;

namespace zeb {

class TFileSource;

class TID3v1 : public TTagErrorHolder {
 public:
  TID3v1() = default;

  // Probes the file and fills the ID3v1 view of tgData (and the current fields from it). False only
  // when the file cannot be read.
  bool ReadFromFile(const QString& FileName, TTagData* tgData);
  // The same through an open source (shared with the other readers of the file).
  bool ReadFromSource(TFileSource& source, TTagData* tgData);
  // Replaces any ID3v1 tag and Lyrics3 block by a new ID3v1.1 tag (and a Lyrics3 v2 block when the
  // setting uselyrics3 is on) made from tgData's current fields.
  bool SaveToFile(const QString& FileName, TTagData* tgData);
  // Removes the ID3v1 tag and the Lyrics3 block. With bLyr2Only the ID3v1 tag is written again from
  // tgData (or kept as it was when tgData is null), so only the Lyrics3 block goes. tgData may be null.
  bool RemoveFromFile(const QString& FileName, TTagData* tgData, bool bLyr2Only);
  void ResetData();

  bool Exists() const { return FExists; }
  std::uint8_t VersionID() const { return FVersionID; }
  bool Exists2() const { return FExists2; }
  std::int64_t Lyrics2Size() const { return FLyrics2Size; }
  // Bytes taken by the ID3v1 tag and the Lyrics3 block together.
  std::int64_t Size() const;

  // Image link of the Lyrics3 IMG field; nothing fills it, so no IMG field is written by default.
  QString IMG() const { return FIMG; }
  void SetIMG(const QString& s) { FIMG = s; }

  // The bytes that SaveToFile puts at the end of the file: a Lyrics3 v2 block (when withLyrics3 and
  // there is something to put in it) followed by the 128-byte ID3v1 tag. *lyrics3Size receives the
  // Lyrics3 size value (0 without a block).
  QByteArray BuildTail(const TTagData& tgData, bool withLyrics3, std::int64_t* lyrics3Size) const;
  static QByteArray BuildID3v1(const TTagData& tgData);

 private:
  // Reads the tail of an open file: sets the presence flags and sizes and, when tgData is given,
  // the ID3v1 view. False on a read error.
  bool Probe(TFileSource& source, TTagData* tgData);
  bool Probe(QFile& f, TTagData* tgData);  // through the descriptor of a file a writer holds
  // Writes newTail over the old tail (oldTailSize bytes at the end) and cuts the file after it.
  bool ReplaceTail(QFile& f, std::int64_t oldTailSize, const QByteArray& newTail);

  bool FExists = false;
  std::uint8_t FVersionID = 0;
  bool FExists2 = false;
  std::int64_t FLyrics2Size = 0;
  QString FIMG;
  QByteArray FRawTag;  // the 128 bytes last probed, kept for RemoveFromFile(bLyr2Only) without tgData
};

}  // namespace zeb
