#pragma once
// The unified tag: the one object through which the rest of the program reads, writes and removes the
// tags of an audio file. It picks the format from the file's extension, keeps the file's tag record,
// and offers field, picture and extra-field access, formatted values and the result text of the last
// write or removal.
//
// Format readers are plugged in per file type (see the dispatch in tag_uni.cpp): a file type whose
// reader is not plugged in yet fails to read with the "INVALID file" log entry, and its writer and
// remover fail with a result piece instead of pretending success.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

#include "formats/tag_common.h"

namespace zeb {

class TAACfile;
class TAPEtag;
class TAPLfile;
class TFileSource;
class TFLACfile;
class TID3v1;
class TID3v2;
class TMonkey;
class TMPEGaudio;
class TMp4file;
class TMusePack;
class TOggFile;
class TOggFLAC;
class TOggOpus;
class TOggVorbis;
class TOptimFrog;
class TSpeexVorbis;
class TTTAFile;
class TWAVfile;
class TWAVPackfile;

class TUNItag;

// Told after every successful save when the library keeps its records in step with the tags
// (setting synctag), with the tag whose record was just saved. The library registers its
// implementation at start-up.
class ITagSavedHook {
 public:
  virtual ~ITagSavedHook() = default;
  virtual void TagSaved(const QString& file, const TUNItag& tag) = 0;
};
// Installs the hook (nullptr: none). The caller keeps ownership and resets it before destroying it.
void SetTagSavedHook(ITagSavedHook* hook);
ITagSavedHook* TagSavedHook();

// File-type codes decided from the extension.
enum TFileTypeCode : int {
  ftMP3 = 1, ftOgg = 2, ftMPC = 3, ftAPE = 4, ftFLAC = 5, ftWAV = 9, ftAAC = 10, ftAPL = 11, ftWV = 12,
  ftMP4 = 13, ftOFR = 14, ftSPX = 15, ftTTA = 16, ftOpus = 17, ftUnknown = 255
};
// Tag families: 1 ID3v1 + ID3v2, 2 Vorbis comment, 3 APE, 4 MP4 metadata, -1 no tag.
enum TTagFamily : int { tfNone = -1, tfID3 = 1, tfVorbis = 2, tfAPE = 3, tfMP4 = 4 };
// Tag indexes of result texts and logs.
enum TTagIndex : int {
  tiID3v1 = 1, tiID3v2 = 2, tiOgg = 3, tiAPE = 4, tiFLAC = 5, tiMP4 = 6, tiSpeex = 7, tiLyrics3 = 8, tiOpus = 9
};
QString TagIndexName(int tagIndex);  // "ID3v1" ... "Opus"; empty outside 1..9

// File type and tag family of a file name (extension compared without regard to case).
void FileTypeFromName(const QString& fileName, int* fileType, int* tagFamily);

// Track/disc number formatting: padding index p (0..5), clean switch c.
QString FormatTrackNumber(const QString& v, int p, bool c);
// "m:ss"-style duration text (hours only above 3600 seconds).
QString DurationToText(std::int64_t seconds);
// Involved-people field: stored form (NUL-separated role/name pairs) <-> display form ("role=name;").
QString InvolvedPeopleToDisplay(const QString& stored);
QString InvolvedPeopleToStored(const QString& display);
// Extension derived from a MIME type: the text after the first '/', a leading '.' dropped. Characters
// that could climb out of a folder (separators, "..") are removed so the result is a plain suffix.
QString ExtFromMime(const QByteArray& mime);

class TUNItag : public TTagErrorHolder {
 public:
  TUNItag();
  ~TUNItag();
  TUNItag(const TUNItag&) = delete;
  TUNItag& operator=(const TUNItag&) = delete;

  // File binding: stores the name, sets file type, tag family and FileExt, marks the token caches stale.
  QString FileName() const { return FFileName; }
  // The file's modification time (seconds since the epoch) as the last successful ReadFromFile found
  // it, from the same fstat that read it; -1 when unknown. Writes do not update it.
  std::int64_t ReadModifiedTime() const { return FReadModified; }
  void SetFileName(const QString& name);
  QString FileExt() const { return FFileExt; }
  // Replaces the extension text only; file type and tag family stay.
  void SetFileExtText(const QString& ext) { FFileExt = ext; }
  int FileType() const { return FFileType; }
  int TagFamily() const { return FTagFamily; }
  QString Caption() const { return FCaption; }
  QString ResultStr() const { return FResultStr; }

  bool ReadFromFile(const QString& sFile);
  // iFlg (family 1 only): 0 by the settings tagid31rem/tagid32rem/tagid3upd, 1 ID3v1, 2 ID3v2.
  bool SaveToFile(int iFlg = 0, bool bResetPadding = false);
  // iFlg: 0 all tags of the family, 1 ID3v1 (+ Lyrics3), 2 ID3v2, 3 Lyrics3 only, 4 APE.
  bool RemoveFromFile(int iFlg, bool bForceRemove = false, bool bUpdate = true);
  bool MigrateTags(const QString& sFileTo);
  QString TagExistsToString() const;

  // The record.
  TTagData& Data() { return FTagData; }
  const TTagData& Data() const { return FTagData; }
  QString FieldGet(int i) const;
  void FieldSet(int i, const QString& s);
  void ResetData() { ResetTagData(0); }
  // Reset of the record in mode m (0 all tag values, 1 ID3v1 removed, 2 ID3v2 removed, 3 Lyrics3
  // removed, 4 the basic fields only).
  void ResetTagData(int m);
  void ResetUnKnown();

  // Pictures.
  void ClearPictures();
  void AddPicture(const QByteArray& data, const QString& descr, const QString& ext, int ptype);
  void LoadPicture(const QString& sFile);
  TPictureInfo GetPicture(int iIndex) const;
  void SetPicture(int iIndex, const TPictureInfo& picinfo);
  int GetPictureIdxFromType(int ptype) const;
  QString GetPictureDescriptionFromType(int ptype) const;
  QString SavePicture(int iPic, const QString& sFile) const;
  QString SavePictureCustom(int iPic, const QString& sFile) const;
  int PicCount() const { return int(FTagData.Pictures.size()); }
  bool HasPictures() const { return PicCount() > 0; }
  bool HasLyrics() const { return !FTagData.Fields[fldLyrics].isEmpty(); }

  // Extra (user) fields.
  int ExtraFieldsCount() const { return int(FTagData.ExtraFields.size()); }
  QString ExtraFieldID(int Index) const { return FTagData.ExtraFields[std::size_t(Index)].ID; }
  QString ExtraFieldValue(int Index) const { return FTagData.ExtraFields[std::size_t(Index)].Data; }
  void ExtraFieldValueSet(int Index, const QString& sValue) { FTagData.ExtraFields[std::size_t(Index)].Data = sValue; }
  void ExtraFieldsAdd(const QString& sID, const QString& sValue, bool bComment);
  void ExtraFieldsRemove() { FTagData.ExtraFields.clear(); }
  void ExtraFieldSet(const QString& sID, const QString& sValue);
  QString ExtraFieldGet(const QString& sID) const;

  // Formatted values.
  QString TrackF() const;
  QString TrackFRen() const;
  QString DiscNumberF() const;
  QString DiscNumberFren() const;
  QString ArtistEx() const;
  QString Genre() const;
  QString Genre2() const;
  QString DurationF() const { return DurationToText(FTagData.Duration); }
  QString FileDate() const;
  QString FileTime() const;
  std::int64_t AudioStart() const;
  std::int64_t AudioSize() const;
  QString Encoding() const;
  QString TagCaption() const;
  QString GetMD5Str(bool bAudioOnly) const;

  // Padding: written as the padding choice index, read as bytes.
  int Padding() const { return FPadding; }
  void SetPadding(int v);

  // The ID3 objects of the reader last used (those of the MPEG reader until an AAC file was read).
  TID3v1& ID3v1() { return *FID3v1; }
  TID3v2& ID3v2() { return *FID3v2; }

  // Token caches (file name, folder, upper folder) are stale after a new binding.
  bool TokensReady() const { return FFileTokensReady || FFolderTokensReady || FUpperTokensReady; }

  // Token engine (tag_tokens.cpp): expands the "%...%" tokens of sText with the bound file's values.
  // bAutoInc: each "%#%" advances the incremental number; bRename: track and disc in their file-name
  // forms (TrackFRen, DiscNumberFren) instead of their tag forms.
  QString ParseValue(const QString& sText, bool bAutoInc = false, bool bRename = false);

 private:
  void FullReset();
  bool ReadTags(const QString& sFile);   // dispatch by file type
  bool ReadID3Pair(const QString& sFile);
  bool ReadMPEG(const QString& sFile);
  bool ReadAAC(const QString& sFile);
  bool ReadWAV();
  // A reader of tag family 3; its APE tag becomes the current one.
  template <typename Reader>
  bool ReadAPEFamily(Reader& reader, const QString& sFile);
  bool ReadOgg(TOggFile& reader, const char* caption);
  // File type 2 holds Ogg Vorbis or FLAC in Ogg; the first packet of the file tells which.
  TOggFile& OggCodec(TFileSource& source);
  TOggFile& OggCodec(const QString& sFile);
  bool ReadMP4(const QString& sFile);
  bool ReadFLAC(const QString& sFile);
  bool NoReader();
  bool SaveFamily1(int iFlg, bool bResetPadding);
  bool SaveByFamily(int iFlg, bool bResetPadding);
  bool RemoveForced(int iFlg);
  bool RemoveNormal(int iFlg);
  bool RemoveID3v1(bool lyrics3Only, TID3v1& v1, TTagData* record, int tagIndex);
  void UseID3Pair(bool aac);
  bool Piece(int tagIndex, bool ok, bool write);
  void SetNA(int tagIndex, bool append);
  bool Unplugged(int tagIndex, bool write);
  void PeopleToDisplay();
  void PeopleToStored();
  QString WritePicture(int iPic, const QString& path) const;
  // Token engine (tag_tokens.cpp).
  QString TokenValue(const QString& token, bool bAutoInc, bool bRename, int depth);
  QString SpecialTokenValue(const QString& token, bool bAutoInc, bool bRename, int depth);
  QString FixedTokenValue(const QString& token, bool bRename);
  const QString& TokenSlot(int slot);
  void PrepareFileTokens();
  void PrepareFolderTokens();
  void PrepareUpperTokens();

  // The file being read (MPEG family), open only during ReadFromFile; its buffer is kept for the next.
  std::unique_ptr<TFileSource> FSource;
  std::int64_t FReadModified = -1;
  // Format objects. The MPEG and AAC readers each have their own pair of ID3 objects.
  std::unique_ptr<TMPEGaudio> FMPEGaudio;
  std::unique_ptr<TID3v1> FMpegID3v1;
  std::unique_ptr<TID3v2> FMpegID3v2;
  std::unique_ptr<TAACfile> FAACfile;  // owns the ID3 tags of AAC files
  std::unique_ptr<TMusePack> FMusePack;
  std::unique_ptr<TMonkey> FMonkey;
  std::unique_ptr<TAPLfile> FAPLfile;
  std::unique_ptr<TWAVPackfile> FWAVPackfile;
  std::unique_ptr<TOptimFrog> FOptimFrog;
  std::unique_ptr<TTTAFile> FTTAFile;
  std::unique_ptr<TAPEtag> FStandaloneAPEtag;  // forced removal from files of other families
  std::unique_ptr<TWAVfile> FWAVfile;
  std::unique_ptr<TOggVorbis> FOggVorbis;
  std::unique_ptr<TOggFLAC> FOggFLAC;
  std::unique_ptr<TSpeexVorbis> FSpeexVorbis;
  std::unique_ptr<TOggOpus> FOggOpus;
  std::unique_ptr<TMp4file> FMp4file;
  std::unique_ptr<TFLACfile> FFLACfile;
  TAPEtag* FAPEtag = nullptr;  // the APE tag of the family-3 reader last used
  TID3v1* FID3v1 = nullptr;
  TID3v2* FID3v2 = nullptr;

  TTagData FTagData;
  QString FFileName, FFileExt;
  int FFileType = -1, FTagFamily = -1;
  QString FCaption, FResultStr;
  int FPadding = 256;
  QString msgMTAGU, msgMTAGR, msgMTAGE, msgERR, msgNA;
  bool FFileTokensReady = false, FFolderTokensReady = false, FUpperTokensReady = false;
  // Slots 0..9 file name and its parts, 10..15 folder name and its parts, 16..20 upper folders.
  std::array<QString, 21> FTokens;
};

// The one unified tag the Edit page, the scripts and the single-file windows share: every read and
// write of a listed file goes through it. Created on first use, on the interface thread.
TUNItag& SharedTag();

}  // namespace zeb
