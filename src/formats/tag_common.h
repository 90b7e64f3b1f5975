#pragma once
// The tag record every format reads into and writes from, the field catalogue, and the shared
// tables and helpers of the tag formats.
#include <QByteArray>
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

}  // namespace zeb
