// The library tree's nodes and conditions, the paged grid model and the history.
#include <QStringList>

#include "app/base/ini_file.h"
#include "library/lib_fields.h"
#include "library/lib_grid.h"
#include "library/lib_tree.h"
#include "library/lib_fixture.h"
#include "library/lib_rows.h"

namespace zeb::test {
namespace {

// Fixture with three helpers over the library that LibFixture opens: node captions, the files a
// condition selects through the grid model, and a track with only its folder and file set.
class LibTree : public LibFixture {
 protected:
  // Keeps the order the tree function returned, so the comparisons also check how the nodes are
  // sorted.
  QStringList Captions(const std::vector<TLibTreeChild>& nodes) {
    QStringList c;
    for (const TLibTreeChild& n : nodes) c << n.caption;
    return c;
  }
  // The sort is set before SetQuery, so the rows come back ordered by file name. If SetQuery
  // fails, the failure is reported with its error text, and the list holds whatever rows the model
  // still has.
  QStringList Files(const TLibWhere& w) {
    TLibGridModel model(lib);
    model.SetColumns({QStringLiteral("file")});
    model.sort(0, Qt::AscendingOrder);
    QString error;
    EXPECT_TRUE(model.SetQuery(w, -1, false, &error)) << qPrintable(error);
    QStringList files;
    for (int r = 0; r < model.rowCount(); ++r) files << model.Value(r, QStringLiteral("file")).toString();
    return files;
  }
  // The path is relative to the volume root and ends with '/'. An empty path is the root folder
  // itself, as the first test uses it.
  LibRows::Track T(const QString& path, const QString& file) {
    LibRows::Track t;
    t.path = path;
    t.file = file;
    return t;
  }
};

// A mount point holding a blank: its folders are found and selected by the volume's stored root, not
// by the node's caption up to the first blank.
TEST_F(LibTree, VolumeRootWithBlankKeepsItsFolders) {
  LibRows rows(lib);
  // The root holds a blank and has "Backup" as its label, which the caption shows in brackets
  // after the root without its final slash.
  const int v = rows.Volume(QStringLiteral("/media/u/My Disk/"), QStringLiteral("Backup"));
  rows.Add(v, T(QStringLiteral("Rock/Live/"), QStringLiteral("1.mp3")));
  rows.Add(v, T(QStringLiteral("Rock/"), QStringLiteral("2.mp3")));
  rows.Add(v, T(QStringLiteral("Pop/"), QStringLiteral("3.mp3")));
  // A file directly in the root adds no folder node, but recursive and root-only conditions must
  // still reach it.
  rows.Add(v, T(QString(), QStringLiteral("0.mp3")));

  const auto vols = VolumeNodes(lib);
  ASSERT_EQ(vols.size(), 1u);
  EXPECT_EQ(vols[0].caption, QStringLiteral("/media/u/My Disk [Backup]"));
  EXPECT_EQ(VolumeRoot(lib, vols[0].id), QStringLiteral("/media/u/My Disk/"));
  // With an empty parent, only top-level folders are listed, sorted: Pop comes before Rock.
  EXPECT_EQ(Captions(FolderNodes(lib, v, QString())), (QStringList{"Pop", "Rock"}));
  const auto rock = FolderNodes(lib, v, QString());
  // A node's path is the full relative path with the final slash. Index 1 is Rock because of the
  // sorted order.
  EXPECT_EQ(rock[1].path, QStringLiteral("Rock/"));
  // Only direct children are listed, so "Rock/Live/" gives the node Live.
  EXPECT_EQ(Captions(FolderNodes(lib, v, QStringLiteral("Rock/"))), QStringList{"Live"});
  // With true, subfolders count: 1.mp3 from Rock/Live joins 2.mp3. With false, only files directly
  // in Rock are selected.
  EXPECT_EQ(Files(FolderCondition(v, QStringLiteral("Rock/"), true)), (QStringList{"1.mp3", "2.mp3"}));
  EXPECT_EQ(Files(FolderCondition(v, QStringLiteral("Rock/"), false)), QStringList{"2.mp3"});
  EXPECT_EQ(Files(FolderCondition(v, QString(), false)), QStringList{"0.mp3"});
  // An empty path with true selects every file of the volume, all four.
  EXPECT_EQ(Files(FolderCondition(v, QString(), true)).size(), 4);
}

// Folder, artist and genre values holding the pattern characters '%', '_' and '[' match themselves
// only.
TEST_F(LibTree, PatternCharactersInNamesMatchLiterally) {
  LibRows rows(lib);
  const int v = rows.Volume(QStringLiteral("/m/"));
  rows.Add(v, T(QStringLiteral("50%_off [live]/"), QStringLiteral("a.mp3")));
  // Differs from the folder above only where '%', '_' and '[' stand. A match that read them as
  // pattern characters would also take b.mp3.
  rows.Add(v, T(QStringLiteral("50xxoff [live]/"), QStringLiteral("b.mp3")));
  rows.Add(v, T(QStringLiteral("50%_off [live]/x/"), QStringLiteral("c.mp3")));
  EXPECT_EQ(Files(FolderCondition(v, QStringLiteral("50%_off [live]/"), true)), (QStringList{"a.mp3", "c.mp3"}));
  EXPECT_EQ(Captions(FolderNodes(lib, v, QStringLiteral("50%_off [live]/"))), QStringList{"x"});

  // A view whose first level is the listed genre: its nodes are the list's values, each selecting
  // the tracks whose genre holds the value.
  const int genre = GetFieldPosFromName(QStringLiteral("genre"));
  // Each list row's id is the genre field's position. The names are spliced into the SQL text,
  // which works here because none holds a quote.
  for (const char* g : {"R%B", "Rock", "[Live]"}) Sql(QStringLiteral("INSERT INTO lst (id, name) VALUES (%1, '%2')").arg(genre).arg(QLatin1String(g)));
  struct G {
    const char* genre;
    const char* file;
  };
  // "R%B Mix" holds R%B. "Hard Rock" and "Rockabilly" hold Rock. "[Live] Rock" holds both [Live]
  // and Rock. "RnB" and "L Live" hold none of the listed values as text.
  for (const G& g : {G{"R%B Mix", "rb.mp3"}, G{"RnB", "rnb.mp3"}, G{"Hard Rock", "hr.mp3"}, G{"Rockabilly", "rk.mp3"},
                     G{"[Live] Rock", "lv.mp3"}, G{"L Live", "l.mp3"}}) {
    LibRows::Track t = T(QStringLiteral("g/"), QString::fromUtf8(g.file));
    t.genre = QString::fromUtf8(g.genre);
    rows.Add(v, t);
  }
  TIniFile ini(dir.filePath(QStringLiteral("lib.ini")));
  ASSERT_TRUE(WriteTreeViewDefs(ini, {{QStringLiteral("Genres"), {QStringLiteral("%genre%"), QStringLiteral("%file%")}, {}, true, -1}}));
  const auto views = LoadTreeViews(ini);
  ASSERT_EQ(views.size(), 1u);
  // One entry per level: the genre level gets the genre field's position, and the file level gets
  // -1.
  EXPECT_EQ(views[0].aiLstID, (QList<int>{genre, -1}));
  // First-level nodes are the list's values, sorted, not the genres tracks carry. "Hard Rock" and
  // "L Live" therefore never appear.
  EXPECT_EQ(UserViewNodes(lib, views[0], {}, {}), (QStringList{"[Live]", "R%B", "Rock"}));
  struct Case {
    const char* value;
    QStringList files;
  };
  // Rock selects three files because it is found inside "Hard Rock", "Rockabilly" and "[Live]
  // Rock", not only as a whole value.
  for (const Case& c : {Case{"R%B", {"rb.mp3"}}, Case{"Rock", {"hr.mp3", "lv.mp3", "rk.mp3"}}, Case{"[Live]", {"lv.mp3"}}}) {
    EXPECT_EQ(Files(UserViewCondition(views[0], {QString::fromUtf8(c.value)}, {})), c.files) << c.value;
    // Below a genre node, the next level lists the file names of the tracks that node selects.
    EXPECT_EQ(UserViewNodes(lib, views[0], {QString::fromUtf8(c.value)}, {}), c.files) << c.value;
  }
  // Unlisted levels compare whole values.
  EXPECT_EQ(Files(UserViewCondition(views[0], {QStringLiteral("Rock"), QStringLiteral("h_.mp3")}, {})), QStringList());
}

TEST_F(LibTree, LevelTemplatesBecomeExpressions) {
  struct Case {
    const char* tpl;
    const char* expr;
  };
  const Case cases[] = {
      {"%art.name%", "art.name"},
      {"%year_[1,3]%0s", "Mid(trk.year_,1,3)||'0s'"},
      {"%bitrate% kbps", "CStr(trk.bitrate)||' kbps'"},
      {"it's %genre%", "'it''s '||trk.genre"},
      {"%nosuch%", ""},
      {"plain", ""},
  };
  // A field becomes its column (track fields get "trk."), [start,len] becomes Mid and numbers go
  // through CStr. Literal text is quoted with quotes doubled, and the parts are joined with "||".
  // An unknown field, or no field at all, gives an empty expression.
  for (const Case& c : cases) EXPECT_EQ(LevelTemplateToExpr(QString::fromUtf8(c.tpl)), QString::fromUtf8(c.expr)) << c.tpl;
  // The expressions run.
  LibRows rows(lib);
  LibRows::Track t = T(QString(), QStringLiteral("a.mp3"));
  // Mid of "1987" from 1 for 3 gives "198", and the literal "0s" makes it the node "1980s".
  t.year = QStringLiteral("1987");
  rows.Add(rows.Volume(QStringLiteral("/m/")), t);
  TIniFile ini(dir.filePath(QStringLiteral("lib.ini")));
  ASSERT_TRUE(WriteTreeViewDefs(ini, {{QStringLiteral("Decades"), {QStringLiteral("%year_[1,3]%0s"), QStringLiteral("%bitrate% kbps")}, {}, true, 2}}));
  const auto views = LoadTreeViews(ini);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(UserViewNodes(lib, views[0], {}, {}), QStringList{"1980s"});
  // The bitrate is not set here, so the expected 128 is the value LibRows gives a track that
  // leaves it unset.
  EXPECT_EQ(UserViewNodes(lib, views[0], {QStringLiteral("1980s")}, {}), QStringList{"128 kbps"});
}

TEST_F(LibTree, TreeViewsAreStoredAndNamesUnique) {
  TIniFile ini(dir.filePath(QStringLiteral("lib.ini")));
  const std::vector<TLibTreeViewDef> defs = {
      {QStringLiteral("Artist, Album"), {QStringLiteral("%art.name%"), QStringLiteral("%alb.name% (%albyear%)")}, {QStringLiteral("1"), QStringLiteral("2")}, true, 3},
      {QStringLiteral("Off"), {QStringLiteral("%genre%")}, {}, false, -1},
      {QStringLiteral("Empty"), {}, {}, true, -1},
  };
  ASSERT_TRUE(WriteTreeViewDefs(ini, defs));
  // Reading back must give the same definitions, including the inactive view and the view without
  // levels.
  EXPECT_EQ(ReadTreeViewDefs(ini), defs);
  const auto views = LoadTreeViews(ini);
  ASSERT_EQ(views.size(), 1u);  // the inactive and the empty views are not shown
  EXPECT_EQ(views[0].sLabel, QStringLiteral("Artist, Album"));
  // The stored image strings "1" and "2" come back as numbers.
  EXPECT_EQ(views[0].aiImages, (QList<int>{1, 2}));
  QString error;
  // Names compare without regard to case, so a second "artist, album" is refused with an error.
  EXPECT_FALSE(WriteTreeViewDefs(ini, {defs[0], {QStringLiteral("artist, album"), {}, {}, true, -1}}, &error));
  EXPECT_TRUE(error.contains(QLatin1String("Already in list")));
  // A refused write leaves the stored definitions as they were.
  EXPECT_EQ(ReadTreeViewDefs(ini), defs);
}

// The grid: sorted in SQL, rows read by pages, the first N, the search bar and the totals.
TEST_F(LibTree, GridPagesSortsLimitsAndSearches) {
  LibRows rows(lib);
  const int v = rows.Volume(QStringLiteral("/m/"));
  // Two full pages plus 50 rows, so reading the grid crosses two page boundaries.
  const int n = TLibGridModel::kPageRows * 2 + 50;
  for (int i = 0; i < n; ++i) {
    LibRows::Track t = T(QStringLiteral("p/"), QStringLiteral("%1.mp3").arg(i, 4, 10, QChar(u'0')));
    // 7919 is prime, so unless n is a multiple of it, each title t0000 to t(n-1) occurs once, in
    // an order unlike the file order.
    t.title = QStringLiteral("t%1").arg((i * 7919) % n, 4, 10, QChar(u'0'));
    // Half the rows get an artist holding '%', used below to show the search bar matches it
    // literally.
    t.artist = i % 2 ? QStringLiteral("Odd 50%") : QStringLiteral("Even");
    t.duration = 10;
    t.filesize = 1024 * 1024;
    rows.Add(v, t);
  }
  TLibGridModel model(lib);
  model.SetColumns({QStringLiteral("file"), QStringLiteral("title"), QStringLiteral("art.name")});
  ASSERT_TRUE(model.SetQuery(TLibWhere()));
  ASSERT_EQ(model.rowCount(), n);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), GetLabelFromField(QStringLiteral("title")));
  model.sort(1, Qt::DescendingOrder);
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("t%1").arg(n - 1, 4, 10, QChar(u'0')));
  EXPECT_EQ(model.data(model.index(n - 1, 1)).toString(), QStringLiteral("t0000"));
  // This row lies on the third page. With n = 2·kPageRows + 50, it should hold t0046.
  EXPECT_EQ(model.data(model.index(TLibGridModel::kPageRows * 2 + 3, 1)).toString(),
            QStringLiteral("t%1").arg(n - 1 - TLibGridModel::kPageRows * 2 - 3, 4, 10, QChar(u'0')));

  const TLibTotals all = model.Totals();
  EXPECT_EQ(all.tracks, n);
  EXPECT_EQ(all.seconds, 10 * n);
  EXPECT_EQ(all.bytes, qint64(n) * 1024 * 1024);
  // Each file is 1024·1024 bytes, so the total prints as n followed by ".00 Mb".
  EXPECT_TRUE(TotalsText(all).contains(QStringLiteral("%1.00 Mb").arg(n)));

  // A row limit takes the first rows in the shown order, and the totals count what is shown.
  ASSERT_TRUE(model.SetQuery(TLibWhere(), 5));
  ASSERT_EQ(model.rowCount(), 5);
  QStringList firstFive;
  for (int r = 0; r < 5; ++r) firstFive << model.data(model.index(r, 1)).toString();
  QStringList newest;
  for (int i = 1; i <= 5; ++i) newest << QStringLiteral("t%1").arg(n - i, 4, 10, QChar(u'0'));
  EXPECT_EQ(firstFive, newest);
  EXPECT_EQ(model.Totals().tracks, 5);
  EXPECT_EQ(model.Totals().seconds, 50);
  // With no sort column, the five rows are the lowest file names, which here is also the order
  // they were added.
  model.sort(-1);
  ASSERT_EQ(model.rowCount(), 5);
  firstFive.clear();
  for (int r = 0; r < 5; ++r) firstFive << model.data(model.index(r, 0)).toString();
  EXPECT_EQ(firstFive, (QStringList{"0000.mp3", "0001.mp3", "0002.mp3", "0003.mp3", "0004.mp3"}));
  // Restores the title sort before the limit is lifted, so the later checks run over a sorted grid
  // again.
  model.sort(1, Qt::DescendingOrder);

  ASSERT_TRUE(model.SetQuery(TLibWhere()));
  // The search ignores case and matches "Odd 50%" as plain text. n is even, so exactly n/2 rows
  // match.
  ASSERT_TRUE(model.SetSearch(QStringLiteral("odd 50%")));
  EXPECT_EQ(model.rowCount(), n / 2);
  EXPECT_EQ(model.Totals().tracks, n / 2);
  ASSERT_TRUE(model.SetSearch(QStringLiteral("0%1")));  // '%' is not a wildcard in the search bar
  EXPECT_EQ(model.rowCount(), 0);
  ASSERT_TRUE(model.SetSearch(QString()));
  EXPECT_EQ(model.rowCount(), n);

  TLibWhere bad;
  bad.sql = QStringLiteral("nosuchcolumn = 1");
  QString error;
  // A condition that fails to run is refused with an error message rather than emptying the grid.
  EXPECT_FALSE(model.SetQuery(bad, -1, false, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(model.rowCount(), n);  // the grid stays as before
}

// Rows that tie on the sorted column come in album order: album, disc and track number as numbers,
// then file name.
TEST_F(LibTree, SortTiesComeInAlbumOrder) {
  LibRows rows(lib);
  const int v = rows.Volume(QStringLiteral("/m/"));
  struct Row {
    const char *album, *disc, *track, *file;
  };
  // Fields are album, disc, track and file. The track numbers mix empty, plain and "3/12" values.
  const Row added[] = {{"B", "", "6", "f.mp3"},  {"B", "", "1", "a6.mp3"}, {"B", "", "4", "d.mp3"}, {"A", "2", "1", "x.mp3"},
                       {"B", "", "10", "c.mp3"}, {"B", "", "2", "b.mp3"},  {"A", "1", "9", "y.mp3"}, {"B", "", "", "z.mp3"},
                       {"B", "", "", "e.mp3"},  {"A", "1", "3/12", "w.mp3"}};
  for (const Row& r : added) {
    LibRows::Track t = T(QStringLiteral("p/"), QString::fromLatin1(r.file));
    t.album = QString::fromLatin1(r.album);
    t.year = QStringLiteral("1990");
    const int id = rows.Add(v, t);
    // Disc and track are written after Add, straight into the table as texts.
    Sql(QStringLiteral("UPDATE trk SET track = '%1', discnumber = '%2' WHERE id = %3").arg(QLatin1String(r.track), QLatin1String(r.disc)).arg(id));
  }
  TLibGridModel model(lib);
  // Every row has year 1990, so sorting on year ties everywhere and only the tie order decides the
  // rows.
  model.SetColumns({QStringLiteral("year_"), QStringLiteral("file")});
  ASSERT_TRUE(model.SetQuery(TLibWhere()));
  // A comes before B. In A, disc 1 comes before disc 2, and track 3 of "3/12" before 9. In B,
  // empty tracks come first by file name, then 1, 2, 4, 6 and 10 as numbers, where text order
  // would put 10 before 2.
  const QStringList expected = {"w.mp3", "y.mp3", "x.mp3", "e.mp3", "z.mp3", "a6.mp3", "b.mp3", "d.mp3", "f.mp3", "c.mp3"};
  // The tie order stays the same when the sorted column's direction flips.
  for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    model.sort(0, order);
    QStringList files;
    for (int r = 0; r < model.rowCount(); ++r) files << model.Value(r, QStringLiteral("file")).toString();
    EXPECT_EQ(files, expected) << order;
  }
}

TEST(LibHistory, BackForwardAndNewEntries) {
  auto entry = [](const char* where) {
    TLibHistory h;
    h.sWhere.sql = QString::fromUtf8(where);
    h.sStatusText = QString::fromUtf8(where);
    return h;
  };
  auto whereOf = [](const QList<TLibHistory>& list) {
    QStringList s;
    for (const TLibHistory& h : list) s << h.sWhere.sql;
    return s;
  };
  TLibHistoryList hist;
  // The first entry becomes the current one, so there is nothing to go back to yet.
  EXPECT_TRUE(hist.Add(entry("a")));
  EXPECT_FALSE(hist.CanBack());
  hist.Add(entry("b"));
  hist.Add(entry("c"));
  ASSERT_TRUE(hist.CanBack());
  EXPECT_EQ(hist.Back()->sWhere.sql, QStringLiteral("b"));
  EXPECT_EQ(hist.Back()->sWhere.sql, QStringLiteral("a"));
  // At the oldest entry, Back gives null and leaves the position unchanged.
  EXPECT_EQ(hist.Back(), nullptr);
  // After going back twice, b and c are ahead of the current a. ForwardList lists them as c, then
  // b.
  EXPECT_EQ(whereOf(hist.ForwardList()), (QStringList{"c", "b"}));
  // A condition in either list adds nothing.
  EXPECT_FALSE(hist.Add(entry("c")));
  // A new one: the forward entries go to the back list first, in their order.
  EXPECT_TRUE(hist.Add(entry("d")));
  // The forward entries follow a in ForwardList order, and the new d is placed last with nothing
  // ahead of it.
  EXPECT_EQ(whereOf(hist.BackList()), (QStringList{"a", "c", "b", "d"}));
  EXPECT_FALSE(hist.CanForward());
  // Back from d steps to the entry just before it in the back list, which is b.
  EXPECT_EQ(hist.Back()->sWhere.sql, QStringLiteral("b"));
  EXPECT_EQ(hist.Forward()->sWhere.sql, QStringLiteral("d"));
  hist.Clear();
  EXPECT_FALSE(hist.CanBack() || hist.CanForward());
}

}  // namespace
}  // namespace zeb::test
