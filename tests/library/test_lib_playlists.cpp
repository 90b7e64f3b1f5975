// The library's playlists without widgets: the tree of playlists (create, nest, move, remove), their
// entries, the import of a playlist file, the export of rows, the grid over a playlist, and the
// command line's "library playlist".
#include "library/lib_fixture.h"
#include "library/lib_rows.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "app/base/event_log.h"
#include "cli/cli_run.h"
#include "library/lib_grid.h"
#include "library/lib_playlists.h"
#include "organise/lib_playlist_io.h"

using namespace zeb;
using namespace zeb::test;

namespace {

// Helpers over the fixture's library that check each call's success with EXPECT, so the tests stay
// short.
class LibPlaylists : public LibFixture {
 protected:
  // parent 0 makes a top-level playlist. A failed create returns -1, which fails the check and
  // prints the error text.
  int Create(const QString& name, int parent = 0) {
    QString error;
    const int id = CreatePlaylist(lib, name, parent, &error);
    EXPECT_GT(id, 0) << qPrintable(error);
    return id;
  }
  // Returns the stored parent id, which is 0 for a top-level playlist.
  int ParentOf(int id) {
    TLibPlaylist p;
    EXPECT_TRUE(LoadPlaylist(lib, id, &p));
    return p.parent_id;
  }
  // The captions as listed, indented by two spaces for each level of depth.
  QStringList Names() {
    QStringList names;
    for (const TLibPlaylistItem& i : ActivePlaylistList(lib)) names << i.caption;
    return names;
  }
  // Three tracks on one volume, stored as rows (no files needed).
  QList<qint64> Rows() {
    // Writes the volume and track rows directly. The ids come back in the order added, so t[0] is
    // One, t[1] Two and t[2] Three.
    LibRows rows(lib);
    const int vol = rows.Volume(QStringLiteral("/media/disk/"));
    QList<qint64> ids;
    for (const char* t : {"One", "Two", "Three"}) {
      LibRows::Track track;
      track.path = QStringLiteral("Music/");
      track.file = QLatin1String(t) + QStringLiteral(".mp3");
      track.title = QLatin1String(t);
      ids << rows.Add(vol, track);
    }
    return ids;
  }
};

// Children follow their parent depth-first, in the order they were created, so Studio comes after
// Live's own child Bootlegs, and Jazz comes last.
TEST_F(LibPlaylists, TreeListedDepthFirstAndIndented) {
  const int rock = Create(QStringLiteral("Rock"));
  const int jazz = Create(QStringLiteral("Jazz"));
  const int live = Create(QStringLiteral("Live"), rock);
  const int bootlegs = Create(QStringLiteral("Bootlegs"), live);
  const int studio = Create(QStringLiteral("Studio"), rock);
  EXPECT_EQ(Names(), (QStringList{"Rock", "  Live", "    Bootlegs", "  Studio", "Jazz"}));
  EXPECT_EQ(PlaylistDescendants(lib, rock), (QList<int>{live, bootlegs, studio}));
  // Without descendants the condition names the one playlist; with them it names the playlist and
  // then its descendants, in list order.
  EXPECT_EQ(PlaylistCondition(lib, rock, false).sql, QStringLiteral("plf.pls_id = %1").arg(rock));
  EXPECT_EQ(PlaylistCondition(lib, rock, true).sql,
            QStringLiteral("plf.pls_id IN (%1,%2,%3,%4)").arg(rock).arg(live).arg(bootlegs).arg(studio));
  // A playlist with no children has no descendants, and the list never holds the playlist itself.
  EXPECT_TRUE(PlaylistDescendants(lib, jazz).isEmpty());
  // A new row left without a parent is top level.
  Sql(QStringLiteral("INSERT INTO pls (name) VALUES ('Bare')"));
  // It has the highest id and no parent, so it is listed after Jazz.
  EXPECT_EQ(Names().last(), QStringLiteral("Bare"));

  // Bad input: an empty name, a missing parent.
  QString error;
  // A name made only of blanks counts as empty.
  EXPECT_EQ(CreatePlaylist(lib, QStringLiteral("  "), 0, &error), -1);
  // 9999 names no playlist, so the parent is missing.
  EXPECT_EQ(CreatePlaylist(lib, QStringLiteral("Orphan"), 9999, &error), -1);
  EXPECT_FALSE(error.isEmpty());

  // A damaged file whose parents loop is walked once, not forever.
  Sql(QStringLiteral("UPDATE pls SET parent_id = %1 WHERE id = %2").arg(bootlegs).arg(live));
  // After the update, live and bootlegs are each other's parents. The walk from live reaches
  // bootlegs, meets live again and stops there.
  const QList<int> loop = PlaylistDescendants(lib, live);
  EXPECT_EQ(loop, (QList<int>{bootlegs}));
}

// A, B, C, D and B2 form one subtree of five playlists; Other and its child stay.
TEST_F(LibPlaylists, DeleteTakesEverySubPlaylistAndNothingElse) {
  const QList<qint64> tracks = Rows();
  const int a = Create(QStringLiteral("A"));
  const int b = Create(QStringLiteral("B"), a);
  const int c = Create(QStringLiteral("C"), b);
  const int d = Create(QStringLiteral("D"), c);
  const int b2 = Create(QStringLiteral("B2"), a);
  const int other = Create(QStringLiteral("Other"));
  const int otherChild = Create(QStringLiteral("Other child"), other);
  // Seven playlists with three entries each make 21 entries.
  for (int p : {a, b, c, d, b2, other, otherChild}) ASSERT_EQ(AddPlaylistTracks(lib, p, tracks), 3);

  QString error;
  EXPECT_EQ(DeletePlaylist(lib, a, &error), 5) << qPrintable(error);
  EXPECT_EQ(Names(), (QStringList{"Other", "  Other child"}));
  // The entries went with their playlists; the tracks stay.
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM plf WHERE pls_id NOT IN (?, ?)"), {other, otherChild}).toInt(), 0);
  // 21 entries minus the 15 of the five deleted playlists leaves 6, and all three track rows stay.
  EXPECT_EQ(Count(QStringLiteral("plf")), 6);
  EXPECT_EQ(Count(QStringLiteral("trk")), 3);
  // The deleted id no longer exists, so a second delete fails.
  EXPECT_EQ(DeletePlaylist(lib, a, &error), -1);
}

// A move is refused when it would make a loop, would change nothing or names no playlist. why
// carries a reason only when the move is refused.
TEST_F(LibPlaylists, MoveRefusesItselfItsParentAndItsDescendants) {
  const int a = Create(QStringLiteral("A"));
  const int b = Create(QStringLiteral("B"), a);
  const int c = Create(QStringLiteral("C"), b);
  const int x = Create(QStringLiteral("X"));
  struct Case {
    const char* what;
    int id, target;
    bool ok;
  };
  const Case cases[] = {
      {"onto itself", a, a, false},       {"onto its parent", b, a, false}, {"onto its child", a, b, false},
      {"onto a grandchild", a, c, false}, {"top level already", a, 0, false}, {"onto a missing one", a, 9999, false},
      {"onto another", a, x, true},       {"to the top", b, 0, true},
  };
  // The cases run in order and depend on it: the refused moves leave the tree as it was, then A
  // goes under X, then B leaves A for the top level and takes C with it.
  for (const Case& k : cases) {
    QString why;
    EXPECT_EQ(MovePlaylist(lib, k.id, k.target, &why), k.ok) << k.what;
    EXPECT_EQ(why.isEmpty(), k.ok) << k.what;
  }
  EXPECT_EQ(ParentOf(a), x);
  EXPECT_EQ(ParentOf(b), 0);
  EXPECT_EQ(ParentOf(c), b);
  // B and X are both top level and listed in creation order, each followed by its child.
  EXPECT_EQ(Names(), (QStringList{"B", "  C", "X", "  A"}));
}

// Adding returns only the number of new entries.
TEST_F(LibPlaylists, EntriesAddedOnceRemovedAndMoved) {
  const QList<qint64> t = Rows();
  const int p = Create(QStringLiteral("P"));
  const int q = Create(QStringLiteral("Q"));
  EXPECT_EQ(AddPlaylistTracks(lib, p, {t[0], t[1]}), 2);
  // Again, with one more and one that does not exist: only the new one.
  EXPECT_EQ(AddPlaylistTracks(lib, p, {t[0], t[1], t[2], 9999}), 1);
  // The second add took only t[2], because t[0] and t[1] were already there and 9999 is no track.
  // The entries keep the order in which they were added.
  EXPECT_EQ(PlaylistTracks(lib, p), (QList<qint64>{t[0], t[1], t[2]}));
  // The file name joins the volume root, the path and the file: "/media/disk/" + "Music/" +
  // "One.mp3".
  EXPECT_EQ(PlaylistFileNames(lib, p).first(), QStringLiteral("/media/disk/Music/One.mp3"));
  // Adding to a playlist that does not exist fails as a whole.
  EXPECT_EQ(AddPlaylistTracks(lib, 9999, {t[0]}), -1);

  // Moving returns the number of entries moved: t[1] leaves p for q.
  EXPECT_EQ(MovePlaylistTracks(lib, p, q, {t[1]}), 1);
  EXPECT_EQ(PlaylistTracks(lib, p), (QList<qint64>{t[0], t[2]}));
  EXPECT_EQ(PlaylistTracks(lib, q), (QList<qint64>{t[1]}));
  // Moving into the playlist it comes from removes nothing.
  EXPECT_EQ(MovePlaylistTracks(lib, q, q, {t[1]}), 0);
  EXPECT_EQ(PlaylistTrackCount(lib, q), 1);

  // t[1] had already left p, so only t[0] is removed and 1 is returned.
  EXPECT_EQ(RemovePlaylistTracks(lib, p, {t[0], t[1]}), 1);
  EXPECT_EQ(PlaylistTracks(lib, p), (QList<qint64>{t[2]}));
}

// Entries go when either their playlist or their track goes, and new ids never repeat a removed
// one, so no stale entry can attach to a new row.
TEST_F(LibPlaylists, RemovedPlaylistsAndTracksLeaveNoEntriesAndTheirIdsAreNotReused) {
  QList<qint64> t = Rows();
  const int p = Create(QStringLiteral("P"));
  const int q = Create(QStringLiteral("Q"));
  ASSERT_EQ(AddPlaylistTracks(lib, p, t), 3);
  ASSERT_EQ(AddPlaylistTracks(lib, q, t), 3);

  ASSERT_EQ(DeletePlaylist(lib, p), 1);
  Sql(QStringLiteral("DELETE FROM trk WHERE id = %1").arg(t[2]));
  // p's three entries went with p, and q lost t[2]'s entry along with the track, which leaves 2.
  EXPECT_EQ(Count(QStringLiteral("plf")), 2);  // Q's two remaining tracks
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM plf WHERE pls_id = ? OR trk_id = ?"), {p, t[2]}).toInt(), 0);

  // New rows get new ids: nothing left over could attach to them.
  const int p2 = Create(QStringLiteral("P again"));
  LibRows rows(lib);
  LibRows::Track track;
  track.file = QStringLiteral("Four.mp3");
  // The only volume row here is the one Rows made.
  const qint64 t4 = rows.Add(One(QStringLiteral("SELECT id FROM vol")).toInt(), track);
  EXPECT_GT(p2, q);
  EXPECT_GT(t4, t[2]);
  EXPECT_EQ(PlaylistTrackCount(lib, p2), 0);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM plf WHERE trk_id = ?"), {t4}).toInt(), 0);
  // Even after the highest ones are gone.
  ASSERT_EQ(DeletePlaylist(lib, p2), 1);
  // Even after p2, the highest id, is deleted, the next id is larger than p2.
  EXPECT_GT(Create(QStringLiteral("Once more")), p2);
}

// The parent holds t[1] then t[0], and the child holds t[0] then t[2], so t[0] is in both.
TEST_F(LibPlaylists, TheGridShowsOneRowPerEntry) {
  const QList<qint64> t = Rows();
  const int parent = Create(QStringLiteral("Parent"));
  const int child = Create(QStringLiteral("Child"), parent);
  AddPlaylistTracks(lib, parent, {t[1], t[0]});
  AddPlaylistTracks(lib, child, {t[0], t[2]});
  TLibGridModel model(lib);
  auto titles = [&] {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) out << model.Value(r, QStringLiteral("title")).toString();
    return out;
  };
  QString error;
  // The nested condition yields one row per entry, not one per track: 3 tracks give 4 rows, and
  // the totals also count 4.
  ASSERT_TRUE(model.SetQuery(PlaylistCondition(lib, parent, true), -1, true, &error)) << qPrintable(error);
  // In the order the entries were added; "One" is in both playlists and fills both of its rows.
  EXPECT_EQ(titles(), (QStringList{"Two", "One", "One", "Three"}));
  EXPECT_EQ(model.Totals().tracks, 4);
  // Without descendants only the parent's two entries are shown.
  ASSERT_TRUE(model.SetQuery(PlaylistCondition(lib, parent, false), -1, true, &error));
  EXPECT_EQ(titles(), (QStringList{"Two", "One"}));
  // The first entry by track id, of this playlist only.
  ASSERT_TRUE(model.SetQuery(PlaylistCondition(lib, child, false), 1, true, &error)) << qPrintable(error);
  EXPECT_EQ(titles(), (QStringList{"One"}));
  // Two tracks drawn at random from the three of the nested playlist: each with its entries.
  const TLibWhere random = AddRandomRestriction(lib, PlaylistCondition(lib, parent, true), 2, true);
  // The restriction has to change the condition, or the draw below would test nothing.
  ASSERT_NE(random, PlaylistCondition(lib, parent, true));
  ASSERT_TRUE(model.SetQuery(random, -1, true, &error)) << qPrintable(error);
  QStringList drawn = titles();
  drawn.removeDuplicates();
  EXPECT_EQ(drawn.size(), 2);
  // If One is drawn, its two entries give 3 rows; otherwise each drawn track has one entry, which
  // gives 2 rows.
  EXPECT_EQ(model.rowCount(), drawn.contains(QStringLiteral("One")) ? 3 : 2);
}

// Adds a helper that writes raw bytes into the fixture's temporary folder.
class LibPlaylistFiles : public LibPlaylists {
 protected:
  // The QFile closes on return, so the bytes are on disk before the path is used.
  QString Write(const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }
};

// a and b are scanned into the library. stranger exists as a file but is never scanned, and
// missing.mp3 exists nowhere. b is already in the playlist, and a is listed twice.
TEST_F(LibPlaylistFiles, ImportAddsLibraryTracksOnceAndLogsTheOthers) {
  const QString a = Track(QStringLiteral("x/a.mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("A"));
  const QString b = Track(QStringLiteral("x/b b.mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("B"));
  TLIBUpdater u(lib);
  Scan(u, {a, b});
  const QString stranger = Track(QStringLiteral("y/not in library.mp3"), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"));
  const int p = Create(QStringLiteral("Imported"));
  const qint64 trkB = FindTrackByFileName(lib, b);
  ASSERT_GT(trkB, 0);
  ASSERT_EQ(AddPlaylistTracks(lib, p, {trkB}), 1);
  const QString m3u = Write(QStringLiteral("list.m3u8"), "#EXTM3U\n" + a.toUtf8() + "\n" + b.toUtf8() + "\n" +
                                                             stranger.toUtf8() + "\nmissing.mp3\n" + a.toUtf8() + "\n");
  // Clears the log so that only this import's entries are checked.
  LogEntries().clear();
  TLibPlaylistImport r;
  QString error;
  ASSERT_TRUE(ImportPlaylistFile(lib, p, m3u, &r, &error)) << qPrintable(error);
  // Only a's first line adds an entry, while b and the second a count as present. Only the file
  // that exists outside the library goes into notFound; missing.mp3 appears only in the log.
  EXPECT_EQ(r.added, 1);
  EXPECT_EQ(r.present, 2);  // b was there, a came twice
  EXPECT_EQ(r.notFound, QStringList{stranger});
  // The new entry follows the one that was already there.
  EXPECT_EQ(PlaylistTracks(lib, p), (QList<qint64>{trkB, FindTrackByFileName(lib, a)}));
  bool na = false, missing = false;
  for (const TLogEntry& e : LogEntries()) {
    na = na || (e.sEvent == GetMsg(QStringLiteral("msgNA")) && e.sInfo == stranger);
    missing = missing || e.sInfo == QLatin1String("missing.mp3");
  }
  EXPECT_TRUE(na);
  EXPECT_TRUE(missing);

  // A PLS names the same files: nothing new.
  const QString pls = Write(QStringLiteral("list.pls"), "[playlist]\nFile1=" + a.toUtf8() + "\nNumberOfEntries=1\n");
  // The file names one track that is already in the playlist. The counts cover this call alone, so
  // present is 1, not 3.
  ASSERT_TRUE(ImportPlaylistFile(lib, p, pls, &r));
  EXPECT_EQ(r.added, 0);
  EXPECT_EQ(r.present, 1);
  // An unreadable file and a missing playlist fail and change nothing.
  EXPECT_FALSE(ImportPlaylistFile(lib, p, dir.filePath(QStringLiteral("none.m3u")), &r, &error));
  EXPECT_FALSE(ImportPlaylistFile(lib, 9999, m3u, &r, &error));
  // A missing file and a missing playlist id both return false and leave the playlist's 2 entries
  // alone.
  EXPECT_EQ(PlaylistTrackCount(lib, p), 2);
}

// One track lies on volume "/media/old/" with path Music/Abba/, and another lies at the volume
// root with an empty path.
TEST_F(LibPlaylistFiles, TrackFoundBelowAnotherVolumeRoot) {
  LibRows rows(lib);
  const int vol = rows.Volume(QStringLiteral("/media/old/"));
  LibRows::Track t;
  t.path = QStringLiteral("Music/Abba/");
  t.file = QStringLiteral("a.mp3");
  const qint64 id = rows.Add(vol, t);
  LibRows::Track root;
  root.file = QStringLiteral("b.mp3");
  rows.Add(vol, root);
  EXPECT_EQ(FindTrackByFileName(lib, QStringLiteral("/media/old/Music/Abba/a.mp3")), id);
  // A different root still matches through the path below it, but a different folder name does
  // not.
  EXPECT_EQ(FindTrackByFileName(lib, QStringLiteral("/media/new/Music/Abba/a.mp3")), id);
  EXPECT_EQ(FindTrackByFileName(lib, QStringLiteral("/media/new/Music/Other/a.mp3")), -1);
  // A file lying at a volume's root is not matched by name alone.
  EXPECT_EQ(FindTrackByFileName(lib, QStringLiteral("/somewhere/b.mp3")), -1);
  // rows.Add gives the next id, so b.mp3's row is id + 1, found through its full name.
  EXPECT_EQ(FindTrackByFileName(lib, QStringLiteral("/media/old/b.mp3")), id + 1);
}

// Playlist formats write the file list {a, b} and table formats write the table's two rows; either
// way 2 is returned.
TEST_F(LibPlaylistFiles, ExportWritesPlaylistsAndTablesWithTheirExtension) {
  const QString a = Track(QStringLiteral("a.mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("Waterloo"));
  const QString b = Track(QStringLiteral("b $x \"q\".mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("SOS"));
  TExportTable table;
  table.headers = {QStringLiteral("Title"), QStringLiteral("Artist")};
  table.rows = {{QStringLiteral("Waterloo"), QStringLiteral("Abba")}, {QStringLiteral("=1+1"), QStringLiteral("<b>")}};
  struct Case {
    TExportFormat format;
    const char* name;
    const char* file;
    QByteArray contains;
  };
  // A name without an extension gets the format's own. A name that already has an extension of
  // that format keeps it as given, letter case included ("out.M3U", "table.htm"). HTML escapes
  // "<b>", and the CSV cell starting with '=' is written with a leading apostrophe.
  const Case cases[] = {
      {efM3U8, "out", "out.m3u8", "#EXTM3U"},
      {efM3U, "out.M3U", "out.M3U", "#EXTINF:"},
      {efPLS, "out", "out.pls", "NumberOfEntries=2"},
      {efHTML, "table", "table.html", "&lt;b&gt;"},
      {efHTML, "table.htm", "table.htm", "<td>Waterloo</td>"},
      {efXLS, "table", "table.xls", "urn:schemas-microsoft-com:office:spreadsheet"},
      {efCSV, "table", "table.csv", "'=1+1"},
      {efTXT, "table", "table.txt", "Waterloo"},
  };
  for (const Case& k : cases) {
    QString written, error;
    const int n = ExportLibraryRows(dir.filePath(QLatin1String(k.name)), k.format, {a, b}, table, &written, &error);
    EXPECT_EQ(n, 2) << k.file << ": " << qPrintable(error);
    EXPECT_EQ(written, dir.filePath(QLatin1String(k.file)));
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << k.file;
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains(k.contains)) << k.file << ":\n" << bytes.constData();
    // The M3U8 list keeps b's name with its dollar sign and quotes as written.
    if (k.format == efM3U8) {
      EXPECT_TRUE(bytes.contains(b.toUtf8())) << bytes.constData();
    }
  }
  // Nothing to write writes nothing; an unwritable place fails with a reason.
  QString error;
  // With no file names, no file is made and 0 is returned. A folder that does not exist gives -1
  // and a reason.
  EXPECT_EQ(ExportLibraryRows(dir.filePath(QStringLiteral("empty")), efM3U8, {}, {}, nullptr, &error), 0);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("empty.m3u8"))));
  EXPECT_EQ(ExportLibraryRows(dir.filePath(QStringLiteral("no/such/folder/t")), efCSV, {}, table, nullptr, &error), -1);
  EXPECT_FALSE(error.isEmpty());
}

// ---- the command line ---------------------------------------------------------------------------

class LibPlaylistCli : public LibFixture {
 protected:
  // The command line's library lives under home, apart from the fixture's lib.
  TCliRun Cli(const QStringList& args) { return RunCli(args, dir.filePath(QStringLiteral("home"))); }
  TCliRun Pl(const QStringList& args) { return Cli(QStringList{"library", "playlist"} + args); }
  // The output is one JSON object per line. Empty lines are skipped, and a line that is not an
  // object gives an empty one.
  QList<QJsonObject> Lines(const QByteArray& out) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n'))
      if (!line.isEmpty()) objects << QJsonDocument::fromJson(line).object();
    return objects;
  }
};

TEST_F(LibPlaylistCli, CreateAddExportListDelete) {
  // The command line keeps its own library in the settings folder.
  const QString a = Track(QStringLiteral("a.mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("Waterloo"));
  const QString b = Track(QStringLiteral("b.mp3"), QStringLiteral("Queen"), QStringLiteral("Jazz"), QStringLiteral("Mustapha"));
  // The settings folder is created before the first command that opens the library in it.
  QDir().mkpath(dir.filePath(QStringLiteral("home")));
  ASSERT_EQ(Cli({QStringLiteral("library"), QStringLiteral("add"), music}).rc, 0);

  TCliRun r = Pl({"create", "Favourites"});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  EXPECT_EQ(Lines(r.out).value(0).value(QStringLiteral("name")).toString(), QStringLiteral("Favourites"));
  // The parent is given as "favourites" and found as "Favourites", so names are matched with
  // letter case ignored.
  ASSERT_EQ(Pl({"create", "Seventies", "--parent", "favourites"}).rc, 0);
  r = Pl({"add", "Seventies", "--where", "art.name = 'Abba'"});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  EXPECT_EQ(r.out, QByteArray("tracks added: 1, already in the playlist: 0\n"));
  // Waterloo and Mustapha both contain "a", and Waterloo is already there, so one track is added
  // and one is present; the "*" acts as a wildcard here.
  r = Pl({"add", "Seventies", "--where", "title LIKE '*a*'"});
  EXPECT_EQ(r.out, QByteArray("tracks added: 1, already in the playlist: 1\n"));
  // The value is unquoted here and is still accepted.
  ASSERT_EQ(Pl({"add", "Favourites", "--where", "art.name=Queen"}).rc, 0);

  r = Pl({"list"});
  ASSERT_EQ(r.rc, 0);
  // There are two playlists: Favourites at the top holding b, and Seventies below it holding a and
  // b.
  const QList<QJsonObject> list = Lines(r.out);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].value(QStringLiteral("name")).toString(), QStringLiteral("Favourites"));
  EXPECT_TRUE(list[0].value(QStringLiteral("parent")).isNull());
  EXPECT_EQ(list[0].value(QStringLiteral("tracks")).toInt(), 1);
  EXPECT_EQ(list[1].value(QStringLiteral("parent")).toString(), QStringLiteral("Favourites"));
  EXPECT_EQ(list[1].value(QStringLiteral("tracks")).toInt(), 2);

  const QString out = dir.filePath(QStringLiteral("seventies.m3u8"));
  r = Pl({"export", "Seventies", out});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  QStringList entries;
  for (const QByteArray& l : lines)
    if (!l.trimmed().isEmpty() && !l.startsWith('#')) entries << QString::fromUtf8(l.trimmed());
  // The entries come in the order they were added.
  EXPECT_EQ(entries, (QStringList{a, b}));

  r = Pl({"delete", "Favourites"});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  // Deleting Favourites also deletes Seventies below it.
  EXPECT_EQ(r.out, QByteArray("playlists deleted: 2\n"));
  EXPECT_TRUE(Pl({"list"}).out.isEmpty());
}

// Failures on a well-formed command line exit with 1, and malformed command lines exit with 2;
// either way stderr holds the reason.
TEST_F(LibPlaylistCli, WrongNamesFailAndWrongCommandLinesAreUsageErrors) {
  QDir().mkpath(dir.filePath(QStringLiteral("home")));
  ASSERT_EQ(Pl({"create", "Mix"}).rc, 0);
  ASSERT_EQ(Pl({"create", "Sub", "--parent", "Mix"}).rc, 0);
  // A name only has to be unique under one parent, which later makes "Sub" ambiguous.
  ASSERT_EQ(Pl({"create", "Sub"}).rc, 0);  // another parent: allowed
  struct Case {
    QStringList args;
    int rc;
    const char* err;
  };
  const Case cases[] = {
      {{"create", "MIX"}, 1, "exists there already"},
      {{"create", "X", "--parent", "Nope"}, 1, "no playlist named 'Nope'"},
      {{"add", "Sub", "--where", "title = 'x'"}, 1, "2 playlists are named 'Sub'"},
      {{"export", "Nope", "x.m3u8"}, 1, "no playlist named"},
      {{"export", "Mix", "x.m3u8"}, 1, "no track"},
      {{"delete", "Nope"}, 1, "no playlist named"},
      {{"export", "Mix", "x.txt"}, 2, ".m3u8, .m3u or .pls"},
      {{"add", "Mix"}, 2, "--where"},
      {{"add", "Mix", "--where", "nosuchfield = 1"}, 2, "--where"},
      {{"create"}, 2, "NAME"},
      {{"frobnicate"}, 2, "unknown library playlist command"},
      {{}, 2, "library playlist needs"},
  };
  for (const Case& k : cases) {
    const TCliRun r = Pl(k.args);
    EXPECT_EQ(r.rc, k.rc) << qPrintable(k.args.join(u' ')) << ": " << r.err.constData();
    EXPECT_TRUE(r.err.contains(k.err)) << qPrintable(k.args.join(u' ')) << ": " << r.err.constData();
  }
  // Mix and the two Subs remain, so none of the failing commands created a playlist.
  EXPECT_EQ(Lines(Pl({"list"}).out).size(), 3);
}

}  // namespace
