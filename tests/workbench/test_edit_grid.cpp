// The Edit page's grid offscreen: editing through the view and its editors, row mode, the row
// commands of the context menu and their keys, the file operations on copies of fixtures, drops of
// files and the quick search.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/base/event_log.h"
#include "app/base/journal.h"
#include "app/base/paths.h"
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "workbench/row_colors.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/ui/quick_view.h"
#include "workbench/ui/template_page.h"
#include "workbench/working_list.h"
#include "workbench/working_list_model.h"

#include "test_app.h"
#include "test_files.h"

using namespace zeb;

// Placing PrintTo in Qt's namespace lets gtest's argument-dependent lookup find it for QString.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

const QString kData = QStringLiteral(ZEB_TEST_DATA);

// The new name is the artist and the extension.
class TRenameByArtist : public IRowWorkflow {
 public:
  void ApplyTemplates(TUNItag&) override {}
  void Rename(TUNItag& tag, bool) override {
    tag.FieldSet(fldFilename, tag.FieldGet(fldArtist) + u'.' + QFileInfo(tag.FileName()).suffix());
  }
  void ApplyFlow(TUNItag&, int) override {}
};

class EditGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ResetSettingsRecord();
    InitMessages(false, QString());
    SetLogSink(nullptr);
    LogEntries().clear();
    ASSERT_TRUE(dir_.isValid());
    qputenv("ZEBTAGGER_HOME", QFile::encodeName(dir_.path() + "/home"));  // the batch journal's folder
    ResetProgramFolder();
    // The settings files live under the temporary folder, so nothing outside the test is touched.
    OpenSettingsFiles(dir_.path());
    root_ = dir_.path() + QStringLiteral("/music");
    target_ = dir_.path() + QStringLiteral("/target");
    QDir().mkpath(root_);
    QDir().mkpath(target_);
    Copy("mp3/cbr128_stereo_44k.mp3", "a.mp3");
    Copy("id3v2/v23_latin1.mp3", "b.mp3");
    Copy("mp3/cbr64_mono_44k.mp3", "c.mp3");
    list_.SetWorkflow(&flow_);
    // Scans the three copies. Sorting by file and then clearing the sort leaves the rows as a, b,
    // c with no sort column set.
    list_.Scan(root_, TScanOptions{}, nullptr);
    list_.Sort(col::File, true);
    list_.ClearSort();
    grid_ = std::make_unique<TEditGrid>(model_);
    // Dialogs are stubs: every question is answered yes, and the opened URLs are recorded.
    grid_->confirm = [](const QString&) { return true; };
    // target_ is read at call time, so a test can redirect the chosen folder by changing it.
    grid_->chooseFolder = [this](const QString&) { return target_; };
    grid_->openUrl = [this](const QUrl& url) {
      opened_ << url;
      return true;
    };
    grid_->resize(1200, 400);
    grid_->show();
    QApplication::setActiveWindow(grid_.get());
    grid_->setFocus();
    // The window must be active for key clicks to reach the grid.
    ASSERT_TRUE(QTest::qWaitForWindowActive(grid_.get()));
    grid_->SetCurrentRow(1);
  }
  void TearDown() override {
    // The grid goes first, while the settings it may write are still open.
    grid_.reset();
    CloseSettingsFiles();
    ResetSettingsRecord();
    qunsetenv("ZEBTAGGER_HOME");
    ResetProgramFolder();
  }

  void Copy(const char* fixture, const QString& name) {
    ASSERT_TRUE(QFile::copy(kData + u'/' + QString::fromLatin1(fixture), root_ + u'/' + name)) << fixture;
  }
  QString File(const QString& name) const { return root_ + u'/' + name; }
  QStringList Names() const {
    QStringList names;
    for (int r = 1; r <= list_.RowCount(); ++r) names << QFileInfo(list_.Cell(r, col::File)).fileName();
    return names;
  }
  // Rows are numbered from 1, model rows from 0. The column is named by its code, such as "%a".
  QModelIndex Cell(int row, const char* column) const { return model_.index(row - 1, ColumnIndex(QString::fromLatin1(column))); }
  void Click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QRect r = grid_->visualRect(model_.index(row - 1, col::File));
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, mods, r.center());
  }
  void Trigger(const char* action) {
    // A missing action fails the test instead of crashing on null.
    QAction* a = grid_->MenuAction(QString::fromLatin1(action));
    ASSERT_NE(a, nullptr) << action;
    a->trigger();
  }
  // Makes the cell current, lets events settle, then opens its editor. Returns null if the editor
  // found in the viewport is not a T.
  template <typename T>
  T* OpenEditor(int row, const char* column) {
    const QModelIndex index = Cell(row, column);
    grid_->setCurrentIndex(index);
    Idle();
    grid_->edit(index);
    return grid_->viewport()->findChild<T*>();
  }
  std::vector<bool> SkipStates() const {
    std::vector<bool> s;
    for (int r = 1; r <= list_.RowCount(); ++r) s.push_back(list_.Row(r).Checked(col::Skip));
    return s;
  }

  QTemporaryDir dir_;
  QString root_, target_;
  TRenameByArtist flow_;
  TUNItag tag_;
  TWorkingList list_{tag_};
  TWorkingListModel model_{list_};
  std::unique_ptr<TEditGrid> grid_;
  QList<QUrl> opened_;
};

TEST_F(EditGridTest, EditingThroughTheViewRecomputesTheNewName) {
  ASSERT_EQ(Names(), QStringList({"a.mp3", "b.mp3", "c.mp3"}));
  EXPECT_TRUE(grid_->isColumnHidden(col::ClrFlg));
  QSignalSpy edited(grid_.get(), &TEditGrid::rowEdited);

  auto* edit = OpenEditor<QLineEdit>(2, "%a");
  ASSERT_NE(edit, nullptr);
  edit->setText(QStringLiteral("New Artist  "));
  // The trailing spaces are trimmed. The flow then recomputes %ren from the new artist, and
  // rowEdited fires once.
  QTest::keyClick(edit, Qt::Key_Return); Idle();
  EXPECT_EQ(list_.Cell(2, "%a"), "New Artist");
  EXPECT_EQ(list_.Cell(2, "%ren"), "New Artist.mp3");
  EXPECT_EQ(edited.count(), 1);

  // Batch mode: Ctrl+C and Ctrl+V carry one cell's text, and a paste is an edit.
  grid_->setCurrentIndex(Cell(2, "%a"));
  QTest::keyClick(grid_.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "New Artist");
  grid_->setCurrentIndex(Cell(3, "%a"));
  QTest::keyClick(grid_.get(), Qt::Key_V, Qt::ControlModifier);
  // The paste counts as an edit, so row 3's new name is recomputed too.
  EXPECT_EQ(list_.Cell(3, "%ren"), "New Artist.mp3");
  grid_->setCurrentIndex(Cell(1, "bit"));  // read-only: nothing pasted
  QTest::keyClick(grid_.get(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_NE(list_.Cell(1, "bit"), "New Artist");

  // Row mode: the grid's clipboard keys are off.
  grid_->SetRowMode(true);
  QGuiApplication::clipboard()->setText(QStringLiteral("other"));
  grid_->setCurrentIndex(Cell(1, "%a"));
  QTest::keyClick(grid_.get(), Qt::Key_V, Qt::ControlModifier);
  // In row mode, Ctrl+V leaves the cell untouched.
  EXPECT_NE(list_.Cell(1, "%a"), "other");
}

TEST_F(EditGridTest, ListAndMultiLineEditors) {
  // The user genres are a comma list in which quotes may wrap a name.
  ZebIni().WriteString("General", "genrelist", "Zouk Fusion,\"Dark Ambient\"");
  ZebIni().WriteString("General", "xtra_mood", "happy,sad");

  auto* genre = OpenEditor<QComboBox>(1, "%g");
  ASSERT_NE(genre, nullptr);
  // Item 0 is empty, so item i + 1 holds genre i, up to kGenreCount.
  EXPECT_EQ(genre->itemText(0), "");
  EXPECT_EQ(genre->itemText(1), GenreFromIndex(0));
  EXPECT_EQ(genre->itemText(kGenreCount), GenreFromIndex(kGenreCount - 1));
  EXPECT_EQ(genre->findText("Zouk Fusion"), -1);  // user genres only when switched on
  genre->setCurrentIndex(genre->findText("Jazz"));
  QTest::keyClick(genre, Qt::Key_Return); Idle();
  EXPECT_EQ(list_.Cell(1, "%g"), "Jazz");

  gVars().gen_UserGenres = true;
  genre = OpenEditor<QComboBox>(1, "%g");
  ASSERT_NE(genre, nullptr);
  // The editor opens on the cell's current value.
  EXPECT_EQ(genre->currentText(), "Jazz");
  // With user genres on, the quoted name appears without its quotes.
  EXPECT_GE(genre->findText("Dark Ambient"), 0);
  QTest::keyClick(genre, Qt::Key_Escape); Idle();

  const auto items = [](QComboBox* box) {
    QStringList l;
    for (int i = 0; i < box->count(); ++i) l << box->itemText(i);
    return l;
  };
  auto* mood = OpenEditor<QComboBox>(1, "%xm");
  ASSERT_NE(mood, nullptr);
  EXPECT_EQ(items(mood), QStringList({"happy", "sad"}));
  QTest::keyClick(mood, Qt::Key_Escape); Idle();
  ZebIni().WriteString("General", "xtra_mood", "calm");  // read afresh each time
  mood = OpenEditor<QComboBox>(1, "%xm");
  ASSERT_NE(mood, nullptr);
  EXPECT_EQ(items(mood), QStringList({"calm"}));
  QTest::keyClick(mood, Qt::Key_Escape); Idle();

  auto* language = OpenEditor<QComboBox>(1, "%n");
  ASSERT_NE(language, nullptr);
  // Language choices come from LanguageTable, in its order.
  EXPECT_EQ(language->itemText(0), QString::fromUtf8(LanguageTable()[0]));
  QTest::keyClick(language, Qt::Key_Escape); Idle();

  // Comment: Enter is a line break, Ctrl+Enter commits, Esc leaves the cell as it was.
  auto* comment = OpenEditor<QPlainTextEdit>(1, "%c");
  ASSERT_NE(comment, nullptr);
  comment->setPlainText(QString());
  QTest::keyClicks(comment, "one");
  QTest::keyClick(comment, Qt::Key_Return);
  QTest::keyClicks(comment, "two");
  // Return inside the editor added a line break. Ctrl+Return commits both lines.
  QTest::keyClick(comment, Qt::Key_Return, Qt::ControlModifier); Idle();
  EXPECT_EQ(list_.Cell(1, "%c"), "one\ntwo");
  comment = OpenEditor<QPlainTextEdit>(1, "%c");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->toPlainText(), "one\ntwo");
  comment->setPlainText(QStringLiteral("discarded"));
  // Escape drops the edit, and the cell keeps its text.
  QTest::keyClick(comment, Qt::Key_Escape); Idle();
  EXPECT_EQ(list_.Cell(1, "%c"), "one\ntwo");
}

TEST_F(EditGridTest, RowModeSelectionAndSkipCommands) {
  grid_->SetCurrentRow(2);
  EXPECT_EQ(grid_->SelectedRows(), std::vector<int>({2}));  // batch mode: the current row

  grid_->SetRowMode(true);
  // A click, then a Ctrl+click, selects rows 1 and 3 only.
  Click(1);
  Click(3, Qt::ControlModifier);
  EXPECT_EQ(grid_->SelectedRows(), std::vector<int>({1, 3}));
  EXPECT_TRUE(grid_->RowSelected(3));
  EXPECT_FALSE(grid_->RowSelected(2));

  Trigger("miGridCheckAll");  // the selected rows only, and they stay selected
  EXPECT_EQ(SkipStates(), std::vector<bool>({true, false, true}));
  EXPECT_EQ(grid_->SelectedRows(), std::vector<int>({1, 3}));
  // Ctrl+N clears Skip on the selected rows.
  QTest::keyClick(grid_.get(), Qt::Key_N, Qt::ControlModifier);  // Check none
  EXPECT_EQ(SkipStates(), std::vector<bool>({false, false, false}));

  grid_->SetRowMode(false);
  QTest::keyClick(grid_.get(), Qt::Key_I, Qt::ControlModifier);  // Invert: every row in batch mode
  EXPECT_EQ(SkipStates(), std::vector<bool>({true, true, true}));
  Trigger("miGridCheckNone");
  EXPECT_EQ(SkipStates(), std::vector<bool>({false, false, false}));

  // Later features are present and disabled.
  for (const char* name : {"miGridRename", "miGridRemoveTags", "miGridUpdateColPreset"}) {
    QAction* a = grid_->MenuAction(QString::fromLatin1(name));
    ASSERT_NE(a, nullptr) << name;
    EXPECT_FALSE(a->isEnabled()) << name;
    EXPECT_EQ(a->toolTip(), "Not available yet");
  }
  // The full tag editor and the properties are there: the main window opens them.
  for (const char* name : {"miGridFullTagEdit", "miGridProperties"}) {
    QAction* a = grid_->MenuAction(QString::fromLatin1(name));
    ASSERT_NE(a, nullptr) << name;
    EXPECT_TRUE(a->isEnabled()) << name;
  }
}

// F4 moves the current row down, and the current row follows it. On the last row, F4 does nothing.
// F3 moves it back up.
TEST_F(EditGridTest, MoveRemoveAndClearRows) {
  QSignalSpy current(grid_.get(), &TEditGrid::currentRowChanged);
  grid_->SetCurrentRow(1);
  QTest::keyClick(grid_.get(), Qt::Key_F4);
  EXPECT_EQ(Names(), QStringList({"b.mp3", "a.mp3", "c.mp3"}));
  EXPECT_EQ(grid_->CurrentRow(), 2);
  QTest::keyClick(grid_.get(), Qt::Key_F4);
  QTest::keyClick(grid_.get(), Qt::Key_F4);  // already last
  EXPECT_EQ(Names(), QStringList({"b.mp3", "c.mp3", "a.mp3"}));
  QTest::keyClick(grid_.get(), Qt::Key_F3);
  EXPECT_EQ(Names(), QStringList({"b.mp3", "a.mp3", "c.mp3"}));
  EXPECT_EQ(list_.iCurrentRow, 2);
  EXPECT_FALSE(current.isEmpty());

  // Row commands wait while a cell is being edited.
  ASSERT_NE(OpenEditor<QLineEdit>(2, "%t"), nullptr);
  Trigger("miGridRemoveRow");
  Trigger("miGridClear");
  EXPECT_EQ(list_.RowCount(), 3);
  QTest::keyClick(grid_->viewport()->findChild<QLineEdit*>(), Qt::Key_Escape); Idle();

  Trigger("miGridRemoveRow");
  // Row 2 (a.mp3) is removed. Row 2 stays current and now holds c.mp3.
  EXPECT_EQ(Names(), QStringList({"b.mp3", "c.mp3"}));
  EXPECT_EQ(grid_->CurrentRow(), 2);
  grid_->SetRowMode(true);
  grid_->selectAll();
  // Ctrl+Delete with every row selected empties the list. The current row becomes 0, and the last
  // signal carries 0.
  QTest::keyClick(grid_.get(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(list_.RowCount(), 0);
  EXPECT_EQ(grid_->CurrentRow(), 0);
  EXPECT_EQ(current.last().at(0).toInt(), 0);
}

TEST_F(EditGridTest, HeaderClickSortsAndRemoveSortForgets) {
  const int titleCol = ColumnIndex("%t");
  // Rows a, b, c get the titles b, c, a.
  list_.SetCell(1, titleCol, "b");
  list_.SetCell(2, titleCol, "c");
  list_.SetCell(3, titleCol, "a");
  // The first click sorts by title ascending, which gives the files c, a, b.
  grid_->SortByColumn(titleCol);
  EXPECT_EQ(Names(), QStringList({"c.mp3", "a.mp3", "b.mp3"}));
  grid_->SortByColumn(titleCol);  // the second click reverses
  EXPECT_EQ(Names(), QStringList({"b.mp3", "a.mp3", "c.mp3"}));
  EXPECT_EQ(list_.SortColumn(), titleCol);
  EXPECT_TRUE(grid_->isColumnHidden(col::ClrFlg));  // still hidden after the reset
  // Removing the sort forgets the column but keeps the order.
  Trigger("miGridRemoveSort");
  EXPECT_EQ(list_.SortColumn(), -1);
}

TEST_F(EditGridTest, FileOperationsOnSelectedRows) {
  // Copy overwrites what the target folder holds.
  QFile stale(target_ + "/a.mp3");
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("old");
  stale.close();
  QFile source(File("a.mp3"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray bytes = source.readAll();
  source.close();
  QSignalSpy status(grid_.get(), &TEditGrid::statusText);
  int task = 0;
  // Runs every step at once, in order, and records the task id it was given.
  grid_->runTask = [&task](int t, int count, const std::function<void(int)>& step) {
    task = t;
    for (int i = 0; i < count; ++i) step(i);
    return true;
  };
  grid_->SetCurrentRow(1);
  Trigger("miGridCopyTo");
  EXPECT_EQ(task, 6);
  QFile copy(target_ + "/a.mp3");
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), bytes);
  EXPECT_TRUE(QFileInfo::exists(File("a.mp3")));
  // Nothing is left beside the target, and the copy keeps its row listed.
  EXPECT_EQ(Leftovers(target_ + "/a.mp3"), QStringList());
  EXPECT_EQ(list_.RowCount(), 3);
  EXPECT_EQ(gVars().misc_LastFolderUsed, target_);
  ASSERT_FALSE(status.isEmpty());
  // The status ends with the idle message.
  EXPECT_EQ(status.last().at(1).toString(), GetMsg("msgIDLE"));

  // Move replaces the target; a skipped row and a row whose file vanished stay listed.
  grid_->SetRowMode(true);
  grid_->selectAll();
  // Row 2 (b.mp3) is skipped, and c.mp3 no longer exists. The move reports failure, but a.mp3 is
  // still moved.
  list_.SetCell(2, col::Skip, kChecked);
  ASSERT_TRUE(QFile::remove(File("c.mp3")));
  EXPECT_FALSE(grid_->FileOperation(TEditGrid::foMove));
  EXPECT_FALSE(QFileInfo::exists(File("a.mp3")));
  EXPECT_TRUE(QFileInfo::exists(File("b.mp3")));
  QFile moved(target_ + "/a.mp3");
  ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
  EXPECT_EQ(moved.readAll(), bytes);
  EXPECT_EQ(Names(), QStringList({"b.mp3", "c.mp3"}));
  ASSERT_FALSE(LogEntries().empty());  // the rename's own entry, then the operation's report
  // The last log entry is the operation's error report, naming the missing file.
  EXPECT_EQ(LogEntries().back().sEvent, GetMsg("msgERR"));
  EXPECT_EQ(LogEntries().back().iMode, lkError);
  EXPECT_TRUE(LogEntries().back().sInfo.contains(File("c.mp3")));

  // A move onto the file itself is refused and keeps it.
  grid_->SetRowMode(false);
  grid_->SetCurrentRow(1);
  list_.SetCell(1, col::Skip, kUnchecked);
  // The chosen folder becomes the file's own folder, so the move would land on itself.
  target_ = root_;
  EXPECT_FALSE(grid_->FileOperation(TEditGrid::foMove));
  EXPECT_TRUE(QFileInfo::exists(File("b.mp3")));
  EXPECT_EQ(list_.RowCount(), 2);

  // Not confirmed: nothing happens. Confirmed: the file is deleted and its row leaves.
  grid_->confirm = [](const QString& q) { return q != GetMsg("msgBTAGD"); };
  EXPECT_FALSE(grid_->FileOperation(TEditGrid::foDelete));
  EXPECT_TRUE(QFileInfo::exists(File("b.mp3")));
  grid_->confirm = [](const QString& q) { return q == GetMsg("msgBTAGD"); };
  Trigger("miGridDelete");
  EXPECT_FALSE(QFileInfo::exists(File("b.mp3")));
  EXPECT_EQ(Names(), QStringList({"c.mp3"}));
}

// "Move to..." replaces a file of the same name in the target folder, and Delete removes files: both
// are batches, so undo puts every file back, the replaced one included.
TEST_F(EditGridTest, MoveOverAFileAndDeleteAreUndone) {
  grid_->runTask = [](int, int count, const std::function<void(int)>& step) {
    for (int i = 0; i < count; ++i) step(i);
    return true;
  };
  const QByteArray a = ReadAll(File("a.mp3")), b = ReadAll(File("b.mp3"));
  WriteAll(target_ + "/a.mp3", "the file the user agreed to replace");
  grid_->SetCurrentRow(1);
  Trigger("miGridMoveTo");
  EXPECT_EQ(ReadAll(target_ + "/a.mp3"), a);
  EXPECT_FALSE(QFileInfo::exists(File("a.mp3")));
  EXPECT_EQ(LastBatchCaption(), QStringLiteral("Move to..."));
  QStringList problems;
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(ReadAll(File("a.mp3")), a);
  EXPECT_EQ(ReadAll(target_ + "/a.mp3"), "the file the user agreed to replace");

  // The delete still goes into the batch, so undo brings b.mp3 back.
  gVars().misc_use_bin = false;
  grid_->SetCurrentRow(1);  // b.mp3 now heads the list
  ASSERT_EQ(QFileInfo(list_.RowFile(1)).fileName(), QStringLiteral("b.mp3"));
  Trigger("miGridDelete");
  EXPECT_FALSE(QFileInfo::exists(File("b.mp3")));
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(ReadAll(File("b.mp3")), b);
}

TEST_F(EditGridTest, OpenWritesThePlaylistOfSelectedRowsInRowMode) {
  // In batch mode, the current row's file is opened directly.
  grid_->SetCurrentRow(2);
  Trigger("miGridOpen");
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0].toLocalFile(), File("b.mp3"));

  grid_->SetRowMode(true);
  Click(1);
  Click(3, Qt::ControlModifier);
  // In row mode, two selected rows are written to an M3U playlist, and the playlist is opened
  // instead.
  Trigger("miGridOpen");
  ASSERT_EQ(opened_.size(), 2);
  EXPECT_EQ(opened_[1].toLocalFile(), TEditGrid::PlaylistPath());
  // a folder of the program's own, not a fixed name in the shared temporary folder
  EXPECT_NE(QFileInfo(TEditGrid::PlaylistPath()).absolutePath(), QDir::tempPath());
  QFile pls(TEditGrid::PlaylistPath());
  ASSERT_TRUE(pls.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(pls.readAll()), "#EXTM3U\n" + File("a.mp3") + "\n" + File("c.mp3") + "\n");
  pls.close();
  // The playlist is removed so it does not outlive the test.
  QFile::remove(TEditGrid::PlaylistPath());
}

TEST_F(EditGridTest, DroppedFilesAndFoldersAreReported) {
  QSignalSpy dropped(grid_.get(), &TEditGrid::pathsDropped);
  QMimeData mime;
  // The web URL is left out of the reported paths. Only local files and folders are passed on.
  mime.setUrls({QUrl::fromLocalFile(root_), QUrl::fromLocalFile(File("a.mp3")), QUrl("https://example.org/x.mp3")});
  const QPointF at = grid_->viewport()->rect().center();
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid_->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid_->viewport(), &drop);
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped[0][0].toStringList(), QStringList({root_, File("a.mp3")}));

  QMimeData text;
  // Plain text carries no file URLs, so the drag is refused at enter.
  text.setText("not a file");
  QDragEnterEvent refused(at.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid_->viewport(), &refused);
  EXPECT_FALSE(refused.isAccepted());
}

TEST_F(EditGridTest, QuickSearchFindsAndSelectsRows) {
  grid_->SetRowMode(true);
  grid_->SetCurrentRow(1);
  auto* edit = grid_->SearchBar()->findChild<QLineEdit*>("edQuickSearch");
  ASSERT_NE(edit, nullptr);
  // Typing searches as it goes: "c.mp" jumps to row 3 and selects it.
  QTest::keyClicks(edit, "c.mp");
  EXPECT_EQ(grid_->CurrentRow(), 3);
  EXPECT_EQ(grid_->SelectedRows(), std::vector<int>({3}));
  edit->setText(".mp3");
  // Starting after row 3, the search wraps around to row 1.
  QTest::keyClick(edit, Qt::Key_Return); Idle();  // the next one, wrapping around
  EXPECT_EQ(grid_->CurrentRow(), 1);
  // Matching ignores case. A miss returns false and leaves the current row where it was.
  EXPECT_TRUE(grid_->FindNext(".MP3"));
  EXPECT_EQ(grid_->CurrentRow(), 2);
  EXPECT_FALSE(grid_->FindNext("no such text"));
  EXPECT_EQ(grid_->CurrentRow(), 2);

  // Current column only: the title column holds no file names.
  grid_->SearchBar()->findChild<QCheckBox*>("cbQuickSearchColumn")->setChecked(true);
  grid_->setCurrentIndex(Cell(2, "%t"));
  EXPECT_FALSE(grid_->FindNext("c.mp3"));
  grid_->setCurrentIndex(Cell(2, "file"));
  EXPECT_TRUE(grid_->FindNext("c.mp3"));
}

TEST_F(EditGridTest, CurrentRowHighlightAndRowColours) {
  gVars().ui_grid_hightlightrow = true;
  gVars().ui_grid_hightlightrowcolor = 0x0000FF;  // stored as 0x00BBGGRR: red
  // Mode 1 highlights only in row mode.
  gVars().ui_grid_hightlightrowmode = 1;          // row mode only
  gVars().ui_cc_UseGridColorsNone = true;
  gVars().ui_cc_NoneB = 0xFF0000;  // blue
  const int titleCol = ColumnIndex("%t");
  // The selection is cleared before the grab so its colour does not hide the row colour. The pixel
  // is sampled 3 pixels inside the title cell.
  const auto pixel = [this, titleCol](int row) {
    grid_->clearSelection();
    const QImage shot = grid_->viewport()->grab().toImage();
    return QColor(shot.pixel(grid_->visualRect(model_.index(row - 1, titleCol)).topLeft() + QPoint(3, 3)));
  };
  for (int r = 1; r <= list_.RowCount(); ++r) list_.SetCell(r, col::ClrFlg, "00");
  // Every row gets the same flags, so every row shows the None colour, blue.
  model_.SetColorCoding(ccTag);
  grid_->SetCurrentRow(2);
  EXPECT_EQ(pixel(2), QColor(Qt::blue));  // batch mode: no highlight
  grid_->SetRowMode(true);
  grid_->SetCurrentRow(2);
  EXPECT_EQ(pixel(2), QColor(Qt::red));
  EXPECT_EQ(pixel(1), QColor(Qt::blue));
  // With colour coding off, row 1 is no longer blue.
  Trigger("miGridCcNone");
  EXPECT_EQ(model_.ColorCoding(), ccNone);
  EXPECT_NE(pixel(1), QColor(Qt::blue));
}

}  // namespace
