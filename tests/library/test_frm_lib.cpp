// The library page as a user walks it: a folder added, browsed by volume and folder, by a user view
// (artist, album) and by a saved query that asks a value; narrowed by the grid filter and the search
// bar; and back through the history.
#include "library/lib_page_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "app/base/ini_file.h"
#include "library/lib_query.h"
#include "library/lib_rows.h"
#include "library/lib_tree.h"
#include "library/ui/frm_lib.h"
#include "library/ui/frm_lib_add.h"
#include "library/ui/frm_lib_config_tree.h"
#include "library/ui/frm_lib_query.h"
#include "test_app.h"

using namespace zeb;
using namespace zeb::test;

namespace {

// Page tests: adds a reader for one grid column and a way to store a saved query on top of the
// library page fixture.
class FrmLib : public LibPageFixture {
 protected:
  // Reads the column from every row of the page's model and sorts the values, so comparisons do
  // not depend on the grid's current sort order.
  static QStringList Column(TfrmLIB& page, const QString& column) {
    QStringList values;
    for (int r = 0; r < page.Model().rowCount(); ++r) values << page.Model().Value(r, column).toString();
    values.sort();
    return values;
  }
  // Parses the query text into its lines, reporting the parser's error message if it fails, then
  // stores the query; grid chooses whether it is a grid query. Returns the stored query's id.
  int AddQuery(const QString& name, const QString& text, bool grid) {
    TSavedQuery q;
    q.name = name;
    q.is_grid = grid;
    QString error;
    EXPECT_TRUE(ParseQueryText(text, &q.lines, &error)) << qPrintable(error);
    return InsertSavedQuery(lib, q);
  }
};

TEST_F(FrmLib, BrowseFilterSearchAndGoBack) {
  // Three Abba tracks on two albums in nested folders and one Queen track directly under Queen/,
  // so browsing by folder and by the view yield different sets.
  Track(QStringLiteral("Abba/Gold/1.mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("Dancing Queen"));
  Track(QStringLiteral("Abba/Gold/2.mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("Waterloo"));
  Track(QStringLiteral("Abba/Live/3.mp3"), QStringLiteral("Abba"), QStringLiteral("Live"), QStringLiteral("Fernando"));
  Track(QStringLiteral("Queen/4.mp3"), QStringLiteral("Queen"), QStringLiteral("Jazz"), QStringLiteral("Mustapha"));
  {
    // The add dialog lives in its own scope and is gone before the page opens; the scan completes
    // inside the click, which the count check below relies on.
    TfrmLIBAdd add(lib);
    add.SetFolder(music);
    QTest::mouseClick(add.findChild<QPushButton*>(QStringLiteral("btnScan")), Qt::LeftButton);
  }
  ASSERT_EQ(Count(QStringLiteral("trk")), 4);
  QString error;
  // One active view named Artists with two levels, artist name then album name; the page built
  // below shows it as its second top-level node.
  ASSERT_TRUE(WriteTreeViewDefs(LibIni(), {{QStringLiteral("Artists"), {QStringLiteral("%art.name%"), QStringLiteral("%alb.name%")}, {}, true, -1}}, &error)) << qPrintable(error);
  // This query's value is asked for when it is opened, with 'nobody' offered as the starting
  // value, as the dialog check below shows.
  AddQuery(QStringLiteral("By artist"), QStringLiteral("?art.name = 'nobody'"), false);
  // The only grid query, so it is the single entry of the grid filter list; each of the three Abba
  // titles contains an e, so applying it leaves the folder grid unchanged.
  AddQuery(QStringLiteral("Titles with an e"), QStringLiteral("title LIKE '*e*'"), true);

  // Built after the view definitions and saved queries exist, so its tree includes both.
  TfrmLIB page(lib);
  page.resize(1000, 560);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QTreeWidget* tree = page.Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 4);  // volumes, the view, playlists, queries
  EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Artists"));

  // Volume and folders down to the music folder, then its "Abba" folder.
  const TLibDriveInfo drive = LibDriveInfo(music);
  QTreeWidgetItem* vols = tree->topLevelItem(0);
  vols->setExpanded(true);
  ASSERT_EQ(vols->childCount(), 1);
  QTreeWidgetItem* node = vols->child(0);
  // Walks from the volume node down each folder of the music path below the drive root, then into
  // Abba; for example root / and music /t/music give the nodes t, music, Abba.
  for (const QString& folder : (music.mid(drive.root.size()) + QStringLiteral("/Abba")).split(u'/', Qt::SkipEmptyParts)) {
    node = Child(node, folder);
    ASSERT_NE(node, nullptr);
  }
  // Selecting a folder shows every track beneath it, including the Live subfolder, hence three
  // titles; the caption is the folder path with a trailing slash.
  tree->setCurrentItem(node);
  EXPECT_EQ(Column(page, QStringLiteral("title")), (QStringList{"Dancing Queen", "Fernando", "Waterloo"}));
  EXPECT_EQ(page.Caption(), music + QStringLiteral("/Abba/"));
  EXPECT_EQ(page.Model().Totals().tracks, 3);

  // The user view: artist, then album.
  QTreeWidgetItem* gold = Child(Child(tree->topLevelItem(1), QStringLiteral("Abba")), QStringLiteral("Gold"));
  ASSERT_NE(gold, nullptr);
  // The view has two levels, so an album node has no children.
  EXPECT_EQ(gold->childCount(), 0);
  tree->setCurrentItem(gold);
  // Only the Gold album's two tracks; Fernando is on Live.
  EXPECT_EQ(Column(page, QStringLiteral("title")), (QStringList{"Dancing Queen", "Waterloo"}));

  // The saved query asks its value in the value dialog.
  QTreeWidgetItem* byArtist = Child(tree->topLevelItem(3), QStringLiteral("By artist"));
  ASSERT_NE(byArtist, nullptr);
  bool asked = false;
  // The value dialog opens modally inside setCurrentItem; this zero-delay timer fires from within
  // that dialog's event loop, edits the value and accepts it, and only then does setCurrentItem
  // return.
  QTimer::singleShot(0, &page, [&] {
    auto* dialog = qobject_cast<TfrmLIBQueryBuild*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* values = dialog->findChild<QTableWidget*>(QStringLiteral("grdValues"));
    ASSERT_EQ(values->rowCount(), 1);
    EXPECT_EQ(values->item(0, 2)->text(), QStringLiteral("nobody"));
    // Lower-case value; the match with Queen below shows the comparison ignores case.
    values->item(0, 2)->setText(QStringLiteral("queen"));
    asked = true;
    dialog->accept();
  });
  tree->setCurrentItem(byArtist);
  EXPECT_TRUE(asked);
  EXPECT_EQ(Column(page, QStringLiteral("title")), QStringList{"Mustapha"});
  // The value entered in the dialog is written back into the saved query's field row, in quotes.
  EXPECT_EQ(One(QStringLiteral("SELECT value FROM qrf WHERE field_name='art.name'")).toString(), QStringLiteral("'queen'"));

  // Back to the folder's grid, then the grid filter and the search bar narrow it.
  QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("btnHistBack")), Qt::LeftButton);
  EXPECT_EQ(Column(page, QStringLiteral("title")), (QStringList{"Dancing Queen", "Waterloo"}));
  QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("btnHistBack")), Qt::LeftButton);
  EXPECT_EQ(Column(page, QStringLiteral("title")), (QStringList{"Dancing Queen", "Fernando", "Waterloo"}));
  EXPECT_TRUE(page.findChild<QToolButton*>(QStringLiteral("btnHistForth"))->isEnabled());
  auto* gridFilter = page.findChild<QComboBox*>(QStringLiteral("cbGridFilter"));
  // Only the grid query is listed; By artist was stored as a non-grid query.
  ASSERT_EQ(gridFilter->count(), 1);
  // Without a query chosen the switch turns itself off.
  page.findChild<QCheckBox*>(QStringLiteral("chkGridFilter"))->setChecked(true);
  EXPECT_FALSE(page.findChild<QCheckBox*>(QStringLiteral("chkGridFilter"))->isChecked());
  gridFilter->setCurrentIndex(0);
  page.findChild<QCheckBox*>(QStringLiteral("chkGridFilter"))->setChecked(true);
  EXPECT_EQ(Column(page, QStringLiteral("title")), (QStringList{"Dancing Queen", "Fernando", "Waterloo"}));
  auto* search = page.findChild<QLineEdit*>(QStringLiteral("edSearch"));
  // The upper-case search text still matches Dancing Queen, and Fernando and Waterloo drop out.
  QTest::keyClicks(search, QStringLiteral("QUEEN"));
  EXPECT_EQ(Column(page, QStringLiteral("title")), QStringList{"Dancing Queen"});
  // Screenshot into the build folder; it checks nothing.
  page.grab().save(QStringLiteral(ZEB_BUILD_DIR "/frm_lib.png"));
  search->clear();
  page.findChild<QCheckBox*>(QStringLiteral("chkGridFilter"))->setChecked(false);
  // Clearing the search and turning the filter off restores the three folder rows.
  EXPECT_EQ(page.Model().rowCount(), 3);
  // Forward again to the album.
  QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("btnHistForth")), Qt::LeftButton);
  EXPECT_EQ(Column(page, QStringLiteral("title")), (QStringList{"Dancing Queen", "Waterloo"}));
  // The back menu lists the earlier grids; picking one shows it and leaves the lists alone.
  QMenu* backMenu = page.findChild<QToolButton*>(QStringLiteral("btnHistBack"))->menu();
  // One earlier grid is offered, captioned with the folder path.
  ASSERT_EQ(backMenu->actions().size(), 1);
  EXPECT_EQ(backMenu->actions().first()->text(), music + QStringLiteral("/Abba/"));
  backMenu->actions().first()->trigger();
  EXPECT_EQ(Column(page, QStringLiteral("title")), (QStringList{"Dancing Queen", "Fernando", "Waterloo"}));
  // After the pick the history still holds two back entries and one forward entry.
  EXPECT_EQ(page.History().BackList().size(), 2);
  EXPECT_EQ(page.History().ForwardList().size(), 1);
}

// Top N and Random apply as soon as they change, take the first rows of the grid as sorted, and the
// totals bar describes the rows shown.
TEST_F(FrmLib, RowLimitAppliesAtOnceInTheShownOrder) {
  LibRows rows(lib);
  // The volume exists only as a row; no files are behind these tracks, so the grid reads just the
  // database.
  const int v = rows.Volume(QStringLiteral("/m/"));
  for (int i = 0; i < 8; ++i) {
    LibRows::Track t;
    t.file = QStringLiteral("%1.mp3").arg(i);
    // (i * 5) % 8 takes each value 0 to 7 once as i runs 0 to 7 (0, 5, 2, 7, 4, 1, 6, 3), so the
    // years 1990 to 1997 are distinct and inserted out of order.
    t.year = QString::number(1990 + (i * 5) % 8);
    t.title = QStringLiteral("y") + t.year;
    rows.Add(v, t);
  }
  TfrmLIB page(lib);
  page.resize(1000, 700);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  auto* top = page.findChild<QSpinBox*>(QStringLiteral("spTopN"));
  auto* random = page.findChild<QCheckBox*>(QStringLiteral("chkRandom"));
  // Both controls must lie fully inside the page at this size so a user can reach them.
  for (QWidget* w : std::initializer_list<QWidget*>{top, random}) {
    const QRect r(w->mapTo(&page, QPoint(0, 0)), w->size());
    EXPECT_TRUE(page.rect().contains(r)) << qPrintable(w->objectName());
  }
  QTreeWidgetItem* vols = page.Tree()->topLevelItem(0);
  vols->setExpanded(true);
  ASSERT_EQ(vols->childCount(), 1);
  page.Tree()->setCurrentItem(vols->child(0));
  ASSERT_EQ(page.Model().rowCount(), 8);
  auto* grid = page.findChild<QTableView*>(QStringLiteral("grdLib"));
  // Sorting by year descending puts 1997 first, so a limit of 3 that follows the shown order gives
  // 1997, 1996, 1995.
  grid->sortByColumn(int(page.Model().Columns().indexOf(QStringLiteral("year_"))), Qt::DescendingOrder);
  auto* totals = page.findChild<QLabel*>(QStringLiteral("lblTotals"));

  top->setValue(3);  // no Refresh
  QStringList shown;
  for (int r = 0; r < page.Model().rowCount(); ++r) shown << page.Model().Value(r, QStringLiteral("year_")).toString();
  EXPECT_EQ(shown, (QStringList{"1997", "1996", "1995"}));
  EXPECT_TRUE(totals->text().startsWith(QLatin1String("3 tracks"))) << qPrintable(totals->text());

  // With Random on, the row count stays at the Top N limit of 3 and the totals agree.
  random->setChecked(true);
  EXPECT_EQ(page.Model().rowCount(), 3);
  EXPECT_TRUE(totals->text().startsWith(QLatin1String("3 tracks"))) << qPrintable(totals->text());
  // Zero lifts the limit: all eight rows return at once and the totals follow.
  top->setValue(0);
  EXPECT_EQ(page.Model().rowCount(), 8);
  EXPECT_TRUE(totals->text().startsWith(QLatin1String("8 tracks"))) << qPrintable(totals->text());
}

TEST_F(FrmLib, QueryBuilderSavesAsANewQuery) {
  // Parsed into two lines: the opening parenthesis on the first, joined to the second by OR, the
  // closing parenthesis on the second.
  const int id = AddQuery(QStringLiteral("Old"), QStringLiteral("(title = 'a' OR title = 'b')"), true);
  TfrmLIBQuery builder(lib, id);
  auto* grid = builder.findChild<QTableWidget*>(QStringLiteral("grdQuery"));
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("("));
  // Column 6 holds a combo box with the operator that joins a line to the next.
  EXPECT_EQ(qobject_cast<QComboBox*>(grid->cellWidget(0, 6))->currentText(), QStringLiteral("OR"));
  // Unbalanced parentheses are refused.
  grid->setCurrentCell(1, 4);
  QTest::mouseClick(builder.findChild<QPushButton*>(QStringLiteral("btnRightMinus")), Qt::LeftButton);
  // The refusal shows a modal message; this zero-delay timer closes it from within that message's
  // event loop so SaveQuery can return false.
  QTimer::singleShot(0, &builder, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  EXPECT_FALSE(builder.SaveQuery(true, QStringLiteral("New")));
  // RightPlus restores the closing parenthesis, and the second line's value cell gets a new text.
  QTest::mouseClick(builder.findChild<QPushButton*>(QStringLiteral("btnRightPlus")), Qt::LeftButton);
  grid->item(1, 4)->setText(QStringLiteral("What?"));
  // Saving as new keeps Old and adds New, hence two qry rows.
  ASSERT_TRUE(builder.SaveQuery(true, QStringLiteral("New")));
  EXPECT_EQ(Count(QStringLiteral("qry")), 2);
  const int newId = FindSavedQuery(lib, QStringLiteral("New"));
  TSavedQuery q;
  ASSERT_TRUE(LoadSavedQuery(lib, newId, &q));
  ASSERT_EQ(q.lines.size(), 2u);
  // The value is stored with quotes around it, as the dialog value was earlier.
  EXPECT_EQ(q.lines[1].value, QStringLiteral("'What?'"));
  EXPECT_TRUE(q.is_grid);
}

}  // namespace

namespace {

TEST_F(FrmLib, ConfigureTreeAddsAViewFromTheFieldMenu) {
  // The dialog edits the view definitions in LibIni: a new view, two fields on its first level
  // and, after AddLevel, one on a second level.
  TfrmLIBConfigTree dialog(LibIni());
  dialog.AddView(QStringLiteral("Genres"));
  dialog.AppendField(QStringLiteral("genre"));
  dialog.AppendField(QStringLiteral("year_"));
  dialog.AddLevel();
  dialog.AppendField(QStringLiteral("alb.name"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const auto defs = ReadTreeViewDefs(LibIni());
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].name, QStringLiteral("Genres"));
  // Fields on one level are joined by a space, each wrapped in percent signs.
  EXPECT_EQ(defs[0].fields, (QStringList{"%genre% %year_%", "%alb.name%"}));
  EXPECT_TRUE(defs[0].active);
  // A page built afterwards shows the new view as its second top-level node.
  TfrmLIB page(lib);
  EXPECT_EQ(page.Tree()->topLevelItem(1)->text(0), QStringLiteral("Genres"));
}

}  // namespace
