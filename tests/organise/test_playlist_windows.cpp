// "Create playlist(s)" over a folder tree, "Open playlist ..." and the export dialog's final name.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "app/base/journal.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "organise/export_tag_list.h"
#include "organise/playlist_files.h"
#include "organise/playlist_folders.h"
#include "organise/ui/playlist_windows.h"
#include "test_app.h"
#include "test_files.h"
#include "workbench/music_folder_test.h"
#include "workbench/working_list.h"

namespace zeb {
namespace {

// Each test gets its own settings files under the temporary folder's "home" subfolder. TearDown
// closes them before the base class tears down.
class PlaylistWindowsTest : public MusicFolderTest {
 protected:
  void SetUp() override {
    TestApp();
    MusicFolderTest::SetUp();
    ASSERT_TRUE(OpenSettingsFiles(dir_.path() + QStringLiteral("/home/")));
  }
  void TearDown() override {
    CloseSettingsFiles();
    MusicFolderTest::TearDown();
  }
  // Builds a tagged track at root_/rel. It copies the sample MP3, making any missing parent
  // folders, and sets only the album and track fields. It returns the full path. Failures are
  // EXPECTs, not ASSERTs, so a broken track still lets the test go on and fail further down.
  QString Track(const QString& rel, const QString& album, const QString& track) {
    const QString f = root_ + u'/' + rel;
    QDir().mkpath(QFileInfo(f).absolutePath());
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/mp3/cbr128_stereo_44k.mp3"), f));
    // QFile::copy keeps the source's permissions. The owner must be able to write the copy so that
    // SaveToFile can store the new tags.
    QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner);
    TUNItag tag;
    EXPECT_TRUE(tag.ReadFromFile(f));
    tag.FieldSet(fldAlbum, album);
    tag.FieldSet(fldTrack, track);
    EXPECT_TRUE(tag.SaveToFile());
    return f;
  }
};

// Three tracks in two folders plus an empty folder. With subfolders on, each folder that holds
// tracks gets one playlist named after its album. The empty folder gets none.
TEST_F(PlaylistWindowsTest, CreatePlaylistsPerFolderThenOpenOne) {
  const QString b10 = Track(QStringLiteral("A/x.mp3"), QStringLiteral("Vol. 1"), QStringLiteral("10"));
  const QString b9 = Track(QStringLiteral("A/y.mp3"), QStringLiteral("Vol. 1"), QStringLiteral("9"));
  const QString c = Track(QStringLiteral("A/B/z.mp3"), QStringLiteral("Vol. 2"), QStringLiteral("1"));
  QDir().mkpath(root_ + QStringLiteral("/A/empty"));
  TfrmCreatePlayLists window(root_ + QStringLiteral("/A"), nullptr);
  window.show();
  window.findChild<QCheckBox*>(QStringLiteral("chkSub"))->setChecked(true);
  // Index 1 of cbType is the m3u8 type. That is why both playlists end in ".m3u8" and why the
  // saved option reads back as 1.
  window.findChild<QComboBox*>(QStringLiteral("cbType"))->setCurrentIndex(1);  // m3u8
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnStart")), Qt::LeftButton);
  // The log has one line per playlist written, "file name :: (entries)", joined by newlines with
  // no trailing one.
  EXPECT_EQ(window.ResultsLog()->toPlainText(), QStringLiteral("Vol. 1.m3u8 :: (2)\nVol. 2.m3u8 :: (1)"));
  // sorted by the track as text: "10" before "9"
  EXPECT_EQ(ParsePlayListFile(root_ + QStringLiteral("/A/Vol. 1.m3u8")), QStringList({b10, b9}));
  // Vol. 2 lies in A/B, so its playlist is written in that subfolder, not in A.
  EXPECT_EQ(ParsePlayListFile(root_ + QStringLiteral("/A/B/Vol. 2.m3u8")), QStringList{c});
  EXPECT_EQ(QDir(root_ + QStringLiteral("/A/empty")).entryList(QDir::Files), QStringList());
  // The type chosen in the window outlives it: it is saved with the create-playlists options.
  EXPECT_EQ(LoadCreatePlaylistsOptions().type, 1);

  // Undo removes the playlists again.
  EXPECT_TRUE(UndoLastBatch());
  EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/A/Vol. 1.m3u8")));

  // After undo a fresh window on the same folder is started without clicks. Start() must report 2
  // here, as the clicked run did for its two playlists.
  TfrmCreatePlayLists again(root_ + QStringLiteral("/A"), nullptr);
  ASSERT_EQ(again.Start(), 2);
  TUNItag tag;
  TWorkingList list(tag);
  // The lambda stands in for the file dialog and returns the chosen path. The result is the number
  // of entries read from the playlist.
  EXPECT_EQ(OpenPlaylistDialog(nullptr, list, false, nullptr, root_,
                               [&] { return root_ + QStringLiteral("/A/Vol. 1.m3u8"); }),
            2);
  ASSERT_EQ(list.RowCount(), 2);
  // Row 1 holds b10, the first entry of "Vol. 1.m3u8", so the playlist's order is kept.
  EXPECT_EQ(list.RowFile(1), b10);
  // With true as the third argument the entry is added to the two rows already there (2 + 1 = 3)
  // instead of replacing them.
  EXPECT_EQ(OpenPlaylistDialog(nullptr, list, true, nullptr, root_, [&] { return root_ + QStringLiteral("/A/B/Vol. 2.m3u8"); }), 1);
  EXPECT_EQ(list.RowCount(), 3);
  // An empty choice counts as a cancelled dialog. It returns -1 and leaves the list alone.
  EXPECT_EQ(OpenPlaylistDialog(nullptr, list, true, nullptr, root_, [] { return QString(); }), -1);
}

// The save dialog returns "list.txt" with the CSV filter, so the export writes "list.txt.csv".
// That name already exists, and the dialog never checked it. The export must therefore ask through
// its own callback, and refusing must keep the old file.
TEST_F(PlaylistWindowsTest, ExportAsksAboutANameTheDialogDidNotSee) {
  const QString f = Track(QStringLiteral("s.mp3"), QStringLiteral("Album"), QStringLiteral("1"));
  TUNItag tag;
  TWorkingList list(tag);
  ASSERT_TRUE(tag.ReadFromFile(f));
  list.TagRow(f, 0);
  // Seeded content, so the test can tell whether the export replaced the file.
  WriteAll(root_ + QStringLiteral("/list.txt.csv"), "precious");
  QStringList questions;
  // Sets the filter through the pointer, as the save dialog would report the user's choice.
  auto choose = [&](QString* filter) {
    *filter = QStringLiteral("CSV (*.csv)");
    return root_ + QStringLiteral("/list.txt");  // the dialog saw "list.txt", the export is "list.txt.csv"
  };
  EXPECT_FALSE(ExportTagListDialog(nullptr, list, DefaultExportColumns(), {1}, root_, choose, [&](const QString& q) {
    questions << q;
    return false;
  }));
  // One question only: the export asks once about the file it would replace.
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains(QStringLiteral("list.txt.csv")));
  EXPECT_EQ(ReadAll(root_ + QStringLiteral("/list.txt.csv")), QByteArray("precious"));
  // This time the question is answered yes. The file now holds the exported tags, and undo must
  // bring back the old bytes.
  EXPECT_TRUE(ExportTagListDialog(nullptr, list, DefaultExportColumns(), {1}, root_, choose, [](const QString&) { return true; }));
  EXPECT_TRUE(ReadAll(root_ + QStringLiteral("/list.txt.csv")).contains("Album"));
  // and undo brings the replaced file back
  EXPECT_TRUE(UndoLastBatch());
  EXPECT_EQ(ReadAll(root_ + QStringLiteral("/list.txt.csv")), QByteArray("precious"));
}

}  // namespace
}  // namespace zeb
