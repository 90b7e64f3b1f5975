// The library grid's row commands as the grid's menu runs them: finding more of a value, rating (into
// the files too with syncrate), the artist favourite, deleting rows and files, opening the folder, and
// double-click, Enter and typing in the grid.
#include "library/lib_page_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <unistd.h>

#include "app/base/comma_text.h"
#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "library/lib_player.h"
#include "library/ui/frm_lib.h"
#include "test_app.h"
#include "workbench/tag_peer.h"

// PrintTo sits in QString's namespace so googletest's printer finds it by argument-dependent
// lookup, and failing comparisons show the text in quotes rather than as raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace zeb;
using namespace zeb::test;

namespace {

// Each test starts with three tracks scanned into the library and a shown, fully refreshed page
// whose question, message and URL hooks write into the member lists below, so no dialog or desktop
// call is ever made.
class GridRows : public LibPageFixture {
 protected:
  void SetUp() override {
    LibPageFixture::SetUp();
    // The trash of this test: the freedesktop trash below the data folder.
    savedData_ = qgetenv("XDG_DATA_HOME");
    // The folder must exist before XDG_DATA_HOME points at it, so a trash can be made below it;
    // the previous value is kept for TearDown.
    QDir().mkpath(dir.filePath(QStringLiteral("data")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    // One rating contains an ampersand, which menu texts treat as a mnemonic sign;
    // RateWritesTheRowAndWithSyncrateTheFile relies on that.
    ZebIni().WriteString(QStringLiteral("General"), QStringLiteral("xtra_rating"), ToCommaText({"Good", "Rock & Roll"}));
    struct Row {
      const char *file, *artist, *title, *genre;
    };
    // Two rows share the artist Abba and the folder a, two share the genre with an apostrophe, so
    // each Find more of case narrows to a known pair or a single row.
    const Row rows[] = {{"a/1.mp3", "Abba", "One", "Rock'n'Roll"},
                        {"a/2.mp3", "Abba", "Two", "Pop"},
                        {"b/3.mp3", "Queen", "Three", "Rock'n'Roll"}};
    QStringList files;
    for (const Row& r : rows)
      files << Track(QString::fromLatin1(r.file), QString::fromLatin1(r.artist), QStringLiteral("Album"), QString::fromLatin1(r.title),
                     [&](TUNItag& t) { t.FieldSet(fldGenre, QString::fromLatin1(r.genre)); });
    // Scanning happens before the page is built, so its first refresh already sees the three rows.
    TLIBUpdater u(lib);
    Scan(u, files);
    page_ = std::make_unique<TfrmLIB>(lib);
    // Every question is recorded and answered with answer_, so a test refuses or accepts a command
    // by setting answer_ before triggering it.
    page_->confirmRows = [this](const QString& q) {
      questions_ << q;
      return answer_;
    };
    page_->showRowMessage = [this](const QString& t) { messages_ << t; };
    // Opening a folder is recorded and reported as done, so no file manager starts.
    page_->openRowUrl = [this](const QUrl& u) {
      opened_ << u;
      return true;
    };
    page_->resize(1000, 700);
    page_->show();
    // An assertion here stops the test before its body runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    ShowAll();
  }
  void TearDown() override {
    // The page goes first, while the environment and the base fixture's state it was built on are
    // still in place.
    page_.reset();
    // A value that was set but empty is removed rather than restored as empty.
    if (savedData_.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", savedData_);
    LibPageFixture::TearDown();
  }

  // Clearing the basic condition and refreshing the "all" branch shows every row; an assertion
  // failing here only leaves this helper, not the test.
  void ShowAll() {
    page_->sBasicWHERE = TLibWhere();
    ASSERT_TRUE(page_->RefreshGridData(QStringLiteral("all"), false));
  }
  // Returns -1 when no shown row has the title, which the tests use to mean the row is gone from
  // the grid.
  int RowOf(const QString& title) {
    for (int r = 0; r < page_->Model().rowCount(); ++r)
      if (page_->Model().Value(r, QStringLiteral("title")).toString() == title) return r;
    return -1;
  }
  // Any title other than One or Two maps to b/3.mp3, so this is only meaningful for the three
  // fixture titles.
  QString FileOf(const QString& title) { return music + u'/' + (title == "One" ? "a/1.mp3" : title == "Two" ? "a/2.mp3" : "b/3.mp3"); }
  // Selects the rows of the titles, the first one current.
  void Select(const QStringList& titles) {
    QItemSelectionModel* s = page_->Grid()->selectionModel();
    // ClearAndSelect drops any earlier selection; titles must not be empty, and each title should
    // be shown, because -1 yields an invalid index.
    s->setCurrentIndex(page_->Model().index(RowOf(titles[0]), 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (const QString& t : titles.mid(1))
      s->select(page_->Model().index(RowOf(t), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Sorted, so comparisons do not depend on the grid's row order.
  QStringList Titles() {
    QStringList t;
    for (int r = 0; r < page_->Model().rowCount(); ++r) t << page_->Model().Value(r, QStringLiteral("title")).toString();
    t.sort();
    return t;
  }
  QStringList SelectedTitles() {
    QStringList t;
    for (int r : page_->SelectedRows()) t << page_->Model().Value(r, QStringLiteral("title")).toString();
    t.sort();
    return t;
  }
  // Runs the menu item `name` as the right click's menu offers it.
  void Trigger(const QString& name, const QString& text = QString()) {
    // A fresh menu is built on each call, so enabled states and submenus reflect the current
    // selection and settings.
    QMenu menu;
    page_->BuildGridMenu(menu);
    QAction* a = nullptr;
    // findChildren also searches the Rate and Find more of submenus; an empty text means matching
    // by object name, otherwise by shown text, and the last match wins.
    for (QAction* candidate : menu.findChildren<QAction*>())
      if (text.isEmpty() ? candidate->objectName() == name : candidate->text() == text) a = candidate;
    ASSERT_NE(a, nullptr) << qPrintable(name + text);
    // Triggering a disabled action would do nothing, so this is checked first to avoid a false
    // pass.
    ASSERT_TRUE(a->isEnabled()) << qPrintable(name + text);
    a->trigger();
  }
  QVariant Column(const QString& title, const QString& column) {
    // The column name is pasted into the statement while the title is bound.
    return One(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM trk WHERE title = ?"), {title});
  }
  // Both are substring tests, so an empty info matches any entry whose event contains the text.
  bool Logged(const QString& event, const QString& info) {
    for (const TLogEntry& e : LogEntries())
      if (e.sEvent.contains(event) && e.sInfo.contains(info)) return true;
    return false;
  }

  std::unique_ptr<TfrmLIB> page_;
  QStringList questions_, messages_;
  QList<QUrl> opened_;
  bool answer_ = true;
  QByteArray savedData_;
};

TEST_F(GridRows, TheMenuOffersTheRowCommandsAndTheRightClickSelects) {
  QMenu menu;
  page_->BuildGridMenu(menu);
  QStringList items;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) items << a->text();
  // Top-level items in menu order, separators skipped.
  EXPECT_EQ(items, (QStringList{"Play", "Enqueue", "Add to active Playlist", "Move to active Playlist", "Find more of",
                                "Open folder", "Toggle artist favorite", "Rate", "Delete from library", "Physically delete",
                                "Send to edit", "Full tag edit...", "Properties", "Modify key fields..."}));
  QStringList more;
  for (QAction* a : menu.findChild<QAction*>(QStringLiteral("miLibFindMore"))->menu()->actions()) more << a->text();
  EXPECT_EQ(more, (QStringList{"Artist", "Album", "Genre", "Year", "File Path", "Rating", "Situation", "Mood", "Quality",
                               "Tempo", "Type", "Composer", "Language", "Title"}));
  QStringList ratings;
  // Ratings are compared by their data, because the shown text doubles the ampersand.
  for (QAction* a : menu.findChild<QAction*>(QStringLiteral("miLibRate"))->menu()->actions()) ratings << a->data().toString();
  EXPECT_EQ(ratings, (QStringList{"Good", "Rock & Roll"}));
  // Without a rating list (a fresh install) the command is off and says why.
  {
    ZebIni().WriteString(QStringLiteral("General"), QStringLiteral("xtra_rating"), QString());
    QMenu bare;
    page_->BuildGridMenu(bare);
    QAction* rate = bare.findChild<QAction*>(QStringLiteral("miLibRate"));
    ASSERT_NE(rate, nullptr);
    EXPECT_FALSE(rate->isEnabled());
    EXPECT_TRUE(rate->text().contains(QLatin1String("Options, Extra fields, Rating"))) << qPrintable(rate->text());
    // The rating list is restored so the rest of this test sees the fixture's menu.
    ZebIni().WriteString(QStringLiteral("General"), QStringLiteral("xtra_rating"), ToCommaText({"Good", "Rock & Roll"}));
  }

  // A right click on a row outside the selection selects that row alone; inside it keeps the selection.
  const struct {
    const char* clicked;
    QStringList selected;
  } cases[] = {{"Three", {"Three"}}, {"Two", {"One", "Two"}}};
  for (const auto& c : cases) {
    Select({"One", "Two"});
    const QPoint at = page_->Grid()->visualRect(page_->Model().index(RowOf(c.clicked), 0)).center();
    // The zero-delay timer fires once events are processed and closes any open popup, so the emit
    // below does not stay in a menu waiting for a choice.
    QTimer::singleShot(0, [] {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    emit page_->Grid()->customContextMenuRequested(at);
    EXPECT_EQ(SelectedTitles(), c.selected) << c.clicked;
    EXPECT_EQ(page_->CurrentRow(), RowOf(c.clicked)) << c.clicked;
  }
}

TEST_F(GridRows, FindMoreOfBindsTheValueAndIsRecordedInTheHistory) {
  // The artist's caption ends with its id.
  const struct {
    const char *item, *column, *current;
    QStringList titles;
    QString caption;
  } cases[] = {
      {"miLibFindMore_genre", "genre", "One", {"One", "Three"}, "Genre:Rock'n'Roll"},
      {"miLibFindMore_art_id", "art_id", "Two", {"One", "Two"}, "Artist:"},
      {"miLibFindMore_title", "title", "Three", {"Three"}, "Title:Three"},
  };
  for (const auto& c : cases) {
    ShowAll();
    // Whatever narrows the grid before (the limit applies at once) is off afterwards.
    page_->findChild<QSpinBox*>(QStringLiteral("spTopN"))->setValue(3);
    page_->findChild<QCheckBox*>(QStringLiteral("chkRandom"))->setChecked(true);
    Select({c.current});
    // A current tree branch is set so the test can show that Find more of leaves the tree without
    // one.
    page_->Tree()->setCurrentItem(page_->Tree()->topLevelItem(0));
    // The value is read before the command, because the command replaces the grid's rows.
    const QVariant value = page_->Model().Value(page_->CurrentRow(), QString::fromLatin1(c.column));
    Trigger(QString::fromLatin1(c.item));
    EXPECT_EQ(Titles(), c.titles) << c.item;
    // Example: for Two the artist caption is "Artist:" followed by Abba's art_id value.
    const QString caption = c.caption + (c.caption == "Artist:" ? value.toString() : QString());
    EXPECT_EQ(page_->Caption(), caption);
    ASSERT_FALSE(page_->History().BackList().isEmpty());
    const TLibHistory& h = page_->History().BackList().last();
    EXPECT_EQ(h.sStatusText, caption);
    EXPECT_EQ(h.sWhere.binds, QVariantList{value});
    // The value is bound, so it never appears in the statement's text.
    EXPECT_FALSE(h.sWhere.sql.contains(value.toString())) << qPrintable(h.sWhere.sql);
    EXPECT_EQ(page_->iTOPN, -1);
    EXPECT_EQ(page_->iCurrentBranch, 0);
    EXPECT_EQ(page_->Tree()->currentItem(), nullptr);
    EXPECT_EQ(page_->findChild<QSpinBox*>(QStringLiteral("spTopN"))->value(), 0);
    EXPECT_FALSE(page_->findChild<QCheckBox*>(QStringLiteral("chkRandom"))->isChecked());
  }
  // The history takes the grid back to the genre.
  page_->HistClickBackClick();
  page_->HistClickBackClick();
  EXPECT_EQ(Titles(), (QStringList{"One", "Three"}));
  // Only a column of the track table reaches the statement.
  page_->FindMoreOf(QStringLiteral("genre = genre OR 1"), QStringLiteral("x"), QStringLiteral("Genre"));
  EXPECT_EQ(Titles(), (QStringList{"One", "Three"}));
}

TEST_F(GridRows, RateWritesTheRowAndWithSyncrateTheFile) {
  for (const bool syncrate : {false, true}) {
    SCOPED_TRACE(syncrate);
    gVars().lib_sync_rate = syncrate;
    const QString rating = syncrate ? QStringLiteral("Rock & Roll") : QStringLiteral("Good");
    ShowAll();
    Select({"One", "Three"});
    questions_.clear();
    // The menu text doubles "&", so "Rock & Roll" is found as "Rock && Roll".
    Trigger(QString(), QString(rating).replace(u'&', QStringLiteral("&&")));
    // One confirmation is asked for the whole selection, not one per row.
    EXPECT_EQ(questions_, QStringList{GetMsg(QStringLiteral("msgLBTX"))});
    for (const char* t : {"One", "Three"}) {
      EXPECT_EQ(Column(t, QStringLiteral("rating")).toString(), rating) << t;
      EXPECT_EQ(page_->Model().Value(RowOf(t), QStringLiteral("rating")).toString(), rating) << t;
      // The tag engine keeps the rating in an ID3v2 TXXX frame named RATING.
      EXPECT_EQ(PeerTags(FileOf(t)).Value(QStringLiteral("TXXX:RATING")), syncrate ? rating : QString()) << t;
    }
    // Two was never selected and keeps an empty rating.
    EXPECT_TRUE(Column("Two", QStringLiteral("rating")).toString().isEmpty());
  }
  // A file that cannot be written keeps its row's rating; the failure is told and logged.
  gVars().lib_NoConfirmation4Simple = true;
  QFile::remove(FileOf("Three"));
  // A folder now stands where the file was, so writing its tag fails while One still succeeds.
  ASSERT_TRUE(QDir().mkdir(FileOf("Three")));
  Select({"One", "Three"});
  questions_.clear();
  // The call returns 1 here, and the message counts one failure out of two.
  EXPECT_EQ(page_->RateRows(QStringLiteral("Good")), 1);
  EXPECT_TRUE(questions_.isEmpty());
  EXPECT_EQ(Column("One", QStringLiteral("rating")).toString(), QStringLiteral("Good"));
  // Three keeps "Rock & Roll" from the syncrate pass, so a failed file write also leaves the row
  // unchanged.
  EXPECT_EQ(Column("Three", QStringLiteral("rating")).toString(), QStringLiteral("Rock & Roll"));
  EXPECT_EQ(messages_, QStringList{QStringLiteral("1 of 2 track(s) could not be rated (see the log).")});
  EXPECT_TRUE(Logged(FileOf("Three"), QString()));
}

TEST_F(GridRows, ToggleArtistFavoriteInvertsEachRow) {
  Sql(QStringLiteral("UPDATE trk SET artfav = 1 WHERE title = 'Two'"));
  Select({"One", "Two"});
  // Refused first: nothing changes and 0 is returned; the accepted run below asks again, hence two
  // questions.
  answer_ = false;
  EXPECT_EQ(page_->ToggleArtistFavorite(), 0);
  answer_ = true;
  Trigger(QStringLiteral("miLibToggleFav"));
  EXPECT_EQ(questions_, QStringList(2, GetMsg(QStringLiteral("msgLBTX"))));
  // Each selected row is inverted on its own: One goes 0 to 1, Two 1 to 0; Three was not selected
  // and stays 0.
  for (const auto& [title, fav] : {std::pair{"One", 1}, {"Two", 0}, {"Three", 0}}) {
    EXPECT_EQ(Column(title, QStringLiteral("artfav")).toInt(), fav) << title;
    EXPECT_EQ(page_->Model().Value(RowOf(title), QStringLiteral("artfav")).toInt(), fav) << title;
  }
  // The selection survives the refresh that follows the change.
  EXPECT_EQ(SelectedTitles(), (QStringList{"One", "Two"}));
}

TEST_F(GridRows, DeleteFromLibraryKeepsTheFiles) {
  Select({"One", "Three"});
  answer_ = false;
  Trigger(QStringLiteral("miLibGridDelete"));
  EXPECT_EQ(Count(QStringLiteral("trk")), 3);
  answer_ = true;
  Trigger(QStringLiteral("miLibGridDelete"));
  // Both the refused and the accepted run asked the row-removal question.
  EXPECT_EQ(questions_, QStringList(2, GetMsg(QStringLiteral("msgLREM"))));
  EXPECT_EQ(Titles(), QStringList{"Two"});
  EXPECT_EQ(Count(QStringLiteral("trk")), 1);
  EXPECT_TRUE(QFileInfo::exists(FileOf("One")) && QFileInfo::exists(FileOf("Three")));
}

TEST_F(GridRows, PhysicallyDeleteRemovesTheRowOnlyWithItsFile) {
  // Ways the file can be when deleted: trashed, removed outright, blocked by a non-empty folder of
  // the same name, held in a read-only folder, or already gone.
  enum { kTrash, kRemove, kFolderInTheWay, kReadOnlyFolder, kMissing };
  const struct {
    int how;
    bool gone;
    const char* event;  // what the log says
  } cases[] = {
      {kTrash, true, nullptr},
      {kRemove, true, nullptr},
      {kFolderInTheWay, false, "The batch journal could not read"},
      {kReadOnlyFolder, false, "Permission denied"},
      {kMissing, false, "File does not exist ?!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // A read-only folder does not stop the superuser, so that case would not fail.
    if (c.how == kReadOnlyFolder && ::geteuid() == 0) continue;  // the superuser writes anywhere
    const QString file = Track(QStringLiteral("c/x.mp3"), QStringLiteral("Zed"), QStringLiteral("Album"), QStringLiteral("X"));
    // The bytes are kept to prove that undo brings back the same content.
    const QByteArray bytes = [&] {
      QFile f(file);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    TLIBUpdater u(lib);
    Scan(u, {file});
    ShowAll();
    // Only the trash case uses the trash; kRemove deletes the file outright.
    gVars().misc_use_bin = c.how == kTrash;
    if (c.how == kFolderInTheWay) {
      QFile::remove(file);
      // A non-empty folder takes the file's place, so it can be removed neither as a file nor as
      // an empty folder.
      QDir().mkpath(file + QStringLiteral("/inside"));
    }
    // Without write permission on the folder, the file inside it cannot be unlinked.
    if (c.how == kReadOnlyFolder) QFile::setPermissions(music + "/c", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (c.how == kMissing) QFile::remove(file);
    // Cleared so only this deletion's entries are checked.
    LogEntries().clear();
    Select({"X"});
    Trigger(QStringLiteral("miLibGridPhysDelete"));
    EXPECT_EQ(RowOf("X") < 0, c.gone);
    EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE title = 'X'")).toInt(), c.gone ? 0 : 1);
    // Three fixture rows plus X make 4 while X stays.
    EXPECT_EQ(Titles().size(), c.gone ? 3 : 4);
    if (c.event) {
      // The file name and the reason may land in either the event or the info, so both layouts are
      // accepted.
      EXPECT_TRUE(Logged(QString::fromLatin1(c.event), file) || Logged(file, QString::fromLatin1(c.event)))
          << (LogEntries().empty() ? std::string("no entry") : LogEntries().back().sEvent.toStdString());
    } else {
      EXPECT_TRUE(LogEntries().empty());
      EXPECT_FALSE(QFileInfo::exists(file));
      // The trash lies below the XDG_DATA_HOME set in SetUp.
      const QString trashed = dir.filePath(QStringLiteral("data/Trash/files/x.mp3"));
      EXPECT_EQ(QFileInfo::exists(trashed), c.how == kTrash);
      // Undo brings the file back where it was.
      EXPECT_EQ(LastBatchCaption(), QStringLiteral("Physically delete"));
      QStringList problems;
      EXPECT_TRUE(UndoLastBatch(&problems)) << qPrintable(problems.join(u'\n'));
      QFile f(file);
      EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == bytes);
      // Removed so a leftover copy cannot affect later cases.
      QFile::remove(trashed);
    }
    // Write permission is restored first; otherwise the read-only case could not remove the
    // folder.
    QFile::setPermissions(music + "/c", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(music + "/c").removeRecursively();
    // The row is dropped so the next pass starts again from the three fixture rows.
    Sql(QStringLiteral("DELETE FROM trk WHERE title = 'X'"));
  }
  // Refused: nothing happens.
  ShowAll();
  Select({"One"});
  answer_ = false;
  Trigger(QStringLiteral("miLibGridPhysDelete"));
  EXPECT_TRUE(QFileInfo::exists(FileOf("One")));
  EXPECT_EQ(Count(QStringLiteral("trk")), 3);
}

// Deleting files asks a question of its own, unlike removing rows: how many files, and whether they
// go to the trash or are gone.
TEST_F(GridRows, PhysicallyDeleteAsksItsOwnQuestion) {
  // Every question is refused, so nothing is deleted and only the question's text is checked.
  answer_ = false;
  for (bool trash : {true, false}) {
    gVars().misc_use_bin = trash;
    questions_.clear();
    Select({"One", "Three"});
    Trigger(QStringLiteral("miLibGridPhysDelete"));
    ASSERT_EQ(questions_.size(), 1);
    const QString q = questions_[0];
    EXPECT_NE(q, GetMsg(QStringLiteral("msgLREM")));
    EXPECT_EQ(q, PhysicalDeleteQuestion(2, trash));
    EXPECT_TRUE(q.contains(QLatin1String("2 file(s)"))) << qPrintable(q);
    EXPECT_TRUE(q.contains(trash ? QLatin1String("trash.") : QLatin1String("for good"))) << qPrintable(q);
  }
  EXPECT_EQ(Count(QStringLiteral("trk")), 3);
  EXPECT_TRUE(QFileInfo::exists(FileOf("One")) && QFileInfo::exists(FileOf("Three")));
}

TEST_F(GridRows, OpenFolderAndTheTagWindowsNeedTheFile) {
  int requested = 0;
  // The handler runs while each tag window is requested and checks that it is given the selected
  // row's file.
  QObject::connect(page_.get(), &TfrmLIB::tagWindowRequested, page_.get(),
                   [&](ITagEditSource* source, bool) {
                     ++requested;
                     EXPECT_EQ(source->CurrentFile(), FileOf("Two"));
                     // The tag-save hook is on while the window is open.
                     EXPECT_TRUE(TagGlobals().lib_sync_tag);
                   });
  Select({"Two"});
  // The folder of Two is a, opened as a local-file URL.
  EXPECT_TRUE(page_->OpenRowFolder());
  EXPECT_EQ(opened_, QList<QUrl>{QUrl::fromLocalFile(music + "/a")});
  Trigger(QStringLiteral("miLibGridFullTagEdit"));
  Trigger(QStringLiteral("miLibGridProperties"));
  EXPECT_EQ(requested, 2);
  // After the windows have been requested, the tag-save hook is off again.
  EXPECT_FALSE(TagGlobals().lib_sync_tag);
  EXPECT_TRUE(messages_.isEmpty());

  // A volume name is set so the missing-file message shows name and volume.
  Sql(QStringLiteral("UPDATE vol SET name = 'My disk'"));
  QFile::remove(FileOf("Two"));
  const QString volume = One(QStringLiteral("SELECT volume FROM vol")).toString();
  // Expected message: the fixed text, the file's full path, then the volume's name and its volume
  // value.
  const QString missing = QStringLiteral("File does not exist ?!\n") + FileOf("Two") + QStringLiteral("\nMy disk ") + volume;
  page_->Model().RefreshRow(RowOf("Two"));
  EXPECT_FALSE(page_->FullTagEditRow(false));
  EXPECT_FALSE(page_->FullTagEditRow(true));
  EXPECT_FALSE(page_->OpenRowFolder());
  // Each of the three calls reports the missing file once; no tag window is requested and no
  // further folder is opened.
  EXPECT_EQ(messages_, QStringList(3, missing));
  EXPECT_EQ(requested, 2);
  EXPECT_EQ(opened_.size(), 1);
}

TEST_F(GridRows, DoubleClickAndEnterPlayTypingSelectsTheCurrentRowOnly) {
  QList<QUrl> played;
  // The player's open hook is swapped to record URLs and put back at the end, so no player starts.
  const auto open = LibPlayer().open;
  LibPlayer().open = [&](const QUrl& u) {
    played << u;
    return true;
  };
  const QString playlist = QUrl::fromLocalFile(LibPlayer().PlaylistFile()).toString();
  for (const int def : {0, 1}) {
    SCOPED_TRACE(def);
    gVars().lib_play_def_action = def;
    // Play hands the player one list; Enqueue each file.
    const QStringList once = def == 0 ? QStringList{playlist} : QStringList{QUrl::fromLocalFile(FileOf("Two")).toString()};
    played.clear();
    Select({"Two"});
    const QPoint at = page_->Grid()->visualRect(page_->Model().index(RowOf("Two"), 0)).center();
    // The single click comes first so the double click lands on an already selected row.
    QTest::mouseClick(page_->Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(page_->Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(played.size(), 1);
    QTest::keyClick(page_->Grid(), Qt::Key_Return);
    QStringList urls;
    for (const QUrl& u : played) urls << u.toString();
    // The double click and Enter each played once, giving the list twice.
    EXPECT_EQ(urls, once + once);
  }
  LibPlayer().open = open;

  Select({"One", "Three"});
  QTest::keyClick(page_->Grid(), Qt::Key_Z);  // no row starts with it: the grid stays
  // Pending events are processed so the typed key has been handled before the check.
  Idle();
  // Typing leaves only the current row, One, selected, even though no title matched.
  EXPECT_EQ(SelectedTitles(), QStringList{"One"});
}

}  // namespace
