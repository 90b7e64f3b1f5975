/*
 * Checks how TVorbisComment reads and writes a Vorbis comment body: a little-endian vendor length
 * and vendor, an entry count, then length-prefixed NAME=value entries. Local helpers build such
 * bodies by hand and split a written body back into its entries, so each test can feed
 * ParseComment exact bytes and compare SaveToStream output entry by entry. The fixture saves and
 * restores the global FieldMappings table around every test, because one test replaces it. The
 * cases cover field mapping, joining and splitting of multi-value names, count and size
 * bookkeeping, pictures in block and base64 form, and bodies cut short or carrying impossible
 * lengths.
 */
#include "formats/vorbis_comment.h"

#include "app/base/tag_globals.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace zeb;

namespace {

// Lowest byte first, so 0x01020304 becomes the bytes 04 03 02 01, the order the comment body uses
// for every length and count.
QByteArray LE32(quint32 v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  return QByteArray(b, 4);
}

QByteArray Body(const QByteArray& vendor, const QList<QByteArray>& entries, qint64 count = -1) {
  // A count of -1 writes the real number of entries; any other count is written as given, so a
  // test can claim more entries than follow. Body("v", {"TITLE=t"}) is 4 + 1 + 4 + 4 + 7 = 20
  // bytes.
  QByteArray b = LE32(vendor.size()) + vendor + LE32(count < 0 ? entries.size() : quint32(count));
  for (const QByteArray& e : entries) b += LE32(e.size()) + e;
  return b;
}

// The entries of a built comment body (after sHeader), in order.
QList<QByteArray> Entries(const QByteArray& body, QByteArray* vendor = nullptr) {
  // Reads the lengths without bounds checks; the closing EXPECT_EQ fails the test if the entries
  // do not end exactly at the end of the body.
  QList<QByteArray> out;
  auto u32 = [&](qsizetype p) { return qFromLittleEndian<quint32>(body.constData() + p); };
  const quint32 vl = u32(0);
  if (vendor) *vendor = body.mid(4, vl);
  qsizetype pos = 4 + vl;
  const quint32 n = u32(pos);
  pos += 4;
  for (quint32 i = 0; i < n; ++i) {
    const quint32 l = u32(pos);
    out << body.mid(pos + 4, l);
    pos += 4 + l;
  }
  EXPECT_EQ(pos, body.size());
  return out;
}

// Uses a throwaway reader unless the caller passes one to inspect afterwards through FieldCount or
// Size; the vendor is always "vendor".
TTagData Parse(const QList<QByteArray>& entries, TVorbisComment* vc = nullptr) {
  TVorbisComment own;
  if (!vc) vc = &own;
  TTagData d;
  EXPECT_GE(vc->ParseComment(Body("vendor", entries), &d, nullptr), 0);
  return d;
}

class VorbisCommentTest : public ::testing::Test {
 protected:
  // FieldMappings() hands out the table itself, so a plain copy here and an assignment in TearDown
  // undo any change a test makes.
  void SetUp() override { saved_ = FieldMappings(); }
  void TearDown() override { FieldMappings() = saved_; }
  std::vector<TFieldMapping> saved_;
};

}  // namespace

TEST_F(VorbisCommentTest, ReadsEntriesIntoFields) {
  struct TCase {
    QList<QByteArray> entries;
    int field;
    QString value;
  };
  const std::vector<TCase> cases = {
      {{"ARTIST=A", "ARTIST=B"}, fldArtist, "A;B"},           // multi-value names are joined
      {{"styles=X", "STYLES=Y"}, fldStyles, "X;Y"},           // any letter case
      {{"ARTIST=A", "ARTIST="}, fldArtist, ""},               // an empty value empties the field
      {{"TITLE=one", "TITLE=two"}, fldTitle, "one;two"},      // every name shows all its values
      {{"album=a 1", "ALBUM=a 2", "Album=a 3"}, fldAlbum, "a 1;a 2;a 3"},
      {{"TITLE=Love; Hate"}, fldTitle, "Love; Hate"},         // one entry stays as it is
      {{"TRACKNUMBER=3/12"}, fldTrack, "3/12"},
      {{"TITLE=Caf\xC3\xA9"}, fldTitle, u"Café"_qs},          // UTF-8
      {{"ENCODER=lame"}, fldEncodedBy, "lame"},               // further names
      {{"STYLE=a", "STYLE=b"}, fldStyles, "a;b"},
      {{"THEME=t"}, fldSituation, "t"},
      {{"BAND=b"}, fldAlbumArtist, "b"},
      {{"PARTINSET=2/2"}, fldDiscNumber, "2/2"},
      {{"COMMENT=a=b"}, fldComment, "a=b"},                   // the name ends at the first "="
      {{"WWWPAYMENT=http://x/"}, fldWWWPayment, "http://x/"},
  };
  for (const TCase& c : cases) {
    const TTagData d = Parse(c.entries);
    // The joined entries name the failing case in the test output.
    EXPECT_EQ(d.Fields[c.field], c.value) << c.entries.join('|').toStdString();
  }
}

TEST_F(VorbisCommentTest, CountsSizeExtraFieldsAndMapping) {
  // Per the expectations below, the first row puts PERFORMER into the artist field and the second
  // row does not apply to Vorbis comments, so LABEL stays an extra field.
  FieldMappings() = {{"PERFORMER", "ARTIST", false, true}, {"LABEL", "PUBLISHER", true, false}};
  TVorbisComment vc;
  const TTagData d = Parse({"PERFORMER=p", "no equals sign", "My Field=mine", "LABEL=l", "COVERARTMIME=image/png"}, &vc);
  EXPECT_EQ(d.Fields[fldArtist], "p");
  EXPECT_EQ(d.Fields[fldPublisher], "");       // that row is for APE keys only
  EXPECT_EQ(vc.FieldCount(), 4);               // the entry without "=" is not an entry ...
  // Five entries at 4 length bytes each, plus 11, 14, 13, 7 and 22 bytes of text. COVERARTMIME
  // counts as a field but ends up in neither a mapped field nor ExtraFields.
  EXPECT_EQ(vc.Size(), 4 * 5 + 11 + 14 + 13 + 7 + 22);  // ... but counts towards the size
  ASSERT_EQ(d.ExtraFields.size(), 2u);
  EXPECT_EQ(d.ExtraFields[0].ID, "My Field");
  EXPECT_EQ(d.ExtraFields[0].Data, "mine");
  EXPECT_EQ(d.ExtraFields[1].ID, "LABEL");
}

TEST_F(VorbisCommentTest, BuildsEntriesInOrderAndSplitsMultiValues) {
  TTagData d;
  d.Fields[fldTitle] = "T";
  d.Fields[fldArtist] = "A;B";
  d.Fields[fldStyles] = "X; ;Y";                 // empty parts and spaces are kept
  d.Fields[fldAlbumArtist] = "C;D";              // single-value: one entry
  d.Fields[fldTrack] = "1";
  // Any value other than "1" writes nothing, so no COMPILATION entry is expected.
  d.Fields[fldCompilation] = "yes";              // only "1" writes COMPILATION
  d.Fields[fldLyrics] = u"ünï"_qs;
  d.ExtraFields.push_back({"My Field", "mine", false, 0});
  // An extra field whose name is only blanks does not reach the output.
  d.ExtraFields.push_back({"  ", "dropped", false, 0});
  TVorbisComment vc;
  QByteArray out;
  // A non-empty header is written before the body, and the output then ends in one extra 0x01
  // byte.
  vc.SaveToStream(out, &d, QByteArrayView("\x03vorbis", 7), "me", false);
  ASSERT_TRUE(out.startsWith("\x03vorbis"));
  ASSERT_TRUE(out.endsWith('\x01'));
  QByteArray vendor;
  // Strips the 7 header bytes and the final byte, leaving only the body for Entries.
  const QList<QByteArray> e = Entries(out.mid(7, out.size() - 8), &vendor);
  EXPECT_EQ(vendor, "me");
  // The order is the writer's own, not the order in which the fields were set. Only multi-value
  // fields such as artist and styles are split at ";".
  const QList<QByteArray> want = {"TRACKNUMBER=1", "ARTIST=A", "ARTIST=B", "TITLE=T", "ALBUMARTIST=C;D",
                                  "STYLES=X", "STYLES= ", "STYLES=Y", "LYRICS=\xC3\xBCn\xC3\xAF",
                                  "My Field=mine"};
  EXPECT_EQ(e, want);
  EXPECT_EQ(vc.FieldCount(), want.size());
  qint64 size = 0;
  for (const QByteArray& x : want) size += x.size() + 4;
  // Size counts each entry's bytes plus its 4-byte length, not the vendor or the count.
  EXPECT_EQ(vc.Size(), size);

  d.Fields[fldCompilation] = "1";
  vc.SaveToStream(out, &d, {}, "me", false);
  EXPECT_TRUE(Entries(out).contains("COMPILATION=1"));
  EXPECT_FALSE(out.endsWith('\x01'));            // no header, no framing byte

  // With no record the body is just the vendor and a zero count, and the entry counter falls back
  // to 0.
  vc.SaveToStream(out, nullptr, {}, "vendor only", true);
  EXPECT_EQ(out, Body("vendor only", {}));
  EXPECT_EQ(vc.FieldCount(), 0);
}

// A single-value name the comment holds more than once goes back as one entry per value; one entry
// whose value holds a ";" of its own stays one entry. The walk of a writer (no record) sees the same.
TEST_F(VorbisCommentTest, RepeatedNamesGoBackAsSeveralEntries) {
  const QByteArray body = Body("v", {"TITLE=Love; Hate", "ALBUM=album 1", "ALBUM=album 2", "ARTIST=A",
                                     "ARTIST=B", "TRACKNUMBER=1", "tracknumber=2", "DISCNUMBER=1"});
  TVorbisComment vc;
  TTagData d;
  // A full parse returns the number of bytes consumed, here the whole body.
  ASSERT_EQ(vc.ParseComment(body, &d, nullptr), body.size());
  EXPECT_EQ(d.Fields[fldAlbum], "album 1;album 2");
  EXPECT_EQ(d.Fields[fldTrack], "1;2");
  TFieldSet repeated;
  repeated[fldAlbum] = repeated[fldTrack] = true;  // ARTIST splits anyway; TITLE, DISCNUMBER came once
  EXPECT_EQ(vc.RepeatedFields(), repeated);
  TVorbisComment probe;
  // Given no record, the reader still notes which single-value names occurred more than once.
  probe.ParseComment(body, nullptr, nullptr);
  EXPECT_EQ(probe.RepeatedFields(), repeated);

  QByteArray out;
  // Passing the repeated set makes album and track go back as one entry per value, in the writer's
  // usual field order.
  vc.SaveToStream(out, &d, {}, "v", false, vc.RepeatedFields());
  EXPECT_EQ(Entries(out), QList<QByteArray>({"TRACKNUMBER=1", "TRACKNUMBER=2", "ARTIST=A", "ARTIST=B",
                                             "ALBUM=album 1", "ALBUM=album 2", "TITLE=Love; Hate",
                                             "DISCNUMBER=1"}));
  // Without that knowledge (another file) a single-value field is one entry, ";" and all.
  vc.SaveToStream(out, &d, {}, "v", false);
  EXPECT_TRUE(Entries(out).contains("ALBUM=album 1;album 2"));
}

TEST_F(VorbisCommentTest, RoundTripKeepsEveryFieldAndPictures) {
  TTagData d;
  // Gives every field from 1 through kLastTagField a distinct value, so a field lost or swapped in
  // the round trip shows by its index.
  for (int i = 1; i <= kLastTagField; ++i) d.Fields[i] = QStringLiteral("v%1").arg(i);
  // Compilation needs "1" to be written at all, and genre holds two values to check that splitting
  // and joining give the same text back.
  d.Fields[fldCompilation] = "1";
  d.Fields[fldGenre] = "Rock;Pop";
  TPictureInfo pic;
  pic.Data = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, 'x');
  pic.mime = "image/png";
  pic.ptype = 4;
  pic.Description = u"Bäck"_qs;
  pic.width = 10, pic.height = 20, pic.colordepth = 24, pic.numcolors = 0;
  d.Pictures.push_back(pic);
  d.ExtraFields.push_back({"X-CUSTOM", "c", false, 0});
  TVorbisComment vc;
  QByteArray out;
  vc.SaveToStream(out, &d, {}, "v", true);
  TTagData r;
  // Written without a header, the output is a bare body, which ParseComment must consume
  // completely.
  ASSERT_EQ(vc.ParseComment(out, &r, nullptr), out.size());
  for (int i = 1; i <= kLastTagField; ++i) EXPECT_EQ(r.Fields[i], d.Fields[i]) << i;
  ASSERT_EQ(r.Pictures.size(), 1u);
  const TPictureInfo& p = r.Pictures[0];
  EXPECT_EQ(p.Data, pic.Data);
  EXPECT_EQ(p.mime, pic.mime);
  EXPECT_EQ(p.ptype, 4);
  EXPECT_EQ(p.Description, pic.Description);
  EXPECT_EQ(p.width, 10);
  EXPECT_EQ(p.height, 20);
  EXPECT_EQ(p.colordepth, 24);
  ASSERT_EQ(r.ExtraFields.size(), 1u);
  EXPECT_EQ(r.ExtraFields[0].ID, "X-CUSTOM");
}

TEST_F(VorbisCommentTest, ReadsOldCoverArtAndSkipsBrokenPictures) {
  const QByteArray jpeg("\xFF\xD8\xFF\xE0jpegdata", 12);
  TPictureInfo pic;
  pic.Data = "data";
  QByteArray block = TVorbisComment::BuildPictureBlock(pic);
  // Two old base64 COVERART entries in different letter case are kept. A picture block one byte
  // short and text that is not base64 are both dropped, which leaves exactly 2 pictures.
  const TTagData d = Parse({"COVERART=" + jpeg.toBase64(), "coverart=" + QByteArray("PNGDATA").toBase64(),
                            "METADATA_BLOCK_PICTURE=" + block.left(block.size() - 1).toBase64(),
                            "METADATA_BLOCK_PICTURE=not base64 at all"});
  ASSERT_EQ(d.Pictures.size(), 2u);
  EXPECT_EQ(d.Pictures[0].Data, jpeg);
  // The jpeg entry is reported with this MIME text and picture type 3.
  EXPECT_EQ(d.Pictures[0].mime, "image/jpg");
  EXPECT_EQ(d.Pictures[0].ptype, 3);
  EXPECT_EQ(d.Pictures[1].mime, "image/png");

  // A picture block whose lengths point past its end is refused as a whole.
  QByteArray absurd = block;
  // The test's comment places the MIME length at this byte; the new length reaches far past the
  // short block.
  absurd[7] = char(0x7F);  // MIME length
  TPictureInfo out;
  EXPECT_FALSE(TVorbisComment::ParsePictureBlock(absurd, &out));
  // A refused block leaves no picture data in the output record.
  EXPECT_TRUE(out.Data.isEmpty());
}

TEST_F(VorbisCommentTest, BodiesCutShortOrWithAbsurdLengthsStopSafely) {
  const QByteArray good = Body("vendor", {"TITLE=t", "ARTIST=a"});
  TVorbisComment vc;
  // Every proper prefix of a valid body, including the empty one, must fail with -1 instead of
  // reading past its end.
  for (qsizetype n = 0; n < good.size(); ++n) {
    TTagData d;
    EXPECT_EQ(vc.ParseComment(QByteArrayView(good).first(n), &d, nullptr), -1) << n;
  }
  struct TCase {
    QByteArray body;
    int entries;
  };
  // Each case ends in -1, and the count is how many entries were read before the failure: none for
  // a vendor length past the end, one real entry for an inflated count, and one for a second entry
  // whose length runs past the data.
  const std::vector<TCase> cases = {
      {LE32(0xFFFFFFF0u) + "v", 0},                                      // vendor length
      {Body("v", {"TITLE=t"}, 0xFFFFFFFFu), 1},                          // entry count
      {Body("v", {"TITLE=t"}, 2) + LE32(0x7FFFFFFFu) + "ARTIST=a", 1},   // entry length
  };
  for (const TCase& c : cases) {
    TTagData d;
    EXPECT_EQ(vc.ParseComment(c.body, &d, nullptr), -1);
    EXPECT_EQ(vc.FieldCount(), c.entries);
  }
  // Trailing data after the list is not part of it.
  QByteArray vendor;
  // With a null record and a vendor out-parameter, the return value is the length of the list
  // alone, so the four trailing bytes are not consumed.
  EXPECT_EQ(vc.ParseComment(good + "tail", nullptr, &vendor), good.size());
  EXPECT_EQ(vendor, "vendor");
  EXPECT_EQ(vc.FieldCount(), 2);
}
