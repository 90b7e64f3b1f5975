// The batch tag jobs on copies of fixture files: Update in its three modes, the ID3 jobs, Info, the
// rename that never overwrites nor leaves the folder, Escape, and the progress window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "app/base/event_log.h"
#include "app/base/file_rename.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "app/base/tag_globals.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "music_folder_test.h"
#include "test_files.h"
#include "workbench/batch_jobs.h"
#include "workbench/ui/frm_progress.h"
#include "workbench/workflow.h"
#include "workbench/working_list.h"

// Lets gtest print QString values in failed expectations as quoted text.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace zeb;

namespace {

// Fixtures are only copied out of this folder, so each test works on its own files.
const QString kData = QStringLiteral(ZEB_TEST_DATA);
const QString kMp3 = QStringLiteral("mp3/cbr128_stereo_44k.mp3");

// Stops the run after `stopAfter` rows.
class TStopAfter : public IBatchProgress {
 public:
  // BatchContinues compares the last position BatchStep saw. With stopAfter 1, the run ends once
  // the first row is done. ended_ shows whether BatchEnd still ran after the stop.
  explicit TStopAfter(int stopAfter) : stopAfter_(stopAfter) {}
  void BatchStart(int count) override { count_ = count; }
  void BatchStep(int position, const QString&) override { position_ = position; }
  bool BatchContinues() override { return position_ < stopAfter_; }
  void BatchEnd() override { ended_ = true; }
  int count_ = 0, position_ = 0, stopAfter_;
  bool ended_ = false;
};

class BatchJobsTest : public MusicFolderTest {
 protected:
  // The permissions are set to owner read and write so the jobs can rewrite the copy, whatever the
  // fixture's own permissions are.
  QString Copy(const QString& fixture, const QString& name) {
    const QString to = root_ + u'/' + name;
    EXPECT_TRUE(QFile::copy(kData + u'/' + fixture, to)) << fixture.toStdString();
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return to;
  }
  // An MP3 copy with the given ID3 tags written: iFlg 1 ID3v1, 2 ID3v2, 0 both.
  QString TaggedMp3(const QString& name, int iFlg, std::initializer_list<std::pair<int, const char*>> fields) {
    const QString f = Copy(kMp3, name);
    TUNItag t;
    EXPECT_TRUE(t.ReadFromFile(f));
    for (const auto& [index, value] : fields) t.FieldSet(index, QString::fromUtf8(value));
    // iFlg picks the tags written: 1 ID3v1, 2 ID3v2, 0 both.
    EXPECT_TRUE(t.SaveToFile(iFlg, false));
    return f;
  }
  // TagRow builds the row from tag_, so the file must be read into tag_ first. Rows are numbered
  // from 1, and the new row is the last, so RowCount is its number.
  int AddRow(const QString& file) {
    tag_.ReadFromFile(file);
    list_.TagRow(file, 0);
    return list_.RowCount();
  }
  QString Result(int row) const { return list_.Cell(row, col::Result); }
  // Uses a fresh TUNItag so the check sees what is on disk, not what the row holds.
  QString Field(const QString& file, int field) {
    TUNItag t;
    EXPECT_TRUE(t.ReadFromFile(file));
    return t.FieldGet(field);
  }

  // The declaration order is the construction order: list_ is built on tag_, and jobs_ on list_.
  TUNItag tag_;
  TWorkingList list_{tag_};
  TBatchJobs jobs_{list_};
};

// ---- Update -------------------------------------------------------------------------------------

TEST_F(BatchJobsTest, UpdateModesWriteTagsAndNames) {
  const QString a = TaggedMp3(QStringLiteral("a.mp3"), 0, {{fldTitle, "Old"}});
  const QString b = TaggedMp3(QStringLiteral("b.mp3"), 0, {{fldTitle, "Old"}});
  const int ra = AddRow(a), rb = AddRow(b);
  list_.SetCell(ra, col::NewName, QString());             // mode Filename with nothing to rename to
  list_.SetCell(rb, ColumnOfField(fldTitle), QStringLiteral("Changed"));
  const QByteArray aBytes = ReadAll(a);

  // Filename mode writes no tags, so rb's title edit is not saved. ra, with an empty new name,
  // gets no result and keeps its bytes. rb's new name equals its current name, so it gets N/A.
  list_.iUpdMode = umFilename;
  ASSERT_TRUE(jobs_.Run(bjUpdate));
  EXPECT_EQ(Result(ra), QString());
  EXPECT_EQ(ReadAll(a), aBytes);
  EXPECT_EQ(Result(rb), QStringLiteral("N/A"));  // the name it already has
  EXPECT_EQ(Field(b, fldTitle), QStringLiteral("Old"));

  // Tags and the same name: the save's result, "|", "N/A".
  list_.SetCell(rb, ColumnOfField(fldTitle), QStringLiteral("Changed"));
  list_.iUpdMode = umBoth;
  // The second argument limits the run to that one row. The result joins the tag save's result and
  // the rename's result with "|".
  ASSERT_TRUE(jobs_.Run(bjUpdate, rb));
  EXPECT_EQ(Result(rb), QStringLiteral("ID3v1:updated ID3v2:updated|N/A"));
  EXPECT_EQ(Field(b, fldTitle), QStringLiteral("Changed"));
  EXPECT_EQ(list_.Cell(rb, col::ClrFlg), QStringLiteral("110"));

  // Both with a new name: the file moves and the row follows it (its tags hold the row already).
  list_.SetCell(rb, col::NewName, QStringLiteral("Renamed.mp3"));
  // The title was already saved on the previous run, so the tag part reports "Unchanged". RowFile
  // then points at the renamed file.
  ASSERT_TRUE(jobs_.Run(bjUpdate, rb));
  EXPECT_EQ(Result(rb), QStringLiteral("Unchanged|Success"));
  EXPECT_FALSE(QFile::exists(b));
  EXPECT_EQ(list_.RowFile(rb), root_ + QStringLiteral("/Renamed.mp3"));
  EXPECT_EQ(Field(list_.RowFile(rb), fldTitle), QStringLiteral("Changed"));
  EXPECT_TRUE(jobs_.FailedRows().empty());
}

TEST_F(BatchJobsTest, ConfirmationNoDoesNothing) {
  const QString a = TaggedMp3(QStringLiteral("a.mp3"), 2, {{fldTitle, "Old"}});
  AddRow(a);
  QString asked;
  // When the question is refused, Run returns false and nothing is written. asked keeps the last
  // question put.
  jobs_.confirm = [&asked](const QString& q) { asked = q; return false; };
  EXPECT_FALSE(jobs_.Run(bjDeleteAll));
  EXPECT_EQ(asked, QStringLiteral("Proceed with deletion ?"));
  EXPECT_EQ(Field(a, fldTitle), QStringLiteral("Old"));
  // Update's question says what the mode will change.
  const std::pair<int, const char*> questions[] = {{umTags, "Proceed with TAG update ?"},
                                                   {umFilename, "Proceed with renaming ?"},
                                                   {umBoth, "Proceed with TAG update and renaming ?"}};
  for (const auto& [mode, question] : questions) {
    list_.iUpdMode = mode;
    EXPECT_FALSE(jobs_.Run(bjUpdate));
    EXPECT_EQ(asked, QString::fromLatin1(question));
  }
  EXPECT_EQ(Field(a, fldTitle), QStringLiteral("Old"));
  gVars().gen_AutoStartUpdateDialog = true;  // starttagdlg: Update asks nothing
  asked.clear();
  // With the dialog set to start at once, confirm is never called and the run goes ahead.
  EXPECT_TRUE(jobs_.Run(bjUpdate));
  EXPECT_EQ(asked, QString());
}

TEST_F(BatchJobsTest, TemplatePictureWithoutImageClearsPictures) {
  const QString f = Copy(QStringLiteral("id3v2/v24_utf8.mp3"), QStringLiteral("pic.mp3"));
  ASSERT_TRUE(tag_.ReadFromFile(f));
  ASSERT_TRUE(tag_.HasPictures());
  const int row = AddRow(f);
  // Enabled but with no image data, the template removes every picture, and the row's Cover cell
  // is unchecked.
  TTemplatePicture picture;
  picture.enabled = true;
  jobs_.templatePicture = &picture;
  list_.iUpdMode = umTags;
  ASSERT_TRUE(jobs_.Run(bjUpdate));
  TUNItag t;
  ASSERT_TRUE(t.ReadFromFile(f));
  EXPECT_FALSE(t.HasPictures());
  EXPECT_EQ(list_.Cell(row, col::Cover), kUnchecked);

  // With an image: it replaces the pictures, with the template's type and description.
  picture.data = QByteArray("\xFF\xD8\xFF\xE0 jpeg bytes", 15);
  picture.ext = QStringLiteral("jpg");
  picture.picType = 4;
  picture.description = QStringLiteral("back");
  ASSERT_TRUE(jobs_.Run(bjUpdate));
  ASSERT_TRUE(t.ReadFromFile(f));
  ASSERT_EQ(t.PicCount(), 1);
  EXPECT_EQ(t.GetPicture(0).ptype, 4);
  EXPECT_EQ(t.GetPicture(0).Description, QStringLiteral("back"));
  EXPECT_EQ(t.GetPicture(0).mime, QByteArray("image/jpeg"));
}

TEST(BatchPictureTest, JpegAndPngKeptOthersConvertedOrDropped) {
  const QByteArray jpeg("\xFF\xD8\xFF\xE0", 4), png("\x89PNG\r\n\x1a\n....", 12), gif("GIF89a....");
  // With no converter installed, only JPEG and PNG pass, recognised by their leading bytes.
  // Anything else comes back Empty.
  SetImageToJpegConverter(nullptr);
  EXPECT_EQ(PrepareBatchPicture(jpeg).ext, QStringLiteral("jpg"));
  EXPECT_EQ(PrepareBatchPicture(png).ext, QStringLiteral("png"));
  EXPECT_TRUE(PrepareBatchPicture(gif).Empty());
  // A real BMP goes through the installed converter.
  InstallBatchImageConverter();
  // The 4×4 BMP is made in memory, so no fixture file is needed.
  QByteArray bmp;
  {
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&buf, "BMP"));
  }
  const TBatchPicture converted = PrepareBatchPicture(bmp);
  EXPECT_EQ(converted.ext, QStringLiteral("jpg"));
  EXPECT_TRUE(converted.data.startsWith("\xFF\xD8\xFF"));
  EXPECT_TRUE(PrepareBatchPicture(gif).Empty());  // not an image Qt can read
  // The converter is global, so it is removed again to keep it out of other tests.
  SetImageToJpegConverter(nullptr);
}

// ---- rename -------------------------------------------------------------------------------------

TEST_F(BatchJobsTest, RenameNeverOverwritesNorLeavesTheFolder) {
  const QString a = TaggedMp3(QStringLiteral("a.mp3"), 2, {{fldTitle, "A"}});
  const QString b = TaggedMp3(QStringLiteral("b.mp3"), 2, {{fldTitle, "B"}});
  const QString c = TaggedMp3(QStringLiteral("c.mp3"), 2, {{fldTitle, "C"}});
  const QString d = TaggedMp3(QStringLiteral("d.mp3"), 2, {{fldTitle, "D"}});
  const QByteArray bBytes = ReadAll(b);
  // b is added last, so ra's target b.mp3 belongs to a listed row that keeps its name.
  const int ra = AddRow(a), rc = AddRow(c), rd = AddRow(d);
  AddRow(b);
  list_.SetCell(ra, col::NewName, QStringLiteral("b.mp3"));      // taken
  list_.SetCell(rc, col::NewName, QStringLiteral("../x.mp3"));   // typed or computed: never trusted
  list_.SetCell(rd, col::NewName, QStringLiteral("sub/y.mp3"));
  list_.iUpdMode = umFilename;
  ASSERT_TRUE(jobs_.Run(bjUpdate));

  // The listed row that keeps the name is found before anything is renamed.
  EXPECT_EQ(Result(ra), QStringLiteral("Not renamed: Another row gets the same name"));
  EXPECT_TRUE(QFile::exists(a));
  EXPECT_EQ(ReadAll(b), bBytes);
  EXPECT_EQ(jobs_.FailedRows(), std::vector<int>{ra});

  // As the NewPathInFolder cases below show, separators are dropped rather than followed, so both
  // rows end up inside root_.
  for (int row : {rc, rd}) {
    EXPECT_EQ(Result(row), QStringLiteral("Success"));
    EXPECT_EQ(QFileInfo(list_.RowFile(row)).absolutePath(), root_);
    EXPECT_TRUE(QFile::exists(list_.RowFile(row)));
  }
  EXPECT_FALSE(QFile::exists(dir_.path() + QStringLiteral("/x.mp3")));
  EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/sub")));

  // A file made under the new name after that check (by another program, say) is not overwritten
  // either: the rename itself refuses and says so.
  class TMakeFileFirst : public TStopAfter {
   public:
    // A stop at 1000 rows never happens. Each BatchStep writes late.mp3, so the test relies on
    // BatchStep running after the name check and before the rename.
    explicit TMakeFileFirst(QString path) : TStopAfter(1000), path_(std::move(path)) {}
    void BatchStep(int position, const QString& file) override {
      TStopAfter::BatchStep(position, file);
      WriteAll(path_, "late");
    }
    QString path_;
  } late(root_ + QStringLiteral("/late.mp3"));
  jobs_.progress = &late;
  list_.SetCell(ra, col::NewName, QStringLiteral("late.mp3"));
  ASSERT_TRUE(jobs_.Run(bjUpdate, ra));
  // The rename refuses to replace late.mp3, a keeps its name, and the log records the source and
  // target joined by "\n=>\n".
  EXPECT_EQ(Result(ra), QStringLiteral("Error(s)!"));
  EXPECT_TRUE(QFile::exists(a));
  EXPECT_EQ(ReadAll(root_ + QStringLiteral("/late.mp3")), QByteArray("late"));
  ASSERT_FALSE(LogEntries().empty());
  const TLogEntry& e = LogEntries().back();
  EXPECT_EQ(e.sEvent, QStringLiteral("Cannot rename file!!"));
  EXPECT_TRUE(e.sInfo.endsWith(a + QStringLiteral("\n=>\n") + root_ + QStringLiteral("/late.mp3"))) << e.sInfo.toStdString();
}

TEST_F(BatchJobsTest, RenameRoutineCasesAndNames) {
  const QString a = Copy(kMp3, QStringLiteral("song.mp3"));
  QString error;
  // Only the case of the name changes, and the rename still succeeds.
  EXPECT_TRUE(RenameListedFile(a, root_ + QStringLiteral("/Song.mp3"), &error)) << error.toStdString();
  EXPECT_TRUE(QFile::exists(root_ + QStringLiteral("/Song.mp3")));
  // A missing source fails, and the error text is filled in.
  EXPECT_FALSE(RenameListedFile(root_ + QStringLiteral("/missing.mp3"), root_ + QStringLiteral("/m2.mp3"), &error));
  EXPECT_FALSE(error.isEmpty());

  struct Case { const char* name; const char* want; };
  // The new name always stays in the old file's folder, with separators removed. "..", an empty
  // name and " . " give an empty path, meaning there is nothing to rename to.
  const Case cases[] = {
      {"new.mp3", "/f/new.mp3"}, {"a/b.mp3", "/f/ab.mp3"}, {"../x.mp3", "/f/..x.mp3"},
      {"..", ""}, {"", ""}, {" . ", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NewPathInFolder(QStringLiteral("/f/old.mp3"), QString::fromUtf8(c.name)), QString::fromUtf8(c.want))
        << c.name;
}

// ---- rows that are not worked on, Escape ---------------------------------------------------------

TEST_F(BatchJobsTest, WavRowIsNotApplicableForEveryJobAndSkippedRowsAreMarked) {
  const QString wav = Copy(QStringLiteral("streams/pcm8_mono_8k.wav"), QStringLiteral("k.wav"));
  const QString mp3 = TaggedMp3(QStringLiteral("a.mp3"), 2, {{fldTitle, "T"}});
  const int rw = AddRow(wav), rm = AddRow(mp3);
  list_.SetCell(rm, col::Skip, kChecked);
  const QByteArray wavBytes = ReadAll(wav), mp3Bytes = ReadAll(mp3);
  // Every job id from 0 to kBatchJobCount - 1 is run. The WAV row gets N/A, the skipped row gets
  // "Skipped!", and neither file changes.
  for (int job = 0; job < kBatchJobCount; ++job) {
    // The result is cleared each time, so each job must set N/A again.
    list_.SetCell(rw, col::Result, QString());
    ASSERT_TRUE(jobs_.Run(job)) << job;
    EXPECT_EQ(Result(rw), QStringLiteral("N/A")) << job;
    EXPECT_EQ(Result(rm), QStringLiteral("Skipped!")) << job;
  }
  EXPECT_EQ(ReadAll(wav), wavBytes);
  EXPECT_EQ(ReadAll(mp3), mp3Bytes);
}

TEST_F(BatchJobsTest, EscapeStopsAfterTheCurrentRow) {
  std::vector<QString> files;
  for (const char* n : {"1.mp3", "2.mp3", "3.mp3"}) files.push_back(TaggedMp3(QString::fromLatin1(n), 2, {{fldTitle, "T"}}));
  for (const QString& f : files) AddRow(f);
  const QByteArray untouched = ReadAll(files[1]);
  // Stops after row 1. count_ still shows that BatchStart was told about all three rows.
  TStopAfter progress(1);
  jobs_.progress = &progress;
  ASSERT_TRUE(jobs_.Run(bjDeleteAll));
  EXPECT_TRUE(jobs_.Cancelled());
  EXPECT_TRUE(progress.ended_);
  EXPECT_EQ(progress.count_, 3);
  EXPECT_EQ(Result(1), QStringLiteral("ID3v1 N/A ID3v2:removed"));
  EXPECT_EQ(Result(2), QString());
  EXPECT_EQ(Result(3), QString());
  // files[1] is the second file, which is row 2.
  EXPECT_EQ(ReadAll(files[1]), untouched);
}

TEST_F(BatchJobsTest, UnreadableFileIsNeverWritten) {
  const QString f = root_ + QStringLiteral("/broken.mp3");
  WriteAll(f, QByteArray());  // no MPEG frame: the reader refuses it
  const int row = AddRow(f);
  // The title edit gives Update something to write. The reader refuses the file, so the row gets
  // "Error(s)!" and the file stays 0 bytes long.
  list_.SetCell(row, ColumnOfField(fldTitle), QStringLiteral("T"));
  ASSERT_TRUE(jobs_.Run(bjUpdate));
  EXPECT_EQ(Result(row), QStringLiteral("Error(s)!"));
  EXPECT_EQ(QFileInfo(f).size(), 0);
}

// ---- Info ---------------------------------------------------------------------------------------

TEST_F(BatchJobsTest, InfoSumsTheRowsCells) {
  const int r1 = AddRow(Copy(kMp3, QStringLiteral("1.mp3")));
  const int r2 = AddRow(Copy(kMp3, QStringLiteral("2.mp3")));
  // Durations 1:02:05 (3725 s) and 3:10 (190 s) add up to 3915 s, shown as 1:05:15.
  list_.SetCell(r1, col::Dur, QStringLiteral("1:02:05"));
  list_.SetCell(r2, col::Dur, QStringLiteral("3:10"));
  // Sizes are read with either grouping mark: 1,000,000 + 234.567 sums to 1,234,567.
  list_.SetCell(r1, col::Size, QStringLiteral("1,000,000"));
  list_.SetCell(r2, col::Size, QStringLiteral("234.567"));
  // The "~" prefix is ignored, so the bitrates are 192 and 128, and their average is (192 + 128) /
  // 2 = 160.
  list_.SetCell(r1, col::Bit, QStringLiteral("~192"));
  list_.SetCell(r2, col::Bit, QStringLiteral("128"));
  QString shown;
  jobs_.showInfo = [&shown](const QString& text) { shown = text; };
  ASSERT_TRUE(jobs_.Run(bjInfo));
  EXPECT_EQ(shown, QStringLiteral("File(s) = 2\nDuration = 1:05:15\n\nBitrate MAX = 192\nBitrate MIN = 128\n"
                                  "Bitrate AVG = 160\n\nFile Length = 1,234,567 bytes"));
  // Info only shows its text and writes no Result cell.
  EXPECT_EQ(Result(r1), QString());
  // Sizes grouped as another locale groups them are summed as well.
  const QLocale before;
  // FormatThousands follows the default locale, so the cells are written the way that locale
  // groups digits.
  QLocale::setDefault(QLocale(QLocale::French));
  list_.SetCell(r1, col::Size, FormatThousands(1000000));
  list_.SetCell(r2, col::Size, FormatThousands(234567));
  ASSERT_TRUE(jobs_.Run(bjInfo));
  EXPECT_TRUE(shown.endsWith(QStringLiteral("File Length = ") + FormatThousands(1234567) + QStringLiteral(" bytes")))
      << shown.toStdString();
  // The default locale is process-wide, so it is restored for the following tests.
  QLocale::setDefault(before);
  // No file at all: no division by zero.
  EXPECT_TRUE(InfoSummary(TBatchTotals()).contains(QStringLiteral("Bitrate AVG = 0")));
}

// ---- the ID3 jobs -------------------------------------------------------------------------------

TEST_F(BatchJobsTest, AutoSyncMergesKeepingValuesOnBothSides) {
  // ID3v1 holds "Title one" and 1999. ID3v2 then gets "Title two", "Artist two" and an empty year.
  // Each side fills its empty fields from the other and keeps its own non-empty values.
  const QString f = TaggedMp3(QStringLiteral("s.mp3"), 1, {{fldTitle, "Title one"}, {fldYear, "1999"}});
  {
    TUNItag t;
    ASSERT_TRUE(t.ReadFromFile(f));
    t.FieldSet(fldTitle, QStringLiteral("Title two"));
    t.FieldSet(fldArtist, QStringLiteral("Artist two"));
    t.FieldSet(fldYear, QString());
    ASSERT_TRUE(t.SaveToFile(2, false));
  }
  const int row = AddRow(f);
  ASSERT_TRUE(jobs_.Run(bjAutoSync));
  EXPECT_EQ(Result(row), QStringLiteral("ID1 OK - ID2 OK"));
  TUNItag t;
  ASSERT_TRUE(t.ReadFromFile(f));
  const TTagData& d = t.Data();
  EXPECT_EQ(d.Artist1, QStringLiteral("Artist two"));
  EXPECT_EQ(d.Title1, QStringLiteral("Title one"));
  EXPECT_EQ(d.Title2, QStringLiteral("Title two"));
  EXPECT_EQ(d.Year2, QStringLiteral("1999"));
  EXPECT_EQ(d.Year1, QStringLiteral("1999"));
}

TEST_F(BatchJobsTest, CopyAndMoveBetweenTheTwoTags) {
  // Only ID3v1 is written, so there is no ID3v2 to copy from, hence "ID2 N/A".
  const QString f = TaggedMp3(QStringLiteral("m.mp3"), 1, {{fldTitle, "One"}, {fldTrack, "7"}});
  const int row = AddRow(f);
  // With track padding 1, track "7" is written to ID3v2 as "07".
  gVars().track_paddingTags = 1;
  ASSERT_TRUE(jobs_.Run(bjCopy2To1));
  EXPECT_EQ(Result(row), QStringLiteral("ID2 N/A"));
  // The move copies into ID3v2, then removes ID3v1.
  ASSERT_TRUE(jobs_.Run(bjMove1To2));
  EXPECT_EQ(Result(row), QStringLiteral("ID2 OK/ID1 removed"));
  EXPECT_EQ(list_.Cell(row, col::ClrFlg), QStringLiteral("010"));
  TUNItag t;
  ASSERT_TRUE(t.ReadFromFile(f));
  EXPECT_EQ(t.Data().Title2, QStringLiteral("One"));
  EXPECT_EQ(t.Data().Track2, QStringLiteral("07"));
  ASSERT_TRUE(jobs_.Run(bjMove2To1));
  EXPECT_EQ(Result(row), QStringLiteral("ID1 OK/ID2 removed"));
  // The row's title cell is refreshed from the tag after the move.
  EXPECT_EQ(list_.Cell(row, ColumnOfField(fldTitle)), QStringLiteral("One"));
  ASSERT_TRUE(jobs_.Run(bjDeleteAll));
  // With both tags deleted, AutoSync has nothing to merge: "Both missing".
  ASSERT_TRUE(jobs_.Run(bjAutoSync));
  EXPECT_EQ(Result(row), QStringLiteral("Both missing"));
}

TEST_F(BatchJobsTest, FitStopsOnLongValuesUnlessLyrics3) {
  // 31 characters, one more than the 30 the test expects ID3v1 to hold.
  const QString title31(31, u't');
  const QString f = TaggedMp3(QStringLiteral("fit.mp3"), 2, {{fldTitle, "x"}});
  {
    TUNItag t;
    ASSERT_TRUE(t.ReadFromFile(f));
    t.FieldSet(fldTitle, title31);
    ASSERT_TRUE(t.SaveToFile(2, false));
  }
  const QByteArray bytes = ReadAll(f);
  const int row = AddRow(f);
  // Fit refuses, and the file keeps its bytes.
  ASSERT_TRUE(jobs_.Run(bjFit2To1));
  EXPECT_EQ(Result(row), QStringLiteral("Title > 30"));
  EXPECT_EQ(ReadAll(f), bytes);

  TagGlobals().uselyrics3 = true;
  ASSERT_TRUE(jobs_.Run(bjFit2To1));
  // The global is reset before the checks so later tests see the default.
  TagGlobals().uselyrics3 = false;
  EXPECT_EQ(Result(row), QStringLiteral("ID1 OK/ID2 removed"));
  TUNItag t;
  ASSERT_TRUE(t.ReadFromFile(f));
  EXPECT_FALSE(t.Data().TagExists2);
  // With Lyrics3 on, the fit succeeds, ID3v2 is removed, and the title is read back whole.
  EXPECT_EQ(t.FieldGet(fldTitle), title31);  // the Lyrics3 block holds the whole title
}

TEST_F(BatchJobsTest, FitRefusesExtraFieldsAndUnknownGenres) {
  struct Case { int field; const char* value; const char* want; };
  // Each case adds one value that ID3v1 cannot hold: a composer, a genre not in its list, a
  // five-digit year.
  const Case cases[] = {
      {fldComposer, "Someone", "ID3v2 Extra Fields"},
      {fldGenre, "Not a genre", "ID3v2 Genre N/A"},
      {fldYear, "19999", "Year > 4"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString f = TaggedMp3(QStringLiteral("f%1.mp3").arg(++n), 2, {{fldTitle, "T"}, {c.field, c.value}});
    const QByteArray bytes = ReadAll(f);
    // The list is cleared so that each case's file is the only row.
    list_.Clear();
    const int row = AddRow(f);
    ASSERT_TRUE(jobs_.Run(bjFit2To1));
    EXPECT_EQ(Result(row), QString::fromUtf8(c.want)) << c.value;
    EXPECT_EQ(ReadAll(f), bytes) << c.value;
  }
}

// The file is saved with padding index 1. Running again with index 1 gives "N/A =", index 8 gives
// "OK +", and index 0 gives "OK -".
TEST_F(BatchJobsTest, ResetPaddingReportsTheSizeChange) {
  gVars().tag_PaddingIndex = 1;
  tag_.SetPadding(1);
  TagGlobals().keepid3all = false;  // the user's choice; the job forces it on for its run only
  const QString f = TaggedMp3(QStringLiteral("p.mp3"), 2, {{fldTitle, "Pad"}});
  const int row = AddRow(f);
  ASSERT_TRUE(jobs_.Run(bjResetPadding));
  EXPECT_EQ(Result(row), QStringLiteral("N/A ="));
  gVars().tag_PaddingIndex = 8;
  ASSERT_TRUE(jobs_.Run(bjResetPadding));
  EXPECT_EQ(Result(row), QStringLiteral("OK +"));
  gVars().tag_PaddingIndex = 0;
  ASSERT_TRUE(jobs_.Run(bjResetPadding));
  EXPECT_EQ(Result(row), QStringLiteral("OK -"));
  // keepid3all is on only during the job, and the title survives all three rewrites.
  EXPECT_FALSE(TagGlobals().keepid3all);  // restored after the run
  EXPECT_EQ(Field(f, fldTitle), QStringLiteral("Pad"));
}

TEST_F(BatchJobsTest, DeleteJobsByFileKind) {
  const QString mp3 = TaggedMp3(QStringLiteral("a.mp3"), 0, {{fldTitle, "T"}});
  const QString ogg = Copy(QStringLiteral("ogg/vorbis_tagged.ogg"), QStringLiteral("b.ogg"));
  const int rm = AddRow(mp3), ro = AddRow(ogg);
  // The MP3 carries no MP4 or Vorbis tag, so both delete jobs report N/A for its row.
  ASSERT_TRUE(jobs_.Run(bjDeleteMP4));
  EXPECT_EQ(Result(rm), QStringLiteral("N/A"));
  ASSERT_TRUE(jobs_.Run(bjDeleteVorbis));
  EXPECT_EQ(Result(rm), QStringLiteral("N/A"));
  EXPECT_EQ(Result(ro), QStringLiteral("Ogg:removed"));
  EXPECT_EQ(list_.Cell(ro, col::ClrFlg), QStringLiteral("02"));
  ASSERT_TRUE(jobs_.Run(bjDeleteID3v1));
  EXPECT_EQ(Result(rm), QStringLiteral("ID3v1:removed"));
  EXPECT_EQ(list_.Cell(rm, col::ClrFlg), QStringLiteral("010"));
}

// ---- group commit -------------------------------------------------------------------------------

int gStopAt = -1, gReady = -1;

// Installed in the child: tells the test it has reached the point, then waits to be killed.
void StopInTheGroup(int written) {
  // Only the probe call whose written count equals the chosen point stops the child.
  if (written != gStopAt) return;
  // If the pipe write fails, the child exits. The parent then reads end-of-file and the test fails
  // instead of hanging.
  if (::write(gReady, "r", 1) != 1) ::_exit(1);
  // Waits here until the parent's SIGKILL, so the write group is cut off at exactly this point.
  for (;;) ::pause();
}

// Update in mode Tags over the files, every row's title set to the same new text.
void UpdateTitles(const std::vector<QString>& files) {
  TUNItag tag;
  TWorkingList list(tag);
  for (const QString& f : files) {
    tag.ReadFromFile(f);
    list.TagRow(f, 0);
    // RowCount is the row TagRow just added.
    list.SetCell(list.RowCount(), ColumnOfField(fldTitle), QStringLiteral("New title"));
  }
  list.iUpdMode = umTags;
  TBatchJobs jobs(list);
  // The result is ignored. Callers compare the files' bytes instead.
  jobs.Run(bjUpdate);
}

// An Update run killed in the middle of its write group: before any file was written, with half of
// them written, and with all of them written and synced but not yet sealed. Every file is then
// either exactly as before or exactly as the run writes it, and the recovery at the next start
// brings every one back.
TEST_F(BatchJobsTest, KilledInTheMiddleOfAWriteGroupEveryFileIsOldOrNew) {
  constexpr int kFiles = 4;
  // The points are how many files the group has written when it is killed: none, half, or all of
  // them.
  for (const int point : {0, kFiles / 2, kFiles}) {
    SCOPED_TRACE(point);
    std::vector<QString> files, twins;
    for (int i = 0; i < kFiles; ++i) {
      // The names include the point, so each round uses fresh files.
      files.push_back(TaggedMp3(QStringLiteral("%1-%2.mp3").arg(point).arg(i), 0, {{fldTitle, "Old title"}}));
      twins.push_back(root_ + QStringLiteral("/twin-%1-%2.mp3").arg(point).arg(i));
      ASSERT_TRUE(QFile::copy(files.back(), twins.back()));
    }
    // The twins run to completion and give the bytes an uninterrupted run writes.
    UpdateTitles(twins);  // what the run writes when nothing stops it
    std::vector<QByteArray> before, after;
    for (int i = 0; i < kFiles; ++i) {
      before.push_back(ReadAll(files[std::size_t(i)]));
      after.push_back(ReadAll(twins[std::size_t(i)]));
      // Old and new bytes must differ, or the torn-file check could not tell them apart.
      ASSERT_NE(before.back(), after.back());
    }

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A real child process is killed, so no cleanup code runs after the stop.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      gReady = ready[1];
      gStopAt = point;
      SetWriteGroupProbe(&StopInTheGroup);
      UpdateTitles(files);
      ::_exit(2);  // not reached: the probe stops the run
    }
    ::close(ready[1]);
    char signal = 0;
    // Blocks until the probe writes, or until the child exits and closes the pipe.
    const bool reached = ::read(ready[0], &signal, 1) == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(reached) << "the run finished without reaching that point of a group";

    int written = 0;
    for (int i = 0; i < kFiles; ++i) {
      const QByteArray now = ReadAll(files[std::size_t(i)]);
      // Each file must be wholly old or wholly new, never a mix.
      EXPECT_TRUE(now == before[std::size_t(i)] || now == after[std::size_t(i)]) << "file " << i << " is torn";
      written += now == after[std::size_t(i)];
    }
    EXPECT_EQ(written, point);
    // The group was never sealed, so recovery restores every file, even when all of them were
    // written.
    EXPECT_EQ(RecoverJournal(), kFiles);
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ReadAll(files[std::size_t(i)]), before[std::size_t(i)]) << "file " << i;
  }
}

// ---- progress window ----------------------------------------------------------------------------

TEST(ProgressWindowTest, EscAsksAndStopsCloseIsRefusedWhileRunning) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  // Qt allows one application object per process, so it is created only if none exists.
  if (!QApplication::instance()) new QApplication(argc, argv);
  InitMessages(false, QString());
  TfrmProgress w;
  int task = -1;
  w.setRunningTask = [&task](int t) { task = t; };
  bool answer = false;
  QString asked;
  w.confirm = [&](const QString& q) { asked = q; return answer; };
  // Starting reports a running task through setRunningTask. BatchEnd clears it to 0.
  w.BatchStart(3);
  EXPECT_EQ(task, 2);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Press ESC to abort"));
  w.BatchStep(2, QStringLiteral("/music/a song.mp3"));
  // Only the file name is shown, not its folder.
  EXPECT_EQ(w.FileText(), QStringLiteral("a song.mp3"));
  EXPECT_EQ(w.Position(), 2);

  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_EQ(asked, QStringLiteral("Abort operation ?"));
  // The answer was No, so the run continues.
  EXPECT_TRUE(w.BatchContinues());  // No
  QCloseEvent close;
  QCoreApplication::sendEvent(&w, &close);
  // A close during the run is refused and the window stays open.
  EXPECT_FALSE(close.isAccepted());
  EXPECT_TRUE(w.isVisible());
  answer = true;
  QTest::keyClick(&w, Qt::Key_Escape);
  // The answer is now Yes, so the run stops.
  EXPECT_FALSE(w.BatchContinues());
  w.BatchEnd();
  EXPECT_EQ(task, 0);
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
