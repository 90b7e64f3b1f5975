// The online album panel driven as a user drives it: the Online switch, a MusicBrainz search and a
// release opened from a loopback server, Apply onto four files, Update writing the tags (checked with
// mutagen), Undo; the freeDb page on a loopback CDDB server, locks, an album script, save-as and cue
// sheets.
#include "app/base/ini_file.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "gui/frm_main.h"
#include "online/freedb.h"
#include "online/musicbrainz.h"
#include "online/ui/online_panel.h"
#include "script/host/script_host.h"
#include "workbench/batch_jobs.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/working_list.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "main_window_test.h"
#include "online/cddb_servers.h"
// The loopback server's header adds a UTF-16 literal to a QString, which this Qt has no operator for.
namespace zeb::fake {
inline QString operator+(const char16_t* a, const QString& b) { return QString::fromUtf16(a) + b; }
inline QString operator+(const QString& a, const char16_t* b) { return a + QString::fromUtf16(b); }
}  // namespace zeb::fake
#include "online/mb_server.h"
#include "test_app.h"
#include "test_tools.h"

using namespace zeb;

namespace {

const QString kData = QStringLiteral(ZEB_TEST_DATA);

struct TFixture {
  const char* fixture;
  const char* name;
  const char* title;
};
const TFixture kFiles[] = {
    {"mp3/cbr128_stereo_44k.mp3", "01 a.mp3", "Old One"},
    {"flac/stereo_22k.flac", "02 b.flac", "Old Two"},
    {"ogg/vorbis_stereo.ogg", "03 c.ogg", "Old Three"},
    {"mp4/tagged_moovfirst.m4a", "04 d.m4a", "Old Four"},
};

// One value of a file as mutagen reads it ("easy" keys: title, artist, album, date).
QString Mutagen(const QString& file, const QString& key) {
  const QString code = QStringLiteral(
      "import sys, mutagen\n"
      "f = mutagen.File(sys.argv[1], easy=True)\n"
      "v = f.get(sys.argv[2]) if f is not None and f.tags is not None else None\n"
      "print(v[0] if v else '<none>')\n");
  return QString::fromUtf8(ToolOutput(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), code, file, key})).trimmed();
}

QString MutagenPictures(const QString& file) {
  const QString code = QStringLiteral(
      "import sys, mutagen\n"
      "f = mutagen.File(sys.argv[1])\n"
      "print(len(f.tags.getall('APIC')) if f.tags is not None else 0)\n");
  return QString::fromUtf8(ToolOutput(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), code, file})).trimmed();
}

class OnlinePanelTest : public MainWindowFolderTest {
 protected:
  void SetUp() override {
    MainWindowFolderTest::SetUp();
    if (HasFatalFailure()) return;
    album_ = music_.path() + QStringLiteral("/Night and Day");
    ASSERT_TRUE(QDir().mkpath(album_));
    TUNItag tag;
    int n = 0;
    for (const TFixture& f : kFiles) {
      const QString file = album_ + u'/' + QString::fromUtf8(f.name);
      ASSERT_TRUE(QFile::copy(kData + u'/' + QString::fromUtf8(f.fixture), file));
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
      ASSERT_TRUE(tag.ReadFromFile(file));
      tag.FieldSet(fldTrack, QString::number(++n));
      tag.FieldSet(fldArtist, QStringLiteral("Old Artist"));
      tag.FieldSet(fldTitle, QString::fromUtf8(f.title));
      tag.FieldSet(fldAlbum, QStringLiteral("Old Album"));
      ASSERT_TRUE(tag.SaveToFile()) << f.name;
    }
    w_ = std::make_unique<TfrmMain>();
    w_->confirmAbort = [](const QString&) { return true; };
    w_->confirm = [](const QString&) { return true; };
    w_->confirmDiscard = [](const QString&, bool*) { return true; };
    w_->showInfo = [](const QString&) {};
    w_->resize(1400, 900);
    w_->show();
    Idle();
    panel_ = w_->OnlinePanel();
    ASSERT_NE(panel_, nullptr);
    panel_->ask = [this](const QString& q, bool) {
      questions_ << q;
      return answer_;
    };
    panel_->message = [this](const QString& text) { messages_ << text; };
    ASSERT_TRUE(w_->SelectFolder(album_));
    QTest::keyClick(w_->Grid(), Qt::Key_F7);
    Idle();
    ASSERT_EQ(w_->WorkingList().RowCount(), 4);
  }

  bool WaitLookup(TOnlinePanel* panel, int ms = 20000) {
    if (!panel->Busy()) return true;
    QSignalSpy spy(panel, &TOnlinePanel::lookupFinished);
    return spy.wait(ms);
  }
  QString Cell(QTableWidget* g, int row, int col) { return g->item(row, col) ? g->item(row, col)->text() : QString(); }
  void Screenshot(const QString& name) {
    if (qEnvironmentVariableIsEmpty("ZEB_SCREENSHOT_DIR")) return;
    Idle();
    w_->grab().save(qEnvironmentVariable("ZEB_SCREENSHOT_DIR") + u'/' + name);
  }

  TOnlinePanel* panel_ = nullptr;
  QStringList questions_, messages_;
  int answer_ = 0;
};

TEST_F(OnlinePanelTest, MusicBrainzReleaseAppliedUpdatedAndUndone) {
  fake::TMbServer server;
  TWorkingList& list = w_->WorkingList();
  auto* pnlOnline = w_->findChild<QWidget*>(QStringLiteral("pnlOnline"));
  ASSERT_NE(pnlOnline, nullptr);
  EXPECT_TRUE(pnlOnline->isHidden());
  w_->SetOnlineMode(true);
  Idle();
  EXPECT_TRUE(w_->OnlineMode());
  EXPECT_FALSE(pnlOnline->isHidden());
  EXPECT_TRUE(w_->findChild<QWidget*>(QStringLiteral("pgcEditRight"))->isHidden());

  panel_->MusicBrainz()->SetServers(server.Base(), server.Base(), server.Base());
  panel_->Pages()->setCurrentIndex(TOnlinePanel::pgMusicbrainz);
  panel_->MbAlbum()->setText(QStringLiteral("Abbey Road"));
  panel_->MbRelevance()->setValue(0);
  panel_->Search();
  ASSERT_TRUE(WaitLookup(panel_));
  // The results, best score first; the first row was opened (the recorded service knows no such
  // release, so the album stays empty).
  QTableWidget* results = panel_->Results();
  ASSERT_GE(results->rowCount(), 3);
  EXPECT_EQ(Cell(results, 0, 0), QStringLiteral("100%"));
  EXPECT_EQ(Cell(results, 1, 0), QStringLiteral("95%"));
  EXPECT_EQ(w_->iCurrentTask, 0);

  // A row for the recorded release by "Anna Alpha & Bob Beta", opened with a double click.
  results->item(1, 1)->setText(QStringLiteral("Anna Alpha & Bob Beta"));
  results->item(1, 3)->setText(fake::kReleaseId);
  emit results->cellDoubleClicked(1, 0);
  ASSERT_TRUE(WaitLookup(panel_));
  EXPECT_EQ(w_->StatusText(0), QStringLiteral("Album info retrieved"));
  const TOnlineAlbum a = panel_->Album();
  EXPECT_EQ(a.artist, QStringLiteral("Anna Alpha & Bob Beta"));
  EXPECT_EQ(a.album, QStringLiteral("Night & Day"));
  EXPECT_EQ(a.year, QStringLiteral("1999"));
  EXPECT_EQ(a.extra[4], QStringLiteral("Test Label"));
  ASSERT_EQ(a.tracks.size(), 4u);
  // The album artist is the whole credit: a track credited to "Anna Alpha & Bob Beta" keeps its title,
  // other credits are added to theirs.
  EXPECT_EQ(a.tracks[0].title, QStringLiteral("First Song"));
  EXPECT_EQ(a.tracks[1].title, QStringLiteral("Second Song (Edit) - Anna Alpha feat. Xavier"));
  EXPECT_EQ(a.tracks[3].title, QStringLiteral("Disc Two Opener"));
  EXPECT_EQ(Cell(panel_->AlbumGrid(), 0, 3), OnlineDurationText(a.tracks[0].duration));
  EXPECT_EQ(OnlineDurationSeconds(a.tracks[0].duration) / 60, 3);
  EXPECT_FALSE(a.tracks[0].composer.isEmpty());
  EXPECT_GT(panel_->Credits()->rowCount(), 0);
  EXPECT_FALSE(panel_->Picture().isEmpty());  // the Cover Art Archive's front image
  Screenshot(QStringLiteral("online_panel.png"));

  // Apply (F5) while Online is on: row i takes album track i.
  QStringList files;
  for (int r = 1; r <= 4; ++r) files << list.RowFile(r);
  const QString picturesBefore = MutagenPictures(files[0]);
  w_->Apply();
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(list.Cell(r, QStringLiteral("%t")), a.tracks[std::size_t(r - 1)].title) << r;
    EXPECT_EQ(list.Cell(r, QStringLiteral("%a")), QStringLiteral("Anna Alpha & Bob Beta"));
    EXPECT_EQ(list.Cell(r, QStringLiteral("%l")), QStringLiteral("Night & Day"));
    EXPECT_TRUE(list.Cell(r, QStringLiteral("%r")).startsWith(QString::number(r))) << list.Cell(r, QStringLiteral("%r")).toStdString();
    EXPECT_EQ(list.Cell(r, QStringLiteral("result")), QStringLiteral("OK"));
  }
  // Nothing is written before Update.
  EXPECT_EQ(Mutagen(files[0], QStringLiteral("title")), QStringLiteral("Old One"));

  ASSERT_TRUE(w_->RunBatchJob(bjUpdate));
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(Mutagen(files[r], QStringLiteral("title")), a.tracks[std::size_t(r)].title) << files[r].toStdString();
    EXPECT_EQ(Mutagen(files[r], QStringLiteral("album")), QStringLiteral("Night & Day")) << files[r].toStdString();
    EXPECT_EQ(Mutagen(files[r], QStringLiteral("artist")), QStringLiteral("Anna Alpha & Bob Beta"));
  }
  EXPECT_EQ(MutagenPictures(files[0]), QStringLiteral("1"));  // the album cover replaced what the MP3 had

  w_->UndoBatch();
  Idle();
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(Mutagen(files[r], QStringLiteral("title")), QString::fromUtf8(kFiles[r].title)) << files[r].toStdString();
    EXPECT_EQ(Mutagen(files[r], QStringLiteral("album")), QStringLiteral("Old Album"));
  }
  EXPECT_EQ(MutagenPictures(files[0]), picturesBefore);
}

TEST_F(OnlinePanelTest, FreedbPageLocksAndNoMatch) {
  fake::TCddbpServer server;
  w_->SetOnlineMode(true);
  panel_->Pages()->setCurrentIndex(TOnlinePanel::pgFreedb);
  panel_->Servers()->setEditText(server.Entry());
  panel_->FromFiles()->setChecked(true);
  // The files' identifier is unknown to the server: no result.
  panel_->Search();
  ASSERT_TRUE(WaitLookup(panel_));
  EXPECT_EQ(panel_->Results()->rowCount(), 0);
  EXPECT_EQ(w_->StatusText(0), QStringLiteral("No album info available!"));
  EXPECT_EQ(w_->iCurrentTask, 0);

  // A known entry opened, with the artist locked.
  w_->bOnlLock[olArtist] = true;
  panel_->SetValue(QStringLiteral("Artist"), QStringLiteral("Kept"));
  EXPECT_EQ(panel_->Value(QStringLiteral("Artist")), QString());  // the setter respects the lock
  w_->bOnlLock[olArtist] = false;
  panel_->SetValue(QStringLiteral("Artist"), QStringLiteral("Kept"));
  w_->bOnlLock[olArtist] = true;
  QTableWidget* results = panel_->Results();
  results->setRowCount(1);
  results->setItem(0, 0, new QTableWidgetItem(QStringLiteral("rock")));
  results->setItem(0, 3, new QTableWidgetItem(QStringLiteral("06012c02")));
  panel_->OpenResult(0);
  ASSERT_TRUE(WaitLookup(panel_));
  const TOnlineAlbum a = panel_->Album();
  EXPECT_EQ(a.artist, QStringLiteral("Kept"));
  EXPECT_EQ(a.album, QStringLiteral("Exact Album"));
  EXPECT_EQ(a.year, QStringLiteral("1999"));
  ASSERT_EQ(a.tracks.size(), 2u);
  EXPECT_EQ(a.tracks[1].title, fake::kSecondTitle);
  EXPECT_EQ(Cell(panel_->AlbumGrid(), 1, 0), QStringLiteral("  2"));
  // Clear album values ignores the locks.
  panel_->OnlineClearAlbum(true);
  EXPECT_EQ(panel_->Album().artist, QString());
  EXPECT_EQ(panel_->AlbumTrackCount(), 0);
  w_->bOnlLock.fill(false);

  // Apply with an empty album grid: nothing per track is cleared.
  panel_->SetValue(QStringLiteral("Album"), QStringLiteral("Only Album"));
  w_->Apply();
  TWorkingList& list = w_->WorkingList();
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(list.Cell(r, QStringLiteral("%l")), QStringLiteral("Only Album"));
    EXPECT_EQ(list.Cell(r, QStringLiteral("%t")), QString::fromUtf8(kFiles[r - 1].title));
  }
}

TEST_F(OnlinePanelTest, AlbumScriptCueSheetSaveAsAndDummyRows) {
  w_->SetOnlineMode(true);
  TScriptHost host(skOnlineAlbum);
  QStringList out;
  const auto keep = ScriptDialogs().showMessage;
  ScriptDialogs().showMessage = [&out](const QString& text) { out << text; };
  host.SetText(QStringLiteral(
      "var s1, s2, s3, s4: string; f: extended;\n"
      "begin\n"
      "  on_Init(0);\n"
      "  on_setArtist('Script & Band'); on_setAlbum('Say \"Hi\"'); on_setLabel('Lbl');\n"
      "  on_addTrack('', 'One', 'Comp', '3:20.5'); on_addTrack('', '  ', '', '1:00'); on_addTrack('', 'Two', '', '100');\n"
      "  on_addCredit('Piano', 'P'); on_addCredit('', 'nobody');\n"
      "  on_getTrack(1, s1, s2, s3, s4, f);\n"
      "  ShowMessage(s2 + '|' + s3 + '|' + s4 + '|' + FormatFloat('0.0', f) + '|' + IntToStr(on_getGrdAlbumRowCount));\n"
      "  on_setIsVarious(true); if on_getIsVarious then ShowMessage(on_getLabel);\n"
      "  on_grdApplyRow(2, 1);\n"
      "end."));
  const bool compiled = host.CompileScript(true);
  ScriptDialogs().showMessage = keep;
  ASSERT_TRUE(compiled) << host.Results().join(u'\n').toStdString();
  ASSERT_EQ(out.size(), 2);
  EXPECT_EQ(out[0], QStringLiteral("One|Comp|03:20|200.5|2"));
  EXPECT_EQ(out[1], QStringLiteral("Lbl"));
  EXPECT_EQ(panel_->Credits()->rowCount(), 1);
  EXPECT_EQ(w_->WorkingList().Cell(1, QStringLiteral("%t")), QStringLiteral("Two"));
  panel_->SetVariousArtists(false);

  // Cue sheet: quotes in titles become apostrophes.
  const QString cue = panel_->SaveCue(music_.path() + QStringLiteral("/sheet"));
  ASSERT_EQ(cue, music_.path() + QStringLiteral("/sheet.cue"));
  QFile cueFile(cue);
  ASSERT_TRUE(cueFile.open(QIODevice::ReadOnly));
  const QString sheet = QString::fromUtf8(cueFile.readAll());
  EXPECT_TRUE(sheet.contains(QStringLiteral("TITLE \"Say 'Hi'\"\r\n"))) << sheet.toStdString();
  EXPECT_TRUE(sheet.contains(QStringLiteral("INDEX 01 03:20:38"))) << sheet.toStdString();

  // Save as: the name keeps "&", an existing file is replaced only after a Yes.
  const QString saved = panel_->OnlineSaveAs(1, true, -1, QStringLiteral("%A% credits"));
  EXPECT_EQ(saved, album_ + QStringLiteral("/Script & Band credits.txt"));
  EXPECT_TRUE(QFileInfo::exists(saved));
  EXPECT_EQ(panel_->OnlineSaveAs(1, true, -1, QStringLiteral("%A% credits")), QString());  // silent: kept
  answer_ = 1;
  EXPECT_EQ(panel_->OnlineSaveAs(1, false, -1, QStringLiteral("%A% credits")), QString());
  EXPECT_EQ(questions_.size(), 1);
  answer_ = 0;
  EXPECT_EQ(panel_->OnlineSaveAs(1, false, -1, QStringLiteral("%A% credits")), saved);
  EXPECT_TRUE(messages_.last().startsWith(QStringLiteral("Credits saved as \r\n")));
  // The picture is saved with the extension of its content.
  QFile png(kData + QStringLiteral("/musicbrainz/front.png"));
  ASSERT_TRUE(png.open(QIODevice::ReadOnly));
  ASSERT_TRUE(panel_->LoadPicture(png.readAll()));
  EXPECT_EQ(panel_->OnlineSaveAs(2, true, 1, QString()), album_ + QStringLiteral("/folder.png"));

  // Dummy rows: one before row 1; its placeholder file names album track 1.
  w_->Grid()->SetCurrentRow(1);
  panel_->InsertDummy();
  TWorkingList& list = w_->WorkingList();
  ASSERT_EQ(list.RowCount(), 5);
  EXPECT_EQ(list.Cell(1, QStringLiteral("clr_flg")), QStringLiteral("99"));
  const QStringList made = panel_->SaveDummiesAsFiles();
  ASSERT_EQ(made.size(), 1);
  EXPECT_EQ(made[0], QStringLiteral("Say Hi - 01 - One.toget"));  // the quotes cannot be in a name
  EXPECT_TRUE(QFileInfo::exists(album_ + u'/' + made[0]));
  panel_->RemoveDummies();
  EXPECT_EQ(list.RowCount(), 4);
}

}  // namespace
