// The working list: which files a scan lists and in what order, the rows it builds through the shared
// tag, rows back into the tag and on to the file, editing, the processable-row rule, sorting, quick
// search, colour decisions and the table model.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "workbench/file_mask.h"
#include "workbench/row_colors.h"
#include "workbench/working_list.h"
#include "workbench/working_list_model.h"
#include "workbench/scan_progress.h"

using namespace zeb;

namespace {

const QString kData = QStringLiteral(ZEB_TEST_DATA);

// A stand-in for the workflow: the new name is "<artist> - <title>" + extension when renaming by
// format, and one template may set a field.
class TFakeWorkflow : public IRowWorkflow {
 public:
  // When true, Rename builds the new name from artist, title and the old suffix. When false, the
  // new name equals the current file name, so renaming changes nothing and the ignore-correct test
  // sees every name as already right.
  bool renameByFormat = false;
  // A value of 0 or less leaves ApplyTemplates doing nothing. A positive field number gets
  // templateValue on every tag the list passes in.
  int templateField = 0;
  QString templateValue;
  // Counts each Rename call the list makes.
  int renames = 0;
  void ApplyTemplates(TUNItag& tag) override {
    if (templateField > 0) tag.FieldSet(templateField, templateValue);
  }
  void Rename(TUNItag& tag, bool) override {
    ++renames;
    // The suffix comes from the tag's current file name with its letter case kept, so
    // "live_two.MP3" would keep ".MP3" in a by-format name.
    const QFileInfo fi(tag.FileName());
    if (renameByFormat)
      tag.FieldSet(fldFilename, tag.FieldGet(fldArtist) + QStringLiteral(" - ") + tag.FieldGet(fldTitle) + u'.' + fi.suffix());
    else
      tag.FieldSet(fldFilename, fi.fileName());
  }
  // Does nothing, so rows differ from their files only through templates and renames.
  void ApplyFlow(TUNItag&, int) override {}
};

// Accepts a file only when its tag data reports a tag. The scan then leaves untagged files out of
// the list.
class TRejectUntagged : public ITagFilter {
 public:
  bool AcceptFile(const TUNItag& tag) override { return tag.Data().TagExists; }
};

// Builds a temporary "music" folder. Its top level holds twelve supported audio files, a WAV, a
// hidden MP3 and a text file. It also has one MP3 in "sub" and one in the hidden folder
// "sub/.hid". Every test shares one tag_ between the list and itself.
class WorkingListTest : public ::testing::Test {
 protected:
  // Settings and the message table are reset, and earlier log entries are dropped. A test that
  // counts error entries therefore sees only its own.
  void SetUp() override {
    ResetSettingsRecord();
    InitMessages(false, QString());
    SetLogSink(nullptr);
    LogEntries().clear();
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path() + QStringLiteral("/music");
    // One mkpath call creates both "sub" and "sub/.hid", and both must exist before Copy writes
    // into them.
    QDir().mkpath(root_ + QStringLiteral("/sub/.hid"));
    Copy("mp3/cbr128_stereo_44k.mp3", "b.mp3");
    Copy("id3v2/v23_latin1.mp3", "A.mp3");
    Copy("mp3/cbr64_mono_44k.mp3", "Live One.mp3");
    Copy("mp3/vbr_v4_44k.mp3", "live_two.MP3");
    Copy("ogg/vorbis_tagged.ogg", "c.ogg");
    Copy("ogg/opus_tagged.opus", "d.opus");
    Copy("ogg/speex_tagged.spx", "e.spx");
    Copy("mp4/tagged_moovfirst.m4a", "f.m4a");
    Copy("streams/mpc_sv8.mpc", "g.mpc");
    Copy("streams/ape_c4_mono.ape", "h.ape");
    Copy("streams/wv_hybrid_tagged.wv", "i.wv");
    Copy("streams/stereo_22k.tta", "j.tta");
    Copy("streams/pcm8_mono_8k.wav", "k.wav");
    // A hidden file at the top level. The default scan's count of twelve leaves it out, while a
    // subfolder scan still walks the hidden folder "sub/.hid".
    Copy("mp3/mpeg2_22k.mp3", ".hidden.mp3");
    Copy("mp3/mpeg25_8k.mp3", "sub/s1.mp3");
    Copy("mp3/abr128_44k.mp3", "sub/.hid/h1.mp3");
    // A file with an unsupported extension, which no scan lists.
    WriteFile(root_ + QStringLiteral("/notes.txt"), "not audio");
  }
  // Tests change values in gVars(); resetting the settings record again here keeps each test
  // starting from the same state.
  void TearDown() override { ResetSettingsRecord(); }

  // An ASSERT inside a void helper only leaves the helper. The failure is still reported, tagged
  // with the fixture's name.
  void Copy(const char* fixture, const char* name) {
    ASSERT_TRUE(QFile::copy(kData + u'/' + QString::fromLatin1(fixture), root_ + u'/' + QString::fromUtf8(name)))
        << fixture;
  }
  static void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // The file names of the rows, relative to the root.
  QStringList Names(const TWorkingList& list) const {
    QStringList names;
    // Rows are numbered from 1 to RowCount. Cutting root_.size() + 1 characters removes the root
    // and its slash, so root_ + "/sub/s1.mp3" becomes "sub/s1.mp3".
    for (int r = 1; r <= list.RowCount(); ++r) names << list.Cell(r, col::File).mid(root_.size() + 1);
    return names;
  }

  // Deleting the temporary folder with the fixture removes every copied and written file.
  QTemporaryDir dir_;
  QString root_;
  TUNItag tag_;
  // Members are built in declaration order, so list_ must stay below tag_, which it is built from.
  TWorkingList list_{tag_};
};

// ---- which files ----------------------------------------------------------------------------------

TEST(FileMaskTest, SupportedFileByTypeAndMask) {
  // Each case holds a file name, a file type index, a mask, whether WAV is allowed, and the
  // expected answer. Index 99 lies outside the choice list and matches nothing.
  struct Case { const char* name; int type; const char* mask; bool wav; bool want; };
  const Case cases[] = {
      {"x.wav", kFileTypeAll, "", true, false},          // "[*.*]" never lists WAV
      {"x.wav", kFileTypeWav, "", true, true},
      {"x.wav", kFileTypeWav, "", false, false},
      {"Live at home.mp3", 1, "live*", true, true},     // mask + ".mp3", letter case ignored
      {"alive.mp3", 1, "live*", true, false},
      {"live.ogg", 1, "live*", true, false},
      {"live.mp3", kFileTypeAll, "live", true, true},   // mask + "*.mp3"
      {"x.MP3", kFileTypeAll, "", true, true},
      {"x.mpc", kFileTypeAll, "", true, true},
      {"x.mp+", kFileTypeAll, "", true, true},
      {"x.apl", kFileTypeAll, "", true, true},
      {"x.m4b", kFileTypeAll, "", true, true},
      {"x.m4v", kFileTypeAll, "", true, false},
      {"x.ofs", kFileTypeAll, "", true, true},
      {"x.txt", kFileTypeAll, "", true, false},
      {"x.mp3.txt", kFileTypeAll, "", true, false},
      {"x.mpp", 3, "", true, true},
      {"x.ape", 3, "", true, false},
      {"x.fla", 5, "", true, true},
      {"x.flac", 5, "", true, true},
      {"x.m4a", 9, "", true, true},
      {"x.ofr", 10, "", true, true},
      {"x.opus", 13, "", true, true},
      {"x.oga", kFileTypeAll, "", true, true},           // Ogg audio: Vorbis or FLAC
      {"x.OGA", 2, "", true, true},
      {"x.oga", 5, "", true, false},
      {"x.mp3", 99, "", true, false},
      {"/some/dir.mp3/x.ogg", 1, "", true, false},       // the folder part is not matched
  };
  // Each failure prints the name, type and mask that produced it.
  for (const Case& c : cases)
    EXPECT_EQ(SupportedFile(QString::fromUtf8(c.name), c.type, QString::fromUtf8(c.mask), c.wav), c.want)
        << c.name << " type " << c.type << " mask " << c.mask;
  // There is one choice per type index, so kFileTypeWav is the last index and the WAV entry is the
  // last caption.
  EXPECT_EQ(FileTypeChoices().size(), kFileTypeWav + 1);
  EXPECT_EQ(FileTypeChoices().first(), "[*.*]");
  EXPECT_EQ(FileTypeChoices().last(), ".wav ( Readonly! )");
}

TEST(FileMaskTest, WildcardsAndSets) {
  // The cases cover sets, "!" negation, ranges ignoring letter case, a "]" placed first in a set,
  // an unclosed "[" taken literally, and "?" matching exactly one character. They also cover case
  // folding beyond ASCII and an empty name. The last case must simply fail: the "c" never occurs
  // however the stars split the run of "a"s.
  struct Case { const char* name; const char* mask; bool want; };
  const Case cases[] = {
      {"b1.mp3", "[ab]*.mp3", true},   {"c1.mp3", "[ab]*.mp3", false}, {"c1.mp3", "[!ab]*", true},
      {"B1.mp3", "[a-c]1.mp3", true},  {"d1.mp3", "[a-c]1.mp3", false}, {"]x", "[]]x", true},
      {"a[.mp3", "a[.mp3", true},      {"track01.mp3", "track??.mp3", true},
      {"track1.mp3", "track??.mp3", false}, {"ÉTÉ.mp3", "été*", true}, {"", "*", true}, {"", "?", false},
      {"abc", "a*b*c*", true},         {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*c", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.want) << c.name << " ~ " << c.mask;
}

// ---- columns ----------------------------------------------------------------------------------------

TEST(WorkingListColumnsTest, NamesFieldsAndCaptions) {
  // Captions come through the message table, which this test sets up itself because it does not
  // use the fixture.
  InitMessages(false, QString());
  struct Case { const char* name; int field; };
  // Tag columns map to field numbers, "%ren" maps to 0, and non-tag columns such as "file" and
  // "clr_flg" map to -1.
  const Case cases[] = {{"%r", 1}, {"%a", 2}, {"%t", 4}, {"%l", 3}, {"%c", 7}, {"%aa", 21}, {"%di", 24},
                        {"%bp", 25}, {"%xt", 13}, {"%xy", 20}, {"%rm", 28}, {"%of", 29}, {"%ly", 45},
                        {"%ip", 48}, {"%wu", 56}, {"%k", 57}, {"%ren", 0}, {"file", -1}, {"clr_flg", -1}};
  for (const Case& c : cases) {
    const int i = ColumnIndex(QString::fromLatin1(c.name));
    ASSERT_GE(i, 0) << c.name;
    EXPECT_EQ(WorkingListColumns()[std::size_t(i)].field, c.field) << c.name;
  }
  EXPECT_EQ(ColumnIndex("nonesuch"), -1);
  // Every tag field has exactly one column; every caption is registered.
  for (int f = 1; f <= kLastTagField; ++f) EXPECT_GE(ColumnOfField(f), 0) << f;
  QSet<QString> names;
  for (int c = 0; c < ColumnCount(); ++c) {
    names.insert(WorkingListColumns()[std::size_t(c)].name);
    EXPECT_FALSE(ColumnCaption(c).contains(u'_')) << ColumnCaption(c).toStdString();
  }
  // Collecting names in a set proves they are unique: the set is as large as the column list only
  // if no name repeats.
  EXPECT_EQ(names.size(), ColumnCount());
  EXPECT_EQ(WorkingListColumns().front().name, "#");
  EXPECT_EQ(WorkingListColumns().back().name, "clr_flg");
  EXPECT_EQ(ColumnCaption(col::Cover).front(), u'[');
  EXPECT_EQ(ColumnCaption(ColumnIndex("%a")), "Artist");
}

// ---- scan -------------------------------------------------------------------------------------------

TEST_F(WorkingListTest, ScanListsSupportedFilesInNameOrder) {
  TProgress progress;
  // The expected order ignores letter case, so "A.mp3" comes before "b.mp3". The WAV, the hidden
  // MP3 and the text file are not counted in the twelve.
  EXPECT_EQ(list_.Scan(root_, TScanOptions{}, &progress), 12);
  EXPECT_EQ(Names(list_), QStringList({"A.mp3", "b.mp3", "c.ogg", "d.opus", "e.spx", "f.m4a", "g.mpc", "h.ape",
                                       "i.wv", "j.tta", "Live One.mp3", "live_two.MP3"}));
  EXPECT_EQ(progress.panel[0].first(), "Scanning in progress...Please wait.Press ESC to abort");
  EXPECT_EQ(progress.panel[0].last(), "Found :12 File(s)");
  EXPECT_EQ(progress.panel[2].last(), "12");
  EXPECT_EQ(progress.panel[3].last(), root_ + "/A.mp3");
  // After a scan the current row is the first one.
  EXPECT_EQ(list_.iCurrentRow, 1);

  // Subfolders depth first after the folder's own files, hidden folders included.
  TScanOptions sub;
  sub.bSubFolders = true;
  // Progress may be null. With subfolders on, the folder's own twelve files come first, then "sub"
  // and then its hidden folder, giving fourteen rows.
  list_.Scan(root_, sub, nullptr);
  EXPECT_EQ(Names(list_).mid(12), QStringList({"sub/s1.mp3", "sub/.hid/h1.mp3"}));

  // One type with a mask; WAV only when chosen.
  TScanOptions live;
  live.iFileType = 1;
  live.sMask = "live*";
  // Type 1 with mask "live*" matches both "Live One.mp3" and "live_two.MP3", so neither the name's
  // nor the extension's letter case counts.
  list_.Scan(root_, live, nullptr);
  EXPECT_EQ(Names(list_), QStringList({"Live One.mp3", "live_two.MP3"}));
  TScanOptions wav;
  wav.iFileType = kFileTypeWav;
  list_.Scan(root_, wav, nullptr);
  ASSERT_EQ(Names(list_), QStringList({"k.wav"}));
  EXPECT_EQ(list_.Cell(1, col::ClrFlg), "");  // WAV has no tag family
  // A WAV row has an empty flag cell but is still processable.
  EXPECT_TRUE(list_.RowProcessable(1, false, false));
}

TEST_F(WorkingListTest, RowsCarryTagPresenceFieldsAndTechnicalValues) {
  list_.Scan(root_, TScanOptions{}, nullptr);
  // Looks a row up by its full path. The RemoveRows test shows the lookup gives 0 when the file is
  // not listed.
  const auto row = [this](const char* name) { return list_.FindFileRow(root_ + u'/' + QString::fromUtf8(name)); };
  struct Case { const char* file; const char* clr; };
  // The flag cell is compared as a whole string, and its length differs between formats.
  const Case cases[] = {{"A.mp3", "010"}, {"b.mp3", "000"}, {"c.ogg", "22"}, {"f.m4a", "44"},
                        {"i.wv", "33"}, {"j.tta", "03"}};
  for (const Case& c : cases) EXPECT_EQ(list_.Cell(row(c.file), col::ClrFlg), c.clr) << c.file;

  const int a = row("A.mp3");
  EXPECT_EQ(list_.Cell(a, "%t"), QString::fromUtf8("Café Title"));
  EXPECT_EQ(list_.Cell(a, "%a"), "Latin Artist");
  // The track cell keeps the stored text, total included.
  EXPECT_EQ(list_.Cell(a, "%r"), "3/12");
  EXPECT_EQ(list_.Cell(a, "%ren"), "A.mp3");
  EXPECT_EQ(list_.Cell(a, "skip"), kUnchecked);
  // The path cell ends with a slash, while the folder cell holds only the folder's own name.
  EXPECT_EQ(list_.Cell(a, "fp"), root_ + u'/');
  EXPECT_EQ(list_.Cell(a, "fd"), "music");
  // The size is grouped the way FormatThousands groups it under the default locale.
  EXPECT_EQ(list_.Cell(a, "size"), "24,367");
  EXPECT_FALSE(list_.Cell(a, "dur").isEmpty());
  EXPECT_FALSE(list_.Cell(a, "fmd").isEmpty());
  EXPECT_EQ(list_.Cell(a, "ev2"), "ISO");
  const int c = row("c.ogg");
  EXPECT_EQ(list_.Cell(c, "cover"), kChecked);
  EXPECT_EQ(list_.Cell(c, "%l"), "Album");
  EXPECT_EQ(list_.Cell(row("b.mp3"), "bit"), "128");
  EXPECT_EQ(list_.Cell(row("live_two.MP3"), "vbr"), kChecked);
  EXPECT_EQ(list_.Cell(row("f.m4a"), "%o"), "Composer");
}

TEST_F(WorkingListTest, MultiValueGenreShowsInTheGettersForm) {
  // Several genres are held NUL-separated; the row shows them as the genre getter (and the CLI) does.
  tag_.FieldSet(fldGenre, QStringLiteral("Rock") + QChar(0) + QStringLiteral("Pop"));
  tag_.FieldSet(fldStyles, QStringLiteral("Live"));
  ASSERT_TRUE(list_.TagRow(root_ + QStringLiteral("/b.mp3"), 0));
  EXPECT_EQ(list_.Cell(1, "%g"), QStringLiteral("Rock/Pop"));
  EXPECT_EQ(list_.Cell(1, "%g"), tag_.Genre());
  EXPECT_EQ(list_.Cell(1, "%xs"), QStringLiteral("Live"));
}

TEST_F(WorkingListTest, AppendKeepsRowsAndNeverDuplicates) {
  TScanOptions opt;
  opt.bAppend = true;
  // With append on, a second scan of the same folder adds no duplicate rows.
  list_.Scan(root_, opt, nullptr);
  list_.SetCell(1, col::Result, "OK");
  list_.Scan(root_, opt, nullptr);
  EXPECT_EQ(list_.RowCount(), 12);
  EXPECT_EQ(list_.Cell(1, col::Result), "OK");  // the existing row keeps its fixed cells
  // Without subfolders, only "sub/s1.mp3" is new, giving 12 + 1 = 13 rows.
  list_.Scan(root_ + "/sub", opt, nullptr);
  EXPECT_EQ(list_.RowCount(), 13);
  opt.bAppend = false;
  // Append off replaces every row with the new scan's rows.
  list_.Scan(root_ + "/sub", opt, nullptr);
  EXPECT_EQ(Names(list_), QStringList({"sub/s1.mp3"}));
}

TEST_F(WorkingListTest, DamagedFileGetsAnErrorRowAndTheScanGoesOn) {
  // The byte count is given because the literal holds NUL bytes; building it from the bare pointer
  // would stop at the first NUL.
  WriteFile(root_ + "/bad.ogg", QByteArray("OggS\0\0garbage", 13));
  WriteFile(root_ + "/bad2.m4a", QByteArray(200, '\xff'));
  list_.Scan(root_, TScanOptions{}, nullptr);
  // Twelve good files plus two damaged ones: each damaged file still gets a row, and the scan
  // continues past it.
  EXPECT_EQ(list_.RowCount(), 14);
  for (const char* name : {"bad.ogg", "bad2.m4a"}) {
    const int r = list_.FindFileRow(root_ + u'/' + QString::fromLatin1(name));
    ASSERT_GT(r, 0) << name;
    EXPECT_EQ(list_.Cell(r, col::Result), "Error(s)!") << name;
    EXPECT_EQ(list_.Cell(r, "%ren"), QString::fromLatin1(name));
  }
  EXPECT_EQ(list_.Cell(list_.FindFileRow(root_ + "/c.ogg"), col::Result), "");
  int errors = 0;
  // Each error entry that mentions "bad" adds 1 through the bool-to-int conversion, so each
  // damaged file must log exactly one.
  for (const TLogEntry& e : LogEntries()) errors += e.iMode == lkError && e.sInfo.contains("bad");
  EXPECT_EQ(errors, 2);
}

TEST_F(WorkingListTest, CancelKeepsRowsFoundSoFar) {
  TProgress progress;
  // The progress object ends the scan early. The rows found so far stay, and the final message
  // reports their count.
  progress.stopAfter = 3;
  list_.Scan(root_, TScanOptions{}, &progress);
  EXPECT_EQ(list_.RowCount(), 3);
  EXPECT_EQ(progress.panel[0].last(), "Found :3 File(s)");
}

TEST_F(WorkingListTest, TagFilterAndLinkCycles) {
  TRejectUntagged filter;
  list_.SetTagFilter(&filter);
  list_.Scan(root_, TScanOptions{}, nullptr);
  // Each surviving row's flag cell must not start with "00", and some files must have been
  // dropped.
  for (int r = 1; r <= list_.RowCount(); ++r) EXPECT_NE(list_.Cell(r, col::ClrFlg).left(2), "00") << r;
  EXPECT_LT(list_.RowCount(), 12);
  // The filter is removed so the loop scan below lists every file.
  list_.SetTagFilter(nullptr);

  // A link back to the root is not followed into a second visit.
  ASSERT_TRUE(QFile::link(root_, root_ + "/sub/loop"));
  TScanOptions sub;
  sub.bSubFolders = true;
  list_.Scan(root_, sub, nullptr);
  EXPECT_EQ(list_.RowCount(), 14);
}

TEST_F(WorkingListTest, IncrementalNumberAdvancesPerRowAndResetsPerSubfolder) {
  gVars().vars_num_start = 5;
  TScanOptions sub;
  sub.bSubFolders = true;
  list_.Scan(root_, sub, nullptr);
  // The counter starts at 5 and advances once per listed row: 5 + 14 = 19.
  EXPECT_EQ(list_.IncrementalNumber(), 5 + 14);
  gVars().vars_num_reset = true;
  list_.Scan(root_, sub, nullptr);
  // With a reset per subfolder, only the last folder's rows count. "sub/.hid" holds one file, so
  // the result is 5 + 1 = 6.
  EXPECT_EQ(list_.IncrementalNumber(), 5 + 1);  // the last subfolder holds one file
}

// ---- rows and the tag -----------------------------------------------------------------------------

TEST_F(WorkingListTest, RowToTagToFileAndBack) {
  TScanOptions opt;
  // Type 1 lists the four MP3 files only.
  opt.iFileType = 1;
  list_.Scan(root_, opt, nullptr);
  const int r = list_.FindFileRow(root_ + "/b.mp3");
  // Title edits lose trailing spaces and tabs, but the comment edit below keeps its trailing
  // spaces.
  list_.EditCell(r, ColumnIndex("%t"), "New Title  \t");
  list_.EditCell(r, ColumnIndex("%c"), "keep  ");
  list_.EditCell(r, ColumnIndex("%ip"), "guitar=Ann;");
  list_.SetCell(r, col::Skip, kChecked);
  EXPECT_EQ(list_.Cell(r, "%t"), "New Title");
  EXPECT_EQ(list_.Cell(r, "%c"), "keep  ");

  // The row's file and cells go into the shared tag. It is saved to the copy in the temporary
  // folder and read back to prove the write.
  list_.UpdateTagFromRow(r);
  EXPECT_EQ(tag_.FileName(), root_ + "/b.mp3");
  EXPECT_EQ(tag_.FieldGet(fldTitle), "New Title");
  ASSERT_TRUE(tag_.SaveToFile());
  ASSERT_TRUE(tag_.ReadFromFile(root_ + "/b.mp3"));
  EXPECT_EQ(tag_.FieldGet(fldTitle), "New Title");
  EXPECT_EQ(tag_.FieldGet(fldInvolvedPeople), "guitar=Ann;");

  tag_.FieldSet(fldArtist, "From Tag");
  // The artist set directly on the tag reaches the row. Title and the involved-people value come
  // from the re-read file.
  list_.UpdateRowFromTag(r);
  EXPECT_EQ(list_.Cell(r, "%a"), "From Tag");
  EXPECT_EQ(list_.Cell(r, "%t"), "New Title");
  EXPECT_EQ(list_.Cell(r, "%ip"), "guitar=Ann;");
  EXPECT_EQ(list_.Cell(r, col::ClrFlg).left(2), "11");  // the tags written by default show
  EXPECT_EQ(list_.Cell(r, col::Skip), kChecked);        // not a tag cell: kept

  // The current row is row 0's stand-in.
  list_.iCurrentRow = r;
  // With iCurrentRow set, row 0 addresses the current row; row 999 is outside the list and changes
  // nothing.
  tag_.FieldSet(fldAlbum, "Current");
  list_.UpdateRowFromTag(0);
  EXPECT_EQ(list_.Cell(r, "%l"), "Current");
  list_.UpdateRowFromTag(999);  // out of range: nothing
}

TEST_F(WorkingListTest, EditingArtistRenamesAtOnceAndNewNameGetsExtension) {
  TFakeWorkflow flow;
  flow.renameByFormat = true;
  // With a workflow set, the scan fills the new-name cell through Rename. Editing the artist runs
  // the rename again, and the "/" in "AC/DC" is dropped from the name.
  list_.SetWorkflow(&flow);
  TScanOptions opt;
  opt.iFileType = 1;
  list_.Scan(root_, opt, nullptr);
  const int r = list_.FindFileRow(root_ + "/A.mp3");
  EXPECT_EQ(list_.Cell(r, "%ren"), QString::fromUtf8("Latin Artist - Café Title.mp3"));
  list_.EditCell(r, ColumnIndex("%a"), "AC/DC");
  EXPECT_EQ(list_.Cell(r, "%ren"), QString::fromUtf8("ACDC - Café Title.mp3"));  // "/" cleaned

  gVars().ren_illegal_repl = "/_";  // a separator in the replacement itself never reaches the name
  struct Case { const char* typed; const char* want; };
  // Typed names are trimmed and get the file's extension unless they already end in it. The test
  // expects "Song.MP3" to get ".mp3" added, so the check counts letter case. Characters such as
  // ":" and "?" become "_", and an empty name stays empty.
  const Case cases[] = {{"  Song  ", "Song.mp3"}, {"Song.mp3", "Song.mp3"}, {"Song.MP3", "Song.MP3.mp3"},
                        {"a:b?.mp3", "a_b_.mp3"}, {"", ""}};
  for (const Case& c : cases) {
    list_.EditCell(r, col::NewName, QString::fromUtf8(c.typed));
    EXPECT_EQ(list_.Cell(r, col::NewName), QString::fromUtf8(c.want)) << c.typed;
  }
  // Read-only cells ignore edits.
  list_.EditCell(r, col::File, "/etc/passwd");
  EXPECT_EQ(list_.Cell(r, col::File), root_ + "/A.mp3");
  // flow is destroyed at the end of this body while list_ lives on in the fixture, so the list is
  // detached from it first.
  list_.SetWorkflow(nullptr);
}

TEST_F(WorkingListTest, IgnoreCorrectLeavesCorrectFilesOut) {
  TFakeWorkflow flow;
  list_.SetWorkflow(&flow);
  list_.bIgnoreCorrect = true;
  TScanOptions opt;
  opt.iFileType = 1;

  // With an identity rename and no templates, no file would change, so every row is left out.
  list_.iUpdMode = umBoth;  // nothing changes, names already right
  list_.Scan(root_, opt, nullptr);
  EXPECT_EQ(list_.RowCount(), 0);

  flow.renameByFormat = true;  // every name changes
  list_.iUpdMode = umFilename;
  list_.Scan(root_, opt, nullptr);
  // Every name changes under the by-format rename, so all four MP3 rows stay.
  EXPECT_EQ(list_.RowCount(), 4);

  flow.renameByFormat = false;  // a template changes the title of all but the file that has it
  flow.templateField = fldTitle;
  flow.templateValue = QString::fromUtf8("Café Title");
  list_.iUpdMode = umTags;
  list_.Scan(root_, opt, nullptr);
  // The template changes the title of all files but "A.mp3", which already has it. The row shows
  // the title after templates.
  EXPECT_EQ(Names(list_), QStringList({"b.mp3", "Live One.mp3", "live_two.MP3"}));
  EXPECT_EQ(list_.Cell(1, "%t"), QString::fromUtf8("Café Title"));

  list_.bIgnoreCorrect = false;
  // With the rule off, every file is listed again, whether or not it would change.
  list_.Scan(root_, opt, nullptr);
  EXPECT_EQ(list_.RowCount(), 4);
  list_.SetWorkflow(nullptr);
}

TEST_F(WorkingListTest, ProcessableRule) {
  list_.Scan(root_ + "/sub", TScanOptions{}, nullptr);
  // A row without a file gets kNoFileFlag and an empty file path.
  const int dummy = list_.AddDummyRow();
  EXPECT_EQ(list_.Cell(dummy, col::ClrFlg), kNoFileFlag);
  EXPECT_EQ(list_.RowFile(dummy), "");
  EXPECT_EQ(list_.RowFile(1), root_ + "/sub/s1.mp3");
  struct Case { int row; bool skip; bool rowMode; bool selected; bool want; };
  // Skip always excludes a row. In row mode only selected rows count. A row without a file, row 0
  // and rows past the end never count.
  const Case cases[] = {{1, false, false, false, true}, {1, true, false, false, false},
                        {1, false, true, false, false}, {1, false, true, true, true},
                        {dummy, false, false, false, false}, {dummy, false, true, true, false},
                        {0, false, false, false, false}, {99, false, false, false, false}};
  for (const Case& c : cases) {
    // Skip is set before every case, so one case's value does not carry into the next.
    list_.SetCell(c.row, col::Skip, c.skip ? kChecked : kUnchecked);
    EXPECT_EQ(list_.RowProcessable(c.row, c.rowMode, c.selected), c.want) << c.row << c.skip << c.rowMode << c.selected;
  }
}

TEST_F(WorkingListTest, RowCommands) {
  list_.Scan(root_, TScanOptions{}, nullptr);
  list_.SetSkip(TWorkingList::skipCheckAll);
  EXPECT_EQ(list_.Cell(12, col::Skip), kChecked);
  // Inverting with a row list flips only rows 1 and 2, and the rest stay checked.
  list_.SetSkip(TWorkingList::skipInvert, {1, 2});
  EXPECT_EQ(list_.Cell(1, col::Skip), kUnchecked);
  EXPECT_EQ(list_.Cell(3, col::Skip), kChecked);

  // A positive step moves a row down and a negative step moves it up. Moving row 1 up fails
  // because no row lies above it.
  EXPECT_TRUE(list_.MoveRow(1, 1));
  EXPECT_EQ(Names(list_).mid(0, 3), QStringList({"b.mp3", "A.mp3", "c.ogg"}));
  EXPECT_TRUE(list_.MoveRow(3, -2));
  EXPECT_EQ(Names(list_).mid(0, 3), QStringList({"c.ogg", "b.mp3", "A.mp3"}));
  EXPECT_FALSE(list_.MoveRow(1, -1));
  EXPECT_EQ(list_.FindFileRow(root_ + "/A.mp3"), 3);

  // Row numbers may come unsorted and repeated: {3, 1, 3} removes two rows, "A.mp3" and "c.ogg",
  // leaving ten, with "b.mp3" as row 1.
  list_.RemoveRows({3, 1, 3});
  EXPECT_EQ(list_.RowCount(), 10);
  EXPECT_EQ(list_.FindFileRow(root_ + "/A.mp3"), 0);
  EXPECT_EQ(list_.FindFileRow(root_ + "/b.mp3"), 1);
  list_.Clear();
  EXPECT_EQ(list_.RowCount(), 0);
  EXPECT_EQ(list_.FindFileRow(root_ + "/b.mp3"), 0);
}

// ---- sorting and search ---------------------------------------------------------------------------

TEST(WorkingListSortTest, CompareCellsByKind) {
  struct Case { const char* a; const char* b; TSortKind kind; bool noCase; int want; };
  const Case cases[] = {
      {"2/12", "10/12", skTrack, false, -1}, {"10", "9", skTrack, false, 1}, {"3/12", "3", skTrack, false, 0},
      {"x", "10", skTrack, false, 1},        // text order when either is not a number
      {"", "1", skTrack, false, -1},
      {"1:02:05", "3:10", skDuration, false, 1}, {"0:59", "1:00", skDuration, false, -1},
      {"9,999", "10,000", skSize, false, -1}, {"1.234", "999", skSize, false, 1}, {"", "1", skSize, false, -1},
      {"1", "0", skCheck, false, 1},         {"~96", "128", skBitrate, false, -1}, {"320", "96", skBitrate, false, 1},
      {"abc", "ABD", skText, true, -1},      {"abc", "ABC", skText, true, 0},
      // Text in the language's collation: letter case breaks ties only, digits count as numbers.
      {"abc", "ABD", skText, false, -1},     {"abc", "ABC", skText, false, -1},
      {"The Testers", "TTA Artist", skText, false, -1}, {"\u00C5sa", "Zeb", skText, false, -1},
      {"track 9.mp3", "Track 10.mp3", skText, true, -1}, {"x", "Disc 2", skTrack, false, 1},
  };
  // The default locale is saved and restored afterwards, so collation changes do not reach later
  // tests.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  for (const Case& c : cases) {
    const int r = CompareCells(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.kind, c.noCase);
    // Only the sign of the result is compared, so any negative value counts as -1.
    EXPECT_EQ((r > 0) - (r < 0), c.want) << c.a << " vs " << c.b;
  }
  // The language decides: Swedish puts the A with a ring after Z.
  QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
  EXPECT_GT(CompareCells(QString::fromUtf8("\u00C5sa"), "Zeb", skText, false), 0);
  QLocale::setDefault(before);
}

TEST_F(WorkingListTest, SortStaysActiveUntilCleared) {
  TUNItag tag;
  // A separate list with its own tag leaves the fixture's list_ untouched. Its rows come from
  // AddDummyRow.
  TWorkingList list(tag);
  for (const char* t : {"10/12", "2/12", "x", "1"}) list.SetCell(list.AddDummyRow(), col::Track, QString::fromLatin1(t));
  // Ascending track order is numeric, with the text cell "x" last; descending puts "x" first.
  list.Sort(col::Track, true);
  QStringList order;
  for (int r = 1; r <= list.RowCount(); ++r) order << list.Cell(r, col::Track);
  EXPECT_EQ(order, QStringList({"1", "2/12", "10/12", "x"}));
  list.Sort(col::Track, false);
  EXPECT_EQ(list.Cell(1, col::Track), "x");
  // A text column sorts in the same collation as a comparison of two cells.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  for (const char* a : {"Zeb", "TTA Artist", "track 10", "\u00C5sa", "The Testers", "track 9"})
    list.SetCell(list.AddDummyRow(), ColumnIndex("%a"), QString::fromUtf8(a));
  list.Sort(ColumnIndex("%a"), true);
  order.clear();
  for (int r = 1; r <= list.RowCount(); ++r)
    if (!list.Cell(r, "%a").isEmpty()) order << list.Cell(r, "%a");
  EXPECT_EQ(order, QStringList({QString::fromUtf8("\u00C5sa"), "The Testers", "track 9", "track 10", "TTA Artist", "Zeb"}));
  QLocale::setDefault(before);

  // A scan with append re-applies the order; after ClearSort rows stay as added.
  TScanOptions opt;
  opt.bAppend = true;
  // The sort on the file column is active before the scan, so appended rows enter in descending
  // name order, with "live_two.MP3" first.
  list_.Sort(ColumnIndex("file"), false);
  list_.Scan(root_, opt, nullptr);
  EXPECT_EQ(Names(list_).first(), "live_two.MP3");
  list_.Sort(ColumnIndex("%a"), true);
  gVars().ui_grid_NoCaseSort = true;
  list_.ReapplySort();
  // After ClearSort, the row appended by the next scan lands at the end.
  list_.ClearSort();
  list_.Scan(root_ + "/sub", opt, nullptr);
  EXPECT_EQ(Names(list_).last(), "sub/s1.mp3");
}

TEST_F(WorkingListTest, QuickSearchFindsTheNextMatch) {
  list_.Scan(root_, TScanOptions{}, nullptr);
  const int a = list_.FindFileRow(root_ + "/A.mp3");
  const int c = list_.FindFileRow(root_ + "/c.ogg");
  // The search ignores letter case and starts after the given row. From the matching row itself it
  // wraps around and finds that row again.
  EXPECT_EQ(list_.FindNext("latin ARTIST", 0), a);
  EXPECT_EQ(list_.FindNext("latin artist", a), a);  // wraps around to itself
  EXPECT_EQ(list_.FindNext("album", a, ColumnIndex("%l")), c);
  // With a column given, only that column is searched; no match and an empty search text both give
  // -1.
  EXPECT_EQ(list_.FindNext("album", 0, ColumnIndex("%a")), -1);
  EXPECT_EQ(list_.FindNext("", 0), -1);
  EXPECT_EQ(list_.FindNext("music", 0), 1);  // the folder is part of the path
  gVars().ui_grid_ShowOnlyFileNames = true;
  // When only file names are shown, the file column search sees the name alone, so the folder
  // "music" no longer matches.
  EXPECT_EQ(list_.FindNext("music", 0, col::File), -1);
  EXPECT_EQ(list_.FindNext("LIVE", 0, col::File), list_.FindFileRow(root_ + "/Live One.mp3"));
}

// ---- colours ----------------------------------------------------------------------------------------

TEST(RowColorsTest, TagAndBitrateRules) {
  // A local settings record is passed to RowColors, so gVars() is not touched. A TRowColors holds,
  // in order: use back, back colour, use fore, fore colour and font style.
  TgVars g;
  g.ui_cc_UseGridColorsBoth = true;  g.ui_cc_BothB = 1;  g.ui_cc_BothF = 2;
  g.ui_cc_UseGridColorsID2 = false;  g.ui_cc_ID2B = 3;   g.ui_cc_ID2F = 4;
  g.ui_cc_UseGridColorsNone = true;  g.ui_cc_NoneB = 5;  g.ui_cc_NoneF = 6;
  g.ui_cc_UseGridColorsOgg = true;   g.ui_cc_OggB = 7;   g.ui_cc_OggF = 8;
  g.ui_cc_UseGridColorsMP4No = true; g.ui_cc_MP4NoB = 9; g.ui_cc_MP4NoF = 10;
  g.ui_cc_LYR2F = 11; g.ui_cc_LYR2Font = fsItalic;
  g.ui_cc_UseGridColorsLow = true;  g.ui_cc_LowB = 20; g.ui_cc_LowF = 21;
  g.ui_cc_UseGridColorsNor = true;  g.ui_cc_NorB = 22; g.ui_cc_NorF = 23;
  g.ui_cc_UseGridColorsHigh = false; g.ui_cc_HighB = 24; g.ui_cc_HighF = 25;
  // With these limits, 96 is low, 128 is normal and 320 is high. A bitrate of 0 or text that is
  // not a number gets no colour.
  g.ui_cc_LowBitrate = 112; g.ui_cc_HighBitrate = 160;
  const TRowColors none;
  const TRowColors both{true, 1, true, 2, fsNone};
  struct Case { const char* flg; const char* bit; int coding; bool lyr2; TRowColors want; };
  const Case cases[] = {
      {"110", "", ccTag, false, both},
      {"111", "", ccTag, true, {true, 1, true, 11, fsItalic}},   // lyrics colour over the tag rule
      {"011", "", ccTag, true, {false, 0, true, 11, fsItalic}},  // ID3v2 rule off, lyrics still apply
      {"001", "", ccTag, false, {true, 5, true, 6, fsNone}},
      {"22", "", ccTag, false, {true, 7, true, 8, fsNone}},
      {"220", "", ccTag, false, none},                            // Vorbis codes compare whole
      {"04", "", ccTag, false, {true, 9, true, 10, fsNone}},
      {"33", "", ccTag, false, none},
      {"99", "", ccTag, false, none},
      {"", "", ccTag, true, none},
      {"110", "96", ccBitrate, false, {true, 20, true, 21, fsNone}},
      {"110", "~128", ccBitrate, false, {true, 22, true, 23, fsNone}},
      {"110", "320", ccBitrate, false, {true, 22, true, 23, fsNone}},  // high rule off: normal
      {"110", "0", ccBitrate, false, none},
      {"110", "n/a", ccBitrate, false, none},
      {"110", "96", ccNone, false, none},
  };
  for (const Case& c : cases) {
    // The lyrics rule is switched per case before each call.
    g.ui_cc_UseGridColorsLYR2 = c.lyr2;
    EXPECT_EQ(RowColors(QString::fromLatin1(c.flg), QString::fromLatin1(c.bit), c.coding, g), c.want)
        << c.flg << " " << c.bit << " " << c.coding;
  }
  g.ui_cc_UseGridColorsHigh = true;
  // With the high rule on, 320 takes the high colours 24 and 25.
  EXPECT_EQ(RowColors("110", "320", ccBitrate, g), (TRowColors{true, 24, true, 25, fsNone}));

  // The stored value 0x00FF8000 reads as blue FF, green 80, red 00, which gives RGB 0x0080FF. A
  // system colour such as clWindow has no RGB value.
  EXPECT_EQ(ColorToRgb(0x00FF8000), std::optional<std::uint32_t>(0x0080FF));  // stored BGR
  EXPECT_EQ(ColorToRgb(clWindow), std::nullopt);
}

TEST(FormatThousandsTest, Groups) {
  // Zero gives an empty string, negatives keep their sign, and values past 32 bits still group.
  EXPECT_EQ(FormatThousands(0), "");
  EXPECT_EQ(FormatThousands(999), "999");
  EXPECT_EQ(FormatThousands(1000), "1,000");
  EXPECT_EQ(FormatThousands(1234567), "1,234,567");
  EXPECT_EQ(FormatThousands(5000000000LL), "5,000,000,000");
  EXPECT_EQ(FormatThousands(-1234), "-1,234");
}

// The grid's size cells follow the same rule as %FS%: the locale's separator, whatever it is.
TEST(FormatThousandsTest, FollowsTheLocaleLikeTheSizeToken) {
  const QLocale before;
  for (const QLocale::Language language : {QLocale::German, QLocale::French, QLocale::English}) {
    // The separator is read from the locale rather than assumed. SCOPED_TRACE adds it to any
    // failure message.
    QLocale::setDefault(QLocale(language));
    const QString sep = QLocale().groupSeparator();
    SCOPED_TRACE(sep.toStdString());
    EXPECT_EQ(FormatThousands(1234567), QStringLiteral("1") + sep + "234" + sep + "567");
    TUNItag tag;
    tag.Data().FileSize = 1234567;
    // The "%FS%" token in ParseValue must give the same text as FormatThousands for the same size.
    EXPECT_EQ(tag.ParseValue(QStringLiteral("%FS%")), FormatThousands(1234567));
  }
  QLocale::setDefault(before);
}

// ---- model ------------------------------------------------------------------------------------------

TEST_F(WorkingListTest, ModelShowsAndEditsRows) {
  TWorkingListModel model(list_);
  int resets = 0, changed = 0;
  // Signal counters show how the model reports a scan and later edits.
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&changed] { ++changed; });
  list_.Scan(root_, TScanOptions{}, nullptr);
  EXPECT_EQ(resets, 1);  // one reset for the whole scan
  EXPECT_EQ(changed, 0);
  ASSERT_EQ(model.rowCount(), 12);
  EXPECT_EQ(model.columnCount(), ColumnCount());
  EXPECT_EQ(model.headerData(ColumnIndex("%a"), Qt::Horizontal).toString(), "Artist");

  // Model rows start at 0 and list rows at 1, so model row 0 is list row 1, "A.mp3".
  const QModelIndex title = model.index(0, ColumnIndex("%t"));
  EXPECT_EQ(model.data(title).toString(), QString::fromUtf8("Café Title"));
  EXPECT_EQ(model.data(model.index(0, col::Number)).toInt(), 1);
  EXPECT_EQ(model.data(model.index(0, col::File)).toString(), root_ + "/A.mp3");
  gVars().ui_grid_ShowOnlyFileNames = true;
  EXPECT_EQ(model.data(model.index(0, col::File)).toString(), "A.mp3");
  // However the cell is cut or shortened, its tip holds the whole path.
  EXPECT_EQ(model.data(model.index(0, col::File), Qt::ToolTipRole).toString(), root_ + "/A.mp3");
  EXPECT_FALSE(model.data(title, Qt::ToolTipRole).isValid());
  EXPECT_TRUE(model.flags(title) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.flags(model.index(0, col::File)) & Qt::ItemIsEditable);
  EXPECT_TRUE(model.flags(model.index(0, col::Skip)) & Qt::ItemIsUserCheckable);

  // An edit through the model reaches the list's cell and sends one dataChanged. The duration cell
  // refuses edits.
  EXPECT_TRUE(model.setData(title, "Edited"));
  EXPECT_EQ(list_.Cell(1, "%t"), "Edited");
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(model.setData(model.index(0, col::Skip), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(model.data(model.index(0, col::Skip), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_FALSE(model.setData(model.index(0, col::Dur), "9:99"));

  gVars().ui_cc_UseGridColorsID2 = true;
  gVars().ui_cc_ID2B = 0x123456;
  EXPECT_EQ(model.data(title, TWorkingListModel::BackColorRole).toInt(), 0x123456);
  // Model row 1 is "b.mp3" with flags "000", and no colour rule covers it.
  EXPECT_FALSE(model.data(model.index(1, 0), TWorkingListModel::BackColorRole).isValid());  // "000": rule off
  model.SetColorCoding(ccNone);
  // With colour coding off, no cell has a back colour.
  EXPECT_FALSE(model.data(title, TWorkingListModel::BackColorRole).isValid());

  // Sorting through the model reorders the list. Names are still shown without folders, so the
  // first cell reads "live_two.MP3".
  model.sort(ColumnIndex("file"), Qt::DescendingOrder);
  EXPECT_EQ(model.data(model.index(0, col::File)).toString(), "live_two.MP3");
}

}  // namespace
