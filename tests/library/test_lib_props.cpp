// The records behind the library's property pages: the track page's write renaming artist and album,
// the album's write with and without its tracks following, credits, cut widths, pictures and their
// kinds, the album's tracks in numeric order, statistics, favourites and highlights.
#include "library/lib_fixture.h"

#include <QDir>

#include "app/base/ini_file.h"
#include "library/lib_fields.h"
#include "library/lib_props.h"

using namespace zeb;
using namespace zeb::test;

namespace {

// Fixture for the property pages, working on the fixture's library.
class LibProps : public LibFixture {
 protected:
  // Three tracks of one artist: album A with tracks "10", "9" and "2"; all tagged year 1990, genre Rock.
  void Fill() {
    QStringList files;
    // The track numbers are out of order and sort as "10", "2", "9" when read as text, so the
    // album's list can show that it sorts by number.
    const char* tracks[] = {"10", "9", "2"};
    const char* titles[] = {"Ten", "Nine", "Two"};
    for (int i = 0; i < 3; ++i)
      files << Track(QStringLiteral("a/%1.mp3").arg(i), QStringLiteral("Night Train"), QStringLiteral("Album A"),
                     QString::fromLatin1(titles[i]), [&](TUNItag& t) {
                       t.FieldSet(fldTrack, QString::fromLatin1(tracks[i]));
                       t.FieldSet(fldYear, QStringLiteral("1990"));
                       t.FieldSet(fldGenre, QStringLiteral("Rock"));
                     });
    // A second artist and album show that writes stay with their own rows.
    files << Track(QStringLiteral("b/1.mp3"), QStringLiteral("Other Band"), QStringLiteral("Album B"), QStringLiteral("Solo"));
    TLIBUpdater u(lib);
    Scan(u, files);
  }
  // Returns the first column of the query's first row as an id.
  qint64 Id(const QString& sql, const QVariantList& binds = {}) { return One(sql, binds).toLongLong(); }
};

TEST_F(LibProps, TrackPageWritesValuesAndRenamesArtistAndAlbumRows) {
  Fill();
  const qint64 trk = Id(QStringLiteral("SELECT id FROM trk WHERE title='Nine'"));
  TLibTrackProps p;
  QString error;
  ASSERT_TRUE(LoadTrackProps(lib, trk, &p, &error)) << qPrintable(error);
  // The page carries 32 values: index 0 is the track number, 1 the artist, 2 the title and 3 the
  // album.
  ASSERT_EQ(p.values.size(), 32);
  EXPECT_EQ(p.values[0], "9");
  EXPECT_EQ(p.values[1], "Night Train");
  EXPECT_EQ(p.values[3], "Album A");
  // The info text opens with the file name on its own line and includes the size in bytes.
  EXPECT_TRUE(p.info.startsWith(p.fileName + u'\n')) << qPrintable(p.info);
  EXPECT_TRUE(p.info.contains(QStringLiteral(" bytes"))) << qPrintable(p.info);

  // Unchanged names: no rename.
  bool renamed = true;
  p.values[2] = QStringLiteral("Nine (edit)");
  p.lyrics = QStringLiteral("la la\nla");
  ASSERT_TRUE(SaveTrackProps(lib, p, &renamed, &error)) << qPrintable(error);
  // renamed started out true, so false here means the save set it.
  EXPECT_FALSE(renamed);
  EXPECT_EQ(One(QStringLiteral("SELECT title FROM trk WHERE id=?"), {trk}).toString(), "Nine (edit)");
  EXPECT_EQ(One(QStringLiteral("SELECT lyrics FROM trk WHERE id=?"), {trk}).toString(), "la la\nla");

  // A new artist name (with a quote: a parameter, not SQL text) renames the artist row: every track of
  // the artist shows it; the other artist keeps its name. The album is renamed the same way.
  p.values[1] = QStringLiteral("Night Train's");
  p.values[3] = QStringLiteral("Album A'; DROP TABLE trk;--");
  ASSERT_TRUE(SaveTrackProps(lib, p, &renamed, &error)) << qPrintable(error);
  EXPECT_TRUE(renamed);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) ") + QLatin1String(sFromAll) + QStringLiteral(" WHERE art.name=?"),
                {QStringLiteral("Night Train's")}).toInt(), 3);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) ") + QLatin1String(sFromAll) + QStringLiteral(" WHERE alb.name=?"),
                {QStringLiteral("Album A'; DROP TABLE trk;--")}).toInt(), 3);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM art WHERE name='Other Band'")).toInt(), 1);
  // The album text with semicolons and a comment mark changed no table: all four track rows
  // remain.
  EXPECT_EQ(Count(QStringLiteral("trk")), 4);

  // A row that disappeared is reported, not written.
  Sql(QStringLiteral("DELETE FROM trk WHERE id=%1").arg(trk));
  // Once the row is gone, both saving and loading fail.
  EXPECT_FALSE(SaveTrackProps(lib, p, &renamed, &error));
  EXPECT_EQ(error, "Cannot locate record!");
  EXPECT_FALSE(LoadTrackProps(lib, trk, &p, &error));
}

// The track page stores an empty field as the updater does: '' in every text column, never NULL.
TEST_F(LibProps, TrackPageStoresEmptyFieldsAsEmptyTexts) {
  Fill();
  const qint64 trk = Id(QStringLiteral("SELECT id FROM trk WHERE title='Solo'"));
  TLibTrackProps p;
  QString error;
  ASSERT_TRUE(LoadTrackProps(lib, trk, &p, &error)) << qPrintable(error);
  for (int i = 4; i < p.values.size(); i += 3) p.values[i] = QString();  // as an untouched editor gives them
  p.lyrics = QString();
  bool renamed = false;
  ASSERT_TRUE(SaveTrackProps(lib, p, &renamed, &error)) << qPrintable(error);
  // SQLite's table_info gives each column's name at index 1 and its declared type at index 2.
  QSqlQuery info(lib.Db());
  ASSERT_TRUE(info.exec(QStringLiteral("PRAGMA table_info(trk)")));
  QStringList nulls;
  while (info.next()) {
    const QString column = info.value(1).toString();
    // Only columns declared as TEXT are checked, and those whose names end in _date are left out.
    if (!info.value(2).toString().startsWith(QLatin1String("TEXT")) || column.endsWith(QLatin1String("_date"))) continue;
    if (One(QStringLiteral("SELECT %1 IS NULL FROM trk WHERE id=?").arg(column), {trk}).toInt()) nulls << column;
  }
  EXPECT_EQ(nulls, QStringList());
  // A NULL comment would make comment <> 'x' unknown and drop the row, so a count of 1 also shows
  // that comment is not NULL and that rating is ''.
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE id=? AND comment <> 'x' AND rating = ''"), {trk}).toInt(), 1);
}

// Each value is set longer than its column allows.
TEST_F(LibProps, AlbumWriteCutsValuesAndFollowsAlb2Tracks) {
  Fill();
  const qint64 alb = Id(QStringLiteral("SELECT id FROM alb WHERE name='Album A'"));
  TLibAlbumProps p;
  QString error;
  ASSERT_TRUE(LoadAlbumProps(lib, alb, &p, &error)) << qPrintable(error);
  EXPECT_EQ(p.name, "Album A");
  p.albyear = QStringLiteral("2001");
  p.albgenre = QStringLiteral("Jazz");
  p.albstyles = QString(300, u's');
  p.albtones = QString(300, u't');
  p.name = QString(120, u'n');
  p.albtype = QString(30, u'y');
  p.albrating = QString(30, u'r');
  p.review = QStringLiteral("A fine record.");
  p.compilation = true;

  // Off: the tracks keep their own values.
  ASSERT_TRUE(SaveAlbumProps(lib, p, false, &error)) << qPrintable(error);
  // With the flag off, the three tracks still have 1990 and Rock.
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE alb_id=? AND year_='1990' AND genre='Rock'"), {alb}).toInt(), 3);
  // The widths of the columns: styles keep 255 characters (not 200), tones 255, name 100, type 20, rating 10.
  struct Width {
    const char* column;
    int length;
  };
  for (const Width& w : {Width{"albstyles", 255}, Width{"albtones", 255}, Width{"name", 100}, Width{"albtype", 20},
                         Width{"albrating", 10}})
    EXPECT_EQ(One(QStringLiteral("SELECT length(%1) FROM alb WHERE id=?").arg(QLatin1String(w.column)), {alb}).toInt(), w.length)
        << w.column;
  EXPECT_EQ(One(QStringLiteral("SELECT review FROM alb WHERE id=?"), {alb}).toString(), "A fine record.");
  EXPECT_EQ(One(QStringLiteral("SELECT compilation FROM alb WHERE id=?"), {alb}).toInt(), 1);

  // On: every track of the album takes year, genre, styles and tones; the other album's track does not.
  ASSERT_TRUE(SaveAlbumProps(lib, p, true, &error)) << qPrintable(error);
  // With the flag on, the tracks take the album's values, cut to 255 characters like the album's
  // own.
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE alb_id=? AND year_='2001' AND genre='Jazz' AND "
                               "length(styles)=255 AND length(tones)=255"),
                {alb}).toInt(),
            3);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE alb_id<>? AND genre='Jazz'"), {alb}).toInt(), 0);

  // An album that disappeared is reported.
  p.id = 99999;
  // No album row has this id, so the save returns false.
  EXPECT_FALSE(SaveAlbumProps(lib, p, false, &error));
}

// Credits are split on ';' and on line breaks. The first '=' divides the role from the name, and
// both are trimmed. Empty pieces are dropped, and a piece without '=' becomes a role with no name.
TEST_F(LibProps, CreditsParseAndWrite) {
  struct Case {
    const char* text;
    TLibCredits parsed;
  };
  const Case cases[] = {
      {"Producer=Joe;Guitar=Ann = Lee;", {{"Producer", "Joe"}, {"Guitar", "Ann = Lee"}}},
      {"Drums=Max\r\nBass=Sue\n;;", {{"Drums", "Max"}, {"Bass", "Sue"}}},
      {" =Nobody;Vocals= ;", {{"", "Nobody"}, {"Vocals", ""}}},
      {"Arranger", {{"Arranger", ""}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCredits(QString::fromUtf8(c.text)), c.parsed) << c.text;
  // An empty cell is written as one blank, so the entry keeps its place.
  EXPECT_EQ(CreditsText({{"", "n"}, {"Mix", ""}, {"Mastering", "Bob"}}), " =n;Mix= ;Mastering=Bob;");

  Fill();
  const qint64 alb = Id(QStringLiteral("SELECT id FROM alb WHERE name='Album A'"));
  TLibAlbumProps p;
  ASSERT_TRUE(LoadAlbumProps(lib, alb, &p));
  // The apostrophe in the name goes in and comes back unchanged.
  p.credits = {{"", "n"}, {"Producer", "O'Brien"}};
  ASSERT_TRUE(SaveAlbumProps(lib, p, false));
  EXPECT_EQ(One(QStringLiteral("SELECT credits FROM alb WHERE id=?"), {alb}).toString(), " =n;Producer=O'Brien;");
  ASSERT_TRUE(LoadAlbumProps(lib, alb, &p));
  EXPECT_EQ(p.credits, (TLibCredits{{"", "n"}, {"Producer", "O'Brien"}}));
}

// Pictures are saved by slot, and each kind is checked against the picture's bytes.
TEST_F(LibProps, PicturesAreWrittenPerSlotWithSafeKinds) {
  Fill();
  const qint64 alb = Id(QStringLiteral("SELECT id FROM alb WHERE name='Album A'"));
  const qint64 art = Id(QStringLiteral("SELECT id FROM art WHERE name='Night Train'"));
  TLibAlbumProps p;
  ASSERT_TRUE(LoadAlbumProps(lib, alb, &p));
  EXPECT_FALSE(p.stored[asBack]);
  // A kind that would name another folder is never stored: the bytes decide.
  p.pics[asBack] = {true, QStringLiteral("../../etc/x"), JpegBytes('b')};
  ASSERT_TRUE(SaveAlbumProps(lib, p, false));
  ASSERT_TRUE(LoadAlbumProps(lib, alb, &p));
  // The back slot is stored with kind "jpg" taken from the JPEG bytes; the front slot, never set,
  // stays empty.
  EXPECT_TRUE(p.stored[asBack]);
  EXPECT_FALSE(p.stored[asFront]);
  EXPECT_EQ(p.storedKind[asBack], "jpg");
  QByteArray data;
  QString kind;
  ASSERT_TRUE(LoadAlbumPicture(lib, alb, asBack, &data, &kind));
  EXPECT_EQ(data, JpegBytes('b'));
  // The stored column has the length of the JPEG bytes.
  EXPECT_EQ(One(QStringLiteral("SELECT length(pic_back) FROM alb WHERE id=?"), {alb}).toInt(), JpegBytes().size());
  // Deleting empties the slot; an unchanged slot is left alone.
  p.pics[asBack] = {true, QString(), QByteArray()};
  p.pics[asOther] = {true, QStringLiteral("png"), QByteArray("\x89PNG\r\n\x1a\n....", 12)};
  // One save both empties the back slot and fills the other slot with PNG bytes.
  ASSERT_TRUE(SaveAlbumProps(lib, p, false));
  ASSERT_TRUE(LoadAlbumProps(lib, alb, &p));
  EXPECT_FALSE(p.stored[asBack]);
  EXPECT_TRUE(p.stored[asOther]);
  EXPECT_EQ(p.storedKind[asOther], "png");

  // The artist's pictures in the same way.
  TLibArtistProps a;
  ASSERT_TRUE(LoadArtistProps(lib, art, &a));
  // The artist's slots work the same way: a given kind "JPEG" that fits the bytes comes back in
  // lower case.
  a.pics[2] = {true, QStringLiteral("JPEG"), JpegBytes('a')};
  ASSERT_TRUE(SaveArtistProps(lib, a));
  ASSERT_TRUE(LoadArtistProps(lib, art, &a));
  EXPECT_TRUE(a.stored[2]);
  EXPECT_EQ(a.storedKind[2], "jpeg");
  ASSERT_TRUE(LoadArtistPicture(lib, art, 2, &data, &kind));
  EXPECT_EQ(data, JpegBytes('a'));
}

TEST_F(LibProps, PictureKindNeverBecomesAPathComponent) {
  const QByteArray png("\x89PNG\r\n\x1a\n....", 12);
  struct Case {
    const char* kind;
    QByteArray data;
    const char* safe;
  };
  // Letter case is dropped, and "image/gif" gives "gif". Kinds with slashes, blanks or dots, or
  // that are too long, are replaced by what the bytes show, and by "jpg" when the bytes show
  // nothing known.
  const Case cases[] = {
      {"jpg", JpegBytes(), "jpg"},          {"PNG", png, "png"},
      {"image/gif", QByteArray("GIF89a"), "gif"}, {"../../x", png, "png"},
      {"a/b", JpegBytes(), "jpg"},          {"", QByteArray("GIF89a..."), "gif"},
      {"toolongkind", QByteArray("??"), "jpg"}, {"p n g", png, "png"},
      {"x.y", QByteArray(), "jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafePictureKind(QString::fromLatin1(c.kind), c.data), c.safe) << c.kind;
  // A kind with an embedded NUL falls back in the same way.
  EXPECT_EQ(SafePictureKind(QString::fromLatin1("x\0y", 3), QByteArray()), "jpg");
  // The saved file stays in the chosen folder whatever the name and kind hold.
  const QString folder = dir.filePath(QStringLiteral("out"));
  for (const char* name : {"../../evil", "a/b\\c:d", "...", "", "Good Name"}) {
    // Whatever the name, the path stays directly in folder, and the extension comes from the PNG
    // bytes, not from "../x".
    const QString path = PictureSaveName(folder, QString::fromLatin1(name), QStringLiteral("../x"), png);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath()) << name << " -> " << qPrintable(path);
    EXPECT_TRUE(path.endsWith(QStringLiteral(".png"))) << qPrintable(path);
  }
  // An empty name becomes "folder".
  EXPECT_TRUE(PictureSaveName(folder, QString(), QStringLiteral("jpg"), JpegBytes()).endsWith(QStringLiteral("/folder.jpg")));
  // A file's own extension gives the kind, in lower case.
  EXPECT_EQ(PictureKindOfFile(QStringLiteral("/x/cover.JPEG"), JpegBytes()), "jpeg");
}

// Fill's "10", "9" and "2" come back in numeric order as 2, 9, 10.
TEST_F(LibProps, AlbumTracksInNumericOrderAndStatistics) {
  Fill();
  const qint64 alb = Id(QStringLiteral("SELECT id FROM alb WHERE name='Album A'"));
  QStringList order;
  for (const TLibTrackLine& t : AlbumTracks(lib, alb)) order << t.track;
  EXPECT_EQ(order, (QStringList{"2", "9", "10"}));
  const std::vector<TLibTrackLine> tracks = AlbumTracks(lib, alb);
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_TRUE(QFileInfo::exists(tracks[0].file)) << qPrintable(tracks[0].file);
  const QString stats = AlbumStatistics(lib, alb);
  EXPECT_TRUE(stats.contains(QStringLiteral("AVG: "))) << qPrintable(stats);
  EXPECT_TRUE(stats.contains(QStringLiteral("SUM: "))) << qPrintable(stats);
  // An album that does not exist has no statistics.
  EXPECT_TRUE(AlbumStatistics(lib, 99999).isEmpty());
  EXPECT_EQ(MinSec(65), "01:05");
  // Minutes are not carried into hours: 3725 s is 62 min 5 s.
  EXPECT_EQ(MinSec(3725), "62:05");
}

// Covers in turn the artist's save with its cut widths, the artist's albums, the highlights and
// the favourites.
TEST_F(LibProps, ArtistWriteFavouritesAndHighlights) {
  Fill();
  const qint64 art = Id(QStringLiteral("SELECT id FROM art WHERE name='Night Train'"));
  TLibArtistProps a;
  QString error;
  ASSERT_TRUE(LoadArtistProps(lib, art, &a, &error)) << qPrintable(error);
  a.name = QStringLiteral("The Trains");
  a.artstyles = QString(300, u's');
  a.arttones = QString(300, u't');
  a.artgenre = QString(80, u'g');
  a.artrating = QString(30, u'r');
  a.bio = QStringLiteral("Formed in 1980.");
  a.other = QStringLiteral("Members: four\n  nine\nTEN\nnothing like this\n\n");
  ASSERT_TRUE(SaveArtistProps(lib, a, &error)) << qPrintable(error);
  EXPECT_EQ(One(QStringLiteral("SELECT name FROM art WHERE id=?"), {art}).toString(), "The Trains");
  // After the rename, altname holds a value.
  EXPECT_FALSE(One(QStringLiteral("SELECT altname FROM art WHERE id=?"), {art}).toString().isEmpty());
  struct Width {
    const char* column;
    int length;
  };
  // artstyles is cut to 200, unlike the album's 255.
  for (const Width& w : {Width{"artstyles", 200}, Width{"arttones", 255}, Width{"artgenre", 50}, Width{"artrating", 20}})
    EXPECT_EQ(One(QStringLiteral("SELECT length(%1) FROM art WHERE id=?").arg(QLatin1String(w.column)), {art}).toInt(), w.length)
        << w.column;

  // The albums of the artist.
  const std::vector<TLibArtistAlbum> albums = ArtistAlbums(lib, art);
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums[0].name, "Album A");
  // Album B belongs to Other Band, so only Album A is listed, with its three tracks.
  EXPECT_EQ(albums[0].tracks, 3);

  // Highlights: lines without ":" name the beginnings of titles, letter case ignored.
  EXPECT_EQ(HighlightTitles(a.other), (QStringList{"nine", "TEN", "nothing like this"}));
  QStringList found;
  for (const TLibTrackLine& t : ArtistHighlights(lib, art, a.other)) found << t.title;
  // "Members: four" has a colon and is left out, "  nine" is trimmed and empty lines are dropped.
  // "nine" and "TEN" begin Nine and Ten, while "nothing like this" begins no title.
  EXPECT_EQ(found, (QStringList{"Nine", "Ten"}));

  // Favourites: none, then the highlights set as favourites.
  EXPECT_TRUE(ArtistFavourites(lib, art).empty());
  QList<qint64> ids;
  for (const TLibTrackLine& t : ArtistHighlights(lib, art, a.other)) ids << t.id;
  // The highlighted ids become favourites.
  ASSERT_TRUE(SetArtistFavourite(lib, ids));
  QStringList favs;
  for (const TLibTrackLine& t : ArtistFavourites(lib, art)) favs << t.title;
  EXPECT_EQ(favs, (QStringList{"Nine", "Ten"}));
  // FilesOf gives the file names of the two favourites.
  EXPECT_EQ(FilesOf(ArtistFavourites(lib, art)).size(), 2);

  // Update tracks: every track of the artist, no other.
  ASSERT_TRUE(UpdateArtistTracks(lib, art, QStringLiteral("Blues"), QStringLiteral("Delta"), QStringLiteral("Dark")));
  // Other Band's track keeps its values, so only this artist's three tracks match.
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE genre='Blues' AND styles='Delta' AND tones='Dark'")).toInt(), 3);
}

// Value lists are read from the settings file in home.
TEST_F(LibProps, ValueListsFromSettings) {
  QDir().mkpath(dir.filePath(QStringLiteral("home")));
  OpenSettingsFiles(dir.filePath(QStringLiteral("home")));
  // Items are separated by commas, and a quoted item loses its quotes.
  ZebIni().WriteString(QStringLiteral("General"), QStringLiteral("xtra_type"), QStringLiteral("Live,Studio,\"Best of\""));
  ZebIni().WriteString(QStringLiteral("General"), QStringLiteral("xtra_rating"), QStringLiteral("1,2,3"));
  const TLibPropLists l = TLibPropLists::Read();
  EXPECT_EQ(l.types, (QStringList{"Live", "Studio", "Best of"}));
  EXPECT_EQ(l.ratings, (QStringList{"1", "2", "3"}));
  // No genre setting was written, yet the list holds Rock; tones, also unwritten, stays empty.
  EXPECT_TRUE(l.genres.contains(QStringLiteral("Rock")));
  EXPECT_TRUE(l.tones.isEmpty());
  // Pairs with the OpenSettingsFiles call above.
  CloseSettingsFiles();
}

}  // namespace
