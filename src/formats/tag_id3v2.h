#pragma once
// ID3v2 tags at the start of MPEG audio and AAC files: reads versions 2.2, 2.3 and 2.4 into the tag
// record, writes the record back as ID3v2.3 (in place when it fits, else by a safe rewrite of the
// whole file) and removes the tag.
#include <QByteArray>
#include <QString>

#include "formats/tag_common.h"

#include <cstdint>

namespace zeb {

class TFileSource;

class TID3v2 : public TTagErrorHolder {
 public:
  TID3v2() { ResetData(); }

  // Resets the object, probes the header and, when a tag of version 2, 3 or 4 is present, parses its
  // frames into tgData. True when the file exists and its first 10 bytes could be read, whether or
  // not it holds a tag.
  bool ReadFromFile(const QString& sFileName, TTagData* tgData);
  // The same through an open source (shared with the other readers of the file); sFileName is the
  // name the source was opened with, kept for FileName() and the writers.
  bool ReadFromSource(TFileSource& source, const QString& sFileName, TTagData* tgData);
  // Writes tgData as an ID3v2.3 tag. iPadding is the wanted padding in bytes (negative: the padding
  // of TagGlobals()); bResetPadding forces the padding to exactly that amount.
  bool SaveToFile(const QString& FileName, TTagData* tgData, std::int64_t iPadding = -1,
                  bool bResetPadding = false);
  // Removes the tag, and any further ID3v2 tags that follow it one after the other, so that none of
  // them shows in its place; false when there is none or the file cannot be read. SaveToFile replaces
  // only the first tag (the one the reader shows) and keeps the bytes after it.
  bool RemoveFromFile(const QString& sFileName, TTagData* tgData);
  void ResetData();

  QString FileName() const { return FFileName; }
  std::int64_t Size() const { return FSize; }
  bool Exists() const { return FExists; }
  int VersionID() const { return FVersionID; }

  // The body of an ID3v2.3 tag (frames only, no header and no padding) as SaveToFile builds it.
  // The write encoding byte actually used for the settings is returned in *encoding.
  static QByteArray BuildFrames(const TTagData& tgData, char* encoding = nullptr);

 private:
  bool ProbeHeader(const QString& sFileName, TTagData* tgData);
  bool ProbeHeader(TFileSource& source, const QString& sFileName, TTagData* tgData);
  void ParseFrames(QByteArrayView tag, TTagData* tgData);
  bool WriteInPlace(const QByteArray& tag);
  // Writes tag, then the file's bytes from keepFrom (the end of this tag when negative) to its end.
  bool Rewrite(const QByteArray& tag, std::int64_t* newSize, std::int64_t keepFrom = -1);
  std::int64_t EndOfLeadingTags(const QString& sFileName) const;

  QByteArray FID = "   ";
  QString FFileName;
  bool FExists = false;
  int FVersionID = 0;
  std::int64_t FSize = 0;
  std::int64_t FFileSize = 0;
  bool FSyncsafe = false;
  std::uint8_t FFlags = 0;
  char FEncoding = 0;
};

}  // namespace zeb
