// The job window as a user drives it: Tools > Encode/Decode on a scanned folder opens it with the
// processable files the job takes, Start encodes them, the Queue and Log pages follow, the preset
// dialog feeds the configuration list, and Close drops the rows of deleted sources.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/base/paths.h"
#include "app/base/settings.h"
#include "app/startup.h"
#include "workbench/ui/edit_grid.h"
#include "encode/encode_tools.h"
#include "encode/ui/frm_encode_decode.h"
#include "encode/ui/frm_encoder_presets.h"
#include "formats/tag_uni.h"
#include "gui/frm_main.h"
#include "test_app.h"
#include "workbench/working_list.h"

using namespace zeb;

namespace {

// The fixture folder comes from a build-time macro, so the test reads its sample files from the
// source tree.
const QString kData = QStringLiteral(ZEB_TEST_DATA);

class EncodeWindowTest : public ::testing::Test {
 protected:
  // The test skips rather than fails when lame or flac is missing, because Start runs the real
  // tools. The fixtures are copied under new names and made owner-writable, so the tag save and
  // the later deletion of the source can succeed. The title written here is checked again in the
  // encoded MP3.
  void SetUp() override {
    TestApp();
    for (const char* tool : {"lame", "flac"})
      if (FindTool(QLatin1String(tool)).isEmpty()) GTEST_SKIP() << tool << " is not installed (./zeb setup installs it)";
    ASSERT_TRUE(home_.isValid() && music_.isValid());
    qputenv("ZEBTAGGER_HOME", home_.path().toUtf8());
    ResetProgramFolder();
    ResetSettingsRecord();
    LoadSettings();
    for (auto [fixture, name] : {std::pair{"flac/stereo_22k.flac", "one.flac"}, std::pair{"mp4/tagged_moovfirst.m4a", "two.m4a"}}) {
      const QString file = music_.path() + u'/' + QLatin1String(name);
      ASSERT_TRUE(QFile::copy(kData + u'/' + QLatin1String(fixture), file));
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }
    TUNItag tag;
    ASSERT_TRUE(tag.ReadFromFile(music_.path() + QStringLiteral("/one.flac")));
    tag.FieldSet(fldTitle, QStringLiteral("Window Title"));
    ASSERT_TRUE(tag.SaveToFile());
    w_ = std::make_unique<TfrmMain>();
    // Every confirmation hook returns true, so no modal question blocks the test run.
    w_->confirmAbort = [](const QString&) { return true; };
    w_->confirm = [](const QString&) { return true; };
    w_->confirmDiscard = [](const QString&, bool*) { return true; };
    w_->resize(1100, 700);
    w_->show();
    Idle();
  }
  void TearDown() override {
    w_.reset();
    FreeSettings();
  }

  // Settings and music live in separate temporary folders, so the working list sees only the two
  // copied files.
  QTemporaryDir home_, music_;
  std::unique_ptr<TfrmMain> w_;
};

}  // namespace

TEST_F(EncodeWindowTest, ToolsMenuOpensTheWindowThatEncodesTheListedFiles) {
  ASSERT_TRUE(w_->SelectFolder(music_.path()));
  // After F7 the working list must hold both copies; otherwise the later queue check would be
  // meaningless.
  QTest::keyClick(w_->Grid(), Qt::Key_F7);
  Idle();
  ASSERT_EQ(w_->WorkingList().RowCount(), 2);

  QAction* menu = w_->MenuAction(QStringLiteral("miEncodeDecode"));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->isEnabled());
  menu->trigger();
  Idle();
  auto* win = w_->findChild<TfrmEncodeDecode*>(QStringLiteral("frmEncodeDecode"));
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(win->isVisible());
  win->SetJobKind(jkLame);
  EXPECT_EQ(win->windowTitle(), QStringLiteral("Encode with L.A.M.E"));
  // The MP4 file is not for the LAME job.
  EXPECT_EQ(win->QueuedFiles(), QStringList{music_.path() + QStringLiteral("/one.flac")});

  // A user preset made in the preset dialog becomes an entry of the configuration list.
  win->editPresets = [](int kind) {
    TfrmLAMEOptions dlg;
    dlg.askText = [](const QString&, const QString&, const QString&) { return QStringLiteral("Small"); };
    EXPECT_EQ(kind, int(jkLame));
    dlg.findChild<QPushButton*>(QStringLiteral("btnAdd"))->click();
    dlg.findChild<QComboBox*>(QStringLiteral("cbCBR"))->setCurrentIndex(8);  // 64 kbit/s
    dlg.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    return dlg.result() == QDialog::Accepted;
  };
  win->findChild<QPushButton*>(QStringLiteral("btnEdit"))->click();
  auto* config = win->findChild<QComboBox*>(QStringLiteral("cbConfig"));
  // Seven built-in entries plus the new preset, so "Small" is at index 7.
  ASSERT_EQ(config->count(), 8);
  EXPECT_EQ(config->itemText(7), QStringLiteral("Small"));
  config->setCurrentIndex(7);
  // shDelete removes each source after it is encoded. Location 0 puts the output next to the
  // source, which the music-folder target below relies on.
  win->findChild<QComboBox*>(QStringLiteral("cbSource"))->setCurrentIndex(shDelete);
  win->findChild<QComboBox*>(QStringLiteral("cbLocation"))->setCurrentIndex(0);

  // The spy is created before Start is clicked, and isEmpty is checked before waiting, so a job
  // that finishes quickly is not missed.
  QSignalSpy finished(win, &TfrmEncodeDecode::JobFinished);
  auto* start = win->findChild<QPushButton*>(QStringLiteral("btnStart"));
  ASSERT_TRUE(start->isEnabled());
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_FALSE(win->findChild<QPushButton*>(QStringLiteral("btnClose"))->isEnabled());
  EXPECT_FALSE(win->CloseJob());  // refused while the tool runs
  ASSERT_TRUE(!finished.isEmpty() || finished.wait(60000));

  const QString target = music_.path() + QStringLiteral("/one.mp3");
  ASSERT_TRUE(QFileInfo::exists(target));
  EXPECT_FALSE(QFileInfo::exists(music_.path() + QStringLiteral("/one.flac")));
  TUNItag check;
  ASSERT_TRUE(check.ReadFromFile(target));
  // The title set in SetUp must carry over from the FLAC source into the MP3.
  EXPECT_EQ(check.FieldGet(fldTitle), QStringLiteral("Window Title"));
  EXPECT_TRUE(win->QueuedFiles().isEmpty());
  const QString log = win->findChild<QPlainTextEdit*>(QStringLiteral("mmLog"))->toPlainText();
  EXPECT_TRUE(log.startsWith(QStringLiteral("Total size before : "))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("L.A.M.E switches -b 64"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("one.flac -> ") + target)) << log.toStdString();
  // Screenshots of both windows are saved to the build folder.
  w_->grab().save(QStringLiteral(ZEB_BUILD_DIR "/encode_main.png"));
  win->grab().save(QStringLiteral(ZEB_BUILD_DIR "/encode_window.png"));

  // Close: the row of the deleted source leaves the working list.
  EXPECT_TRUE(win->findChild<QPushButton*>(QStringLiteral("btnClose"))->isEnabled());
  // Closing removes the row of the deleted one.flac, leaving only the MP4 row.
  EXPECT_TRUE(win->CloseJob());
  EXPECT_EQ(w_->WorkingList().RowCount(), 1);
}
