// The Edit page as a user drives it: pick a folder, scan it (F7), fill templates and a rename format,
// Apply (F5), edit a cell, and the folder tree's rename and favourites.
#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "app/startup.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "gui/frm_main.h"
#include "script/host/script_host.h"
#include "script/ui/code_editor.h"
#include "script/ui/frm_script.h"
#include "script/ui/script_forms.h"
#include "script/ui/script_menu.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/ui/quick_view.h"
#include "workbench/ui/tag_filter_panel.h"
#include "workbench/ui/template_page.h"
#include "workbench/working_list.h"
#include "workbench/working_list_model.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "main_window_test.h"
#include "test_app.h"
#include "test_files.h"

using namespace zeb;

namespace {

const QString kData = QStringLiteral(ZEB_TEST_DATA);

struct TTrack {
  const char* fixture;
  const char* name;
  const char* track;
  const char* artist;
  const char* title;
};

// An album of four formats, tagged through the engine so that every row has values to show.
const TTrack kAlbum[] = {
    {"mp3/cbr128_stereo_44k.mp3", "track one.mp3", "1", "The Band", "Opening"},
    {"flac/stereo_22k.flac", "track two.flac", "2", "The Band", "Second Song"},
    {"ogg/vorbis_stereo.ogg", "track three.ogg", "3", "The Band", "Third"},
    {"mp4/tagged_moovfirst.m4a", "track four.m4a", "4", "Guest", "Finale"},
};

class EditPageTest : public MainWindowFolderTest {
 protected:
  void SetUp() override {
    MainWindowFolderTest::SetUp();
    if (HasFatalFailure()) return;
    // The album folder name holds spaces and a dash, so every path used below carries them.
    album_ = music_.path() + QStringLiteral("/The Band - Live");
    ASSERT_TRUE(QDir().mkpath(album_));
    TUNItag tag;
    // The same TUNItag is reused for each file. ReadFromFile loads the copy before its fields are
    // set, and SaveToFile writes back to that file.
    for (const TTrack& t : kAlbum) {
      const QString file = album_ + u'/' + QString::fromUtf8(t.name);
      ASSERT_TRUE(QFile::copy(kData + u'/' + QString::fromUtf8(t.fixture), file));
      // The copy may keep the permissions of the data folder. Owner read and write let SaveToFile
      // here, and the later Update, write the files.
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
      ASSERT_TRUE(tag.ReadFromFile(file));
      tag.FieldSet(fldTrack, QString::fromUtf8(t.track));
      tag.FieldSet(fldArtist, QString::fromUtf8(t.artist));
      tag.FieldSet(fldTitle, QString::fromUtf8(t.title));
      tag.FieldSet(fldAlbum, QStringLiteral("Live"));
      // All four files share album "Live" and year "1999". The folder-rename test expects the mask
      // "%Y% - %L%" to give "1999 - Live" from these two values.
      tag.FieldSet(fldYear, QStringLiteral("1999"));
      ASSERT_TRUE(tag.SaveToFile()) << t.name;
    }
    // A file the scan must not list, and one in a subfolder.
    QFile junk(album_ + QStringLiteral("/cover.txt"));
    // Opening the file for writing creates it empty. It is not an audio file, so a scan leaves it
    // out: the list has 4 rows while the folder holds 5 files.
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    w_ = std::make_unique<TfrmMain>();
    // These hooks stand in for the main window's question dialogs. Answering true lets aborts,
    // proceeds and discards go ahead without a modal dialog stopping the test.
    w_->confirmAbort = [](const QString&) { return true; };
    w_->confirm = [](const QString&) { return true; };
    w_->confirmDiscard = [](const QString&, bool*) { return true; };
    // The pixel sizes given later to columns and splitters are set inside this window size.
    w_->resize(1280, 760);
    w_->show();
    Idle();
  }

  TWorkingList& List() { return w_->WorkingList(); }
  // Returns the 1-based list row whose file path ends in "/" plus name, or 0 when no row matches.
  // The slash keeps a search for "one.mp3" from matching ".../track one.mp3".
  int RowOf(const QString& name) {
    for (int r = 1; r <= List().RowCount(); ++r)
      if (List().RowFile(r).endsWith(u'/' + name)) return r;
    return 0;
  }
  // The key goes to the grid rather than the window. F5, F7 and F8 are therefore tested as the
  // grid receives them.
  void Key(int key) {
    QTest::keyClick(w_->Grid(), Qt::Key(key));
    Idle();
  }

};

// The steps run in order and build on each other. Apply uses the templates set before it, the cell
// edit recomputes the name Apply produced, and the sort and the picture use the edited rows.
TEST_F(EditPageTest, ScanTemplatesRenameApplyAndEdit) {
  ASSERT_TRUE(w_->SelectFolder(album_));
  Key(Qt::Key_F7);
  ASSERT_EQ(List().RowCount(), 4);
  // The first status panel reports the count in the program's own wording, including the space
  // before the colon.
  EXPECT_EQ(w_->StatusText(0), QStringLiteral("Found :4 File(s)"));
  EXPECT_TRUE(w_->Grid()->isEnabled());
  // After a scan the current row is the first one. Grid and list rows count from 1 here.
  EXPECT_EQ(w_->Grid()->CurrentRow(), 1);
  const int mp3 = RowOf(QStringLiteral("track one.mp3"));
  ASSERT_GT(mp3, 0);
  // Tag values and the technical columns are filled.
  EXPECT_EQ(List().Cell(mp3, QStringLiteral("%a")), QStringLiteral("The Band"));
  EXPECT_EQ(List().Cell(mp3, QStringLiteral("%t")), QStringLiteral("Opening"));
  // Each key must have a value for the mp3 row. The streamed key names the column that came back
  // empty.
  for (const char* c : {"bit", "sr", "ch", "dur", "size", "fp", "fd", "fmd", "tt", "clr_flg"})
    EXPECT_FALSE(List().Cell(mp3, QString::fromLatin1(c)).isEmpty()) << c;
  // Before Apply, the new-name column holds the file's present name.
  EXPECT_EQ(List().Cell(mp3, QStringLiteral("%ren")), QStringLiteral("track one.mp3"));

  // Two templates: a fixed album and a comment made from the file's own values.
  w_->TemplatePage()->SetLine(fldAlbum, QStringLiteral("Live at Home"));
  // "%A% / %T%" is filled in per row from that row's own artist and title, so the four rows get
  // different comments.
  w_->TemplatePage()->SetLine(fldComment, QStringLiteral("%A% / %T%"));
  // The rename format, typed as a user does.
  auto* chk = w_->findChild<QCheckBox*>(QStringLiteral("chkRenameFormat"));
  auto* fmt = w_->findChild<QComboBox*>(QStringLiteral("cbRenameFormat"));
  ASSERT_TRUE(chk && fmt);
  // The box and the combo are changed through their widgets. The two checks that follow prove that
  // the widget signals reached gVars().
  chk->setChecked(true);
  // Clearing first makes the typed text the whole format, with nothing left over from an earlier
  // one.
  fmt->lineEdit()->clear();
  QTest::keyClicks(fmt->lineEdit(), QStringLiteral("%R% - %A% - %T%"));
  EXPECT_TRUE(gVars().ren_use_format);
  EXPECT_EQ(gVars().ren_format_text, QStringLiteral("%R% - %A% - %T%"));

  w_->Grid()->setFocus();
  // F5 applies the templates and the rename format to the list in memory only. iCurrentTask back
  // at 0 shows the task has finished.
  Key(Qt::Key_F5);
  EXPECT_EQ(w_->iCurrentTask, 0);
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(List().Cell(r, QStringLiteral("%l")), QStringLiteral("Live at Home")) << r;
    EXPECT_EQ(List().Cell(r, QStringLiteral("%c")),
              List().Cell(r, QStringLiteral("%a")) + QStringLiteral(" / ") + List().Cell(r, QStringLiteral("%t")));
  }
  // For the mp3, %R% is "1", %A% is "The Band" and %T% is "Opening". Joined by " - " and given the
  // file's own extension, they make "1 - The Band - Opening.mp3".
  EXPECT_EQ(List().Cell(mp3, QStringLiteral("%ren")), QStringLiteral("1 - The Band - Opening.mp3"));
  EXPECT_EQ(List().Cell(RowOf(QStringLiteral("track four.m4a")), QStringLiteral("%ren")),
            QStringLiteral("4 - Guest - Finale.m4a"));
  // Nothing was written: the files keep their tags until Update.
  TUNItag check;
  ASSERT_TRUE(check.ReadFromFile(album_ + QStringLiteral("/track one.mp3")));
  EXPECT_EQ(check.FieldGet(fldAlbum), QStringLiteral("Live"));

  // Editing the artist cell through the grid recomputes the new name at once.
  QAbstractItemModel* model = w_->Grid()->model();
  // Model rows count from 0 and list rows from 1, hence mp3 - 1.
  const QModelIndex artist = model->index(mp3 - 1, ColumnIndex(QStringLiteral("%a")));
  w_->Grid()->setCurrentIndex(artist);
  w_->Grid()->edit(artist);
  Idle();
  // Once edit() has opened the cell editor and events have run, the editor has the focus. The keys
  // are sent to it.
  QWidget* editor = QApplication::focusWidget();
  ASSERT_TRUE(editor);
  // Selecting all makes the typed text replace the old artist instead of being inserted into it.
  if (auto* le = qobject_cast<QLineEdit*>(editor)) le->selectAll();
  // The typed value holds a slash and two trailing spaces. The stored cell is "Someone/Else", so
  // trailing spaces are dropped when the edit is committed.
  QTest::keyClicks(editor, QStringLiteral("Someone/Else  "));
  QTest::keyClick(editor, Qt::Key_Return);
  Idle();
  EXPECT_EQ(List().Cell(mp3, QStringLiteral("%a")), QStringLiteral("Someone/Else"));
  // A tag value never puts a folder separator into the new name.
  const QString ren = List().Cell(mp3, QStringLiteral("%ren"));
  // Only the start of the name and the absence of a slash are checked. What stands in place of the
  // slash is left open.
  EXPECT_TRUE(ren.startsWith(QStringLiteral("1 - Someone"))) << ren.toStdString();
  EXPECT_FALSE(ren.contains(u'/')) << ren.toStdString();

  // The quick-search bar comes with its menu entry and finds rows.
  w_->MenuAction(QStringLiteral("miViewQuickSearch"))->setChecked(true);
  EXPECT_TRUE(w_->Grid()->SearchBar()->isVisible());
  // "finale" finds "Finale", so the search ignores case. The match becomes the current row, which
  // the next line reads.
  EXPECT_TRUE(w_->Grid()->FindNext(QStringLiteral("finale")));
  EXPECT_EQ(List().Cell(w_->Grid()->CurrentRow(), QStringLiteral("%t")), QStringLiteral("Finale"));

  // Sorting by the title column and back.
  w_->Grid()->sortByColumn(ColumnIndex(QStringLiteral("%t")), Qt::AscendingOrder);
  Idle();
  EXPECT_EQ(List().Cell(1, QStringLiteral("%t")), QStringLiteral("Finale"));

  // A screenshot for a look by eye (the README's come from the real program, docs/screenshots.sh):
  // the music folder as the tree's root, the first columns in view.
  w_->MakeRoot(music_.path());
  ASSERT_TRUE(w_->SelectFolder(album_));
  w_->Grid()->scrollTo(model->index(0, 0));
  w_->Grid()->SetCurrentRow(1);
  // These splitter sizes only arrange the picture. Nothing about the layout is checked.
  w_->findChild<QSplitter*>(QStringLiteral("splRight"))->setSizes({560, 80});
  w_->findChild<QSplitter*>(QStringLiteral("splEditLeft"))->setSizes({150, 390, 60});
  Idle();
  const QString out = QStringLiteral(ZEB_BUILD_DIR) + "/edit_page.png";
  // Only the save of the picture is checked, not its contents.
  EXPECT_TRUE(w_->grab().save(out));
}

// The file-type combo limits what a scan lists. In append mode a scan adds files not yet listed
// and leaves existing rows alone.
TEST_F(EditPageTest, ScanListsOnlyChosenTypesAndAppendKeepsRowsOnce) {
  auto* type = w_->findChild<QComboBox*>(QStringLiteral("cbFileFormat"));
  ASSERT_TRUE(type);
  type->setCurrentIndex(1);  // ".mp3"
  ASSERT_TRUE(w_->SelectFolder(album_));
  w_->ScanFolder();
  ASSERT_EQ(List().RowCount(), 1);
  // Index 0 lets a scan list every audio type.
  type->setCurrentIndex(0);
  w_->MenuAction(QStringLiteral("miPlsAppend"))->setChecked(true);
  // The first scan adds the three non-mp3 files to the one mp3, making 4, not 5. The second scan
  // finds all four already listed and adds nothing, so the count stays at 4, not 8.
  w_->ScanFolder();
  w_->ScanFolder();
  EXPECT_EQ(List().RowCount(), 4);
}

TEST_F(EditPageTest, FolderChangeAutoScanAndClearValues) {
  // The flag is set before any folder change, so both changes below run with it on.
  gVars().tag_ClearValuesOnFolderChange = true;
  w_->findChild<QCheckBox*>(QStringLiteral("chkAutoScan"))->setChecked(true);
  // The album template is switched on with "X". The change of folder must switch it off again; the
  // check on templates.lines[fldAlbum].use shows this.
  w_->TemplatePage()->SetLine(fldAlbum, QStringLiteral("X"));
  // The music folder is selected first, so the album folder is then reached by a change from
  // another folder. Auto scan lists its four files without ScanFolder being called.
  ASSERT_TRUE(w_->SelectFolder(music_.path()));
  Idle();
  ASSERT_TRUE(w_->SelectFolder(album_));
  Idle();
  EXPECT_EQ(List().RowCount(), 4);  // scanned by itself
  EXPECT_FALSE(w_->Workflow().templates.lines[fldAlbum].use);
  // The window title ends with the selected folder's path in square brackets.
  EXPECT_TRUE(w_->windowTitle().endsWith(u'[' + album_ + u']'));
}

TEST_F(EditPageTest, FolderRenameByMaskAndByHandStaysInItsParent) {
  ASSERT_TRUE(w_->SelectFolder(album_));
  w_->ScanFolder();
  // Three masks separated by semicolons. With the tagged values the first gives "1999 - Live". The
  // second holds a folder separator, and the third expands to nothing.
  gVars().gen_FolderRenameMasks = QStringLiteral("%Y% - %L%;%A%/..;%XT%");
  const QStringList choices = w_->FolderRenameChoices();
  // The empty third mask is not offered; the second keeps its separator out of the name.
  ASSERT_EQ(choices.size(), 2);
  EXPECT_EQ(choices[0], QStringLiteral("1999 - Live"));
  // The exact text of the second choice is not checked, only that it has no slash.
  EXPECT_FALSE(choices[1].contains(u'/'));

  // The files move with the folder, and the tree's selection follows it to the new path.
  EXPECT_TRUE(w_->RenameFolder(album_, choices[0]));
  EXPECT_TRUE(QFileInfo(music_.path() + QStringLiteral("/1999 - Live/track one.mp3")).isFile());
  EXPECT_EQ(w_->SelectedFolder(), music_.path() + QStringLiteral("/1999 - Live"));
  // Refused: a name ending in ".", an empty one, and a name taken by another folder.
  ASSERT_TRUE(QDir().mkpath(music_.path() + QStringLiteral("/Taken")));
  const QString renamed = music_.path() + QStringLiteral("/1999 - Live");
  EXPECT_FALSE(w_->RenameFolder(renamed, QStringLiteral("Bad.")));
  EXPECT_FALSE(w_->RenameFolder(renamed, QStringLiteral("")));
  EXPECT_FALSE(w_->RenameFolder(renamed, QStringLiteral("Taken")));
  // After the three refusals the folder still has its name.
  EXPECT_TRUE(QDir(renamed).exists());
  // The name is accepted, but only these two effects are checked: the old folder is gone, and the
  // music folder still holds exactly two folders, "Taken" and the renamed one. The resulting name
  // is not asserted, so the next step finds it by listing.
  EXPECT_TRUE(w_->RenameFolder(renamed, QStringLiteral("../../escaped")));
  EXPECT_FALSE(QDir(renamed).exists());
  EXPECT_EQ(QDir(music_.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);

  // Each rename is a batch of its own: undo gives the folder its old name back.
  QStringList folders = QDir(music_.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  folders.removeAll(QStringLiteral("Taken"));
  ASSERT_EQ(folders.size(), 1);
  const QString escaped = music_.path() + u'/' + folders[0];
  ASSERT_TRUE(w_->RenameFolder(escaped, QStringLiteral("Back")));
  EXPECT_EQ(LastBatchCaption(), QStringLiteral("Rename folder"));
  // Undoing that single batch moves the folder back: the file is found under the earlier path and
  // "Back" no longer exists.
  ASSERT_TRUE(UndoLastBatch());
  EXPECT_TRUE(QFileInfo(escaped + QStringLiteral("/track one.mp3")).isFile());
  EXPECT_FALSE(QFileInfo::exists(music_.path() + QStringLiteral("/Back")));

  // The same folder is added twice but listed once, so favourites keep no duplicates.
  w_->AddFavoriteFolder(music_.path());
  w_->AddFavoriteFolder(music_.path());
  EXPECT_EQ(w_->FavoriteFolders(), QStringList{music_.path()});
}

TEST_F(EditPageTest, UpdateWithF8AndUndoLastBatch) {
  // The bytes of every file before the batch.
  QHash<QString, QByteArray> before;
  for (const TTrack& t : kAlbum) {
    QFile f(album_ + u'/' + QString::fromUtf8(t.name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    before.insert(QString::fromUtf8(t.name), f.readAll());
  }
  ASSERT_TRUE(w_->SelectFolder(album_));
  w_->ScanFolder();
  ASSERT_EQ(List().RowCount(), 4);
  w_->TemplatePage()->SetLine(fldAlbum, QStringLiteral("Live at Home"));
  gVars().ren_use_format = true;
  // This format gives "1 - Opening.mp3" for the mp3, the file read back below.
  gVars().ren_format_text = QStringLiteral("%R% - %T%");
  w_->Grid()->setFocus();
  Key(Qt::Key_F5);
  // In this mode F8 both writes the tags and renames. The album read from the renamed file and the
  // missing old name show both effects.
  w_->SetUpdateMode(umBoth);
  Key(Qt::Key_F8);
  EXPECT_EQ(w_->iCurrentTask, 0);
  // Each row's result column must end in "Success". The streamed text shows the full result when
  // one does not.
  for (int r = 1; r <= 4; ++r)
    EXPECT_TRUE(List().Cell(r, QStringLiteral("result")).endsWith(QStringLiteral("Success"))) << List().Cell(r, QStringLiteral("result")).toStdString();
  TUNItag check;
  ASSERT_TRUE(check.ReadFromFile(album_ + QStringLiteral("/1 - Opening.mp3")));
  EXPECT_EQ(check.FieldGet(fldAlbum), QStringLiteral("Live at Home"));
  EXPECT_FALSE(QFile::exists(album_ + QStringLiteral("/track one.mp3")));

  // Undo brings back every name and every byte.
  w_->UndoBatch();
  for (auto it = before.cbegin(); it != before.cend(); ++it) {
    QFile f(album_ + u'/' + it.key());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << it.key().toStdString();
    EXPECT_TRUE(f.readAll() == it.value()) << it.key().toStdString();
  }
  EXPECT_EQ(QDir(album_).entryList(QDir::Files).size(), 5);  // the four tracks and cover.txt

  // Tools > Info sums up the rows listed again after the undo.
  QString info;
  // The hook captures the info text in place of a dialog, so the check reads it directly.
  w_->showInfo = [&info](const QString& text) { info = text; };
  ASSERT_TRUE(w_->MenuAction(QStringLiteral("miInfo")));
  ASSERT_TRUE(w_->MenuAction(QStringLiteral("miDelAll")));
  w_->MenuAction(QStringLiteral("miInfo"))->trigger();
  // After the undo the list still has its 4 rows, and the info sums them up.
  EXPECT_TRUE(info.contains(QStringLiteral("File(s) = 4"))) << info.toStdString();
}

TEST_F(EditPageTest, TagScriptFromTheEditorChangesTheGrid) {
  ASSERT_TRUE(w_->SelectFolder(album_));
  w_->ScanFolder();
  ASSERT_EQ(List().RowCount(), 4);
  QString shown;
  // The hook captures what a script's ShowMessage displays instead of showing it.
  ScriptDialogs().showMessage = [&shown](const QString& text) { shown = text; };
  bool ran = false;
  // This runs while the script editor is open. It sets a script, checks completion twice, removes
  // the probe line, compiles and runs, then closes without saving.
  w_->scriptEditorShown = [&ran](TfrmScript& editor) {
    // The script walks every row with tg_Init and tg_Skip and upper-cases each title. With four
    // rows it shows "4 titles", and "Finale" becomes "FINALE".
    editor.Editor()->setPlainText(QStringLiteral(
        "var n: Integer;\nbegin\n  n := 0;\n  if tg_Init then\n    repeat\n      n := n + 1;\n"
        "      tg_setField('Title', UpperCase(tg_getField('Title')));\n    until not tg_Skip;\n"
        "  ShowMessage(IntToStr(n) + ' titles');\nend."));
    // completion offers the tag-script routines and the members of gTag
    QTextCursor c = editor.Editor()->textCursor();
    c.movePosition(QTextCursor::End);
    // A partial routine name. Completion must offer exactly one candidate for it.
    c.insertText(QStringLiteral("\ntg_getFie"));
    editor.Editor()->setTextCursor(c);
    editor.Editor()->ShowCompletion();
    EXPECT_EQ(editor.Editor()->CompletionCandidates(), QStringList{QStringLiteral("tg_getField")});
    c.insertText(QStringLiteral(" gTag.ArtistE"));
    editor.Editor()->setTextCursor(c);
    editor.Editor()->ShowCompletion();
    EXPECT_EQ(editor.Editor()->CompletionCandidates(), QStringList{QStringLiteral("ArtistEx")});
    editor.Editor()->Completer()->popup()->hide();
    // The last line now holds both probes. Removing it leaves the script exactly as set above, so
    // it compiles.
    c.select(QTextCursor::LineUnderCursor);
    c.removeSelectedText();
    // ran keeps the result of CompileScript, which the test expects to be true.
    ran = editor.CompileScript(true);
    // Answering No makes close() go ahead without the save question waiting on a user.
    editor.askSave = [](const QString&) { return QMessageBox::No; };
    editor.close();
  };
  TScriptMenu* menu = w_->TagScriptMenu();
  ASSERT_TRUE(menu);
  Q_EMIT menu->aboutToShow();
  // the example script, as a first start copies it into the settings folder
  ASSERT_TRUE(QDir().mkpath(ScriptFolder()));
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_BUILD_DIR "/bin/Scripts/TitleCase_Renumber.sct"),
                          ScriptFolder() + QStringLiteral("TitleCase_Renumber.sct")));
  QAction* manage = menu->findChild<QAction*>(QStringLiteral("miManageScripts"));
  ASSERT_TRUE(manage);
  // Triggering the entry opens the editor, which calls scriptEditorShown above before the next
  // line runs.
  manage->trigger();
  EXPECT_TRUE(ran);
  EXPECT_EQ(shown, QStringLiteral("4 titles"));
  EXPECT_EQ(List().Cell(RowOf(QStringLiteral("track four.m4a")), QStringLiteral("%t")), QStringLiteral("FINALE"));

  // The "Script" button runs the checked example script: titles in title case, tracks renumbered.
  QAction* example = nullptr;
  // The loop keeps the last action whose text matches the file name.
  for (QAction* a : menu->actions())
    if (a->text() == QStringLiteral("TitleCase_Renumber.sct")) example = a;
  ASSERT_TRUE(example);
  example->trigger();
  // Checking an entry stores its index among the menu's actions in gVars().script_TagIdx.
  EXPECT_EQ(gVars().script_TagIdx, menu->actions().indexOf(example));
  auto* button = w_->findChild<QToolButton*>(QStringLiteral("btnScript"));
  ASSERT_TRUE(button);
  // The tooltip ends with the checked script's name on a line of its own.
  EXPECT_TRUE(button->toolTip().endsWith(QStringLiteral("\nTitleCase_Renumber.sct"))) << button->toolTip().toStdString();
  button->click();
  // The example script title-cases the titles, so "FINALE" from the first script becomes "Finale"
  // again.
  EXPECT_EQ(shown, QStringLiteral("Renumbered 4 file(s)"));
  EXPECT_EQ(List().Cell(RowOf(QStringLiteral("track four.m4a")), QStringLiteral("%t")), QStringLiteral("Finale"));
  EXPECT_TRUE(w_->isEnabled());

  // A script that never ends: Escape in the main window, "Yes" to the question, and it stops.
  WriteAll(ScriptFolder() + QStringLiteral("Forever.sct"), "var i: Integer; begin while True do Inc(i); end.");
  // Rebuild reads the folder again, so the newly written script becomes a menu entry.
  menu->Rebuild();
  for (QAction* a : menu->actions())
    if (a->text() == QStringLiteral("Forever.sct")) a->trigger();
  ASSERT_EQ(menu->CheckedScript(), QStringLiteral("Forever.sct"));
  int asked = 0;
  // asked counts the questions, and the lambda always answers yes.
  w_->confirmAbort = [&asked](const QString&) { return ++asked > 0; };
  // click() does not return until the script stops. The Escape is therefore sent from a timer that
  // has to fire while the script runs.
  QTimer::singleShot(200, w_.get(), [this] { QTest::keyClick(w_.get(), Qt::Key_Escape); });
  QElapsedTimer clock;
  clock.start();
  button->click();
  // Returning within 5 s shows the loop was stopped and not left running.
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(w_->iCurrentTask, 0);
  EXPECT_TRUE(w_->findChild<QTabWidget*>(QStringLiteral("pgcMain"))->isEnabled());
  // The hook is cleared so that later tests see the default message path.
  ScriptDialogs().showMessage = nullptr;
}

TEST_F(EditPageTest, ExampleScriptAsksThroughItsOwnDialog) {
  ASSERT_TRUE(QDir().mkpath(ScriptFolder()));
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_BUILD_DIR "/bin/Scripts/Album_Dialog.sct"),
                          ScriptFolder() + QStringLiteral("Album_Dialog.sct")));
  InstallScriptForms();
  ASSERT_TRUE(w_->SelectFolder(album_));
  w_->ScanFolder();
  TScriptMenu* menu = w_->TagScriptMenu();
  menu->Rebuild();
  // The copied example is the checked entry once the menu is rebuilt.
  ASSERT_EQ(menu->CheckedScript(), QStringLiteral("Album_Dialog.sct"));
  QString shown;
  ScriptDialogs().showMessage = [&shown](const QString& text) { shown = text; };
  // The user fills the dialog in and presses Enter (OK is the default button).
  bool answered = false;
  // The timer polls every 10 ms for the modal dialog, because click() blocks while the dialog is
  // open. answered limits it to a single answer.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&answered] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d || answered) return;
    answered = true;
    auto* album = d->findChild<QLineEdit*>(QStringLiteral("edAlbum"));
    auto* genre = d->findChild<QComboBox*>(QStringLiteral("cbGenre"));
    // An ASSERT inside the lambda only returns from the lambda, not from the test.
    ASSERT_TRUE(album && genre);
    EXPECT_EQ(genre->count(), 8);
    // The spaces around the text are typed on purpose. Each row's album must come out as "Live in
    // Town", so the value is trimmed on its way to the rows.
    album->setText(QStringLiteral("  Live in Town "));
    genre->setCurrentText(QStringLiteral("Jazz"));
    // Return in the line edit triggers OK, the dialog's default button.
    QTest::keyClick(album, Qt::Key_Return);
  });
  answer.start(10);
  w_->findChild<QToolButton*>(QStringLiteral("btnScript"))->click();
  EXPECT_TRUE(answered);
  EXPECT_EQ(shown, QStringLiteral("4 row(s) done"));
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(List().Cell(r, QStringLiteral("%l")), QStringLiteral("Live in Town")) << r;
    EXPECT_EQ(List().Cell(r, QStringLiteral("%g")), QStringLiteral("Jazz")) << r;
  }
  ScriptDialogs().showMessage = nullptr;
}

TEST_F(EditPageTest, UserVariableTokensExpandInTemplates) {
  ASSERT_TRUE(QDir().mkpath(ScriptFolder()));
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_BUILD_DIR "/bin/Scripts/ArtistInitial.scv"),
                          ScriptFolder() + QStringLiteral("ArtistInitial.scv")));
  InstallScriptHost();
  LoadUserVariables();
  ASSERT_TRUE(w_->SelectFolder(album_));
  w_->ScanFolder();
  // The "%@ArtistInitial.scv%" token is expanded per row from the user-variable script loaded
  // above.
  w_->TemplatePage()->SetLine(fldComment, QStringLiteral("[%@ArtistInitial.scv%] %T%"));
  w_->Grid()->setFocus();
  Key(Qt::Key_F5);
  // The mp3's artist "The Band" gives "T", so its comment is "[T] Opening".
  EXPECT_EQ(List().Cell(RowOf(QStringLiteral("track one.mp3")), QStringLiteral("%c")), QStringLiteral("[T] Opening"));
  // the album artist comes first where the file has one
  const int m4a = RowOf(QStringLiteral("track four.m4a"));
  const QString albumArtist = List().Cell(m4a, QStringLiteral("%aa"));
  // The m4a's value depends on the file. Its album artist gives the initial when it has one;
  // otherwise the artist "Guest" gives "G". The result is upper-cased either way.
  const QString initial = (albumArtist.isEmpty() ? QStringLiteral("G") : albumArtist.left(1)).toUpper();
  EXPECT_EQ(List().Cell(m4a, QStringLiteral("%c")), QStringLiteral("[%1] Finale").arg(initial));
  UninstallScriptHost();
}

// Records what the grid asks the style to draw in each cell.
class TCellRecorder : public QProxyStyle {
 public:
  // For each item-view cell it works out the text the style would show and stores it under the
  // cell's 0-based row and column. Drawing then goes on as usual.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_ItemViewItem)
      if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
        const QRect text = subElementRect(SE_ItemViewItemText, item, widget);
        // the text as the style shows it: cut to its rectangle less the margins on both sides
        const int margin = pixelMetric(PM_FocusFrameHMargin, item, widget) + 1;
        shown[{item->index.row(), item->index.column()}] =
            item->fontMetrics.elidedText(item->text, item->textElideMode, text.width() - 2 * margin);
      }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  // The member is mutable because drawControl is const. It is filled only when the grid paints.
  mutable QHash<QPair<int, int>, QString> shown;
};

TEST_F(EditPageTest, NarrowFileColumnKeepsTheFileNameAndTipsThePath) {
  ASSERT_TRUE(w_->SelectFolder(album_));
  w_->ScanFolder();
  ASSERT_EQ(List().RowCount(), 4);
  TEditGrid* grid = w_->Grid();
  auto* style = new TCellRecorder;
  // As the grid's child, the style is deleted with the grid.
  style->setParent(grid);
  grid->setStyle(style);
  grid->setColumnWidth(col::File, 170);
  grid->scrollTo(grid->model()->index(0, col::File));
  // Grabbing the viewport paints it, which calls drawControl for each visible cell and fills the
  // recorder.
  grid->viewport()->grab();
  for (int r = 1; r <= 4; ++r) {
    const QString file = List().RowFile(r);
    // Recorded keys use 0-based model rows, and list rows count from 1.
    const QString shown = style->shown.value({r - 1, col::File});
    ASSERT_FALSE(shown.isEmpty()) << r;
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();  // cut, at the start
    // With the ellipsis dropped, the rest of the text must be the tail of the full path.
    EXPECT_TRUE(file.endsWith(shown.mid(1))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QFileInfo(file).fileName())) << shown.toStdString();
    // The tooltip of the cut cell holds the full path.
    EXPECT_EQ(grid->model()->index(r - 1, col::File).data(Qt::ToolTipRole).toString(), file);
  }
  // The grid gets the default style back before the recorder is deleted with the grid.
  grid->setStyle(nullptr);
}

TEST_F(EditPageTest, MultiValueGenreShowsWithSlashInGridAndQuickView) {
  const QString flac = album_ + QStringLiteral("/track two.flac");
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(flac));
  // QChar(0) separates the two genre values in the field.
  tag.FieldSet(fldGenre, QStringLiteral("Rock") + QChar(0) + QStringLiteral("Pop"));
  ASSERT_TRUE(tag.SaveToFile());
  // Reading the file again shows that both values were saved, not only set in memory.
  ASSERT_TRUE(tag.ReadFromFile(flac));
  ASSERT_TRUE(tag.FieldGet(fldGenre).contains(QChar(0))) << "the file must hold two genres for this test";
  ASSERT_TRUE(w_->SelectFolder(album_));
  w_->ScanFolder();
  const int row = RowOf(QStringLiteral("track two.flac"));
  ASSERT_GT(row, 0);
  // The grid shows the two genres joined by a slash.
  EXPECT_EQ(w_->Grid()->model()->index(row - 1, ColumnIndex(QStringLiteral("%g"))).data().toString(),
            QStringLiteral("Rock/Pop"));
  // The quick view is made the current tab so that it fills in for the current row.
  w_->findChild<QTabWidget*>(QStringLiteral("pgcEditRight"))->setCurrentWidget(w_->QuickView());
  w_->Grid()->SetCurrentRow(row);
  Idle();
  const auto& genre = w_->QuickView()->Lines()[std::size_t(fldGenre)];
  EXPECT_EQ(genre.fileValue, QStringLiteral("Rock/Pop"));
  EXPECT_EQ(genre.rowValue, QStringLiteral("Rock/Pop"));
  // The file's value and the row's value are the same, so the line is not marked as differing.
  EXPECT_FALSE(genre.differs);
}

TEST_F(EditPageTest, DetailsPanelDescribesTheCurrentRowOrFoldsAway) {
  QWidget* details = w_->findChild<QWidget*>(QStringLiteral("pnlDetails"));
  auto* text = w_->findChild<QLabel*>(QStringLiteral("lblDetails"));
  ASSERT_TRUE(details && text);
  // The panel stays folded away while no rows are listed.
  EXPECT_FALSE(details->isVisible());
  ASSERT_TRUE(w_->SelectFolder(album_));
  w_->ScanFolder();
  Idle();
  EXPECT_TRUE(details->isVisible());
  EXPECT_GT(details->height(), 20);
  // The text starts with the current row's file path followed by a newline.
  EXPECT_TRUE(text->text().startsWith(List().RowFile(1) + u'\n')) << text->text().toStdString();
  const int mp3 = RowOf(QStringLiteral("track one.mp3"));
  w_->Grid()->SetCurrentRow(mp3);
  Idle();
  EXPECT_TRUE(text->text().startsWith(List().RowFile(mp3) + u'\n')) << text->text().toStdString();
  EXPECT_TRUE(text->text().contains(List().Cell(mp3, col::Tt))) << text->text().toStdString();
  EXPECT_TRUE(text->text().contains(List().Cell(mp3, col::Dur))) << text->text().toStdString();
  // With the rows cleared the panel folds away again.
  w_->Grid()->ClearRows();
  Idle();
  EXPECT_FALSE(details->isVisible());
}

TEST_F(EditPageTest, UpdateModeIsMarkedNamedOnTheButtonAndAsked) {
  // The old window is destroyed first, so the new one reads the stored mode when it is built.
  w_.reset();
  ZebIni().WriteInteger(QStringLiteral("Tag"), QStringLiteral("upd_mode"), umBoth);
  w_ = std::make_unique<TfrmMain>();
  w_->show();
  Idle();
  auto* button = w_->findChild<QToolButton*>(QStringLiteral("btnUpdate"));
  ASSERT_TRUE(button && button->menu());
  QAction* both = w_->findChild<QAction*>(QStringLiteral("miUpdBoth"));
  QAction* names = w_->findChild<QAction*>(QStringLiteral("miUpdFilename"));
  ASSERT_TRUE(both && names);
  // The restored mode is the marked one of a group of radio entries.
  EXPECT_TRUE(both->isChecked());
  EXPECT_TRUE(both->actionGroup() && both->actionGroup()->isExclusive());
  EXPECT_EQ(button->text(), QStringLiteral("Update: Both"));
  // Triggering another entry moves the check to it and renames the button.
  names->trigger();
  EXPECT_TRUE(names->isChecked());
  EXPECT_FALSE(both->isChecked());
  EXPECT_EQ(button->text(), QStringLiteral("Update: Filename"));
  ASSERT_TRUE(w_->SelectFolder(album_));
  w_->ScanFolder();
  QString asked;
  // The question is captured and answered no, so F8 asks but renames nothing.
  w_->confirm = [&asked](const QString& q) {
    asked = q;
    return false;
  };
  w_->Grid()->setFocus();
  Key(Qt::Key_F8);
  EXPECT_EQ(asked, QStringLiteral("Proceed with renaming ?"));
}

TEST_F(EditPageTest, TagFilterDecidesWhichFilesAreListed) {
  TTagFilterPanel* panel = w_->FilterPanel();
  ASSERT_TRUE(panel);
  // Filter row 0 reads: artist equals "Guest".
  panel->SetCell(0, TTagFilterPanel::colField, QStringLiteral("%A%"));
  panel->SetCell(0, TTagFilterPanel::colOperator, QStringLiteral("="));
  panel->SetCell(0, TTagFilterPanel::colValue, QStringLiteral("Guest"));
  panel->SetUse(true);
  ASSERT_TRUE(w_->SelectFolder(album_));
  w_->ScanFolder();
  // Only the track by "Guest" passes the filter, and its title is "Finale".
  ASSERT_EQ(List().RowCount(), 1);
  EXPECT_EQ(List().Cell(1, QStringLiteral("%t")), QStringLiteral("Finale"));
  panel->SetUse(false);
  w_->ScanFolder();
  // With the filter off, the same folder lists all four files again.
  EXPECT_EQ(List().RowCount(), 4);
}

}  // namespace
