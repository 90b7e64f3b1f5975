/*
 * Checks TID3v2 against prepared fixtures in ZEB_TEST_DATA/id3v2 and against tags built byte by
 * byte with Frame23, Frame24 and Tag. Each read uses a fresh TID3v2 and is compared with the
 * values the fixtures hold. Writes are checked three ways: by reading back, by inspecting raw
 * frames with FramesOf, and by AudioPart, which skips the tag so ExpectAudioIntact can compare the
 * rest with body.mp3. The fixture saves TagGlobals() in SetUp and restores it in TearDown, so
 * tests may change encoding, padding, keepid3all and keepdate freely. Where python3 with mutagen
 * exists, files written here are also parsed by mutagen.
 */
#include "formats/tag_id3v2.h"

#include "app/base/tag_globals.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include "test_files.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

using namespace zeb;

namespace {

// Every fixture is a tag in front of body.mp3 from this directory, so tag sizes are derived as
// file size minus body size.
const QString kData = QStringLiteral(ZEB_TEST_DATA "/id3v2/");

QByteArray Body() { return ReadAll(kData + "body.mp3"); }

// The bytes after the ID3v2 tag (header size, plus the footer when flagged).
QByteArray AudioPart(const QByteArray& file) {
  // A file without a tag header is returned whole, so a comparison with the body fails on the
  // extra bytes instead of indexing past a short array.
  if (!file.startsWith("ID3") || file.size() < 10) return file;
  qint64 size = 10;
  // The four size bytes at offsets 6 to 9 carry 7 bits each, most significant first. For 00 00 02
  // 01 the size is 2*128 + 1 = 257, so with the 10-byte header the audio starts at 267.
  for (int i = 6; i < 10; ++i) size += qint64(static_cast<unsigned char>(file[i]) & 0x7F) << (7 * (9 - i));
  // A version 2.4 tag with flag 0x10 has a 10-byte footer after the frames, which is skipped as
  // well.
  if (file[3] == 4 && (file[5] & 0x10)) size += 10;
  return file.mid(size);
}

QByteArray Syncsafe(quint32 n) {
  // Syncsafe form puts 28 bits into four bytes, each with its top bit clear; 300 gives 00 00 02
  // 2C.
  const char b[4] = {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
  return QByteArray(b, 4);
}
// Plain big-endian 32-bit value, the frame size form of version 2.3.
QByteArray Be32(quint32 n) {
  const char b[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  return QByteArray(b, 4);
}
// A version 2.3 frame: four-character id, plain body size, a zero status byte, the given format
// flags byte, then the body.
QByteArray Frame23(const QByteArray& id, const QByteArray& body, char fmt = 0) {
  return id + Be32(body.size()) + QByteArray(1, 0) + QByteArray(1, fmt) + body;
}
// Same layout for version 2.4, but with a syncsafe size and a settable status byte.
QByteArray Frame24(const QByteArray& id, const QByteArray& body, char status = 0, char fmt = 0) {
  return id + Syncsafe(body.size()) + QByteArray(1, status) + QByteArray(1, fmt) + body;
}
// A whole tag: header with version, zero revision, flags and the syncsafe size of frames plus
// padding, then the frames and zero padding. Padding 0 makes the frames run to the very end of the
// tag.
QByteArray Tag(int version, char flags, const QByteArray& frames, int padding = 32) {
  return QByteArray("ID3") + char(version) + '\0' + flags + Syncsafe(frames.size() + padding) + frames +
         QByteArray(padding, '\0');
}

bool HaveMutagen() {
  // Checked once per process; the static keeps later tests from starting python again.
  static const bool have = QFile::exists("/usr/bin/python3") &&
                           QProcess::execute("/usr/bin/python3", {"-c", "import mutagen"}) == 0;
  return have;
}

// Restores the tag settings each test may change.
class Id3v2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole settings struct is copied, so TearDown can undo any change a test makes.
    saved_ = TagGlobals();
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override { TagGlobals() = saved_; }
  QString Copy(const QString& fixture) {
    const QString p = dir_.filePath(QFileInfo(fixture).fileName());
    // QFile::copy does not overwrite an existing file, so an earlier copy with this name is
    // removed first.
    QFile::remove(p);
    EXPECT_TRUE(QFile::copy(kData + fixture, p));
    // The copy is made owner read/write whatever mode the fixture has, so saves and removals can
    // modify it.
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
    return p;
  }
  QString Make(const QString& name, const QByteArray& bytes) {
    const QString p = dir_.filePath(name);
    WriteAll(p, bytes);
    return p;
  }
  // A fresh TID3v2 per call keeps state from earlier reads or writes in the same test out of the
  // result. ok receives ReadFromFile's return value when the caller asks for it.
  static TTagData Read(const QString& p, bool* ok = nullptr) {
    TTagData d;
    TID3v2 tag;
    const bool r = tag.ReadFromFile(p, &d);
    if (ok) *ok = r;
    return d;
  }
  void ExpectAudioIntact(const QString& p) {
    // The bytes after the tag must equal body.mp3 exactly, and Leftovers must report nothing for
    // the path.
    EXPECT_EQ(AudioPart(ReadAll(p)), Body()) << p.toStdString();
    EXPECT_EQ(Leftovers(p), QStringList());
  }
  TTagGlobals saved_;
  QTemporaryDir dir_;
};

// --- Reading -------------------------------------------------------------------------------------

// Values as mutagen reports them for each fixture (make_id3v2_fixtures.py --dump).
struct TExpect {
  const char* file;
  const char* caption;
  std::vector<std::pair<int, QString>> fields;
};

TEST_F(Id3v2Test, ReadsEveryFixtureAsMutagenDoes) {
  // Each row gives the caption and the fields to check for one fixture; fields not listed are not
  // checked. Several values appear joined with ';', and fldInvolvedPeople keeps role and name
  // pairs separated by NUL characters.
  const std::vector<TExpect> table = {
      {"v22.mp3", "ID3 v2.2",
       {{fldTitle, "Old Title"}, {fldArtist, "Old Artist"}, {fldAlbum, "Old Album"}, {fldTrack, "7"},
        {fldGenre, "Rock"}, {fldConductor, "Old Conductor"}, {fldComment, "Old comment"}}},
      {"v23_compressed.mp3", "ID3 v2.3",
       {{fldTitle, QString("Compressed title ").repeated(8)}, {fldArtist, "Plain Artist"}}},
      {"v23_exthdr.mp3", "ID3 v2.3", {{fldTitle, "Extended 2.3"}, {fldArtist, "Ext Artist"}}},
      {"v23_latin1.mp3", "ID3 v2.3",
       {{fldTitle, u"Café Title"_qs}, {fldArtist, "Latin Artist"}, {fldAlbum, "Latin Album"},
        {fldTrack, "3/12"}, {fldYear, "2001"}, {fldGenre, "Rock"}, {fldAlbumArtist, "Band"},
        {fldComposer, "Composer"}, {fldComment, "plain comment"}, {fldMood, "calm"},
        {fldStyles, "jazz,blues"}, {fldLyrics, "la la la"}, {fldURL, "http://example.com/"},
        {fldWWWArtist, "http://artist.example/"}}},
      {"v23_unsync.mp3", "ID3 v2.3", {{fldTitle, u"ÿà sync"_qs}, {fldArtist, "Unsync Artist"}}},
      {"v23_utf16.mp3", "ID3 v2.3",
       {{fldTitle, u"日本語 ÿ仿ヿ"_qs}, {fldArtist, u"Åsa €"_qs}, {fldComment, u"コメント"_qs},
        {fldLyrics, u"歌詞"_qs}}},
      {"v24_compressed.mp3", "ID3 v2.4", {{fldTitle, "Plain title"}, {fldArtist, u"Compressed artist ÿ"_qs}}},
      {"v24_exthdr.mp3", "ID3 v2.4", {{fldTitle, "Extended 2.4"}, {fldArtist, "Ext Artist"}}},
      {"v24_footer.mp3", "ID3 v2.4", {{fldTitle, "Footer title"}, {fldAlbum, "Footer album"}}},
      {"v24_utf16be.mp3", "ID3 v2.4", {{fldTitle, u"Big ÿ仿"_qs}, {fldAlbum, "Endian"}}},
      {"repeated_v23.mp3", "ID3 v2.3",
       {{fldArtist, "First Artist;Second Artist"}, {fldAlbum, "One Album"}, {fldTitle, "Title A"}}},
      {"repeated_v24.mp3", "ID3 v2.4", {{fldTitle, "Title A;Title B;Title C;Title D"}, {fldArtist, "Solo"}}},
      {"v24_plain_sizes.mp3", "ID3 v2.4",
       {{fldTitle, QString("Plain size title ").repeated(15)}, {fldArtist, "After It"}, {fldAlbum, "Plain Album"}}},
      {"v24_utf8.mp3", "ID3 v2.4",
       {{fldTitle, u"UTF-8 é日"_qs}, {fldArtist, u"Artïst"_qs}, {fldYear, "2004-05-06"},
        {fldGenre, "Rock;Pop"}, {fldTempo, "fast"},
        {fldInvolvedPeople, QString("producer") + QChar(0) + "P. Roducer" + QChar(0) + "mix" + QChar(0) +
                                "M. Ixer"}}},
  };
  for (const auto& e : table) {
    SCOPED_TRACE(e.file);
    bool ok = false;
    const TTagData d = Read(kData + e.file, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(d.TagExists2);
    EXPECT_EQ(d.TagCaption2, e.caption);
    // TagSize2 covers header, frames, padding and any footer, that is, everything in front of the
    // audio.
    EXPECT_EQ(d.TagSize2, QFileInfo(kData + e.file).size() - Body().size());
    for (const auto& [field, value] : e.fields) EXPECT_EQ(d.Fields[field], value) << "field " << field;
  }
}

TEST_F(Id3v2Test, ReadsViewsUserFieldsPicturesAndEncoding) {
  TTagData d = Read(kData + "v23_latin1.mp3");
  // Title2 and Comment2 are view fields filled alongside Fields.
  EXPECT_EQ(d.Title2, u"Café Title"_qs);
  EXPECT_EQ(d.Comment2, "plain comment");
  ASSERT_EQ(d.ExtraFields.size(), 2u);  // mutagen writes TXXX before COMM
  // A TXXX frame becomes an extra field named by its description. A COMM frame with a description
  // becomes "COMMENT/" plus that description and is flagged as a comment.
  EXPECT_EQ(d.ExtraFields[0].ID, "MY FIELD");
  EXPECT_EQ(d.ExtraFields[0].Data, "my value");
  EXPECT_FALSE(d.ExtraFields[0].IsComment);
  EXPECT_EQ(d.ExtraFields[1].ID, "COMMENT/notes");
  EXPECT_EQ(d.ExtraFields[1].Data, "described comment");
  EXPECT_TRUE(d.ExtraFields[1].IsComment);
  ASSERT_EQ(d.Pictures.size(), 1u);
  // The APIC frame is kept whole: MIME type, picture type, description and all 19353 data bytes.
  EXPECT_EQ(d.Pictures[0].mime, "image/png");
  EXPECT_EQ(d.Pictures[0].ptype, 3);
  EXPECT_EQ(d.Pictures[0].Description, "Front");
  EXPECT_EQ(d.Pictures[0].Data.size(), 19353);
  EXPECT_TRUE(d.Pictures[0].Data.startsWith("\x89PNG"));
  ASSERT_EQ(d.OtherFrames.size(), 1u);  // PRIV kept by default
  EXPECT_EQ(d.OtherFrames[0].ID, "PRIV");
  // Id3v2Encoding reports the text encoding found in the file: 0 here, 1 for the UTF-16 fixture
  // and 3 for the UTF-8 one.
  EXPECT_EQ(d.Id3v2Encoding, 0);
  TagGlobals().keepid3all = false;
  EXPECT_TRUE(Read(kData + "v23_latin1.mp3").OtherFrames.empty());  // switched off: dropped
  TagGlobals().keepid3all = true;

  d = Read(kData + "v23_utf16.mp3");
  EXPECT_EQ(d.Id3v2Encoding, 1);
  ASSERT_EQ(d.ExtraFields.size(), 2u);
  // Descriptions and values of user fields are decoded in the frame's own encoding, here UTF-16.
  EXPECT_EQ(d.ExtraFields[0].ID, u"説明"_qs);
  EXPECT_EQ(d.ExtraFields[0].Data, u"値ÿ"_qs);
  EXPECT_EQ(d.ExtraFields[1].ID, u"COMMENT/dÿ"_qs);
  EXPECT_EQ(d.ExtraFields[1].Data, u"vÿ"_qs);

  d = Read(kData + "v24_utf8.mp3");  // a 19 kB picture behind a syncsafe frame size
  ASSERT_EQ(d.Pictures.size(), 1u);
  EXPECT_EQ(d.Pictures[0].Data.size(), 19353);
  EXPECT_EQ(d.Pictures[0].ptype, 4);
  EXPECT_EQ(d.Pictures[0].Description, u"Back é"_qs);
  EXPECT_EQ(d.Id3v2Encoding, 3);

  // Version 2.2 stores pictures as PIC frames with a short image format. The reader turns them
  // into the same picture record with a full MIME type.
  d = Read(kData + "v22.mp3");
  ASSERT_EQ(d.Pictures.size(), 1u);
  EXPECT_EQ(d.Pictures[0].mime, "image/png");
  EXPECT_EQ(d.Pictures[0].Description, "Front");
  EXPECT_TRUE(d.Pictures[0].Data.startsWith("\x89PNG"));

  // The expected data keeps its own FF 00 pair, so undoing unsynchronisation removes only the zero
  // bytes inserted after FF, not every zero that follows one.
  d = Read(kData + "v23_unsync.mp3");
  ASSERT_EQ(d.Pictures.size(), 1u);
  EXPECT_EQ(d.Pictures[0].Data, QByteArray("\xff\xd8\xff\xe0\xff\x00\xff\xd9", 8));
}

TEST_F(Id3v2Test, GenreReferencesAndTagAbsence) {
  const struct { const char* tcon; QString genre; } cases[] = {
      {"(17)", "Rock"}, {"(17)Metal", "Metal"}, {"(200)", "(200)"}, {"17", "17"}, {" Jazz ", "Jazz"}};
  for (const auto& c : cases) {
    const QString p = Make("g.mp3", Tag(3, 0, Frame23("TCON", QByteArray(1, 0) + c.tcon)) + Body());
    EXPECT_EQ(Read(p).Fields[fldGenre], c.genre) << c.tcon;
  }
  // A header size past the end of the file: no tag.
  QByteArray big = Tag(3, 0, Frame23("TIT2", QByteArray("\0x", 2)));
  // Offsets 6 to 9 hold the tag size; 1 << 20 claims a megabyte the file does not have. That must
  // read as no tag while ReadFromFile still returns true.
  big.replace(6, 4, Syncsafe(1 << 20));
  bool ok = false;
  const TTagData d = Read(Make("big.mp3", big + Body()), &ok);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(d.TagExists2);
  EXPECT_TRUE(d.Fields[fldTitle].isEmpty());
  // Fewer than 10 bytes, or no file: the probe fails.
  EXPECT_FALSE(Read(Make("tiny.mp3", "ID3")).TagExists2);
  TTagData none;
  EXPECT_FALSE(TID3v2().ReadFromFile(dir_.filePath("missing.mp3"), &none));
  // A four-byte file starting like a header makes ReadFromFile return false, unlike the three-byte
  // one above, which only reports no tag.
  EXPECT_FALSE(TID3v2().ReadFromFile(Make("tiny2.mp3", "ID3\3"), &none));
}

// --- Writing -------------------------------------------------------------------------------------

TTagData AllFieldKinds() {
  TTagData d;
  // Fills every field number from 1 to kLastTagField with text containing é. The lines below then
  // overwrite fields that need a particular form: URLs, genre, the compilation flag, a
  // NUL-separated people pair and a CJK title.
  for (int i = 1; i <= kLastTagField; ++i) d.Fields[i] = QStringLiteral("value %1 é").arg(i);
  for (int i = fldWWWCommercialInfo; i <= fldWWWPublisher; ++i)
    d.Fields[i] = QStringLiteral("http://example.com/%1").arg(i);
  d.Fields[fldURL] = "http://example.com/url";
  d.Fields[fldGenre] = "Rock";
  d.Fields[fldCompilation] = "1";
  d.Fields[fldInvolvedPeople] = QString("role") + QChar(0) + u"Näme 日"_qs;
  d.Fields[fldTitle] = u"日本語 ÿ仿"_qs;
  d.ExtraFields.push_back({"MY FIELD", u"my välue"_qs, false, 0});
  d.ExtraFields.push_back({u"COMMENT/Descr 日"_qs, "described", true, 0});
  TPictureInfo pic;
  pic.mime = "image/png";
  pic.ptype = 3;
  pic.Description = "Cover";
  // Picture data starting with a zero byte shows whether the data is cut at a terminator; 5000
  // bytes of a fixture give arbitrary binary content.
  pic.Data = QByteArray(1, '\0') + ReadAll(kData + "v23_latin1.mp3").mid(100, 5000);  // begins with 0
  d.Pictures.push_back(pic);
  return d;
}

TEST_F(Id3v2Test, WriteReadRoundTripOfAllFieldKindsInEveryEncoding) {
  // 0, 1 and 3 are the values Id3v2Encoding reports for the Latin-1, UTF-16 and UTF-8 fixtures.
  for (char enc : {0, 1, 3}) {
    SCOPED_TRACE(int(enc));
    TagGlobals().id3v2encoding = enc;
    const QString p = Make("rt.mp3", Body());
    TTagData d = AllFieldKinds();
    TID3v2 tag;
    // The third argument is the padding to use. The caption checked below is v2.3 for every
    // encoding, so the tag is written as version 2.3 in all three rounds.
    ASSERT_TRUE(tag.SaveToFile(p, &d, 128));
    EXPECT_EQ(d.Id3v2Encoding, enc);
    EXPECT_EQ(d.TagSize2, QFileInfo(p).size() - Body().size());
    ExpectAudioIntact(p);
    const TTagData r = Read(p);
    // Every field, including URLs and the people pair, must come back exactly as it was set.
    for (int i = 1; i <= kLastTagField; ++i) EXPECT_EQ(r.Fields[i], d.Fields[i]) << "field " << i;
    ASSERT_EQ(r.ExtraFields.size(), 2u);
    EXPECT_EQ(r.ExtraFields[0].ID, "MY FIELD");
    EXPECT_EQ(r.ExtraFields[0].Data, u"my välue"_qs);
    EXPECT_EQ(r.ExtraFields[1].ID, u"COMMENT/Descr 日"_qs);
    EXPECT_TRUE(r.ExtraFields[1].IsComment);
    ASSERT_EQ(r.Pictures.size(), 1u);
    EXPECT_EQ(r.Pictures[0].Data, d.Pictures[0].Data);
    EXPECT_EQ(r.Pictures[0].mime, "image/png");
    EXPECT_EQ(r.TagCaption2, "ID3 v2.3");
  }
}

TEST_F(Id3v2Test, EmptyFieldsWriteNoFramesAndCompilationOnlyAsFlag) {
  TTagData d;
  d.Fields[fldArtist] = "A";
  d.Fields[fldCompilation] = "yes";
  // BuildFrames returns only frame bytes, without tag header or padding, so it can be compared
  // directly with Frame23 output.
  const QByteArray frames = TID3v2::BuildFrames(d);
  EXPECT_FALSE(frames.contains("TIT2"));
  // A set compilation field produces no TCMP frame. The only frame left is TPE1 with encoding 0
  // and the text "A" without terminator.
  EXPECT_FALSE(frames.contains("TCMP"));
  EXPECT_EQ(frames, Frame23("TPE1", QByteArray("\0A", 2)));
}

TEST_F(Id3v2Test, EightBitEncodingFallsBackToUtf16PerFrame) {
  TagGlobals().id3v2encoding = 0;
  const struct { QString title; char enc; } cases[] = {
      {u"Café"_qs, 0}, {u"日本語"_qs, 1}, {u"€uro"_qs, 1}, {u"ÿ"_qs, 0}, {QString(QChar(0x85)), 1}};
  for (const auto& c : cases) {
    TTagData d;
    d.Fields[fldTitle] = c.title;
    d.Fields[fldArtist] = "plain";
    const QByteArray frames = TID3v2::BuildFrames(d);
    ASSERT_TRUE(frames.startsWith("TIT2"));
    // Byte 10 is the first body byte after the 10-byte frame header, which is the encoding byte.
    EXPECT_EQ(frames[10], c.enc) << c.title.toStdString();
    EXPECT_EQ(frames.mid(frames.indexOf("TPE1") + 10, 1), QByteArray(1, '\0'));  // others stay 8-bit
    const QString p = Make("enc.mp3", Body());
    ASSERT_TRUE(TID3v2().SaveToFile(p, &d, 0));
    EXPECT_EQ(Read(p).Fields[fldTitle], c.title);
  }
  // With UTF-16 the value is FF FE and little-endian.
  TagGlobals().id3v2encoding = 1;
  TTagData d;
  d.Fields[fldTitle] = "Ab";
  // UTF-16 values start with FF FE and use two bytes per character, low byte first, with no
  // terminator: "Ab" becomes 01 FF FE 'A' 00 'b' 00.
  EXPECT_EQ(TID3v2::BuildFrames(d), Frame23("TIT2", QByteArray("\1\xFF\xFE" "A\0b\0", 7)));
}

TEST_F(Id3v2Test, InPlaceWhenItFitsRewriteWithPaddingWhenItGrows) {
  // paddingBytes is the padding SaveToFile uses when the call passes none.
  TagGlobals().paddingBytes = 300;
  const QString p = Copy("v23_latin1.mp3");
  const qint64 size0 = QFileInfo(p).size();
  TTagData d = Read(p);
  // A shorter title and no picture fit into the old tag, so the file size stays the same and the
  // freed bytes become padding.
  d.Fields[fldTitle] = "Short";
  d.Pictures.clear();
  TID3v2 tag;
  ASSERT_TRUE(tag.SaveToFile(p, &d));  // fits: old size kept, rest is padding
  EXPECT_EQ(QFileInfo(p).size(), size0);
  EXPECT_EQ(d.TagSize2, size0 - Body().size());
  EXPECT_EQ(Read(p).Fields[fldTitle], "Short");
  ExpectAudioIntact(p);

  // Larger than the old tag: rewritten with exactly the configured padding.
  TPictureInfo pic;
  pic.mime = "image/jpeg";
  pic.Data = QByteArray(40000, 'x');
  d.Pictures.push_back(pic);
  // The 40000-byte picture no longer fits, so the file is rewritten with header + frames + 300
  // padding. If BuildFrames gave 40100 bytes, TagSize2 would be 40410.
  ASSERT_TRUE(tag.SaveToFile(p, &d));  // a second write by the same object, no read between
  const qint64 frames = TID3v2::BuildFrames(d).size();
  EXPECT_EQ(d.TagSize2, 10 + frames + 300);
  EXPECT_EQ(QFileInfo(p).size(), d.TagSize2 + Body().size());
  const QByteArray file = ReadAll(p);
  // The padding lies right after the frames and is all zero bytes.
  EXPECT_EQ(file.mid(10 + frames, 300), QByteArray(300, '\0'));
  ExpectAudioIntact(p);
  EXPECT_EQ(Read(p).Pictures.size(), 1u);

  // Padding reset: exactly the asked padding, in place once it already is.
  ASSERT_TRUE(tag.SaveToFile(p, &d, 17, true));
  EXPECT_EQ(d.TagSize2, 10 + frames + 17);
  ASSERT_TRUE(tag.SaveToFile(p, &d, 17, true));
  EXPECT_EQ(d.TagSize2, 10 + frames + 17);
  EXPECT_EQ(QFileInfo(p).size(), d.TagSize2 + Body().size());
  ExpectAudioIntact(p);
}

TEST_F(Id3v2Test, RewriteReplacesAtomicallyAndFailureLeavesTheFile) {
  const QString p = Copy("v22.mp3");
  const QByteArray original = ReadAll(p);
  ASSERT_EQ(::link(QFile::encodeName(p).constData(), QFile::encodeName(p + ".link").constData()), 0);  // the old file's inode stays whole; the name gets the new file
  TTagData d = Read(p);
  d.Fields[fldTitle] = QString("Longer title ").repeated(50);
  // 650 characters of title force a rewrite rather than an in-place save.
  ASSERT_TRUE(TID3v2().SaveToFile(p, &d, 10));
  EXPECT_EQ(ReadAll(p + ".link"), original);
  ExpectAudioIntact(p);
  EXPECT_EQ(Read(p).Fields[fldTitle], d.Fields[fldTitle]);

  // The disk is full: the write fails and the file is unchanged.
  const QByteArray now = ReadAll(p);
  d.Fields[fldTitle] += QString("more ").repeated(100);
  {
    // While full exists, writes beyond 1024 bytes fail. The save and the removal must both return
    // false and leave the bytes unchanged.
    const TFileSizeLimit full(1024);
    EXPECT_FALSE(TID3v2().SaveToFile(p, &d, 10));
    EXPECT_FALSE(TagLastError().isEmpty());
    EXPECT_EQ(ReadAll(p), now);
    EXPECT_FALSE(TID3v2().RemoveFromFile(p, &d));
  }
  EXPECT_EQ(ReadAll(p), now);
  EXPECT_EQ(Leftovers(p), QStringList());
}

TEST_F(Id3v2Test, RemovalLeavesTheAudioAndFailsWithoutTag) {
  const QString p = Copy("v24_footer.mp3");
  TTagData d = Read(p);
  TID3v2 tag;
  // Removing from the footer fixture must also drop the 10 footer bytes, leaving exactly body.mp3.
  ASSERT_TRUE(tag.RemoveFromFile(p, &d));
  EXPECT_EQ(ReadAll(p), Body());
  EXPECT_FALSE(d.TagExists2);
  EXPECT_EQ(d.TagSize2, 0);
  EXPECT_EQ(d.FileSize, Body().size());
  // A second removal finds no tag and returns false without changing the file.
  EXPECT_FALSE(tag.RemoveFromFile(p, &d));
  EXPECT_EQ(ReadAll(p), Body());
  // Writing onto a file without tag puts the tag in front of the same audio.
  d.Fields[fldTitle] = "Back";
  ASSERT_TRUE(tag.SaveToFile(p, &d, 64));
  ExpectAudioIntact(p);
}

// Tags one after the other at the start all go, so that none takes the removed one's place; bytes
// that only look like a tag (a size past the end of the file) stay, as does everything after them.
TEST_F(Id3v2Test, RemovalTakesTheTagsThatFollowIt) {
  const auto tag = [](char version, const QByteArray& title, int padding, bool footer = false) {
    // The frame gets a one-byte size in plain form. Titles here are short, so the same byte is
    // also a valid syncsafe size.
    QByteArray body = QByteArray("TIT2") + QByteArray(3, '\0') + char(title.size() + 1) + QByteArray(3, '\0') + title;
    body += QByteArray(padding, '\0');
    QByteArray t = QByteArray("ID3") + version + '\0' + char(footer ? 0x10 : 0) + QByteArray(4, '\0') + body;
    // Writes the body size as syncsafe, 7 bits per byte, into offsets 6 to 9.
    for (int i = 0; i < 4; ++i) t[6 + i] = char((body.size() >> (21 - 7 * i)) & 0x7F);
    // A footer repeats the header from the version byte on, with "3DI" in place of "ID3".
    if (footer) t += "3DI" + t.mid(3, 7);
    return t;
  };
  const QByteArray first = tag(3, "First", 20);
  // All four size bytes at 7F claim far more bytes than follow, so this header does not count as a
  // tag.
  const QByteArray lookalike("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10);
  const struct {
    const char* what;
    QByteArray file;
    QByteArray left;
  } cases[] = {
      {"two tags", first + tag(3, "Second", 3000) + Body(), Body()},
      {"three tags, one with a footer", first + tag(4, "Second", 0, true) + tag(2, "", 0) + Body(), Body()},
      {"a size past the end", first + lookalike + Body(), lookalike + Body()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString p = Make("chain.mp3", c.file);
    // Reading uses the first tag only, whatever follows it.
    EXPECT_EQ(Read(p).Fields[fldTitle], "First");
    TTagData d = Read(p);
    // Removal strips the whole run of adjacent tags but stops at the lookalike, which stays with
    // the audio.
    ASSERT_TRUE(TID3v2().RemoveFromFile(p, &d));
    EXPECT_EQ(ReadAll(p), c.left);
    EXPECT_EQ(d.FileSize, c.left.size());
  }
}

TEST_F(Id3v2Test, KeepDateKeepsTheModificationTime) {
  TagGlobals().keepdate = true;
  const QString p = Copy("v23_exthdr.mp3");
  // A fixed time without milliseconds lets the comparisons below be exact.
  const QDateTime old = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
  {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
  }
  TTagData d = Read(p);
  // 500 characters force a rewrite; the later "y" fits and is saved in place, so both paths are
  // covered.
  d.Fields[fldTitle] = QString("x").repeated(500);  // rewrite
  ASSERT_TRUE(TID3v2().SaveToFile(p, &d));
  EXPECT_EQ(QFileInfo(p).lastModified(), old);
  d.Fields[fldTitle] = "y";  // in place
  ASSERT_TRUE(TID3v2().SaveToFile(p, &d));
  EXPECT_EQ(QFileInfo(p).lastModified(), old);
  ASSERT_TRUE(TID3v2().RemoveFromFile(p, &d));
  EXPECT_EQ(QFileInfo(p).lastModified(), old);
}

TEST_F(Id3v2Test, ExtendedHeaderTagsKeepTheirValuesThroughAWrite) {
  // Both fixtures have an extended header. A write must keep the unchanged title and artist while
  // setting the album.
  for (const char* f : {"v23_exthdr.mp3", "v24_exthdr.mp3"}) {
    const QString p = Copy(f);
    TTagData d = Read(p);
    ASSERT_FALSE(d.Fields[fldTitle].isEmpty()) << f;
    d.Fields[fldAlbum] = "New album";
    ASSERT_TRUE(TID3v2().SaveToFile(p, &d));
    const TTagData r = Read(p);
    EXPECT_EQ(r.Fields[fldTitle], d.Fields[fldTitle]);
    EXPECT_EQ(r.Fields[fldArtist], "Ext Artist");
    EXPECT_EQ(r.Fields[fldAlbum], "New album");
    ExpectAudioIntact(p);
  }
}

// --- Frames kept with keepid3all -----------------------------------------------------------------

TEST_F(Id3v2Test, KeptFramesAreWrittenInVersion23Form) {
  TagGlobals().keepid3all = true;
  // Version 2.4: PRIV with the 2.4 "tag alter preservation" bit (0x40 -> 0x80 in 2.3), TLEN in
  // UTF-8 (-> UTF-16), TMOO and RVA2 (no 2.3 form), an encrypted frame, and a frame with a data
  // length indicator.
  const QByteArray v24 = Frame24("TIT2", QByteArray("\3T", 2)) +
                         Frame24("PRIV", QByteArray("own\0data", 8), 0x40) +
                         Frame24("TLEN", QByteArray("\3" "1000", 5)) + Frame24("TMOO", QByteArray("\3dark", 5)) +
                         Frame24("RVA2", QByteArray("x\0\1\0\0\0", 6)) +
                         Frame24("TFLT", QByteArray("\0MPG", 4), 0, 0x04) +
                         Frame24("TDLY", Syncsafe(4) + QByteArray("\0" "250", 4), 0, 0x01);
  const QString p = Make("keep24.mp3", Tag(4, 0, v24) + Body());
  TTagData d = Read(p);
  // Only PRIV, TLEN and TDLY are kept. TIT2 becomes a field, TMOO and RVA2 have no 2.3 form, and
  // the encrypted TFLT is dropped.
  ASSERT_EQ(d.OtherFrames.size(), 3u);
  EXPECT_EQ(d.OtherFrames[0].ID, "PRIV");
  // Kept frame data is the two version 2.3 flag bytes followed by the body, as the raw frame
  // written later shows.
  EXPECT_EQ(d.OtherFrames[0].Data, QByteArray("\x80\0own\0data", 10));
  EXPECT_EQ(d.OtherFrames[1].ID, "TLEN");
  EXPECT_EQ(d.OtherFrames[1].Data, QByteArray("\0\0\1\xFF\xFE" "1\0" "0\0" "0\0" "0\0", 13));
  EXPECT_EQ(d.OtherFrames[2].ID, "TDLY");
  // The 4-byte data length indicator is removed, leaving the encoding byte and "250" after the
  // flag bytes.
  EXPECT_EQ(d.OtherFrames[2].Data, QByteArray("\0\0\0" "250", 6));
  ASSERT_TRUE(TID3v2().SaveToFile(p, &d));
  const QByteArray file = ReadAll(p);
  // Written back as a 2.3 frame: id, plain size 8, the kept flag bytes and the body.
  EXPECT_TRUE(file.contains(QByteArray("PRIV\0\0\0\x08\x80\0own\0data", 18)));
  EXPECT_FALSE(file.contains("TMOO"));
  EXPECT_FALSE(file.contains("RVA2"));
  const TTagData r = Read(p);
  ASSERT_EQ(r.OtherFrames.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.OtherFrames[i].Data, d.OtherFrames[i].Data);

  // Version 2.2: three-letter names become 2.3 names; a frame without a 2.3 form (LNK) is dropped.
  const QByteArray v22 = QByteArray("TLE\0\0\5\0" "1000", 11) + QByteArray("LNK\0\0\4abcd", 10) +
                         QByteArray("UFI\0\0\4o\0id", 10);
  // Each 2.2 frame here has a three-character id and a three-byte size with no flag bytes.
  d = Read(Make("keep22.mp3", Tag(2, 0, v22) + Body()));
  ASSERT_EQ(d.OtherFrames.size(), 2u);
  EXPECT_EQ(d.OtherFrames[0].ID, "TLEN");
  EXPECT_EQ(d.OtherFrames[1].ID, "UFID");

  // Frames the writer cannot vouch for (bad name, 2.3 format flags set) are not written.
  d.OtherFrames.push_back({"XY", QByteArray("\0\0z", 3)});
  d.OtherFrames.push_back({"ZZZZ", QByteArray("\0\x80z", 3)});
  // ZZZZ carries 0x80 in its second flag byte, a 2.3 format flag, and XY has a two-character name.
  // BuildFrames leaves both out but keeps TLEN.
  const QByteArray frames = TID3v2::BuildFrames(d);
  EXPECT_TRUE(frames.contains("TLEN"));
  EXPECT_FALSE(frames.contains("XY"));
  EXPECT_FALSE(frames.contains("ZZZZ"));

  TagGlobals().keepid3all = false;
  // With keepid3all off, BuildFrames writes no kept frames and reading collects none.
  EXPECT_FALSE(TID3v2::BuildFrames(d).contains("TLEN"));
  EXPECT_TRUE(Read(kData + "v24_utf8.mp3").OtherFrames.empty());
}

// Every frame of a tag as identifier -> whole frames (header and body), in file order.
std::multimap<QByteArray, QByteArray> FramesOf(const QByteArray& file) {
  std::multimap<QByteArray, QByteArray> out;
  const int version = file[3];
  const qint64 end = file.size() - AudioPart(file).size();
  // Walks frame headers from just after the tag header up to where the audio starts; a zero first
  // byte means padding has begun.
  for (qint64 pos = 10; pos + 10 <= end;) {
    const QByteArray id = file.mid(pos, 4);
    if (id[0] == 0) break;
    quint32 size = 0;
    // Version 2.4 sizes are syncsafe with 7 bits per byte; other versions use all 8 bits.
    for (int i = 0; i < 4; ++i)
      size = version == 4 ? (size << 7) | (quint8(file[pos + 4 + i]) & 0x7F) : (size << 8) | quint8(file[pos + 4 + i]);
    // The stored value is the whole frame, header plus body, so tests can compare headers as well.
    out.emplace(id, file.mid(pos, 10 + size));
    pos += 10 + size;
  }
  return out;
}

TEST_F(Id3v2Test, MultiValueTextFramesReadAsOneTextJoinedWithSemicolons) {
  const QByteArray le = "\xFF\xFE", be = "\xFE\xFF";
  const struct {
    const char* name;
    int version;
    QByteArray frame;
    int field;
    QString value;
  } cases[] = {
      {"2.4 UTF-8", 4, Frame24("TPE1", QByteArray("\3A\0B", 4)), fldArtist, "A;B"},
      {"2.4 Latin-1, terminator after the last value", 4, Frame24("TPE1", QByteArray("\0A\0B\0", 5)), fldArtist, "A;B"},
      {"2.3 Latin-1 as other taggers write it", 3, Frame23("TPE1", QByteArray("\0A\0B", 4)), fldArtist, "A;B"},
      {"2.3 UTF-16, a mark per value", 3,
       Frame23("TPE1", "\1" + le + QByteArray("A\0\0\0", 4) + le + QByteArray("B\0", 2)), fldArtist, "A;B"},
      {"2.4 UTF-16, big-endian mark on the first value only", 4,
       Frame24("TPE1", "\1" + be + QByteArray("\0A\0\0\0B\0\0", 8)), fldArtist, "A;B"},
      {"2.4 UTF-16BE, empty value between", 4, Frame24("TALB", QByteArray("\2\0A\0\0\0\0\0B", 9)), fldAlbum, "A;B"},
      {"2.4 genres, each cleaned", 4, Frame24("TCON", QByteArray("\0(17)\0Pop", 10)), fldGenre, "Rock;Pop"},
      {"2.4 user text", 4, Frame24("TXXX", QByteArray("\0MOOD\0calm\0dark", 15)), fldMood, "calm;dark"},
      {"2.4 comment", 4, Frame24("COMM", QByteArray("\0eng\0one\0two", 13)), fldComment, "one;two"},
      {"2.4 field without view", 4, Frame24("TCOM", QByteArray("\3X\0Y\0", 5)), fldComposer, "X;Y"},
      {"a literal semicolon stays", 3, Frame23("TPE1", QByteArray("\0A;B", 4)), fldArtist, "A;B"},
  };
  // Values separated by NUL inside one frame read as one text joined with ';'. A trailing
  // terminator or an empty value adds nothing, each genre is resolved, and a ';' already in the
  // text reads the same way.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString p = Make("multi.mp3", Tag(c.version, 0, c.frame) + Body());
    TTagData d = Read(p);
    EXPECT_EQ(d.Fields[c.field], c.value);
    // Written back as version 2.3: one value, the joined text, read back unchanged.
    ASSERT_TRUE(TID3v2().SaveToFile(p, &d, 0));
    EXPECT_EQ(Read(p).Fields[c.field], c.value);
    EXPECT_FALSE(ReadAll(p).left(d.TagSize2).contains(QByteArray("A\0B", 3)));
    ExpectAudioIntact(p);
  }
}

// Several frames of one kind, as some taggers write several values: every value is read, joined as
// the values of one frame are, and written back as one frame.
TEST_F(Id3v2Test, RepeatedFramesOfOneKindKeepEveryValue) {
  // Version 2.2 frame: id plus the low three bytes of the big-endian size, with no flag bytes.
  auto v22 = [](const QByteArray& id, const QByteArray& body) { return id + Be32(body.size()).mid(1) + body; };
  const struct {
    const char* name;
    int version;
    QByteArray frames;
    int field;
    QString value;
    const char* writtenId;  // the one frame the value goes back into
  } cases[] = {
      {"2.3 two artists", 3, Frame23("TPE1", QByteArray("\0A", 2)) + Frame23("TPE1", QByteArray("\0B", 2)),
       fldArtist, "A;B", "TPE1"},
      {"2.4 three titles, one of them with two values", 4,
       Frame24("TIT2", QByteArray("\3X", 2)) + Frame24("TIT2", QByteArray("\3Y\0Z", 4)) +
           Frame24("TIT2", QByteArray("\3W", 2)),
       fldTitle, "X;Y;Z;W", "TIT2"},
      {"2.2 two albums", 2, v22("TAL", QByteArray("\0L1", 3)) + v22("TAL", QByteArray("\0L2", 3)), fldAlbum,
       "L1;L2", "TALB"},
      {"2.3 two composers, a field without view", 3,
       Frame23("TCOM", QByteArray("\0C1", 3)) + Frame23("TCOM", QByteArray("\0C2", 3)), fldComposer, "C1;C2",
       "TCOM"},
      {"2.3 two genres, each cleaned", 3,
       Frame23("TCON", QByteArray("\0(17)", 5)) + Frame23("TCON", QByteArray("\0Jazz", 5)), fldGenre,
       "Rock;Jazz", "TCON"},
      {"2.4 user text twice", 4,
       Frame24("TXXX", QByteArray("\0MOOD\0calm", 10)) + Frame24("TXXX", QByteArray("\0MOOD\0dark", 10)),
       fldMood, "calm;dark", "TXXX"},
      {"2.4 TYER and TDRC are two kinds for one field: the later one holds", 4,
       Frame24("TYER", QByteArray("\0" "2004", 5)) + Frame24("TDRC", QByteArray("\0" "2005", 5)), fldYear,
       "2005", "TYER"},
      {"2.3 the same value in several frames is one value", 3,
       Frame23("TPE1", QByteArray("\0A", 2)) + Frame23("TPE1", QByteArray("\0A", 2)) +
           Frame23("TPE1", QByteArray("\1\xFF\xFE" "B\0", 5)) + Frame23("TPE1", QByteArray("\0B", 2)),
       fldArtist, "A;B", "TPE1"},
      {"2.4 an empty frame between values", 4,
       Frame24("TPE1", QByteArray("\3A", 2)) + Frame24("TPE1", QByteArray("\3", 1)) +
           Frame24("TPE1", QByteArray("\3B", 2)),
       fldArtist, "A;B", "TPE1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Values from repeated frames are collected in file order. A repeated value is kept once, even
    // when its encodings differ, and empty frames are skipped.
    const QString p = Make("repeated.mp3", Tag(c.version, 0, c.frames) + Body());
    TTagData d = Read(p);
    EXPECT_EQ(d.Fields[c.field], c.value);
    ASSERT_TRUE(TID3v2().SaveToFile(p, &d, 0));
    EXPECT_EQ(Read(p).Fields[c.field], c.value);
    // Exactly one frame must carry the value after the write; for the year case that frame is
    // TYER, the version 2.3 year frame.
    EXPECT_EQ(FramesOf(ReadAll(p)).count(c.writtenId), 1u);
    ExpectAudioIntact(p);
  }
  // Involved people from TIPL and TMCL side by side: every pair stays.
  const QString p = Make("people.mp3", Tag(4, 0,
                                           Frame24("TIPL", QByteArray("\0mix\0Ann", 9)) +
                                               Frame24("TMCL", QByteArray("\0bass\0Bob", 10))) +
                                           Body());
  // TIPL and TMCL pairs are appended in order, all separated by NUL: role, name, role, name.
  EXPECT_EQ(Read(p).Fields[fldInvolvedPeople], QString::fromUtf8(QByteArray("mix\0Ann\0bass\0Bob", 16)));
}

// A frame whose size runs past the end of the tag is read as far as the tag goes, as the last frame.
TEST_F(Id3v2Test, AFrameCutByTheEndOfTheTagIsReadAsFarAsItGoes) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    const QByteArray first = version == 3 ? Frame23("TALB", QByteArray("\0Album", 6))
                                          : Frame24("TALB", QByteArray("\0Album", 6));
    // The title frame claims 64 bytes more than the tag holds; zero bytes (padding) follow its text.
    const QByteArray cut = "TIT2" + (version == 3 ? Be32(6 + 64) : Syncsafe(6 + 64)) + QByteArray(2, '\0') +
                           QByteArray("\0Title", 6);
    // The tag holds TALB, then a TIT2 claiming 64 bytes more than the 32 padding bytes after it.
    // The reader stops at the tag end and takes "Title", ignoring the zero bytes after it.
    const QString p = Make("cut.mp3", Tag(version, 0, first + cut, 32) + Body());
    TTagData d = Read(p);
    EXPECT_EQ(d.Fields[fldAlbum], "Album");
    EXPECT_EQ(d.Fields[fldTitle], "Title");
    ASSERT_TRUE(TID3v2().SaveToFile(p, &d, 0));
    EXPECT_EQ(Read(p).Fields[fldTitle], "Title");
    ExpectAudioIntact(p);
  }
}

// Version 2.4 frame sizes written as plain integers (a known encoder fault): the reading whose
// frames walk to the padding or the end of the tag wins, so no frame is lost; syncsafe sizes are
// read as before.
TEST_F(Id3v2Test, Version24PlainFrameSizesAreRecognised) {
  const QString title(255, QChar('t'));  // 256 bytes with the encoding byte: 0x100 plain, 128 syncsafe
  auto plain24 = [](const QByteArray& id, const QByteArray& body) {
    // Version 2.4 frame with the body size as a plain 32-bit integer.
    return id + Be32(body.size()) + QByteArray(2, '\0') + body;
  };
  const QByteArray longTitle = QByteArray(1, '\0') + title.toLatin1();
  const QByteArray artist("\0Artist", 7);
  const struct {
    const char* name;
    QByteArray frames;
    int padding;
  } cases[] = {
      {"plain sizes", plain24("TIT2", longTitle) + plain24("TPE1", artist), 32},
      {"plain sizes, no padding", plain24("TIT2", longTitle) + plain24("TPE1", artist), 0},
      {"syncsafe sizes", Frame24("TIT2", longTitle) + Frame24("TPE1", artist), 32},
      {"syncsafe sizes, no padding", Frame24("TIT2", longTitle) + Frame24("TPE1", artist), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read as syncsafe, the plain size 00 00 01 00 gives 128, which would end TIT2 in the middle
    // of the title. The reader must pick the reading whose frames line up, with and without
    // padding after them.
    const TTagData d = Read(Make("sizes.mp3", Tag(4, 0, c.frames, c.padding) + Body()));
    EXPECT_EQ(d.Fields[fldTitle], title);
    EXPECT_EQ(d.Fields[fldArtist], "Artist");
  }
}

// The fixtures carry PRIV, UFID, POPM, PCNT, GEOB, SYLT and MCDI (and RVA2 in version 2.4) beside
// multi-value text frames, as mutagen wrote them (make_id3v2_fixtures.py).
TEST_F(Id3v2Test, FramesWithoutFieldSurviveATitleEditByDefault) {
  const QByteArray kept[] = {"PRIV", "UFID", "POPM", "PCNT", "GEOB", "SYLT", "MCDI"};
  for (const char* f : {"keep_v23.mp3", "keep_v24.mp3", "keep_v24_utf8.mp3"}) {
    SCOPED_TRACE(f);
    // Each fixture starts from default settings, under which kept frames are read and written.
    TagGlobals() = TTagGlobals{};  // the defaults
    const QString p = Copy(f);
    const auto before = FramesOf(ReadAll(p));
    TTagData d = Read(p);
    EXPECT_EQ(d.Fields[fldArtist], "A;B");
    EXPECT_EQ(d.Fields[fldGenre], "Rock;Pop");
    EXPECT_EQ(d.Fields[fldMood], "calm;dark");
    EXPECT_EQ(d.Fields[fldComment], "one;two");
    d.Fields[fldTitle] = "New title";
    ASSERT_TRUE(TID3v2().SaveToFile(p, &d));
    ExpectAudioIntact(p);
    const auto after = FramesOf(ReadAll(p));
    for (const QByteArray& id : kept) {
      SCOPED_TRACE(id.constData());
      ASSERT_EQ(after.count(id), 1u);
      // now and was are the first frame with this id after and before the save. Bodies from offset
      // 10 are compared because a 2.4 frame header changes form when written as 2.3.
      const QByteArray now = after.find(id)->second, was = before.find(id)->second;
      // In the UTF-8 fixture GEOB and SYLT carry encoding 3, which version 2.3 lacks. Their bodies
      // are re-encoded, so only the new encoding byte is checked.
      const bool reencoded = QByteArray(f) == "keep_v24_utf8.mp3" && (id == "GEOB" || id == "SYLT");
      if (reencoded) {
        EXPECT_EQ(now[10], 1);  // UTF-8, unknown to version 2.3, became UTF-16
      } else {
        EXPECT_EQ(now.mid(10), was.mid(10));  // the body byte for byte
      }
      if (QByteArray(f) == "keep_v23.mp3") {
        EXPECT_EQ(now, was);  // and the whole frame
      }
    }
    EXPECT_EQ(after.count("RVA2"), 0u);  // no version 2.3 form
    // TLEN, also kept, holds its two values as one text in version 2.3.
    ASSERT_EQ(after.count("TLEN"), 1u);
    // Eight kept frames: the seven listed plus TLEN.
    EXPECT_EQ(Read(p).OtherFrames.size(), 8u);

    if (HaveMutagen()) {
      // The script prints what mutagen decodes from each kept frame, so the written bytes are
      // checked by a second parser and not just by this reader.
      const char* script = R"(
import json, sys
from mutagen import id3
t = id3.ID3(sys.argv[1])
g = t.getall("GEOB")[0]; s = t.getall("SYLT")[0]; pm = t.getall("POPM")[0]
print(json.dumps({"v": t.version[1], "title": t["TIT2"].text, "artist": t["TPE1"].text, "tlen": t["TLEN"].text,
  "priv": t.getall("PRIV")[0].data.hex(), "ufid": t.getall("UFID")[0].data.hex(), "popm": [pm.rating, pm.count],
  "pcnt": t["PCNT"].count, "geob": [g.mime, g.filename, g.desc, g.data.hex()], "sylt": [s.desc, s.text],
  "mcdi": t["MCDI"].data.hex()}))
)";
      QProcess py;
      py.start("/usr/bin/python3", {"-c", script, p});
      ASSERT_TRUE(py.waitForFinished(30000));
      ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
      const QJsonObject o = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
      EXPECT_EQ(o["v"].toInt(), 3);
      EXPECT_EQ(o["title"].toArray(), QJsonArray({"New title"}));
      EXPECT_EQ(o["artist"].toArray(), QJsonArray({"A;B"}));
      // A version 2.3 frame is kept as found; a version 2.4 one gets the joined text of 2.3.
      EXPECT_EQ(o["tlen"].toArray(), QByteArray(f) == "keep_v23.mp3" ? QJsonArray({"1000", "2000"})
                                                                      : QJsonArray({"1000;2000"}));
      EXPECT_EQ(o["priv"].toString(), "0001ff70726976");
      EXPECT_EQ(o["ufid"].toString(), QByteArray("0123-4567").toHex());
      EXPECT_EQ(o["popm"].toArray(), QJsonArray({196, 7}));
      EXPECT_EQ(o["pcnt"].toInt(), 42);
      EXPECT_EQ(o["geob"].toArray(), QJsonArray({"application/x-zeb", u"fé.bin"_qs, "obj", "000167656f62"}));
      EXPECT_EQ(o["sylt"].toArray(),
                QJsonArray({"sync", QJsonArray({QJsonArray({"la", 1000}), QJsonArray({u"lé"_qs, 2000})})}));
      EXPECT_EQ(o["mcdi"].toString(), "010203746f63");
    }

    // Switched off, the documented behaviour: none of them is read or written.
    TagGlobals().keepid3all = false;
    const QString q = Copy(f);
    TTagData e = Read(q);
    EXPECT_TRUE(e.OtherFrames.empty());
    ASSERT_TRUE(TID3v2().SaveToFile(q, &e));
    for (const QByteArray& id : kept) EXPECT_EQ(FramesOf(ReadAll(q)).count(id), 0u) << id.constData();
  }
}

// --- Hostile input -------------------------------------------------------------------------------

TEST_F(Id3v2Test, MalformedTagsNeverReadPastTheirBytes) {
  const QByteArray title = Frame23("TIT2", QByteArray("\0Good", 5));
  // TPE1 claims 0x7FFFFFFF bytes while only one follows.
  QByteArray hugeFrame = QByteArray("TPE1") + Be32(0x7FFFFFFF) + QByteArray(2, 0) + "x";
  // Format flag 0x80 marks a compressed 2.3 frame. Its body is a 4-byte decompressed size of 100
  // followed by bytes that are not a zlib stream.
  QByteArray compressed = Frame23("TALB", Be32(100) + QByteArray("\x78\x9c garbage", 10), char(0x80));
  QByteArray truncatedZ = QByteArray(1, 0) + QByteArray(500, 'z');
  // qCompress puts a 4-byte length in front of the zlib stream. Dropping that and the last 6 bytes
  // leaves a stream that ends early, while the frame claims 501 decompressed bytes, the original
  // length.
  truncatedZ = qCompress(truncatedZ).mid(4);  // zlib stream
  truncatedZ.chop(6);
  const QByteArray pic = Frame23("APIC", QByteArray("\0image/png", 10));  // no terminators
  // Every case puts a valid TIT2 "Good" before the broken frame. That title must still be read,
  // while the broken TALB gives no album.
  const struct { const char* name; QByteArray tag; } cases[] = {
      {"huge frame size", Tag(3, 0, title + hugeFrame)},
      {"bad zlib", Tag(3, 0, title + compressed)},
      {"truncated zlib", Tag(3, 0, title + Frame23("TALB", Be32(501) + truncatedZ, char(0x80)))},
      {"v24 bad zlib + dli", Tag(4, 0, Frame24("TIT2", QByteArray("\0Good", 5)) +
                                           Frame24("TALB", Syncsafe(9) + "junkjunk", 0, 0x09))},
      {"picture without terminators", Tag(3, 0, title + pic)},

      {"comm too short", Tag(3, 0, title + Frame23("COMM", QByteArray("\0e", 2)))},
      {"flag bytes past frame", Tag(3, 0, title + Frame23("TALB", QByteArray(2, 0), char(0xE0)))},
  };
  // Flags 0x09 in 2.4 ask for compression with a data length indicator. Flags 0xE0 in 2.3 ask for
  // extra compression, encryption and grouping bytes that a two-byte body cannot hold.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TTagData d = Read(Make("bad.mp3", c.tag + Body()));
    EXPECT_EQ(d.Fields[fldTitle], "Good");
    EXPECT_TRUE(d.Fields[fldAlbum].isEmpty());
  }
  // An extended header larger than the tag leaves no frames to read.
  EXPECT_TRUE(Read(Make("ext.mp3", Tag(3, 0x40, Be32(0x7FFFFFF0) + title) + Body())).Fields[fldTitle].isEmpty());
  // A tag cut short inside a frame.
  const QByteArray full = ReadAll(kData + "v23_latin1.mp3");
  // Cuts at 10 and 11 bytes end at the header, larger ones inside frames or the picture. These
  // reads carry no expectations; only the reads themselves are exercised.
  for (int cut : {10, 11, 25, 4000, 20000}) Read(Make("cut.mp3", full.left(cut)));
}

TEST_F(Id3v2Test, CorruptedFixturesAreReadWithoutHarm) {
  // A fixed seed makes the damaged files the same on every run.
  QRandomGenerator rnd(1234);
  for (const char* f : {"v22.mp3", "v23_latin1.mp3", "v23_utf16.mp3", "v23_unsync.mp3", "v24_utf8.mp3",
                        "v24_compressed.mp3", "v24_exthdr.mp3", "v24_footer.mp3"}) {
    const QByteArray original = ReadAll(kData + f);
    const int tagSize = int(original.size() - Body().size());
    for (int round = 0; round < 150; ++round) {
      QByteArray bytes = original;
      const int flips = 1 + rnd.bounded(8);
      // Up to 8 bytes are overwritten, all within the first 400 bytes of the tag (or the whole tag
      // if it is smaller), where the header and first frames lie.
      for (int i = 0; i < flips; ++i) bytes[rnd.bounded(std::min(tagSize, 400))] = char(rnd.bounded(256));
      // Every fifth round also truncates the file somewhere within the tag.
      if (round % 5 == 0) bytes.truncate(rnd.bounded(tagSize + 1));
      TTagData d;
      // Alternating keepid3all feeds damaged data to the reading of frames without a field as
      // well.
      TagGlobals().keepid3all = round % 2;
      // The result is not checked; the damaged files only have to be read.
      TID3v2().ReadFromFile(Make("fuzz.mp3", bytes), &d);
    }
  }
}

// --- Interoperability ----------------------------------------------------------------------------

TEST_F(Id3v2Test, MutagenReadsWhatWeWrite) {
  if (!QFile::exists("/usr/bin/python3") ||
      QProcess::execute("/usr/bin/python3", {"-c", "import mutagen"}) != 0)
    GTEST_SKIP() << "python3-mutagen is not installed";
  // Keys follow mutagen's naming. COMM::eng is the comment without description and COMM:notes:eng
  // the one described "notes". TXXX:MY FIELD is the user field, USLT::eng the lyrics, WXXX: the
  // URL, and APIC:Front the picture by its description.
  const char* script = R"(
import json, sys
from mutagen import id3
t = id3.ID3(sys.argv[1])
print(json.dumps({"version": t.version[1], "title": str(t["TIT2"]), "artist": str(t["TPE1"]),
  "comment": str(t["COMM::eng"]), "described": str(t["COMM:notes:eng"]), "user": str(t["TXXX:MY FIELD"]),
  "lyrics": str(t["USLT::eng"]), "url": t["WXXX:"].url, "picture": len(t["APIC:Front"].data)}))
)";
  // Each encoding setting is written, and mutagen must report version 3 and the same values in
  // every case.
  for (char enc : {0, 1, 3}) {
    SCOPED_TRACE(int(enc));
    TagGlobals().id3v2encoding = enc;
    const QString p = Make("interop.mp3", Body());
    TTagData d;
    d.Fields[fldTitle] = u"日本語 ÿ"_qs;
    d.Fields[fldArtist] = u"Café"_qs;
    d.Fields[fldComment] = u"plain €"_qs;
    d.Fields[fldLyrics] = "la la";
    d.Fields[fldURL] = "http://example.com/";
    d.ExtraFields.push_back({"MY FIELD", u"välue"_qs, false, 0});
    // An extra field named "COMMENT/notes" is written as a COMM frame with description "notes",
    // the same mapping the reader applies.
    d.ExtraFields.push_back({"COMMENT/notes", "described", true, 0});
    TPictureInfo pic;
    pic.mime = "image/png";
    pic.ptype = 3;
    pic.Description = "Front";
    pic.Data = QByteArray(3000, 'p');
    d.Pictures.push_back(pic);
    ASSERT_TRUE(TID3v2().SaveToFile(p, &d, 100));
    QProcess py;
    py.start("/usr/bin/python3", {"-c", script, p});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QJsonObject o = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    EXPECT_EQ(o["version"].toInt(), 3);
    EXPECT_EQ(o["title"].toString(), d.Fields[fldTitle]);
    EXPECT_EQ(o["artist"].toString(), d.Fields[fldArtist]);
    EXPECT_EQ(o["comment"].toString(), d.Fields[fldComment]);
    EXPECT_EQ(o["described"].toString(), "described");
    EXPECT_EQ(o["user"].toString(), u"välue"_qs);
    EXPECT_EQ(o["lyrics"].toString(), "la la");
    EXPECT_EQ(o["url"].toString(), "http://example.com/");
    EXPECT_EQ(o["picture"].toInt(), 3000);
  }
}

}  // namespace
