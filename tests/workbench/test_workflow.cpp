// Templates, the rename format and the workflow steps on the shared tag, and Apply over the rows of a
// working list built from fixture files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"
#include "formats/tag_common.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"
#include "workbench/workflow.h"
#include "workbench/working_list.h"
#include "workbench/scan_progress.h"

// Readable failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace zeb;

namespace {

// Root folder of the fixture files, from the ZEB_TEST_DATA build macro.
const QString kData = QStringLiteral(ZEB_TEST_DATA);

// Every test starts from the default settings and leaves the record as it found it.
class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy is taken before the reset, so TearDown restores the settings as they were, undoing
    // every change a test makes through gVars().
    saved_ = gVars();
    ResetSettingsRecord();
    InitMessages(false, QString());
    SetLogSink(nullptr);
    // Earlier tests' entries are cleared, so a test that expects a log entry sees only its own.
    LogEntries().clear();
    // The on-disk name keeps an upper-case .MP3, and fldFilename holds only the name part; the
    // rename cases expect "01 my song.MP3" when the name stays.
    tag_.SetFileName(QStringLiteral("/music/album/01 my song.MP3"));
    tag_.FieldSet(fldFilename, QStringLiteral("01 my song.MP3"));
  }
  void TearDown() override { gVars() = saved_; }

  // A step enabled on the given field positions (0 the file name, 58 the user fields).
  static TWorkFlow Step(int task, std::initializer_list<int> positions) {
    TWorkFlow s;
    s.task = task;
    // field_list is one '0' or '1' per field position; Step(1, {0}) gives a step of task 1 enabled
    // only on the file name.
    s.field_list = QByteArray(kFieldCount, '0');
    for (int p : positions) s.field_list[p] = '1';
    return s;
  }
  // Replace list i: one plain row, letter case ignored.
  static void AddReplaceList(const char* from, const char* to) {
    TMatrixList list;
    list.name = QString::fromLatin1(from);
    list.matrix.push_back({QString::fromUtf8(from), QString::fromUtf8(to), false, false});
    // Lists are added to the end of matrix_list, so the first call makes the list a step names as
    // "1".
    gVars().matrix_list.push_back(list);
  }
  static TWorkFlow ReplaceStep(std::initializer_list<int> positions, const char* lists) {
    // Task 0 is the replace step; its matrix_list string names which replace lists it uses.
    TWorkFlow s = Step(0, positions);
    s.matrix_list = lists;
    return s;
  }

  TgVars saved_;
  TUNItag tag_;
};

// ---- template values ----------------------------------------------------------------------------

TEST_F(WorkflowTest, TemplateValueSteps) {
  struct Case { const char* tmpl; const char* artist; const char* current; bool revert; bool updEmpty; const char* want; };
  // Fields: template, artist, current comment, tag_RevertToTag, tag_UpdEmpty, and the value the
  // comment line should get.
  const Case cases[] = {
      {"", "Art", "old", true, true, ""},              // a used, empty line clears
      {"  ", "Art", "old", true, false, "  "},         // spaces stand as they are
      {"%A% live", "Art", "old", false, false, "Art live"},
      {"%A%", "Art", "old", false, true, "old"},       // upd-empty: a field with a value is kept
      {"%A%", "Art", "", false, true, "Art"},          // ... an empty one is filled
      {"%A%", "", "old", true, false, "old"},          // upd-revertempty: all variables empty
      {"%A%", "", "old", false, false, ""},
      {"%A%", "", "", true, false, ""},
  };
  // Each case sets both flags and both fields before asking for the comment line's value; for
  // {"%A%", "Art", "old", false, true} the comment already holds "old", so upd-empty keeps it.
  for (const Case& c : cases) {
    gVars().tag_RevertToTag = c.revert;
    gVars().tag_UpdEmpty = c.updEmpty;
    tag_.FieldSet(fldArtist, QString::fromUtf8(c.artist));
    tag_.FieldSet(fldComment, QString::fromUtf8(c.current));
    EXPECT_EQ(TemplateValue(tag_, QString::fromUtf8(c.tmpl), fldComment), QString::fromUtf8(c.want))
        << c.tmpl << " artist=" << c.artist << " current=" << c.current;
  }
}

TEST_F(WorkflowTest, TemplatesSeeTheUnchangedTag) {
  TWorkflow wf;
  wf.templates.lines[fldArtist] = {QStringLiteral("%T%"), true};
  wf.templates.lines[fldTitle] = {QStringLiteral("%A%"), true};
  wf.templates.lines[fldComment] = {QString(), true};
  wf.templates.lines[fldAlbum] = {QStringLiteral("not used"), false};
  tag_.FieldSet(fldArtist, QStringLiteral("Artist"));
  tag_.FieldSet(fldTitle, QStringLiteral("Title"));
  tag_.FieldSet(fldAlbum, QStringLiteral("Album"));
  tag_.FieldSet(fldComment, QStringLiteral("a comment"));
  // Artist gets %T% and Title gets %A%, and each takes the other's old value; had Artist been
  // written first, Title would get "Title", so every template reads the tag from before any
  // template wrote to it.
  wf.ApplyTemplates(tag_);
  EXPECT_EQ(tag_.FieldGet(fldArtist), QStringLiteral("Title"));
  EXPECT_EQ(tag_.FieldGet(fldTitle), QStringLiteral("Artist"));
  // A used line with an empty value clears the field.
  EXPECT_EQ(tag_.FieldGet(fldComment), QString());
  // An unused line leaves its field as it was, whatever its value.
  EXPECT_EQ(tag_.FieldGet(fldAlbum), QStringLiteral("Album"));

  // The online panel has its own values: the templates stay out.
  wf.bOnlineActive = true;
  wf.ApplyTemplates(tag_);
  // Had the templates run again, Artist would become "Artist" (from the title now swapped), so
  // keeping "Title" shows nothing was applied.
  EXPECT_EQ(tag_.FieldGet(fldArtist), QStringLiteral("Title"));

  wf.templates.Clear();
  EXPECT_FALSE(wf.templates.AnyUsed());
}

TEST_F(WorkflowTest, TemplatePictureReplacesOrAppends) {
  // The eight-byte PNG signature followed by 16 filler bytes, enough for the content check to take
  // it as a PNG.
  const QByteArray png = QByteArrayLiteral("\x89PNG\r\n\x1a\n") + QByteArray(16, 'p');
  TWorkflow wf;
  // LoadFromBytes checks the content: these six bytes are refused and the PNG bytes below are
  // accepted.
  EXPECT_FALSE(wf.templates.picture.LoadFromBytes("GIF89a"));
  ASSERT_TRUE(wf.templates.picture.LoadFromBytes(png));
  wf.templates.picture.picType = 4;
  wf.templates.picture.description = QStringLiteral("back");

  // One picture already in the tag, so replacing and appending can be told apart by the count.
  tag_.AddPicture(QByteArray("\xFF\xD8\xFF old", 7), QStringLiteral("front"), QStringLiteral("jpeg"), 3);
  wf.ApplyTemplates(tag_);
  EXPECT_EQ(tag_.PicCount(), 1) << "a disabled picture group changes nothing";

  wf.templates.picture.enabled = true;
  // Once enabled, the template picture replaces the existing one: still one picture, with the
  // template's bytes, type and description.
  wf.ApplyTemplates(tag_);
  ASSERT_EQ(tag_.PicCount(), 1);
  const TPictureInfo p = tag_.GetPicture(0);
  EXPECT_EQ(p.Data, png);
  // The mime type follows from the content checked at load, not from any file name.
  EXPECT_EQ(p.mime, QByteArray("image/png"));
  EXPECT_EQ(p.ptype, 4);
  EXPECT_EQ(p.Description, QStringLiteral("back"));

  wf.templates.picture.append = true;
  // With append set, the template picture is added after the existing ones instead of replacing
  // them.
  wf.ApplyTemplates(tag_);
  EXPECT_EQ(tag_.PicCount(), 2);
}

// ---- rename -------------------------------------------------------------------------------------

TEST_F(WorkflowTest, RenameByFormat) {
  struct Case { bool use; const char* format; const char* artist; const char* title; const char* want; };
  const Case cases[] = {
      {true, "%A% - %T%", "Art", "Song", "Art - Song.MP3"},
      {true, "%A% - %T%", "", "", "01 my song.MP3"},      // every variable empty: the name stays
      {true, "%A% - %T%", "", "Song", " - Song.MP3"},  // not trimmed unless asked
      {true, "%R% %T%", "", "Song", "03 Song.MP3"},       // track in its file-name form
      {false, "%A% - %T%", "Art", "Song", "01 my song.MP3"},
      {true, "", "Art", "Song", "01 my song.MP3"},
      // A value never makes a path: separators are cleaned and no name climbs out of its folder.
      {true, "%A%", "../x", "", "..x.MP3"},
      {true, "%A% %T%", "a/b", "c\\d", "ab cd.MP3"},
  };
  // With these settings the track "3/9" is cleaned to "3" and padded, so %R% gives "03" in the
  // fourth case.
  gVars().track_padding = 1;
  gVars().track_clean = true;
  tag_.FieldSet(fldTrack, QStringLiteral("3/9"));
  for (const Case& c : cases) {
    gVars().ren_use_format = c.use;
    gVars().ren_format_text = QString::fromUtf8(c.format);
    tag_.FieldSet(fldArtist, QString::fromUtf8(c.artist));
    tag_.FieldSet(fldTitle, QString::fromUtf8(c.title));
    // The tag's file name stays "/music/album/01 my song.MP3" throughout, so a case that leaves
    // the name falls back to "01 my song.MP3" even after an earlier case renamed the field.
    RenameFile(tag_, true);
    EXPECT_EQ(tag_.FieldGet(fldFilename), QString::fromUtf8(c.want)) << c.format << " " << c.artist;
  }
}

TEST_F(WorkflowTest, RenameWithIllegalReplacementNeverGivesASeparatorOrDotName) {
  gVars().ren_use_format = true;
  // Illegal characters are to be replaced by "/", itself a separator, and the file has no
  // extension.
  gVars().ren_illegal_action = 2;
  gVars().ren_illegal_repl = QStringLiteral("/");
  tag_.SetFileName(QStringLiteral("/music/noext"));
  gVars().ren_format_text = QStringLiteral("%A%");
  // Each value would make a path or a dot name if used as is; none of them may come through as the
  // file name.
  for (const char* artist : {"a/b", "..", "."}) {
    tag_.FieldSet(fldArtist, QString::fromLatin1(artist));
    RenameFile(tag_, true);
    const QString name = tag_.FieldGet(fldFilename);
    EXPECT_FALSE(name.contains(u'/')) << artist;
    EXPECT_NE(name, QStringLiteral(".."));
    EXPECT_NE(name, QStringLiteral("."));
  }
}

// ---- workflow steps -----------------------------------------------------------------------------

TEST_F(WorkflowTest, StepsOnTheFileName) {
  AddReplaceList("3", "three");
  // With "." as a word separator, the extension counts as a word for proper case, giving "Mp3"
  // when it is not forced to lower case.
  gVars().case_opt_sWordSepar = QStringLiteral(".");
  struct Case { TWorkFlow step; bool extLower; const char* name; const char* want; };
  TWorkFlow proper = Step(1, {0});
  proper.case_idx = caseProper;
  TWorkFlow range = Step(3, {0});
  // Task 3 cuts a range of the name part: start 1, length 3 on "01 Song" removes "01 " and gives
  // "Song.mp3".
  range.range_start = 1;
  range.range_end = false;
  range.range_length = 3;
  TWorkFlow rangeZero = range;
  // Start 0 cuts nothing, so the name stays as it was.
  rangeZero.range_start = 0;
  TWorkFlow rangePast = range;
  // The name part "01 Song" has 7 characters, so a start of 8 lies past its end and nothing is
  // cut.
  rangePast.range_start = 8;
  TWorkFlow rangeToEnd = Step(3, {0});
  // With no length set, everything from position 3 on is cut: "01 Song" becomes "01".
  rangeToEnd.range_start = 3;
  // Task 2 removes bracketed parts: (live), [x] and {y} go, and the unclosed "(cut" takes the rest
  // of the name part, leaving "Song" and four spaces before the kept extension.
  TWorkFlow brackets = Step(2, {0});
  const Case cases[] = {
      {proper, true, "01 my song.MP3", "01 My Song.mp3"},
      {proper, false, "01 my song.MP3", "01 My Song.Mp3"},
      {ReplaceStep({0}, "1"), true, "a3.mp3", "athree.mp3"},   // the extension is never replaced
      {range, true, "01 Song.mp3", "Song.mp3"},
      {rangeZero, true, "01 Song.mp3", "01 Song.mp3"},
      {rangePast, true, "01 Song.mp3", "01 Song.mp3"},
      {rangeToEnd, true, "01 Song.mp3", "01.mp3"},
      {brackets, true, "Song (live) [x] {y} (cut.mp3", "Song    .mp3"},
  };
  for (const Case& c : cases) {
    gVars().case_opt_bProperExtLower = c.extLower;
    gVars().WFlow = {c.step};
    tag_.FieldSet(fldFilename, QString::fromUtf8(c.name));
    // Flag 1 limits the steps to the file name, as the flag cases below show.
    ApplyFlow(tag_, 1);
    EXPECT_EQ(tag_.FieldGet(fldFilename), QString::fromUtf8(c.want)) << c.name << " task " << c.step.task;
  }
}

TEST_F(WorkflowTest, StepsRunInListOrderAndDisabledOnesAreSkipped) {
  AddReplaceList("song", "tune");
  TWorkFlow upper = Step(1, {fldTitle});
  upper.case_idx = caseUpper;
  TWorkFlow cut = Step(3, {fldTitle});
  cut.range_start = 1;
  cut.sel = false;
  tag_.FieldSet(fldTitle, QStringLiteral("my song"));
  // Replace first turns "my song" into "my tune" and upper case then gives "MY TUNE"; cut has sel
  // false and is skipped, so nothing is cut.
  gVars().WFlow = {ReplaceStep({fldTitle}, "1"), upper, cut};
  ApplyFlow(tag_, 0);
  EXPECT_EQ(tag_.FieldGet(fldTitle), QStringLiteral("MY TUNE"));

  tag_.FieldSet(fldTitle, QStringLiteral("my song"));
  // Upper first gives "MY SONG"; the replace list ignores letter case, matches "SONG" and writes
  // "tune" as given, hence "MY tune".
  gVars().WFlow = {upper, ReplaceStep({fldTitle}, "1")};
  ApplyFlow(tag_, 0);
  EXPECT_EQ(tag_.FieldGet(fldTitle), QStringLiteral("MY tune"));
}

TEST_F(WorkflowTest, FlagSelectsFileNameFieldsOrUserFields) {
  // fldReserved is the user-field position, so the step covers the file name, the artist and the
  // user fields.
  TWorkFlow upper = Step(1, {fldFilename, fldArtist, fldReserved});
  upper.case_idx = caseUpper;
  gVars().WFlow = {upper};
  const auto reset = [this] {
    tag_.FieldSet(fldFilename, QStringLiteral("a.mp3"));
    tag_.FieldSet(fldArtist, QStringLiteral("b"));
    tag_.ExtraFieldsRemove();
    tag_.ExtraFieldsAdd(QStringLiteral("MINE"), QStringLiteral("c"), false);
  };
  struct Case { int flg; const char* name; const char* artist; const char* user; };
  // Flag 0 changes the name and the artist, flag 1 only the name, flag 3 only the user field.
  const Case cases[] = {{0, "A.MP3", "B", "c"}, {1, "A.MP3", "b", "c"}, {3, "a.mp3", "b", "C"}};
  for (const Case& c : cases) {
    reset();
    ApplyFlow(tag_, c.flg);
    EXPECT_EQ(tag_.FieldGet(fldFilename), QString::fromLatin1(c.name)) << c.flg;
    EXPECT_EQ(tag_.FieldGet(fldArtist), QString::fromLatin1(c.artist)) << c.flg;
    EXPECT_EQ(tag_.ExtraFieldValue(0), QString::fromLatin1(c.user)) << c.flg;
  }
}

TEST_F(WorkflowTest, InvalidPatternIsLoggedAndTheValueKept) {
  TMatrixList list;
  // The pattern cannot be compiled, so the replace step logs an entry and leaves the title as it
  // was.
  list.matrix.push_back({QStringLiteral("(unclosed"), QStringLiteral("x"), true, false});
  gVars().matrix_list.push_back(list);
  gVars().WFlow = {ReplaceStep({fldTitle}, "1")};
  tag_.FieldSet(fldTitle, QStringLiteral("keep"));
  ApplyFlow(tag_, 0);
  EXPECT_EQ(tag_.FieldGet(fldTitle), QStringLiteral("keep"));
  EXPECT_FALSE(LogEntries().empty());
}

TEST_F(WorkflowTest, TrackDiscAndTrimAfterTheSteps) {
  gVars().track_clean = true;
  gVars().track_paddingTags = 1;
  gVars().disc_paddingTags = 1;
  gVars().ren_trim = true;
  // Track "3/12" is cleaned and padded to "03", disc "1/2" becomes "01/02", and trimming turns "
  // name  .mp3" into "name.mp3".
  tag_.FieldSet(fldTrack, QStringLiteral("3/12"));
  tag_.FieldSet(fldDiscNumber, QStringLiteral("1/2"));
  tag_.FieldSet(fldFilename, QStringLiteral("  name  .mp3"));
  ApplyFlow(tag_, 1);  // also when no step is enabled and only the name was asked for
  EXPECT_EQ(tag_.FieldGet(fldTrack), QStringLiteral("03"));
  EXPECT_EQ(tag_.FieldGet(fldDiscNumber), QStringLiteral("01/02"));
  EXPECT_EQ(tag_.FieldGet(fldFilename), QStringLiteral("name.mp3"));

  // The online album's track count, and an MP4 track kept as it is.
  gVars().track_onlineStyle = true;
  TWorkflow wf;
  wf.bOnlineActive = true;
  // With the online style and an active online album, the track count comes from the album: "3/12"
  // becomes "03/09".
  wf.iOnlineTrackCount = 9;
  tag_.FieldSet(fldTrack, QStringLiteral("3/12"));
  wf.ApplyFlow(tag_, 0);
  EXPECT_EQ(tag_.FieldGet(fldTrack), QStringLiteral("03/09"));

  tag_.SetFileName(QStringLiteral("/music/x.m4a"));
  tag_.FieldSet(fldTrack, QStringLiteral("3/12"));
  ApplyFlow(tag_, 0);
  // For an .m4a file the track stays "3/12", untouched by cleaning and padding.
  EXPECT_EQ(tag_.FieldGet(fldTrack), QStringLiteral("3/12"));
}

// ---- Apply over the working list ----------------------------------------------------------------

class ApplyRowsTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path();
    // A subfolder, so the scan must go below the root to find all four files.
    QDir().mkpath(root_ + QStringLiteral("/sub"));
    Copy("id3v2/v23_latin1.mp3", "a.mp3");      // Latin Artist / Café Title / Latin Album
    Copy("id3v2/v24_utf8.mp3", "b.mp3");        // Artïst, no album
    Copy("ogg/vorbis_tagged.ogg", "c.ogg");
    Copy("mp3/cbr128_stereo_44k.mp3", "sub/d.mp3");  // no tag
    // The list is given wf_ before the scan; wf_ is declared before list_, so it exists by then.
    list_.SetWorkflow(&wf_);
    TScanOptions options;
    options.bSubFolders = true;
    // Scanning with subfolders finds the three root files and sub/d.mp3, four rows in all.
    ASSERT_EQ(list_.Scan(root_, options, nullptr), 4);
  }
  void Copy(const char* fixture, const char* name) {
    ASSERT_TRUE(QFile::copy(kData + u'/' + QString::fromLatin1(fixture), root_ + u'/' + QString::fromLatin1(name)));
  }
  int RowOf(const char* name) { return list_.FindFileRow(root_ + u'/' + QString::fromLatin1(name)); }
  QString Cell(const char* name, const char* column) {
    return list_.Cell(RowOf(name), QString::fromLatin1(column));
  }

  QTemporaryDir dir_;
  QString root_;
  TWorkflow wf_;
  TWorkingList list_{tag_};
};

TEST_F(ApplyRowsTest, RecomputesProcessableRowsFromTheirFiles) {
  wf_.templates.lines[fldComment] = {QStringLiteral("%A% / %L%"), true};
  gVars().tag_RevertToTag = false;
  gVars().ren_use_format = true;
  gVars().ren_format_text = QStringLiteral("%A% - %T%");
  // The ogg row is marked to be skipped, so Apply must leave its cells alone.
  list_.SetSkip(TWorkingList::skipCheckAll, {RowOf("c.ogg")});
  const QString beforeSkipped = Cell("c.ogg", "%c");
  // A file gone since the scan cannot be read: its row keeps its values.
  list_.SetCell(RowOf("sub/d.mp3"), QStringLiteral("%c"), QStringLiteral("typed"));
  ASSERT_TRUE(QFile::remove(root_ + QStringLiteral("/sub/d.mp3")));

  TProgress progress;
  // Only a.mp3 and b.mp3 are processed: c.ogg is skipped and sub/d.mp3 is gone.
  EXPECT_EQ(ApplyRows(list_, &progress), 2);

  EXPECT_EQ(Cell("a.mp3", "%c"), QStringLiteral("Latin Artist / Latin Album"));
  EXPECT_EQ(Cell("a.mp3", "%ren"), QStringLiteral("Latin Artist - Café Title.mp3"));
  // b.mp3 has no album, so %L% is empty and the comment ends in "/ ".
  EXPECT_EQ(Cell("b.mp3", "%c"), QStringLiteral("Artïst / "));
  EXPECT_EQ(Cell("b.mp3", "%ren"), QStringLiteral("Artïst - UTF-8 é日.mp3"));
  EXPECT_EQ(Cell("c.ogg", "%c"), beforeSkipped);
  // A skipped row keeps its own name as its new name.
  EXPECT_EQ(Cell("c.ogg", "%ren"), QStringLiteral("c.ogg"));
  EXPECT_EQ(Cell("sub/d.mp3", "%c"), QStringLiteral("typed"));

  EXPECT_EQ(progress.panel[0].first(), GetMsg(QStringLiteral("msgAPLO")) + GetMsg(QStringLiteral("msgWAIT")));
  EXPECT_EQ(progress.panel[0].last(), QStringLiteral("Found :4 File(s)"));
  EXPECT_TRUE(progress.panel[3].contains(root_ + QStringLiteral("/a.mp3")));
}

TEST_F(ApplyRowsTest, StopsWhenCancelledAndHonoursRowSelection) {
  wf_.templates.lines[fldComment] = {QStringLiteral("new"), true};
  TProgress progress;
  progress.stopAfter = 1;
  // Stopping after one row processes only row 1 and reports a count of 1.
  EXPECT_EQ(ApplyRows(list_, &progress), 1);
  EXPECT_EQ(list_.Cell(1, col::Comment), QStringLiteral("new"));
  EXPECT_NE(list_.Cell(2, col::Comment), QStringLiteral("new"));

  const int third = 3;
  // Only rows for which the predicate holds are processed, so row 3 changes and row 2 does not.
  EXPECT_EQ(ApplyRows(list_, nullptr, true, [&](int row) { return row == third; }), 1);
  EXPECT_NE(list_.Cell(2, col::Comment), QStringLiteral("new"));
  EXPECT_EQ(list_.Cell(third, col::Comment), QStringLiteral("new"));
}

TEST_F(ApplyRowsTest, IncrementalNumberRestartsInEachFolder) {
  wf_.templates.lines[fldComment] = {QStringLiteral("%#%"), true};
  // No padding, and the counter restarts in each folder.
  gVars().vars_num_pad = 0;
  gVars().vars_num_reset = true;
  ApplyRows(list_, nullptr);
  // The three root files get 1, 2 and 3 in row order; sub/d.mp3 is in another folder and starts
  // again at 1.
  EXPECT_EQ(Cell("a.mp3", "%c"), QStringLiteral("1"));
  EXPECT_EQ(Cell("b.mp3", "%c"), QStringLiteral("2"));
  EXPECT_EQ(Cell("c.ogg", "%c"), QStringLiteral("3"));
  EXPECT_EQ(Cell("sub/d.mp3", "%c"), QStringLiteral("1"));
}

TEST_F(ApplyRowsTest, EditedCellRenamesThroughTheWorkflow) {
  gVars().ren_use_format = true;
  gVars().ren_format_text = QStringLiteral("%A%");
  TWorkFlow upper = Step(1, {fldFilename});
  upper.case_idx = caseUpper;
  gVars().WFlow = {upper};
  const int row = RowOf("a.mp3");
  // The edited artist feeds the rename format %A%; separators are cleaned to "..upx", then the
  // upper-case step on the file name gives "..UPX.MP3".
  list_.EditCell(row, ColumnIndex(QStringLiteral("%a")), QStringLiteral("../up/x"));
  EXPECT_EQ(list_.Cell(row, col::NewName), QStringLiteral("..UPX.MP3"));
}

}  // namespace
