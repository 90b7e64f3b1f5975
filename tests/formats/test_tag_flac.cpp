// FLAC: stream properties against the figures of the peers, the comments and pictures that mutagen and
// metaflac wrote, write and removal round trips checked by flac, metaflac and mutagen with the audio
// unchanged, the choice between padding reuse and rewrite, and damaged files.
#include "formats/tag_flac.h"

#include "app/base/tag_globals.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include "test_files.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace zeb;

namespace {

const QString kData = QStringLiteral(ZEB_TEST_DATA "/flac/");


// An independent walk over the metadata blocks, for the checks.
struct TBlk {
  int type;
  bool last;
  QByteArray body;
};
std::vector<TBlk> Blocks(const QByteArray& f, qint64* audio = nullptr) {
  std::vector<TBlk> out;
  qint64 p = 4;
  bool last = f.size() < 8 || !f.startsWith("fLaC");
  while (!last && p + 4 <= f.size()) {
    const auto* h = reinterpret_cast<const unsigned char*>(f.constData() + p);
    const qint64 len = (qint64(h[1]) << 16) | (h[2] << 8) | h[3];
    last = h[0] & 0x80;
    out.push_back({h[0] & 0x7F, last, f.mid(p + 4, len)});
    p += 4 + len;
  }
  if (audio) *audio = p;
  return out;
}
QByteArray AudioPart(const QString& path) {
  const QByteArray f = ReadAll(path);
  qint64 audio = 0;
  Blocks(f, &audio);
  return f.mid(audio);
}

// Runs a peer tool; false when it is missing or fails. *out receives its standard output.
bool Run(const QString& prog, const QStringList& args, QByteArray* out = nullptr) {
  QProcess p;
  p.start(prog, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
  if (out) *out = p.readAllStandardOutput();
  return true;
}

// MD5 of the samples flac decodes (flac also checks them against STREAMINFO's MD5).
QByteArray DecodedMd5(const QString& path) {
  QByteArray pcm;
  if (!Run(QStringLiteral("flac"), {QStringLiteral("-s"), QStringLiteral("-d"), QStringLiteral("-c"),
                                    QStringLiteral("--force-raw-format"), QStringLiteral("--endian=little"),
                                    QStringLiteral("--sign=signed"), path}, &pcm))
    return "decoding failed";
  return QCryptographicHash::hash(pcm, QCryptographicHash::Md5).toHex();
}

// What mutagen reads: {"ok", "rate", "channels", "bits", "samples", "bitrate", "tags": {name: [values]},
// "pictures": [[type, mime, desc, w, h, depth, size]]}; {"ok": false} and a test failure when mutagen
// fails or is missing.
QJsonObject Mutagen(const QString& path) {
  static const char* kScript =
      "import sys, json\n"
      "from mutagen.flac import FLAC\n"
      "f = FLAC(sys.argv[1]); i = f.info\n"
      "print(json.dumps({'ok': True, 'rate': i.sample_rate, 'channels': i.channels, 'bits': i.bits_per_sample,"
      " 'samples': i.total_samples, 'bitrate': i.bitrate,"
      " 'tags': {k.upper(): v for k, v in (f.tags.as_dict().items() if f.tags else [])},"
      " 'pictures': [[p.type, p.mime, p.desc, p.width, p.height, p.depth, len(p.data)] for p in f.pictures]}))\n";
  QByteArray out;
  if (!Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kScript), path}, &out)) {
    ADD_FAILURE() << "python3-mutagen could not read " << path.toStdString();
    return QJsonObject{{"ok", false}};
  }
  return QJsonDocument::fromJson(out).object();
}

// The peers accept the file: flac tests its stream, metaflac lists its metadata.
void ExpectPeersAccept(const QString& path) {
  EXPECT_TRUE(Run(QStringLiteral("flac"), {QStringLiteral("-s"), QStringLiteral("-t"), path})) << path.toStdString();
  EXPECT_TRUE(Run(QStringLiteral("metaflac"), {QStringLiteral("--list"), path})) << path.toStdString();
}

QString CopyFixture(const QTemporaryDir& dir, const QString& name) {
  const QString file = dir.filePath(name);
  QFile::remove(file);
  EXPECT_TRUE(QFile::copy(kData + name, file));
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return file;
}

TPictureInfo Picture(int type, const char* mime, const QString& desc, int size, char fill) {
  TPictureInfo p;
  p.ptype = std::uint8_t(type);
  p.mime = mime;
  p.Description = desc;
  p.width = 16;
  p.height = 9;
  p.colordepth = 24;
  p.numcolors = 0;
  p.Data = QByteArray(size, fill);
  p.Data[0] = '\x89';
  return p;
}

const char* const kFixtures[] = {"stereo_22k.flac",    "nopadding_mono_16k.flac", "streaminfo_only.flac",
                                 "seek_app_24bit_48k.flac", "pictures.flac",  "mutagen_tagged.flac",
                                 "repeated_values.flac"};

const char kDamaged[] = "damaged";  // what the refusal of a damaged layout says
const char kID3Refusal[] = "Flac file contains ID3v2.x TAG!\r\nPlease Use Tools/Delete/ID3v2";

// A write and a removal are refused with a message holding `why`, and the file keeps every byte.
void ExpectRefused(TFLACfile& flac, const QString& file, TTagData d, const char* why) {
  const QByteArray before = ReadAll(file);
  d.Fields[fldTitle] = QStringLiteral("never written");
  EXPECT_FALSE(flac.SaveToFile(file, &d));
  EXPECT_TRUE(TagLastError().contains(QLatin1String(why))) << TagLastError().toStdString();
  EXPECT_FALSE(flac.RemoveFromFile(file, &d));
  EXPECT_TRUE(TagLastError().contains(QLatin1String(why))) << TagLastError().toStdString();
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_FALSE(QFileInfo::exists(file + u'~'));
}

}  // namespace

// --- properties ---------------------------------------------------------------------------------

struct TPropCase {
  const char* file;
  int rate, channels, bits;
  qint64 samples;
  int kbps;            // mutagen's bit rate (audio bytes after the metadata), in kbit/s
  const char* mode;
  int ratio;           // file size against the PCM size, percent
};

TEST(FlacProperties, MatchThePeers) {
  const TPropCase cases[] = {
      {"stereo_22k.flac", 22050, 2, 16, 22050, 176, "Stereo", 34},
      {"nopadding_mono_16k.flac", 16000, 1, 16, 16000, 54, "Mono", 22},
      {"streaminfo_only.flac", 16000, 1, 16, 16000, 54, "Mono", 21},
      {"seek_app_24bit_48k.flac", 48000, 1, 24, 48000, 352, "Mono", 36},
  };
  for (const TPropCase& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = kData + c.file;
    TFLACfile flac;
    TTagData d;
    ASSERT_TRUE(flac.ReadFromFile(path, &d));
    EXPECT_EQ(flac.SampleRate(), c.rate);
    EXPECT_EQ(flac.Channels(), c.channels);
    EXPECT_EQ(flac.BitsPerSample(), c.bits);
    EXPECT_EQ(flac.Samples(), c.samples);
    EXPECT_DOUBLE_EQ(flac.Duration(), double(c.samples) / c.rate);
    qint64 audio = 0;
    Blocks(ReadAll(path), &audio);
    EXPECT_EQ(flac.AudioOffset(), audio);
    EXPECT_EQ(d.AudioStart, audio);
    EXPECT_EQ(d.FileSize, QFileInfo(path).size());
    EXPECT_EQ(d.Bitrate, QString::number(c.kbps));
    EXPECT_EQ(d.SampleRate, QString::number(c.rate));
    EXPECT_EQ(d.Mode, c.mode);
    EXPECT_EQ(d.Bits, c.bits);
    EXPECT_EQ(d.Duration, 1);
    EXPECT_EQ(d.CompressionRatio, c.ratio);
    EXPECT_EQ(flac.MD5Sum().size(), 16);
    const QJsonObject peer = Mutagen(path);
    if (peer["ok"].toBool()) {
      EXPECT_EQ(peer["rate"].toInt(), c.rate);
      EXPECT_EQ(peer["channels"].toInt(), c.channels);
      EXPECT_EQ(peer["bits"].toInt(), c.bits);
      EXPECT_EQ(peer["samples"].toInteger(), c.samples);
      EXPECT_EQ(qRound(peer["bitrate"].toDouble() / 1000), c.kbps);
    }
  }
}

TEST(FlacProperties, StreamInfoAloneAndVendor) {
  TFLACfile flac;
  TTagData d;
  ASSERT_TRUE(flac.ReadFromFile(kData + "streaminfo_only.flac", &d));
  EXPECT_EQ(flac.AudioOffset(), 42);
  EXPECT_TRUE(flac.Vendor().isEmpty());
  EXPECT_FALSE(d.TagExists);
  EXPECT_EQ(d.TagSize, 0);
  ASSERT_TRUE(flac.ReadFromFile(kData + "stereo_22k.flac", &d));
  EXPECT_EQ(d.EncoderUsed, "reference libFLAC 1.4.2 20221022");
  EXPECT_EQ(d.TagSize, 40 + 8192);  // comment with the vendor only, and the padding
  EXPECT_FALSE(d.TagExists);
  EXPECT_EQ(flac.OtherBlocks().size(), 1u);  // the seek table
}

// A sample count beyond 32 bits and a file beyond 4 GiB: both are read in full.
TEST(FlacProperties, SixtyFourBitSizesAndCounts) {
  QTemporaryDir dir;
  const QString file = CopyFixture(dir, "stereo_22k.flac");
  QByteArray bytes = ReadAll(file);
  bytes[21] = char((bytes[21] & 0xF0) | 0x01);  // top 4 bits of the 36-bit sample count
  WriteAll(file, bytes);
  const qint64 big = (qint64(5) << 30) + 12345;
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    if (!f.resize(big)) GTEST_SKIP() << "no sparse file of 5 GiB here";
  }
  TFLACfile flac;
  TTagData d;
  ASSERT_TRUE(flac.ReadFromFile(file, &d));
  EXPECT_EQ(flac.Samples(), (qint64(1) << 32) + 22050);
  EXPECT_EQ(d.FileSize, big);
  EXPECT_EQ(d.Duration, qRound(double((qint64(1) << 32) + 22050) / 22050));
  const double seconds = flac.Duration();
  EXPECT_EQ(d.Bitrate, QString::number(qRound(double(big - flac.AudioOffset()) / 1000 * 8 / seconds)));
  // A small tag still goes into the padding: nothing of the 5 GiB is copied.
  d.Fields[fldTitle] = QStringLiteral("big");
  ASSERT_TRUE(flac.SaveToFile(file, &d));
  EXPECT_EQ(QFileInfo(file).size(), big);
  TTagData again;
  ASSERT_TRUE(flac.ReadFromFile(file, &again));
  EXPECT_EQ(again.Fields[fldTitle], "big");
}

// --- reading what the peers wrote ---------------------------------------------------------------

TEST(FlacRead, WhatMutagenAndMetaflacWrote) {
  TFLACfile flac;
  TTagData d;
  ASSERT_TRUE(flac.ReadFromFile(kData + "mutagen_tagged.flac", &d));
  EXPECT_TRUE(d.TagExists);
  EXPECT_EQ(d.TagCaption2, "FLAC");
  EXPECT_EQ(d.Fields[fldTitle], QString::fromUtf8("Tïtle"));
  EXPECT_EQ(d.Fields[fldArtist], "A;B");
  EXPECT_EQ(d.Fields[fldStyles], "X;Y");
  EXPECT_EQ(d.Fields[fldTrack], "3/12");
  EXPECT_EQ(d.Fields[fldYear], "2001");
  ASSERT_EQ(d.ExtraFields.size(), 1u);
  EXPECT_EQ(d.ExtraFields[0].ID.toUpper(), "MY FIELD");
  EXPECT_EQ(d.ExtraFields[0].Data, "mine");
  ASSERT_EQ(d.Pictures.size(), 1u);
  EXPECT_EQ(d.Pictures[0].ptype, 3);
  EXPECT_EQ(d.Pictures[0].mime, "image/png");
  EXPECT_EQ(d.Pictures[0].Description, QString::fromUtf8("Front cövér"));
  EXPECT_EQ(d.Pictures[0].width, 8);
  EXPECT_EQ(d.Pictures[0].colordepth, 24);
  EXPECT_EQ(d.Pictures[0].Data.size(), 241);

  TTagData m;
  ASSERT_TRUE(flac.ReadFromFile(kData + "pictures.flac", &m));
  EXPECT_EQ(m.Fields[fldTitle], "Pictures");
  EXPECT_EQ(m.Fields[fldArtist], "Zeb Artist");
  ASSERT_EQ(m.Pictures.size(), 2u);
  EXPECT_EQ(m.Pictures[0].ptype, 3);
  EXPECT_EQ(m.Pictures[0].Description, "Front");
  EXPECT_EQ(m.Pictures[1].ptype, 4);
  EXPECT_EQ(m.Pictures[1].Description, QString::fromUtf8("Back cövér"));
  EXPECT_EQ(m.Pictures[1].width, 4);
  EXPECT_EQ(m.Pictures[1].Data.size(), 120);
  // Comment, both picture bodies and the padding.
  qint64 tagSize = 0;
  for (const TBlk& b : Blocks(ReadAll(kData + "pictures.flac")))
    if (b.type == 1 || b.type == 4 || b.type == 6) tagSize += b.body.size();
  EXPECT_EQ(m.TagSize, tagSize);
}

// A name the comment holds more than once shows all its values, and a write keeps them as the
// separate entries they were, while a value that holds a ";" in its one entry stays one entry.
TEST(FlacRead, SeveralEntriesOfOneName) {
  QTemporaryDir dir;
  const QString file = CopyFixture(dir, "repeated_values.flac");
  TFLACfile flac;
  TTagData d;
  ASSERT_TRUE(flac.ReadFromFile(file, &d));
  EXPECT_EQ(d.Fields[fldAlbum], "album 1;album 2");
  EXPECT_EQ(d.Fields[fldTrack], "1;2");
  EXPECT_EQ(d.Fields[fldArtist], "A;B");
  EXPECT_EQ(d.Fields[fldTitle], "Love; Hate");

  d.Fields[fldYear] = QStringLiteral("2024");           // an edit elsewhere
  d.Fields[fldAlbum] = QStringLiteral("Album 1;Album 2");  // and one of the values themselves
  ASSERT_TRUE(flac.SaveToFile(file, &d)) << TagLastError().toStdString();
  TTagData back;
  ASSERT_TRUE(flac.ReadFromFile(file, &back));
  EXPECT_EQ(back.Fields, d.Fields);
  const QJsonObject peer = Mutagen(file);
  if (peer["ok"].toBool()) {
    const QJsonObject tags = peer["tags"].toObject();
    EXPECT_EQ(tags["ALBUM"].toArray(), (QJsonArray{"Album 1", "Album 2"}));
    EXPECT_EQ(tags["TRACKNUMBER"].toArray(), (QJsonArray{"1", "2"}));
    EXPECT_EQ(tags["ARTIST"].toArray(), (QJsonArray{"A", "B"}));
    EXPECT_EQ(tags["TITLE"].toArray(), (QJsonArray{"Love; Hate"}));
    EXPECT_EQ(tags["DATE"].toArray(), (QJsonArray{"2024"}));
  }
}

// An ID3v2 tag in front of "fLaC" (with its padding inside the tag, or zero bytes outside its size):
// the comment and the stream facts are read behind it; a write is refused until the tag is removed.
TEST(FlacRead, Id3v2TagInFront) {
  QTemporaryDir dir;
  TFLACfile flac;
  TTagData ref;
  ASSERT_TRUE(flac.ReadFromFile(kData + "mutagen_tagged.flac", &ref));
  const qint64 refAudio = ref.AudioStart;
  for (const char* name : {"id3v2_front.flac", "id3v2_gap.flac"}) {
    SCOPED_TRACE(name);
    const QString file = CopyFixture(dir, name);
    const QByteArray bytes = ReadAll(file);
    const qint64 start = bytes.indexOf("fLaC");
    ASSERT_GT(start, 10);
    TTagData d;
    ASSERT_TRUE(flac.ReadFromFile(file, &d)) << TagLastError().toStdString();
    EXPECT_EQ(d.Fields, ref.Fields);
    ASSERT_EQ(d.Pictures.size(), 1u);
    EXPECT_EQ(d.Pictures[0].Data, ref.Pictures[0].Data);
    EXPECT_EQ(d.SampleRate, "22050");
    EXPECT_EQ(flac.Samples(), 22050);
    EXPECT_EQ(d.AudioStart, start + refAudio);
    EXPECT_TRUE(d.TagExists);
    ExpectRefused(flac, file, d, kID3Refusal);
  }

  // Not FLAC behind the ID3v2 tag, or no FLAC at all.
  const QString id3 = dir.filePath("id3.flac"), other = dir.filePath("other.flac");
  WriteAll(id3, QByteArray("ID3\x03\0\0\0\0\0\0", 10) + QByteArray(100, 'x'));
  WriteAll(other, QByteArray(100, 'x'));
  TTagData d;
  EXPECT_FALSE(flac.ReadFromFile(id3, &d));
  EXPECT_EQ(TagLastError(), kID3Refusal);
  EXPECT_FALSE(flac.SaveToFile(id3, &d));
  EXPECT_FALSE(flac.ReadFromFile(other, &d));
  EXPECT_FALSE(flac.ReadFromFile(dir.filePath("missing.flac"), &d));
  EXPECT_FALSE(TagLastError().isEmpty());
}

// --- writing and removal ------------------------------------------------------------------------

class FlacRoundTrip : public ::testing::TestWithParam<const char*> {};

// Every fixture: write fields, an extra field and pictures, read them back, let the peers read them,
// then remove the tag; the kept blocks, the audio bytes and the decoded samples never change.
TEST_P(FlacRoundTrip, WriteReadRemove) {
  QTemporaryDir dir;
  const QString file = CopyFixture(dir, GetParam());
  const QByteArray audio = AudioPart(file);
  const QByteArray md5 = DecodedMd5(file);
  std::vector<QByteArray> kept;
  for (const TBlk& b : Blocks(ReadAll(file)))
    if (b.type != 0 && b.type != 1 && b.type != 4 && b.type != 6) kept.push_back(b.body);

  TFLACfile flac;
  TTagData d;
  ASSERT_TRUE(flac.ReadFromFile(file, &d));
  const QByteArray vendor = flac.Vendor();
  d.Fields[fldTitle] = QString::fromUtf8("Tïtle – 日本語");
  d.Fields[fldArtist] = QStringLiteral("A;B");
  d.Fields[fldAlbum] = QStringLiteral("Album");
  d.ExtraFields = {{QStringLiteral("My Field"), QStringLiteral("mine"), false, 0}};
  d.Pictures.clear();
  d.Pictures.push_back(Picture(3, "image/png", QString::fromUtf8("Frönt"), 3000, 'a'));
  d.Pictures.push_back(Picture(4, "image/jpeg", QString(), 500, 'b'));
  ASSERT_TRUE(flac.SaveToFile(file, &d)) << TagLastError().toStdString();
  EXPECT_TRUE(d.TagExists);
  EXPECT_EQ(d.FileSize, QFileInfo(file).size());
  EXPECT_EQ(Leftovers(file), QStringList());

  const QByteArray bytes = ReadAll(file);
  const std::vector<TBlk> blocks = Blocks(bytes);
  // STREAMINFO, the kept blocks in their order, the comment, the pictures, the padding last.
  ASSERT_EQ(blocks.size(), 1 + kept.size() + 1 + 2 + 1);
  EXPECT_EQ(blocks[0].type, 0);
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(blocks[1 + i].body, kept[i]);
  EXPECT_EQ(blocks[1 + kept.size()].type, 4);
  EXPECT_EQ(blocks.back().type, 1);
  EXPECT_TRUE(blocks.back().last);
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_FALSE(blocks[i].last);
  EXPECT_EQ(AudioPart(file), audio);

  TTagData back;
  ASSERT_TRUE(flac.ReadFromFile(file, &back));
  EXPECT_EQ(back.Fields[fldTitle], d.Fields[fldTitle]);
  EXPECT_EQ(back.Fields[fldArtist], "A;B");
  EXPECT_EQ(back.Fields[fldAlbum], "Album");
  EXPECT_EQ(flac.Vendor(), vendor.isEmpty() ? QByteArray("reference libFLAC 1.1.0 20030126") : vendor);
  ASSERT_EQ(back.ExtraFields.size(), 1u);
  EXPECT_EQ(back.ExtraFields[0].ID, "My Field");
  ASSERT_EQ(back.Pictures.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(back.Pictures[i].ptype, d.Pictures[i].ptype);
    EXPECT_EQ(back.Pictures[i].mime, d.Pictures[i].mime);
    EXPECT_EQ(back.Pictures[i].Description, d.Pictures[i].Description);
    EXPECT_EQ(back.Pictures[i].width, 16);
    EXPECT_EQ(back.Pictures[i].height, 9);
    EXPECT_EQ(back.Pictures[i].Data, d.Pictures[i].Data);
  }
  ExpectPeersAccept(file);
  if (!md5.isEmpty()) {
    EXPECT_EQ(DecodedMd5(file), md5);
  }
  const QJsonObject peer = Mutagen(file);
  if (peer["ok"].toBool()) {
    const QJsonObject tags = peer["tags"].toObject();
    EXPECT_EQ(tags["TITLE"].toArray().at(0).toString(), d.Fields[fldTitle]);
    EXPECT_EQ(tags["ARTIST"].toArray(), (QJsonArray{"A", "B"}));
    EXPECT_EQ(tags["MY FIELD"].toArray().at(0).toString(), "mine");
    const QJsonArray pics = peer["pictures"].toArray();
    ASSERT_EQ(pics.size(), 2);
    EXPECT_EQ(pics[0].toArray(), (QJsonArray{3, "image/png", QString::fromUtf8("Frönt"), 16, 9, 24, 3000}));
    EXPECT_EQ(pics[1].toArray(), (QJsonArray{4, "image/jpeg", "", 16, 9, 24, 500}));
  }

  // Removal: the vendor alone in the comment, no pictures, the kept blocks untouched.
  const qint64 tagSizeBefore = back.TagSize;
  ASSERT_TRUE(flac.RemoveFromFile(file, &back)) << TagLastError().toStdString();
  EXPECT_FALSE(back.TagExists);
  EXPECT_TRUE(back.TagCaption2.isEmpty());
  EXPECT_EQ(back.TagSize, tagSizeBefore);
  const std::vector<TBlk> after = Blocks(ReadAll(file));
  ASSERT_EQ(after.size(), 1 + kept.size() + 2);
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(after[1 + i].body, kept[i]);
  const QByteArray& comment = after[1 + kept.size()].body;
  EXPECT_EQ(after[1 + kept.size()].type, 4);
  EXPECT_EQ(comment.size(), 8 + flac.Vendor().size());
  EXPECT_EQ(comment.mid(4, flac.Vendor().size()), flac.Vendor());
  EXPECT_EQ(AudioPart(file), audio);
  TTagData empty;
  ASSERT_TRUE(flac.ReadFromFile(file, &empty));
  EXPECT_FALSE(empty.TagExists);
  EXPECT_TRUE(empty.Pictures.empty());
  EXPECT_TRUE(empty.Fields[fldTitle].isEmpty());
  ExpectPeersAccept(file);
  if (!md5.isEmpty()) {
    EXPECT_EQ(DecodedMd5(file), md5);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FlacRoundTrip, ::testing::ValuesIn(kFixtures), [](const auto& info) {
  QString n = QString::fromLatin1(info.param);
  n.replace(u'.', u'_');
  return n.toStdString();
});

// The new metadata goes into the old space when at least one byte of padding is left; otherwise the
// file is rewritten with 1024 bytes of padding.
TEST(FlacWrite, PaddingReusedInPlaceOrRewritten) {
  QTemporaryDir dir;
  TFLACfile flac;
  TTagData probe;
  ASSERT_TRUE(flac.ReadFromFile(kData + "stereo_22k.flac", &probe));
  const qint64 offset = flac.AudioOffset();
  qint64 kept = 0;
  for (const TMetaData& b : flac.OtherBlocks()) kept += 4 + b.Data.size();
  // Metadata with a title of n characters: header, kept blocks, comment block (vendor and one entry).
  auto needed = [&](qint64 n) { return 42 + kept + 4 + 4 + flac.Vendor().size() + 4 + 4 + 6 + n; };
  const qint64 fillsUp = offset - needed(0) - 5;  // leaves exactly one byte of padding
  struct TCase {
    qint64 titleLength;
    bool inPlace;
  } cases[] = {{10, true}, {fillsUp, true}, {fillsUp + 1, false}, {fillsUp + 5000, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.titleLength);
    const QString file = CopyFixture(dir, "stereo_22k.flac");
    const QByteArray audio = AudioPart(file);
    TTagData d;
    ASSERT_TRUE(flac.ReadFromFile(file, &d));
    d.Fields[fldTitle] = QString(c.titleLength, u't');
    ASSERT_TRUE(flac.SaveToFile(file, &d));
    const std::vector<TBlk> blocks = Blocks(ReadAll(file));
    const qint64 padding = blocks.back().body.size();
    if (c.inPlace) {
      EXPECT_EQ(flac.AudioOffset(), offset);
      EXPECT_EQ(QFileInfo(file).size(), QFileInfo(kData + "stereo_22k.flac").size());
      EXPECT_EQ(padding, offset - needed(c.titleLength) - 4);
    } else {
      EXPECT_EQ(padding, 1024);
      EXPECT_EQ(flac.AudioOffset(), needed(c.titleLength) + 4 + 1024);
    }
    EXPECT_EQ(d.TagSize, padding + 4 + flac.Vendor().size() + 4 + 4 + 6 + c.titleLength);
    EXPECT_EQ(AudioPart(file), audio);
    ExpectPeersAccept(file);
  }
}

TEST(FlacWrite, StreamInfoAloneGainsCommentAndPadding) {
  QTemporaryDir dir;
  const QString file = CopyFixture(dir, "streaminfo_only.flac");
  ASSERT_TRUE(ReadAll(file)[4] & 0x80);
  TFLACfile flac;
  TTagData d;
  d.Fields[fldTitle] = QStringLiteral("x");
  ASSERT_TRUE(flac.SaveToFile(file, &d));
  const QByteArray bytes = ReadAll(file);
  EXPECT_EQ(bytes[4], '\0');  // STREAMINFO no longer the last block
  const std::vector<TBlk> blocks = Blocks(bytes);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].type, 4);
  EXPECT_EQ(blocks[2].type, 1);
  EXPECT_EQ(blocks[2].body, QByteArray(1024, '\0'));
  ExpectPeersAccept(file);
}

TEST(FlacWrite, KeepDateHoldsTheModificationTime) {
  QTemporaryDir dir;
  TFLACfile flac;
  for (bool keep : {true, false}) {
    const QString file = CopyFixture(dir, "nopadding_mono_16k.flac");
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-400);
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    TagGlobals().keepdate = keep;
    TTagData d;
    d.Fields[fldTitle] = QStringLiteral("dated");
    ASSERT_TRUE(flac.SaveToFile(file, &d));  // a rewrite: no padding to reuse
    TagGlobals().keepdate = false;
    const qint64 drift = qAbs(QFileInfo(file).lastModified().toUTC().secsTo(old));
    if (keep) {
      EXPECT_LE(drift, 1);
    } else {
      EXPECT_GT(drift, 3600);
    }
  }
}

// A rewrite that cannot be completed leaves the file exactly as it was.
TEST(FlacWrite, FailuresLeaveTheFileUntouched) {
  QTemporaryDir dir;
  TFLACfile flac;
  const QString file = CopyFixture(dir, "nopadding_mono_16k.flac");
  const QByteArray before = ReadAll(file);
  TTagData d;
  d.Fields[fldTitle] = QStringLiteral("never");
  {
    const TFileSizeLimit full(1024);  // the disk is full
    EXPECT_FALSE(flac.SaveToFile(file, &d));
  }
  EXPECT_FALSE(TagLastError().isEmpty());
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_EQ(Leftovers(file), QStringList());

  // A picture beyond the 24-bit block length cannot be stored: refused, nothing written.
  d.Pictures.push_back(Picture(3, "image/png", QString(), 0x1000000, 'p'));
  EXPECT_FALSE(flac.SaveToFile(file, &d));
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_EQ(Leftovers(file), QStringList());
}

// --- damaged files ------------------------------------------------------------------------------

TEST(FlacHostile, DamagedStreamInfoReadsAsInvalid) {
  QTemporaryDir dir;
  const QByteArray good = ReadAll(kData + "pictures.flac");
  const QString file = dir.filePath("bad.flac");
  TFLACfile flac;
  auto expectInvalid = [&](const QByteArray& bytes, const char* what) {
    SCOPED_TRACE(what);
    WriteAll(file, bytes);
    TTagData d;
    EXPECT_FALSE(flac.ReadFromFile(file, &d));
    EXPECT_FALSE(flac.Valid());
    EXPECT_EQ(flac.Samples(), 0);
    EXPECT_EQ(flac.SampleRate(), 0);
    EXPECT_EQ(flac.AudioOffset(), 0);
    EXPECT_TRUE(d.Bitrate.isEmpty());
    EXPECT_FALSE(flac.SaveToFile(file, &d));
    EXPECT_EQ(ReadAll(file), bytes);
  };
  for (qint64 cut = 0; cut < 42; cut += 5) expectInvalid(good.left(cut), "cut inside STREAMINFO");
  QByteArray b = good;
  b[5] = 0x22;  // STREAMINFO length not 34
  expectInvalid(b, "STREAMINFO length");
  b = good;
  for (int i = 18; i < 26; ++i) b[i] = 0;  // no rate, no samples
  expectInvalid(b, "empty STREAMINFO");
}

// Metadata with no sound end: cut short, a size running past the end of the file, no block marked
// last. The blocks in front of the damage are read with the stream facts; nothing is written.
TEST(FlacHostile, DamagedMetadataIsReadButNotWritten) {
  QTemporaryDir dir;
  const QByteArray good = ReadAll(kData + "pictures.flac");  // STREAMINFO, SEEKTABLE, comment, 2 pictures, padding
  qint64 audio = 0;
  const std::vector<TBlk> blocks = Blocks(good, &audio);
  qint64 commentEnd = 0;
  std::vector<qint64> pictureEnds;
  for (qint64 end = 4; const TBlk& blk : blocks) {
    end += 4 + blk.body.size();
    if (blk.type == 4) commentEnd = end;
    if (blk.type == 6) pictureEnds.push_back(end);
  }
  ASSERT_EQ(pictureEnds.size(), 2u);
  const QString file = dir.filePath("bad.flac");
  TFLACfile flac;
  auto expectRead = [&](const QByteArray& bytes, int pictures, const char* what) {
    SCOPED_TRACE(what);
    WriteAll(file, bytes);
    TTagData d;
    ASSERT_TRUE(flac.ReadFromFile(file, &d)) << TagLastError().toStdString();
    EXPECT_EQ(d.SampleRate, "22050");
    EXPECT_EQ(d.Fields[fldTitle], "Pictures");
    EXPECT_EQ(int(d.Pictures.size()), pictures);
    ExpectRefused(flac, file, d, kDamaged);
  };
  for (qint64 cut = commentEnd; cut < audio; cut += 97)  // the pictures read are those before the cut
    expectRead(good.left(cut), int(std::count_if(pictureEnds.begin(), pictureEnds.end(), [&](qint64 e) { return e <= cut; })), "cut");
  QByteArray b = good;
  b[42 + 1] = '\xFF';  // the SEEKTABLE after STREAMINFO claims 16 MiB
  b[42 + 2] = '\xFF';
  b[42 + 3] = '\xFF';
  expectRead(b, 2, "absurd length");
  // No block carries the last-block flag: the walk runs into the audio frames and stops there.
  b = good;
  for (qint64 pos = 42; pos + 4 <= audio;) {
    const auto* h = reinterpret_cast<const unsigned char*>(b.constData() + pos);
    const qint64 len = (qint64(h[1]) << 16) | (h[2] << 8) | h[3];
    b[pos] = char(b[pos] & 0x7F);
    pos += 4 + len;
  }
  expectRead(b, 2, "no last block");
}

// Some encoders declare a block shorter than its content. The walk is picked up again behind it, so
// the comment and the pictures are read; a write goes ahead only where the block is one the writer
// builds anew (comment, picture) and fills its true extent exactly, and never touches the audio.
TEST(FlacHostile, BlockDeclaredShorterThanItsContent) {
  QTemporaryDir dir;
  // mutagen_tagged.flac: STREAMINFO, SEEKTABLE (42), comment (64), picture (237), padding (536).
  const QByteArray tagged = ReadAll(kData + "mutagen_tagged.flac");
  const QByteArray seekApp = ReadAll(kData + "seek_app_24bit_48k.flac");  // APPLICATION (42), SEEKTABLE, comment
  auto shorten = [](QByteArray b, qint64 header, int by) {
    auto* h = reinterpret_cast<unsigned char*>(b.data() + header);
    SetBlockLength24(h, ReadBE24(h + 1) - by);
    return b;
  };
  // The picture moved in front of the comment, then declared 7 bytes short.
  const QByteArray picFirst = shorten(tagged.left(64) + tagged.mid(237, 299) + tagged.mid(64, 173) + tagged.mid(536), 64, 7);
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* source;
    bool writable;
  };
  const Case cases[] = {
      {"comment 4 bytes short", shorten(tagged, 64, 4), "mutagen_tagged.flac", true},
      {"comment 1 byte short", shorten(tagged, 64, 1), "mutagen_tagged.flac", true},
      {"picture before the comment 7 bytes short", picFirst, "mutagen_tagged.flac", true},
      {"application block 3 bytes short", shorten(seekApp, 42, 3), "seek_app_24bit_48k.flac", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFLACfile flac;
    TTagData ref, d;
    ASSERT_TRUE(flac.ReadFromFile(kData + c.source, &ref));
    const QString file = dir.filePath("short.flac");
    WriteAll(file, c.bytes);
    ASSERT_TRUE(flac.ReadFromFile(file, &d)) << TagLastError().toStdString();
    EXPECT_EQ(d.Fields, ref.Fields);
    ASSERT_EQ(d.Pictures.size(), ref.Pictures.size());
    for (std::size_t i = 0; i < d.Pictures.size(); ++i) EXPECT_EQ(d.Pictures[i].Data, ref.Pictures[i].Data);
    EXPECT_EQ(d.SampleRate, ref.SampleRate);
    EXPECT_EQ(d.AudioStart, ref.AudioStart);  // sizes are declared wrong, no byte is missing

    const QByteArray audio = c.bytes.mid(d.AudioStart);
    d.Fields[fldTitle] = QStringLiteral("Edited");
    if (c.writable) {
      ASSERT_TRUE(flac.SaveToFile(file, &d)) << TagLastError().toStdString();
      EXPECT_EQ(AudioPart(file), audio);
      TTagData r;
      ASSERT_TRUE(flac.ReadFromFile(file, &r));
      EXPECT_EQ(r.Fields[fldTitle], "Edited");
      EXPECT_EQ(r.Fields[fldArtist], ref.Fields[fldArtist]);
      EXPECT_EQ(r.Pictures.size(), ref.Pictures.size());
      ExpectPeersAccept(file);
      const QJsonObject m = Mutagen(file);
      if (m["ok"].toBool()) {
        EXPECT_EQ(m["tags"].toObject()["TITLE"].toArray(), QJsonArray({"Edited"}));
        EXPECT_EQ(m["pictures"].toArray().size(), qsizetype(ref.Pictures.size()));
      }
    } else {
      EXPECT_FALSE(flac.SaveToFile(file, &d));
      EXPECT_TRUE(TagLastError().contains("damaged")) << TagLastError().toStdString();
      EXPECT_FALSE(flac.RemoveFromFile(file, &d));
      EXPECT_EQ(ReadAll(file), c.bytes);
      EXPECT_FALSE(QFileInfo::exists(file + u'~'));
    }
  }
}

// Copies of mutagen_tagged.flac whose block headers declare sizes that do not match the blocks. A
// comment or picture measured by its content leads on to the audio: read and written. A size that
// runs past the end of the file hides what the true end of its block is: read, but never written.
TEST(FlacHostile, BlockSizesThatDoNotMatchTheirBlocks) {
  struct Case {
    const char* file;
    bool writable;
    bool audioFound;  // the end of the metadata is known
  };
  const Case cases[] = {
      {"damaged_zero_sizes.flac", true, true},          // comment and picture declared 0 bytes
      {"damaged_picture_short.flac", true, true},       // the picture ends inside its image data
      {"damaged_comment_long.flac", true, true},        // the comment runs over the picture's header
      {"damaged_seektable_past_end.flac", false, true}, // the block in front of the comment
      {"damaged_padding_past_end.flac", false, false},  // the last block
  };
  QTemporaryDir dir;
  TFLACfile flac;
  TTagData ref;
  ASSERT_TRUE(flac.ReadFromFile(kData + "mutagen_tagged.flac", &ref));
  const QByteArray refAudio = AudioPart(kData + "mutagen_tagged.flac");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString file = CopyFixture(dir, c.file);
    TTagData d;
    ASSERT_TRUE(flac.ReadFromFile(file, &d)) << TagLastError().toStdString();
    EXPECT_EQ(d.Fields, ref.Fields);
    EXPECT_EQ(d.ExtraFields.size(), ref.ExtraFields.size());
    ASSERT_EQ(d.Pictures.size(), 1u);
    EXPECT_EQ(d.Pictures[0].Data, ref.Pictures[0].Data);
    EXPECT_EQ(d.Pictures[0].Description, ref.Pictures[0].Description);
    EXPECT_EQ(d.SampleRate, ref.SampleRate);
    EXPECT_EQ(flac.Samples(), 22050);
    EXPECT_EQ(d.EncoderUsed, ref.EncoderUsed);
    if (c.audioFound) {
      EXPECT_EQ(d.AudioStart, ref.AudioStart);  // no byte is missing, the sizes are declared wrong
    }
    if (!c.writable) {
      ExpectRefused(flac, file, d, kDamaged);
      continue;
    }
    d.Fields[fldTitle] = QStringLiteral("Edited");
    ASSERT_TRUE(flac.SaveToFile(file, &d)) << TagLastError().toStdString();
    EXPECT_EQ(AudioPart(file), refAudio);
    TTagData back;
    ASSERT_TRUE(flac.ReadFromFile(file, &back));
    EXPECT_EQ(back.Fields[fldTitle], "Edited");
    EXPECT_EQ(back.Fields[fldArtist], "A;B");
    EXPECT_EQ(back.Pictures.size(), 1u);
    ExpectPeersAccept(file);
    const QJsonObject m = Mutagen(file);
    if (m["ok"].toBool()) {
      EXPECT_EQ(m["tags"].toObject()["TITLE"].toArray(), QJsonArray({"Edited"}));
      EXPECT_EQ(m["pictures"].toArray().size(), 1);
    }
  }
}

TEST(FlacHostile, MutatedCopiesNeverHurt) {
  QTemporaryDir dir;
  std::vector<QByteArray> seeds;
  for (const char* name : kFixtures) seeds.push_back(ReadAll(kData + name));
  std::mt19937 rng(1813u);
  const QString file = dir.filePath("m.flac");
  TFLACfile flac;
  for (int i = 0; i < 2000; ++i) {
    QByteArray b = seeds[i % seeds.size()];
    const qint64 zone = std::min<qint64>(b.size(), 9000);  // the metadata of every fixture
    for (int k = 0, n = 1 + int(rng() % 6); k < n; ++k) b[qsizetype(rng() % zone)] = char(rng());
    if (rng() % 4 == 0) b.truncate(qsizetype(rng() % b.size()));
    WriteAll(file, b);
    TTagData d;
    if (flac.ReadFromFile(file, &d) && i % 5 == 0) {
      d.Fields[fldTitle] = QStringLiteral("fuzz");
      if (flac.SaveToFile(file, &d)) {
        TTagData again;
        EXPECT_TRUE(flac.ReadFromFile(file, &again));
        EXPECT_EQ(again.Fields[fldTitle], "fuzz");
      }
    }
  }
}
