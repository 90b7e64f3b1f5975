// The Edit page opens the full tag editor (Ctrl+G), the properties (Ctrl+P, or a double-click by
// griddialog) and, from Tools, copies one row's tag and pastes it into the others.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "gui/frm_main.h"
#include "main_window_test.h"
#include "workbench/tag_paste.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/ui/frm_paste_tag.h"
#include "workbench/ui/frm_properties.h"
#include "workbench/ui/frm_tag_edit.h"
#include "workbench/working_list.h"

// Declared in Qt's namespace so that gtest finds it by argument lookup and prints a QString as
// quoted text in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace zeb;

namespace {

const QString kData = QStringLiteral(ZEB_TEST_DATA);

// Fixture with an Album folder of two mp3 files and one flac file; each file's title is its file
// name and its album is "Album of " plus that name. A main window answers every confirmation with
// yes, scans the album with F7 and makes row 1 current.
class TagWindowsTest : public MainWindowFolderTest {
 protected:
  void SetUp() override {
    MainWindowFolderTest::SetUp();
    if (HasFatalFailure()) return;
    album_ = music_.path() + QStringLiteral("/Album");
    ASSERT_TRUE(QDir().mkpath(album_));
    TUNItag tag;
    for (const char* name : {"1 one.mp3", "2 two.flac", "3 three.mp3"}) {
      const QString file = album_ + u'/' + QString::fromLatin1(name);
      const bool mp3 = QString::fromLatin1(name).endsWith(QLatin1String(".mp3"));
      ASSERT_TRUE(QFile::copy(kData + (mp3 ? QStringLiteral("/mp3/cbr128_stereo_44k.mp3") : QStringLiteral("/flac/stereo_22k.flac")), file));
      // Owner write permission is set so that SaveToFile can write to the copy whatever
      // permissions the data file had.
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
      ASSERT_TRUE(tag.ReadFromFile(file));
      tag.FieldSet(fldTitle, QString::fromLatin1(name));
      tag.FieldSet(fldAlbum, QStringLiteral("Album of ") + QString::fromLatin1(name));
      ASSERT_TRUE(tag.SaveToFile());
    }
    w_ = std::make_unique<TfrmMain>();
    w_->confirmAbort = [](const QString&) { return true; };
    w_->confirm = [](const QString&) { return true; };
    w_->confirmDiscard = [](const QString&, bool*) { return true; };
    w_->resize(1000, 700);
    w_->show();
    Idle();
    ASSERT_TRUE(w_->SelectFolder(album_));
    // Working-list rows are numbered from 1, so row 1 is "1 one.mp3", while the model's indexes
    // used for the double-click start at 0.
    QTest::keyClick(w_->Grid(), Qt::Key_F7);
    Idle();
    ASSERT_EQ(w_->WorkingList().RowCount(), 3);
    w_->Grid()->SetCurrentRow(1);
    // The window is made active and the grid given focus so that the key clicks in the tests reach
    // the grid's shortcuts.
    QApplication::setActiveWindow(w_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w_.get()));
    w_->Grid()->setFocus();
  }
  QString File(int row) { return w_->WorkingList().RowFile(row); }
};

TEST_F(TagWindowsTest, CtrlGOpensTheEditorOnTheCurrentRowAndItStepsTheGrid) {
  int shown = 0;
  // The hook runs while the dialog is shown; Save & next writes row 1 and moves the editor to row
  // 2, the flac file, whose window title is the Vorbis one.
  w_->tagWindowShown = [&](QDialog& window) {
    ++shown;
    auto* editor = qobject_cast<TfrmTagEdit*>(&window);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->CurrentFile(), File(1));
    auto* album = qobject_cast<QLineEdit*>(editor->FieldControl(fldAlbum));
    album->clear();
    QTest::keyClicks(album, QStringLiteral("Typed in the editor"));
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("btnSaveNext")), Qt::LeftButton);
    EXPECT_EQ(editor->CurrentFile(), File(2));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit Vorbis comment"));
  };
  QTest::keyClick(w_->Grid(), Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(shown, 1);
  // The grid follows the editor to row 2.
  EXPECT_EQ(w_->Grid()->CurrentRow(), 2);
  EXPECT_EQ(w_->WorkingList().Cell(1, QStringLiteral("%l")), QStringLiteral("Typed in the editor"));
  TUNItag check;
  ASSERT_TRUE(check.ReadFromFile(File(1)));
  EXPECT_EQ(check.FieldGet(fldAlbum), QStringLiteral("Typed in the editor"));
}

TEST_F(TagWindowsTest, CtrlPAndTheDoubleClickOpenThePropertiesOrTheEditorByGridDialog) {
  QStringList kinds;
  w_->tagWindowShown = [&](QDialog& window) {
    kinds << window.objectName();
    if (auto* p = qobject_cast<TfrmProperties*>(&window)) {
      EXPECT_EQ(p->InfoGroupCaption(), QStringLiteral(" Mpeg "));
    }
  };
  // Ctrl+P opens the properties on row 1, an mp3 file, whose info group caption is " Mpeg ".
  QTest::keyClick(w_->Grid(), Qt::Key_P, Qt::ControlModifier);
  for (int dialog : {0, 1}) {
    // With gen_GridDialog 0, a double-click opens the properties; with 1, it opens the tag editor.
    gVars().gen_GridDialog = dialog;
    const QRect cell = w_->Grid()->visualRect(w_->Grid()->model()->index(0, col::File));
    QTest::mouseDClick(w_->Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    Idle();
  }
  EXPECT_EQ(kinds, QStringList({QStringLiteral("frmProperties"), QStringLiteral("frmProperties"), QStringLiteral("frmTagEdit")}));
}

TEST_F(TagWindowsTest, CopyTagThenPasteTagIntoTheOtherRows) {
  QAction* copy = w_->MenuAction(QStringLiteral("miCopyTag"));
  QAction* paste = w_->MenuAction(QStringLiteral("miPasteTag"));
  ASSERT_TRUE(copy && paste);
  EXPECT_TRUE(copy->isEnabled() && paste->isEnabled());
  w_->Grid()->SetCurrentRow(2);
  // The copy takes row 2, the flac file, as the source.
  copy->trigger();
  EXPECT_EQ(w_->sCopyTagsFilename, File(2));
  w_->tagWindowShown = [&](QDialog& window) {
    auto* p = qobject_cast<TfrmPasteTag*>(&window);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Source(), File(2));
    // The field list is indexed by field constant, so only the album is pasted; titles stay as
    // they were.
    p->Fields()->item(fldAlbum)->setCheckState(Qt::Checked);
    EXPECT_TRUE(p->Start());
    // Two rows, 1 and 3, receive the tag.
    EXPECT_EQ(p->Job().Written(), 2);
  };
  paste->trigger();
  for (int row : {1, 3}) EXPECT_EQ(w_->WorkingList().Cell(row, QStringLiteral("%l")), QStringLiteral("Album of 2 two.flac")) << row;
  EXPECT_EQ(w_->WorkingList().Cell(1, QStringLiteral("%t")), QStringLiteral("1 one.mp3"));
}

}  // namespace
