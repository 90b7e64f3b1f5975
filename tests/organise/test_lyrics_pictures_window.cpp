// The "Lyrics & Pictures Processing" window, driven offscreen like a user would.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "organise/ui/lyrics_pictures_window.h"
#include "test_app.h"
#include "test_files.h"
#include "workbench/music_folder_test.h"
#include "workbench/working_list.h"

namespace zeb {
namespace {

// Fixture: two MP3s, a.mp3 and b.mp3, each with its name as title and "lyrics of <name>" as
// lyrics. They are saved, read again and listed as rows 1 and 2 in that order.
class LyricsPicturesWindowTest : public MusicFolderTest {
 protected:
  void SetUp() override {
    TestApp();
    MusicFolderTest::SetUp();
    ASSERT_TRUE(OpenSettingsFiles(dir_.path() + QStringLiteral("/home/")));
    for (const char* name : {"a.mp3", "b.mp3"}) {
      const QString f = root_ + u'/' + QLatin1String(name);
      ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/mp3/cbr128_stereo_44k.mp3"), f));
      QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner);
      ASSERT_TRUE(tag_.ReadFromFile(f));
      tag_.FieldSet(fldTitle, QLatin1String(name));
      tag_.FieldSet(fldLyrics, QStringLiteral("lyrics of ") + QLatin1String(name));
      ASSERT_TRUE(tag_.SaveToFile());
      // The tag is read again after the save, so each row is built from what is on disk.
      ASSERT_TRUE(tag_.ReadFromFile(f));
      list_.TagRow(f, 0);
    }
  }
  void TearDown() override {
    CloseSettingsFiles();
    MusicFolderTest::TearDown();
  }
  TUNItag tag_;
  // list_ is bound to tag_, which member order builds first.
  TWorkingList list_{tag_};
};

TEST_F(LyricsPicturesWindowTest, ExportAndRemoveTheLyricsOfTheSelectedRows) {
  // row mode: only the second row is selected
  TfrmLyricsPictures window(list_, [](int row) { return row == 2; });
  QString message;
  // Messages are captured instead of shown, so no dialog blocks the offscreen run.
  window.showMessage = [&](const QString& text) { message = text; };
  window.show();
  auto* start = window.findChild<QPushButton*>(QStringLiteral("btnStart"));
  ASSERT_NE(start, nullptr);
  // Both actions start at "nothing", so the first Start only reports "Nothing to do!!".
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(message, QStringLiteral("Nothing to do!!"));

  // The index is the enum value itself, so this relies on the combo listing the actions in
  // lpaExportRemove's order.
  window.findChild<QComboBox*>(QStringLiteral("cbLyrAction"))->setCurrentIndex(lpaExportRemove);
  // Choosing an action shows the default lyrics name format, "%F%".
  EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("edLyrFormat"))->text(), QStringLiteral("%F%"));
  QTest::mouseClick(start, Qt::LeftButton);
  // Row 1 is outside the selection and is skipped. Row 2 has its lyrics exported to b.txt and
  // removed from the tag.
  EXPECT_EQ(list_.Cell(1, col::Result), QStringLiteral("Skipped!"));
  EXPECT_EQ(list_.Cell(2, col::Result), QStringLiteral("Lyrics Exported\\ID3v2 updated"));
  EXPECT_EQ(ReadAll(root_ + QStringLiteral("/b.txt")), QByteArray("lyrics of b.mp3"));
  EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/a.txt")));
  // The counts label shows one exported lyrics file.
  EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("lbCounts"))->text().contains(QStringLiteral(": 1")));
  // the choice is kept for the next time
  EXPECT_EQ(LoadLyricsPicturesOptions().lyrAction, int(lpaExportRemove));
  // A screenshot is saved only when ZEB_SCREENSHOT_DIR is set.
  if (!qEnvironmentVariableIsEmpty("ZEB_SCREENSHOT_DIR"))
    window.grab().save(qEnvironmentVariable("ZEB_SCREENSHOT_DIR") + QStringLiteral("/lyrics_pictures.png"));
}

}  // namespace
}  // namespace zeb
