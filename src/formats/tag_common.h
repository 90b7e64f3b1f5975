#pragma once
// The tag record every format reads into and writes from, the field catalogue, and the shared
// tables and helpers of the tag formats.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "app/base/tag_globals.h"  // TFieldMapping, TagGlobals()

#include <array>
#include <cstdint>
#include <vector>

namespace zeb {

// Number of slots of TTagData::Fields: 0 the computed target file name, 1..57 tag fields, 58 reserved.
constexpr int kFieldCount = 59;
constexpr int kLastTagField = 57;

// Indexes of the catalogue fields that code names directly.
enum TFieldIndex : int {
  fldFilename = 0, fldTrack = 1, fldArtist = 2, fldAlbum = 3, fldTitle = 4, fldYear = 5, fldGenre = 6,
  fldComment = 7, fldComposer = 8, fldLanguage = 9, fldCopyright = 10, fldURL = 11, fldEncodedBy = 12,
  fldTones = 13, fldStyles = 14, fldMood = 15, fldSituation = 16, fldRating = 17, fldQuality = 18,
  fldTempo = 19, fldType = 20, fldAlbumArtist = 21, fldOrigArtist = 22, fldPublisher = 23,
  fldDiscNumber = 24, fldBPM = 25, fldOrigAlbum = 26, fldOrigYear = 27, fldMixArtist = 28,
  fldOriginalFilename = 29, fldContentGroup = 30, fldCompilation = 31, fldSubtitle = 32,
  fldConductor = 33, fldMediaType = 34, fldEncoderSettings = 35, fldISRC = 36, fldFileOwner = 37,
  fldRadioStationName = 38, fldRadioStationOwner = 39, fldSortArtist = 40, fldSortAlbum = 41,
  fldSortTitle = 42, fldSortAlbumArtist = 43, fldSortComposer = 44, fldLyrics = 45, fldLyricist = 46,
  fldOrigLyricist = 47, fldInvolvedPeople = 48, fldWWWCommercialInfo = 49, fldWWWCopyright = 50,
  fldWWWAudioFile = 51, fldWWWArtist = 52, fldWWWAudioSource = 53, fldWWWRadioPage = 54,
  fldWWWPayment = 55, fldWWWPublisher = 56, fldInitialKey = 57, fldReserved = 58
};

struct TPictureInfo {
  QByteArray Data;            // the image bytes
  QByteArray mime;            // "image/jpeg", "image/png" ...
  std::uint8_t ptype = 0;     // picture type 0..20
  char encoding = 0;          // ID3v2 text encoding byte of the description
  QString Description;
  int width = 0, height = 0, colordepth = 0, numcolors = 0;  // FLAC/Vorbis picture block values
};

struct TExtraFields {
  QString ID;                 // name as stored; "COMMENT/<description>" for an ID3v2 COMM frame
  QString Data;
  bool IsComment = false;     // came from (and goes back to) an ID3v2 COMM frame
  char flag = 0;              // MP4 data type code (1 = UTF-8 text); 0 elsewhere
};

struct TOtherFrames {
  QByteArray ID;              // ID3v2 frame identifier or APE item key
  QByteArray Data;            // ID3v2: two flag bytes + body as read; APE: the value bytes
};


using TFramesData = QByteArray;

struct TTagData {
  // The ID3v1 view (also Lyrics3 values) ...
  QString Track1, Artist1, Title1, Album1, Genre1;
  std::int16_t Genre1ID = 0;
  QString Year1, Comment1, Lyrics1, Lyricist1;
  // ... and the ID3v2 view of the basic fields.
  QString Track2, Artist2, Title2, Album2, Genre2, Year2, Comment2, Lyrics2, Lyricist2;

  std::array<QString, kFieldCount> Fields;

  std::vector<TPictureInfo> Pictures;
  std::vector<TExtraFields> ExtraFields;
  std::vector<TExtraFields> ExtraFieldsUnknown;
  std::vector<TExtraFields> UnknownFields;
  std::vector<TOtherFrames> OtherFrames;

  // Audio properties found by the stream analysers. Sizes and offsets are 64-bit.
  QString Bitrate, Mode, SampleRate, EncoderUsed;
  bool VBR = false;
  QString Version;
  std::int64_t FileSize = 0;
  int Duration = 0;           // whole seconds
  QString Layer, Emphasis;
  std::int64_t AudioStart = 0;
  std::int64_t AudioEnd = 0;
  int Bits = 0;
  int CompressionRatio = 0;
  std::int64_t FrameCount = 0;
  int NominalBitRate = 0;

  // Tag presence and sizes.
  bool TagExists = false, TagExists1 = false, TagExists1LYR = false, TagExists2 = false;
  std::int64_t TagSize1 = 0, TagSize2 = 0, TagSize = 0;
  int FileType = 0, TagType = 0;
  QString TagCaption1, TagCaption2;
  char Id3v2Encoding = 0;

  void Clear() { *this = TTagData(); }
};
using TPTagData = TTagData*;

// One row of the field catalogue.
struct TFieldInfo {
  int index;
  const char* token;        // "%A%" (nullptr for 0 and 58)
  const char* captionKey;   // "_fld_A_"
  const char* caption;      // "Artist"
  const char* scriptName;   // "Artist"
  const char* id3v2;        // "TPE1", "TXXX:MOOD", "COMM", "USLT", "WXXX", "IPLS"
  const char* vorbis;       // "ARTIST"
  const char* ape;          // "Artist"
  const char* mp4;          // "\xA9" "ART", "----:LANGUAGE", "trkn"
};

// The catalogue, indexed 0..58.
const std::array<TFieldInfo, kFieldCount>& FieldCatalogue();

// Caption key and text of position 58 in "all fields" lists: the user fields as a whole.
inline constexpr const char* kUserFieldsCaptionKey = "_fld_UF_";
inline constexpr const char* kUserFieldsCaption = "User Fields";

// Catalogue look-ups over the tag fields 1..57; each returns -1 when nothing matches.
int FieldIndexByToken(const QString& token);            // "%A%" or "A", exact letter case
int FieldIndexByScriptName(const QString& name);        // any letter case
int FieldIndexById3v2(QByteArrayView frameId);          // exact: "TPE1", "TXXX:MOOD", "COMM"
int FieldIndexByVorbis(const QString& name);            // any letter case
int FieldIndexByApe(const QString& name);               // any letter case
int FieldIndexByMp4(QByteArrayView name);               // any ASCII letter case: "\xA9" "ART", "----:MOOD"

// Genre table of ID3v1, numbers 0..147.
constexpr int kGenreCount = 148;
const std::array<const char*, kGenreCount>& GenreTable();
// First genre whose name equals name in any letter case; 255 without a match, or 12 ("Other")
// for a non-empty unknown name when TagGlobals().genreother is on.
std::uint8_t GenreToIndex(const QString& name);
// The table name of 0..147, empty otherwise.
QString GenreFromIndex(int index);

// ID3v2 attached-picture types 0..20.
constexpr int kPictureTypeCount = 21;
const std::array<const char*, kPictureTypeCount>& PictureTypeTable();
QString PictureTypeName(int index);                     // "other" outside 0..20
std::uint8_t PictureTypeIndex(const QString& name);     // any letter case; 0 when unknown

// Language names offered by the tag editors.
constexpr int kLanguageCount = 73;
const std::array<const char*, kLanguageCount>& LanguageTable();

// Name mapping of the user table FieldMappings(): target 0 APE item keys, 1 Vorbis comment names.
enum TMapTarget : int { mapAPE = 0, mapVorbis = 1 };
QString MapFieldName(const QString& name, int target);

// Joins a repeated value to a field: blank value -> empty; blank existing -> value; else "a;b".
QString JoinMultiValue(const QString& existing, const QString& value);

// Byte-order helpers for the big-endian fields of FLAC, MP4 and picture blocks.
constexpr std::uint32_t Swap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr std::uint16_t Swap16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }
// 28-bit "syncsafe" integer, four bytes most significant first, 7 bits each.
std::uint32_t SyncsafeDecode(const unsigned char* b);
std::uint32_t SyncsafeDecode(QByteArrayView b4);        // needs 4 bytes; 0 when fewer
// The inverse: four bytes of 7 bits each (values above 2^28-1 are cut to 28 bits).
QByteArray SyncsafeEncode(std::uint32_t v);
// Stores a 24-bit length big-endian into bytes 1..3 of a 4-byte FLAC block header.
void SetBlockLength24(unsigned char* header, std::uint32_t length);
// Big-endian reads from a byte buffer; the caller guarantees the bytes are present.
std::uint32_t ReadBE32(const unsigned char* b);
std::uint32_t ReadBE24(const unsigned char* b);

// Text of the last failed file operation of a format reader or writer on the calling thread: two
// threads never see each other's errors. Inside a member call of a reader or writer object it is that
// object's own text (see TTagErrorScope); static helpers that have no object set it here.
QString& TagLastError();

// Makes `text` the one TagLastError() answers on the calling thread for its lifetime: it starts as
// the current text and goes back to the enclosing one at the end, so callers see what they saw when
// all readers shared one text, while each object keeps the text of its own last call.
class TTagErrorScope {
 public:
  explicit TTagErrorScope(QString& text);
  ~TTagErrorScope();
  TTagErrorScope(const TTagErrorScope&) = delete;
  TTagErrorScope& operator=(const TTagErrorScope&) = delete;

 private:
  QString* text_;
  QString* previous_;
};

// The last error text of one reader or writer object. Copies do not take it over: it describes
// this object's own last call.
class TTagErrorHolder {
 public:
  TTagErrorHolder() = default;
  TTagErrorHolder(const TTagErrorHolder&) {}
  TTagErrorHolder& operator=(const TTagErrorHolder&) { return *this; }
  // Why the last call failed; after a call that succeeded it may still hold an older text.
  const QString& LastError() const { return FLastError; }

 protected:
  mutable QString FLastError;
};

// Trims characters at or below the space (spaces, NUL, control characters) at both ends.
QString TrimControl(const QString& s);

}  // namespace zeb
