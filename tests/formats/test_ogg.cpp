/*
 * Tests the Ogg Vorbis, Opus and Speex tag readers and writers by reading fixtures, saving tags
 * into temporary copies and re-reading them. Raw bytes are parsed by a separate page walker
 * (Pages, Packets, Payload), so the writer's pagination, numbering and checksums are checked
 * without going through the code under test. Results are compared with ffprobe and mutagen
 * figures, external stream checkers and decoded PCM. The OggTest fixture copies fixtures into a
 * temporary directory and saves and restores the global tag settings around each test. The file
 * ends with damaged, truncated and randomly mutated files.
 */
#include "formats/ogg_opus.h"
#include "formats/ogg_page.h"
#include "formats/ogg_speex.h"
#include "formats/ogg_vorbis.h"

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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include "test_files.h"
#include "test_tools.h"
#include <gtest/gtest.h>

#include <memory>

using namespace zeb;

namespace {

// Ends in a slash, so fixture names are appended directly, as in kData + "vorbis_stereo.ogg".
const QString kData = QStringLiteral(ZEB_TEST_DATA "/ogg/");


// An independent page walker for the checks: every page of a file with its fields and body.
struct TPg {
  // Byte position of the page's "OggS" capture pattern in the file.
  qint64 offset;
  // Header type flags; the checks compare it with 0 and with 1, the continued-packet bit set on a
  // page whose first segment carries on a packet from the page before.
  quint8 type;
  // Signed, so header pages, which carry a granule position of all ones, read as -1.
  qint64 granule;
  // The CRC as stored; a check recomputes it over the page with these four bytes zeroed and
  // compares.
  quint32 serial, sequence, crc;
  // The segment table; the body's length is the sum of these lacing values, each 0 to 255.
  QByteArray lacing, body;
};
// Walks pages from offset 0 back to back and stops at the first place that is not "OggS" or has no
// room for a whole 27-byte header, so junk or a cut header ends the list.
std::vector<TPg> Pages(const QByteArray& f) {
  std::vector<TPg> out;
  qint64 p = 0;
  // 27 is the fixed page header size; the segment count byte at offset 26 needs the whole header
  // present.
  while (p + 27 <= f.size() && f.mid(p, 4) == "OggS") {
    const int n = static_cast<unsigned char>(f[p + 26]);
    // Standard Ogg header offsets: type at 5, 64-bit granule at 6, serial at 14, sequence at 18,
    // CRC at 22, all little-endian; the segment table starts at 27.
    TPg g{p, quint8(f[p + 5]), qFromLittleEndian<qint64>(f.constData() + p + 6),
          qFromLittleEndian<quint32>(f.constData() + p + 14), qFromLittleEndian<quint32>(f.constData() + p + 18),
          qFromLittleEndian<quint32>(f.constData() + p + 22), f.mid(p + 27, n), {}};
    qint64 len = 0;
    for (char c : g.lacing) len += static_cast<unsigned char>(c);
    // On a truncated page mid returns fewer bytes than the lacing claims; p still moves by the
    // full length, so the next loop test fails and the walk ends.
    g.body = f.mid(p + 27 + n, len);
    out.push_back(g);
    p += 27 + n + len;
  }
  return out;
}
// Packets of a page list, split by the lacing values.
std::vector<QByteArray> Packets(const std::vector<TPg>& pages) {
  std::vector<QByteArray> out;
  QByteArray cur;
  for (const TPg& g : pages) {
    qint64 off = 0;
    for (char c : g.lacing) {
      const int v = static_cast<unsigned char>(c);
      cur += g.body.mid(off, v);
      off += v;
      // A value of 255 means the packet goes on in the next segment, possibly on the next page;
      // any smaller value, including 0, ends it. A packet still open after the last page is never
      // pushed.
      if (v < 255) out.push_back(std::exchange(cur, {}));
    }
  }
  return out;
}
// (granule, body) of every page from offset on: the audio payload.
std::vector<std::pair<qint64, QByteArray>> Payload(const QByteArray& f, qint64 from) {
  // Keeps lacing and body together with the granule but leaves out sequence number and CRC, so two
  // files whose audio pages were only renumbered give equal payloads.
  std::vector<std::pair<qint64, QByteArray>> out;
  for (const TPg& g : Pages(f))
    if (g.offset >= from) out.emplace_back(g.granule, g.lacing + g.body);
  return out;
}

// Looks the tool up on PATH; an empty result means it is absent.
bool Have(const char* tool) { return !QStandardPaths::findExecutable(tool).isEmpty(); }

QByteArray RunTool(const QString& program, const QStringList& args, bool* ok = nullptr) {
  QProcess p;
  p.start(program, args);
  // Waits at most a minute; a hanging tool leaves ok false instead of blocking the test run.
  p.waitForFinished(60000);
  // Success needs both a normal exit and exit code 0.
  if (ok) *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  // Standard error is appended to standard output, so warnings from either stream are visible to
  // callers that search the text.
  return p.readAllStandardOutput() + p.readAllStandardError();
}

bool HaveMutagen() {
  bool ok = false;
  // Uses the fixed interpreter path; a failed import gives a nonzero exit and so false.
  RunTool("/usr/bin/python3", {"-c", "import mutagen"}, &ok);
  return ok;
}

// What mutagen reads from a file: {"tags": {name: [values]}, "pictures": n}.
QJsonObject MutagenView(const QString& file) {
  // The script upper-cases tag names, merges repeated names into one list and moves
  // METADATA_BLOCK_PICTURE entries out of the tags into decoded picture records with mime, type,
  // description and data size.
  const char* script = R"(
import base64, json, sys, mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
tags = {}
for k, v in f.tags.items():
    tags.setdefault(k.upper(), []).extend(v)
pics = [Picture(base64.b64decode(v)) for v in tags.pop("METADATA_BLOCK_PICTURE", [])]
print(json.dumps({"tags": tags, "vendor": f.tags.vendor, "pictures": [
    {"mime": p.mime, "type": p.type, "desc": p.desc, "size": len(p.data)} for p in pics]}))
)";
  bool ok = false;
  const QByteArray out = RunTool("/usr/bin/python3", {"-c", script, file}, &ok);
  EXPECT_TRUE(ok) << out.toStdString();
  // Output that is not JSON, such as a Python traceback, yields an empty object after the failed
  // expectation.
  return QJsonDocument::fromJson(out).object();
}

enum TCodec { cVorbis, cOpus, cSpeex };

std::unique_ptr<TOggFile> Make(TCodec c) {
  switch (c) {
    case cVorbis: return std::make_unique<TOggVorbis>();
    case cOpus: return std::make_unique<TOggOpus>();
    // Every codec other than Vorbis and Opus gets the Speex reader.
    default: return std::make_unique<TSpeexVorbis>();
  }
}
TCodec CodecOf(const QString& name) {
  // Chooses by extension alone: .ogg is Vorbis, .opus is Opus, anything else is Speex, so a Speex
  // stream copied as "speex.ogg" is handed to the Vorbis reader.
  return name.endsWith(".ogg") ? cVorbis : name.endsWith(".opus") ? cOpus : cSpeex;
}

class OggTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A full copy of the globals, so a test that changes a setting such as keepdate leaves the
    // next test unaffected.
    saved_ = TagGlobals();
    ASSERT_TRUE(dir_.isValid());
  }
  // Restores the settings even after a failed assertion, since TearDown still runs.
  void TearDown() override { TagGlobals() = saved_; }
  QString Copy(const QString& fixture, const QString& as = {}) {
    const QString p = dir_.filePath(as.isEmpty() ? fixture : as);
    // Removes any earlier copy first, because QFile::copy does not overwrite an existing file.
    QFile::remove(p);
    EXPECT_TRUE(QFile::copy(kData + fixture, p));
    // Makes the copy writable by its owner whatever the fixture's permissions are.
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
    return p;
  }
  // Reads a file with the reader its extension selects; ok and audioStart are optional outputs for
  // the tests that need the read result or where the audio pages begin.
  static TTagData Read(const QString& p, bool* ok = nullptr, std::int64_t* audioStart = nullptr) {
    TTagData d;
    auto f = Make(CodecOf(p));
    const bool r = f->ReadFromFile(p, &d);
    if (ok) *ok = r;
    if (audioStart) *audioStart = f->AudioStart();
    return d;
  }
  static bool Save(const QString& p, TTagData* d) { return Make(CodecOf(p))->SaveTag(p, d); }
  TTagGlobals saved_;
  QTemporaryDir dir_;
};

TTagData SampleTag() {
  TTagData d;
  d.Fields[fldTitle] = u"Tïtle"_qs;
  d.Fields[fldArtist] = "A;B";
  d.Fields[fldAlbum] = "Album";
  d.Fields[fldTrack] = "3/12";
  d.Fields[fldGenre] = "Rock";
  d.ExtraFields.push_back({"My Field", "mine", false, 0});
  TPictureInfo pic;
  // A real PNG (the stream checkers look into pictures): the one mutagen wrote into a fixture.
  TTagData fixture;
  // Takes the picture data mutagen wrote into a fixture; if that fixture has no picture, Data
  // stays empty.
  TOggVorbis().ReadFromFile(kData + "vorbis_tagged.ogg", &fixture);
  if (!fixture.Pictures.empty()) pic.Data = fixture.Pictures[0].Data;
  pic.mime = "image/png";
  pic.ptype = 3;
  pic.Description = u"Cövér"_qs;
  d.Pictures.push_back(pic);
  return d;
}

}  // namespace

// --- Reading -------------------------------------------------------------------------------------

// Figures checked against ffprobe (duration_ts = last granule, bit_rate) and mutagen (channels,
// sample rate, vendor, length). Bit rates are file size / duration / 125; Speex uses whole seconds.
// For Speex ffprobe adds a frame of encoder delay (12160, 24143); the granules are mutagen's 1.5 s.
TEST_F(OggTest, PropertiesOfEveryFixture) {
  struct TExpect {
    const char* file;
    qint64 samples;
    const char* mode;
    const char* rate;
    // Whole seconds, kbit/s, and the nominal bit rate from the stream header, which is 0 for Opus
    // and Speex here.
    int duration, bitrate, nominal;
    const char* version;
    const char* vendor;
  };
  const char* xiph = "Xiph.Org libVorbis I 20200704 (Reducing Environment)";
  const char* opus = "libopus 1.3.1, libopusenc 0.2.1";
  const char* speex = "Encoded with Speex 1.2.1";
  const std::vector<TExpect> table = {
      {"vorbis_stereo.ogg", 66150, "Stereo", "44100", 2, 43, 64, "", xiph},     // ffprobe 43178 b/s
      {"vorbis_long.ogg", 66150, "Stereo", "44100", 2, 456, 64, "", xiph},      // ffprobe 456208 b/s
      {"opus_stereo.opus", 72312, "Stereo", "48000", 2, 77, 0, "1", opus},      // ffprobe 76962 b/s
      {"opus_6ch.opus", 48312, "Multi-Channel (6)", "48000", 1, 166, 0, "1", opus},  // ffprobe 166120 b/s
      {"speex_nb.spx", 12000, "1/narrowband", "8000", 2, 13, 0, "", speex},
      {"speex_wb.spx", 24000, "1/wideband", "16000", 2, 22, 0, "", speex},
  };
  for (const TExpect& e : table) {
    SCOPED_TRACE(e.file);
    const QString p = kData + e.file;
    TTagData d;
    auto f = Make(CodecOf(p));
    ASSERT_TRUE(f->ReadFromFile(p, &d));
    EXPECT_EQ(f->Samples(), e.samples);
    EXPECT_EQ(d.Mode, e.mode);
    EXPECT_EQ(d.SampleRate, e.rate);
    EXPECT_EQ(d.Duration, e.duration);
    EXPECT_EQ(d.Bitrate, QString::number(e.bitrate));
    EXPECT_EQ(d.NominalBitRate, e.nominal);
    EXPECT_EQ(d.Version, e.version);
    EXPECT_EQ(d.EncoderUsed, e.vendor);
    EXPECT_EQ(d.FileSize, QFileInfo(p).size());
    // Header pages always come before the audio, so its start lies strictly inside the file.
    EXPECT_GT(d.AudioStart, 0);
    EXPECT_LT(d.AudioStart, d.FileSize);
  }
}

TEST_F(OggTest, ReadsWhatMutagenWrote) {
  for (const char* file : {"vorbis_tagged.ogg", "opus_tagged.opus", "speex_tagged.spx"}) {
    SCOPED_TRACE(file);
    bool ok = false;
    const TTagData d = Read(kData + file, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(d.TagExists);
    EXPECT_EQ(d.TagCaption2, "Vorbis Comment");
    EXPECT_EQ(d.Fields[fldTitle], u"Tïtle"_qs);
    EXPECT_EQ(d.Fields[fldArtist], "A;B");
    EXPECT_EQ(d.Fields[fldStyles], "X;Y");
    EXPECT_EQ(d.Fields[fldAlbum], "Album");
    EXPECT_EQ(d.Fields[fldTrack], "3/12");
    EXPECT_EQ(d.Fields[fldYear], "2001");
    ASSERT_EQ(d.ExtraFields.size(), 2u);
    QStringList ids{d.ExtraFields[0].ID.toUpper(), d.ExtraFields[1].ID.toUpper()};
    ids.sort();
    EXPECT_EQ(ids, QStringList({"MY FIELD", "TITLE_EXTRA"}));
    ASSERT_EQ(d.Pictures.size(), 1u);
    // Speex keeps the legacy COVERART entry, which carries only image data, so there is no
    // description or width to check.
    if (CodecOf(file) == cSpeex) {  // the old COVERART entry
      EXPECT_EQ(d.Pictures[0].mime, "image/jpg");
      EXPECT_TRUE(d.Pictures[0].Data.startsWith("\xFF\xD8"));
    } else {
      EXPECT_EQ(d.Pictures[0].mime, "image/png");
      EXPECT_EQ(d.Pictures[0].Description, u"Front cövér"_qs);
      EXPECT_EQ(d.Pictures[0].width, 8);
      EXPECT_TRUE(d.Pictures[0].Data.startsWith("\x89PNG"));
    }
  }
  // A comment over several pages.
  const TTagData d = Read(kData + "vorbis_long.ogg");
  EXPECT_EQ(d.Fields[fldTitle], "Long");
  EXPECT_EQ(d.Fields[fldLyrics].size(), 2800 * 27);
  EXPECT_TRUE(d.Fields[fldLyrics].endsWith("line 02799 of a long lyric\n"));
}

// --- Writing -------------------------------------------------------------------------------------

TEST_F(OggTest, WriteReadRoundTripAndAtomicReplace) {
  for (const char* file : {"vorbis_stereo.ogg", "opus_stereo.opus", "opus_6ch.opus", "speex_nb.spx", "speex_wb.spx"}) {
    SCOPED_TRACE(file);
    const QString p = Copy(file);
    const QByteArray before = ReadAll(p);
    const auto inode = QFileInfo(p).fileTime(QFileDevice::FileMetadataChangeTime);
    TTagData w = SampleTag();
    ASSERT_TRUE(Save(p, &w)) << TagLastError().toStdString();
    // Nothing from the replace may be left beside the saved file.
    EXPECT_EQ(Leftovers(p), QStringList());
    EXPECT_TRUE(w.TagExists);
    EXPECT_EQ(w.FileSize, QFileInfo(p).size());
    EXPECT_EQ(w.TagCaption2, "Vorbis Comment");
    std::int64_t audioStart = 0;
    bool ok = false;
    const TTagData r = Read(p, &ok, &audioStart);
    ASSERT_TRUE(ok);
    // The size written must be the size read back.
    EXPECT_EQ(w.TagSize, r.TagSize);
    for (int i : {fldTitle, fldArtist, fldAlbum, fldTrack, fldGenre}) EXPECT_EQ(r.Fields[i], w.Fields[i]);
    ASSERT_EQ(r.ExtraFields.size(), 1u);
    EXPECT_EQ(r.ExtraFields[0].ID, "My Field");
    ASSERT_EQ(r.Pictures.size(), 1u);
    EXPECT_EQ(r.Pictures[0].Data, w.Pictures[0].Data);
    EXPECT_EQ(r.Pictures[0].Description, w.Pictures[0].Description);
    EXPECT_EQ(r.Duration, Read(kData + file).Duration);
    EXPECT_EQ(r.EncoderUsed, Read(kData + file).EncoderUsed);  // the vendor is kept
    // The small comment keeps one header page, so the audio pages are byte-identical.
    std::int64_t oldStart = 0;
    Read(kData + file, nullptr, &oldStart);
    // The sample comment fits on one page, so page count and sequence numbers stay the same and
    // every audio byte, CRCs included, must match from the audio start on.
    EXPECT_TRUE(ReadAll(p).mid(audioStart) == before.mid(oldStart));
    // Decoding both files checks the audio itself, not only the bytes.
    EXPECT_TRUE(DecodedPcm(p) == DecodedPcm(kData + file));
    (void)inode;
  }
}

TEST_F(OggTest, FailedWriteLeavesTheFileAlone) {
  const QString p = Copy("vorbis_tagged.ogg");
  const QByteArray before = ReadAll(p);
  TTagData d = SampleTag();
  {
    // Kept in its own block, so the limit is destroyed before the file is inspected.
    const TFileSizeLimit full(1024);  // the new file cannot be written whole
    EXPECT_FALSE(Save(p, &d));
  }
  EXPECT_FALSE(TagLastError().isEmpty());
  EXPECT_EQ(ReadAll(p), before);
  EXPECT_EQ(Leftovers(p), QStringList());

  // Not an Ogg file, and an Ogg file of another codec.
  const QString junk = dir_.filePath("junk.ogg");
  WriteAll(junk, QByteArray(5000, 'x'));
  EXPECT_FALSE(TOggVorbis().SaveTag(junk, &d));
  EXPECT_EQ(ReadAll(junk), QByteArray(5000, 'x'));
  const QString speex = Copy("speex_nb.spx", "speex.ogg");
  TTagData r;
  // The Vorbis reader must refuse a Speex stream and leave Mode unset.
  EXPECT_FALSE(TOggVorbis().ReadFromFile(speex, &r));
  EXPECT_TRUE(r.Mode.isEmpty());
  EXPECT_FALSE(TOggVorbis().SaveTag(speex, &d));
  EXPECT_EQ(ReadAll(speex), ReadAll(kData + "speex_nb.spx"));
}

TEST_F(OggTest, KeepDateRestoresTheModificationTime) {
  const QString p = Copy("opus_stereo.opus");
  // Thirty days back, so a kept date cannot be mistaken for the save time.
  const QDateTime old = QDateTime::currentDateTime().addDays(-30);
  {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
  }
  TagGlobals().keepdate = true;
  TTagData d = SampleTag();
  ASSERT_TRUE(Save(p, &d));
  // Compared in whole seconds, so sub-second precision is not required of the file system.
  EXPECT_EQ(QFileInfo(p).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
}

// A comment grown from one page to several renumbers the audio pages; shrinking it back restores
// the original numbering. The audio payload never changes and every checksum is right.
TEST_F(OggTest, CommentGrowsOverSeveralPagesAndShrinksBack) {
  for (const char* file : {"vorbis_stereo.ogg", "opus_stereo.opus", "speex_nb.spx"}) {
    SCOPED_TRACE(file);
    const QString p = Copy(file);
    const QByteArray original = ReadAll(p);
    std::int64_t start0 = 0;
    Read(p, nullptr, &start0);
    const auto payload = Payload(original, start0);

    TTagData big = SampleTag();
    // 150000 bytes of lyrics exceed two pages of 51000 bytes, so the comment packet is spread over
    // three pages.
    big.Fields[fldLyrics] = QString(150000, QChar('L'));   // three comment pages
    ASSERT_TRUE(Save(p, &big)) << TagLastError().toStdString();
    const QByteArray grown = ReadAll(p);
    std::int64_t start1 = 0;
    const TTagData r = Read(p, nullptr, &start1);
    EXPECT_EQ(r.Fields[fldLyrics], big.Fields[fldLyrics]);
    EXPECT_TRUE(Payload(grown, start1) == payload);
    const auto pages = Pages(grown);
    ASSERT_GT(pages.size(), 4u);
    // The last page must end exactly at the end of the file, with no bytes left over.
    EXPECT_EQ(pages.back().offset + 27 + pages.back().lacing.size() + pages.back().body.size(), grown.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // After renumbering, sequences run 0, 1, 2 and so on across header and audio pages.
      EXPECT_EQ(pages[i].sequence, i);
      QByteArray raw = grown.mid(pages[i].offset, 27 + pages[i].lacing.size() + pages[i].body.size());
      // The Ogg CRC is computed with its own field zeroed.
      raw.replace(22, 4, QByteArray(4, '\0'));
      EXPECT_EQ(OggCrc(raw), pages[i].crc) << i;
    }
    // Comment pages: at most 51000 bytes, continued flags, -1 until the last header page.
    EXPECT_EQ(pages[1].lacing.size(), 200);
    EXPECT_EQ(pages[1].type, 0);
    EXPECT_EQ(pages[1].granule, -1);
    // The third page continues the comment packet, so its continued flag is set.
    EXPECT_EQ(pages[2].type, 1);
    EXPECT_TRUE(DecodedPcm(p) == DecodedPcm(kData + file));
    // The stream checkers of vorbis-tools and opus-tools verify checksums, numbering and lacing.
    const char* checker = CodecOf(file) == cOpus ? "opusinfo" : "ogginfo";
    // A missing checker fails the test rather than skipping it.
    ASSERT_TRUE(Have(checker)) << checker << " is missing; ./zeb setup installs it";
    const QByteArray info = RunTool(checker, {p});
    // Both checkers report problems as WARNING or ERROR lines; only the first 2000 bytes of output
    // are printed.
    EXPECT_FALSE(info.contains("WARNING") || info.contains("ERROR")) << info.left(2000).toStdString();

    TTagData small = SampleTag();
    ASSERT_TRUE(Save(p, &small));
    std::int64_t start2 = 0;
    Read(p, nullptr, &start2);
    // With the original comment size restored, the audio start moves only by the change in header
    // size, and the audio bytes must equal the original ones.
    EXPECT_EQ(start2, start0 + (ReadAll(p).size() - original.size()));
    EXPECT_TRUE(ReadAll(p).mid(start2) == original.mid(start0));  // numbering back as it was
  }
}

TEST_F(OggTest, ClearTagKeepsOnlyTheVendor) {
  for (const char* file : {"vorbis_tagged.ogg", "opus_tagged.opus", "speex_tagged.spx"}) {
    SCOPED_TRACE(file);
    const QString p = Copy(file);
    TTagData d = Read(p);
    ASSERT_FALSE(d.Pictures.empty());
    auto f = Make(CodecOf(p));
    // ClearTag also updates d, so its tag fields can be checked without re-reading.
    ASSERT_TRUE(f->ClearTag(p, &d));
    EXPECT_FALSE(d.TagExists);
    EXPECT_EQ(d.TagSize, 0);
    EXPECT_TRUE(d.TagCaption2.isEmpty());
    EXPECT_EQ(d.FileSize, QFileInfo(p).size());
    const TTagData r = Read(p);
    EXPECT_FALSE(r.TagExists);
    EXPECT_TRUE(r.Pictures.empty());
    EXPECT_TRUE(r.Fields[fldTitle].isEmpty());
    // The vendor string survives the clear.
    EXPECT_EQ(r.EncoderUsed, Read(kData + file).EncoderUsed);
    EXPECT_TRUE(DecodedPcm(p) == DecodedPcm(kData + file));
  }
}

// --- Interoperability ----------------------------------------------------------------------------

TEST_F(OggTest, MutagenReadsWhatWeWrite) {
  if (!HaveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
  for (const char* file : {"vorbis_tagged.ogg", "opus_tagged.opus", "speex_tagged.spx", "vorbis_long.ogg"}) {
    SCOPED_TRACE(file);
    const QString p = Copy(file);
    TTagData d = SampleTag();
    // 70000 bytes spread the comment over two pages, so mutagen must join pages.
    d.Fields[fldLyrics] = QString(70000, QChar('x'));
    ASSERT_TRUE(Save(p, &d));
    const QJsonObject m = MutagenView(p);
    const QJsonObject tags = m["tags"].toObject();
    // The writer splits "A;B" into two ARTIST entries.
    EXPECT_EQ(tags["ARTIST"].toArray(), QJsonArray({"A", "B"}));
    EXPECT_EQ(tags["TITLE"].toArray(), QJsonArray({u"Tïtle"_qs}));
    EXPECT_EQ(tags["MY FIELD"].toArray(), QJsonArray({"mine"}));
    EXPECT_EQ(tags["LYRICS"].toArray()[0].toString().size(), 70000);
    const QJsonArray pics = m["pictures"].toArray();
    ASSERT_EQ(pics.size(), 1);
    EXPECT_EQ(pics[0].toObject()["desc"].toString(), u"Cövér"_qs);
    EXPECT_EQ(pics[0].toObject()["size"].toInt(), d.Pictures[0].Data.size());
    EXPECT_EQ(m["vendor"].toString(), Read(kData + file).EncoderUsed);
  }
}

// The Ogg codecs share the comment code of FLAC: two ALBUM entries show both values and go back as
// two entries, the TITLE entry that holds a ";" stays one entry.
TEST_F(OggTest, SeveralEntriesOfOneNameSurviveARewrite) {
  const QString p = Copy("vorbis_repeated.ogg");
  TTagData d = Read(p);
  // Two ALBUM entries read as one value joined with ";".
  EXPECT_EQ(d.Fields[fldAlbum], "album 1;album 2");
  EXPECT_EQ(d.Fields[fldArtist], "A;B");
  EXPECT_EQ(d.Fields[fldTitle], "Love; Hate");
  d.Fields[fldYear] = "2024";
  ASSERT_TRUE(Save(p, &d)) << TagLastError().toStdString();
  // Reading back must reproduce every field, so entries of one name and a title containing ";"
  // round-trip unchanged.
  EXPECT_EQ(Read(p).Fields, d.Fields);
  if (!HaveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
  const QJsonObject tags = MutagenView(p)["tags"].toObject();
  EXPECT_EQ(tags["ALBUM"].toArray(), QJsonArray({"album 1", "album 2"}));
  EXPECT_EQ(tags["ARTIST"].toArray(), QJsonArray({"A", "B"}));
  EXPECT_EQ(tags["TITLE"].toArray(), QJsonArray({"Love; Hate"}));
}

// --- Layouts the writer must reproduce ------------------------------------------------------------

TEST_F(OggTest, PaginationOfLargeHeaderPackets) {
  // A comment of exactly 51000 bytes: 200 lacing values of 255, then a page starting with 0.
  const QByteArray comment(51000, 'c'), setup(3000, 's');
  // Pages are numbered from sequence 1, the identification page being 0.
  auto pages = PaginatePackets({comment, setup}, 0, 7, 1);
  ASSERT_EQ(pages.size(), 2u);
  auto parsed = Pages(pages[0] + pages[1]);
  // 51000 = 200 × 255, so the comment ends exactly on the page edge and needs a terminating 0
  // lacing value.
  EXPECT_EQ(parsed[0].lacing, QByteArray(200, char(255)));
  EXPECT_EQ(parsed[0].granule, -1);
  // That 0 value opens the next page and, being a continuation of the comment, sets the continued
  // flag.
  EXPECT_EQ(parsed[1].lacing.at(0), 0);
  EXPECT_EQ(parsed[1].type, 1);
  EXPECT_EQ(parsed[1].granule, 0);
  EXPECT_TRUE(Packets(parsed) == std::vector<QByteArray>({comment, setup}));

  // A setup packet too large for the rest of the last comment page spills over further pages.
  const QByteArray bigSetup(200000, 'S'), extra(10, 'e');
  // 76507 bytes: 200 segments on the first page, then 100 of 255 and one of 7 on the second,
  // leaving 154 segments there for the start of the setup packet.
  const QByteArray comment2(51000 + 100 * 255 + 7, 'c');
  pages = PaginatePackets({comment2, bigSetup, extra}, 0, 7, 1);
  QByteArray all;
  for (const QByteArray& pg : pages) all += pg;
  parsed = Pages(all);
  ASSERT_EQ(parsed.size(), pages.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    EXPECT_LE(parsed[i].lacing.size(), 255);
    EXPECT_EQ(parsed[i].sequence, 1 + i);
    // A page continues a packet exactly when the page before ended with a lacing value of 255.
    const bool prevOpen = i > 0 && static_cast<unsigned char>(parsed[i - 1].lacing.back()) == 255;
    EXPECT_EQ(parsed[i].type, prevOpen ? 1 : 0) << i;
  }
  // 101 comment segments plus 154 setup segments fill the page to the 255-segment limit.
  EXPECT_EQ(parsed[1].lacing.size(), 255);  // the comment's end and the setup's start share a page
  EXPECT_TRUE(Packets(parsed) == std::vector<QByteArray>({comment2, bigSetup, extra}));
}

// Rebuilds a fixture with other header packets (the first page kept), for layouts no encoder makes.
// oldHeaders: the header packets after the identification packet in file.
QByteArray WithHeaders(const QByteArray& file, std::size_t oldHeaders, const std::vector<QByteArray>& headers,
                       const QByteArray& firstPage = {}) {
  const auto pages = Pages(file);
  // headerPages starts after the identification page; the loop counts packets ending on each page
  // until oldHeaders have ended, leaving headerPages at the first page after them.
  std::size_t headerPages = 1, n = 0;
  for (; headerPages < pages.size() && n < oldHeaders; ++headerPages)
    for (char c : pages[headerPages].lacing) n += static_cast<unsigned char>(c) < 255;
  // Keeps the original identification page unless a replacement is given.
  QByteArray out = firstPage.isEmpty() ? file.left(pages[1].offset) : firstPage;
  const auto hp = PaginatePackets(headers, 0, pages[0].serial, 1);
  for (const QByteArray& p : hp) out += p;
  // The audio pages are copied unchanged, so their sequence numbers may no longer follow the new
  // header pages.
  out += file.mid(pages[headerPages].offset);  // audio pages, numbering fixed by our writer later
  return out;
}

TEST_F(OggTest, OpusCommentTailAndSpeexExtraHeadersAreCarriedOver) {
  // Opus: binary data after the entry list.
  QByteArray opus = ReadAll(kData + "opus_stereo.opus");
  auto packets = Packets(Pages(opus));
  // The first byte has its lowest bit set, marking binary data after the comment list that Opus
  // writers keep.
  const QByteArray tail("\x01private data", 13);
  const QString po = dir_.filePath("tail.opus");
  WriteAll(po, WithHeaders(opus, 1, {packets[1] + tail}));
  TTagData d = SampleTag();
  ASSERT_TRUE(Save(po, &d)) << TagLastError().toStdString();
  auto after = Packets(Pages(ReadAll(po)));
  EXPECT_TRUE(after[1].endsWith(tail));
  EXPECT_EQ(Read(po).Fields[fldArtist], "A;B");
  EXPECT_TRUE(DecodedPcm(po) == DecodedPcm(kData + "opus_stereo.opus"));

  // Speex: the identification header announces one extra header packet.
  QByteArray spx = ReadAll(kData + "speex_nb.spx");
  auto pages = Pages(spx);
  packets = Packets(pages);
  QByteArray first = spx.left(pages[1].offset);
  // Writes 1 into the field at offset 68 of the Speex header, which the existing comment describes
  // as the count of extra header packets.
  qToLittleEndian<qint32>(1, first.data() + 27 + pages[0].lacing.size() + 68);
  // The CRC field is zeroed before recomputing, as the Ogg checksum requires.
  first.replace(22, 4, QByteArray(4, '\0'));
  qToLittleEndian<quint32>(OggCrc(first), first.data() + 22);
  const QByteArray extraHeader("extra header packet");
  const QString ps = dir_.filePath("extra.spx");
  // The old comment goes back in with the extra packet after it; the writer must keep both.
  WriteAll(ps, WithHeaders(spx, 1, {packets[1], extraHeader}, first));
  ASSERT_TRUE(Save(ps, &d)) << TagLastError().toStdString();
  after = Packets(Pages(ReadAll(ps)));
  EXPECT_EQ(after[2], extraHeader);
  ASSERT_EQ(after.size(), packets.size() + 1);
  // The audio packets must follow unchanged, shifted by the one added header packet.
  EXPECT_TRUE(std::equal(after.begin() + 3, after.end(), packets.begin() + 2));
  EXPECT_EQ(Read(ps).Fields[fldTitle], u"Tïtle"_qs);
}

// --- Hostile files ------------------------------------------------------------------------------

TEST_F(OggTest, DamagedFilesReadSafely) {
  const QByteArray vorbis = ReadAll(kData + "vorbis_stereo.ogg");
  const auto pages = Pages(vorbis);
  // Every call overwrites the same file, so each case reads only its own bytes.
  auto read = [&](const QByteArray& bytes, TCodec c = cVorbis) {
    const QString p = dir_.filePath("damaged");
    WriteAll(p, bytes);
    TTagData d;
    auto f = Make(c);
    const bool ok = f->ReadFromFile(p, &d);
    return std::make_pair(ok, d);
  };
  // The offsets below rely on this three-page layout.
  ASSERT_EQ(pages.size(), 3u);  // identification, comment + setup, one audio page
  // Cut all through the header pages and into the audio page.
  for (qint64 n = 0; n < pages[2].offset + 40; n += (n < pages[1].offset + 200 ? 1 : 5)) {
    auto [ok, d] = read(vorbis.left(n));
    if (!ok) {
      // A read may succeed or fail on a cut file; a failure must not leave partial stream
      // properties behind.
      EXPECT_TRUE(d.Mode.isEmpty() && d.SampleRate.isEmpty()) << n;
    }
  }
  // A last page whose lacing values claim more than the file holds, and no page in the tail.
  QByteArray badLacing = vorbis;
  // Sets the first lacing value of the last page to 255 so the page claims more bytes than follow.
  badLacing[pages.back().offset + 27] = char(255);
  EXPECT_TRUE(read(badLacing).first);
  // 40000 bytes of filler after the headers leave no page with a granule position.
  QByteArray noTail = vorbis.left(pages[2].offset) + QByteArray(40000, 'z');
  auto [okTail, dTail] = read(noTail);
  EXPECT_TRUE(okTail);
  // No granule: estimated from the nominal bit rate (size / 64 / 2 channels / 125 * 2).
  EXPECT_EQ(dTail.Duration, qRound(noTail.size() / 8000.0));

  // Rate and channels of 0 make the stream invalid instead of dividing by zero.
  QByteArray zero = vorbis;
  // Offset 11 of the Vorbis identification packet is its channel count.
  zero[27 + pages[0].lacing.size() + 11] = 0;
  EXPECT_FALSE(read(zero).first);
  QByteArray spx = ReadAll(kData + "speex_nb.spx");
  // 28 is the 27-byte page header plus one lacing value; offset 36 of the Speex header is its
  // sample rate.
  spx.replace(28 + 36, 4, QByteArray(4, '\0'));
  EXPECT_FALSE(read(spx, cSpeex).first);

  // Absurd comment lengths.
  auto packets = Packets(pages);
  QByteArray comment = packets[1];
  // Offset 7 follows the packet type and "vorbis"; a vendor length near 4 GiB makes the comment
  // unreadable, which must mean no tag rather than a failed read.
  qToLittleEndian<quint32>(0xFFFFFFF0u, comment.data() + 7);
  auto [ok1, d1] = read(WithHeaders(vorbis, 2, {comment, packets[2]}));
  EXPECT_TRUE(ok1);
  EXPECT_FALSE(d1.TagExists);
  comment = packets[1];
  const quint32 vl = qFromLittleEndian<quint32>(comment.constData() + 7);
  // 11 plus the vendor length is the entry count; 0x7FFFFFFF entries must still leave the file
  // readable.
  qToLittleEndian<quint32>(0x7FFFFFFFu, comment.data() + 11 + vl);
  EXPECT_TRUE(read(WithHeaders(vorbis, 2, {comment, packets[2]})).first);
}

TEST_F(OggTest, MutatedFixturesNeverCrash) {
  // A fixed seed makes a failing round reproducible.
  QRandomGenerator rng(20261213);
  const QStringList files = QDir(kData).entryList({"*.ogg", "*.opus", "*.spx"}, QDir::Files);
  const QString p = dir_.filePath("mutant");
  for (int round = 0; round < 2000; ++round) {
    // Cycles through the fixtures so each gets about the same number of rounds.
    const QString name = files[round % files.size()];
    QByteArray b = ReadAll(kData + name);
    const int kind = rng.bounded(4);
    // Damage is confined to the first 12000 bytes, the header pages in these files.
    const int limit = int(std::min<qint64>(b.size(), 12000));  // mostly the header pages
    if (kind == 0) {
      b.truncate(rng.bounded(b.size()));
    } else if (kind == 1) {
      for (int i = 0, n = 1 + rng.bounded(8); i < n; ++i) b[rng.bounded(limit)] = char(rng.bounded(256));
    } else if (kind == 2) {
      const int at = rng.bounded(limit);
      // Four 0xFF bytes can break a capture pattern or give absurd lengths.
      b.replace(at, 4, QByteArray(4, char(0xFF)));
    } else {
      b.remove(rng.bounded(limit), 1 + rng.bounded(300));
    }
    WriteAll(p, b);
    TTagData d;
    auto f = Make(CodecOf(name));
    // Every tenth round whose read succeeds also saves; a save that succeeds must yield a file
    // that reads back with the new artist.
    if (f->ReadFromFile(p, &d) && round % 10 == 0) {
      TTagData w = SampleTag();
      if (f->SaveTag(p, &w)) {
        TTagData r;
        EXPECT_TRUE(Make(CodecOf(name))->ReadFromFile(p, &r)) << round;
        EXPECT_EQ(r.Fields[fldArtist], "A;B") << round;
      }
    }
  }
}
