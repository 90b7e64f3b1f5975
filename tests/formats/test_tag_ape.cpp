/*
 * Exercises the APE tag reader and writer against files built in a temporary directory: fixed fake
 * audio followed by hand-built APE items, 32-byte header and footer blocks, ID3v1 tags and Lyrics3
 * blocks. The byte helpers give each test exact control over the tail, including deliberately
 * wrong sizes, counts and keys. The fixture writes those bytes, reads them back through
 * ReadFromFile, and checks that SaveToFile and RemoveFromFile change only the tag and never the
 * audio prefix. A guard restores the process-wide tag settings that some tests change. The last
 * two tests cross-check with python3 mutagen and skip when it is absent.
 */
#include "formats/tag_ape.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/base/codec.h"

using namespace zeb;

namespace {

// Snapshots TagGlobals() and FieldMappings() when constructed and copies them back in the
// destructor, so a test that edits either one cannot leak the change into later tests.
struct GlobalsGuard {
  TTagGlobals saved = TagGlobals();
  std::vector<TFieldMapping> mappings = FieldMappings();
  ~GlobalsGuard() {
    TagGlobals() = saved;
    FieldMappings() = mappings;
  }
};

// Bytes that stand for the audio; they hold "APETAGEX" and "TAG" on purpose, so that a reader or
// writer looking anywhere but the tail would trip over them.
QByteArray FakeAudio() {
  QByteArray a;
  // A fixed seed and one multiply-add step per byte give the same 6000 bytes on every run, so
  // failures are repeatable; each byte is bits 24 to 31 of the state.
  std::uint32_t x = 4242;
  for (int i = 0; i < 6000; ++i) {
    x = x * 1103515245u + 12345u;
    a += static_cast<char>(x >> 24);
  }
  // replace() overwrites bytes in place here, so the length stays 6000 while the markers sit at
  // offsets 300 and 5000, far from the tail.
  a.replace(300, 8, "APETAGEX");
  a.replace(5000, 3, "TAG");
  return a;
}

// Least significant byte first, as APE stores every number; e.g. 2000 (0x7D0) becomes D0 07 00 00.
QByteArray LE32(std::uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

// The inverse of LE32: it starts at the highest byte (at + 3) and shifts left on each step, so D0
// 07 00 00 reads back as 2000. The caller must ensure at + 4 <= b.size().
std::uint32_t GetLE32(const QByteArray& b, qsizetype at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// One APE item: value length, flags, NUL-terminated key, then the raw value. Item("Title", "T") is
// 4 + 4 + 6 + 1 = 15 bytes. Flags 2 set the binary item type.
QByteArray Item(const QByteArray& key, const QByteArray& value, std::uint32_t flags = 0) {
  return LE32(value.size()) + LE32(flags) + key + '\0' + value;
}

// A 32-byte header or footer: preamble, version, size, item count, flags and 8 reserved zero
// bytes.
QByteArray Block(std::int32_t version, std::uint32_t size, std::uint32_t count, std::uint32_t flags) {
  return "APETAGEX" + LE32(version) + LE32(size) + LE32(count) + LE32(flags) + QByteArray(8, '\0');
}

// A whole tag made of items; size and count are right unless overridden.
QByteArray Tag(const QList<QByteArray>& items, std::int32_t version = 2000, bool header = true,
               std::int64_t size = -1, std::int64_t count = -1) {
  // A negative size or count means "compute it". The default size counts the items plus one
  // 32-byte footer but not the header, so one 15-byte Title item gives 47.
  const QByteArray body = items.join();
  const auto sz = static_cast<std::uint32_t>(size >= 0 ? size : body.size() + 32);
  const auto n = static_cast<std::uint32_t>(count >= 0 ? count : items.size());
  QByteArray t;
  // Header flags set bit 31 (tag has a header) and bit 29 (this block is the header), and the
  // footer keeps only bit 31. A headerless tag, as version 1000 writes it, has footer flags 0.
  if (header) t = Block(version, sz, n, 0xA0000000u);
  return t + body + Block(version, sz, n, header ? 0x80000000u : 0u);
}

// A 128-byte ID3v1 block: "TAG", the title padded or cut to 30 bytes with NULs, 94 zero bytes for
// the other fields, and a final genre byte.
QByteArray V1Tag(const QByteArray& title) {
  return "TAG" + title.leftJustified(30, '\0', true) + QByteArray(94, '\0') + char(0x11);
}

// LYRICSBEGIN, one ETT field with a 5-digit length and its text, then a 6-digit size of everything
// before it and the LYRICS200 end marker. For "lyr" the body is 11 + 3 + 5 + 3 = 22 bytes, so the
// size reads 000022.
QByteArray Lyrics3(const QByteArray& title) {
  const QByteArray body = "LYRICSBEGIN" "ETT" + QByteArray::number(title.size()).rightJustified(5, '0') + title;
  return body + QByteArray::number(body.size()).rightJustified(6, '0') + "LYRICS200";
}

// Short byte strings that start with the PNG and JPEG signatures. The tests expect the reader's
// MIME type to follow these leading bytes.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'p');
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(40, 'j');

// Each test gets a fresh temporary directory with song.mpc inside it. The audio member is the
// prefix that every check compares against.
class APETagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp stops the test before any file work if the directory could not be created.
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("song.mpc");
  }

  void WriteAll(const QByteArray& bytes) {
    QFile f(path);
    // Truncate matters because cases reuse one path, and a shorter write must not leave the
    // previous tail behind.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  QByteArray ReadAll() {
    QFile f(path);
    // An unopenable file yields an empty array, which then differs from any expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  TTagData Read() {
    TTagData d;
    // EXPECT rather than ASSERT, because ASSERT_* only compiles in functions that return void; a
    // failed read still returns whatever d holds.
    EXPECT_TRUE(ape.ReadFromFile(path, &d));
    return d;
  }
  TTagData Read(const QByteArray& tail) {
    WriteAll(audio + tail);
    return Read();
  }

  // Declared first, so it is destroyed last, after the TAPEtag and the temporary directory.
  GlobalsGuard guard;
  QTemporaryDir dir;
  QString path;
  const QByteArray audio = FakeAudio();
  TAPEtag ape;
};

TEST_F(APETagTest, ReadsItemsIntoFieldsPicturesAndRawItems) {
  // The trailing space is expected to be trimmed from the picture description.
  const QByteArray desc = QByteArray("Back \xC3\xA9 ");
  const QByteArray tag = Tag({
      Item("Title", "Caf\xC3\xA9"),
      Item("Artist", QByteArray("One\0Two", 7)),
      Item(" Album Artist ", "AA"),  // key is trimmed
      Item("style", "Styl"),
      Item("Theme", "Them"),
      Item("PartInSet", "1/2"),
      Item("BAND", "Band wins"),    // a later item for the same slot replaces the earlier
      Item("My Field", "mine"),
      Item("Cover Art (Back)", desc + '\0' + kPng, 2),
      Item("cover art (FRONT)", QByteArray("\0", 1) + kJpeg, 2),
      Item("Cover Art (Front)", "only a description", 2),
      Item("Cover Art (Front)", QByteArray("desc\0", 5), 2),
      Item("Raw Thing", QByteArray("\0\1\2", 3), 2),
  });
  // The case-insensitive keys style, Theme and PartInSet map to the Styles, Situation and
  // DiscNumber slots. An item with an empty description before the NUL still gives a picture,
  // while the item with no NUL and the one with nothing after the NUL give none.
  const TTagData d = Read(tag);
  EXPECT_TRUE(d.TagExists);
  // TagSize covers header, items and footer: every byte after the audio.
  EXPECT_EQ(d.TagSize, tag.size());
  EXPECT_EQ(ape.Size(), tag.size());
  EXPECT_EQ(ape.Version(), 2);
  EXPECT_EQ(d.TagCaption2, "APE v.2");

  EXPECT_EQ(d.Fields[fldTitle], QString::fromUtf8("Caf\xC3\xA9"));
  EXPECT_EQ(d.Fields[fldArtist], "One;Two");
  EXPECT_EQ(d.Fields[fldAlbumArtist], "Band wins");
  EXPECT_EQ(d.Fields[fldStyles], "Styl");
  EXPECT_EQ(d.Fields[fldSituation], "Them");
  EXPECT_EQ(d.Fields[fldDiscNumber], "1/2");
  // Only "My Field" is unknown text. The unknown binary item goes to OtherFrames instead.
  ASSERT_EQ(d.ExtraFields.size(), 1u);
  EXPECT_EQ(d.ExtraFields[0].ID, "My Field");
  EXPECT_EQ(d.ExtraFields[0].Data, "mine");

  // Description-only cover items give no picture.
  ASSERT_EQ(d.Pictures.size(), 2u);
  EXPECT_EQ(d.Pictures[0].ptype, 4);
  EXPECT_EQ(d.Pictures[0].mime, "image/png");
  EXPECT_EQ(d.Pictures[0].Description, QString::fromUtf8("Back \xC3\xA9"));
  EXPECT_EQ(d.Pictures[0].Data, kPng);
  EXPECT_EQ(d.Pictures[1].ptype, 3);
  EXPECT_EQ(d.Pictures[1].mime, "image/jpg");
  EXPECT_EQ(d.Pictures[1].Data, kJpeg);
  ASSERT_EQ(d.OtherFrames.size(), 1u);
  EXPECT_EQ(d.OtherFrames[0].ID, "Raw Thing");
  EXPECT_EQ(d.OtherFrames[0].Data, QByteArray("\0\1\2", 3));
}

TEST_F(APETagTest, UserMappingRenamesKeys) {
  // Each row holds source key, target key, applies to APE, applies to Vorbis. The match is
  // case-insensitive, so "interpret" becomes Artist.
  FieldMappings() = {{"Interpret", "Artist", true, false}, {"Werk", "Work Name", true, false},
                     {"Disc", "Album", false, true}};
  const TTagData d = Read(Tag({Item("interpret", "X"), Item("Werk", "W"), Item("Disc", "3")}));
  EXPECT_EQ(d.Fields[fldArtist], "X");
  EXPECT_EQ(d.Fields[fldAlbum], "");  // that row is for Vorbis comments only
  // "Work Name" is not a catalogue key, so the renamed item lands in ExtraFields under its new
  // name. "Disc" is left as it stands because its row is not for APE.
  ASSERT_EQ(d.ExtraFields.size(), 2u);
  EXPECT_EQ(d.ExtraFields[0].ID, "Work Name");
  EXPECT_EQ(d.ExtraFields[1].ID, "Disc");
}

TEST_F(APETagTest, Version1IsReadInTheCodePageAndWrittenBackAsVersion2Utf8) {
  // Version 1000 with no header: these values are single code-page bytes, not UTF-8, and the
  // reader converts them to the text expected below.
  const QByteArray tag = Tag({Item("Title", "Caf\xE9 \x80"), Item("Artist", "M\xFCller")}, 1000, false);
  TTagData d = Read(tag);
  EXPECT_EQ(d.TagCaption2, "APE v.1");
  EXPECT_EQ(d.TagSize, tag.size());
  EXPECT_EQ(d.Fields[fldTitle], QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"));
  EXPECT_EQ(d.Fields[fldArtist], QString::fromUtf8("M\xC3\xBCller"));

  ASSERT_TRUE(ape.SaveToFile(path, &d));
  const QByteArray file = ReadAll();
  ASSERT_EQ(file.left(audio.size()), audio);
  const QByteArray written = file.sliced(audio.size());
  // Offset 8 is the header's version field, just after the 8-byte preamble. So the rewrite has a
  // header and is version 2000.
  EXPECT_EQ(GetLE32(written, 8), 2000u);
  // The same text is now stored as UTF-8 bytes.
  EXPECT_TRUE(written.contains("Caf\xC3\xA9 \xE2\x82\xAC"));
  const TTagData back = Read();
  EXPECT_EQ(back.TagCaption2, "APE v.2");
  EXPECT_EQ(back.Fields[fldTitle], d.Fields[fldTitle]);
  EXPECT_EQ(back.Fields[fldArtist], d.Fields[fldArtist]);
}

TEST_F(APETagTest, ControlByteInKeyEndsTheItems) {
  // The 0x05 byte in the second key stops item parsing there. Title is kept, while that item and
  // the Album item after it are lost, yet the tag still counts as present.
  const TTagData d = Read(Tag({Item("Title", "T"), Item("Ar\x05tist", "A"), Item("Album", "L")}));
  EXPECT_TRUE(d.TagExists);
  EXPECT_EQ(d.Fields[fldTitle], "T");
  EXPECT_EQ(d.Fields[fldArtist], "");
  EXPECT_EQ(d.Fields[fldAlbum], "");
}

TEST_F(APETagTest, WriterLaysOutHeaderItemsFooterInCatalogueOrder) {
  WriteAll(audio);
  TTagData d;
  // The slots are set in no particular order. The expected bytes show the writer emitting them in
  // catalogue order: Track, Title, OrigArtist, AlbumArtist, Tones.
  d.Fields[fldTones] = "tones";
  d.Fields[fldTitle] = "title";
  d.Fields[fldAlbumArtist] = "aa";
  d.Fields[fldOrigArtist] = "oa";
  d.Fields[fldTrack] = "1";
  d.Fields[fldCompilation] = "yes";  // only "1" is written
  // The file name is never written as an item.
  d.Fields[fldFilename] = "never.mpc";
  ASSERT_TRUE(ape.SaveToFile(path, &d));
  EXPECT_TRUE(d.TagExists);
  EXPECT_EQ(d.TagCaption2, "APE v.2");

  const QByteArray file = ReadAll();
  ASSERT_EQ(file.left(audio.size()), audio);
  const QByteArray tag = file.sliced(audio.size());
  EXPECT_EQ(d.TagSize, tag.size());
  EXPECT_EQ(d.FileSize, file.size());
  const QByteArray items = Item("Track", "1") + Item("Title", "title") + Item("OrigArtist", "oa") +
                           Item("AlbumArtist", "aa") + Item("Tones", "tones");
  // Both blocks carry size = items + 32 and count 5, and differ only in their flags.
  EXPECT_EQ(tag, Block(2000, items.size() + 32, 5, 0xA0000000u) + items + Block(2000, items.size() + 32, 5, 0x80000000u));
  // The footer's size field is 20 bytes from the end (footer start + 8 preamble + 4 version), and
  // it equals the tag length minus the 32-byte header.
  EXPECT_EQ(GetLE32(tag, tag.size() - 20), std::uint32_t(tag.size() - 32));

  // With the value "1" the compilation item is written and reads back.
  d.Fields[fldCompilation] = "1";
  ASSERT_TRUE(ape.SaveToFile(path, &d));
  EXPECT_EQ(Read().Fields[fldCompilation], "1");
}

// Every catalogue slot gets its number plus 2-, 3- and 4-byte UTF-8 characters. Then come the
// cases with special handling: a compilation of "1", a two-value artist, CRLF lyrics, three extra
// fields of which the blank and the control-byte ids are dropped on write, three pictures
// including type 0, and one binary item.
TTagData EveryKindOfValue() {
  TTagData d;
  for (int i = 1; i <= kLastTagField; ++i)
    d.Fields[i] = QString::fromUtf8("v%1 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5").arg(i);
  d.Fields[fldCompilation] = "1";
  d.Fields[fldArtist] = "First;Second";
  d.Fields[fldLyrics] = "line 1\r\nline 2";
  d.ExtraFields.push_back({"MY FIELD", QString::fromUtf8("\xC3\xBC"), false, 0});
  d.ExtraFields.push_back({"  ", "blank id is dropped", false, 0});
  d.ExtraFields.push_back({"Bad\x01Key", "control byte in id is dropped", false, 0});
  TPictureInfo front, back, other;
  front.ptype = 3; front.mime = "image/jpg"; front.Data = kJpeg; front.Description = "front";
  back.ptype = 4; back.mime = "image/png"; back.Data = kPng; back.Description = QString::fromUtf8("r\xC3\xBC" "ck");
  other.ptype = 0; other.mime = "image/jpg"; other.Data = kJpeg + "x";
  d.Pictures = {front, back, other};
  d.OtherFrames.push_back({"Binary Blob", QByteArray("\0\xFF\0", 3)});
  return d;
}

TEST_F(APETagTest, RoundTripReplaceAndRemoveKeepTheAudio) {
  WriteAll(audio);
  TTagData d = EveryKindOfValue();
  ASSERT_TRUE(ape.SaveToFile(path, &d));
  const QByteArray first = ReadAll();
  ASSERT_EQ(first.left(audio.size()), audio);

  const TTagData back = Read();
  // Every slot survives the round trip unchanged, including the CRLF lyrics and the
  // semicolon-joined artist.
  for (int i = 1; i <= kLastTagField; ++i) EXPECT_EQ(back.Fields[i], d.Fields[i]) << "slot " << i;
  EXPECT_EQ(back.Fields[fldFilename], "");
  // Of the three extra fields, only "MY FIELD" comes back.
  ASSERT_EQ(back.ExtraFields.size(), 1u);
  EXPECT_EQ(back.ExtraFields[0].ID, "MY FIELD");
  EXPECT_EQ(back.ExtraFields[0].Data, d.ExtraFields[0].Data);
  ASSERT_EQ(back.Pictures.size(), 3u);
  const int types[] = {3, 4, 3};  // type 0 goes out as the front cover
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.Pictures[i].ptype, types[i]);
    EXPECT_EQ(back.Pictures[i].Data, d.Pictures[i].Data);
    EXPECT_EQ(back.Pictures[i].mime, d.Pictures[i].mime);
    EXPECT_EQ(back.Pictures[i].Description, d.Pictures[i].Description);
  }
  ASSERT_EQ(back.OtherFrames.size(), 1u);
  EXPECT_EQ(back.OtherFrames[0].ID, "Binary Blob");
  EXPECT_EQ(back.OtherFrames[0].Data, d.OtherFrames[0].Data);

  // Writing what was read replaces the tag with the same bytes, smaller and larger tags fit too.
  TTagData again = back;
  ASSERT_TRUE(ape.SaveToFile(path, &again));
  EXPECT_EQ(ReadAll(), first);
  TTagData small;
  small.Fields[fldTitle] = "t";
  ASSERT_TRUE(ape.SaveToFile(path, &small));
  // The shorter tag leaves nothing of the old one behind: the file is exactly the audio plus the
  // new tag.
  EXPECT_EQ(ReadAll(), audio + TAPEtag::BuildTag(small));
  ASSERT_TRUE(ape.SaveToFile(path, &again));
  EXPECT_EQ(ReadAll(), first);

  TTagData after = back;
  ASSERT_TRUE(ape.RemoveFromFile(path, &after));
  EXPECT_EQ(ReadAll(), audio);
  // Removal clears the tag state in the TTagData and sets FileSize to the bare audio length.
  EXPECT_FALSE(after.TagExists);
  EXPECT_EQ(after.TagSize, 0);
  EXPECT_EQ(after.TagCaption2, "");
  EXPECT_EQ(after.FileSize, audio.size());
  EXPECT_FALSE(ape.Exists());

  // Nothing to remove: success, and a read-only file is left alone.
  QFile::setPermissions(path, QFileDevice::ReadOwner);
  EXPECT_TRUE(ape.RemoveFromFile(path, nullptr));
  EXPECT_EQ(ReadAll(), audio);
  if (QFile f(path); f.open(QIODevice::ReadWrite)) return;  // running as root: permissions do not bind
  TTagData none;
  // The write fails on the read-only file, reports an error through TagLastError, and leaves the
  // bytes unchanged.
  EXPECT_FALSE(ape.SaveToFile(path, &none));
  EXPECT_FALSE(TagLastError().isEmpty());
  EXPECT_EQ(ReadAll(), audio);
}

TEST_F(APETagTest, KeepDateKeepsTheModificationTime) {
  // Three hundred days back, so any time set by the write would clearly differ.
  const QDateTime old = QDateTime::currentDateTime().addDays(-300);
  WriteAll(audio);
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
  }
  // The guard member restores keepdate after the test.
  TagGlobals().keepdate = true;
  TTagData d;
  d.Fields[fldTitle] = "x";
  ASSERT_TRUE(ape.SaveToFile(path, &d));
  // Times are compared in whole seconds since the epoch, not at full precision.
  EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
  ASSERT_TRUE(ape.RemoveFromFile(path, &d));
  EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
}

// Other writers put the APE tag before a trailing ID3v1 tag (and Lyrics3 block); our older writer put
// it after them. Either way the tag is read and replaced where it stands; the ID3v1 block stays.
TEST_F(APETagTest, TagBeforeOrAfterAnIdThreeV1BlockIsReadAndReplacedWhereItStands) {
  const QByteArray v1 = V1Tag("v1 title");
  const QByteArray lyr = Lyrics3("lyr");
  const QByteArray old = Tag({Item("Title", "old"), Item("Album", "kept album")});
  struct Case {
    const char* name;
    QByteArray tail;   // after the audio
    QString title;     // what the reader finds
    QByteArray kept;   // what must follow the new tag
    QByteArray before; // what stays between the audio and the new tag
  };
  // In the older-writer layouts "before" is what stays between the audio and the tag. In the
  // others "kept" is what must follow it. Where no APE tag exists, the new one goes in front of
  // the ID3v1 block and any Lyrics3 block.
  const Case cases[] = {
      {"APE + ID3v1", old + v1, "old", v1, {}},
      {"APE + Lyrics3 + ID3v1", old + lyr + v1, "old", lyr + v1, {}},
      {"APE v1 + ID3v1", Tag({Item("Title", "v1 ape")}, 1000, false) + v1, "v1 ape", v1, {}},
      {"ID3v1 + APE (older writer)", v1 + old, "old", {}, v1},
      {"Lyrics3 + ID3v1 + APE (older writer)", lyr + v1 + old, "old", {}, lyr + v1},
      {"ID3v1 only", v1, "", v1, {}},
      {"Lyrics3 + ID3v1", lyr + v1, "", lyr + v1, {}},
      {"APE only", old, "old", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTagData d = Read(c.tail);
    EXPECT_EQ(d.Fields[fldTitle], c.title);
    EXPECT_EQ(d.TagExists, !c.title.isEmpty());  // without a tag the new one goes before the block
    if (c.title == "old") {
      EXPECT_EQ(d.Fields[fldAlbum], "kept album");
      // TagSize counts only the APE tag, not the ID3v1 or Lyrics3 bytes around it.
      EXPECT_EQ(d.TagSize, old.size());
    }

    d.Fields[fldTitle] = "new";
    ASSERT_TRUE(ape.SaveToFile(path, &d));
    // BuildTag(d) gives the exact bytes the writer should have placed where the old tag stood.
    EXPECT_EQ(ReadAll(), audio + c.before + TAPEtag::BuildTag(d) + c.kept);
    EXPECT_EQ(d.FileSize, ReadAll().size());
    TTagData back = Read();
    EXPECT_EQ(back.Fields[fldTitle], "new");
    EXPECT_EQ(back.Fields[fldAlbum], d.Fields[fldAlbum]);

    // A second, longer write replaces only our tag; removal leaves the ID3v1 block after the audio.
    d.Fields[fldTitle] = "newer and longer";
    ASSERT_TRUE(ape.SaveToFile(path, &d));
    EXPECT_EQ(ReadAll(), audio + c.before + TAPEtag::BuildTag(d) + c.kept);
    ASSERT_TRUE(ape.RemoveFromFile(path, &d));
    EXPECT_EQ(ReadAll(), audio + c.before + c.kept);
    // Removal also updates FileSize to the bytes that remain.
    EXPECT_EQ(d.FileSize, audio.size() + c.before.size() + c.kept.size());

    // Removal from the file as it came, too.
    WriteAll(audio + c.tail);
    ASSERT_TRUE(ape.RemoveFromFile(path, nullptr));
    // With no APE tag in the tail, removal still succeeds and leaves the file as it was written.
    EXPECT_EQ(ReadAll(), c.title.isEmpty() ? audio + c.tail : audio + c.before + c.kept);
  }
}

// Several NUL-separated values of one item show joined by ";"; the multi-value fields go back as
// the same several values, others keep the text as shown.
TEST_F(APETagTest, SeveralValuesShowJoinedAndGoBackSeparated) {
  // Version 1000 and headerless, with values separated by NUL bytes inside single items.
  TTagData d = Read(Tag({Item("Artist", QByteArray("A\0B", 3)), Item("Genre", QByteArray("Rock\0Pop\0Jazz", 13)),
                         Item("Title", QByteArray("T1\0T2", 5)), Item("Mine", QByteArray("x\0y", 3))},
                        1000, false));
  EXPECT_EQ(d.Fields[fldArtist], "A;B");
  EXPECT_EQ(d.Fields[fldGenre], "Rock;Pop;Jazz");
  EXPECT_EQ(d.Fields[fldTitle], "T1;T2");
  ASSERT_EQ(d.ExtraFields.size(), 1u);
  // Values of unknown keys are joined with ";" as well.
  EXPECT_EQ(d.ExtraFields[0].Data, "x;y");

  ASSERT_TRUE(ape.SaveToFile(path, &d));
  const QByteArray tag = ReadAll().sliced(audio.size());
  EXPECT_TRUE(tag.contains(Item("Artist", QByteArray("A\0B", 3))));
  EXPECT_TRUE(tag.contains(Item("Genre", QByteArray("Rock\0Pop\0Jazz", 13))));
  // Title is not a multi-value field, so its ";" is written as literal text rather than a
  // separator.
  EXPECT_TRUE(tag.contains(Item("Title", "T1;T2")));
  const TTagData back = Read();
  EXPECT_EQ(back.Fields[fldArtist], "A;B");
  EXPECT_EQ(back.Fields[fldGenre], "Rock;Pop;Jazz");
}

TEST_F(APETagTest, HostileTagsNeitherCrashNorCostAudio) {
  const QByteArray title = Item("Title", "T");
  struct Case {
    const char* name;
    QByteArray tail;
    QString title;       // what the reader still gets
    bool writable;       // whether save and removal may touch the file
  };
  // Dropping the first 32 bytes removes the header, while the footer flags still claim one.
  const QByteArray headerless = Tag({title}).sliced(32);  // header flag set, header missing
  // The unwritable cases have a footer whose size points outside the file, below the footer's own
  // 32 bytes, or over the whole audio ("size is the whole file" would start the tag at byte 0).
  // There the reader gets no fields, and save and removal fail without touching the file. The
  // other cases locate the tag's start correctly and only damage its items.
  const Case cases[] = {
      {"size beyond file", Tag({title}, 2000, true, 0xFFFFFFFFll), "", false},
      {"size below footer", Tag({title}, 2000, true, 8), "", false},
      {"size is the whole file", Tag({title}, 2000, false, audio.size() + title.size() + 32), "", false},
      {"huge item count", Tag({title}, 2000, true, -1, 0xFFFFFFFFll), "T", true},
      {"count beyond items", Tag({title}, 2000, true, -1, 5), "T", true},
      {"value size beyond tag", Tag({title, LE32(0xFFFFFFF0u) + LE32(0) + "Album" + '\0' + "x"}), "T", true},
      {"key without end", Tag({title, LE32(1) + LE32(0) + "Albumxxxxx"}), "T", true},
      {"binary value size beyond tag", Tag({title, LE32(0x7FFFFFFFu) + LE32(2) + "Cover Art" + '\0'}), "T", true},
      {"header flag without header", headerless, "T", true},
      {"footer alone", Block(2000, 32, 0, 0), "", true},
      {"tag cut after its header", Tag({title}).first(32), "", false},
      {"size beyond file, before ID3v1", Tag({title}, 2000, true, 0xFFFFFFFFll) + V1Tag("v1"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTagData d = Read(c.tail);
    // Each case has a footer, so TagExists holds even when no item could be read.
    EXPECT_TRUE(d.TagExists);
    EXPECT_EQ(d.Fields[fldTitle], c.title);

    d.Fields[fldTitle] = "new";
    EXPECT_EQ(ape.SaveToFile(path, &d), c.writable);
    if (c.writable) {
      // A writable bad tag is cut off whole and replaced by a fresh one right after the audio.
      EXPECT_EQ(ReadAll(), audio + TAPEtag::BuildTag(d));
      WriteAll(audio + c.tail);
      EXPECT_TRUE(ape.RemoveFromFile(path, nullptr));
      EXPECT_EQ(ReadAll(), audio);
    } else {
      EXPECT_FALSE(TagLastError().isEmpty());
      EXPECT_EQ(ReadAll(), audio + c.tail);
      EXPECT_FALSE(ape.RemoveFromFile(path, nullptr));
      EXPECT_EQ(ReadAll(), audio + c.tail);
    }
  }

  // Files too short for a footer fail the read, but a write still appends after them.
  TTagData d;
  EXPECT_FALSE(ape.ReadFromFile(dir.filePath("missing.mpc"), &d));
  EXPECT_FALSE(TagLastError().isEmpty());
  const QByteArray tiny = "short";
  { QFile f(path); ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)); f.write(tiny); }
  EXPECT_FALSE(ape.ReadFromFile(path, &d));
  EXPECT_FALSE(TagLastError().isEmpty());
  d.Fields[fldTitle] = "tiny";
  ASSERT_TRUE(ape.SaveToFile(path, &d));
  EXPECT_EQ(ReadAll(), tiny + TAPEtag::BuildTag(d));
}

// Random damage anywhere but in the footer's size and flags, which alone say where the tag begins:
// reading never crashes, and neither a write nor a removal touches the audio.
TEST_F(APETagTest, CorruptedTagsAreReadAndReplacedSafely) {
  const QByteArray tag = TAPEtag::BuildTag(EveryKindOfValue());
  // Offset of the footer inside the built tag.
  const qsizetype footer = tag.size() - 32;
  std::uint32_t x = 99;
  // Same kind of fixed multiply-add sequence, so the 400 rounds are repeatable.
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  for (int round = 0; round < 400; ++round) {
    QByteArray bad = tag;
    const int flips = 1 + next() % 8;
    for (int i = 0; i < flips; ++i) {
      // Every other flip lands in the item count, which could mislead the reader most.
      qsizetype at = (i % 2) ? qsizetype(next() % bad.size()) : footer + 16 + qsizetype(next() % 4);
      // Flips that hit the size field (footer + 12 to 15) or the flags (footer + 20 to 23) are
      // moved onto the item count (footer + 16 to 19). So only the two fields that locate the tag
      // stay intact.
      if (at >= footer + 12 && at < footer + 16) at += 4;
      if (at >= footer + 20 && at < footer + 24) at -= 4;
      bad[at] = static_cast<char>(next() >> 24);
    }
    // Every fifth round also cuts the tag at a random length, which can remove the footer
    // entirely.
    if (round % 5 == 0) bad.truncate(next() % bad.size());
    SCOPED_TRACE(round);
    WriteAll(audio + bad);
    TTagData d;
    // The result is ignored; the round only needs the read to return.
    ape.ReadFromFile(path, &d);
    d.Fields[fldTitle] = "after";
    // If save succeeds, the audio prefix must survive and the new title must read back. If it
    // fails, the file must be unchanged byte for byte.
    if (ape.SaveToFile(path, &d)) {
      ASSERT_EQ(ReadAll().left(audio.size()), audio);
      ASSERT_EQ(Read().Fields[fldTitle], "after");
    } else {
      ASSERT_EQ(ReadAll(), audio + bad);
    }
    // Removal may succeed or fail here. Only a success is checked, and it must keep the audio.
    if (ape.RemoveFromFile(path, nullptr)) {
      ASSERT_EQ(ReadAll().left(audio.size()), audio);
    }
  }
}

bool HaveMutagen() {
  QProcess check;
  check.start("/usr/bin/python3", {"-c", "import mutagen.apev2"});
  // True only if python3 finished within 30 seconds, exited normally and returned 0 after
  // importing mutagen.apev2.
  return check.waitForFinished(30000) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
}

QByteArray RunPython(const char* script, const QStringList& args) {
  QProcess py;
  // The script runs via -c, so args become sys.argv[1] onwards. Failures are non-fatal EXPECTs
  // that show the script's stderr.
  py.start("/usr/bin/python3", QStringList{"-c", script} + args);
  EXPECT_TRUE(py.waitForFinished(30000));
  EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  return py.readAllStandardOutput();
}

TEST_F(APETagTest, MutagenReadsWhatWeWrite) {
  if (!HaveMutagen()) GTEST_SKIP() << "python3-mutagen not available";
  // Prints one JSON object per tag: the text items as lists of values, the binary items
  // base64-encoded.
  const char* dump =
      "import sys, json, base64\n"
      "from mutagen.apev2 import APEv2, BINARY\n"
      "t = APEv2(sys.argv[1])\n"
      "out = {}\n"
      "for k, v in t.items():\n"
      "    out[k] = base64.b64encode(v.value).decode() if v.kind == BINARY else list(v)\n"
      "print(json.dumps(out))\n";
  TTagData d = EveryKindOfValue();
  // Only "MY FIELD" is kept; the other two extra fields would be dropped on write anyway.
  d.ExtraFields.resize(1);
  // The first pass writes to the bare audio, and the second to audio followed by an ID3v1 block.
  for (const QByteArray& before : {QByteArray(), V1Tag("v1 title")}) {
    SCOPED_TRACE(before.isEmpty() ? "plain" : "before ID3v1");
    WriteAll(audio + before);
    ASSERT_TRUE(ape.SaveToFile(path, &d));
    const QJsonObject o = QJsonDocument::fromJson(RunPython(dump, {path})).object();
    ASSERT_FALSE(o.isEmpty());
    const auto& cat = FieldCatalogue();
    for (int i = 1; i <= kLastTagField; ++i) {
      // Only the artist holds a ";", so every other slot is expected as a one-element list.
      const QStringList values = d.Fields[i].split(u';');
      EXPECT_EQ(o[cat[i].ape].toArray().toVariantList(), QVariant(values).toList()) << cat[i].ape;
    }
    EXPECT_EQ(o["MY FIELD"].toArray().at(0).toString(), d.ExtraFields[0].Data);
    // Three pictures share two keys; the last one written under a key is what mutagen keeps.
    EXPECT_EQ(QByteArray::fromBase64(o["Cover Art (Back)"].toString().toLatin1()),
              d.Pictures[1].Description.toUtf8() + '\0' + kPng);
    EXPECT_EQ(QByteArray::fromBase64(o["Cover Art (Front)"].toString().toLatin1()),
              QByteArray(1, '\0') + d.Pictures[2].Data);
    EXPECT_EQ(QByteArray::fromBase64(o["Binary Blob"].toString().toLatin1()), d.OtherFrames[0].Data);
    EXPECT_EQ(ReadAll(), audio + TAPEtag::BuildTag(d) + before);  // an ID3v1 tag stays last
  }
}

TEST_F(APETagTest, WeReadWhatMutagenWrites) {
  if (!HaveMutagen()) GTEST_SKIP() << "python3-mutagen not available";
  const char* write =
      "import sys\n"
      "from mutagen.apev2 import APEv2, APEValue, BINARY\n"
      "t = APEv2()\n"
      "t['Title'] = 'Caf\\u00e9 \\u20ac'\n"
      "t['Artist'] = ['One', 'Two']\n"
      "t['Album Artist'] = 'AA'\n"
      "t['Track'] = '3/9'\n"
      "t['Custom Thing'] = 'custom'\n"
      "t['Cover Art (Front)'] = APEValue(b'desc\\x00' + bytes.fromhex(sys.argv[2]), BINARY)\n"
      "t['Other Bin'] = APEValue(b'\\x01\\x02', BINARY)\n"
      "t.save(sys.argv[1])\n";
  WriteAll(audio);
  // The PNG travels as hex text, so its bytes reach the script intact through the command line.
  RunPython(write, {path, QString::fromLatin1(kPng.toHex())});
  const QByteArray file = ReadAll();
  ASSERT_EQ(file.left(audio.size()), audio);
  const TTagData d = Read();
  EXPECT_TRUE(d.TagExists);
  // mutagen's tag is everything after the audio, and TagSize must match it exactly.
  EXPECT_EQ(d.TagSize, file.size() - audio.size());
  EXPECT_EQ(d.Fields[fldTitle], QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"));
  EXPECT_EQ(d.Fields[fldArtist], "One;Two");
  EXPECT_EQ(d.Fields[fldAlbumArtist], "AA");
  EXPECT_EQ(d.Fields[fldTrack], "3/9");
  ASSERT_EQ(d.ExtraFields.size(), 1u);
  EXPECT_EQ(d.ExtraFields[0].ID, "Custom Thing");
  ASSERT_EQ(d.Pictures.size(), 1u);
  EXPECT_EQ(d.Pictures[0].Description, "desc");
  EXPECT_EQ(d.Pictures[0].Data, kPng);
  ASSERT_EQ(d.OtherFrames.size(), 1u);
  // The C-string constructor stops at the first NUL. Neither byte here is NUL, so this is two
  // bytes.
  EXPECT_EQ(d.OtherFrames[0].Data, QByteArray("\1\2"));

  // Removal leaves exactly the audio mutagen wrote after.
  ASSERT_TRUE(ape.RemoveFromFile(path, nullptr));
  EXPECT_EQ(ReadAll(), audio);
}

}  // namespace
