// The Duplicates page offscreen: groups in the grid, the full path kept per row whatever the display
// shows, and the warning before every copy of a set goes.
#include <gtest/gtest.h>

#include <QDir>
#include <QComboBox>
#include <QFile>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "organise/ui/duplicates_page.h"
#include "organise/ui/preset_bar.h"
#include "workbench/ui/frm_presets.h"
#include "organise_fixture.h"
#include "test_app.h"

using namespace zeb;

namespace {

// Stubs the host so the page runs without a window. It always uses root_ with subfolders, lets
// every task proceed, and records each question in asked_.
class DuplicatesPage : public OrganiseTest {
 protected:
  void SetUp() override {
    OrganiseTest::SetUp();
    TestApp();
    host_.currentFolder = [this] { return root_; };
    host_.includeSubfolders = [] { return true; };
    host_.beginTask = [](int) { return true; };
    host_.taskContinues = [] { return true; };
    host_.endTask = [] {};
    host_.confirm = [this](const QString& q) {
      asked_ << q;
      // Answering No to everything except "Proceed" lets a test see whether the warning about
      // fully ticked sets stops the action.
      return q.startsWith(QStringLiteral("Proceed"));  // every other question is answered No
    };
  }
  TOrganiseHost host_;
  QStringList asked_;
};

TEST_F(DuplicatesPage, RowsKeepTheirPathAndAllTickedSetsAreQuestioned) {
  // Shows file names only in the grid, which makes the check below on the full path kept per row
  // meaningful.
  gVars().ui_grid_ShowOnlyFileNames = true;
  MakeMp3(Path("one/Song.mp3"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("x"), 1);
  MakeMp3(Path("two/Song (live).mp3"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("y"), 2);
  MakeMp3(Path("two/Else.mp3"), QStringLiteral("E"), QStringLiteral("F"), QStringLiteral("z"), 3);
  TfrmDuplicates page(host_);
  TDupOptions o = page.Options();
  // With tags and MD5 off, Song.mp3 and "Song (live).mp3" group by name containment and Else.mp3
  // stays alone.
  o.tags = false;
  o.md5 = false;
  page.SetOptions(o);
  page.Scan();
  QTreeWidget* grid = page.Grid();
  ASSERT_EQ(grid->topLevelItemCount(), 1);
  QTreeWidgetItem* group = grid->topLevelItem(0);
  ASSERT_EQ(group->childCount(), 2);
  // The group row has no tick box; only its member rows can be ticked.
  EXPECT_FALSE(group->flags() & Qt::ItemIsUserCheckable);
  EXPECT_EQ(group->child(0)->text(0), QStringLiteral("one/Song.mp3"));
  // RowPath returns the full path on disk whatever text the row shows.
  EXPECT_EQ(TfrmDuplicates::RowPath(group->child(0)), Path("one/Song.mp3"));

  // Both ticked: the question comes first, and No leaves both files.
  page.InvertSelection();
  // Act returns false once the warning is answered No, and no file is touched.
  EXPECT_FALSE(page.Act(daDelete));
  ASSERT_FALSE(asked_.isEmpty());
  EXPECT_TRUE(asked_.first().startsWith(QStringLiteral("Every file of these sets is ticked")));
  EXPECT_TRUE(QFile::exists(Path("one/Song.mp3")));
  EXPECT_TRUE(QFile::exists(Path("two/Song (live).mp3")));

  // One ticked: deleted by its full path.
  group->child(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_TRUE(page.Act(daDelete));
  EXPECT_FALSE(QFile::exists(Path("one/Song.mp3")));
  EXPECT_TRUE(QFile::exists(Path("two/Song (live).mp3")));
  EXPECT_EQ(page.LastResult().success, 1);
}

TEST_F(DuplicatesPage, TheFilterLeavesFilesOutAndPresetsKeepTheOptions) {
  MakeMp3(Path("one/Song.mp3"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("x"), 1);
  MakeMp3(Path("two/Song (live).mp3"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("drop"), 2);
  MakeMp3(Path("two/Song (demo).mp3"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("y"), 3);
  // The filter rejects a tag whose title is "drop", so that file must not be scanned. The
  // remaining two Song files still form one group.
  host_.filter = [](TUNItag& t) { return t.FieldGet(fldTitle) != QLatin1String("drop"); };
  // Any name prompt returns "Names only", so saving a preset needs no input.
  host_.askText = [](const QString&, const QString&) { return QStringLiteral("Names only"); };
  TfrmDuplicates page(host_);
  TDupOptions o = page.Options();
  o.tags = false;
  o.md5 = false;
  // A distinctive duration, so restoring the preset can be told apart from the default of 2
  // checked below.
  o.durationDiff = 9;
  page.SetOptions(o);
  page.Scan();
  QTreeWidget* grid = page.Grid();
  ASSERT_EQ(grid->topLevelItemCount(), 1);
  ASSERT_EQ(grid->topLevelItem(0)->childCount(), 2);
  for (int m = 0; m < 2; ++m) EXPECT_NE(TfrmDuplicates::RowPath(grid->topLevelItem(0)->child(m)), Path("two/Song (live).mp3"));

  // Saved under a name (asked through the window), cleared to the defaults, chosen back.
  TPresetBar* bar = page.PresetBar();
  ASSERT_NE(bar, nullptr);
  QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("btnDupPresetSave")), Qt::LeftButton);
  // Two items after saving, with the new preset's name at index 1.
  ASSERT_EQ(bar->Combo()->count(), 2);
  EXPECT_EQ(bar->Combo()->itemText(1), QStringLiteral("Names only"));
  bar->Clear();
  EXPECT_TRUE(page.Options().tags);
  EXPECT_EQ(page.Options().durationDiff, 2);
  // Choosing brings back the saved options: tags and MD5 off and a duration of 9.
  ASSERT_TRUE(bar->Choose(0));
  EXPECT_FALSE(page.Options().tags);
  EXPECT_FALSE(page.Options().md5);
  EXPECT_EQ(page.Options().durationDiff, 9);
  // The presets window lists the module's presets too.
  int rows = -1;
  // runWindow is replaced so the presets window is not shown. It only records how many rows the
  // window's table has, and one saved preset gives one row.
  bar->runWindow = [&](TfrmPresets& w) { rows = w.Table()->rowCount(); };
  bar->Manage();
  EXPECT_EQ(rows, 1);
}

}  // namespace
