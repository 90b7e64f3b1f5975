// Undo of a batch over every tag family: the unified tag writes in place, rewrites, appends, cuts and
// removes tags, some files are renamed, and undo brings every file back byte for byte under its old name.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "app/base/event_log.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "formats/tag_uni.h"
#include "test_files.h"

using namespace zeb;

namespace {

// Each step edits the file differently: stSmall sets only the title, stLarge also adds a
// 6000-character lyrics field, stRemoveAll calls RemoveFromFile with flag 0, and stRemoveId3v1
// calls it with flag 1.
enum TStep { stSmall, stLarge, stRemoveAll, stRemoveId3v1 };
// pathInPlace expects the same inode after the change and pathRewrite a different one; pathAny
// skips the inode check.
enum TPath { pathAny, pathInPlace, pathRewrite };

struct TJournalCase {
  const char* name;
  const char* fixture;   // below tests/data
  bool tagFirst;         // the file gets a tag before the batch
  int saveFlag;          // iFlg of SaveToFile (family 1: 1 ID3v1, 2 ID3v2)
  TStep step;
  TPath path;            // how the writer is expected to change the file
  bool rename;
};

// The order matters beyond the single tests: the batch test pairs files[i] with kCases[i], and
// recovery is expected to roll back one file per entry.
const TJournalCase kCases[] = {
    {"id3v2_in_padding", "mp3/cbr128_stereo_44k.mp3", true, 2, stSmall, pathInPlace, false},
    {"id3v2_beyond_padding", "mp3/cbr128_stereo_44k.mp3", true, 2, stLarge, pathRewrite, true},
    {"id3v2_v24_rewritten_as_v23", "id3v2/v24_utf8.mp3", false, 2, stSmall, pathInPlace, false},
    {"id3v1_added", "mp3/cbr64_mono_44k.mp3", false, 1, stSmall, pathInPlace, true},
    {"id3v1_removed", "mp3/cbr64_mono_44k.mp3", true, 1, stRemoveId3v1, pathInPlace, false},
    {"id3_all_removed", "mp3/vbr_v4_44k.mp3", true, 0, stRemoveAll, pathAny, true},
    {"ape_mpc", "streams/mpc_sv8_mono48_tagged.mpc", false, 0, stLarge, pathInPlace, false},
    {"ape_wv_removed", "streams/wv_hybrid_tagged.wv", false, 0, stRemoveAll, pathInPlace, true},
    {"ape_monkey", "streams/ape_c2.ape", true, 0, stSmall, pathInPlace, false},
    {"flac_in_place", "flac/stereo_22k.flac", false, 0, stSmall, pathInPlace, false},
    {"flac_rewrite", "flac/nopadding_mono_16k.flac", false, 0, stLarge, pathRewrite, true},
    {"vorbis", "ogg/vorbis_tagged.ogg", false, 0, stLarge, pathRewrite, false},
    {"opus_removed", "ogg/opus_tagged.opus", false, 0, stRemoveAll, pathRewrite, true},
    {"mp4_in_place", "mp4/tagged_moovlast.m4a", true, 0, stSmall, pathInPlace, false},
    {"mp4_rewrite", "mp4/bare_moovfirst.m4a", false, 0, stLarge, pathRewrite, true},
};

// Returns 0 when stat fails, so two missing paths would compare equal.
std::uint64_t Inode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class JournalFormats : public ::testing::TestWithParam<TJournalCase> {
 protected:
  // The journal lands under home_ because ZEBTAGGER_HOME is set before ResetProgramFolder; the
  // crash case reads home_/journal/batch.zbj and relies on this.
  void SetUp() override {
    ASSERT_TRUE(home_.isValid() && music_.isValid());
    qputenv("ZEBTAGGER_HOME", QFile::encodeName(home_.path()));
    ResetProgramFolder();
    ResetSettingsRecord();
    InitMessages(false, QString());
    SetLogSink(nullptr);
  }
  void TearDown() override {
    // A failed assertion between BeginBatch and EndBatch returns early from the test body; this
    // ends the batch it left open.
    if (BatchActive()) EndBatch();
    qunsetenv("ZEBTAGGER_HOME");
    ResetProgramFolder();
  }
  // A writable copy of the fixture, with a first tag when the case asks for one.
  QString Prepare(const TJournalCase& c) {
    // The copy is named after the case with the fixture's extension, e.g. case "vorbis" with
    // "ogg/vorbis_tagged.ogg" gives "vorbis.ogg".
    const QString file = music_.filePath(QString::fromLatin1(c.name) + u'.' +
                                         QString::fromLatin1(c.fixture).section(u'.', -1));
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/") + c.fixture, file));
    // QFile::copy keeps the fixture's permissions, which may be read-only, so owner read and write
    // are set before any tag is written.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (c.tagFirst) {
      TUNItag tag;
      EXPECT_TRUE(tag.ReadFromFile(file));
      tag.FieldSet(fldTitle, QStringLiteral("First title"));
      tag.FieldSet(fldArtist, QStringLiteral("First artist"));
      // A saveFlag of 2 is passed as 0 for the first tag, while 0 and 1 pass through unchanged.
      EXPECT_TRUE(tag.SaveToFile(c.saveFlag == 2 ? 0 : c.saveFlag)) << tag.ResultStr().toStdString();
    }
    return file;
  }
  // An ASSERT failing here returns only from this helper; the calling test still goes on to
  // EndBatch and the undo checks.
  static void Change(const TJournalCase& c, const QString& file) {
    TUNItag tag;
    ASSERT_TRUE(tag.ReadFromFile(file));
    bool ok = true;
    switch (c.step) {
      case stSmall:
      case stLarge:
        tag.FieldSet(fldTitle, QStringLiteral("Second"));
        if (c.step == stLarge) tag.FieldSet(fldLyrics, QString(6000, u'x'));
        ok = tag.SaveToFile(c.saveFlag);
        break;
      case stRemoveAll: ok = tag.RemoveFromFile(0, false, true); break;
      case stRemoveId3v1: ok = tag.RemoveFromFile(1, false, true); break;
    }
    ASSERT_TRUE(ok) << tag.ResultStr().toStdString();
  }
  QTemporaryDir home_, music_;
};

TEST_P(JournalFormats, UndoRestoresBytesAndName) {
  const TJournalCase& c = GetParam();
  const QString file = Prepare(c);
  const QByteArray before = ReadAll(file);
  ASSERT_FALSE(before.isEmpty());
  const std::uint64_t inode = Inode(file);

  BeginBatch(QStringLiteral("Update tags"));
  Change(c, file);
  // A new inode means the writer replaced the file; the same inode means it wrote into the
  // existing one.
  if (c.path != pathAny) {
    EXPECT_EQ(Inode(file) == inode, c.path == pathInPlace) << "unexpected write path";
  }
  QString now = file;
  if (c.rename) {
    now = file + QStringLiteral(".renamed");
    ASSERT_TRUE(QFile::rename(file, now));
    // The rename is done outside the tag writer, so it must be reported to the journal for undo to
    // bring back the old name.
    JournalRenamed(file, now);
  }
  EndBatch();
  // Without a real change, the byte comparison after undo would pass trivially.
  ASSERT_NE(ReadAll(now), before) << "the batch changed nothing";
  EXPECT_EQ(LastBatchCaption(), "Update tags");

  QStringList problems;
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_FALSE(c.rename && QFile::exists(now));
  EXPECT_TRUE(LastBatchCaption().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Families, JournalFormats, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Several files and several writes per file in one batch, undone together; and the same batch cut
// short (no end mark) is rolled back by the start-up recovery.
TEST_F(JournalFormats, ManyChangesPerFileUndoneNewestFirst) {
  // Each pass builds fresh copies, so undo and recovery both start from the same untouched files.
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "recovery" : "undo");
    std::vector<std::pair<QString, QByteArray>> files;
    for (const TJournalCase& c : kCases) {
      const QString file = Prepare(c);
      files.emplace_back(file, ReadAll(file));
    }
    BeginBatch(QStringLiteral("Mixed"));
    for (std::size_t i = 0; i < files.size(); ++i) {
      const TJournalCase& c = kCases[i];
      Change(c, files[i].first);
      TUNItag tag;
      ASSERT_TRUE(tag.ReadFromFile(files[i].first));
      tag.FieldSet(fldAlbum, QStringLiteral("Album"));
      // A second save per file within the same batch: undo must go back past both writes, newest
      // first, to the bytes read before BeginBatch.
      ASSERT_TRUE(tag.SaveToFile(c.saveFlag)) << c.name;
    }
    if (crash) {
      // What a crash leaves: the journal without its end mark; the next start rolls it back.
      const QString journal = home_.filePath(QStringLiteral("journal/batch.zbj"));
      // The journal is taken while the batch is still open; writing it back after EndBatch leaves
      // it without its end mark.
      const QByteArray open = ReadAll(journal);
      EndBatch();
      WriteAll(journal, open);
      // An unfinished batch is not offered for undo.
      EXPECT_TRUE(LastBatchCaption().isEmpty());
      EXPECT_EQ(RecoverJournal(), int(std::size(kCases)));
    } else {
      EndBatch();
      QStringList problems;
      EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
    }
    for (const auto& [file, bytes] : files) EXPECT_EQ(ReadAll(file), bytes) << file.toStdString();
    // QFile::copy does not overwrite, so the next pass's Prepare needs these names free.
    for (const auto& f : files) QFile::remove(f.first);
  }
}

}  // namespace
