#include "formats/tag_mp4.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "app/base/codec.h"
#include "test_files.h"

using namespace zeb;

namespace {

const QString kData = QStringLiteral(ZEB_TEST_DATA "/mp4/");

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

std::uint32_t Get32(const QByteArray& b, qsizetype at) {
  return ReadBE32(reinterpret_cast<const unsigned char*>(b.constData() + at));
}
void Put32(QByteArray& b, qsizetype at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}
QByteArray BE32(std::uint32_t v) {
  QByteArray b(4, '\0');
  Put32(b, 0, v);
  return b;
}

// Offsets of the atoms along a path such as {"moov", "udta", "meta", "ilst"}: the 32-bit layouts
// the fixtures use. Returns the offset of every atom on the path, or an empty list.
std::vector<qsizetype> AtomPath(const QByteArray& b, const std::vector<QByteArray>& path) {
  std::vector<qsizetype> found;
  qsizetype start = 0, end = b.size();
  for (const QByteArray& want : path) {
    qsizetype pos = start;
    for (;;) {
      if (end - pos < 8) return {};
      const std::uint32_t size = Get32(b, pos);
      if (size < 8 || size > end - pos) return {};
      if (b.mid(pos + 4, 4) == want) break;
      pos += size;
    }
    found.push_back(pos);
    start = pos + (want == "meta" ? 12 : 8);
    end = pos + Get32(b, pos);
  }
  return found;
}

qsizetype AtomAt(const QByteArray& b, const std::vector<QByteArray>& path) {
  const auto p = AtomPath(b, path);
  return p.empty() ? -1 : p.back();
}

const std::vector<QByteArray> kStco = {"moov", "trak", "mdia", "minf", "stbl", "stco"};
const std::vector<QByteArray> kCo64 = {"moov", "trak", "mdia", "minf", "stbl", "co64"};
const std::vector<QByteArray> kIlst = {"moov", "udta", "meta", "ilst"};

// Decoded audio of a file as ffmpeg's md5 line (audio streams only: covers are video streams).
QString AudioMd5(const QString& path) {
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return "ffmpeg failed: " + p.readAllStandardError();
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What mutagen reads: item key -> text (numbers and pairs as text, covers as "cover:<format>:<size>").
QJsonObject MutagenTags(const QString& path) {
  const char* script = R"(
import json, sys
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
m = MP4(sys.argv[1])
out = {}
for k, vals in (m.tags or {}).items():
    v = vals[0] if isinstance(vals, list) else vals
    if isinstance(v, MP4Cover): v = "cover:%d:%d:%d" % (v.imageformat, len(v), len(vals))
    elif isinstance(v, MP4FreeForm): v = "ff:%d:%s" % (v.dataformat, bytes(v).hex())
    elif isinstance(v, tuple): v = "%d/%d" % v
    out[k] = str(v)
print(json.dumps(out))
)";
  QProcess py;
  py.start("/usr/bin/python3", {"-c", script, path});
  if (!py.waitForFinished(60000) || py.exitCode() != 0) {
    ADD_FAILURE() << py.readAllStandardError().constData();
    return {};
  }
  return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// Every value mutagen reads for the text and free-form items: item key -> list of texts.
QJsonObject MutagenValueLists(const QString& path) {
  const char* script = R"(
import json, sys
from mutagen.mp4 import MP4, MP4FreeForm
m = MP4(sys.argv[1])
out = {}
for k, vals in (m.tags or {}).items():
    if isinstance(vals, list) and all(isinstance(v, (str, MP4FreeForm)) for v in vals):
        out[k] = [bytes(v).decode("utf-8") if isinstance(v, MP4FreeForm) else v for v in vals]
print(json.dumps(out))
)";
  QProcess py;
  py.start("/usr/bin/python3", {"-c", script, path});
  if (!py.waitForFinished(60000) || py.exitCode() != 0) {
    ADD_FAILURE() << py.readAllStandardError().constData();
    return {};
  }
  return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'p');
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(500, 'j');

// A record with every field and every kind of extra item set.
TTagData FullRecord() {
  TTagData d;
  for (int i = 1; i <= kLastTagField; ++i) d.Fields[i] = QStringLiteral("Value %1 \u00e9\u4e2d").arg(i);
  d.Fields[fldTrack] = "3/12";
  d.Fields[fldDiscNumber] = "1/2";
  d.Fields[fldBPM] = "120";
  d.Fields[fldCompilation] = "1";
  d.ExtraFields.push_back({"MY FIELD", "Mine \u00fc", false, 1});
  d.ExtraFieldsUnknown.push_back({"BINARY", DecodeAnsi(QByteArray("\x00\x01\x81\xfe\xff", 5)), false, 0});
  d.UnknownFields.push_back({"stik", DecodeAnsi(QByteArray("\x01", 1)), false, 21});
  d.UnknownFields.push_back({"\u00a9xyz", "Unknown text", false, 1});
  d.Pictures.push_back({kJpeg, "image/jpeg", 3, 0, {}, 0, 0, 0, 0});
  d.Pictures.push_back({kPng, "image/png", 3, 0, {}, 0, 0, 0, 0});
  return d;
}

class Mp4Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // A copy of a fixture in the temporary folder.
  QString Copy(const QString& fixture) {
    const QString path = dir.filePath(fixture);
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(kData + fixture, path)) << fixture.toStdString();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
  }
  TTagData Read(const QString& path) {
    TTagData d;
    EXPECT_TRUE(mp4.ReadFromFile(path, &d)) << TagLastError().toStdString();
    return d;
  }

  QTemporaryDir dir;
  TMp4file mp4;
};

// ---------------------------------------------------------------------------------------------
// Stream properties. Checked against ffprobe and mutagen: 44 100 Hz stereo and 22 050 Hz mono AAC;
// mdhd durations 1.523 s and 2.046 s (ffprobe shows 1.5 s and 2.0 s after the edit list), rounded
// to 2 s; the bit rate is the mdat size (header included) over those whole seconds. The mono file's
// sample entry claims 2 channels, its decoder configuration (esds) 1, as ffprobe reports.

struct StreamCase {
  const char* file;
  int duration, sampleRate;
  const char* mode;
  int bitrate;
  std::int64_t audioStart, audioEnd, fileSize;
};

TEST_F(Mp4Test, StreamPropertiesOfTheFixtures) {
  const StreamCase cases[] = {
      {"bare_moovlast.m4a", 2, 44100, "Stereo", 49, 36, 12201, 13191},
      {"bare_moovfirst.m4a", 2, 44100, "Stereo", 49, 1026, 13191, 13191},
      {"title_moovfirst.m4a", 2, 44100, "Stereo", 49, 1054, 13219, 13219},
      {"tagged_moovlast.m4a", 2, 44100, "Stereo", 49, 36, 12201, 15636},
      {"mono22_moovlast.m4a", 2, 22050, "Mono", 34, 36, 8425, 9359},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.file);
    const TTagData d = Read(kData + c.file);
    EXPECT_EQ(d.Duration, c.duration);
    EXPECT_EQ(d.SampleRate, QString::number(c.sampleRate));
    EXPECT_EQ(d.Mode, c.mode);
    EXPECT_EQ(d.Bitrate, QString::number(c.bitrate));
    EXPECT_EQ(d.EncoderUsed, "MPEG-4 AAC");
    EXPECT_EQ(d.AudioStart, c.audioStart);
    EXPECT_EQ(d.AudioEnd, c.audioEnd);
    EXPECT_EQ(d.FileSize, c.fileSize);
    EXPECT_TRUE(d.TagExists);
    EXPECT_EQ(d.TagCaption2, "MP4");
  }
  EXPECT_EQ(Read(kData + "bare_moovlast.m4a").TagSize, 16);  // an empty ilst of 8 bytes
}

// Larger files are read from a head and a tail window and the movie atom is read whole when it lies
// outside them (or atom by atom when it is large). Growing the audio and padding moov with a free
// atom moves moov to every such place; the items and properties must not change.
TEST_F(Mp4Test, LargeFilesReadTheSameWhereverMoovLies) {
  struct Case {
    const char* file;
    std::uint32_t mdatPad, moovPad;
  } const cases[] = {
      {"tagged_moovlast.m4a", 200000, 0},         // moov inside the tail window
      {"tagged_moovlast.m4a", 200000, 40000},     // moov before the tail window: read whole
      {"tagged_moovlast.m4a", 200000, 3 << 20},   // moov too large to hold: atom by atom
      {"tagged_moovfirst.m4a", 200000, 40000},    // moov across the end of the head window
      {"tagged_moovfirst.m4a", 200000, 3 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " " << c.moovPad);
    const TTagData ref = Read(kData + c.file);
    const QByteArray b = ReadBytes(kData + c.file);
    QByteArray out;
    for (qsizetype pos = 0; pos + 8 <= b.size();) {
      const std::uint32_t size = Get32(b, pos);
      ASSERT_GE(size, 8u);
      QByteArray atom = b.mid(pos, size);
      if (atom.mid(4, 4) == "mdat") atom += QByteArray(c.mdatPad, '\0');
      if (atom.mid(4, 4) == "moov" && c.moovPad > 0) atom += BE32(c.moovPad) + "free" + QByteArray(c.moovPad - 8, '\0');
      Put32(atom, 0, std::uint32_t(atom.size()));
      out += atom;
      pos += size;
    }
    const QString path = dir.filePath("large.m4a");
    WriteBytes(path, out);
    const TTagData d = Read(path);
    EXPECT_EQ(d.Fields, ref.Fields);
    ASSERT_EQ(d.Pictures.size(), ref.Pictures.size());
    for (size_t i = 0; i < d.Pictures.size(); ++i) EXPECT_EQ(d.Pictures[i].Data, ref.Pictures[i].Data);
    EXPECT_EQ(d.ExtraFields.size(), ref.ExtraFields.size());
    EXPECT_EQ(d.UnknownFields.size(), ref.UnknownFields.size());
    EXPECT_EQ(d.SampleRate, ref.SampleRate);
    EXPECT_EQ(d.Mode, ref.Mode);
    EXPECT_EQ(d.Duration, ref.Duration);
    EXPECT_EQ(d.TagSize, ref.TagSize);
    EXPECT_EQ(d.AudioEnd - d.AudioStart, ref.AudioEnd - ref.AudioStart + c.mdatPad);
    EXPECT_EQ(d.FileSize, out.size());
  }
}

// Without moov/udta/meta there is no place for an item list: the stream is read, no tag exists and a
// write is refused with the file untouched. Without ftyp the file is no MP4 file.
TEST_F(Mp4Test, FileWithoutUdtaIsReadButNotWrittenAndWithoutFtypInvalid) {
  TTagData d = Read(kData + "noudta_moovlast.m4a");
  EXPECT_FALSE(d.TagExists);
  EXPECT_EQ(d.SampleRate, "44100");
  EXPECT_EQ(d.Mode, "Stereo");
  EXPECT_EQ(d.Duration, 2);
  EXPECT_EQ(d.EncoderUsed, "MPEG-4 AAC");
  const QString path = Copy("noudta_moovlast.m4a");
  const QByteArray before = ReadBytes(path);
  TTagData rec = FullRecord();
  EXPECT_FALSE(mp4.SaveToFile(path, &rec));
  EXPECT_TRUE(TagLastError().contains("moov/udta/meta")) << TagLastError().toStdString();
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_FALSE(mp4.RemoveFromFile(path, &rec));
  EXPECT_EQ(ReadBytes(path), before);

  WriteBytes(dir.filePath("x.m4a"), QByteArray("\0\0\0\x10moovxxxxxxxx", 16) + before);
  EXPECT_FALSE(mp4.ReadFromFile(dir.filePath("x.m4a"), &d));
  EXPECT_FALSE(TagLastError().isEmpty());
  EXPECT_FALSE(mp4.ReadFromFile(dir.filePath("missing.m4a"), &d));
}

// Files cut off after the movie atom (partial downloads, sample sets) hold no mdat: every item and
// the stream facts of moov are read, the bit rate is the one the decoder configuration declares,
// and a write or removal is refused as for a damaged file, the file untouched. Version 1 movie,
// track and media headers (64-bit times) give the 64-bit media duration (as mutagen and ffprobe
// read it: 97 393.07 s).
TEST_F(Mp4Test, FilesWithoutMediaDataAreReadButNotWritten) {
  const TTagData ref = Read(kData + "tagged_moovfirst.m4a");
  struct Case {
    const char* file;
    double seconds;
  } const cases[] = {
      {"nomdat_moovfirst.m4a", 67174.0 / 44100},
      {"nomdat_v1times.m4a", (67174.0 + 4294967296.0) / 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const TTagData d = Read(kData + c.file);
    EXPECT_TRUE(d.TagExists);
    EXPECT_EQ(d.Fields, ref.Fields);
    ASSERT_EQ(d.Pictures.size(), 2u);
    EXPECT_EQ(d.Pictures[1].Data, ref.Pictures[1].Data);
    EXPECT_EQ(d.ExtraFields.size(), ref.ExtraFields.size());
    EXPECT_EQ(d.UnknownFields.size(), ref.UnknownFields.size());
    EXPECT_EQ(d.TagSize, ref.TagSize);
    EXPECT_EQ(d.SampleRate, "44100");
    EXPECT_EQ(d.Mode, "Stereo");
    EXPECT_NEAR(mp4.DurationSeconds(), c.seconds, 0.001);
    EXPECT_EQ(d.Bitrate, "64");  // the esds average of 63 848 bit/s
    EXPECT_EQ(d.AudioStart, 0);
    EXPECT_EQ(d.AudioEnd, 0);

    const QString path = Copy(c.file);
    const QByteArray before = ReadBytes(path);
    for (bool removal : {false, true}) {
      TTagData w = d;
      w.Fields[fldTitle] = "New";  // fits the free atom: even an in-place write is refused
      EXPECT_FALSE(removal ? mp4.RemoveFromFile(path, &w) : mp4.SaveToFile(path, &w));
      EXPECT_TRUE(TagLastError().contains("damaged")) << TagLastError().toStdString();
      EXPECT_EQ(ReadBytes(path), before);
      EXPECT_EQ(Leftovers(path), QStringList());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Reading what mutagen wrote (tests/data/make_mp4_fixtures.py).

TEST_F(Mp4Test, ReadsEveryItemKindMutagenWrote) {
  for (const char* file : {"tagged_moovlast.m4a", "tagged_moovfirst.m4a"}) {
    SCOPED_TRACE(file);
    const TTagData d = Read(kData + file);
    const auto& f = d.Fields;
    EXPECT_EQ(f[fldTitle], "Title \u00e9\u4e2d");
    EXPECT_EQ(f[fldArtist], "Artist");
    EXPECT_EQ(f[fldAlbum], "Album");
    EXPECT_EQ(f[fldComment], "Comment");
    EXPECT_EQ(f[fldYear], "2001");
    EXPECT_EQ(f[fldEncodedBy], "Encoder");
    EXPECT_EQ(f[fldGenre], "Jazz");
    EXPECT_EQ(f[fldTrack], "3/12");
    EXPECT_EQ(f[fldDiscNumber], "1/2");
    EXPECT_EQ(f[fldComposer], "Composer");
    EXPECT_EQ(f[fldCompilation], "1");
    EXPECT_EQ(f[fldBPM], "120");
    EXPECT_EQ(f[fldContentGroup], "Grouping");
    EXPECT_EQ(f[fldCopyright], "Copyright");
    EXPECT_EQ(f[fldAlbumArtist], "Album Artist");
    EXPECT_EQ(f[fldLyrics], "Line one\rLine two");
    EXPECT_EQ(f[fldSubtitle], "Description");
    EXPECT_EQ(f[fldSortArtist], "Sort Artist");
    EXPECT_EQ(f[fldSortAlbum], "Sort Album");
    EXPECT_EQ(f[fldSortAlbumArtist], "Sort Album Artist");
    EXPECT_EQ(f[fldSortTitle], "Sort Title");
    EXPECT_EQ(f[fldSortComposer], "Sort Composer");
    EXPECT_EQ(f[fldMood], "Calm");
    EXPECT_EQ(f[fldStyles], "Bebop");  // STYLE reads into the styles field
    ASSERT_EQ(d.ExtraFields.size(), 1u);
    EXPECT_EQ(d.ExtraFields[0].ID, "MY FIELD");
    EXPECT_EQ(d.ExtraFields[0].Data, "Mine \u00fc");
    ASSERT_EQ(d.ExtraFieldsUnknown.size(), 1u);
    EXPECT_EQ(d.ExtraFieldsUnknown[0].ID, "BINARY");
    EXPECT_EQ(d.ExtraFieldsUnknown[0].flag, 0);
    EXPECT_EQ(EncodeAnsi(d.ExtraFieldsUnknown[0].Data), QByteArray("\x00\x01\xfe\xff", 4));
    ASSERT_EQ(d.UnknownFields.size(), 2u);
    EXPECT_EQ(d.UnknownFields[0].ID, "stik");
    EXPECT_EQ(d.UnknownFields[0].flag, 21);
    EXPECT_EQ(d.UnknownFields[1].ID, "\u00a9xyz");
    EXPECT_EQ(d.UnknownFields[1].Data, "Unknown text");
    ASSERT_EQ(d.Pictures.size(), 2u);
    EXPECT_EQ(d.Pictures[0].mime, "image/jpg");
    EXPECT_TRUE(d.Pictures[0].Data.startsWith("\xFF\xD8"));
    EXPECT_EQ(d.Pictures[1].mime, "image/png");
    EXPECT_TRUE(d.Pictures[1].Data.startsWith("\x89PNG"));
    EXPECT_EQ(d.Pictures[0].ptype, 3);
  }
}

// An item with several data atoms (mutagen's value lists) reads as one value joined with ";", as
// repeated Vorbis comments do; an extra free-form item keeps one entry per value.
TEST_F(Mp4Test, SeveralDataAtomsReadAsOneJoinedValue) {
  const TTagData d = Read(kData + "multivalue.m4a");
  const auto& f = d.Fields;
  EXPECT_EQ(f[fldTitle], "Title one;Title two");
  EXPECT_EQ(f[fldArtist], "Artist one;Artist two;Artist three");
  EXPECT_EQ(f[fldAlbumArtist], "Album artist one;Album artist two");
  EXPECT_EQ(f[fldAlbum], "Album; with a semicolon");
  EXPECT_EQ(f[fldComposer], "Composer one;Composer two");
  EXPECT_EQ(f[fldGenre], "Jazz;Funk");
  EXPECT_EQ(f[fldComment], "Comment one;Comment two");
  EXPECT_EQ(f[fldMood], "Calm;Bright");
  ASSERT_EQ(d.ExtraFields.size(), 2u);
  EXPECT_EQ(d.ExtraFields[0].Data, "Mine one");
  EXPECT_EQ(d.ExtraFields[1].Data, "Mine two");
}

// Names and genre-like fields are written as one data atom per ";"-separated value, so that a file
// read, changed elsewhere and written keeps the value lists other readers see; prose (the comment)
// and the title stay one value, and a value without ";" is never split.
TEST_F(Mp4Test, SeveralValuesRoundTripAsMutagenSeesThem) {
  const QString path = Copy("multivalue.m4a");
  const QJsonObject before = MutagenValueLists(path);
  TTagData d = Read(path);
  d.Fields[fldYear] = "2024";
  ASSERT_TRUE(mp4.SaveToFile(path, &d)) << TagLastError().toStdString();
  const QJsonObject after = MutagenValueLists(path);
  for (const char* key : {"\u00a9ART", "aART", "\u00a9wrt", "\u00a9gen", "\u00a9alb", "----:com.apple.iTunes:MOOD",
                          "----:com.apple.iTunes:MY FIELD"}) {
    EXPECT_EQ(after[key], before[key]) << key;
  }
  EXPECT_EQ(after["\u00a9nam"].toArray(), QJsonArray{"Title one;Title two"});
  EXPECT_EQ(after["\u00a9cmt"].toArray(), QJsonArray{"Comment one;Comment two"});
  EXPECT_EQ(after["\u00a9day"].toArray(), QJsonArray{"2024"});
  const TTagData again = Read(path);
  EXPECT_EQ(again.Fields, d.Fields);

  // Item by item: the data atoms a value is written as.
  auto dataAtoms = [](int field, const QString& value) {
    TTagData t;
    t.Fields[field] = value;
    return int(TMp4file::BuildItemList(&t).count("data"));
  };
  EXPECT_EQ(dataAtoms(fldArtist, "A;B"), 2);
  EXPECT_EQ(dataAtoms(fldArtist, "AC/DC"), 1);
  EXPECT_EQ(dataAtoms(fldArtist, "A;;B;"), 2);  // empty values are dropped
  EXPECT_EQ(dataAtoms(fldArtist, ";"), 1);      // nothing but separators: kept as it is
  EXPECT_EQ(dataAtoms(fldGenre, "Jazz;Funk;Soul"), 3);
  EXPECT_EQ(dataAtoms(fldStyles, "Bebop;Cool"), 2);
  EXPECT_EQ(dataAtoms(fldContentGroup, "Live;Demo"), 2);  // read from ©grp, written as CONTENTGROUP
  EXPECT_EQ(dataAtoms(fldTitle, "A;B"), 1);
  EXPECT_EQ(dataAtoms(fldComment, "Great; live"), 1);
}

// ---------------------------------------------------------------------------------------------
// Stream facts of the audio codecs MP4 carries. The expected values are ffprobe's (rate, channels,
// bits where it reports them); the duration is the media header's. HE-AAC reports the rate after
// SBR and two channels for one coded channel unless the configuration rules out parametric stereo,
// as ffprobe (and mutagen) do. The sample entry of the 96 kHz files holds 0 in its 16.16 rate field.

TEST_F(Mp4Test, StreamFactsOfEveryAudioCodec) {
  struct Case {
    const char* file;
    const char* codec;
    const char* encoder;
    int sampleRate, channels, bits;
    double seconds;
  } const cases[] = {
      {"bare_moovfirst.m4a", "AAC", "MPEG-4 AAC", 44100, 2, 16, 1.523},
      {"aac_22k_short.m4a", "AAC", "MPEG-4 AAC", 22050, 1, 16, 0.346},  // says "no SBR" explicitly
      {"heaac_explicit.m4a", "AAC", "MPEG-4 HE-AAC", 44100, 2, 16, 0.346},
      {"heaacv2_explicit.m4a", "AAC", "MPEG-4 HE-AAC v2", 44100, 2, 16, 0.346},
      {"heaac_backcompat.m4a", "AAC", "MPEG-4 HE-AAC", 44100, 2, 16, 0.346},
      {"als_22k.m4a", "ALS", "MPEG-4 ALS", 22050, 1, 16, 0.346},
      {"alac_96k.m4a", "ALAC", "Apple Lossless", 96000, 2, 16, 0.2},
      {"flac_96k_24bit.m4a", "FLAC", "FLAC", 96000, 1, 24, 0.1},
      {"ac3_44k.m4a", "AC-3", "AC-3", 44100, 2, 16, 0.313},
      {"eac3_32k_mono.m4a", "E-AC-3", "E-AC-3", 32000, 1, 16, 0.336},
      {"opus_mono.m4a", "Opus", "Opus", 48000, 1, 0, 0.3065},
      {"mp3_22k.m4a", "MP3", "MPEG Audio Layer 3", 22050, 1, 16, 0.350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const TTagData d = Read(kData + c.file);
    EXPECT_EQ(mp4.Codec(), c.codec);
    EXPECT_EQ(d.EncoderUsed, c.encoder);
    EXPECT_EQ(d.SampleRate, QString::number(c.sampleRate));
    EXPECT_EQ(mp4.Channels(), c.channels);
    EXPECT_EQ(d.Mode, c.channels == 1 ? "Mono" : "Stereo");
    EXPECT_EQ(d.Bits, c.bits);
    EXPECT_NEAR(mp4.DurationSeconds(), c.seconds, 0.002);
  }
}

// The audio of the other codecs takes a tag like AAC does: written, read back by mutagen, the
// stream facts and the decoded audio unchanged.
TEST_F(Mp4Test, OtherCodecsTakeATag) {
  for (const char* file : {"alac_96k.m4a", "flac_96k_24bit.m4a", "ac3_44k.m4a", "opus_mono.m4a", "mp3_22k.m4a"}) {
    SCOPED_TRACE(file);
    const QString path = Copy(file);
    const QString md5 = AudioMd5(path);
    TTagData d = Read(path);
    const TTagData before = d;
    d.Fields[fldTitle] = "Retitled \u00e9";
    d.Fields[fldArtist] = "One;Two";
    ASSERT_TRUE(mp4.SaveToFile(path, &d)) << TagLastError().toStdString();
    const TTagData r = Read(path);
    EXPECT_EQ(r.Fields[fldTitle], d.Fields[fldTitle]);
    EXPECT_EQ(r.SampleRate, before.SampleRate);
    EXPECT_EQ(r.Bits, before.Bits);
    EXPECT_EQ(r.EncoderUsed, before.EncoderUsed);
    EXPECT_EQ(MutagenValueLists(path)["\u00a9ART"].toArray(), (QJsonArray{"One", "Two"}));
    EXPECT_EQ(AudioMd5(path), md5);
  }
}

// ---------------------------------------------------------------------------------------------
// Writing.

TEST_F(Mp4Test, EveryItemKindSurvivesARoundTrip) {
  for (const char* file : {"bare_moovlast.m4a", "bare_moovfirst.m4a"}) {
    SCOPED_TRACE(file);
    const QString path = Copy(file);
    TTagData in = FullRecord();
    ASSERT_TRUE(mp4.SaveToFile(path, &in)) << TagLastError().toStdString();
    EXPECT_TRUE(in.TagExists);
    EXPECT_EQ(in.FileSize, QFile(path).size());
    const TTagData out = Read(path);
    for (int i = 1; i <= kLastTagField; ++i) EXPECT_EQ(out.Fields[i], in.Fields[i]) << "field " << i;
    ASSERT_EQ(out.ExtraFields.size(), 1u);
    EXPECT_EQ(out.ExtraFields[0].ID, "MY FIELD");
    EXPECT_EQ(out.ExtraFields[0].Data, in.ExtraFields[0].Data);
    ASSERT_EQ(out.ExtraFieldsUnknown.size(), 1u);
    EXPECT_EQ(EncodeAnsi(out.ExtraFieldsUnknown[0].Data), QByteArray("\x00\x01\x81\xfe\xff", 5));  // byte-exact
    ASSERT_EQ(out.UnknownFields.size(), 2u);
    EXPECT_EQ(out.UnknownFields[0].ID, "stik");
    EXPECT_EQ(out.UnknownFields[0].flag, 21);
    EXPECT_EQ(EncodeAnsi(out.UnknownFields[0].Data), QByteArray("\x01", 1));
    EXPECT_EQ(out.UnknownFields[1].ID, "\u00a9xyz");
    ASSERT_EQ(out.Pictures.size(), 2u);
    EXPECT_EQ(out.Pictures[0].Data, kJpeg);
    EXPECT_EQ(out.Pictures[0].mime, "image/jpg");
    EXPECT_EQ(out.Pictures[1].Data, kPng);
    EXPECT_EQ(out.Pictures[1].mime, "image/png");
    EXPECT_EQ(out.TagSize, in.TagSize);
  }
}

TEST_F(Mp4Test, ItemLayoutAndValueRules) {
  auto itemValue = [](const QByteArray& list, const QByteArray& name) {
    const qsizetype at = list.indexOf(name);
    return at < 4 ? QByteArray() : list.mid(at + 4 + 16, Get32(list, at - 4) - 24);
  };
  TTagData d;
  d.Fields[fldTrack] = "3/12";
  d.Fields[fldDiscNumber] = "7";
  EXPECT_EQ(itemValue(TMp4file::BuildItemList(&d), "trkn"), QByteArray("\0\0\0\x03\0\x0C\0\0", 8));
  EXPECT_EQ(itemValue(TMp4file::BuildItemList(&d), "disk"), QByteArray("\0\0\0\x07\0\0\0\0", 8));
  d = {};
  d.Fields[fldBPM] = "0";
  d.Fields[fldCompilation] = "yes";
  EXPECT_TRUE(TMp4file::BuildItemList(&d).isEmpty());  // no tmpo, no cpil, hence no list
  d.Fields[fldBPM] = "abc";
  EXPECT_TRUE(TMp4file::BuildItemList(&d).isEmpty());
  EXPECT_TRUE(TMp4file::BuildItemList(nullptr).isEmpty());

  // Values read back through a real file: a written gnre, a track without number, a tmpo of 0.
  const QString path = Copy("bare_moovfirst.m4a");
  d = {};
  d.Fields[fldTrack] = "0/12";
  d.UnknownFields.push_back({"gnre", DecodeAnsi(QByteArray("\x00\x12", 2)), false, 0});
  d.UnknownFields.push_back({"tmpo", DecodeAnsi(QByteArray("\x00\x00", 2)), false, 21});
  d.UnknownFields.push_back({"toolong", "x", false, 1});  // not four bytes: never written
  ASSERT_TRUE(mp4.SaveToFile(path, &d));
  TTagData r = Read(path);
  EXPECT_EQ(r.Fields[fldTrack], "/12");
  EXPECT_EQ(r.Fields[fldGenre], "Rock");
  EXPECT_EQ(r.Fields[fldBPM], "");
  EXPECT_TRUE(r.UnknownFields.empty());

  // STYLE / THEME / REMIXEDBY and ©grp, ©ope, desc are read under their fields and written back
  // under the names of those fields.
  d = {};
  d.ExtraFields.push_back({"x", "y", false, 1});
  d.UnknownFields.push_back({"\u00a9grp", "Group", false, 1});
  ASSERT_TRUE(mp4.SaveToFile(path, &d));
  r = Read(path);
  EXPECT_EQ(r.Fields[fldContentGroup], "Group");
  const QByteArray list = TMp4file::BuildItemList(&r);
  EXPECT_TRUE(list.contains("CONTENTGROUP"));
  EXPECT_FALSE(list.contains("\xA9grp"));
  ASSERT_TRUE(mp4.SaveToFile(path, &r));
  r = Read(path);
  EXPECT_EQ(r.Fields[fldContentGroup], "Group");
}

TEST_F(Mp4Test, InPlaceWriteUsesTheFreeReserveAndMovesNothing) {
  for (const char* file : {"tagged_moovlast.m4a", "tagged_moovfirst.m4a"}) {
    SCOPED_TRACE(file);
    const QString path = Copy(file);
    const QByteArray before = ReadBytes(path);
    const QString md5 = AudioMd5(path);
    TTagData d = Read(path);
    d.Fields[fldTitle] += " a little longer";
    ASSERT_TRUE(mp4.SaveToFile(path, &d)) << TagLastError().toStdString();
    EXPECT_TRUE(mp4.LastWriteInPlace());
    const QByteArray after = ReadBytes(path);
    ASSERT_EQ(after.size(), before.size());
    const qsizetype ilst = AtomAt(before, kIlst);
    const qsizetype meta = AtomAt(before, {"moov", "udta", "meta"});
    const qsizetype metaEnd = meta + Get32(before, meta);
    EXPECT_EQ(after.left(ilst), before.left(ilst));
    EXPECT_EQ(after.mid(metaEnd), before.mid(metaEnd));
    // The free atom after the list shrank by exactly the growth.
    const qsizetype newIlstSize = Get32(after, ilst);
    EXPECT_EQ(after.mid(ilst + newIlstSize + 4, 4), "free");
    EXPECT_EQ(Get32(before, ilst) + Get32(before, ilst + Get32(before, ilst)),
              newIlstSize + Get32(after, ilst + newIlstSize));
    EXPECT_EQ(Read(path).Fields[fldTitle], d.Fields[fldTitle]);
    EXPECT_EQ(AudioMd5(path), md5);
  }
}

TEST_F(Mp4Test, RewriteGrowsContainersMovesChunkOffsetsAndLeavesAReserve) {
  struct Case {
    const char* file;
    bool moovFirst;
  };
  for (const Case c : {Case{"bare_moovfirst.m4a", true}, Case{"bare_moovlast.m4a", false},
                       Case{"title_moovfirst.m4a", true}, Case{"tagged_moovfirst.m4a", true}}) {
    SCOPED_TRACE(c.file);
    const QString path = Copy(c.file);
    const QByteArray before = ReadBytes(path);
    const QString md5 = AudioMd5(path);
    TTagData d = FullRecord();
    d.Pictures[0].Data += QByteArray(4000, 'x');  // too large for any reserve
    ASSERT_TRUE(mp4.SaveToFile(path, &d)) << TagLastError().toStdString();
    EXPECT_FALSE(mp4.LastWriteInPlace());
    EXPECT_EQ(Leftovers(path), QStringList());
    const QByteArray after = ReadBytes(path);
    const std::int64_t delta = after.size() - before.size();
    EXPECT_EQ(Get32(after, AtomAt(after, {"moov"})), Get32(before, AtomAt(before, {"moov"})) + delta);
    const std::uint32_t oldOffset = Get32(before, AtomAt(before, kStco) + 16);
    const std::uint32_t newOffset = Get32(after, AtomAt(after, kStco) + 16);
    EXPECT_EQ(newOffset, c.moovFirst ? oldOffset + delta : oldOffset);
    const qsizetype ilst = AtomAt(after, kIlst);
    const qsizetype next = ilst + Get32(after, ilst);
    if (c.moovFirst) {
      EXPECT_EQ(after.mid(next + 4, 4), "free");
      EXPECT_EQ(Get32(after, next), 512u + 8u);
    } else {
      EXPECT_EQ(next, after.size());  // moov last: no reserve, offsets untouched
      EXPECT_EQ(after.left(AtomAt(before, {"moov"})), before.left(AtomAt(before, {"moov"})));
    }
    EXPECT_EQ(AudioMd5(path), md5);
    EXPECT_EQ(Read(path).Pictures.size(), 2u);

    // The next write that fits goes into the new reserve.
    d.Fields[fldTitle] = "Short";
    d.Pictures.pop_back();
    ASSERT_TRUE(mp4.SaveToFile(path, &d));
    EXPECT_EQ(mp4.LastWriteInPlace(), c.moovFirst);
    EXPECT_EQ(AudioMd5(path), md5);
  }
}

TEST_F(Mp4Test, RemovalDropsEveryItemAndKeepsTheAudio) {
  for (const char* file : {"tagged_moovlast.m4a", "tagged_moovfirst.m4a", "title_moovfirst.m4a"}) {
    SCOPED_TRACE(file);
    const QString path = Copy(file);
    const QString md5 = AudioMd5(path);
    TTagData d = Read(path);
    ASSERT_TRUE(mp4.RemoveFromFile(path, &d)) << TagLastError().toStdString();
    EXPECT_FALSE(d.TagExists);
    EXPECT_EQ(d.TagSize, 0);
    EXPECT_TRUE(d.TagCaption2.isEmpty());
    EXPECT_EQ(d.FileSize, QFile(path).size());
    const TTagData r = Read(path);
    EXPECT_FALSE(r.TagExists);
    for (int i = 1; i <= kLastTagField; ++i) EXPECT_TRUE(r.Fields[i].isEmpty()) << i;
    EXPECT_TRUE(r.Pictures.empty());
    EXPECT_TRUE(r.UnknownFields.empty());
    EXPECT_EQ(AudioMd5(path), md5);
    EXPECT_TRUE(MutagenTags(path).isEmpty());
    // Writing again after a removal works from the reserve the removal left.
    TTagData again;
    again.Fields[fldTitle] = "Back";
    ASSERT_TRUE(mp4.SaveToFile(path, &again));
    EXPECT_EQ(Read(path).Fields[fldTitle], "Back");
    EXPECT_EQ(AudioMd5(path), md5);
  }
}

TEST_F(Mp4Test, KeepDateKeepsTheModificationTime) {
  const TTagGlobals saved = TagGlobals();
  TagGlobals().keepdate = true;
  for (const char* file : {"tagged_moovfirst.m4a", "bare_moovfirst.m4a"}) {  // in place, rewrite
    const QString path = Copy(file);
    const QDateTime old = QDateTime::currentDateTime().addDays(-10);
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    TTagData d;
    d.Fields[fldTitle] = "Dated";
    ASSERT_TRUE(mp4.SaveToFile(path, &d));
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch()) << file;
  }
  TagGlobals() = saved;
}

// ---------------------------------------------------------------------------------------------
// Interoperability: mutagen reads what we write.

TEST_F(Mp4Test, MutagenReadsWhatWeWrite) {
  for (const char* file : {"bare_moovlast.m4a", "tagged_moovfirst.m4a"}) {
    SCOPED_TRACE(file);
    const QString path = Copy(file);
    TTagData d = FullRecord();
    ASSERT_TRUE(mp4.SaveToFile(path, &d));
    const QJsonObject t = MutagenTags(path);
    EXPECT_EQ(t["\u00a9nam"].toString(), d.Fields[fldTitle]);
    EXPECT_EQ(t["\u00a9ART"].toString(), d.Fields[fldArtist]);
    EXPECT_EQ(t["aART"].toString(), d.Fields[fldAlbumArtist]);
    EXPECT_EQ(t["\u00a9lyr"].toString(), d.Fields[fldLyrics]);
    EXPECT_EQ(t["soco"].toString(), d.Fields[fldSortComposer]);
    EXPECT_EQ(t["trkn"].toString(), "3/12");
    EXPECT_EQ(t["disk"].toString(), "1/2");
    EXPECT_EQ(t["tmpo"].toString(), "120");
    EXPECT_EQ(t["cpil"].toString(), "True");
    EXPECT_EQ(t["----:com.apple.iTunes:MOOD"].toString(),
              "ff:1:" + QString::fromLatin1(d.Fields[fldMood].toUtf8().toHex()));
    EXPECT_EQ(t["----:com.apple.iTunes:MY FIELD"].toString(),
              "ff:1:" + QString::fromLatin1(QString("Mine \u00fc").toUtf8().toHex()));
    EXPECT_EQ(t["----:com.apple.iTunes:BINARY"].toString(), "ff:0:000181feff");
    EXPECT_EQ(t["stik"].toString(), "1");
    EXPECT_EQ(t["covr"].toString(), QString("cover:13:%1:2").arg(kJpeg.size()));
  }
}

// ---------------------------------------------------------------------------------------------
// Layouts: 64-bit chunk offsets are moved; layouts the rewrite cannot carry are refused untouched.

// bare_moovfirst.m4a with its stco table turned into co64 (each entry 8 bytes, parents grown).
QByteArray WithCo64(QByteArray b) {
  const auto path = AtomPath(b, kStco);
  const qsizetype stco = path.back();
  const std::uint32_t count = Get32(b, stco + 12);
  const qsizetype grow = qsizetype(count) * 4;
  QByteArray co64 = BE32(16 + count * 8) + "co64" + QByteArray(4, '\0') + BE32(count);
  for (std::uint32_t i = 0; i < count; ++i)
    co64 += BE32(0) + BE32(Get32(b, stco + 16 + 4 * i) + std::uint32_t(grow));  // mdat moves too
  b.replace(stco, Get32(b, stco), co64);
  for (std::size_t i = 0; i + 1 < path.size(); ++i) Put32(b, path[i], Get32(b, path[i]) + grow);
  return b;
}

TEST_F(Mp4Test, Co64ChunkOffsetsMoveWithTheRewrite) {
  const QString path = dir.filePath("co64.m4a");
  const QByteArray before = WithCo64(ReadBytes(kData + "bare_moovfirst.m4a"));
  WriteBytes(path, before);
  const QString md5 = AudioMd5(kData + "bare_moovfirst.m4a");
  ASSERT_EQ(AudioMd5(path), md5);  // the converted file itself is sound
  TTagData d = FullRecord();
  ASSERT_TRUE(mp4.SaveToFile(path, &d)) << TagLastError().toStdString();
  const QByteArray after = ReadBytes(path);
  const std::int64_t delta = after.size() - before.size();
  ASSERT_GT(delta, 0);
  EXPECT_EQ(Get32(after, AtomAt(after, kCo64) + 20), Get32(before, AtomAt(before, kCo64) + 20) + delta);
  EXPECT_EQ(AudioMd5(path), md5);
  ASSERT_TRUE(mp4.RemoveFromFile(path, &d));
  EXPECT_EQ(AudioMd5(path), md5);
}

// Grows the sizes of the atoms at the given offsets by n.
void Grow(QByteArray& b, const std::vector<qsizetype>& at, std::uint32_t n) {
  for (qsizetype p : at) Put32(b, p, Get32(b, p) + n);
}

TEST_F(Mp4Test, LayoutsTheRewriteCannotCarryAreRefusedUntouched) {
  const QByteArray base = ReadBytes(kData + "title_moovlast.m4a");  // moov, udta, meta end the file
  const auto meta = AtomPath(base, {"moov", "udta", "meta"});
  struct Case {
    const char* name;
    const char* why;  // a word of the error text
    std::function<QByteArray()> make;
  };
  const Case cases[] = {
      {"atom after ilst in meta", "after the item list",
       [&] {
         QByteArray b = base;
         Grow(b, meta, 12);
         return b + BE32(12) + "xtra" + "abcd";
       }},
      {"64-bit moov size", "64-bit",
       [&] {
         QByteArray b = base;
         const qsizetype moov = meta[0];
         const std::uint32_t size = Get32(b, moov) + 8;
         b.replace(moov, 8, BE32(1) + "moov" + BE32(0) + BE32(size));
         return b;
       }},
      {"fragmented (moof)", "Fragmented", [&] { return base + BE32(16) + "moof" + BE32(8) + "mfhd"; }},
      {"damaged: meta child runs past meta", "damaged",
       [&] {
         QByteArray b = base;
         Put32(b, AtomAt(b, kIlst), 0x7FFF);
         return b;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath("refused.m4a");
    const QByteArray bytes = c.make();
    WriteBytes(path, bytes);
    TTagData d = FullRecord();
    EXPECT_FALSE(mp4.SaveToFile(path, &d));
    EXPECT_TRUE(TagLastError().contains(c.why)) << TagLastError().toStdString();
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_FALSE(mp4.RemoveFromFile(path, &d) && ReadBytes(path) != bytes);
    EXPECT_EQ(Leftovers(path), QStringList());
  }
}

// Layouts other writers and damaged copies leave: every item and stream property that is intact is
// read; a write goes ahead where the layout is sound and is refused, the file untouched, where an
// atom had to be cut short or skipped.
TEST_F(Mp4Test, UnusualLayoutsReadWhatIsIntactAndRefuseOnlyUnsafeWrites) {
  const QByteArray last = ReadBytes(kData + "title_moovlast.m4a");    // mdat, then moov ending in udta/meta/ilst
  const QByteArray first = ReadBytes(kData + "title_moovfirst.m4a");  // moov, then mdat last
  const QByteArray tagged = ReadBytes(kData + "tagged_moovlast.m4a");  // ilst and a free atom end the file
  const qsizetype mdat = AtomAt(first, {"mdat"});
  // An atom put into moov in front of udta (moov is last, so no chunk offset moves).
  auto beforeUdta = [&](const QByteArray& atom) {
    QByteArray b = last;
    const qsizetype udta = AtomAt(b, {"moov", "udta"});
    Grow(b, {AtomAt(b, {"moov"})}, std::uint32_t(atom.size()));
    return b.insert(udta, atom);
  };
  struct Case {
    const char* name;
    QByteArray bytes;
    QByteArray source;  // the intact file whose items must be read
    bool writable;
    std::int64_t audioEnd;  // 0: as the source
  };
  const Case cases[] = {
      {"ilst last in meta, udta, moov and file; mdat before moov", last, last, true, 0},
      {"moov first, the file cut inside mdat", first.left(first.size() - 5000), first, false, first.size() - 5000},
      {"moov last, the file cut inside the free atom after ilst", tagged.left(tagged.size() - 200), tagged, false, 0},
      {"64-bit mdat size past the cut end",
       first.left(mdat) + BE32(1) + "mdat" + BE32(0) + BE32(Get32(first, mdat) + 8) +
           first.mid(mdat + 8, 3000),
       first, false, mdat + 16 + 3000},
      {"64-bit size of a last atom cut off", first + BE32(1) + "free" + BE32(0), first, false, 0},
      {"size 0 inside moov", beforeUdta(BE32(0) + "free"), last, false, 0},
      {"size 4 inside moov (a walk would loop)", beforeUdta(BE32(4) + "junk"), last, false, 0},
      {"size below a 64-bit header inside moov", beforeUdta(BE32(1) + "junk" + BE32(0) + BE32(9)), last, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTagData ref = Read(kData + (c.source == last ? "title_moovlast.m4a" : c.source == first ? "title_moovfirst.m4a"
                                                                                              : "tagged_moovlast.m4a"));
    const QString path = dir.filePath("layout.m4a");
    WriteBytes(path, c.bytes);
    const TTagData d = Read(path);
    EXPECT_EQ(d.Fields, ref.Fields);
    EXPECT_EQ(d.Pictures.size(), ref.Pictures.size());
    EXPECT_EQ(d.ExtraFields.size(), ref.ExtraFields.size());
    EXPECT_EQ(d.SampleRate, "44100");
    EXPECT_EQ(d.Mode, "Stereo");
    EXPECT_EQ(d.Duration, 2);
    EXPECT_EQ(d.AudioStart, ref.AudioStart);
    EXPECT_EQ(d.AudioEnd, c.audioEnd ? c.audioEnd : ref.AudioEnd);

    TTagData w = d;
    w.Fields[fldTitle] = "Edited title that is longer than the old one";
    if (c.writable) {
      const QString md5 = AudioMd5(path);
      ASSERT_TRUE(mp4.SaveToFile(path, &w)) << TagLastError().toStdString();
      EXPECT_EQ(Read(path).Fields[fldTitle], w.Fields[fldTitle]);
      EXPECT_EQ(MutagenTags(path).value("\u00a9nam").toString(), w.Fields[fldTitle]);
      EXPECT_EQ(AudioMd5(path), md5);
    } else {
      EXPECT_FALSE(mp4.SaveToFile(path, &w));
      EXPECT_TRUE(TagLastError().contains("damaged")) << TagLastError().toStdString();
      EXPECT_EQ(ReadBytes(path), c.bytes);
      EXPECT_FALSE(mp4.RemoveFromFile(path, &w));
      EXPECT_EQ(ReadBytes(path), c.bytes);
    }
    EXPECT_FALSE(QFile::exists(path + "~"));
  }
}

TEST_F(Mp4Test, ChunkOffsetsThatWouldOutgrowStcoAreRefused) {
  QByteArray bytes = ReadBytes(kData + "bare_moovfirst.m4a");
  Put32(bytes, AtomAt(bytes, kStco) + 16, 0xFFFFFF00u);  // moving it by the new list overflows 32 bits
  const QString path = dir.filePath("stco.m4a");
  WriteBytes(path, bytes);
  TTagData d = FullRecord();
  EXPECT_FALSE(mp4.SaveToFile(path, &d));
  EXPECT_TRUE(TagLastError().contains("stco")) << TagLastError().toStdString();
  EXPECT_EQ(ReadBytes(path), bytes);
  EXPECT_EQ(Leftovers(path), QStringList());
}

// ---------------------------------------------------------------------------------------------
// Hostile data: nothing crashes or hangs; writes either succeed into a readable file or refuse.

TEST_F(Mp4Test, CraftedAtomSizesAreBounded) {
  const QByteArray ftyp = BE32(16) + "ftypM4A " + BE32(0);
  const QByteArray tagged = ReadBytes(kData + "tagged_moovfirst.m4a");
  const qsizetype ilst = AtomAt(tagged, kIlst);
  const qsizetype firstItem = ilst + 8;
  auto patched = [&](qsizetype at, QByteArray bytes) {
    QByteArray b = tagged;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  const QByteArray cases[] = {
      QByteArray(),
      ftyp,
      ftyp.left(10),
      ftyp + BE32(0) + "moov",                                  // size 0: to the end
      ftyp + BE32(1) + "moov",                                  // 64-bit size cut off
      ftyp + BE32(1) + "moov" + BE32(0xFFFFFFFF) + BE32(0xFFFFFFF0),  // huge 64-bit size
      ftyp + BE32(1) + "moov" + BE32(0) + BE32(3),              // 64-bit size below its header
      ftyp + BE32(0xFFFFFFFF) + "moov",
      ftyp + BE32(4) + "moov",
      ftyp + BE32(8) + "mdat" + BE32(24) + "moov" + BE32(16) + "udta" + BE32(8) + "meta",
      tagged.left(tagged.size() / 2),
      tagged.left(ilst + 20),
      patched(firstItem, BE32(0)),
      patched(firstItem, BE32(1)),
      patched(firstItem, BE32(0xFFFFFFFF)),
      patched(firstItem + 8, BE32(0xFFFF)),                     // data atom runs past its item
      patched(firstItem + 8, BE32(3)),
      patched(AtomAt(tagged, {"moov", "trak", "mdia", "minf", "stbl", "stsd"}) + 12, BE32(0xFFFFFFFF)),
      patched(AtomAt(tagged, kStco) + 12, BE32(0x7FFFFFFF)),    // entry count far beyond the table
  };
  int i = 0;
  for (const QByteArray& bytes : cases) {
    SCOPED_TRACE(i++);
    const QString path = dir.filePath("hostile.m4a");
    WriteBytes(path, bytes);
    TTagData d;
    mp4.ReadFromFile(path, &d);
    TTagData w;
    w.Fields[fldTitle] = QString(3000, 'x');
    if (mp4.SaveToFile(path, &w)) EXPECT_TRUE(mp4.ReadFromFile(path, &d));
    else EXPECT_FALSE(TagLastError().isEmpty());
  }
}

TEST_F(Mp4Test, MutatedFixturesNeverCrashTheReaderOrTheWriter) {
  const QStringList fixtures = {"tagged_moovfirst.m4a", "tagged_moovlast.m4a", "bare_moovfirst.m4a",
                                "title_moovlast.m4a"};
  std::vector<QByteArray> originals;
  for (const QString& f : fixtures) originals.push_back(ReadBytes(kData + f));
  std::mt19937 rng(20240611);
  const QString path = dir.filePath("mutant.m4a");
  for (int n = 0; n < 2000; ++n) {
    QByteArray b = originals[n % originals.size()];
    // Mutations aim at the atom structure (before the audio of moov-first files and after it of
    // moov-last ones) as often as at random bytes.
    const qsizetype moov = AtomAt(b, {"moov"});
    const qsizetype moovEnd = moov + Get32(b, moov);
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      qsizetype at = (rng() % 2) ? moov + qsizetype(rng() % (moovEnd - moov)) : qsizetype(rng() % b.size());
      at = std::min(at, b.size() - 1);  // an earlier edit may have cut the file short
      switch (rng() % 4) {
        case 0: b[at] = char(rng()); break;
        case 1: Put32(b, std::min(at, b.size() - 4), rng() % 3 == 0 ? rng() % 16 : rng()); break;
        case 2: b.truncate(at); break;
        default: b.insert(at, QByteArray(int(rng() % 16), char(rng()))); break;
      }
      if (b.size() < 8) break;
    }
    WriteBytes(path, b);
    TTagData d;
    mp4.ReadFromFile(path, &d);
    if (n % 4 == 0) {
      TTagData w;
      w.Fields[fldTitle] = n % 8 ? "t" : QString(2000, 'y');
      if (mp4.SaveToFile(path, &w)) {
        TTagData r;
        EXPECT_TRUE(mp4.ReadFromFile(path, &r)) << n;
      }
    }
  }
}

}  // namespace
