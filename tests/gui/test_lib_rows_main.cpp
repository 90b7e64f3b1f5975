// The library page's row commands that reach into the main window: "Send to edit" fills the Edit
// page's working list, "Full tag edit..." and "Properties" open the main window's windows, which then
// step through the library grid, and a save there shows in the grid row.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>

#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "library/lib_db.h"
#include "library/lib_hooks.h"
#include "library/lib_updater.h"
#include "library/lib_volume.h"
#include "library/ui/frm_lib.h"
#include "main_window_test.h"
#include "workbench/ui/frm_properties.h"
#include "workbench/ui/frm_tag_edit.h"

using namespace zeb;

namespace {

class LibRowsMain : public MainWindowFolderTest {
 protected:
  // The database is opened, the hooks installed and the files committed before the window is
  // built. The library page then shows the three rows.
  void SetUp() override {
    MainWindowFolderTest::SetUp();
    if (HasFatalFailure()) return;
    // Three tagged files in the library the program opens.
    QStringList files;
    TUNItag tag;
    for (const char* title : {"One", "Two", "Three"}) {
      const QString file = music_.path() + u'/' + QString::fromLatin1(title) + QStringLiteral(".mp3");
      ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/mp3/mpeg25_8k.mp3"), file));
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
      ASSERT_TRUE(tag.ReadFromFile(file));
      tag.FieldSet(fldArtist, QStringLiteral("Artist"));
      tag.FieldSet(fldTitle, QString::fromLatin1(title));
      ASSERT_TRUE(tag.SaveToFile(2, false));
      files << file;
    }
    ASSERT_TRUE(dmLIB().Open(home_.filePath(QStringLiteral("zeb.db"))));
    InstallLibraryHooks();
    TLIBUpdater u(dmLIB());
    const TLibDriveInfo d = LibDriveInfo(music_.path());
    ASSERT_TRUE(u.Init());
    ASSERT_TRUE(u.SetVolume(LibVolumeMatching(dmLIB(), d.root, d.serial), d.root, d.serial, QString(), d.label, d.type, QString()));
    for (const QString& f : files) u.Add(f);
    ASSERT_TRUE(u.Commit());

    w_ = std::make_unique<TfrmMain>();
    w_->confirm = [](const QString&) { return true; };
    w_->confirmDiscard = [](const QString&, bool*) { return true; };
    w_->resize(1000, 700);
    w_->show();
    Idle();
    w_->SwitchPage(TfrmMain::pgLibrary);
    Idle();
    page_ = w_->findChild<TfrmLIB*>();
    ASSERT_NE(page_, nullptr);
    page_->confirmRows = [](const QString&) { return true; };
    ASSERT_TRUE(page_->RefreshGridData(QStringLiteral("all"), false));
    page_->Grid()->sortByColumn(int(page_->Model().Columns().indexOf(QStringLiteral("title"))), Qt::AscendingOrder);
    // Sorted by title, model row 0 is One, row 1 is Three and row 2 is Two. The tests select rows
    // by these indexes.
    ASSERT_EQ(Titles(), (QStringList{"One", "Three", "Two"}));
  }
  // Teardown runs in reverse: the window first, then the hooks, then the database.
  void TearDown() override {
    w_.reset();
    UninstallLibraryHooks();
    dmLIB().Close();
    MainWindowFolderTest::TearDown();
  }

  QStringList Titles() {
    QStringList t;
    for (int r = 0; r < page_->Model().rowCount(); ++r) t << page_->Model().Value(r, QStringLiteral("title")).toString();
    return t;
  }
  QString File(const QString& title) { return music_.path() + u'/' + title + QStringLiteral(".mp3"); }
  // The first row given becomes current and the only one selected. The others are then added, all
  // as model indexes after the sort.
  void Select(const QList<int>& rows) {
    QItemSelectionModel* s = page_->Grid()->selectionModel();
    s->setCurrentIndex(page_->Model().index(rows[0], 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (int r : rows.mid(1)) s->select(page_->Model().index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // The menu is rebuilt on each call, so an action's enabled state matches the state at that
  // moment.
  QAction* Item(QMenu& menu, const char* name) {
    menu.clear();
    page_->BuildGridMenu(menu);
    return menu.findChild<QAction*>(QLatin1String(name));
  }

  TfrmLIB* page_ = nullptr;
};

TEST_F(LibRowsMain, TheCurrentRowsFileShowsInTheStatusBar) {
  // Model row 1 is "Three", whose path shows in status panel 3. Clearing the model empties that
  // panel.
  page_->Grid()->setCurrentIndex(page_->Model().index(1, 0));
  EXPECT_EQ(w_->StatusText(3), music_.path() + QStringLiteral("/Three.mp3"));
  page_->Model().Clear();
  EXPECT_EQ(w_->StatusText(3), QString());
}

TEST_F(LibRowsMain, SendToEditAddsTheFilesToTheWorkingList) {
  QMenu menu;
  // Rows 2 and 0 are Two and One.
  Select({2, 0});
  w_->iCurrentTask = taskScan;
  // While a scan task runs, "Send to edit" is disabled.
  EXPECT_FALSE(Item(menu, "miLibSendToEdit")->isEnabled());
  w_->iCurrentTask = taskNone;
  QAction* send = Item(menu, "miLibSendToEdit");
  ASSERT_TRUE(send->isEnabled());
  send->trigger();
  QStringList listed;
  for (int row = 1; row <= w_->WorkingList().RowCount(); ++row) listed << w_->WorkingList().RowFile(row);
  listed.sort();
  EXPECT_EQ(listed, (QStringList{File("One"), File("Two")}));
}

TEST_F(LibRowsMain, TheTagWindowsStepThroughTheGridAndASaveShowsInTheRow) {
  QMenu menu;
  int shown = 0;
  // The hook runs for each tag window opened: the full tag editor first, then Properties.
  w_->tagWindowShown = [&](QDialog& window) {
    ++shown;
    if (auto* p = qobject_cast<TfrmProperties*>(&window)) {
      EXPECT_EQ(p->sFileName, File("Three"));
      // Properties opens on Three, model row 1. Stepping back by one goes to One, the row above it
      // in grid order.
      p->Step(-1);
      EXPECT_EQ(p->sFileName, File("One"));
      return;
    }
    auto* editor = qobject_cast<TfrmTagEdit*>(&window);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->igrdCode, 3);
    EXPECT_EQ(editor->CurrentFile(), File("One"));
    // "Next" steps from One to Three, and the library grid's current row follows it to row 1.
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("btnNext")), Qt::LeftButton);
    EXPECT_EQ(editor->CurrentFile(), File("Three"));
    EXPECT_EQ(page_->CurrentRow(), 1);
    editor->SetFieldText(fldTitle, QStringLiteral("Three, renamed"));
    // "Save previous" saves Three and then steps back to One.
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("btnSavePrevious")), Qt::LeftButton);
    EXPECT_EQ(editor->CurrentFile(), File("One"));
  };
  Select({0});
  Item(menu, "miLibGridFullTagEdit")->trigger();
  EXPECT_EQ(shown, 1);
  // The save reached the file and, through the tag-save hook, the row (switched off again after).
  TUNItag check;
  ASSERT_TRUE(check.ReadFromFile(File("Three")));
  EXPECT_EQ(check.FieldGet(fldTitle), QStringLiteral("Three, renamed"));
  EXPECT_EQ(page_->Model().Value(1, QStringLiteral("title")).toString(), QStringLiteral("Three, renamed"));
  // Once the window has closed, the sync flag for the tag-save hook is off again.
  EXPECT_FALSE(TagGlobals().lib_sync_tag);

  Select({1});
  Item(menu, "miLibGridProperties")->trigger();
  EXPECT_EQ(shown, 2);
  // Properties opened on row 1 and stepped back once, leaving row 0 current in the grid.
  EXPECT_EQ(page_->CurrentRow(), 0);
}

}  // namespace
