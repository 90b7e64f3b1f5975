// The "Import from file" window: reading the header, the mapping grid and Parse.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>

#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "organise/ui/import_window.h"
#include "test_app.h"
#include "test_files.h"
#include "workbench/music_folder_test.h"
#include "workbench/working_list.h"

namespace zeb {
namespace {

// Fixture: a test app, settings under a temporary home, one MP3 copied to root_/a.mp3, and a
// tab-separated tags.txt with a header row "Path", "Title", "Art*" and one data row for a.mp3.
class ImportWindowTest : public MusicFolderTest {
 protected:
  void SetUp() override {
    TestApp();
    MusicFolderTest::SetUp();
    // Settings live under dir_/home/ so that the delimiter stored by a successful Parse can be
    // read back with LoadImportSettings at the end of the test.
    ASSERT_TRUE(OpenSettingsFiles(dir_.path() + QStringLiteral("/home/")));
    file_ = root_ + QStringLiteral("/a.mp3");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/mp3/cbr128_stereo_44k.mp3"), file_));
    // The copy is made owner-readable and writable so its tag can be rewritten whatever
    // permissions the fixture file has.
    QFile::setPermissions(file_, QFile::ReadOwner | QFile::WriteOwner);
    WriteAll(root_ + QStringLiteral("/tags.txt"), "Path\tTitle\tArt*\na.mp3\tImported title\tImported artist\n");
  }
  void TearDown() override {
    CloseSettingsFiles();
    MusicFolderTest::TearDown();
  }
  // Finds the mapping-grid row whose first cell holds the caption of the given list column and
  // returns the combo box in its second cell. It returns nullptr when no row has that caption, and
  // callers dereference the result directly.
  QComboBox* SourceBox(TfrmImportTagList& w, int column) {
    QTableWidget* grid = w.MappingGrid();
    for (int i = 0; i < grid->rowCount(); ++i)
      if (grid->item(i, 0)->text() == ColumnCaption(column)) return static_cast<QComboBox*>(grid->cellWidget(i, 1));
    return nullptr;
  }
  TUNItag tag_;
  // list_ is bound to tag_, and member order makes tag_ exist before list_ is built.
  TWorkingList list_{tag_};
  QString file_;
};

TEST_F(ImportWindowTest, HeaderMapsAndParseFillsTheRows) {
  ASSERT_TRUE(tag_.ReadFromFile(file_));
  // a.mp3 becomes row 1, the row number every Cell call below uses.
  list_.TagRow(file_, 0);
  // An unsaved Comment edit: a failed Parse must keep it, and a successful one must ask before it
  // is lost.
  list_.EditCell(1, ColumnOfField(fldComment), QStringLiteral("unsaved"));
  TfrmImportTagList w(list_);
  QStringList errors, questions;
  // Both hooks are replaced by recorders, so no message box opens; confirm always answers yes.
  w.showError = [&](const QString& t) { errors << t; };
  w.confirm = [&](const QString& q) {
    questions << q;
    return true;
  };
  w.show();
  w.FileEdit()->setText(root_ + QStringLiteral("/tags.txt"));
  w.DelimiterEdit()->setText(QString());
  QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnReadHeader")), Qt::LeftButton);
  ASSERT_EQ(errors.size(), 1);  // an empty delimiter is refused
  EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("btnParse"))->isEnabled());

  // "/t" is typed as the delimiter. The file uses real tabs and the header still splits into
  // "Title" and "Art*", so the window reads "/t" as a tab.
  w.DelimiterEdit()->setText(QStringLiteral("/t"));
  QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnReadHeader")), Qt::LeftButton);
  // No new error is raised, so the count stays at one.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(SourceBox(w, ColumnOfField(fldTitle))->currentText(), QStringLiteral("Title"));
  EXPECT_EQ(SourceBox(w, ColumnOfField(fldArtist))->currentText(), QStringLiteral("Art*"));
  // "Path" matches no caption: the file is not mapped, and Parse keeps the rows and their edits
  QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnParse")), Qt::LeftButton);
  ASSERT_EQ(errors.size(), 2);
  EXPECT_EQ(errors[1], QStringLiteral("Original File is not mapped to any column!"));
  EXPECT_EQ(list_.Cell(1, ColumnOfField(fldComment)), QStringLiteral("unsaved"));

  // Mapping "Path" onto the file column lets Parse match the data row to the listed a.mp3.
  SourceBox(w, col::File)->setCurrentText(QStringLiteral("Path"));
  // A screenshot is saved only when ZEB_SCREENSHOT_DIR is set.
  if (!qEnvironmentVariableIsEmpty("ZEB_SCREENSHOT_DIR"))
    w.grab().save(qEnvironmentVariable("ZEB_SCREENSHOT_DIR") + QStringLiteral("/import_mapping.png"));
  QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnParse")), Qt::LeftButton);
  EXPECT_EQ(questions.size(), 1);  // the unsaved edit was about to go
  ASSERT_EQ(list_.RowCount(), 1);
  EXPECT_EQ(list_.Cell(1, ColumnOfField(fldTitle)), QStringLiteral("Imported title"));
  EXPECT_EQ(list_.Cell(1, ColumnOfField(fldArtist)), QStringLiteral("Imported artist"));
  // The delimiter is kept in settings as typed, not as a tab.
  EXPECT_EQ(LoadImportSettings().delimiter, QStringLiteral("/t"));
}

}  // namespace
}  // namespace zeb
