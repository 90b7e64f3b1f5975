// The main window's ways into playlists, tag lists and the lyrics batch, driven from its menus.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include "app/base/paths.h"
#include "app/base/settings.h"
#include "app/startup.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "gui/frm_main.h"
#include "organise/lyrics_pictures.h"
#include "organise/playlist_files.h"
#include "organise/ui/import_window.h"
#include "organise/ui/lyrics_pictures_window.h"
#include "main_window_test.h"
#include "test_app.h"
#include "test_files.h"
#include "workbench/working_list.h"

using namespace zeb;

namespace {

// Runs `inside` on the modal window T once it is shown by what `trigger` starts.
template <typename T>
bool WhileModal(const std::function<void()>& trigger, const std::function<void(T&)>& inside) {
  // seen stays false when no modal window of type T was active when the timer ran.
  bool seen = false;
  // A zero timer runs in the next event-loop pass, which is the modal loop that trigger opens. The
  // callback runs inside only when the active modal widget is a T. It then rejects the window if
  // it is still visible, so the modal loop, and trigger with it, can return.
  QTimer::singleShot(0, [&] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      seen = true;
      inside(*w);
      if (w->isVisible()) w->reject();
    }
  });
  // trigger blocks until the modal window closes, so seen is final once it returns.
  trigger();
  return seen;
}

// Fixture: two tagged MP3s with lyrics "words" in music_/Album, and a shown main window whose
// confirmation hooks always answer yes.
class OrganiseMenusTest : public MainWindowFolderTest {
 protected:
  void SetUp() override {
    MainWindowFolderTest::SetUp();
    // The rest is skipped when the base fixture already failed fatally.
    if (HasFatalFailure()) return;
    album_ = music_.path() + QStringLiteral("/Album");
    ASSERT_TRUE(QDir().mkpath(album_));
    TUNItag tag;
    for (const char* name : {"one.mp3", "two.mp3"}) {
      const QString file = album_ + u'/' + QLatin1String(name);
      ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/mp3/cbr128_stereo_44k.mp3"), file));
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
      ASSERT_TRUE(tag.ReadFromFile(file));
      tag.FieldSet(fldTitle, QLatin1String(name));
      tag.FieldSet(fldLyrics, QStringLiteral("words"));
      ASSERT_TRUE(tag.SaveToFile());
      files_ << file;
    }
    w_ = std::make_unique<TfrmMain>();
    // Both prompts are answered without a dialog, so only the windows under test are modal.
    w_->confirm = [](const QString&) { return true; };
    w_->confirmDiscard = [](const QString&, bool*) { return true; };
    w_->show();
    Idle();
  }
  // Looks up a menu action by object name; it returns nullptr when there is none.
  QAction* Action(const char* name) { return w_->findChild<QAction*>(QLatin1String(name)); }

  QStringList files_;
};

TEST_F(OrganiseMenusTest, OpenPlaylistThenLyricsBatchThenUndo) {
  for (const char* name : {"miExport", "miImport", "miLyricsPictures", "miOpenPlaylist"}) {
    ASSERT_NE(Action(name), nullptr) << name;
    EXPECT_TRUE(Action(name)->isEnabled()) << name;
  }
  TPlaylistWriteOptions o;
  // The playlist lists two.mp3 before one.mp3, so row 1 being files_[1] shows that the playlist
  // order is kept.
  ASSERT_EQ(SavePlayList(music_.path() + QStringLiteral("/list"), {files_[1], files_[0]}, o), 2);

  const bool dialog = WhileModal<QFileDialog>([&] { Action("miOpenPlaylist")->trigger(); }, [&](QFileDialog& d) {
    d.selectFile(music_.path() + QStringLiteral("/list.m3u8"));
    static_cast<QDialog&>(d).accept();  // as the Open button does
  });
  ASSERT_TRUE(dialog);
  ASSERT_EQ(w_->WorkingList().RowCount(), 2);
  EXPECT_EQ(w_->WorkingList().RowFile(1), files_[1]);

  const QByteArray before = ReadAll(files_[0]);
  const bool window = WhileModal<TfrmLyricsPictures>([&] { Action("miLyricsPictures")->trigger(); },
                                                     [](TfrmLyricsPictures& lp) {
                                                       lp.findChild<QComboBox*>(QStringLiteral("cbLyrAction"))
                                                           ->setCurrentIndex(lpaExportRemove);
                                                       // Start runs the batch over the main window's list;
                                                       // WhileModal then closes the window.
                                                       lp.Start();
                                                     });
  ASSERT_TRUE(window);
  // Both rows are processed: row 1 gets its result, and one.txt comes from one.mp3 in row 2.
  EXPECT_EQ(w_->WorkingList().Cell(1, col::Result), QStringLiteral("Lyrics Exported\\ID3v2 updated"));
  EXPECT_EQ(ReadAll(album_ + QStringLiteral("/one.txt")), QByteArray("words"));
  EXPECT_NE(ReadAll(files_[0]), before);

  // UndoBatch reverts the lyrics batch. Afterwards one.mp3 has its bytes back and one.txt is
  // deleted.
  w_->UndoBatch();
  Idle();
  EXPECT_EQ(ReadAll(files_[0]), before);
  EXPECT_FALSE(QFileInfo::exists(album_ + QStringLiteral("/one.txt")));

  // File > Import opens the mapping window over the same list
  EXPECT_TRUE(WhileModal<TfrmImportTagList>([&] { Action("miImport")->trigger(); }, [](TfrmImportTagList&) {}));
}

}  // namespace
