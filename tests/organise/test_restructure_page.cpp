// The Restructure page offscreen: scan into the tree with its N/A branch, edit the tree with names
// that are refused or cleaned, drop rules, and Save with Escape halfway.
#include <gtest/gtest.h>

#include <QDir>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QTableWidget>
#include <QTreeWidget>

#include "app/base/journal.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "organise/ui/preset_bar.h"
#include "organise/ui/restructure_page.h"
#include "script/host/script_host.h"
#include "workbench/ui/frm_presets.h"
#include "organise_fixture.h"
#include "test_app.h"

using namespace zeb;

namespace {

// The host callbacks replace the application. The folder is root_ with subfolders. Confirmations
// are recorded and answered yes. Text prompts return answer_, and shown messages are recorded.
// taskContinues counts calls and says stop once the count passes stopAfter_, with -1 never
// stopping. With stopAfter_ 2, calls 1 and 2 go on and call 3 stops.
class RestructurePage : public OrganiseTest {
 protected:
  void SetUp() override {
    OrganiseTest::SetUp();
    TestApp();
    out_ = dir_.path() + QStringLiteral("/out");
    QDir().mkpath(out_);
    host_.currentFolder = [this] { return root_; };
    host_.includeSubfolders = [] { return true; };
    host_.beginTask = [](int) { return true; };
    host_.taskContinues = [this] { return ++steps_ <= stopAfter_ || stopAfter_ < 0; };
    host_.endTask = [] {};
    host_.confirm = [this](const QString& q) {
      asked_ << q;
      return true;
    };
    host_.askText = [this](const QString&, const QString&) { return answer_; };
    host_.showText = [this](const QString&, const QString& t) { shown_ << t; };
  }
  // A page set to move files into out_ by artist, then album, before any scan.
  std::unique_ptr<TfrmRestructure> Page() {
    auto page = std::make_unique<TfrmRestructure>(host_);
    TRestructureOptions o;
    o.root = out_;
    o.levels = {QStringLiteral("%A%"), QStringLiteral("%L%")};
    o.method = rsMove;
    page->SetOptions(o);
    return page;
  }
  // Returns the first exact match at any depth, or nullptr.
  QTreeWidgetItem* Find(QTreeWidget* tree, const QString& text) {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
  }

  TOrganiseHost host_;
  QString out_, answer_;
  QStringList asked_, shown_;
  int steps_ = 0, stopAfter_ = -1;
};

TEST_F(RestructurePage, ScanEditAndSave) {
  MakeMp3(Path("a/1.mp3"), QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("t"), 1);
  MakeMp3(Path("a/2.mp3"), QStringLiteral("Artist"), QString(), QStringLiteral("u"), 2);
  auto page = Page();
  page->Scan();
  QTreeWidget* tv = page->TreeView();
  // Two top items: the artist branch and the N/A branch, whose children show full source paths.
  ASSERT_EQ(tv->topLevelItemCount(), 2);
  EXPECT_EQ(tv->topLevelItem(1)->text(0), QStringLiteral("Missing tags - Structure N/A"));
  EXPECT_EQ(tv->topLevelItem(1)->child(0)->text(0), Path("a/2.mp3"));
  QTreeWidgetItem* artist = Find(tv, QStringLiteral("Artist"));
  ASSERT_NE(artist, nullptr);

  answer_ = QStringLiteral("..");
  // The name ".." comes back from askText and is refused, both for a new folder and as a new name
  // for "Album".
  EXPECT_FALSE(page->NewFolder(artist));
  EXPECT_FALSE(page->RenameFolder(Find(tv, QStringLiteral("Album"))));
  // Accepted but cleaned. The new folder's text only starts with "Live", so it is looked up by
  // prefix.
  answer_ = QStringLiteral("Live/../..");
  ASSERT_TRUE(page->NewFolder(artist));
  QTreeWidgetItem* made = nullptr;
  for (QTreeWidgetItem* i : tv->findItems(QStringLiteral("Live"), Qt::MatchStartsWith | Qt::MatchRecursive)) made = i;
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(made->text(0).contains(u'/'));
  // The song goes into the new folder by drag and drop; a folder never into its own child.
  QTreeWidgetItem* song = Find(tv, Path("a/1.mp3"));
  // Dropping "Artist" onto its own new child is refused. The song can move there.
  EXPECT_FALSE(page->DropOn(Find(tv, QStringLiteral("Artist")), made));
  ASSERT_TRUE(page->DropOn(song, made));
  // The view is rebuilt from the model after every edit.
  const QString madeName = page->NodeOf(Find(tv, Path("a/1.mp3")))->parent->text;
  // The song's item is looked up again after the drop, as the view is rebuilt. Its model parent
  // carries the cleaned name used for the target path.
  EXPECT_TRUE(madeName.startsWith(QStringLiteral("Live")));

  page->Save();
  // Save asks for confirmation first. The song lands in the new folder and the N/A file in the
  // root of out_.
  EXPECT_TRUE(asked_.contains(QStringLiteral("Continue with restructuring ?")));
  EXPECT_TRUE(QFile::exists(out_ + QStringLiteral("/Artist/") + madeName + QStringLiteral("/1.mp3")));
  EXPECT_TRUE(QFile::exists(out_ + QStringLiteral("/2.mp3")));
  QStringList problems;
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_TRUE(QFile::exists(Path("a/1.mp3")));
  EXPECT_TRUE(Snapshot(out_).isEmpty());
}

TEST_F(RestructurePage, EscapeDuringSaveStopsBetweenFiles) {
  for (int i = 1; i <= 5; ++i)
    MakeMp3(Path(QStringLiteral("a/%1.mp3").arg(i)), QStringLiteral("Artist"), QStringLiteral("Album"),
            QStringLiteral("t%1").arg(i), i);
  auto page = Page();
  page->Scan();
  steps_ = 0;
  // taskContinues allows two files, so two of the five move and three stay.
  stopAfter_ = 2;  // Escape while the third file is due
  page->Save();
  EXPECT_TRUE(page->LastResult().cancelled);
  EXPECT_EQ(page->LastResult().ok, 2);
  EXPECT_EQ(QDir(out_ + QStringLiteral("/Artist/Album")).entryList(QDir::Files).size(), 2);
  EXPECT_EQ(QDir(Path("a")).entryList(QDir::Files).size(), 3);
}

TEST_F(RestructurePage, FilterScriptTemplatesAndAWholeSmallTree) {
  MakeMp3(Path("a/1.mp3"), QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("keep"), 1);
  MakeMp3(Path("a/2.mp3"), QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("drop"), 2);
  // A script whose home line brings its own templates, the only script of the folder.
  MakeFile(ScriptFolder() + QStringLiteral("ByAlbum.scu"), "// !%L%+%A%\nbegin\nend.\n");
  // The filter leaves the "drop" track out of the tree. ByAlbum.scu, as the only script in the
  // folder, supplies the templates.
  host_.filter = [](TUNItag& t) { return t.FieldGet(fldTitle) != QLatin1String("drop"); };
  auto page = Page();
  TRestructureOptions o = page->Options();
  o.useScript = true;
  page->SetOptions(o);
  QGuiApplication::clipboard()->clear();
  page->Scan();
  // The scan replaces the page's levels with the script's. The clipboard gets the old ones, one
  // per line.
  EXPECT_EQ(page->Options().levels, (QStringList{QStringLiteral("%L%"), QStringLiteral("%A%")}));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("%A%\n%L%"));
  QTreeWidget* tv = page->TreeView();
  QTreeWidgetItem* song = Find(tv, Path("a/1.mp3"));
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(Find(tv, Path("a/2.mp3")), nullptr);  // left out by the filter
  // The script's order puts Album on top and Artist below it, next to the song.
  EXPECT_EQ(song->parent()->text(0), QStringLiteral("Artist"));
  EXPECT_EQ(song->parent()->parent()->text(0), QStringLiteral("Album"));
  // A small tree is shown down to its files.
  for (QTreeWidgetItem* i = song->parent(); i; i = i->parent()) EXPECT_TRUE(i->isExpanded()) << i->text(0).toStdString();
}

TEST_F(RestructurePage, PresetsAreSavedChosenManagedAndCleared) {
  auto page = Page();
  TPresetBar* bar = page->PresetBar();
  ASSERT_NE(bar, nullptr);
  // A preset is saved with include "*.jpg". A second name that differs only in case is refused,
  // and one message is shown.
  TRestructureOptions o = page->Options();
  o.include = QStringLiteral("*.jpg");
  page->SetOptions(o);
  EXPECT_TRUE(bar->SaveAs(QStringLiteral("Albums")));
  EXPECT_FALSE(bar->SaveAs(QStringLiteral("albums")));  // a repeated name is refused and said so
  EXPECT_EQ(shown_.size(), 1);
  // The combo has one more row than there are presets. "Albums" is at row 1, while Choose(0)
  // selects that first saved preset.
  ASSERT_EQ(bar->Combo()->count(), 2);
  EXPECT_EQ(bar->Combo()->itemText(1), QStringLiteral("Albums"));

  // Clear empties levels and include and turns overwrite on. Choosing the preset brings back
  // levels, mask and root.
  bar->Clear();
  EXPECT_EQ(page->Options().levels, QStringList());
  EXPECT_TRUE(page->Options().include.isEmpty());
  EXPECT_TRUE(page->Options().overwrite);
  ASSERT_TRUE(bar->Choose(0));
  EXPECT_EQ(page->Options().levels, (QStringList{QStringLiteral("%A%"), QStringLiteral("%L%")}));
  EXPECT_EQ(page->Options().include, QStringLiteral("*.jpg"));
  EXPECT_EQ(page->Options().root, out_);

  // The presets window of module 3: the preset removed there is gone from the page's list.
  int rows = -1;
  // The presets window is not shown: the hook reads it, removes its only row and saves. Afterwards
  // the page's combo has no preset left to choose.
  bar->runWindow = [&](TfrmPresets& w) {
    rows = w.Table()->rowCount();
    w.SetCurrentIndex(0);
    w.Remove();
    w.Save();
  };
  bar->Manage();
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(bar->Combo()->count(), 1);
  EXPECT_FALSE(bar->Choose(0));
}

}  // namespace
