/*
 * Holds the shared tables and helpers of the tag readers and writers: the field catalogue, which
 * maps each field slot to its token, caption, script name and per-format key; the genre,
 * picture-type and language lists; name lookups over them; big-endian and syncsafe integer codecs;
 * and the per-thread last-error string. Every catalogue lookup goes through FindField, which scans
 * the same slot range and differs only in the column and comparison it uses. Errors are routed by
 * TTagErrorScope. While a scope lives, TagLastError() writes into the string it was given, and
 * when the scope ends that text is copied to the enclosing target, so scopes must nest.
 */
#include "formats/tag_common.h"

namespace zeb {

// The table is built once on the first call and returned by reference. Each row's first number
// equals its position, so cat[i] is the row of slot i. Row 0 (the file name) and the final
// all-null row have no format keys, and FindField never visits them.
const std::array<TFieldInfo, kFieldCount>& FieldCatalogue() {
  // index, token, caption key, caption, script name, ID3v2 frame, Vorbis comment, APE key, MP4 item.
  // "TXXX:NAME" is a user text frame; "----:NAME" an MP4 free-form item of mean "com.apple.iTunes".
  static const std::array<TFieldInfo, kFieldCount> table{{
      {0, nullptr, "_fld_F_", "Filename", nullptr, nullptr, nullptr, nullptr, nullptr},
      {1, "%R%", "_fld_R_", "Track", "Track", "TRCK", "TRACKNUMBER", "Track", "trkn"},
      {2, "%A%", "_fld_A_", "Artist", "Artist", "TPE1", "ARTIST", "Artist", "\xA9" "ART"},
      {3, "%L%", "_fld_L_", "Album", "Album", "TALB", "ALBUM", "Album", "\xA9" "alb"},
      {4, "%T%", "_fld_T_", "Title", "Title", "TIT2", "TITLE", "Title", "\xA9" "nam"},
      {5, "%Y%", "_fld_Y_", "Year", "Year", "TYER", "DATE", "Year", "\xA9" "day"},
      {6, "%G%", "_fld_G_", "Genre", "Genre", "TCON", "GENRE", "Genre", "\xA9" "gen"},
      {7, "%C%", "_fld_C_", "Comment", "Comment", "COMM", "COMMENT", "Comment", "\xA9" "cmt"},
      {8, "%O%", "_fld_O_", "Composer", "Composer", "TCOM", "COMPOSER", "Composer", "\xA9" "wrt"},
      {9, "%N%", "_fld_N_", "Language", "Language", "TLAN", "LANGUAGE", "Language", "----:LANGUAGE"},
      {10, "%P%", "_fld_P_", "Copyright", "Copyright", "TCOP", "COPYRIGHT", "Copyright", "\xA9" "cpy"},
      {11, "%W%", "_fld_W_", "URL", "URL", "WXXX", "URL", "Url", "\xA9" "url"},
      {12, "%E%", "_fld_E_", "Encoded by", "EncodedBy", "TENC", "ENCODEDBY", "EncodedBy", "\xA9" "too"},
      {13, "%XT%", "_fld_XT_", "Tones", "Tones", "TXXX:TONES", "TONES", "Tones", "----:TONES"},
      {14, "%XS%", "_fld_XS_", "Styles", "Styles", "TXXX:STYLES", "STYLES", "Styles", "----:STYLES"},
      {15, "%XM%", "_fld_XM_", "Mood", "Mood", "TXXX:MOOD", "MOOD", "Mood", "----:MOOD"},
      {16, "%XU%", "_fld_XU_", "Situation", "Situation", "TXXX:SITUATION", "SITUATION", "Situation", "----:SITUATION"},
      {17, "%XR%", "_fld_XR_", "Rating", "Rating", "TXXX:RATING", "RATING", "Rating", "----:RATING"},
      {18, "%XQ%", "_fld_XQ_", "Quality", "Quality", "TXXX:QUALITY", "QUALITY", "Quality", "----:QUALITY"},
      {19, "%XP%", "_fld_XP_", "Tempo", "Tempo", "TXXX:TEMPO", "TEMPO", "Tempo", "----:TEMPO"},
      {20, "%XY%", "_fld_XY_", "Type", "Type_", "TXXX:TYPE", "TYPE", "Type", "----:TYPE"},
      {21, "%AA%", "_fld_AA_", "Album Artist", "AlbumArtist", "TPE2", "ALBUMARTIST", "AlbumArtist", "aART"},
      {22, "%OA%", "_fld_OA_", "Original Artist", "OrigArtist", "TOPE", "ORIGARTIST", "OrigArtist", "----:ORIGARTIST"},
      {23, "%PU%", "_fld_PU_", "Publisher", "Publisher", "TPUB", "PUBLISHER", "Publisher", "----:PUBLISHER"},
      {24, "%DI%", "_fld_DI_", "Disc", "DiscNumber", "TPOS", "DISCNUMBER", "Discnumber", "disk"},
      {25, "%BP%", "_fld_BP_", "BPM", "BPM", "TBPM", "BPM", "BPM", "tmpo"},
      {26, "%OL%", "_fld_OL_", "Original Album", "OrigAlbum", "TOAL", "ORIGALBUM", "OrigAlbum", "----:ORIGALBUM"},
      {27, "%OY%", "_fld_OY_", "Original Year", "OrigYear", "TORY", "ORIGYEAR", "OrigYear", "----:ORIGYEAR"},
      {28, "%RM%", "_fld_RM_", "Remixed By", "MixArtist", "TPE4", "MIXARTIST", "MixArtist", "----:MIXARTIST"},
      {29, "%OF%", "_fld_OF_", "Original Filename", "OriginalFilename", "TOFN", "ORIGFILENAME", "Origfilename", "----:ORIGFILENAME"},
      {30, "%CG%", "_fld_CG_", "Content Group", "ContentGroup", "TIT1", "CONTENTGROUP", "ContentGroup", "----:CONTENTGROUP"},
      {31, "%CP%", "_fld_CP_", "Compilation", "Compilation", "TCMP", "COMPILATION", "Compilation", "cpil"},
      {32, "%SU%", "_fld_SU_", "Subtitle", "Subtitle", "TIT3", "SUBTITLE", "Subtitle", "----:SUBTITLE"},
      {33, "%CO%", "_fld_CO_", "Conductor", "Conductor", "TPE3", "CONDUCTOR", "Conductor", "----:CONDUCTOR"},
      {34, "%MT%", "_fld_MT_", "Media Type", "MediaType", "TMED", "MEDIATYPE", "MediaType", "----:MEDIATYPE"},
      {35, "%ES%", "_fld_ES_", "Encoder Settings", "EncoderSettings", "TSSE", "ENCODERSETTINGS", "EncoderSettings", "----:ENCODERSETTINGS"},
      {36, "%IS%", "_fld_IS_", "ISRC", "ISRC", "TSRC", "ISRC", "ISRC", "----:ISRC"},
      {37, "%FO%", "_fld_FO_", "File Owner", "FileOwner", "TOWN", "FILEOWNER", "Fileowner", "----:FILEOWNER"},
      {38, "%NN%", "_fld_NN_", "Internet Station Name", "InternetRadioStationName", "TRSN", "NETRADIOSTATION", "Netradiostation", "----:NETRADIOSTATION"},
      {39, "%NO%", "_fld_NO_", "Internet Station Owner", "InternetRadioStationOwner", "TRSO", "NETRADIOOWNER", "Netradioowner", "----:NETRADIOOWNER"},
      {40, "%SA%", "_fld_SA_", "Sort Artist", "sortArtist", "TSOP", "ARTISTSORT", "ArtistSort", "soar"},
      {41, "%SL%", "_fld_SL_", "Sort Album", "sortAlbum", "TSOA", "ALBUMSORT", "AlbumSort", "soal"},
      {42, "%ST%", "_fld_ST_", "Sort Title", "sortTitle", "TSOT", "TITLESORT", "TitleSort", "sonm"},
      {43, "%SR%", "_fld_SR_", "Sort Album Artist", "sortAlbumArtist", "TSO2", "ALBUMARTISTSORT", "AlbumArtistSort", "soaa"},
      {44, "%SC%", "_fld_SC_", "Sort Composer", "sortComposer", "TSOC", "COMPOSERSORT", "ComposerSort", "soco"},
      {45, "%LY%", "_fld_LY_", "Lyrics", "Lyrics", "USLT", "LYRICS", "Lyrics", "\xA9" "lyr"},
      {46, "%LW%", "_fld_LW_", "Lyricist", "Lyricist", "TEXT", "LYRICIST", "Lyricist", "----:LYRICIST"},
      {47, "%LO%", "_fld_LO_", "Original Lyricist", "OrigLyricist", "TOLY", "ORIGLYRICIST", "OrigLyricist", "----:ORIGLYRICIST"},
      {48, "%IP%", "_fld_IP_", "Involved People", "InvolvedPeople", "IPLS", "INVOLVEDPEOPLE", "InvolvedPeople", "----:INVOLVEDPEOPLE"},
      {49, "%WC%", "_fld_WC_", "Commercial information webpage", "WWWCommercialInfo", "WCOM", "WWWCOMMERCIALINFO", "WWWCommercialInfo", "----:WWWCOMMERCIALINFO"},
      {50, "%WP%", "_fld_WP_", "Copyright/Legal information webpage", "WWWCopyright", "WCOP", "WWWCOPYRIGHT", "WWWCopyright", "----:WWWCOPYRIGHT"},
      {51, "%WF%", "_fld_WF_", "Official audio file webpage", "WWWAudioFile", "WOAF", "WWWAUDIOFILE", "WWWAudioFile", "----:WWWAUDIOFILE"},
      {52, "%WA%", "_fld_WA_", "Official artist/performer webpage", "WWWArtist", "WOAR", "WWWARTIST", "WWWArtist", "----:WWWARTIST"},
      {53, "%WS%", "_fld_WS_", "Official audio source webpage", "WWWAudioSource", "WOAS", "WWWAUDIOSOURCE", "WWWAudioSource", "----:WWWAUDIOSOURCE"},
      {54, "%WN%", "_fld_WN_", "Official internet radio station webpage", "WWWRadioPage", "WORS", "WWWRADIOPAGE", "WWWRadioPage", "----:WWWRADIOPAGE"},
      {55, "%WM%", "_fld_WM_", "Payment webpage", "WWWPayment", "WPAY", "WWWPAYMENT", "WWWPayment", "----:WWWPAYMENT"},
      {56, "%WU%", "_fld_WU_", "Publisher official webpage", "WWWPublisher", "WPUB", "WWWPUBLISHER", "WWWPublisher", "----:WWWPUBLISHER"},
      {57, "%K%", "_fld_KEY_", "Initial Key", "InitialKey", "TKEY", "INITIALKEY", "InitialKey", "----:INITIALKEY"},
      {58, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  }};
  return table;
}

namespace {

// Index of the first tag field (1..57) whose column value satisfies match.
template <typename Match>
int FindField(Match match) {
  // Scans in slot order and stops at the first hit, so if two rows shared a key the lower slot
  // would win.
  const auto& cat = FieldCatalogue();
  for (int i = 1; i <= kLastTagField; ++i)
    if (match(cat[i])) return i;
  // No match gives -1, which callers such as the APE reader's key lookup test with index > 0.
  return -1;
}

// A null column never matches. Otherwise a is read as Latin-1 and compared ignoring case, so
// "TITLE" and "title" both find slot 4 in the Vorbis column.
bool SameText(const char* a, const QString& b) {
  return a && QString::compare(QLatin1String(a), b, Qt::CaseInsensitive) == 0;
}

// ASCII letter case is ignored; every other byte (0xA9 included) must match exactly.
bool SameBytesAsciiCase(const char* a, QByteArrayView b) {
  // A null column never matches.
  if (!a) return false;
  const QByteArrayView av(a);
  // Sizes must agree and only ASCII letters fold, so "AART" matches row 21's "aART".
  return av.size() == b.size() && av.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

// Accepts a token with or without its percent signs: "%A%" and "A" both become "%A%" and give slot
// 2. The final comparison is case-sensitive, so "a" gives -1.
int FieldIndexByToken(const QString& token) {
  QString t = token;
  // The size check keeps a lone "%" from being stripped. It stays "%", becomes "%%%" and matches
  // no row.
  if (t.size() >= 2 && t.startsWith('%') && t.endsWith('%')) t = t.mid(1, t.size() - 2);
  // "%%" strips to nothing and ends here with -1.
  if (t.isEmpty()) return -1;
  const QString wanted = '%' + t + '%';
  return FindField([&](const TFieldInfo& f) { return f.token && wanted == QLatin1String(f.token); });
}

// Case-insensitive through SameText, so "albumartist" gives slot 21.
int FieldIndexByScriptName(const QString& name) {
  return FindField([&](const TFieldInfo& f) { return SameText(f.scriptName, name); });
}

// Exact, case-sensitive bytes. A user text frame matches only in its whole form: "TXXX:MOOD" gives
// slot 15, while "TXXX" alone matches nothing.
int FieldIndexById3v2(QByteArrayView frameId) {
  return FindField([&](const TFieldInfo& f) { return f.id3v2 && frameId == QByteArrayView(f.id3v2); });
}

// A null Vorbis column never matches. "tracknumber" gives slot 1.
int FieldIndexByVorbis(const QString& name) {
  return FindField([&](const TFieldInfo& f) { return SameText(f.vorbis, name); });
}

// Case-insensitive, so "DISCNUMBER" matches the stored "Discnumber" and gives slot 24.
int FieldIndexByApe(const QString& name) {
  return FindField([&](const TFieldInfo& f) { return SameText(f.ape, name); });
}

// The MP4 column compares bytes with ASCII case folding only, as SameBytesAsciiCase does.
int FieldIndexByMp4(QByteArrayView name) {
  return FindField([&](const TFieldInfo& f) { return SameBytesAsciiCase(f.mp4, name); });
}

// A genre byte indexes this array directly. Positions 0 to 79 form the first block and 80 to 147
// the extensions.
const std::array<const char*, kGenreCount>& GenreTable() {
  static const std::array<const char*, kGenreCount> table{{
      "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
      "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
      "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
      "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
      "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
      "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
      "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
      "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
      "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
      "Retro", "Musical", "Rock & Roll", "Hard Rock",
      // 80..147: the later extensions of the list.
      "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
      "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",
      "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson",
      "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire",
      "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul",
      "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa",
      "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk",
      "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
      "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop"}};
  return table;
}

// A case-insensitive match returns the list position; for example, "rock" gives 17.
std::uint8_t GenreToIndex(const QString& name) {
  const auto& table = GenreTable();
  for (int i = 0; i < kGenreCount; ++i)
    if (SameText(table[i], name)) return static_cast<std::uint8_t>(i);
  // Without a match the result is 12 (the position of "Other") when the genreother setting is on
  // and a name was given, and otherwise 255, a value no list position reaches.
  return (TagGlobals().genreother && !name.isEmpty()) ? 12 : 255;
}

// Any index outside the list, 255 included, gives an empty string.
QString GenreFromIndex(int index) {
  if (index < 0 || index >= kGenreCount) return {};
  return QString::fromLatin1(GenreTable()[index]);
}

// The list position is the picture type number: 3 is "Cover (front)" and 4 is "Cover (back)", the
// two types the APE reader assigns.
const std::array<const char*, kPictureTypeCount>& PictureTypeTable() {
  static const std::array<const char*, kPictureTypeCount> table{{
      "Other", "32x32 pixels file icon (PNG only)", "Other file icon", "Cover (front)", "Cover (back)",
      "Leaflet page", "Media (e.g. lable side of CD)", "Lead artist/lead performer/soloist",
      "Artist/performer", "Conductor", "Band/Orchestra", "Composer", "Lyricist/text writer",
      "Recording Location", "During recording", "During performance", "Movie/video screen capture",
      "A bright coloured fish", "Illustration", "Band/artist logotype", "Publisher/Studio logotype"}};
  return table;
}

// Out of range gives lowercase "other" rather than the table's "Other"; PictureTypeIndex reads
// either back as 0 because it ignores case.
QString PictureTypeName(int index) {
  if (index < 0 || index >= kPictureTypeCount) return QStringLiteral("other");
  return QString::fromLatin1(PictureTypeTable()[index]);
}

// An unknown name also gives 0, so it cannot be told from "Other".
std::uint8_t PictureTypeIndex(const QString& name) {
  const auto& table = PictureTypeTable();
  for (int i = 0; i < kPictureTypeCount; ++i)
    if (SameText(table[i], name)) return static_cast<std::uint8_t>(i);
  return 0;
}

const std::array<const char*, kLanguageCount>& LanguageTable() {
  static const std::array<const char*, kLanguageCount> table{{
      "Afrikaans", "Arabic", "Armenian", "Azerbaijani", "Bulgarian", "Byelorussian", "Brazilian Portuguese",
      "Cherokee", "Chinese", "Czech", "Dakota", "Danish", "Dutch", "English", "Eskimo", "Esperanto",
      "Estonian", "Finnish", "French", "German", "Greek", "Greenlandic", "Hawaiian", "Hebrew", "Hungarian",
      "Indonesian", "Irish", "Italian", "Japanese", "Kongo", "Korean", "Latin", "Latvian", "Lithuanian",
      "Makasar", "Malayalam", "Mandingo", "Maori", "Miscellaneous", "Moldavian", "Mongolian",
      "Multiple Languages", "North American Indian", "Norwegian", "Otomian Languages", "Persian", "Polish",
      "Portuguese", "Romanian", "Russian", "Salishan Languages", "Samaritan Aramaic", "Samoan", "Sandawe",
      "Sango", "Sardinian", "Scots", "Serbo-Croatian", "Slavic", "Slovak", "Slovenian", "Somali", "Songhai",
      "South American Indian", "Spanish", "Swedish", "Tibetan", "Tonga", "Turkish", "Ukrainian",
      "Vietnamese", "Yakut", "Zulu"}};
  return table;
}

// Only the mapAPE and mapVorbis targets consult a row's flag; any other target returns name
// unchanged. The first applicable row whose this_ equals name, ignoring case, wins and its
// with_this is returned as stored.
QString MapFieldName(const QString& name, int target) {
  for (const TFieldMapping& row : FieldMappings()) {
    const bool applies = target == mapAPE ? row.ape : target == mapVorbis ? row.vbc : false;
    if (applies && QString::compare(row.this_, name, Qt::CaseInsensitive) == 0) return row.with_this;
  }
  return name;
}

// Joins with ";", the separator the APE and Vorbis code split on for several values: "A" then "B"
// gives "A;B". A blank existing value is simply replaced.
QString JoinMultiValue(const QString& existing, const QString& value) {
  if (value.trimmed().isEmpty()) return {};
  if (existing.trimmed().isEmpty()) return value;
  return existing + ';' + value;
}

// Each byte contributes its low 7 bits, most significant first, so the result has at most 28 bits.
// Bytes 00 00 02 01 give 2 << 7 | 1 = 257.
std::uint32_t SyncsafeDecode(const unsigned char* b) {
  return (std::uint32_t(b[0] & 0x7F) << 21) | (std::uint32_t(b[1] & 0x7F) << 14) |
         (std::uint32_t(b[2] & 0x7F) << 7) | std::uint32_t(b[3] & 0x7F);
}

std::uint32_t SyncsafeDecode(QByteArrayView b4) {
  // Fewer than 4 bytes read as 0 instead of reading past the view.
  if (b4.size() < 4) return 0;
  return SyncsafeDecode(reinterpret_cast<const unsigned char*>(b4.data()));
}

// Inverse of SyncsafeDecode for values below 2^28: 257 gives 00 00 02 01. Bits from 28 up are
// dropped, so larger values do not come back unchanged.
QByteArray SyncsafeEncode(std::uint32_t v) {
  QByteArray out(4, '\0');
  out[0] = static_cast<char>((v >> 21) & 0x7F);
  out[1] = static_cast<char>((v >> 14) & 0x7F);
  out[2] = static_cast<char>((v >> 7) & 0x7F);
  out[3] = static_cast<char>(v & 0x7F);
  return out;
}

// Stores the low 24 bits of length big-endian in bytes 1 to 3 and leaves byte 0 alone; 0x012345
// gives 01 23 45. header must hold at least 4 bytes.
void SetBlockLength24(unsigned char* header, std::uint32_t length) {
  header[1] = static_cast<unsigned char>((length >> 16) & 0xFF);
  header[2] = static_cast<unsigned char>((length >> 8) & 0xFF);
  header[3] = static_cast<unsigned char>(length & 0xFF);
}

// Most significant byte first: 00 00 01 00 gives 256.
std::uint32_t ReadBE32(const unsigned char* b) {
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

std::uint32_t ReadBE24(const unsigned char* b) {
  return (std::uint32_t(b[0]) << 16) | (std::uint32_t(b[1]) << 8) | b[2];
}

namespace {
// Each thread has its own fallback string and its own chain of scopes, so readers on different
// threads never see each other's errors.
thread_local QString tThreadError;
// Points at the string of this thread's innermost live TTagErrorScope, and is null outside every
// scope.
thread_local QString* tErrorTarget = nullptr;
}  // namespace

// Inside a scope, reads and writes reach that scope's string; outside any scope they reach the
// thread's fallback.
QString& TagLastError() { return tErrorTarget ? *tErrorTarget : tThreadError; }

// The scope starts with the error current on entry. When text already is the current target, as
// with nested scopes on the same member, the self-copy is skipped.
TTagErrorScope::TTagErrorScope(QString& text) : text_(&text), previous_(tErrorTarget) {
  if (&text != &TagLastError()) text = TagLastError();
  tErrorTarget = &text;
}

// Restores the enclosing target and copies this scope's text into it, so an error set deep inside
// reaches the caller. Scopes must end in reverse order of creation, which holding them as locals
// ensures.
TTagErrorScope::~TTagErrorScope() {
  tErrorTarget = previous_;
  QString& outer = TagLastError();
  if (&outer != text_) outer = *text_;
}

// Strips every leading and trailing character at or below U+0020 (space, tab, NUL and other
// controls) but keeps those inside: "\t Abc \0" gives "Abc", and an all-control string gives an
// empty one.
QString TrimControl(const QString& s) {
  qsizetype first = 0, last = s.size();
  while (first < last && s[first].unicode() <= 0x20) ++first;
  while (last > first && s[last - 1].unicode() <= 0x20) --last;
  return s.mid(first, last - first);
}

}  // namespace zeb
