// The library's job windows as a user drives them: the batch job's four pages (with Escape half-way),
// parse lists, delete and zap, maintenance and "Modify key fields...", each checked in the database
// and, where files change, in the files.
#include "library/lib_page_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>

#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "library/lib_jobs.h"
#include "library/ui/frm_lib.h"
#include "library/ui/frm_lib_batch.h"
#include "library/ui/frm_lib_maintenance.h"
#include "library/ui/frm_lib_modify.h"
#include "library/ui/frm_lib_parse.h"
#include "library/ui/frm_lib_remove.h"
#include "test_app.h"

using namespace zeb;
using namespace zeb::test;

namespace {

// A tag value as mutagen reads it from the file (the ID3 frame's first text; TCON as a genre name).
QString MutagenFrame(const QString& file, const QString& frame) {
  // Runs python3 with a short script that loads the file's ID3 tag and prints the first text of
  // the named frame, or an empty string when the frame is absent; this reads the file through
  // mutagen, not through the program's own tag code.
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import sys, mutagen.id3\n"
                          "t = mutagen.id3.ID3(sys.argv[1])\n"
                          "f = t.getall(sys.argv[2])\n"
                          "v = (f[0].genres if sys.argv[2] == 'TCON' else f[0].text) if f else ['']\n"
                          "sys.stdout.write(str(v[0]))\n"),
           file, frame});
  // A timeout after 20 seconds gives a marker text that fails any comparison with a real value;
  // only standard output is read, as UTF-8.
  if (!p.waitForFinished(20000)) return QStringLiteral("<mutagen timed out>");
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Fixture for the job windows: builds and scans a small library, keeps one library page for the
// whole test and collects the questions and messages the windows would show.
class FrmLibJobs : public LibPageFixture {
 protected:
  // The page is destroyed first, before the base tear-down closes the library it reads.
  void TearDown() override {
    page_.reset();
    LibPageFixture::TearDown();
  }

  // Tracks "01".."0n" of artist Abba, album Gold (genre Pop), scanned into the library; the page shows
  // them all, by track id.
  QStringList Library(int n) {
    QStringList files;
    // Numbers are padded to two digits (01.mp3, 02.mp3, ...), so file names sort in number order.
    for (int i = 1; i <= n; ++i)
      files << Track(QStringLiteral("Abba/Gold/%1.mp3").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Abba"),
                     QStringLiteral("Gold"), QStringLiteral("Song %1").arg(i),
                     [](TUNItag& t) { t.FieldSet(fldGenre, QStringLiteral("Pop")); });
    // A fresh updater scans just these files; the page is then created or refreshed.
    TLIBUpdater u(lib);
    Scan(u, files);
    ShowAll();
    return files;
  }
  // Creates the page on first use and reuses it after that; where sets the base condition for the
  // refresh. The sort by title puts Song 1 at row 0, which the row indexes in SelectRows calls
  // rely on.
  void ShowAll(const TLibWhere& where = {}) {
    if (!page_) page_ = std::make_unique<TfrmLIB>(lib);
    page_->sBasicWHERE = where;
    EXPECT_TRUE(page_->RefreshGridData(QStringLiteral("All"), false));
    page_->Grid()->sortByColumn(page_->Model().Columns().indexOf(QStringLiteral("title")), Qt::AscendingOrder);
  }
  // Selects whole rows by index in the current sort and makes the first of them current without
  // changing the selection; rows must not be empty.
  void SelectRows(const QList<int>& rows) {
    page_->Grid()->clearSelection();
    for (int r : rows)
      page_->Grid()->selectionModel()->select(page_->Model().index(r, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    page_->Grid()->selectionModel()->setCurrentIndex(page_->Model().index(rows.first(), 0), QItemSelectionModel::NoUpdate);
  }
  // Runs sql and returns the first column of each result row in the order returned.
  QStringList Column(const QString& sql) {
    QStringList values;
    QSqlQuery q(lib.Db());
    EXPECT_TRUE(q.exec(sql)) << qPrintable(q.lastError().text());
    while (q.next()) values << q.value(0).toString();
    return values;
  }
  // A batch window whose questions are answered yes and whose messages are kept.
  std::unique_ptr<TfrmLibbatchJobs> Batch() {
    // Questions go to questions_ and messages to messages_, which tests clear between runs where
    // the counts matter.
    auto w = std::make_unique<TfrmLibbatchJobs>(lib, *page_);
    w->askYesNo = [this](const QString& q) {
      questions_ << q;
      return true;
    };
    w->showMessage = [this](const QString& t) { messages_ << t; };
    return w;
  }
  // Switches the pcJobs tab widget to the page whose index a pg constant gives.
  static void SetPage(TfrmLibbatchJobs& w, int page) {
    w.findChild<QTabWidget*>(QStringLiteral("pcJobs"))->setCurrentIndex(page);
  }
  // Finds the list item whose code is stored under UserRole + 1 and ticks or clears it; an unknown
  // code is a test failure.
  static void TickItem(TfrmLibbatchJobs& w, const QString& code, bool on) {
    auto* list = w.findChild<QListWidget*>(QStringLiteral("lstTagItems"));
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->data(Qt::UserRole + 1).toString() == code) {
        list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        return;
      }
    ADD_FAILURE() << "no item " << qPrintable(code);
  }
  // Clicks a push button found by object name; a missing button ends only this helper with a
  // failure, not the test.
  static void Click(QWidget& w, const char* name) {
    auto* b = w.findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }

  // Shared page, created by ShowAll and dropped in TearDown.
  std::unique_ptr<TfrmLIB> page_;
  QStringList questions_, messages_;
};

TEST_F(FrmLibJobs, ReplaceSetsTheColumnAndTheTagAndAFileThatCannotBeReadFailsItsRow) {
  const QStringList files = Library(3);
  ASSERT_EQ(page_->Model().rowCount(), 3);
  // Song 2's file is gone: its tag cannot be read, so its row keeps its values.
  ASSERT_TRUE(QFile::remove(files[1]));
  auto w = Batch();
  SetPage(*w, TfrmLibbatchJobs::pgReplace);
  // Typing a value ticks the field.
  auto* genre = w->findChild<QComboBox*>(QStringLiteral("edReplace_genre"));
  ASSERT_NE(genre, nullptr);
  genre->setEditText(QStringLiteral("Jazz"));
  auto* publisher = w->findChild<QLineEdit*>(QStringLiteral("edReplace_publisher"));
  ASSERT_NE(publisher, nullptr);
  // A value with an apostrophe, which must survive both the database write and the tag write.
  QTest::keyClicks(publisher, QStringLiteral("It's Ours"));
  EXPECT_TRUE(w->findChild<QCheckBox*>(QStringLiteral("chkReplUpdTags"))->isChecked());  // the default
  // Exactly one confirmation is asked before the job runs.
  Click(*w, "btnStart");
  EXPECT_EQ(questions_, QStringList{GetMsg(QStringLiteral("msgLBTX"))});
  ASSERT_EQ(messages_.size(), 1);
  // Two rows done and one failed, the row whose file is gone.
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("Records affected : 2\nFailed : 1"))) << qPrintable(messages_[0]);
  EXPECT_EQ(w->Result().failed, 1);
  // Ordered by title, Song 1 to Song 3; Song 2 keeps Pop and no publisher.
  EXPECT_EQ(Column(QStringLiteral("SELECT genre || '|' || ifnull(publisher, '') FROM trk ORDER BY title")),
            (QStringList{"Jazz|It's Ours", "Pop|", "Jazz|It's Ours"}));
  // The two remaining files now carry the new genre in their tags.
  EXPECT_EQ(MutagenFrame(files[0], QStringLiteral("TCON")), QStringLiteral("Jazz"));
  EXPECT_EQ(MutagenFrame(files[2], QStringLiteral("TCON")), QStringLiteral("Jazz"));
  // The grid shows the new values.
  EXPECT_EQ(page_->Model().Value(0, QStringLiteral("genre")).toString(), QStringLiteral("Jazz"));
  EXPECT_FALSE(LogEntries().empty());  // the failure is in the event log

  // Nothing ticked: nothing to do, nothing asked.
  auto again = Batch();
  questions_.clear();
  messages_.clear();
  Click(*again, "btnStart");
  EXPECT_TRUE(questions_.isEmpty());
  // Only the nothing-to-do message is shown.
  EXPECT_EQ(messages_, QStringList{GetMsg(QStringLiteral("msgNODO"))});
}

TEST_F(FrmLibJobs, UpdateTagWritesTheTickedLibraryValuesIntoTheSelectedFilesAndKeepsTheTicks) {
  const QStringList files = Library(3);
  // The library values now differ from the files' tags: the titles get " (live)", the genre Rock,
  // and a composer is set.
  Sql(QStringLiteral("UPDATE trk SET title = title || ' (live)', genre = 'Rock', composer = 'Benny'"));
  ShowAll();
  SelectRows({0, 2});  // Song 1 and Song 3
  {
    auto w = Batch();
    // Selected-only is on by default, so the job touches rows 0 and 2 only.
    EXPECT_TRUE(w->findChild<QCheckBox*>(QStringLiteral("chkSelectedOnly"))->isChecked());
    SetPage(*w, TfrmLibbatchJobs::pgUpdateTag);
    // T and O select title and composer, as the frames read below show; genre stays unticked.
    TickItem(*w, QStringLiteral("T"), true);
    TickItem(*w, QStringLiteral("O"), true);
    Click(*w, "btnStart");
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_EQ(messages_[0], QStringLiteral("Records affected : 2"));
    w->close();
  }
  EXPECT_EQ(MutagenFrame(files[0], QStringLiteral("TIT2")), QStringLiteral("Song 1 (live)"));
  EXPECT_EQ(MutagenFrame(files[0], QStringLiteral("TCOM")), QStringLiteral("Benny"));
  EXPECT_EQ(MutagenFrame(files[0], QStringLiteral("TCON")), QStringLiteral("Pop"));  // not ticked
  EXPECT_EQ(MutagenFrame(files[1], QStringLiteral("TIT2")), QStringLiteral("Song 2"));  // not selected
  EXPECT_EQ(MutagenFrame(files[2], QStringLiteral("TIT2")), QStringLiteral("Song 3 (live)"));
  // The files' changes are one batch: undoing it gives the files back as they were.
  EXPECT_EQ(LastBatchCaption(), TLibBatchRunner::BatchCaption(TfrmLibbatchJobs::pgUpdateTag));
  // UndoLastBatch restores both files; problems collects any file it could not restore.
  QStringList problems;
  EXPECT_TRUE(UndoLastBatch(&problems)) << qPrintable(problems.join(u'|'));
  EXPECT_EQ(MutagenFrame(files[0], QStringLiteral("TIT2")), QStringLiteral("Song 1"));
  // Song 3 had no composer before, so after the undo the frame is absent and reads as empty.
  EXPECT_EQ(MutagenFrame(files[2], QStringLiteral("TCOM")), QString());
  // The ticks (title is item 3, composer item 15) and the window's bounds are kept for next time.
  EXPECT_EQ(LibIni().ReadString(QStringLiteral("batch"), QStringLiteral("fld"), QString()).left(15),
            QStringLiteral("001000000000001"));
  EXPECT_GT(LibIni().ReadInteger(QStringLiteral("batch"), QStringLiteral("form-width"), -1), 0);
  // A new window reads the ticks back: item 2 (title) ticked, item 0 not.
  auto next = Batch();
  auto* list = next->findChild<QListWidget*>(QStringLiteral("lstTagItems"));
  EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
  EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
}

TEST_F(FrmLibJobs, UpdateTagTakesTheAlbumsCommentWhereTheTrackHasNoneAndFailsAMissingFile) {
  const QStringList files = Library(3);
  // Every album row gets the text Their best; only Song 2 has a comment of its own.
  Sql(QStringLiteral("UPDATE alb SET review = 'Their best'"));
  Sql(QStringLiteral("UPDATE trk SET comment = CASE title WHEN 'Song 2' THEN 'Own words' ELSE '' END"));
  // Song 3's file is removed, so its row fails.
  ASSERT_TRUE(QFile::remove(files[2]));
  ShowAll();
  auto w = Batch();
  SetPage(*w, TfrmLibbatchJobs::pgUpdateTag);
  auto* none = w->findChild<QPushButton*>(QStringLiteral("btnUncheckAll"));
  // Clears every item so only the comment item, code C, is written.
  QTest::mouseClick(none, Qt::LeftButton);
  TickItem(*w, QStringLiteral("C"), true);
  auto* onEmpty = w->findChild<QCheckBox*>(QStringLiteral("chkUseAlbOnEmpty"));
  EXPECT_FALSE(onEmpty->isEnabled());  // only with "Prefer album fields"
  w->findChild<QCheckBox*>(QStringLiteral("chkUseAlb"))->setChecked(true);
  EXPECT_TRUE(onEmpty->isEnabled());
  onEmpty->setChecked(true);
  Click(*w, "btnStart");
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("Records affected : 2\nFailed : 1"))) << qPrintable(messages_[0]);
  // Song 1's comment is empty, so the album's text goes into its file; Song 2 keeps its own words.
  EXPECT_EQ(MutagenFrame(files[0], QStringLiteral("COMM")), QStringLiteral("Their best"));
  EXPECT_EQ(MutagenFrame(files[1], QStringLiteral("COMM")), QStringLiteral("Own words"));
  w->close();
  // The on-empty choice is stored in the batch section once the window is closed.
  EXPECT_TRUE(LibIni().ReadBool(QStringLiteral("batch"), QStringLiteral("tag_usealb_onempty"), false));
}

TEST_F(FrmLibJobs, EscapeHalfWayEndsTheJobAfterTheCurrentRowWithEveryFinishedRowStored) {
  Library(6);
  auto w = Batch();
  SetPage(*w, TfrmLibbatchJobs::pgReplace);
  // Tag writing is off, so only the mood column in the database changes.
  w->findChild<QCheckBox*>(QStringLiteral("chkReplUpdTags"))->setChecked(false);
  w->findChild<QComboBox*>(QStringLiteral("edReplace_mood"))->setEditText(QStringLiteral("Calm"));
  // Escape arrives while the third row is being worked on.
  w->prepareRunner = [&](TLibBatchRunner& runner) {
    runner.groupRows = 2;
    // Keeps the window's own progress callback and calls it first so its display and abort
    // handling still run; Escape is pressed when index reaches 2, the third row.
    TLibJobProgress shown = runner.progress;
    runner.progress = [&, shown](int index, int count, const QString& text) {
      const bool go = shown(index, count, text);
      if (index == 2) {
        EXPECT_TRUE(w->Working());
        QTest::keyClick(w.get(), Qt::Key_Escape);
      }
      return go;
    };
  };
  Click(*w, "btnStart");
  EXPECT_FALSE(w->Working());
  // Two questions: the start confirmation and the abort confirmation that Escape brings up.
  EXPECT_EQ(questions_, (QStringList{GetMsg(QStringLiteral("msgLBTX")), GetMsg(QStringLiteral("msgABORT"))}));
  EXPECT_TRUE(w->Result().aborted);
  // The row being worked on when Escape came is finished, so three rows are done and stored.
  EXPECT_EQ(w->Result().done, 3);
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("Records affected : 3"))) << qPrintable(messages_[0]);
  // Ordered by title: Songs 1 to 3 got Calm, Songs 4 to 6 keep no mood.
  EXPECT_EQ(Column(QStringLiteral("SELECT ifnull(mood, '') FROM trk ORDER BY title")),
            (QStringList{"Calm", "Calm", "Calm", "", "", ""}));
  // Start is enabled again and Abort disabled once the job has ended.
  EXPECT_TRUE(w->findChild<QPushButton*>(QStringLiteral("btnStart"))->isEnabled());
  EXPECT_FALSE(w->findChild<QPushButton*>(QStringLiteral("btnAbort"))->isEnabled());
}

TEST_F(FrmLibJobs, CleanDeletesOrFlagsMissingFilesOfTheTickedDriveTypesButNotOnUnmountedVolumes) {
  struct Case {
    bool flag;
    QStringList titles;  // after the job, with their flags
  };
  // Expected titles with their flags: deleting drops Song 1, flagging keeps it marked gone.
  const Case cases[] = {
      {false, {"Song 2|", "Song 3|", "Song 4|"}},
      {true, {"Song 1|gone", "Song 2|", "Song 3|", "Song 4|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag ? "flag" : "delete");
    // Each case starts from empty tables, so Library scans a fresh set of four.
    Sql(QStringLiteral("DELETE FROM trk"));
    Sql(QStringLiteral("DELETE FROM vol"));
    const QStringList files = Library(4);
    // Song 1 is missing on a removable volume; Song 2 is missing on a fixed one (not ticked); Song 3 lies
    // on a removable disk that is not plugged in; Song 4 is there.
    Sql(QStringLiteral("UPDATE vol SET type = 'Removable'"));
    // Adds an unplugged removable volume and a fixed volume whose drive is the folder above music.
    Sql(QStringLiteral("INSERT INTO vol (drive, serial, name, volume, type) VALUES "
                       "('/media/zeb-unplugged-disk/', 'X1', 'Away', 'AWAY', 'Removable'), "
                       "('%1/', 'X2', 'Fixed', 'FIX', 'Fixed')").arg(QFileInfo(music).absolutePath()));
    // Song 2 moves to the fixed volume under a path that does not exist, so its file is missing
    // too.
    Sql(QStringLiteral("UPDATE trk SET vol_id = (SELECT id FROM vol WHERE serial = 'X2'), "
                       "path = path || '-moved' WHERE title = 'Song 2'"));
    Sql(QStringLiteral("UPDATE trk SET vol_id = (SELECT id FROM vol WHERE serial = 'X1') WHERE title = 'Song 3'"));
    // Song 1 stays on the music volume, now typed Removable, with its file gone.
    ASSERT_TRUE(QFile::remove(files[0]));
    ShowAll();
    auto w = Batch();
    SetPage(*w, TfrmLibbatchJobs::pgClean);
    w->findChild<QCheckBox*>(QStringLiteral("chkFixed"))->setChecked(false);
    w->findChild<QCheckBox*>(QStringLiteral("chkNetwork"))->setChecked(false);
    w->findChild<QCheckBox*>(QStringLiteral("chkRemovable"))->setChecked(true);
    w->findChild<QRadioButton*>(QLatin1String(c.flag ? "rbFlag" : "rbDelete"))->setChecked(true);
    w->findChild<QLineEdit*>(QStringLiteral("edFlagText"))->setText(QStringLiteral("gone"));
    // The fixture's own volume counts as mounted wherever the test runs.
    w->prepareRunner = [this](TLibBatchRunner& r) {
      // A drive counts as mounted when music's absolute path starts with it, which the unplugged
      // drive's path does not do for the temporary music folder, so Song 3 is skipped.
      r.volumeMounted = [this](const QString& drive) { return QDir(music).absolutePath().startsWith(drive); };
    };
    messages_.clear();
    Click(*w, "btnStart");
    ASSERT_EQ(messages_.size(), 1);
    // One row handled (Song 1) and one skipped (Song 3); Song 2 is on a fixed volume, whose type
    // is not ticked.
    EXPECT_EQ(messages_[0], QStringLiteral("Records affected : 1\nSkipped, volume not mounted : 1"));
    EXPECT_EQ(Column(QStringLiteral("SELECT title || '|' || ifnull(flagged, '') FROM trk ORDER BY title")), c.titles);
    EXPECT_EQ(page_->Model().rowCount(), c.titles.size());  // the grid fetched again
    w->close();
    // The default passed is the opposite of the expected value, so a pass proves the setting was
    // stored.
    EXPECT_EQ(LibIni().ReadBool(QStringLiteral("NAfiles"), QStringLiteral("flag"), !c.flag), c.flag);
    EXPECT_TRUE(LibIni().ReadBool(QStringLiteral("NAfiles"), QStringLiteral("removable"), false));
  }
}

TEST_F(FrmLibJobs, CopyRecreatesTheFoldersAndAnExistingTargetFailsWithoutOverwrite) {
  const QStringList files = Library(2);
  const QString target = dir.filePath(QStringLiteral("copies"));
  auto w = Batch();
  SetPage(*w, TfrmLibbatchJobs::pgCopy);
  w->findChild<QLineEdit*>(QStringLiteral("edCopyFolder"))->setText(target);
  // ForceDirs rebuilds each file's folder path, taken below the drive root, inside the target.
  w->findChild<QCheckBox*>(QStringLiteral("chkForceDirs"))->setChecked(true);
  Click(*w, "btnStart");
  // The source folder without the drive root; for example root / and folder /t/music/Abba/Gold
  // give t/music/Abba/Gold.
  const QString below = QFileInfo(files[0]).absolutePath().mid(LibDriveInfo(music).root.size());
  for (const QString& f : files)
    EXPECT_TRUE(QFile::exists(target + u'/' + below + u'/' + QFileInfo(f).fileName())) << qPrintable(below);
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_EQ(messages_[0], QStringLiteral("Records affected : 2"));
  // Again: the copies are there and may not be replaced.
  messages_.clear();
  // The same job again finds both copies present and fails each.
  Click(*w, "btnStart");
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("Records affected : 0\nFailed : 2"))) << qPrintable(messages_[0]);
  // No folder: said so, nothing asked.
  w->findChild<QLineEdit*>(QStringLiteral("edCopyFolder"))->clear();
  questions_.clear();
  Click(*w, "btnStart");
  // Without a folder the job stops before the confirmation question.
  EXPECT_TRUE(questions_.isEmpty());
}

TEST_F(FrmLibJobs, ParseListsSplitsAtTheSeparatorsAndKeepsTheChoices) {
  Library(2);
  // Song 1's genre mixes the ; and , separators and holds rock twice in different case.
  Sql(QStringLiteral("UPDATE trk SET genre = 'Rock; Pop,rock' WHERE title = 'Song 1'"));
  {
    TfrmLIBParse w(lib);
    QStringList messages;
    w.showMessage = [&](const QString& t) { messages << t; };
    auto* grid = w.findChild<QTableWidget*>(QStringLiteral("grdFields"));
    ASSERT_NE(grid, nullptr);
    ASSERT_GE(grid->rowCount(), 5);
    // Clears every field so the first Start has nothing to do.
    for (int r = 0; r < grid->rowCount(); ++r) grid->item(r, 0)->setCheckState(Qt::Unchecked);
    Click(w, "btnStart");
    EXPECT_EQ(messages, QStringList{GetMsg(QStringLiteral("msgNODO"))});
    // Row 0 is the genre field, shown with the caption the placeholder expands to.
    ASSERT_EQ(grid->item(0, 0)->text(), ExpandPlaceholders(QStringLiteral("_fld_G_")));
    grid->item(0, 0)->setCheckState(Qt::Checked);
    // Both ; and , act as separators.
    grid->item(0, 1)->setText(QStringLiteral(";,"));
    Click(w, "btnStart");
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lblStatus"))->text(), GetMsg(QStringLiteral("msgMTAGU")));
    Click(w, "btnClose");
  }
  // The list entries with id 8 are Pop and Rock, each once: the lower-case rock does not make a
  // third entry, and the spaces after the separators are not kept.
  EXPECT_EQ(Column(QStringLiteral("SELECT name FROM lst WHERE id = 8 ORDER BY name")), (QStringList{"Pop", "Rock"}));
  // The next opening shows the choices made.
  TfrmLIBParse again(lib);
  auto* grid = again.findChild<QTableWidget*>(QStringLiteral("grdFields"));
  EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral(";,"));
  EXPECT_EQ(grid->item(0, 0)->checkState(), Qt::Checked);
  EXPECT_EQ(grid->item(1, 0)->checkState(), Qt::Unchecked);
}

TEST_F(FrmLibJobs, DeleteRemovesTheCurrentSetAndZapEmptiesTheChosenTables) {
  Library(3);
  // The current set: the tracks titled Song 2 (the library page's menu opens the window).
  ShowAll({QStringLiteral("title = ?"), {QStringLiteral("Song 2")}});
  ASSERT_EQ(page_->Model().rowCount(), 1);
  // Runs when the page opens its job window: replaces the window's prompts and clicks Start from a
  // zero-delay timer, so the click happens while the window's event loop is running.
  page_->jobWindowShown = [this](QDialog& d) {
    auto& w = dynamic_cast<TfrmLIBRemove&>(d);
    w.askYesNo = [this](const QString& q) {
      questions_ << q;
      return true;
    };
    w.showMessage = [this](const QString& t) { messages_ << t; };
    EXPECT_TRUE(w.findChild<QRadioButton*>(QStringLiteral("rbCurrent"))->isChecked());
    QTimer::singleShot(0, &w, [&w] { QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnStart")), Qt::LeftButton); });
  };
  // Action 5 opens the remove window, as the cast in the callback requires.
  page_->menuActions(5);
  // Two questions, both answered yes, before the row is removed.
  EXPECT_EQ(questions_, (QStringList{GetMsg(QStringLiteral("msgLREM")), GetMsg(QStringLiteral("msgBTAGD"))}));
  EXPECT_EQ(messages_, QStringList{QStringLiteral("Records affected : 1")});
  EXPECT_EQ(Column(QStringLiteral("SELECT title FROM trk ORDER BY title")), (QStringList{"Song 1", "Song 3"}));
  // The grid is fetched again and its only track is gone.
  EXPECT_EQ(page_->Model().rowCount(), 0);

  struct Case {
    bool albums, artists, volumes;
    int art, alb, vol;
  };
  // Zapping albums alone leaves one artist and one volume; with artists and volumes ticked too,
  // every table ends up empty.
  const Case cases[] = {{true, false, false, 1, 0, 1}, {true, true, true, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.artists ? "albums, artists, volumes" : "albums");
    Library(2);
    SelectRows({0});
    TfrmLIBRemove w(lib, *page_);
    w.askYesNo = [](const QString&) { return true; };
    w.showMessage = [](const QString&) {};
    auto* zap = w.findChild<QRadioButton*>(QStringLiteral("rbZap"));
    auto* artists = w.findChild<QCheckBox*>(QStringLiteral("chkArtists"));
    QTest::mouseClick(zap, Qt::LeftButton);
    EXPECT_FALSE(artists->isEnabled());  // only with the albums
    // Albums is set before Artists, which is enabled only with it.
    w.findChild<QCheckBox*>(QStringLiteral("chkAlbums"))->setChecked(c.albums);
    artists->setChecked(c.artists);
    w.findChild<QCheckBox*>(QStringLiteral("chkVolumes"))->setChecked(c.volumes);
    // Started directly; every track goes although only row 0 is selected.
    EXPECT_TRUE(w.Start());
    EXPECT_EQ(Count(QStringLiteral("trk")), 0);
    EXPECT_EQ(Count(QStringLiteral("art")), c.art);
    EXPECT_EQ(Count(QStringLiteral("alb")), c.alb);
    EXPECT_EQ(Count(QStringLiteral("vol")), c.vol);
    EXPECT_EQ(page_->Model().rowCount(), 0);
  }
}

TEST_F(FrmLibJobs, MaintenanceRemovesOrphansLogsEachTaskAndCompacts) {
  Library(2);
  // An artist with no albums and an album with no tracks: the orphans the job should remove.
  Sql(QStringLiteral("INSERT INTO art (name) VALUES ('Nobody')"));
  Sql(QStringLiteral("INSERT INTO alb (art_id, name) VALUES ((SELECT id FROM art WHERE name = 'Abba'), 'Empty')"));
  QString log;
  page_->jobWindowShown = [&log](QDialog& d) {
    auto& w = dynamic_cast<TfrmLIBMaintenance&>(d);
    // Any message during the run fails the test.
    w.showMessage = [](const QString& t) { ADD_FAILURE() << qPrintable(t); };
    // Volumes are ticked too, but the one volume still has tracks, so none is deleted.
    w.findChild<QCheckBox*>(QStringLiteral("chkVolumes"))->setChecked(true);
    QTimer::singleShot(0, &w, [&w, &log] {
      EXPECT_TRUE(w.Start());
      log = w.LogText();
      w.findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
    });
  };
  // Action 6 opens the maintenance window.
  page_->menuActions(6);
  EXPECT_TRUE(log.contains(QStringLiteral("Remove obsolete albums\n  1 record(s) deleted\n"))) << qPrintable(log);
  EXPECT_TRUE(log.contains(QStringLiteral("Remove obsolete artists\n  1 record(s) deleted\n"))) << qPrintable(log);
  EXPECT_TRUE(log.contains(QStringLiteral("Remove obsolete volumes\n  0 record(s) deleted\n"))) << qPrintable(log);
  // The compaction line reports the size before and after.
  EXPECT_TRUE(log.contains(QStringLiteral(" bytes -> "))) << qPrintable(log);
  EXPECT_EQ(Column(QStringLiteral("SELECT name FROM art")), QStringList{"Abba"});
  EXPECT_EQ(Column(QStringLiteral("SELECT name FROM alb")), QStringList{"Gold"});
  EXPECT_EQ(page_->Model().rowCount(), 2);  // the grid reads the library again
}

TEST_F(FrmLibJobs, ModifyKeyFieldsMovesTracksToANewArtistOrAnExistingAlbum) {
  Library(3);
  // A Queen track in its own folder, scanned separately so Abba's three rows stay as they are.
  Track(QStringLiteral("Queen/Jazz/1.mp3"), QStringLiteral("Queen"), QStringLiteral("Jazz"), QStringLiteral("Mustapha"));
  {
    TLIBUpdater u(lib);
    Scan(u, {music + QStringLiteral("/Queen/Jazz/1.mp3")});
  }
  ShowAll();
  // Song 1 and Song 2 to a new artist, from the grid's menu.
  SelectRows({1, 2});
  QMenu menu;
  page_->AddJobGridCommands(menu);
  QAction* modify = menu.findChild<QAction*>(QStringLiteral("miModifyKeyFields"));
  ASSERT_NE(modify, nullptr);
  // The grid menu offers the command, enabled while rows are selected.
  ASSERT_TRUE(modify->isEnabled());
  page_->jobWindowShown = [this](QDialog& d) {
    auto& w = dynamic_cast<TfrmLIBModify&>(d);
    w.askYesNo = [this](const QString& q) {
      questions_ << q;
      return true;
    };
    w.showMessage = [this](const QString& t) { messages_ << t; };
    // The pickers start at the current row's artist and album.
    EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("cbArtist"))->currentText(), QStringLiteral("Abba"));
    EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("cbAlbum"))->currentText(), QStringLiteral("Gold"));
    w.findChild<QRadioButton*>(QStringLiteral("rbNew"))->setChecked(true);
    QTest::keyClicks(w.findChild<QLineEdit*>(QStringLiteral("edNewArtist")), QStringLiteral("The Abba Band"));
    QTimer::singleShot(0, &w, [&w] { QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnStart")), Qt::LeftButton); });
  };
  modify->trigger();
  // One confirmation and no messages: the move went through.
  EXPECT_EQ(questions_, QStringList{GetMsg(QStringLiteral("msgLCLR"))});
  EXPECT_TRUE(messages_.isEmpty()) << qPrintable(messages_.join(u'|'));
  // Each track with its artist, its album and that album's own artist, so a mismatch between track
  // and album shows.
  const QString byTitle = QStringLiteral(
      "SELECT trk.title || '|' || art.name || '|' || alb.name || '|' || (SELECT name FROM art a WHERE a.id = alb.art_id) "
      "FROM trk JOIN art ON art.id = trk.art_id JOIN alb ON alb.id = trk.alb_id ORDER BY trk.title");
  // The moved tracks' album belongs to their new artist.
  EXPECT_EQ(Column(byTitle), (QStringList{"Mustapha|Queen|Jazz|Queen", "Song 1|The Abba Band|Gold|The Abba Band",
                                          "Song 2|The Abba Band|Gold|The Abba Band", "Song 3|Abba|Gold|Abba"}));
  // Maintenance afterwards keeps every track.
  TfrmLIBMaintenance m(lib, page_.get());
  m.showMessage = [](const QString&) {};
  // The move left two albums named Gold, one per artist; orphan removal must keep all four tracks.
  EXPECT_TRUE(m.Start());
  EXPECT_EQ(Count(QStringLiteral("trk")), 4);

  // Song 3 to Queen's album Jazz ("Modify").
  ShowAll();
  // Row 3 is Song 3 after a fresh fetch sorted by title.
  SelectRows({3});
  ASSERT_EQ(page_->Model().Value(3, QStringLiteral("title")).toString(), QStringLiteral("Song 3"));
  TfrmLIBModify w(lib, *page_);
  w.askYesNo = [](const QString&) { return true; };
  w.showMessage = [this](const QString& t) { messages_ << t; };
  w.findChild<QCheckBox*>(QStringLiteral("chkArtAlb"))->setChecked(true);
  auto* artist = w.findChild<QComboBox*>(QStringLiteral("cbArtist"));
  // Picking Queen moves the album picker to Queen's only album, Jazz.
  artist->setCurrentIndex(artist->findText(QStringLiteral("Queen")));
  EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("cbAlbum"))->currentText(), QStringLiteral("Jazz"));
  EXPECT_TRUE(w.Start());
  EXPECT_EQ(Column(byTitle).value(3), QStringLiteral("Song 3|Queen|Jazz|Queen"));
}

TEST_F(FrmLibJobs, BatchWindowFromTheMenuWithAScreenshot) {
  Library(3);
  bool shown = false;
  // Fills two fields but never starts the job, then closes the window with Escape.
  page_->jobWindowShown = [&](QDialog& d) {
    shown = true;
    auto& w = dynamic_cast<TfrmLibbatchJobs&>(d);
    QTimer::singleShot(0, &w, [&w] {
      w.findChild<QComboBox*>(QStringLiteral("edReplace_genre"))->setEditText(QStringLiteral("Swedish Pop"));
      w.findChild<QComboBox*>(QStringLiteral("edReplace_rating"))->setEditText(QStringLiteral("5"));
      // Screenshot only when the environment names a folder; the window is resized and Idle is
      // called before the grab.
      if (!qEnvironmentVariableIsEmpty("ZEB_SCREENSHOT_DIR")) {
        w.resize(640, 520);
        Idle();
        w.grab().save(qEnvironmentVariable("ZEB_SCREENSHOT_DIR") + QStringLiteral("/library_batch.png"));
      }
      // Escape when idle closes the window without asking.
      QTest::keyClick(&w, Qt::Key_Escape);
    });
  };
  // Action 3 opens the batch window.
  page_->menuActions(3);
  EXPECT_TRUE(shown);
  EXPECT_EQ(Count(QStringLiteral("trk")), 3);
  // The genre typed in the window never reached the tracks.
  EXPECT_EQ(Column(QStringLiteral("SELECT DISTINCT genre FROM trk")), QStringList{"Pop"});  // nothing started
}

}  // namespace
