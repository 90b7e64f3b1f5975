// The lyrics and pictures batch: names of the exported files, no overwriting, removal only of what was
// exported, and undo through the journal.
#include <QDir>
#include <QFile>

#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "organise/lyrics_pictures.h"
#include "test_files.h"
#include "workbench/music_folder_test.h"
#include "workbench/working_list.h"

namespace zeb {
namespace {

// Settings are opened under a temporary home, so the name formats and actions the tests read or
// write stay in that folder.
class LyricsPicturesTest : public MusicFolderTest {
 protected:
  void SetUp() override {
    MusicFolderTest::SetUp();
    ASSERT_TRUE(OpenSettingsFiles(dir_.path() + QStringLiteral("/home/")));
  }
  void TearDown() override {
    CloseSettingsFiles();
    MusicFolderTest::TearDown();
  }
  // An MP3 with ID3v2 lyrics and three pictures (two JPEG, one PNG).
  QString Song(const QString& name) {
    // The copy is made owner-writable so that SaveToFile can rewrite it.
    const QString f = root_ + u'/' + name;
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/mp3/cbr128_stereo_44k.mp3"), f));
    QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner);
    TUNItag tag;
    EXPECT_TRUE(tag.ReadFromFile(f));
    tag.FieldSet(fldTitle, QStringLiteral("Song"));
    // The lyrics contain a line break, and the exported .txt must keep it byte for byte.
    tag.FieldSet(fldLyrics, QStringLiteral("la la\nla"));
    tag.AddPicture(QByteArray("\xFF\xD8\xFF\xE0 front", 10), QStringLiteral("Front"), QStringLiteral("jpg"), 3);
    tag.AddPicture(QByteArray("\xFF\xD8\xFF\xE0 back", 9), QStringLiteral("Back"), QStringLiteral("jpg"), 4);
    // This third picture has no description and type 0; it is the one that ends up in the _03.png
    // file.
    tag.AddPicture(QByteArray("\x89PNG\r\n\x1a\n", 8), QString(), QStringLiteral("png"), 0);
    EXPECT_TRUE(tag.SaveToFile());
    return f;
  }
  // Gives lyrics and pictures the same action, with every other option left at its default.
  TLyricsPicturesOptions Both(int action) {
    TLyricsPicturesOptions o;
    o.lyrAction = o.picAction = action;
    return o;
  }
};

// With the default name format, the lyrics go to "<audio base name>.txt". The first picture goes
// to the base name plus its own extension, and later pictures add _02 and _03.
TEST_F(LyricsPicturesTest, ExportNamesFilesByTheDefaultFormat) {
  const QString f = Song(QStringLiteral("Track one.mp3"));
  TUNItag tag;
  TLyrPicCounts counts;
  // tag starts unread here; f names the file that is processed.
  const QString result = ProcessLyricsPictures(tag, f, Both(lpaExport), &counts);
  // The result joins the lyrics part and the pictures part with a backslash; the pictures part
  // ends with the count, 3.
  EXPECT_EQ(result, QStringLiteral("Lyrics Exported\\Pictures Exported:3"));
  EXPECT_EQ(ReadAll(root_ + QStringLiteral("/Track one.txt")), QByteArray("la la\nla"));
  EXPECT_EQ(ReadAll(root_ + QStringLiteral("/Track one.jpg")).mid(5), QByteArray("front"));
  EXPECT_EQ(ReadAll(root_ + QStringLiteral("/Track one_02.jpg")).mid(5), QByteArray("back"));
  EXPECT_TRUE(QFileInfo::exists(root_ + QStringLiteral("/Track one_03.png")));
  EXPECT_EQ(counts.lyrics, 1);
  EXPECT_EQ(counts.pictures, 3);
  // nothing left in the tag was touched
  ASSERT_TRUE(tag.ReadFromFile(f));
  EXPECT_EQ(tag.PicCount(), 3);
  EXPECT_TRUE(tag.HasLyrics());

  // an old settings file with "%F" still names the files after the audio file
  ZebIni().WriteString(QStringLiteral("Tag"), QStringLiteral("lyr_nameformat"), QStringLiteral("%F"));
  EXPECT_EQ(LoadLyricsPicturesOptions().lyrNameFormat, QStringLiteral("%F%"));
  EXPECT_EQ(TLyricsPicturesOptions().picNameFormat, QStringLiteral("%F%"));
}

TEST_F(LyricsPicturesTest, ExportAndRemoveNeverOverwritesAndKeepsWhatWasNotWritten) {
  const QString f = Song(QStringLiteral("song.mp3"));
  // earlier exports of the lyrics and of the first picture are in the way
  WriteAll(root_ + QStringLiteral("/song.txt"), "older lyrics");
  WriteAll(root_ + QStringLiteral("/song.jpg"), "older picture");
  TUNItag tag;
  const QString result = ProcessLyricsPictures(tag, f, Both(lpaExportRemove), nullptr);
  // song.txt is in the way, so the lyrics fail. song.jpg is in the way, so only the second and
  // third pictures are written. startsWith allows for more text after that.
  EXPECT_TRUE(result.startsWith(QStringLiteral("Could not save lyrics\\Pictures Exported:2"))) << result.toStdString();
  EXPECT_EQ(ReadAll(root_ + QStringLiteral("/song.txt")), QByteArray("older lyrics"));
  EXPECT_EQ(ReadAll(root_ + QStringLiteral("/song.jpg")), QByteArray("older picture"));
  ASSERT_TRUE(tag.ReadFromFile(f));
  EXPECT_EQ(tag.FieldGet(fldLyrics), QStringLiteral("la la\nla"));  // not exported: kept
  ASSERT_EQ(tag.PicCount(), 1);                                      // only the two written were removed
  // The remaining picture is "Front", the one whose target song.jpg already existed.
  EXPECT_EQ(tag.GetPicture(0).Description, QStringLiteral("Front"));
  // a folder that is not there exports nothing and removes nothing
  TLyricsPicturesOptions o = Both(lpaExportRemove);
  // With the file's folder turned off, lyrFolder and picFolder are the targets. A folder that does
  // not exist gives one "INVALID output folder!" part for lyrics and one for pictures.
  o.lyrUseFileFolder = o.picUseFileFolder = false;
  o.lyrFolder = o.picFolder = root_ + QStringLiteral("/nowhere");
  EXPECT_EQ(ProcessLyricsPictures(tag, f, o, nullptr), QStringLiteral("INVALID output folder!\\INVALID output folder!"));
  ASSERT_TRUE(tag.ReadFromFile(f));
  EXPECT_TRUE(tag.HasLyrics());
  EXPECT_EQ(tag.PicCount(), 1);
}

// Two songs become rows 1 and 2 of a working list, and the batch runs over them.
TEST_F(LyricsPicturesTest, BatchOverTheRowsIsUndone) {
  const QString a = Song(QStringLiteral("a.mp3"));
  const QString b = Song(QStringLiteral("b.mp3"));
  const QByteArray before = ReadAll(a);
  TUNItag tag;
  TWorkingList list(tag);
  for (const QString& f : {a, b}) {
    ASSERT_TRUE(tag.ReadFromFile(f));
    list.TagRow(f, 0);
  }
  // Row 2 is set to be skipped with TWorkingList::skipCheckAll; its result becomes "Skipped!" and
  // no b.txt is written.
  list.SetSkip(TWorkingList::skipCheckAll, {2});
  QString message;
  TLyrPicCounts counts;
  // With both actions set to lpaNothing, the run returns false and only sets the message.
  EXPECT_FALSE(RunLyricsPictures(list, Both(lpaNothing), &counts, &message));
  EXPECT_EQ(message, QStringLiteral("Nothing to do!!"));
  // Only the lyrics action is set. Row 1's result names the lyrics export and the ID3v2 rewrite,
  // and nothing about pictures.
  TLyricsPicturesOptions o;
  o.lyrAction = lpaExportRemove;
  ASSERT_TRUE(RunLyricsPictures(list, o, &counts, &message));
  EXPECT_EQ(list.Cell(1, col::Result), QStringLiteral("Lyrics Exported\\ID3v2 updated"));
  EXPECT_EQ(list.Cell(2, col::Result), QStringLiteral("Skipped!"));
  // After its lyrics are removed, row 1's Lyr column shows kUnchecked.
  EXPECT_EQ(list.Cell(1, col::Lyr), kUnchecked);
  EXPECT_TRUE(QFileInfo::exists(root_ + QStringLiteral("/a.txt")));
  EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/b.txt")));
  EXPECT_NE(ReadAll(a), before);

  QStringList problems;
  // The undo must restore a.mp3 byte for byte and delete a.txt. Any problems it reports are joined
  // into the failure message.
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(ReadAll(a), before);
  EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/a.txt")));
}

TEST_F(LyricsPicturesTest, Id3v2AndLyrics3LyricsGiveTwoFiles) {
  const QString f = Song(QStringLiteral("both.mp3"));
  // TagGlobals() is shared state. uselyrics3 is on only for the save that adds Lyrics3 lyrics,
  // then turned off before the file is read again.
  TagGlobals().uselyrics3 = true;
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(f));
  tag.FieldSet(fldLyrics, QStringLiteral("lyrics three"));
  ASSERT_TRUE(tag.SaveToFile(1));
  TagGlobals().uselyrics3 = false;
  ASSERT_TRUE(tag.ReadFromFile(f));
  // TagExists1LYR shows that the Lyrics3 block is in the file next to the ID3v2 lyrics from
  // Song().
  ASSERT_TRUE(tag.Data().TagExists1LYR);
  TLyricsPicturesOptions o;
  o.lyrAction = lpaExportRemove;
  // lyfBoth exports both texts. The ID3v2 lyrics keep the plain name both.txt, and the Lyrics3
  // text gets the "_1" suffix.
  o.lyrField = lyfBoth;
  const QString result = ProcessLyricsPictures(tag, f, o, nullptr);
  EXPECT_EQ(ReadAll(root_ + QStringLiteral("/both.txt")), QByteArray("la la\nla"));
  EXPECT_EQ(ReadAll(root_ + QStringLiteral("/both_1.txt")), QByteArray("lyrics three"));
  EXPECT_TRUE(result.contains(QStringLiteral("\\ID3v2 updated"))) << result.toStdString();
  EXPECT_TRUE(result.contains(QStringLiteral("\\LYRICS3 updated"))) << result.toStdString();
  ASSERT_TRUE(tag.ReadFromFile(f));
  // Both lyrics are emptied, but pictures are not touched because picAction is left at its
  // default.
  EXPECT_TRUE(tag.Data().Lyrics2.isEmpty());
  EXPECT_TRUE(tag.Data().Lyrics1.isEmpty());
  EXPECT_EQ(tag.PicCount(), 3);
}

}  // namespace
}  // namespace zeb
