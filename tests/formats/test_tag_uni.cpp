// The unified tag: binding, read/write/remove through the ID3 formats, result texts, record resets,
// formatted values, pictures and extra fields.
#include "test_files.h"
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_id3v1.h"
#include "formats/tag_uni.h"

using namespace zeb;

namespace {


// Tests start from the reset settings record and default tag globals, with no log sink and an
// empty log, so the last log entry is one made by the running test. TearDown also drops the saved
// hook, which would otherwise point at a test's local object after it ends.
class UniTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettingsRecord();
    // TagGlobals is process-wide state apart from the settings record; the Lyrics3 test switches
    // uselyrics3 on there.
    TagGlobals() = TTagGlobals();
    InitMessages(false, QString());
    SetLogSink(nullptr);
    LogEntries().clear();
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override {
    SetTagSavedHook(nullptr);
    ResetSettingsRecord();
    TagGlobals() = TTagGlobals();
  }
  // A copy of a fixture under a new name in the temporary folder.
  QString Copy(const QString& fixture, const QString& name) {
    const QString to = dir_.filePath(name);
    // QFile::copy does not overwrite an existing file, so any earlier copy of that name is removed
    // first.
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/") + fixture, to));
    // The copy keeps the fixture's permissions; owner read and write let the write tests change
    // it.
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return to;
  }
  QTemporaryDir dir_;
};

const char kPlainMp3[] = "mp3/cbr128_stereo_44k.mp3";  // no tags at all
const char kId3v2Only[] = "id3v2/v24_utf8.mp3";        // an ID3v2.4 tag, no ID3v1

// Type, family and extension come from the file name alone, compared without case, while FileExt
// keeps the letters as written; "/x.mp3/noext" shows that a dotted folder name is not taken as the
// extension.
TEST(UniTagBinding, FileTypeAndFamilyFromTheExtension) {
  struct Case { const char* name; int type; int family; const char* ext; };
  const Case cases[] = {
      {"/x/a.Mp3", 1, 1, "Mp3"},   {"/x/a.mp+", 3, 3, "mp+"},   {"/x/a.wav", 9, -1, "wav"},
      {"/x/a.txt", 255, -1, "txt"}, {"/x/a.M4B", 13, 4, "M4B"}, {"/x/a.opus", 17, 2, "opus"},
      {"/x/a.fla", 5, 2, "fla"},    {"/x/a.ofs", 14, 3, "ofs"}, {"/x/a.aac", 10, 1, "aac"},
      {"/x/a.OGA", 2, 2, "OGA"},
      {"/x.mp3/noext", 255, -1, ""},
  };
  InitMessages(false, QString());
  TUNItag tag;
  for (const Case& c : cases) {
    tag.SetFileName(QString::fromUtf8(c.name));
    EXPECT_EQ(tag.FileType(), c.type) << c.name;
    EXPECT_EQ(tag.TagFamily(), c.family) << c.name;
    EXPECT_EQ(tag.FileExt(), QString::fromUtf8(c.ext)) << c.name;
  }
}

TEST(UniTagValues, PaddingChoiceToBytes) {
  TUNItag tag;
  // The cases fit 256 bytes per step up to choice 16 and 1024 bytes per step above it: 17 gives
  // 4096 + 1024 = 5120, 32 gives 4096 + 16 × 1024 = 20480.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 256}, {16, 4096}, {17, 5120}, {32, 20480}};
  for (const auto& [choice, bytes] : cases) {
    tag.SetPadding(choice);
    EXPECT_EQ(tag.Padding(), bytes) << choice;
  }
}

TEST(UniTagValues, TrackAndDiscFormatting) {
  struct Case { const char* v; int p; bool c; const char* out; };
  // Padding p gives p+1 digits to the number and to a numeric total ("3/12" with 1 becomes
  // "03/12", "7" with 4 "00007"), p 0 drops leading zeros, a longer number is not cut, and clean
  // keeps only the part before '/'. Values that are not plain numbers ("A1", "-1") pass unchanged,
  // and with 5 every case here comes back as given.
  const Case cases[] = {
      {"3/12", 1, false, "03/12"}, {"3/12", 1, true, "03"},   {"A1", 1, false, "A1"},
      {"007", 0, false, "7"},       {"007", 5, false, "007"},  {"3/12", 5, false, "3/12"},
      {"7", 4, false, "00007"},     {"", 2, true, ""},         {"-1", 2, false, "-1"},
      {"3/x", 2, false, "003/x"},   {"12", 1, false, "12"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatTrackNumber(QString::fromUtf8(c.v), c.p, c.c), QString::fromUtf8(c.out)) << c.v << " p=" << c.p;
}

TEST(UniTagValues, TrackSettingsPickTagOrNameForm) {
  ResetSettingsRecord();
  TgVars& g = gVars();
  // TrackF and DiscNumberF use the *_paddingTags values, the Ren forms use *_padding; cleaning
  // applies to both forms unless cleanRenameOnly keeps it to names. So the track's tag form keeps
  // "/12", while the disc, cleaned in both forms, gives "1" with padding 0 and "01" with padding
  // 1.
  g.track_paddingTags = 1, g.track_padding = 2, g.track_clean = true, g.track_cleanRenameOnly = true;
  g.disc_paddingTags = 0, g.disc_padding = 1, g.disc_clean = true, g.disc_cleanRenameOnly = false;
  TUNItag tag;
  tag.SetFileName(QStringLiteral("/x/a.mp3"));
  tag.FieldSet(fldTrack, QStringLiteral("3/12"));
  tag.FieldSet(fldDiscNumber, QStringLiteral("01/2"));
  EXPECT_EQ(tag.TrackF(), QStringLiteral("03/12"));  // cleaning only for names
  EXPECT_EQ(tag.TrackFRen(), QStringLiteral("003"));
  EXPECT_EQ(tag.DiscNumberF(), QStringLiteral("1"));
  EXPECT_EQ(tag.DiscNumberFren(), QStringLiteral("01"));
  // Rebinding to .m4a changes the family, and the expected track and disc texts are then the raw
  // field values.
  tag.SetFileName(QStringLiteral("/x/a.m4a"));  // MP4 keeps the raw tag form of the track
  EXPECT_EQ(tag.TrackF(), QStringLiteral("3/12"));
  EXPECT_EQ(tag.DiscNumberFren(), QStringLiteral("01/2"));
  ResetSettingsRecord();
}

TEST(UniTagValues, DurationText) {
  // Up to one hour the text is minutes:seconds with two-digit minutes, so 3600 is "60:00"; from
  // 3601 the hours show, 3601 being "1:00:01".
  const std::pair<int, const char*> cases[] = {
      {0, "00:00"}, {59, "00:59"}, {61, "01:01"}, {3600, "60:00"}, {3601, "1:00:01"}, {3661, "1:01:01"}, {36000, "10:00:00"}};
  for (const auto& [s, text] : cases) EXPECT_EQ(DurationToText(s), QString::fromUtf8(text)) << s;
}

TEST(UniTagValues, InvolvedPeopleForms) {
  const QString nul(QChar(0));
  // The stored form ends every name and value with a NUL; the display form is name=value; pairs.
  // Three items without a trailing NUL are pinned as "=x;y=z;".
  const QString stored = InvolvedPeopleToStored(QStringLiteral("a=b;c=d;"));
  EXPECT_EQ(stored, QStringLiteral("a") + nul + u'b' + nul + u'c' + nul + u'd' + nul);
  EXPECT_EQ(InvolvedPeopleToDisplay(stored), QStringLiteral("a=b;c=d;"));
  EXPECT_EQ(InvolvedPeopleToDisplay(QStringLiteral("x") + nul + u'y' + nul + u'z'), QStringLiteral("=x;y=z;"));
  EXPECT_EQ(InvolvedPeopleToDisplay(QString()), QString());
}

TEST(UniTagValues, MimeExtensionsStayPlainSuffixes) {
  // The suffix is the text after the first '/', with every '/' and '.' dropped:
  // "image/../../etc/x" becomes "etcx" and "image/.." nothing, so the suffix cannot name a parent
  // folder; text without '/' gives no suffix, and '+' is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"image/jpeg", "jpeg"}, {"image/.png", "png"}, {"image", ""}, {"image/../../etc/x", "etcx"},
      {"image/..", ""},       {"a/b/c", "bc"},       {"image/svg+xml", "svg+xml"}};
  for (const auto& [mime, ext] : cases) EXPECT_EQ(ExtFromMime(mime), QString::fromUtf8(ext)) << mime;
}

TEST_F(UniTagTest, ExtraFieldsIgnoreLetterCase) {
  TUNItag tag;
  tag.ExtraFieldsAdd(QStringLiteral("My Field"), QStringLiteral("1"), false);
  // ExtraFieldSet finds the field whatever the case of its ID, replaces the value and keeps the
  // first spelling of the ID; an unknown ID is appended as a field that is not a comment.
  tag.ExtraFieldSet(QStringLiteral("MY FIELD"), QStringLiteral("2"));
  ASSERT_EQ(tag.ExtraFieldsCount(), 1);
  EXPECT_EQ(tag.ExtraFieldID(0), QStringLiteral("My Field"));
  EXPECT_EQ(tag.ExtraFieldGet(QStringLiteral("my field")), QStringLiteral("2"));
  tag.ExtraFieldSet(QStringLiteral("Other"), QStringLiteral("3"));
  EXPECT_EQ(tag.ExtraFieldsCount(), 2);
  EXPECT_FALSE(tag.Data().ExtraFields[1].IsComment);
  EXPECT_EQ(tag.ExtraFieldGet(QStringLiteral("missing")), QString());
  // Slot 59 lies past the last field and reads as empty; a negative slot on set is ignored.
  EXPECT_EQ(tag.FieldGet(59), QString());
  tag.FieldSet(-1, QStringLiteral("x"));  // ignored
}

TEST_F(UniTagTest, ReadFailuresGoToTheLog) {
  TUNItag tag;
  // A missing file logs a short event with the file's name and, as details, the full path followed
  // by the reason, and leaves FileType at -1.
  EXPECT_FALSE(tag.ReadFromFile(dir_.filePath(QStringLiteral("missing.mp3"))));
  ASSERT_FALSE(LogEntries().empty());
  EXPECT_EQ(LogEntries().back().sEvent, QStringLiteral("INVALID file - missing.mp3"));
  EXPECT_EQ(LogEntries().back().sInfo, dir_.filePath(QStringLiteral("missing.mp3")) + QStringLiteral("\nFile does not exist ?!"));
  EXPECT_EQ(tag.FileType(), -1);

  // A type without a reader fails the same way, with the reason in the details.
  const QString ogg = Copy(kPlainMp3, QStringLiteral("x.ogg"));
  EXPECT_FALSE(tag.ReadFromFile(ogg));
  EXPECT_EQ(LogEntries().back().sEvent, QStringLiteral("INVALID file - x.ogg"));
  EXPECT_TRUE(LogEntries().back().sInfo.startsWith(ogg + u'\n'));
  EXPECT_EQ(tag.TagExistsToString(), QStringLiteral("02"));
}

TEST_F(UniTagTest, ReadsMp3WithAudioPropertiesAndCaptions) {
  TUNItag tag;
  const QString f = Copy(kId3v2Only, QStringLiteral("a.mp3"));
  // AudioStart equals the ID3v2 tag size and AudioSize the rest of the file, since this fixture
  // has no ID3v1 tag at the end.
  ASSERT_TRUE(tag.ReadFromFile(f));
  EXPECT_EQ(tag.Caption(), QStringLiteral("Mp3"));
  EXPECT_EQ(tag.TagExistsToString(), QStringLiteral("010"));
  EXPECT_EQ(tag.TagCaption(), QStringLiteral("ID3 v2.4"));
  EXPECT_EQ(tag.Encoding(), QStringLiteral("UTF-8"));
  EXPECT_EQ(tag.Data().Fields[fldInvolvedPeople], QStringLiteral("producer=P. Roducer;mix=M. Ixer;"));
  EXPECT_EQ(tag.Genre(), QStringLiteral("Rock;Pop"));  // the two values of TCON, joined as Vorbis comments are
  EXPECT_EQ(tag.Data().SampleRate, QStringLiteral("22050"));
  EXPECT_EQ(tag.AudioStart(), tag.Data().TagSize2);
  EXPECT_EQ(tag.AudioSize(), QFileInfo(f).size() - tag.Data().TagSize2);
  EXPECT_FALSE(tag.FileDate().isEmpty());
  EXPECT_FALSE(tag.FileTime().isEmpty());
  EXPECT_TRUE(tag.HasPictures());

  // The same bytes as .aac: only the ID3 tags are read.
  const QString aac = Copy(kId3v2Only, QStringLiteral("a.aac"));
  ASSERT_TRUE(tag.ReadFromFile(aac));
  EXPECT_EQ(tag.Caption(), QStringLiteral("AAC"));
  EXPECT_EQ(tag.Data().Fields[fldArtist], QStringLiteral("Artïst"));
  EXPECT_TRUE(tag.Data().SampleRate.isEmpty());
  EXPECT_EQ(tag.Data().FileSize, QFileInfo(aac).size());

  // WAV has no tag: an empty record and the file size.
  const QString wav = Copy(kPlainMp3, QStringLiteral("a.wav"));
  ASSERT_TRUE(tag.ReadFromFile(wav));
  EXPECT_EQ(tag.Caption(), QString());
  EXPECT_EQ(tag.TagExistsToString(), QString());
  EXPECT_EQ(tag.AudioSize(), QFileInfo(wav).size());
  const QString realWav = Copy("streams/pcm16_stereo_8k.wav", QStringLiteral("b.wav"));
  ASSERT_TRUE(tag.ReadFromFile(realWav));
  EXPECT_EQ(tag.Data().SampleRate, "8000");
  EXPECT_EQ(tag.AudioSize(), QFileInfo(realWav).size());
}

// The caption of an MP4 file names the codec of its audio, and the properties carry its bits.
TEST_F(UniTagTest, Mp4CaptionNamesTheCodec) {
  struct Case {
    const char* fixture;
    const char* caption;
    int bits;
  } const cases[] = {
      {"mp4/bare_moovfirst.m4a", "MP4/AAC", 16}, {"mp4/alac_96k.m4a", "MP4/ALAC", 16},
      {"mp4/flac_96k_24bit.m4a", "MP4/FLAC", 24}, {"mp4/ac3_44k.m4a", "MP4/AC-3", 16},
      {"mp4/eac3_32k_mono.m4a", "MP4/E-AC-3", 16}, {"mp4/opus_mono.m4a", "MP4/Opus", 0},
      {"mp4/als_22k.m4a", "MP4/ALS", 16},         {"mp4/mp3_22k.m4a", "MP4/MP3", 16},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE names the fixture in every failure of the loop, and each round reads into a
    // fresh tag, so no value carries over between fixtures.
    SCOPED_TRACE(c.fixture);
    TUNItag tag;
    ASSERT_TRUE(tag.ReadFromFile(QStringLiteral(ZEB_TEST_DATA "/") + c.fixture));
    EXPECT_EQ(tag.Caption(), c.caption);
    EXPECT_EQ(tag.Data().Bits, c.bits);
  }
}

TEST_F(UniTagTest, SaveBothTagsKeepsAudioAndPadding) {
  const QString f = Copy(kPlainMp3, QStringLiteral("a.mp3"));
  const QByteArray original = ReadAll(f);
  // With padding choice 8 the padding is 8 × 256 = 2048 bytes, by the steps of
  // PaddingChoiceToBytes.
  gVars().tag_PaddingIndex = 8;  // 2048 bytes
  {
    TUNItag tag;
    ASSERT_TRUE(tag.ReadFromFile(f));
    tag.FieldSet(fldTitle, QStringLiteral("Title"));
    tag.FieldSet(fldTrack, QStringLiteral("3"));
    tag.FieldSet(fldInvolvedPeople, QStringLiteral("a=b;c=d;"));
    // SaveToFile(2, ...) writes only the ID3v2 tag here; the involved-people field goes to the
    // file in its stored form, and the record shows the display form again afterwards.
    ASSERT_TRUE(tag.SaveToFile(2, true));
    EXPECT_EQ(tag.ResultStr(), QStringLiteral("ID3v2:updated"));
    EXPECT_EQ(tag.Data().Fields[fldInvolvedPeople], QStringLiteral("a=b;c=d;"));  // display form again
  }
  const std::int64_t sizeAfterV2 = QFileInfo(f).size();
  // The file grows by the new tag's frames plus the 2048 bytes of padding, so by more than 2048.
  EXPECT_GT(sizeAfterV2 - original.size(), 2048);

  gVars().tag_PaddingIndex = 1;
  // With SaveToFile(0, ...) the tag kinds come from tag_UpdateID3, which here writes both; the
  // padding setting is now one step (256), but the new tag fits the old one, so it is rewritten in
  // place, keeping its size and the larger padding, and the ID3v1 tag adds 128 bytes.
  gVars().tag_UpdateID3 = 2;
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(f));
  EXPECT_EQ(tag.Data().Fields[fldInvolvedPeople], QStringLiteral("a=b;c=d;"));
  const std::int64_t tagSize2 = tag.Data().TagSize2;
  tag.FieldSet(fldArtist, QStringLiteral("Artist"));
  ASSERT_TRUE(tag.SaveToFile(0, true));
  EXPECT_EQ(tag.ResultStr(), QStringLiteral("ID3v1:updated ID3v2:updated"));
  EXPECT_EQ(tag.Data().TagSize2, tagSize2);  // written in place, the large padding kept
  EXPECT_EQ(QFileInfo(f).size(), sizeAfterV2 + 128);

  ASSERT_TRUE(tag.ReadFromFile(f));
  EXPECT_EQ(tag.TagExistsToString(), QStringLiteral("110"));
  EXPECT_EQ(tag.TagCaption(), QStringLiteral("ID3 v1.1 + ID3 v2.3"));
  EXPECT_EQ(tag.Data().Artist1, QStringLiteral("Artist"));
  EXPECT_EQ(tag.Data().Fields[fldInvolvedPeople], QStringLiteral("a=b;c=d;"));
  // The range between the tags must still be the original stream; GetMD5Str(true) hashes only that
  // range, false the whole file, both as upper-case hex.
  EXPECT_EQ(ReadAll(f).mid(tag.AudioStart(), tag.AudioSize()), original);
  EXPECT_EQ(tag.GetMD5Str(true),
            QString::fromLatin1(QCryptographicHash::hash(original, QCryptographicHash::Md5).toHex().toUpper()));
  EXPECT_EQ(tag.GetMD5Str(false),
            QString::fromLatin1(QCryptographicHash::hash(ReadAll(f), QCryptographicHash::Md5).toHex().toUpper()));
}

// An MP3 with two ID3v2 tags one after the other (70 and 3057 bytes) before the audio: the first tag
// is the one read, written and shown, the second stays as bytes before the audio; removal takes both.
TEST_F(UniTagTest, TwoID3v2TagsBeforeTheAudio) {
  const QString f = Copy("mp3/two_id3v2_tags.mp3", QStringLiteral("a.mp3"));
  const QByteArray original = ReadAll(f);
  const QByteArray audio = ReadAll(QStringLiteral(ZEB_TEST_DATA "/mp3/vbr_v4_44k.mp3"));
  // Everything after the first tag's 70 bytes: the second tag and the audio, which every write
  // must leave byte for byte.
  const QByteArray secondAndAudio = original.mid(70);
  ASSERT_TRUE(original.endsWith(audio));
  // The stream facts must read the same after every write, with the second tag still standing
  // before the audio.
  const auto expectStream = [&](const TUNItag& tag) {
    EXPECT_EQ(tag.Data().SampleRate, QStringLiteral("44100"));
    EXPECT_EQ(tag.Data().FrameCount, 59);  // from the Xing header of the first frame
    EXPECT_EQ(tag.Data().Duration, 2);
    EXPECT_TRUE(tag.Data().VBR);
  };

  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(f));
  EXPECT_EQ(tag.Data().TagSize2, 70);
  EXPECT_EQ(tag.Data().Fields[fldTitle], QStringLiteral("First Title"));
  EXPECT_TRUE(tag.Data().Fields[fldArtist].isEmpty());  // only in the second tag
  expectStream(tag);

  // In place (the new tag fits the first one's 70 bytes), then by a rewrite (it does not).
  for (const QString& title : {QStringLiteral("New"), QStringLiteral("A title that no longer fits in 70 bytes")}) {
    SCOPED_TRACE(title.toStdString());
    tag.FieldSet(fldTitle, title);
    ASSERT_TRUE(tag.SaveToFile(2, false));
    const QByteArray written = ReadAll(f);
    EXPECT_TRUE(written.endsWith(secondAndAudio));
    TUNItag again;
    ASSERT_TRUE(again.ReadFromFile(f));
    EXPECT_EQ(again.Data().Fields[fldTitle], title);
    EXPECT_EQ(again.Data().Fields[fldAlbum], QStringLiteral("First Album"));
    EXPECT_TRUE(again.Data().Fields[fldArtist].isEmpty());
    EXPECT_EQ(written.size() - again.Data().TagSize2, secondAndAudio.size());
    expectStream(again);
  }

  // Removing the ID3v2 tag removes both: the second does not take the first one's place.
  ASSERT_TRUE(tag.ReadFromFile(f));
  // The removal leaves exactly the audio stream of vbr_v4_44k.mp3, the second tag included in what
  // is cut.
  ASSERT_TRUE(tag.RemoveFromFile(2, false, true));
  EXPECT_EQ(ReadAll(f), audio);
  TUNItag removed;
  ASSERT_TRUE(removed.ReadFromFile(f));
  EXPECT_FALSE(removed.Data().TagExists2);
  EXPECT_TRUE(removed.Data().Fields[fldTitle].isEmpty());
  expectStream(removed);
}

TEST_F(UniTagTest, SaveSettingsRemoveAndChooseTags) {
  const QString f = Copy(kId3v2Only, QStringLiteral("a.mp3"));
  gVars().tag_RemoveID3v2 = true;
  gVars().tag_UpdateID3 = 0;  // ID3v1 only
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(f));
  // With these settings a save removes the ID3v2 tag and writes the record, read from ID3v2, as an
  // ID3v1 tag; the reread shows only ID3v1 and its ISO encoding.
  ASSERT_TRUE(tag.SaveToFile(0, false));
  EXPECT_EQ(tag.ResultStr(), QStringLiteral("ID3v2:removed ID3v1:updated"));
  ASSERT_TRUE(tag.ReadFromFile(f));
  EXPECT_EQ(tag.TagExistsToString(), QStringLiteral("100"));
  EXPECT_EQ(tag.Data().Artist1, QStringLiteral("Artïst"));  // the ID3v2 values went to ID3v1
  EXPECT_EQ(tag.Encoding(), QStringLiteral("ISO"));
}

TEST_F(UniTagTest, RemoveFromFileWithoutTags) {
  const QString f = Copy(kPlainMp3, QStringLiteral("a.mp3"));
  const QByteArray original = ReadAll(f);
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(f));
  // A removal with no tag present still succeeds and reports N/A for each kind asked: mode 0
  // covers ID3v1 and ID3v2, 3 Lyrics3, 2 ID3v2 alone, and the file keeps its bytes.
  EXPECT_TRUE(tag.RemoveFromFile(0, false, true));
  EXPECT_EQ(tag.ResultStr(), QStringLiteral("ID3v1 N/A ID3v2 N/A"));
  EXPECT_TRUE(tag.RemoveFromFile(3, false, true));
  EXPECT_EQ(tag.ResultStr(), QStringLiteral("LYRICS3 N/A"));
  EXPECT_TRUE(tag.RemoveFromFile(2, true, false));
  EXPECT_EQ(tag.ResultStr(), QStringLiteral("ID3v2 N/A"));
  EXPECT_EQ(ReadAll(f), original);
}

TEST_F(UniTagTest, RemovalResetsTheRecordByMode) {
  const QString f = Copy(kPlainMp3, QStringLiteral("a.mp3"));
  const QByteArray original = ReadAll(f);
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(f));
  // The title is longer than the 30 characters an ID3v1 field holds, and the composer has no ID3v1
  // field, so the two tags written by this save differ.
  tag.FieldSet(fldTitle, QStringLiteral("A title longer than thirty characters"));
  tag.FieldSet(fldComposer, QStringLiteral("Composer"));
  ASSERT_TRUE(tag.SaveToFile(0, false));

  ASSERT_TRUE(tag.ReadFromFile(f));
  // After the ID3v2 removal the record is reloaded from the remaining ID3v1 tag: the title cut to
  // 30 characters, the composer gone, TagSize 128.
  ASSERT_TRUE(tag.RemoveFromFile(2, false, true));  // ID3v2 gone: the ID3v1 view is current
  EXPECT_EQ(tag.ResultStr(), QStringLiteral("ID3v2:removed"));
  EXPECT_EQ(tag.Data().Fields[fldTitle], QStringLiteral("A title longer than thirty cha"));
  EXPECT_TRUE(tag.Data().Fields[fldComposer].isEmpty());
  EXPECT_EQ(tag.Data().TagSize, 128);
  EXPECT_EQ(tag.TagExistsToString(), QStringLiteral("100"));

  // This save writes the cut title into a new ID3v2 tag; the "changed" title set in memory is then
  // discarded when removing ID3v1 reloads the record from ID3v2.
  ASSERT_TRUE(tag.SaveToFile(2, false));
  ASSERT_TRUE(tag.ReadFromFile(f));
  tag.FieldSet(fldTitle, QStringLiteral("changed"));
  ASSERT_TRUE(tag.RemoveFromFile(1, false, true));  // ID3v1 gone: the ID3v2 view is current
  EXPECT_EQ(tag.Data().Fields[fldTitle], QStringLiteral("A title longer than thirty cha"));
  EXPECT_EQ(tag.TagExistsToString(), QStringLiteral("010"));

  // Only the ID3v2 tag is left to remove, so the file returns to its original bytes.
  ASSERT_TRUE(tag.RemoveFromFile(0, false, true));
  EXPECT_EQ(tag.ResultStr(), QStringLiteral("ID3v1 N/A ID3v2:removed"));
  EXPECT_EQ(ReadAll(f), original);
}

TEST_F(UniTagTest, Lyrics3RemovalKeepsTheID3v1Tag) {
  // uselyrics3 turns the Lyrics3 tag on; with lyrics set, saving ID3v1 writes a Lyrics3 block too,
  // hence "101", and the last 128 bytes are the ID3v1 tag.
  TagGlobals().uselyrics3 = true;
  const QString f = Copy(kPlainMp3, QStringLiteral("a.mp3"));
  const QByteArray original = ReadAll(f);
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(f));
  tag.FieldSet(fldTitle, QStringLiteral("Title"));
  tag.FieldSet(fldLyrics, QStringLiteral("la la la"));
  ASSERT_TRUE(tag.SaveToFile(1, false));
  ASSERT_TRUE(tag.ReadFromFile(f));
  EXPECT_EQ(tag.TagExistsToString(), QStringLiteral("101"));
  const QByteArray id3v1 = ReadAll(f).right(128);

  // Forced removal from a file of another family, then the normal path on the MP3 itself.
  const QString ape = dir_.filePath(QStringLiteral("b.ape"));
  ASSERT_TRUE(QFile::copy(f, ape));
  TUNItag other;
  other.SetFileName(ape);
  // With the force flag the Lyrics3 block is removed from an .ape file as well; what remains is
  // the original audio followed by the same ID3v1 tag, so only the block before that tag is cut
  // out.
  EXPECT_TRUE(other.RemoveFromFile(3, true, false));
  EXPECT_EQ(other.ResultStr(), QStringLiteral("LYRICS3:removed"));
  EXPECT_EQ(ReadAll(ape), original + id3v1);

  EXPECT_TRUE(tag.RemoveFromFile(3, false, true));
  EXPECT_EQ(tag.ResultStr(), QStringLiteral("LYRICS3:removed"));
  // After the Lyrics3 removal the record shows the ID3v1 tag alone, still 128 bytes.
  EXPECT_EQ(tag.TagExistsToString(), QStringLiteral("100"));
  EXPECT_EQ(tag.Data().TagSize1, 128);
  EXPECT_EQ(ReadAll(f), original + id3v1);
}

TEST_F(UniTagTest, FailedWriteIsReportedAndLogged) {
  const QString f = Copy(kPlainMp3, QStringLiteral("a.mp3"));
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(f));
  // The file turns into a folder after the read, so no writer can open it.
  ASSERT_TRUE(QFile::remove(f));
  ASSERT_TRUE(QDir().mkdir(f));
  // The save fails, the result text marks ID3v1 as not updated, and the log details end with the
  // file's path.
  EXPECT_FALSE(tag.SaveToFile(1, false));
  EXPECT_EQ(tag.ResultStr(), QStringLiteral("ID3v1:NOT updated!"));
  EXPECT_EQ(LogEntries().back().sEvent, QStringLiteral("NOT updated!"));
  EXPECT_TRUE(LogEntries().back().sInfo.endsWith(u'\n' + f));
}

// FLAC in Ogg, as .oga and as .ogg: the comment and the stream facts are read through the Ogg reader;
// writing and removal are refused and leave the file as it was. An Ogg Vorbis file named .oga is
// read and written as Ogg Vorbis.
TEST_F(UniTagTest, FlacInOggIsReadButNotWritten) {
  // Both names must give the Ogg type and the Ogg FLAC caption; each round works on a fresh copy.
  for (const char* name : {"f.oga", "f.ogg"}) {
    SCOPED_TRACE(name);
    const QString f = Copy("ogg/flac_in_ogg.oga", QString::fromLatin1(name));
    const QByteArray before = ReadAll(f);
    TUNItag tag;
    ASSERT_TRUE(tag.ReadFromFile(f)) << TagLastError().toStdString();
    EXPECT_EQ(tag.FileType(), ftOgg);
    EXPECT_EQ(tag.Caption(), QStringLiteral("Ogg FLAC"));
    EXPECT_EQ(tag.TagExistsToString(), QStringLiteral("22"));
    const TTagData& d = tag.Data();
    EXPECT_EQ(d.Fields[fldTitle], QStringLiteral("Ogg FLAC"));
    // Several values of one field are joined with ';'.
    EXPECT_EQ(d.Fields[fldArtist], QStringLiteral("A;B"));
    EXPECT_EQ(d.Fields[fldAlbum], QStringLiteral("album 1;album 2"));
    EXPECT_TRUE(d.EncoderUsed.startsWith(QStringLiteral("reference libFLAC"))) << d.EncoderUsed.toStdString();
    EXPECT_EQ(d.SampleRate, QStringLiteral("44100"));
    EXPECT_EQ(d.Mode, QStringLiteral("Stereo"));
    EXPECT_EQ(d.Bits, 16);
    EXPECT_EQ(d.Duration, 2);  // 66150 samples (the last granule position): 1.5 s
    // The bitrate is taken over the whole file: bytes × 8 / 1000 per 1.5 s, which is bytes / 1.5 /
    // 125 kbit/s, rounded.
    EXPECT_EQ(d.Bitrate, QString::number(qRound(before.size() / 1.5 / 125)));
    EXPECT_GT(tag.AudioStart(), 0);

    tag.FieldSet(fldTitle, QStringLiteral("changed"));
    // The save is refused with a logged reason, the removal is refused too, and the file keeps its
    // bytes with no '~' file left beside it.
    EXPECT_FALSE(tag.SaveToFile(0, false));
    EXPECT_EQ(tag.ResultStr(), QStringLiteral("Ogg:NOT updated!"));
    EXPECT_TRUE(LogEntries().back().sInfo.startsWith(QStringLiteral("Writing FLAC in Ogg is not supported")));
    EXPECT_FALSE(tag.RemoveFromFile(0, false, false));
    EXPECT_EQ(ReadAll(f), before);
    EXPECT_FALSE(QFileInfo::exists(f + u'~'));
  }
  // An Ogg Vorbis file under the .oga name, by contrast, takes a save and reads back the new
  // title.
  const QString v = Copy("ogg/vorbis_tagged.ogg", QStringLiteral("v.oga"));
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(v));
  EXPECT_EQ(tag.Caption(), QStringLiteral("Ogg Vorbis"));
  tag.FieldSet(fldTitle, QStringLiteral("changed"));
  ASSERT_TRUE(tag.SaveToFile(0, false));
  ASSERT_TRUE(tag.ReadFromFile(v));
  EXPECT_EQ(tag.FieldGet(fldTitle), QStringLiteral("changed"));
}

// A FLAC file behind an ID3v2 tag shows its Vorbis comment; the write is refused with the advice to
// remove the ID3v2 tag, and once that is done the file is written like any other.
TEST_F(UniTagTest, FlacBehindAnId3v2Tag) {
  const QString f = Copy("flac/id3v2_front.flac", QStringLiteral("a.flac"));
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(f)) << TagLastError().toStdString();
  EXPECT_EQ(tag.Caption(), QStringLiteral("FLAC"));
  EXPECT_EQ(tag.FieldGet(fldTitle), QString::fromUtf8("Tïtle"));
  EXPECT_EQ(tag.FieldGet(fldArtist), QStringLiteral("A;B"));
  EXPECT_EQ(tag.Data().SampleRate, QStringLiteral("22050"));
  const QByteArray before = ReadAll(f);
  tag.FieldSet(fldTitle, QStringLiteral("changed"));
  // The save is refused while the ID3v2 tag sits before the FLAC stream, and the log details start
  // with the advice.
  EXPECT_FALSE(tag.SaveToFile(0, false));
  EXPECT_EQ(tag.ResultStr(), QStringLiteral("FLAC:NOT updated!"));
  EXPECT_TRUE(LogEntries().back().sInfo.startsWith(QStringLiteral("Flac file contains ID3v2.x TAG!")));
  EXPECT_EQ(ReadAll(f), before);

  ASSERT_TRUE(tag.RemoveFromFile(2, true, false));  // Tools/Delete/ID3v2
  // After the removal the file begins with the FLAC stream marker, and a save then succeeds.
  EXPECT_TRUE(ReadAll(f).startsWith("fLaC"));
  ASSERT_TRUE(tag.ReadFromFile(f));
  tag.FieldSet(fldTitle, QStringLiteral("changed"));
  ASSERT_TRUE(tag.SaveToFile(0, false));
  ASSERT_TRUE(tag.ReadFromFile(f));
  EXPECT_EQ(tag.FieldGet(fldTitle), QStringLiteral("changed"));
}

TEST_F(UniTagTest, SavedHookFollowsTheSetting) {
  struct Hook : ITagSavedHook {
    QStringList files;
    void TagSaved(const QString& file, const TUNItag&) override { files << file; }
  } hook;
  // The hook receives the saved file's path only when lib_sync_tag is on; the first save, under
  // the reset record, leaves it empty.
  SetTagSavedHook(&hook);
  const QString f = Copy(kPlainMp3, QStringLiteral("a.mp3"));
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(f));
  ASSERT_TRUE(tag.SaveToFile(1, false));
  EXPECT_TRUE(hook.files.isEmpty());
  gVars().lib_sync_tag = true;
  ASSERT_TRUE(tag.SaveToFile(1, false));
  EXPECT_EQ(hook.files, QStringList{f});
}

TEST_F(UniTagTest, TrimSettingTrimsFieldsAndUserValues) {
  const QString f = Copy(kPlainMp3, QStringLiteral("a.mp3"));
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(f));
  tag.FieldSet(fldTitle, QStringLiteral("  padded  "));
  tag.ExtraFieldSet(QStringLiteral("MINE"), QStringLiteral(" v "));
  // Saved with tag_trim off, so the spaces reach the file; trimming then applies on the next read,
  // to the field and to the user value alike.
  ASSERT_TRUE(tag.SaveToFile(2, false));
  gVars().tag_trim = true;
  ASSERT_TRUE(tag.ReadFromFile(f));
  EXPECT_EQ(tag.Data().Fields[fldTitle], QStringLiteral("padded"));
  EXPECT_EQ(tag.ExtraFieldGet(QStringLiteral("mine")), QStringLiteral("v"));
}

TEST_F(UniTagTest, MigrateTagsWritesTheRecordToAnotherFile) {
  const QString from = Copy(kId3v2Only, QStringLiteral("a.mp3"));
  const QString to = Copy(kId3v2Only, QStringLiteral("b.mp3"));
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(from));
  tag.FieldSet(fldTitle, QStringLiteral("Migrated"));
  // MigrateTags writes the current record, changed title included, into the other file and binds
  // the tag to it.
  ASSERT_TRUE(tag.MigrateTags(to));
  EXPECT_EQ(tag.FileName(), to);
  TUNItag check;
  ASSERT_TRUE(check.ReadFromFile(to));
  // Title2 is the title as read from the ID3v2 tag of the target file.
  EXPECT_EQ(check.Data().Title2, QStringLiteral("Migrated"));
  EXPECT_EQ(check.TagCaption(), QStringLiteral("ID3 v1.0 + ID3 v2.3"));  // no track: version 1.0
}

TEST_F(UniTagTest, Pictures) {
  TUNItag tag;
  tag.SetFileName(dir_.filePath(QStringLiteral("a.mp3")));
  EXPECT_EQ(tag.GetPictureIdxFromType(3), -1);
  // A format text of "PNG" becomes the MIME type image/png; the second picture is then given a
  // MIME type with ".." parts for the saves below.
  tag.AddPicture(QByteArray("\x89PNG-data", 9), QStringLiteral("back"), QStringLiteral("PNG"), 4);
  tag.AddPicture(QByteArray("\xFF\xD8jpeg"), QStringLiteral("front"), QString(), 3);
  tag.Data().Pictures[1].mime = "image/../../escape";
  EXPECT_EQ(tag.Data().Pictures[0].mime, QByteArray("image/png"));
  // The lookup returns the index of the picture with that type, or -1 when none has it.
  EXPECT_EQ(tag.GetPictureIdxFromType(3), 1);
  EXPECT_EQ(tag.GetPictureIdxFromType(5), -1);
  EXPECT_EQ(tag.GetPictureDescriptionFromType(4), QStringLiteral("back"));

  // A MIME type without a usable suffix: the first byte decides.
  tag.Data().Pictures[0].mime = "png";
  EXPECT_EQ(tag.GetPicture(0).mime, QByteArray("image/png"));
  EXPECT_EQ(tag.GetPicture(9).Data, QByteArray());
  // The stored MIME type is set back so the saves below see image/png.
  tag.Data().Pictures[0].mime = "image/png";

  // SavePicture replaces the given extension with the one from the MIME type, so cover.jpg is
  // written as cover.png.
  const QString saved = tag.SavePicture(0, dir_.filePath(QStringLiteral("cover.jpg")));
  EXPECT_EQ(saved, dir_.filePath(QStringLiteral("cover.png")));
  EXPECT_EQ(ReadAll(saved), QByteArray("\x89PNG-data", 9));
  // A hostile MIME type cannot move the file out of its folder.
  const QString hostile = tag.SavePicture(1, dir_.filePath(QStringLiteral("front.jpg")));
  EXPECT_EQ(QFileInfo(hostile).absolutePath(), QFileInfo(dir_.path()).absoluteFilePath());
  // SavePictureCustom keeps the given name as is; an index past the last picture saves nothing and
  // returns an empty path.
  EXPECT_EQ(tag.SavePictureCustom(1, dir_.filePath(QStringLiteral("x.bin"))), dir_.filePath(QStringLiteral("x.bin")));
  EXPECT_EQ(tag.SavePicture(2, dir_.filePath(QStringLiteral("y.jpg"))), QString());

  TPictureInfo replacement;
  replacement.Data = "new";
  replacement.mime = "image/gif";
  replacement.ptype = 3;
  // SetPicture replaces the whole entry, so the type lookup now finds type 3 at index 0.
  tag.SetPicture(0, replacement);
  EXPECT_EQ(tag.GetPictureIdxFromType(3), 0);
  tag.SetPicture(0, TPictureInfo());  // no data: nothing changes
  EXPECT_EQ(tag.Data().Pictures[0].Data, QByteArray("new"));

  tag.SetFileName(dir_.filePath(QStringLiteral("a.m4a")));
  // Bound to an .m4a name, the same pictures give index 0 for type 17 and no description for type
  // 4.
  EXPECT_EQ(tag.GetPictureIdxFromType(17), 0);
  EXPECT_EQ(tag.GetPictureDescriptionFromType(4), QString());

  const QString png = dir_.filePath(QStringLiteral("p.PNG"));
  {
    QFile out(png);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("\x89PNG");
  }
  // The list is emptied first, so the loaded picture is the only one and sits at index 0.
  tag.ClearPictures();
  tag.LoadPicture(png);
  ASSERT_EQ(tag.PicCount(), 1);
  EXPECT_EQ(tag.Data().Pictures[0].mime, QByteArray("image/png"));
  EXPECT_EQ(tag.Data().Pictures[0].ptype, 3);
  EXPECT_EQ(tag.Data().Pictures[0].Description, QStringLiteral("Album cover"));
}

}  // namespace
