#pragma once
// The records behind a library grid row as the property pages show and edit them: the track with its
// lyrics and file information, its album (review, credits, four pictures, the album's tracks and
// statistics) and its artist (biography, other information, four pictures, albums, favourites and
// highlights). No widgets: the pages (library/ui/frm_lib_props) and the tests use these.
//
// Every value reaches the database as a bound parameter, never as SQL text.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace zeb {

class TdmLIB;

// ---- track ----------------------------------------------------------------------------------------

// One line of the track page: the joined view's column, the table and column written, the longest value
// stored (0: no limit).
struct TLibPropField {
  const char* column;  // "track", "art.name", "trk.type"
  const char* table;   // "trk", "art", "alb"
  const char* name;    // column in its table
  int width;
};
// The 32 lines of the track page in their order.
const std::vector<TLibPropField>& TrackPropFields();

struct TLibTrackProps {
  qint64 id = -1;
  qint64 artId = -1, albId = -1;
  QStringList values;  // one per TrackPropFields() entry
  QString lyrics;
  QString fileName;  // the stored full file name
  QString info;      // the information box's text
};

// The track row id with its artist, album and volume; false with *error when there is no such row.
bool LoadTrackProps(TdmLIB& lib, qint64 trkId, TLibTrackProps* props, QString* error = nullptr);
// Writes the 32 values and the lyrics; art.name and alb.name rename the artist and album rows. *renamed
// tells whether either name changed (the grid then needs fetching again). The file's tag is not touched.
bool SaveTrackProps(TdmLIB& lib, const TLibTrackProps& props, bool* renamed = nullptr, QString* error = nullptr);
// The volume's one-line description: name and label, serial and type, other notes.
QString LibVolumeDescription(const QString& name, const QString& volume, const QString& serial, const QString& type,
                             const QString& other);

// ---- pictures -------------------------------------------------------------------------------------

// A picture changed on a page and not yet written.
struct TLIBImageHolder {
  bool bUpdated = false;
  QString sType;  // image kind, the file extension without the dot
  QByteArray pic;
};

// A picture's kind safe to use as a file extension: the stored kind when it is 1 to 5 letters or digits
// (lower case), else what the bytes are ("jpg", "png", "gif", "bmp", "webp"), else "jpg".
QString SafePictureKind(const QString& kind, const QByteArray& data);
// The kind of picture bytes read from file (the extension, made safe against the bytes).
QString PictureKindOfFile(const QString& file, const QByteArray& data);
// Where "save picture as" writes: folder / the name made file-safe (or "folder" when that leaves
// nothing) "." SafePictureKind.
QString PictureSaveName(const QString& folder, const QString& name, const QString& kind, const QByteArray& data);

// ---- album ----------------------------------------------------------------------------------------

// The album's picture slots in the page's order and their columns.
enum TAlbumSlot { asFront = 0, asInside = 1, asBack = 2, asOther = 3 };
const char* AlbumPictureColumn(int slot);  // "pic_front", "pic_inside", "pic_back", "pic_other"
const char* ArtistPictureColumn(int slot);  // "pic_1" .. "pic_4"

using TLibCredits = QList<QPair<QString, QString>>;  // role, name
// The credits column split at ";" and line ends, each entry at its first "=" (an entry without one is a
// role without name); blank entries are dropped.
TLibCredits ParseCredits(const QString& text);
// Each row as role "=" name ";", an empty cell written as one blank.
QString CreditsText(const TLibCredits& credits);

struct TLibAlbumProps {
  qint64 id = -1, artId = -1;
  QString name, albtype, albrating, albyear, albgenre, albstyles, albtones, review;
  bool compilation = false;
  TLibCredits credits;
  std::array<bool, 4> stored{};        // a picture is stored in the slot
  std::array<QString, 4> storedKind;   // its kind column
  std::array<TLIBImageHolder, 4> pics;  // changes made on the page
};

bool LoadAlbumProps(TdmLIB& lib, qint64 albId, TLibAlbumProps* props, QString* error = nullptr);
// The stored picture of a slot (empty when none).
bool LoadAlbumPicture(TdmLIB& lib, qint64 albId, int slot, QByteArray* data, QString* kind);
// Writes the album row (values cut to their columns) and the changed pictures; with alb2tracks the
// album's year, genre, styles and tones go into each of its tracks too.
bool SaveAlbumProps(TdmLIB& lib, const TLibAlbumProps& props, bool alb2tracks, QString* error = nullptr);

struct TLibTrackLine {
  qint64 id = -1;
  QString file;  // full file name, found on any mounted volume when possible
  QString track, title, rating, duration;
  int seconds = 0;
};
// The album's tracks in the numeric order of their track numbers ("9" before "10").
std::vector<TLibTrackLine> AlbumTracks(TdmLIB& lib, qint64 albId);
// The statistics sub-page's text: bit rates, durations and sizes (sum, average, least, most).
QString AlbumStatistics(TdmLIB& lib, qint64 albId);
// minutes ":" seconds, two digits each at least.
QString MinSec(qint64 seconds);

// ---- artist ---------------------------------------------------------------------------------------

struct TLibArtistProps {
  qint64 id = -1;
  QString name, artgenre, artstyles, arttones, artrating, bio, other;
  std::array<bool, 4> stored{};
  std::array<QString, 4> storedKind;
  std::array<TLIBImageHolder, 4> pics;
};

bool LoadArtistProps(TdmLIB& lib, qint64 artId, TLibArtistProps* props, QString* error = nullptr);
bool LoadArtistPicture(TdmLIB& lib, qint64 artId, int slot, QByteArray* data, QString* kind);
// Writes the artist row; altname becomes the sort form of the name as the updater makes it.
bool SaveArtistProps(TdmLIB& lib, const TLibArtistProps& props, QString* error = nullptr);
// Every track of the artist takes genre, styles and tones.
bool UpdateArtistTracks(TdmLIB& lib, qint64 artId, const QString& genre, const QString& styles, const QString& tones,
                        QString* error = nullptr);

struct TLibArtistAlbum {
  qint64 id = -1;
  QString year, name;
  int tracks = 0;
  qint64 seconds = 0, bytes = 0;
  int avgBitrate = 0;
};
// The artist's albums by year.
std::vector<TLibArtistAlbum> ArtistAlbums(TdmLIB& lib, qint64 artId);
// The front pictures of the artist's albums with their type and rating, by album id.
struct TLibAlbumCover {
  QByteArray pic;
  QString kind, rating, type;
};
QHash<qint64, TLibAlbumCover> ArtistAlbumCovers(TdmLIB& lib, qint64 artId);
// The text of an album in the extended view: number, year, name, tracks, duration, bit rate, size,
// type and rating.
QString AlbumCoverText(int number, const TLibArtistAlbum& album, const TLibAlbumCover& cover);
// The artist's favourite tracks.
std::vector<TLibTrackLine> ArtistFavourites(TdmLIB& lib, qint64 artId);
// The titles the other-information text names: each non-blank line without ":".
QStringList HighlightTitles(const QString& other);
// For each highlight title the first of the artist's tracks whose title begins with it (letter case
// ignored), in the order of the titles.
std::vector<TLibTrackLine> ArtistHighlights(TdmLIB& lib, qint64 artId, const QString& other);
// Marks the tracks favourites of their artist.
bool SetArtistFavourite(TdmLIB& lib, const QList<qint64>& trkIds, QString* error = nullptr);
// The files of tracks, found on any mounted volume where possible.
QStringList FilesOf(const std::vector<TLibTrackLine>& tracks);

// ---- value lists ------------------------------------------------------------------------------------

// The lists the album and artist pages offer: genres (the standard list and the user's), and types,
// ratings, tones and styles ([General] xtra_type, xtra_rating, xtra_tones, xtra_styles of zeb.ini).
struct TLibPropLists {
  QStringList genres, types, ratings, tones, styles;
  static TLibPropLists Read();
};

}  // namespace zeb
