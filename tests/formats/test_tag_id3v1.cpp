/*
 * Checks TID3v1 against real files in a temporary directory. Each test writes fake audio followed
 * by ID3v1 and Lyrics3 bytes built by hand. It then checks what ReadFromFile puts into a TTagData
 * record and what SaveToFile and RemoveFromFile leave on disk. Fixed, V1Tag, LyricsField and
 * Lyrics3Block produce exact byte layouts, so the tests can check byte offsets directly. Behaviour
 * switches live in the shared TagGlobals(): the fixture sets uselyrics3, genreother and keepdate
 * before each test, and GlobalsGuard puts the whole struct back afterwards. One test also hands
 * the written tag to python3 mutagen when it is installed.
 */
#include "formats/tag_id3v1.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/base/codec.h"

using namespace zeb;

namespace {

// Copies the process-wide tag settings when built and writes the copy back when destroyed. As the
// first member of ID3v1Test it is built before SetUp changes any switch and destroyed after every
// other member, so settings do not leak from one test into the next.
struct GlobalsGuard {
  TTagGlobals saved = TagGlobals();
  ~GlobalsGuard() { TagGlobals() = saved; }
};

// A few KB of bytes that stand for the audio; it holds "TAG" and "LYRICS200" on purpose, so that a
// reader looking anywhere but the tail would trip over them.
QByteArray FakeAudio() {
  QByteArray a;
  // A fixed seed makes the bytes the same on every run. Only the top byte of each step is used,
  // because the low bits of this kind of generator repeat quickly.
  std::uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1103515245u + 12345u;
    a += static_cast<char>(x >> 24);
  }
  // replace keeps the size at 5000: the markers overwrite bytes at offsets 100 and 2000, far from
  // the end where a reader should look.
  a.replace(100, 3, "TAG");
  a.replace(2000, 9, "LYRICS200");
  return a;
}

// Cuts s to n bytes and pads it with zero bytes up to n, giving a fixed-width ID3v1 field.
// Fixed("Title", 30) is "Title" plus 25 zeros; a 40-byte title keeps its first 30 bytes.
QByteArray Fixed(const QByteArray& s, int n) { return s.left(n).leftJustified(n, '\0'); }

// An ID3v1 tag; track < 0 makes a version 1.0 tag with a 30-byte comment.
QByteArray V1Tag(const QByteArray& title, const QByteArray& artist, const QByteArray& album,
                 const QByteArray& year, const QByteArray& comment, int track, int genre) {
  // 3 + 30 + 30 + 30 + 4 = 97 bytes so far, so the comment starts at offset 97. Both branches
  // below add 30 bytes and the genre byte makes 128.
  QByteArray t = "TAG" + Fixed(title, 30) + Fixed(artist, 30) + Fixed(album, 30) + Fixed(year, 4);
  if (track < 0) {
    t += Fixed(comment, 30);
  } else {
    // Version 1.1 form: 28 comment bytes, a zero at offset 125 and the track at offset 126. That
    // zero is what marks byte 126 as a track number.
    t += Fixed(comment, 28);
    t += '\0';
    t += static_cast<char>(track);
  }
  t += static_cast<char>(genre);
  return t;
}

QByteArray LyricsField(const QByteArray& id, const QByteArray& value) {
  // Three-letter id, the value's size as five decimal digits, then the value. LyricsField("EAL",
  // "Album") gives "EAL00005Album"; the size is counted in bytes, not characters.
  return id + QByteArray::number(value.size()).rightJustified(5, '0') + value;
}

// "LYRICSBEGIN", the fields, the size and "LYRICS200".
QByteArray Lyrics3Block(const QByteArray& fields) {
  // The six size digits count the body including "LYRICSBEGIN" but neither themselves nor
  // "LYRICS200", so the whole block is body.size() + 15 bytes.
  const QByteArray body = "LYRICSBEGIN" + fields;
  return body + QByteArray::number(body.size()).rightJustified(6, '0') + "LYRICS200";
}

QByteArray ReadAll(const QString& p) {
  QFile f(p);
  // An unreadable file yields an empty array, so comparisons that use it fail instead of stopping
  // the run.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& p, const QByteArray& b) {
  QFile f(p);
  // Truncate lets a short content fully replace a longer earlier one; the tests reuse one path for
  // many contents.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(b), b.size());
}

class ID3v1Test : public ::testing::Test {
 protected:
  // The baseline every test assumes: no Lyrics3 block on write, unknown genres written as a
  // catch-all number, and modification times not preserved.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("song.mp3");
    TagGlobals().uselyrics3 = false;
    TagGlobals().genreother = true;
    TagGlobals().keepdate = false;
  }
  // Writes the audio followed by tail and reads it back into d.
  TTagData Read(const QByteArray& tail) {
    // The file is rewritten on each call, so successive Reads in one test never see each other's
    // tails. The same TID3v1 object is used throughout, and VersionID() and Lyrics2Size() are
    // queried after the latest call.
    WriteAll(path, audio + tail);
    TTagData d;
    EXPECT_TRUE(tag.ReadFromFile(path, &d));
    return d;
  }
  // The audio bytes are untouched and the file holds exactly tagBytes after them.
  void ExpectAudioThenTag(std::int64_t tagBytes) {
    const QByteArray now = ReadAll(path);
    // Checking both the prefix and the length catches bytes written before the tag and old tag
    // bytes left behind.
    EXPECT_EQ(now.left(audio.size()), audio);
    EXPECT_EQ(now.size(), audio.size() + tagBytes);
  }

  GlobalsGuard guard;
  QTemporaryDir dir;
  QString path;
  // Built fresh for each test from the fixed seed, so all tests share the same 5000 bytes.
  QByteArray audio = FakeAudio();
  TID3v1 tag;
};

TEST_F(ID3v1Test, ReadsVersions10And11) {
  // Genre byte 17 must come back as "Rock" in both Genre1 and Fields[fldGenre]. Track 7, stored
  // after a zero byte, makes the tag read as version 1.1.
  TTagData d = Read(V1Tag("Title", "Artist", "Album", "1999", "A comment of 28 bytes ......", 7, 17));
  EXPECT_EQ(tag.VersionID(), 1);
  EXPECT_TRUE(d.TagExists && d.TagExists1);
  EXPECT_FALSE(d.TagExists1LYR);
  EXPECT_EQ(d.TagSize1, 128);
  EXPECT_EQ(d.TagCaption1, "ID3 v1.1");
  EXPECT_EQ(d.Track1, "7");
  EXPECT_EQ(d.Title1, "Title");
  EXPECT_EQ(d.Comment1, "A comment of 28 bytes ......");
  EXPECT_EQ(d.Genre1, "Rock");
  EXPECT_EQ(d.Fields[fldTrack], "7");
  EXPECT_EQ(d.Fields[fldArtist], "Artist");
  EXPECT_EQ(d.Fields[fldAlbum], "Album");
  EXPECT_EQ(d.Fields[fldYear], "1999");
  EXPECT_EQ(d.Fields[fldGenre], "Rock");

  // 1.0: a 30-byte comment, no track; padding spaces and an unknown genre number are dropped.
  d = Read(V1Tag("  Padded  \x01", "Art\xE9", "", "", "This comment uses all 30 bytes", -1, 200));
  // Track -1 fills all 30 comment bytes, so there is no zero at offset 125. The tag reads as
  // version 1.0 with VersionID() 0 and an empty Track1.
  EXPECT_EQ(tag.VersionID(), 0);
  EXPECT_EQ(d.TagCaption1, "ID3 v1.0");
  EXPECT_EQ(d.Title1, "Padded");
  // Byte 0xE9 comes back as é, so 8-bit tag text is read as Latin-1.
  EXPECT_EQ(d.Artist1, QString::fromUtf8("Art\xC3\xA9"));
  EXPECT_EQ(d.Comment1, "This comment uses all 30 bytes");
  EXPECT_EQ(d.Track1, "");
  // Genre byte 200 is not a known number and gives an empty Genre1.
  EXPECT_EQ(d.Genre1, "");
  EXPECT_EQ(d.Fields[fldAlbum], "");  // empty view values leave the current fields alone

  // Files without a tag or shorter than one.
  for (const QByteArray& content : {QByteArray(), QByteArray("TAG"), QByteArray(127, 'x')}) {
    // An empty file, a bare "TAG" and 127 bytes (one short of a tag) all read successfully and
    // report no tag of either kind.
    WriteAll(path, content);
    TTagData none;
    EXPECT_TRUE(tag.ReadFromFile(path, &none));
    EXPECT_FALSE(none.TagExists || none.TagExists1 || none.TagExists1LYR);
    EXPECT_EQ(none.TagSize1, 0);
  }
  TTagData missing;
  // A missing file is the failure case: ReadFromFile returns false and leaves a message in
  // TagLastError().
  EXPECT_FALSE(tag.ReadFromFile(dir.filePath("nope.mp3"), &missing));
  EXPECT_FALSE(TagLastError().isEmpty());
}

TEST_F(ID3v1Test, WritesVersion11FromTheCurrentFields) {
  struct Case {
    const char* track;
    const char* genre;
    bool genreother;
    int trackByte;  // -1: version 1.0 tag
    int genreByte;
  };
  // Each row holds the track text, genre text, genreother switch and the bytes expected at offsets
  // 126 and 127. "5/12" keeps the number before the slash and "07" loses its leading zero. "A1"
  // and "300" leave byte 126 at zero, and an empty track keeps all 30 comment bytes. Lowercase
  // "rock" still finds 17. "Skweee", not in the list, gives 12 (Other in the standard list) with
  // genreother and 255 without; an empty genre gives 255.
  const Case cases[] = {
      {"5/12", "rock", true, 5, 17},       {"", "Synthpop", true, -1, 147},
      {"07", "Skweee", true, 7, 12},       {"A1", "Skweee", false, 0, 255},
      {"300", "", true, 0, 255},           {"12", "a capella", false, 12, 123},
  };
  // The file starts with an old tag, so every save must replace the last 128 bytes rather than
  // append. Each iteration then saves over the previous result.
  WriteAll(path, audio + V1Tag("Old", "Old", "Old", "1900", "Old", 1, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track);
    TagGlobals().genreother = c.genreother;
    TTagData d;
    // The title and comment exceed their fields to check truncation. "2024-05-01" must shrink to
    // its first four characters in the 4-byte year field.
    d.Fields[fldTitle] = "A title of forty characters, much longer";
    d.Fields[fldArtist] = "Art";
    d.Fields[fldComment] = "A comment that is longer than thirty bytes";
    d.Fields[fldYear] = "2024-05-01";
    d.Fields[fldTrack] = c.track;
    d.Fields[fldGenre] = c.genre;
    ASSERT_TRUE(tag.SaveToFile(path, &d));
    EXPECT_TRUE(d.TagExists && d.TagExists1);
    EXPECT_FALSE(d.TagExists1LYR);
    EXPECT_EQ(d.TagSize1, 128);
    // The save also updates FileSize to the new length: the audio plus one 128-byte tag.
    EXPECT_EQ(d.FileSize, audio.size() + 128);
    EXPECT_EQ(d.TagCaption1, "ID3 v1.1");
    ExpectAudioThenTag(128);

    // Offsets 3, 93, 97, 125, 126 and 127 hold the title, year, comment, zero marker, track and
    // genre, as laid out by V1Tag.
    const QByteArray t = ReadAll(path).right(128);
    EXPECT_EQ(t.mid(3, 30), "A title of forty characters, m");
    EXPECT_EQ(t.mid(93, 4), "2024");
    EXPECT_EQ(static_cast<unsigned char>(t[127]), c.genreByte);
    if (c.trackByte >= 0) {
      EXPECT_EQ(t[125], '\0');
      EXPECT_EQ(static_cast<unsigned char>(t[126]), c.trackByte);
    } else {
      EXPECT_EQ(t.mid(97, 30), "A comment that is longer than ");
    }
    TTagData back;
    ASSERT_TRUE(tag.ReadFromFile(path, &back));
    EXPECT_EQ(back.Title1, "A title of forty characters, m");
    // A zero track byte reads back as no track, so only positive expected bytes give a number.
    EXPECT_EQ(back.Track1, c.trackByte > 0 ? QString::number(c.trackByte) : QString());
  }
}

TEST_F(ID3v1Test, Lyrics3KeepsLongValuesWhole) {
  // With uselyrics3 the writer puts a Lyrics3 block between the audio and the ID3v1 tag. This lets
  // titles longer than 30 bytes, lyricist and lyrics round-trip whole.
  TagGlobals().uselyrics3 = true;
  WriteAll(path, audio + V1Tag("Old", "", "", "", "", 1, 1));
  TTagData d;
  d.Fields[fldTitle] = "A title of forty characters, much longer";
  // This value is longer than 30 bytes and has non-ASCII letters; the read-back below expects the
  // full text.
  d.Fields[fldArtist] = QString::fromUtf8("Artist with an accent: \xC3\xA9\xC3\xA8 and more text");
  d.Fields[fldAlbum] = "Album";
  d.Fields[fldLyricist] = "Writer";
  d.Fields[fldLyrics] = "line one\nline two\nline three";
  d.Fields[fldTrack] = "3";
  ASSERT_TRUE(tag.SaveToFile(path, &d));
  EXPECT_TRUE(d.TagExists1LYR);
  EXPECT_EQ(d.TagCaption1, "ID3 v1.1/LYRICS3");
  // TagSize1 counts everything after the audio: the block body reported by Lyrics2Size(), its 15
  // bytes of size digits and "LYRICS200", and the 128-byte tag.
  EXPECT_EQ(d.TagSize1, tag.Lyrics2Size() + 15 + 128);
  ExpectAudioThenTag(d.TagSize1);
  const QByteArray file = ReadAll(path);
  const QByteArray block = file.mid(audio.size(), tag.Lyrics2Size());
  // The block opens with an IND field holding a two-character value. The album follows in an EAL
  // field even though "Album" would fit into ID3v1.
  EXPECT_TRUE(block.startsWith("LYRICSBEGININD0000210EAL00005Album"));
  EXPECT_FALSE(block.contains("INF"));  // empty values get no field
  EXPECT_FALSE(block.contains("IMG"));

  TTagData back;
  ASSERT_TRUE(tag.ReadFromFile(path, &back));
  EXPECT_TRUE(back.TagExists1 && back.TagExists1LYR);
  EXPECT_EQ(back.TagCaption1, "ID3 v1.1/LYRICS3");
  EXPECT_EQ(back.Fields[fldTitle], d.Fields[fldTitle]);
  EXPECT_EQ(back.Fields[fldArtist], d.Fields[fldArtist]);
  EXPECT_EQ(back.Fields[fldLyrics], d.Fields[fldLyrics]);  // line feeds come back unchanged
  EXPECT_EQ(back.Fields[fldLyricist], "Writer");
  EXPECT_EQ(back.Fields[fldTrack], "3");

  // Writing again without Lyrics3 drops the block; nothing to put into it writes none either.
  TagGlobals().uselyrics3 = false;
  // Saving the same record with uselyrics3 off leaves only audio plus 128 bytes, so the save drops
  // the earlier block instead of keeping it in front of the new tag.
  ASSERT_TRUE(tag.SaveToFile(path, &d));
  EXPECT_FALSE(d.TagExists1LYR);
  ExpectAudioThenTag(128);
  TagGlobals().uselyrics3 = true;
  // A record holding only a year, which fits in ID3v1, writes no block even with uselyrics3 on.
  TTagData onlyYear;
  onlyYear.Fields[fldYear] = "2001";
  ASSERT_TRUE(tag.SaveToFile(path, &onlyYear));
  EXPECT_FALSE(onlyYear.TagExists1LYR);
  ExpectAudioThenTag(128);
}

TEST_F(ID3v1Test, ReadsAHandMadeLyrics3Block) {
  // The lyrics contain a bare CR, a CRLF and a bare LF. AUT maps to Lyricist1, ETT to Title1 and
  // INF to Comment1; no expectation involves IMG.
  const QByteArray fields = LyricsField("IND", "10") + LyricsField("LYR", "one\rtwo\r\nthree\nfour") +
                            LyricsField("AUT", "The Author") + LyricsField("IMG", "cover.jpg||") +
                            LyricsField("ETT", "A title that does not fit into thirty bytes") +
                            LyricsField("INF", "Info");
  const QByteArray block = Lyrics3Block(fields);
  TTagData d = Read(block + V1Tag("A title that does not fit into", "Artist", "", "", "Short", 2, 0));
  EXPECT_TRUE(d.TagExists1 && d.TagExists1LYR);
  // Lyrics2Size() is the body without the 6 size digits and 9 bytes of "LYRICS200", while TagSize1
  // adds the whole block and the 128-byte tag.
  EXPECT_EQ(tag.Lyrics2Size(), block.size() - 15);
  EXPECT_EQ(d.TagSize1, block.size() + 128);
  EXPECT_EQ(d.TagCaption1, "ID3 v1.1/LYRICS3");
  // A lone CR becomes CRLF while existing CRLF and bare LF stay: "one\rtwo" reads as "one\r\ntwo".
  EXPECT_EQ(d.Lyrics1, "one\r\ntwo\r\nthree\nfour");
  EXPECT_EQ(d.Lyricist1, "The Author");
  // The full ETT title replaces the 30-byte ID3v1 title, and INF replaces the ID3v1 comment
  // "Short". The artist has no Lyrics3 field, so it comes from the ID3v1 tag.
  EXPECT_EQ(d.Title1, "A title that does not fit into thirty bytes");
  EXPECT_EQ(d.Comment1, "Info");
  EXPECT_EQ(d.Fields[fldLyrics], d.Lyrics1);
  EXPECT_EQ(d.Fields[fldLyricist], "The Author");
  EXPECT_EQ(d.Fields[fldTitle], d.Title1);
  EXPECT_EQ(d.Fields[fldComment], "Info");
  EXPECT_EQ(d.Fields[fldArtist], "Artist");

  // A block at the very end of a file without an ID3v1 tag, and an unknown field ending the list.
  d = Read(Lyrics3Block(LyricsField("EAR", "Ext Artist") + LyricsField("XYZ", "?") +
                        LyricsField("EAL", "never read")));
  // Here the block ends the file and still counts as a tag, with a v1.0 caption. The unknown XYZ
  // field ends the parse, so the EAL after it is never used and Album1 stays empty.
  EXPECT_FALSE(d.TagExists1);
  EXPECT_TRUE(d.TagExists && d.TagExists1LYR);
  EXPECT_EQ(d.Artist1, "Ext Artist");
  EXPECT_EQ(d.Album1, "");
  EXPECT_EQ(d.TagCaption1, "ID3 v1.0/LYRICS3");
}

TEST_F(ID3v1Test, RemovesTagAndLyrics3) {
  // The v1 tag carries track 4, which must survive the partial removal further down.
  const QByteArray block = Lyrics3Block(LyricsField("IND", "10") + LyricsField("LYR", "la la"));
  const QByteArray v1 = V1Tag("T", "A", "", "", "", 4, 17);

  // Everything goes.
  WriteAll(path, audio + block + v1);
  // Read writes the same bytes again and fills d with both tags, so RemoveFromFile gets the record
  // of the existing tag.
  TTagData d = Read(block + v1);
  // false removes the ID3v1 tag together with the block. The record is cleared, its caption
  // emptied and FileSize set to the audio length.
  ASSERT_TRUE(tag.RemoveFromFile(path, &d, false));
  EXPECT_FALSE(d.TagExists || d.TagExists1 || d.TagExists1LYR);
  EXPECT_EQ(d.TagSize1, 0);
  EXPECT_EQ(d.FileSize, audio.size());
  EXPECT_EQ(d.TagCaption1, "");
  ExpectAudioThenTag(0);

  // Only the Lyrics3 block goes; the ID3v1 tag is written again from the record's fields.
  d = Read(block + v1);
  d.Fields[fldTitle] = "New title";
  // true removes only the Lyrics3 block and rebuilds the 128-byte tag from d.Fields. The edited
  // title is therefore written, while the track read earlier stays 4.
  ASSERT_TRUE(tag.RemoveFromFile(path, &d, true));
  EXPECT_TRUE(d.TagExists1);
  EXPECT_FALSE(d.TagExists1LYR);
  EXPECT_EQ(d.TagSize1, 128);
  EXPECT_EQ(d.TagCaption1, "ID3 v1.1");
  ExpectAudioThenTag(128);
  TTagData back;
  ASSERT_TRUE(tag.ReadFromFile(path, &back));
  EXPECT_EQ(back.Title1, "New title");
  EXPECT_EQ(back.Track1, "4");

  // Without a record the old ID3v1 bytes stay as they were.
  WriteAll(path, audio + block + v1);
  // A null record gives nothing to rebuild from, so the file ends as the audio followed by the
  // very same 128 tag bytes.
  ASSERT_TRUE(tag.RemoveFromFile(path, nullptr, true));
  EXPECT_EQ(ReadAll(path), audio + v1);

  // Nothing to remove: the file is not touched, even when it cannot be written.
  WriteAll(path, audio);
  // The file is made read-only and holds no tag. RemoveFromFile must still return true, and the
  // unchanged time and bytes show nothing was written.
  QFile::setPermissions(path, QFileDevice::ReadOwner);
  const QDateTime before = QFileInfo(path).lastModified();
  EXPECT_TRUE(tag.RemoveFromFile(path, nullptr, false));
  EXPECT_EQ(QFileInfo(path).lastModified(), before);
  EXPECT_EQ(ReadAll(path), audio);
}

TEST_F(ID3v1Test, MalformedLyrics3BlocksAreHarmless) {
  const QByteArray v1 = V1Tag("T", "A", "", "", "", 1, 1);
  // Each variant below breaks one part of this block. Its six size digits start 15 bytes before
  // the end, so replacing there changes only the size.
  const QByteArray good = Lyrics3Block(LyricsField("IND", "00") + LyricsField("ETT", "Long title"));
  QByteArray tooBig = good;
  tooBig.replace(good.size() - 15, 6, "999999");
  QByteArray notDigits = good;
  notDigits.replace(good.size() - 15, 6, "00 12x");
  QByteArray noBegin = good;
  noBegin.replace(0, 11, "LYRICSBEGIX");
  const QByteArray tooSmall = "LYRICSBEGIN000005LYRICS200";  // size cannot even hold "LYRICSBEGIN"
  const QByteArray empty = "LYRICSBEGIN000011LYRICS200";     // valid, without fields
  // Both start with a valid ETT "ok" and then a broken record: a length of 99999 with five bytes
  // after it, and a length containing non-digits.
  const QByteArray cutRecord = Lyrics3Block(LyricsField("ETT", "ok") + "LYR99999short");
  const QByteArray badLength = Lyrics3Block(LyricsField("ETT", "ok") + "LYR0x005abcde");

  struct Case {
    const char* name;
    QByteArray block;
    bool recognised;
  };
  // recognised says whether the block counts as tag. A bad block size, a missing "LYRICSBEGIN" or
  // a size below 11 leave the bytes as audio; a broken record inside a sound block only stops
  // field parsing.
  const Case cases[] = {{"size beyond file", tooBig, false},   {"size not digits", notDigits, false},
                        {"no LYRICSBEGIN", noBegin, false},      {"size too small", tooSmall, false},
                        {"record cut short", cutRecord, true},   {"length not digits", badLength, true},
                        {"zero size", "000000LYRICS200", false}, {"no fields", empty, true}};
  for (const Case& c : cases) {
    // Each case runs with and without an ID3v1 tag after it, since a block is read in both places.
    for (bool withV1 : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (withV1 ? " + ID3v1" : ""));
      const QByteArray before = audio + c.block;
      TTagData d = Read(c.block + (withV1 ? v1 : QByteArray()));
      EXPECT_EQ(d.TagExists1LYR, c.recognised);
      EXPECT_EQ(d.TagExists1, withV1);
      // The block without fields has no ETT, so only the other recognised cases can yield "ok".
      if (c.recognised && c.block != empty) {
        EXPECT_EQ(d.Title1, "ok");
      }

      // A later write replaces exactly what was recognised as tag and nothing before it.
      d.Fields[fldTitle] = "Fresh";
      ASSERT_TRUE(tag.SaveToFile(path, &d));
      const QByteArray now = ReadAll(path);
      const QByteArray kept = c.recognised ? audio : before;
      EXPECT_EQ(now.left(kept.size()), kept);
      EXPECT_EQ(now.size(), kept.size() + 128);
      TTagData back;
      ASSERT_TRUE(tag.ReadFromFile(path, &back));
      EXPECT_EQ(back.Title1, "Fresh");
    }
  }
}

TEST_F(ID3v1Test, KeepDateKeepsTheModificationTime) {
  // 400 days back keeps the old time clearly apart from any time a write during the test could
  // set.
  const QDateTime old = QDateTime::currentDateTime().addDays(-400);
  auto setOld = [&] {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
  };
  WriteAll(path, audio);
  TTagData d;
  d.Fields[fldTitle] = "x";
  TagGlobals().keepdate = true;
  setOld();
  ASSERT_TRUE(tag.SaveToFile(path, &d));
  // Times are compared in whole seconds, so file systems that store finer precision do not affect
  // the result.
  EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
  // The file holds a tag from the save above, so this removal really rewrites it and must still
  // keep the time.
  ASSERT_TRUE(tag.RemoveFromFile(path, &d, false));
  EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
  TagGlobals().keepdate = false;
  // With keepdate off, a write must move the time away from the old value.
  ASSERT_TRUE(tag.SaveToFile(path, &d));
  EXPECT_NE(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
}

TEST_F(ID3v1Test, MutagenReadsWhatWeWrite) {
  // The script parses only the last 128 bytes, so the Lyrics3 block written because of uselyrics3
  // is invisible to mutagen.
  const char* probe =
      "import sys, json\n"
      "from mutagen.id3 import ParseID3v1\n"
      "d = open(sys.argv[1], 'rb').read()[-128:]\n"
      "print(json.dumps({k: str(v) for k, v in ParseID3v1(d).items()}))\n";
  QProcess check;
  // Probing the import first makes a machine without python3 or mutagen skip the test instead of
  // failing it.
  check.start("/usr/bin/python3", {"-c", "import mutagen.id3"});
  if (!check.waitForFinished(30000) || check.exitCode() != 0) GTEST_SKIP() << "python3-mutagen not available";

  TagGlobals().uselyrics3 = true;
  WriteAll(path, audio);
  TTagData d;
  // é takes one byte in the tag, so the 30 bytes end after "thirty" and a space; the expected
  // title carries no trailing space.
  d.Fields[fldTitle] = QString::fromUtf8("Caf\xC3\xA9 title longer than thirty bytes");
  d.Fields[fldArtist] = "Artist";
  d.Fields[fldAlbum] = "Album";
  d.Fields[fldYear] = "1999";
  d.Fields[fldComment] = "Comment";
  d.Fields[fldTrack] = "05/12";
  d.Fields[fldGenre] = "Jazz";
  ASSERT_TRUE(tag.SaveToFile(path, &d));

  QProcess py;
  py.start("/usr/bin/python3", {"-c", probe, path});
  ASSERT_TRUE(py.waitForFinished(30000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QJsonObject o = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
  EXPECT_EQ(o["TIT2"].toString(), QString::fromUtf8("Caf\xC3\xA9 title longer than thirty"));
  EXPECT_EQ(o["TPE1"].toString(), "Artist");
  EXPECT_EQ(o["TALB"].toString(), "Album");
  EXPECT_EQ(o["TDRC"].toString(), "1999");
  EXPECT_EQ(o["COMM"].toString(), "Comment");
  // "05/12" is stored as the single number 5. Jazz is stored as its genre-list index, which
  // mutagen reports as the text "8".
  EXPECT_EQ(o["TRCK"].toString(), "5");
  EXPECT_EQ(o["TCON"].toString(), "8");
}

}  // namespace

namespace {

// Thousands of corrupted tails: every read must succeed without reading past the data, and a write
// after it must leave the audio alone.
TEST_F(ID3v1Test, CorruptedTailsNeverHurt) {
  // The tail to damage: a Lyrics3 block with IND, EAR and lyrics holding a CR, then an ID3v1 tag.
  const QByteArray tail =
      Lyrics3Block(LyricsField("IND", "10") + LyricsField("EAR", "Someone") + LyricsField("LYR", "words\rmore")) +
      V1Tag("T", "A", "B", "2000", "C", 3, 5);
  // Digits, zero, space and other bytes that can form or break size digits, markers and field
  // lengths.
  const char noise[] = {'0', '9', '\0', ' ', 'L', 'x', '\xFF', '5'};
  std::uint32_t x = 99;
  // A separate fixed-seed generator, so every run damages the same positions; the shift drops the
  // low bits before taking the modulus.
  auto next = [&x](std::uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  };
  for (int round = 0; round < 3000; ++round) {
    QByteArray t = tail;
    // Overwrites one to three bytes at random positions of the tail.
    for (int k = 1 + static_cast<int>(next(3)); k > 0; --k) t[next(t.size())] = noise[next(sizeof noise)];
    // Roughly one round in eight keeps only a random suffix of 1 to t.size() bytes, so markers can
    // appear without what normally precedes them.
    if (next(8) == 0) t = t.right(next(t.size()) + 1);  // sometimes only a piece of it
    WriteAll(path, audio + t);
    TTagData d;
    ASSERT_TRUE(tag.ReadFromFile(path, &d)) << round;
    // Whatever was recognised, the reported tag size may never exceed the file.
    ASSERT_LE(d.TagSize1, audio.size() + t.size());
    // Every 50th round also saves, and the audio prefix must survive even when the damaged tail
    // was misread.
    if (round % 50 == 0) {
      d.Fields[fldTitle] = "After";
      ASSERT_TRUE(tag.SaveToFile(path, &d));
      ASSERT_EQ(ReadAll(path).left(audio.size()), audio) << round;
    }
  }
}

}  // namespace
