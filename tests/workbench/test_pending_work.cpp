// Pending work of the working list: the mark of rows changed by hand or script, Update leaving alone
// the files that already hold their rows, and the new names that would clash, found before writing.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <iterator>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "app/base/tag_globals.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "music_folder_test.h"
#include "test_files.h"
#include "workbench/batch_jobs.h"
#include "workbench/workflow.h"
#include "workbench/working_list.h"

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace zeb;

namespace {

const QString kData = QStringLiteral(ZEB_TEST_DATA);
const QString kMp3 = QStringLiteral("mp3/cbr128_stereo_44k.mp3");
const QDateTime kOld = QDateTime::fromSecsSinceEpoch(1'000'000'000);

class PendingWorkTest : public MusicFolderTest {
 protected:
  void SetUp() override {
    MusicFolderTest::SetUp();
    list_.SetWorkflow(&workflow_);
  }

  // A copy of a fixture with an old modification time, so that any write shows.
  QString Copy(const QString& fixture, const QString& name) {
    const QString to = root_ + u'/' + name;
    EXPECT_TRUE(QFile::copy(kData + u'/' + fixture, to)) << fixture.toStdString();
    QFile f(to);
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    EXPECT_TRUE(f.setFileTime(kOld, QFileDevice::FileModificationTime));
    return to;
  }
  // A copy tagged through the engine (iFlg as SaveToFile takes it), then aged.
  QString Tagged(const QString& fixture, const QString& name, int iFlg = 0) {
    const QString f = Copy(fixture, name);
    TUNItag t;
    EXPECT_TRUE(t.ReadFromFile(f));
    t.FieldSet(fldArtist, QStringLiteral("The Band"));
    t.FieldSet(fldTitle, QStringLiteral("Song"));
    t.FieldSet(fldTrack, QStringLiteral("3"));
    EXPECT_TRUE(t.SaveToFile(iFlg, false));
    QFile file(f);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.setFileTime(kOld, QFileDevice::FileModificationTime));
    return f;
  }
  int AddRow(const QString& file) {
    EXPECT_TRUE(tag_.ReadFromFile(file));
    list_.TagRow(file, 0);
    return list_.RowCount();
  }
  QString Result(int row) const { return list_.Cell(row, col::Result); }
  static QDateTime MTime(const QString& f) { return QFileInfo(f).lastModified(); }

  TUNItag tag_;
  TWorkingList list_{tag_};
  TWorkflow workflow_;
  TBatchJobs jobs_{list_};
};

// ---- Update of rows that change nothing ------------------------------------------------------------

TEST_F(PendingWorkTest, UpdateWritesOnlyFilesThatWouldChange) {
  struct TCase {
    const char* fixture;
    bool tagHere;       // tag it through the engine first (both ID3 tags for MP3)
    bool written;       // Update must write it
    const char* why;
  };
  const TCase cases[] = {
      {"flac/mutagen_tagged.flac", false, false, "tagged by another program"},
      {"ogg/vorbis_tagged.ogg", false, false, "Vorbis comment"},
      {"ogg/opus_tagged.opus", false, false, "Opus"},
      {"mp4/tagged_moovfirst.m4a", false, false, "MP4"},
      {"mp3/cbr128_stereo_44k.mp3", true, false, "both ID3 tags, as the settings ask"},
      {"mp3/cbr64_mono_44k.mp3", false, false, "no tag and no value: no tag is made"},
      {"flac/stereo_22k.flac", false, false, "FLAC without values"},
      {"id3v2/keep_v24.mp3", false, true, "ID3v2 alone while the settings ask for ID3v1 too"},
  };
  std::vector<QString> files;
  std::vector<QByteArray> bytes;
  for (const TCase& c : cases) {
    const QString fixture = QString::fromLatin1(c.fixture);
    const QString name = QString::number(files.size()) + u'_' + QFileInfo(fixture).fileName();
    files.push_back(c.tagHere ? Tagged(fixture, name) : Copy(fixture, name));
    bytes.push_back(ReadAll(files.back()));
    AddRow(files.back());
  }
  const QString flagsBefore = list_.Cell(6, col::ClrFlg);
  list_.iUpdMode = umTags;
  ASSERT_TRUE(jobs_.Run(bjUpdate));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const int row = int(i) + 1;
    if (c.written) {
      EXPECT_NE(ReadAll(files[i]), bytes[i]) << c.why;
      EXPECT_TRUE(Result(row).contains(QStringLiteral("updated"))) << c.why << ": " << Result(row).toStdString();
    } else {
      EXPECT_EQ(Result(row), QStringLiteral("Unchanged")) << c.why;
      EXPECT_EQ(ReadAll(files[i]), bytes[i]) << c.why;
      EXPECT_EQ(MTime(files[i]), kOld) << c.why;
    }
  }
  EXPECT_EQ(list_.Cell(6, col::ClrFlg), flagsBefore);  // the untagged MP3 still has no tag
  EXPECT_TRUE(jobs_.FailedRows().empty());
}

TEST_F(PendingWorkTest, UpdateComparesWhatEachTagWouldHold) {
  // ID3v1 holding another title than ID3v2: the values shown are ID3v2's, yet ID3v1 would change.
  const QString differs = Tagged(kMp3, QStringLiteral("differs.mp3"));
  {
    TUNItag t;
    ASSERT_TRUE(t.ReadFromFile(differs));
    t.FieldSet(fldTitle, QStringLiteral("Old v1 title"));
    ASSERT_TRUE(t.SaveToFile(1, false));
  }
  const QString same = Tagged(kMp3, QStringLiteral("same.mp3"));
  const QString edited = Tagged(kMp3, QStringLiteral("edited.mp3"));
  const int rDiffers = AddRow(differs), rSame = AddRow(same), rEdited = AddRow(edited);
  list_.EditCell(rEdited, ColumnOfField(fldTitle), QStringLiteral("New title"));
  EXPECT_TRUE(list_.RowModified(rEdited));

  list_.iUpdMode = umTags;
  ASSERT_TRUE(jobs_.Run(bjUpdate));
  EXPECT_EQ(Result(rDiffers), QStringLiteral("ID3v1:updated ID3v2:updated"));
  EXPECT_EQ(Result(rSame), QStringLiteral("Unchanged"));
  EXPECT_EQ(Result(rEdited), QStringLiteral("ID3v1:updated ID3v2:updated"));
  EXPECT_FALSE(list_.RowModified(rEdited));  // written: the row shows its file again
  TUNItag check;
  ASSERT_TRUE(check.ReadFromFile(edited));
  EXPECT_EQ(check.Data().Title1, QStringLiteral("New title"));
  EXPECT_EQ(check.Data().Title2, QStringLiteral("New title"));

  // A second run finds nothing left to write.
  ASSERT_TRUE(jobs_.Run(bjUpdate));
  for (int r : {rDiffers, rSame, rEdited}) EXPECT_EQ(Result(r), QStringLiteral("Unchanged")) << r;
}

TEST_F(PendingWorkTest, SeveralGenresStaySeparateThroughUpdate) {
  // The grid shows "Rock/Pop"; writing the row back must not fold the two values into one.
  const QChar nul(0);
  const QString multi = QStringLiteral("Rock") + nul + QStringLiteral("Pop");
  const QString a = Copy(QStringLiteral("ogg/vorbis_tagged.ogg"), QStringLiteral("a.ogg"));
  const QString b = Copy(QStringLiteral("mp4/tagged_moovfirst.m4a"), QStringLiteral("b.m4a"));
  for (const QString& f : {a, b}) {
    TUNItag t;
    ASSERT_TRUE(t.ReadFromFile(f));
    t.FieldSet(fldGenre, multi);
    ASSERT_TRUE(t.SaveToFile(0, false));
  }
  const int ra = AddRow(a), rb = AddRow(b);
  ASSERT_EQ(list_.Cell(ra, ColumnOfField(fldGenre)), QStringLiteral("Rock/Pop"));
  list_.EditCell(rb, ColumnOfField(fldTitle), QStringLiteral("Edited"));
  list_.iUpdMode = umTags;
  ASSERT_TRUE(jobs_.Run(bjUpdate));
  EXPECT_EQ(Result(ra), QStringLiteral("Unchanged"));
  for (const QString& f : {a, b}) {
    TUNItag t;
    ASSERT_TRUE(t.ReadFromFile(f));
    EXPECT_EQ(t.FieldGet(fldGenre), multi) << f.toStdString();
  }
  // A genre typed by hand is what it says, slash and all.
  list_.EditCell(ra, ColumnOfField(fldGenre), QStringLiteral("AC/DC tribute"));
  ASSERT_TRUE(jobs_.Run(bjUpdate));
  TUNItag t;
  ASSERT_TRUE(t.ReadFromFile(a));
  EXPECT_EQ(t.FieldGet(fldGenre), QStringLiteral("AC/DC tribute"));
}

TEST_F(PendingWorkTest, UpdateModesAndTheSettingThatWritesAnyway) {
  const QString a = Tagged(kMp3, QStringLiteral("a.mp3"));
  const QString b = Tagged(kMp3, QStringLiteral("b.mp3"));
  const int ra = AddRow(a), rb = AddRow(b);
  list_.EditCell(rb, col::NewName, QStringLiteral("renamed"));

  // Both: an unchanged row keeping its name is "Unchanged" alone; a new name still moves the file.
  list_.iUpdMode = umBoth;
  ASSERT_TRUE(jobs_.Run(bjUpdate));
  EXPECT_EQ(Result(ra), QStringLiteral("Unchanged"));
  EXPECT_EQ(MTime(a), kOld);
  EXPECT_EQ(Result(rb), QStringLiteral("Unchanged|Success"));
  EXPECT_TRUE(QFile::exists(root_ + QStringLiteral("/renamed.mp3")));

  // Deliberate rewrites: the old behaviour.
  gVars().gen_WriteUnchanged = true;
  const QByteArray before = ReadAll(a);
  list_.iUpdMode = umTags;
  ASSERT_TRUE(jobs_.Run(bjUpdate, ra));
  EXPECT_EQ(Result(ra), QStringLiteral("ID3v1:updated ID3v2:updated"));
  EXPECT_NE(MTime(a), kOld);
  EXPECT_EQ(ReadAll(a).size(), before.size());
}

// ---- the mark of unwritten changes -------------------------------------------------------------------

TEST_F(PendingWorkTest, RowsChangedByHandOrScriptAreMarkedUntilWritten) {
  const QString a = Tagged(kMp3, QStringLiteral("a.mp3"));
  const QString b = Tagged(kMp3, QStringLiteral("b.mp3"));
  const int ra = AddRow(a), rb = AddRow(b);
  const int title = ColumnOfField(fldTitle);
  EXPECT_EQ(list_.ModifiedRowCount(), 0);

  // Templates alone are not unsaved work.
  workflow_.templates.lines[fldAlbum] = {QStringLiteral("From Template"), true};
  ApplyRows(list_, nullptr);
  EXPECT_EQ(list_.Cell(ra, ColumnOfField(fldAlbum)), QStringLiteral("From Template"));
  EXPECT_EQ(list_.ModifiedRowCount(), 0);

  struct TStep {
    const char* what;
    std::function<void()> act;
    bool modifiedA;
  };
  const TStep steps[] = {
      {"the same text typed again", [&] { list_.EditCell(ra, title, QStringLiteral("Song")); }, false},
      {"the skip box", [&] { list_.EditCell(ra, col::Skip, kChecked); }, false},
      {"a result text", [&] { list_.SetCell(ra, col::Result, QStringLiteral("x")); }, false},
      {"a cell edited", [&] { list_.EditCell(ra, title, QStringLiteral("Typed")); }, true},
      {"Apply computes the row afresh",
       [&] {
         list_.EditCell(ra, col::Skip, kUnchecked);
         ApplyRows(list_, nullptr);
       },
       false},
      {"a new name typed", [&] { list_.EditCell(ra, col::NewName, QStringLiteral("other")); }, true},
      {"Apply again", [&] { ApplyRows(list_, nullptr); }, false},
      {"a value set by a script", [&] { list_.SetCell(ra, title, QStringLiteral("Scripted")); }, true},
  };
  for (const TStep& s : steps) {
    s.act();
    EXPECT_EQ(list_.RowModified(ra), s.modifiedA) << s.what;
    EXPECT_FALSE(list_.RowModified(rb)) << s.what;
  }
  EXPECT_EQ(list_.ModifiedRowCount(), 1);
  EXPECT_EQ(list_.ModifiedRowCount([&](int r) { return r == rb; }), 0);

  // A row whose file could not be written keeps the mark; one that was written loses it.
  ASSERT_TRUE(QFile::rename(a, a + QStringLiteral(".away")));
  list_.iUpdMode = umTags;
  ASSERT_TRUE(jobs_.Run(bjUpdate, ra));
  EXPECT_EQ(Result(ra), QStringLiteral("Error(s)!"));
  EXPECT_TRUE(list_.RowModified(ra));
  EXPECT_EQ(list_.Cell(ra, title), QStringLiteral("Scripted"));
  ASSERT_TRUE(QFile::rename(a + QStringLiteral(".away"), a));
  ASSERT_TRUE(jobs_.Run(bjUpdate, ra));
  EXPECT_FALSE(list_.RowModified(ra));
  EXPECT_EQ(list_.Cell(ra, title), QStringLiteral("Scripted"));
}

// ---- new names that clash ----------------------------------------------------------------------------

TEST_F(PendingWorkTest, NewNamesThatClashAreMarked) {
  const QStringList names = {"a.mp3", "b.mp3", "c.mp3", "d.mp3"};
  for (const QString& n : names) AddRow(Copy(kMp3, n));
  Copy(kMp3, QStringLiteral("taken.mp3"));  // on disk, not listed
  struct TCase {
    const char* what;
    std::array<const char*, 4> newNames;  // nullptr: the row keeps its name
    int skipped;                          // a row left out (0: none)
    std::array<TNameClash, 4> clashes;
  };
  const TCase cases[] = {
      {"no renames", {nullptr, nullptr, nullptr, nullptr}, 0, {ncNone, ncNone, ncNone, ncNone}},
      {"two rows, one name", {"x.mp3", "x.mp3", nullptr, nullptr}, 0, {ncRow, ncRow, ncNone, ncNone}},
      {"a file not in the list", {nullptr, nullptr, "taken.mp3", nullptr}, 0, {ncNone, ncNone, ncFile, ncNone}},
      {"a row that keeps that name", {"b.mp3", nullptr, nullptr, nullptr}, 0, {ncRow, ncNone, ncNone, ncNone}},
      {"a skipped row keeps its name", {nullptr, nullptr, nullptr, "b.mp3"}, 2, {ncNone, ncNone, ncNone, ncRow}},
      {"the name of a row moved away first", {"z.mp3", "a.mp3", nullptr, nullptr}, 0, {ncNone, ncNone, ncNone, ncNone}},
      {"the name of a row moved away later", {"b.mp3", "y.mp3", nullptr, nullptr}, 0, {ncRow, ncNone, ncNone, ncNone}},
      {"a swap", {"b.mp3", "a.mp3", nullptr, nullptr}, 0, {ncRow, ncNone, ncNone, ncNone}},
  };
  for (const TCase& c : cases) {
    for (int r = 1; r <= 4; ++r) {
      const char* n = c.newNames[std::size_t(r - 1)];
      list_.SetCell(r, col::NewName, n ? QString::fromLatin1(n) : names[r - 1]);
      list_.SetCell(r, col::Skip, r == c.skipped ? kChecked : kUnchecked);
    }
    const int marked = list_.CheckNewNames([&](int r) { return list_.RowProcessable(r, false, false); });
    int expected = 0;
    for (int r = 1; r <= 4; ++r) {
      EXPECT_EQ(list_.NameClash(r), c.clashes[std::size_t(r - 1)]) << c.what << ", row " << r;
      expected += c.clashes[std::size_t(r - 1)] != ncNone;
    }
    EXPECT_EQ(marked, expected) << c.what;
  }
}

TEST_F(PendingWorkTest, ApplyMarksEmptyVariablesAndUpdateLeavesClashesUnrenamed) {
  const QString a = Copy(kMp3, QStringLiteral("a.mp3"));
  const QString b = Copy(kMp3, QStringLiteral("b.mp3"));
  const QString c = Copy(kMp3, QStringLiteral("c.mp3"));
  const QString d = Copy(kMp3, QStringLiteral("d.mp3"));
  for (const QString& f : {a, b, c, d}) AddRow(f);
  // Rows a and b get the same name, c lacks its title, d has no value at all and keeps its name.
  list_.EditCell(1, ColumnOfField(fldArtist), QStringLiteral("Band"));
  list_.EditCell(1, ColumnOfField(fldTitle), QStringLiteral("Same"));
  list_.EditCell(2, ColumnOfField(fldArtist), QStringLiteral("Band"));
  list_.EditCell(2, ColumnOfField(fldTitle), QStringLiteral("Same"));
  list_.EditCell(3, ColumnOfField(fldArtist), QStringLiteral("Solo"));
  gVars().ren_use_format = true;
  gVars().ren_format_text = QStringLiteral("%A% - %T%");
  for (int r = 1; r <= 4; ++r)  // the same text again: the name is made anew with the format
    list_.EditCell(r, ColumnOfField(fldArtist), list_.Cell(r, ColumnOfField(fldArtist)));
  // The rows hold their values by hand; Apply would read the files again, so the marks come from
  // the check Apply ends with.
  list_.CheckNewNames([&](int r) { return list_.RowProcessable(r, false, false); });
  EXPECT_EQ(list_.Cell(1, col::NewName), QStringLiteral("Band - Same.mp3"));
  EXPECT_EQ(list_.NameClash(1), ncRow);
  EXPECT_EQ(list_.NameClash(2), ncRow);
  EXPECT_EQ(list_.Cell(3, col::NewName), QStringLiteral("Solo - .mp3"));
  EXPECT_EQ(list_.NameClash(3), ncEmptyToken);
  EXPECT_EQ(list_.Cell(4, col::NewName), QStringLiteral("d.mp3"));
  EXPECT_EQ(list_.NameClash(4), ncNone);

  // Update asks about them instead of the usual question; No writes nothing.
  QStringList questions;
  bool answer = false;
  jobs_.confirm = [&](const QString& q) {
    questions << q;
    return answer;
  };
  list_.iUpdMode = umBoth;
  const QByteArray aBytes = ReadAll(a);
  EXPECT_FALSE(jobs_.Run(bjUpdate));
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].startsWith(QStringLiteral("3 row(s) cannot take their new name"))) << questions[0].toStdString();
  EXPECT_EQ(ReadAll(a), aBytes);

  // Yes: the tags are written, the three rows keep their names and say why.
  answer = true;
  ASSERT_TRUE(jobs_.Run(bjUpdate));
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(Result(1), QStringLiteral("ID3v1:updated ID3v2:updated|Not renamed: Another row gets the same name"));
  EXPECT_EQ(Result(3), QStringLiteral("ID3v1:updated ID3v2:updated|Not renamed: A variable of the rename format is empty"));
  for (const QString& f : {a, b, c, d}) EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
  EXPECT_FALSE(QFile::exists(root_ + QStringLiteral("/Band - Same.mp3")));
  EXPECT_EQ(jobs_.FailedRows(), (std::vector<int>{1, 2, 3}));
  for (const TLogEntry& e : LogEntries()) EXPECT_FALSE(e.sEvent.contains(QStringLiteral("Cannot rename")));
  // The names still clash after the run, and an Update of one other row leaves their marks.
  EXPECT_EQ(list_.NameClash(1), ncRow);
  ASSERT_TRUE(jobs_.Run(bjUpdate, 4));
  EXPECT_EQ(list_.NameClash(2), ncRow);
  EXPECT_EQ(list_.NameClash(3), ncEmptyToken);

  // A name typed by hand is what the user wants: no mark for its empty variable.
  list_.EditCell(3, col::NewName, QStringLiteral("Solo - intro"));
  list_.CheckNewNames([&](int r) { return list_.RowProcessable(r, false, false); });
  EXPECT_EQ(list_.NameClash(3), ncNone);
}

}  // namespace
