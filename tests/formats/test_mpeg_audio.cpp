// MPEG audio stream analysis: lame-made fixtures checked against ffprobe, synthetic streams for the
// cases lame does not make, and hostile input.
#include "formats/mpeg_audio.h"
#include "formats/tag_common.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace zeb;

namespace {

QString Fixture(const char* name) { return QStringLiteral(ZEB_TEST_DATA "/mp3/") + QLatin1String(name); }

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

// Analyses bytes held in memory.
bool Analyse(TMPEGaudio& mpeg, QByteArray bytes, TTagData& tg, const TMPEGTagSizes& sizes = {}) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  return mpeg.ReadFromDevice(buffer, tg, sizes);
}

void Put32(QByteArray& a, qsizetype at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) a[at + i] = char(v >> (24 - 8 * i));
}

// A stream of `count` frames of `length` bytes, each starting with the 4 header bytes.
QByteArray FrameStream(std::uint32_t header, int length, int count) {
  QByteArray frame(length, '\x55');
  Put32(frame, 0, header);
  return frame.repeated(count);
}

void ExpectNoStream(const TMPEGaudio& mpeg, const TTagData& tg) {
  EXPECT_FALSE(mpeg.Frame().Found);
  EXPECT_EQ(tg.Bitrate, "0");
  EXPECT_EQ(tg.SampleRate, "0");
  EXPECT_EQ(tg.Duration, 0);
  EXPECT_EQ(tg.Mode, "Unknown");
  EXPECT_EQ(tg.Version, "MPEG ?");
  EXPECT_EQ(tg.Layer, "Layer ?");
  EXPECT_EQ(tg.Emphasis, "Unknown");
  EXPECT_EQ(tg.EncoderUsed, "Unknown");
  EXPECT_FALSE(tg.VBR);
  EXPECT_EQ(tg.FrameCount, 0);
}

// Expected values. Bit rate, sample rate, frame count (packets counted by `ffprobe -count_packets`)
// and duration in seconds are ffprobe's (FFmpeg 5.1); mode, version and layer agree with
// python3-mutagen's MP3(path).info. mutagen reports 1.5 s for the files with a LAME header, because
// it subtracts the encoder delay and padding recorded there; ffprobe and this analyser do not.
struct FixtureCase {
  const char* file;
  int bitrate;
  const char* mode;
  int sampleRate;
  const char* version;
  bool vbr;
  std::int64_t frames;
  double seconds;
  const char* encoder;
};

const FixtureCase kFixtures[] = {
    {"cbr128_stereo_44k.mp3", 128, "Stereo", 44100, "MPEG 1", false, 59, 1.541224, "LAME 3.100"},
    {"vbr_v4_44k.mp3", 63, "Joint Stereo", 44100, "MPEG 1", true, 59, 1.541224, "LAME 3.100"},
    {"abr128_44k.mp3", 104, "Joint Stereo", 44100, "MPEG 1", true, 59, 1.541224, "LAME 3.100"},
    {"cbr64_mono_44k.mp3", 64, "Mono", 44100, "MPEG 1", false, 59, 1.541224, "LAME 3.100"},
    {"mpeg2_22k.mp3", 64, "Joint Stereo", 22050, "MPEG 2", false, 60, 1.567347, "LAME 3.100"},
    {"mpeg25_8k.mp3", 32, "Mono", 8000, "MPEG 2.5", false, 23, 1.656000, "LAME 3.100"},
    // No Xing/Info header: duration from the size, frames estimated; lame's signature in the last
    // frames names the encoder.
    {"cbr128_noxing_44k.mp3", 128, "Joint Stereo", 44100, "MPEG 1", false, 59, 1.541187, "LAME 3.100"},
    // MPEG 2 VBR without a Xing header: every frame walked. ffprobe counts the same 175 packets of 576
    // samples (4.571 s) but reports 4.14 s, estimated from the mean bit rate of the frames it parsed.
    {"mpeg2_vbr_noxing_22k.mp3", 23, "Joint Stereo", 22050, "MPEG 2", true, 175, 4.571429, "LAME 3.100"},
};

}  // namespace

TEST(MPEGAudio, FixturesMatchFfprobe) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    TMPEGaudio mpeg;
    TTagData tg;
    ASSERT_TRUE(mpeg.ReadFromFile(Fixture(c.file), tg));
    EXPECT_TRUE(mpeg.Frame().Found);
    EXPECT_EQ(tg.Bitrate, QString::number(c.bitrate));
    EXPECT_EQ(tg.Mode, c.mode);
    EXPECT_EQ(tg.SampleRate, QString::number(c.sampleRate));
    EXPECT_EQ(tg.Version, c.version);
    EXPECT_EQ(tg.Layer, "Layer III");
    EXPECT_EQ(tg.Emphasis, "None");
    EXPECT_EQ(tg.VBR, c.vbr);
    EXPECT_EQ(tg.FrameCount, c.frames);
    EXPECT_NEAR(mpeg.DurationSeconds(), c.seconds, 0.001);
    EXPECT_EQ(tg.Duration, int(std::lround(c.seconds)));
    EXPECT_EQ(tg.EncoderUsed, c.encoder);
    EXPECT_EQ(tg.FileSize, QFileInfo(Fixture(c.file)).size());
    EXPECT_EQ(tg.AudioStart, 0);
    EXPECT_EQ(tg.AudioEnd, tg.FileSize);
  }
}

TEST(MPEGAudio, XingAndVendorDetails) {
  TMPEGaudio mpeg;
  TTagData tg;
  ASSERT_TRUE(mpeg.ReadFromFile(Fixture("vbr_v4_44k.mp3"), tg));
  EXPECT_EQ(mpeg.VBR().ID, "Xing");
  EXPECT_EQ(mpeg.VBR().Bytes, 12097);
  EXPECT_EQ(mpeg.VBR().VendorID, "LAME3.100");
  EXPECT_TRUE(mpeg.VendorID().isEmpty());  // the tail is not searched when a VBR header exists

  ASSERT_TRUE(mpeg.ReadFromFile(Fixture("cbr128_stereo_44k.mp3"), tg));
  EXPECT_EQ(mpeg.VBR().ID, "Info");

  ASSERT_TRUE(mpeg.ReadFromFile(Fixture("cbr128_noxing_44k.mp3"), tg));
  EXPECT_FALSE(mpeg.VBR().Found);
  EXPECT_EQ(mpeg.VendorID(), "LAME3.100");
}

// The tags around the audio: probed by the analyser, or given by the caller, with the same result.
TEST(MPEGAudio, TagsAroundTheAudio) {
  // A 4096-byte ID3v2.3 tag: 10-byte header, syncsafe size 4086, zero padding.
  QByteArray id3v2("ID3\x03\x00\x00\x00\x00\x1F\x76", 10);
  id3v2.append(QByteArray(4086, '\0'));
  // An APE v2 tag with header and footer (footer size 32 + 20 bytes of one item), then ID3v1 with a
  // Lyrics3 v2 block before it.
  QByteArray apeFooter("APETAGEX", 8);
  apeFooter.append(QByteArray(24, '\0'));
  apeFooter[8] = char(0xD0), apeFooter[9] = char(0x07);  // version 2000
  apeFooter[12] = char(52);
  apeFooter[23] = char(0x80);  // has a header
  const QByteArray ape = apeFooter + QByteArray(20, 'i') + apeFooter;
  const QByteArray lyrics = QByteArray("LYRICSBEGININD0000211") + "000021LYRICS200";
  const QByteArray id3v1 = QByteArray("TAG") + QByteArray(125, ' ');
  const std::int64_t tail = 128 + lyrics.size();

  // Without a VBR header the tail is searched for the encoder signature; with one it is not.
  for (const char* name : {"cbr128_noxing_44k.mp3", "vbr_v4_44k.mp3"}) {
    const QByteArray audio = ReadAll(Fixture(name));
    const QByteArray file = id3v2 + audio + ape + lyrics + id3v1;
    TMPEGaudio mpeg;
    TTagData plain;
    ASSERT_TRUE(Analyse(mpeg, audio, plain));
    const TMPEGTagSizes known[] = {{-1, -1, -1}, {4096, tail, ape.size()}, {4096, tail, -1}, {-1, -1, 0}};
    for (const TMPEGTagSizes& sizes : known) {
      SCOPED_TRACE(testing::Message() << name << " given " << sizes.ID3v2 << "/" << sizes.ID3v1 << "/"
                                      << sizes.APE);
      TTagData tg;
      ASSERT_TRUE(Analyse(mpeg, file, tg, sizes));
      EXPECT_EQ(mpeg.TagSizes().ID3v2, 4096);
      EXPECT_EQ(mpeg.TagSizes().ID3v1, tail);
      EXPECT_EQ(mpeg.Frame().Position, 0);  // the first frame right after the ID3v2 tag
      EXPECT_EQ(tg.FileSize, file.size());
      EXPECT_EQ(tg.Bitrate, plain.Bitrate);
      EXPECT_EQ(tg.EncoderUsed, "LAME 3.100");
      EXPECT_EQ(tg.AudioStart, 4096);
      if (sizes.APE != 0) {
        EXPECT_EQ(mpeg.TagSizes().APE, ape.size());
        EXPECT_EQ(tg.FrameCount, plain.FrameCount);
        EXPECT_EQ(tg.AudioEnd, 4096 + audio.size());
      } else {  // told there is no APE tag: its bytes count as audio
        EXPECT_EQ(tg.AudioEnd, 4096 + audio.size() + ape.size());
      }
    }
  }
}

// Several ID3v2 tags one after the other: the audio starts after the last. The fixture has a 70-byte
// tag and a 3057-byte one before the audio of vbr_v4_44k.mp3.
TEST(MPEGAudio, SeveralID3v2TagsBeforeTheAudio) {
  const QByteArray file = ReadAll(Fixture("two_id3v2_tags.mp3"));
  const QByteArray audio = ReadAll(Fixture("vbr_v4_44k.mp3"));
  ASSERT_TRUE(file.endsWith(audio));
  const std::int64_t start = file.size() - audio.size();
  for (const TMPEGTagSizes& sizes : {TMPEGTagSizes{-1, -1, -1}, TMPEGTagSizes{70, 0, 0}}) {
    SCOPED_TRACE(sizes.ID3v2);
    TMPEGaudio mpeg;
    TTagData tg;
    ASSERT_TRUE(Analyse(mpeg, file, tg, sizes));
    EXPECT_EQ(mpeg.TagSizes().ID3v2, 70);  // the first tag, as the ID3v2 reader sees it
    EXPECT_EQ(tg.AudioStart, start);
    EXPECT_EQ(mpeg.VBR().ID, "Xing");
    EXPECT_EQ(tg.FrameCount, 59);
    EXPECT_NEAR(mpeg.DurationSeconds(), 1.541224, 0.001);
    EXPECT_EQ(tg.SampleRate, "44100");
  }
  // Through a file as the unified tag reads it.
  TMPEGaudio mpeg;
  TTagData tg;
  ASSERT_TRUE(mpeg.ReadFromFile(Fixture("two_id3v2_tags.mp3"), tg, {70, 0, 0}));
  EXPECT_EQ(tg.AudioStart, start);
  EXPECT_TRUE(tg.VBR);

  // A chain is followed only while each header is whole and its tag ends inside the file.
  const QByteArray empty("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
  const QByteArray pastEnd("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10);
  const struct {
    const char* what;
    QByteArray bytes;
    std::int64_t audioStart;
    bool found;
  } chains[] = {
      {"twenty empty tags", empty.repeated(20) + audio, 200, true},  // after sixteen the rest is searched over
      {"a second tag past the end", empty + pastEnd + audio, 20, true},
      {"tags only", empty.repeated(3), 30, false},  // no frame: the audio would start after the tags
  };
  for (const auto& c : chains) {
    SCOPED_TRACE(c.what);
    TTagData t;
    ASSERT_TRUE(Analyse(mpeg, c.bytes, t));
    EXPECT_EQ(mpeg.Frame().Found, c.found);
    EXPECT_EQ(t.AudioStart, c.audioStart);
  }
}

// A stream without a VBR header whose frames differ in bit rate is walked frame by frame; beyond
// 1 MiB the walked stretch's bytes per second measure the rest.
TEST(MPEGAudio, VariableBitRateWithoutHeader) {
  // MPEG 1 Layer III at 44 100 Hz: 128 kbit/s frames of 417 bytes and 64 kbit/s ones of 208.
  const QByteArray pair = FrameStream(0xFFFB9064, 417, 1) + FrameStream(0xFFFB5064, 208, 1);
  const double pairSeconds = 2 * 1152 / 44100.0;
  const struct {
    const char* what;
    QByteArray bytes;
    double seconds;
    std::int64_t frames;
  } cases[] = {
      {"short: every frame", pair.repeated(100), 100 * pairSeconds, 200},
      {"longer than the walk", pair.repeated(3000), 3000 * pairSeconds, 6000},
      {"a cut last frame", pair.repeated(100) + pair.left(300), 100 * pairSeconds + 300.0 / 625 * pairSeconds, 201},
      // 20 KiB of 128 kbit/s frames, then variable ones: beyond the sample, so taken as constant.
      {"constant first 16 KiB", FrameStream(0xFFFB9064, 417, 50) + pair.repeated(100),
       (50 * 417 + 100 * 625) * 8 / 128000.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMPEGaudio mpeg;
    TTagData tg;
    ASSERT_TRUE(Analyse(mpeg, c.bytes, tg));
    EXPECT_NEAR(mpeg.DurationSeconds(), c.seconds, 0.01);
    EXPECT_EQ(tg.Duration, int(std::lround(c.seconds)));
    if (c.frames > 0) {
      EXPECT_TRUE(tg.VBR);
      EXPECT_EQ(tg.FrameCount, c.frames);
      EXPECT_EQ(tg.Bitrate, "96");  // 625 bytes per 2 x 1152 samples
    } else {
      EXPECT_FALSE(tg.VBR);
      EXPECT_EQ(tg.Bitrate, "128");
    }
  }

  // Constant streams are not walked on: junk after the sample does not change the estimate from
  // the size, and a frame of another sample rate ends the walk like junk does.
  QByteArray cbr = FrameStream(0xFFFB9064, 417, 100);
  TMPEGaudio mpeg;
  TTagData tg;
  ASSERT_TRUE(Analyse(mpeg, cbr, tg));
  EXPECT_FALSE(tg.VBR);
  EXPECT_NEAR(mpeg.DurationSeconds(), 100 * 417 * 8 / 128000.0, 1e-9);
  QByteArray otherRate = pair.repeated(10) + FrameStream(0xFFFB9464, 384, 1) + pair.repeated(10);  // 48 kHz
  ASSERT_TRUE(Analyse(mpeg, otherRate, tg));
  EXPECT_TRUE(tg.VBR);
  EXPECT_EQ(tg.FrameCount, std::llround(20 * double(otherRate.size()) / (10 * 625)));
}

// A constant stream whose "Info" frame has a lower bit rate than the rest (as FFmpeg's muxer writes
// it): the stream's rate is that of the audio frames after it.
TEST(MPEGAudio, InfoFrameAtAnotherBitRate) {
  QByteArray info = FrameStream(0xFFFB5064, 208, 1);  // 64 kbit/s
  info.replace(36, 16, QByteArray("Info\0\0\0\x03", 8) + QByteArray(8, '\0'));
  Put32(info, 44, 400);
  Put32(info, 48, 208 + 399 * 417);
  TMPEGaudio mpeg;
  TTagData tg;
  ASSERT_TRUE(Analyse(mpeg, info + FrameStream(0xFFFB9064, 417, 399), tg));
  EXPECT_EQ(mpeg.VBR().ID, "Info");
  EXPECT_FALSE(tg.VBR);
  EXPECT_EQ(tg.Bitrate, "128");
  EXPECT_NEAR(mpeg.DurationSeconds(), 400 * 1152 / 44100.0, 1e-9);
}

TEST(MPEGAudio, DurationFromHeaderOrSize) {
  // A Xing header counting 10 000 frames of MPEG 1 Layer III at 44 100 Hz: 261.2 s.
  QByteArray vbr = ReadAll(Fixture("vbr_v4_44k.mp3"));
  const qsizetype xing = vbr.indexOf("Xing");
  ASSERT_EQ(xing, 36);
  Put32(vbr, xing + 8, 10000);
  TMPEGaudio mpeg;
  TTagData tg;
  ASSERT_TRUE(Analyse(mpeg, vbr, tg));
  EXPECT_EQ(tg.Duration, 261);
  EXPECT_EQ(tg.FrameCount, 10000);

  // CBR 128 kbit/s with 1 280 000 audio bytes: 80 s.
  QByteArray cbr = FrameStream(0xFFFB9064, 417, 8);
  cbr.append(QByteArray(1280000 - cbr.size(), '\0'));
  ASSERT_TRUE(Analyse(mpeg, cbr, tg));
  EXPECT_EQ(tg.Bitrate, "128");
  EXPECT_EQ(tg.Duration, 80);
}

// Streams lame does not write: frame lengths of other layers and versions, VBRI, free format.
TEST(MPEGAudio, SyntheticStreams) {
  struct Case {
    const char* what;
    std::uint32_t header;
    int length;  // the frame length the standard gives
    bool found;
    const char* version;
    const char* layer;
    int bitrate;
    int sampleRate;
    const char* mode;
  };
  const Case cases[] = {
      // MPEG 1 Layer I, 32 kbit/s, 44.1 kHz: (12 * 32000 / 44100 = 8 slots) * 4 bytes.
      {"layer I", 0xFFFF1000, 32, true, "MPEG 1", "Layer I", 32, 44100, "Stereo"},
      // MPEG 1 Layer II, 192 kbit/s, 48 kHz, dual channel: 144 * 192000 / 48000.
      {"layer II", 0xFFFDA480, 576, true, "MPEG 1", "Layer II", 192, 48000, "Dual Channel"},
      // MPEG 2 Layer II keeps 1152 samples per frame: 144 * 64000 / 22050 = 417.
      {"MPEG 2 layer II", 0xFFF580C0, 417, true, "MPEG 2", "Layer II", 64, 22050, "Mono"},
      // MPEG 2.5 Layer III, 8 kbit/s, 12 kHz: 72 * 8000 / 12000 = 48.
      {"MPEG 2.5", 0xFFE31440, 48, true, "MPEG 2.5", "Layer III", 8, 12000, "Joint Stereo"},
      // Free format (bit-rate index 0) is not recognised.
      {"free format", 0xFFFB0064, 417, false, "MPEG ?", "Layer ?", 0, 0, "Unknown"},
      // Reserved sample-rate index, reserved version, emphasis 2: not frame headers.
      {"reserved rate", 0xFFFB9C64, 417, false, "MPEG ?", "Layer ?", 0, 0, "Unknown"},
      {"reserved version", 0xFFEB9064, 417, false, "MPEG ?", "Layer ?", 0, 0, "Unknown"},
      {"emphasis 2", 0xFFFB9066, 417, false, "MPEG ?", "Layer ?", 0, 0, "Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMPEGaudio mpeg;
    TTagData tg;
    ASSERT_TRUE(Analyse(mpeg, FrameStream(c.header, c.length, 20), tg));
    EXPECT_EQ(mpeg.Frame().Found, c.found);
    if (c.found) {
      EXPECT_EQ(mpeg.Frame().Size, c.length);
    }
    EXPECT_EQ(tg.Version, c.version);
    EXPECT_EQ(tg.Layer, c.layer);
    EXPECT_EQ(tg.Bitrate, QString::number(c.bitrate));
    EXPECT_EQ(tg.SampleRate, QString::number(c.sampleRate));
    EXPECT_EQ(tg.Mode, c.mode);
  }

  // Fraunhofer's VBRI header, 32 bytes after the frame header.
  QByteArray vbri = FrameStream(0xFFFB9064, 417, 20);
  vbri.replace(36, 18, QByteArray("VBRI\0\x01\x04\x60\0\x50\0\0\xA2\xE4\0\0\0\x64", 18));
  TMPEGaudio mpeg;
  TTagData tg;
  ASSERT_TRUE(Analyse(mpeg, vbri, tg));
  EXPECT_EQ(mpeg.VBR().ID, "VBRI");
  EXPECT_EQ(mpeg.VBR().Scale, 0x50);
  EXPECT_EQ(tg.FrameCount, 100);
  EXPECT_TRUE(tg.VBR);
  EXPECT_EQ(tg.EncoderUsed, "FhG");
  EXPECT_EQ(tg.Bitrate, "128");  // 41700 bytes / 100 frames * 44100 / 144 / 1000
  EXPECT_EQ(tg.Duration, 3);     // 100 * 1152 / 44100 = 2.6 s
}

TEST(MPEGAudio, NoStreamInput) {
  const QByteArray cbr = ReadAll(Fixture("cbr128_stereo_44k.mp3"));
  std::mt19937 random(7);
  QByteArray noise(20000, '\0');
  for (char& c : noise) c = char(random() % 0xFF);  // never 0xFF: no frame sync anywhere

  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"first 100 bytes of a fixture", cbr.left(100)},
      {"header only", cbr.left(4)},
      {"silence", QByteArray(50000, '\0')},
      {"noise", noise},
      {"ID3v2 header claiming more than the file", QByteArray("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + cbr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMPEGaudio mpeg;
    TTagData tg;
    ASSERT_TRUE(Analyse(mpeg, c.bytes, tg));
    ExpectNoStream(mpeg, tg);
    EXPECT_EQ(tg.FileSize, c.bytes.size());
    EXPECT_LE(tg.AudioStart, tg.AudioEnd);
    EXPECT_LE(tg.AudioEnd, tg.FileSize);
  }

  // A frame found only in the middle block after leading garbage.
  QByteArray late = QByteArray(20000, '\0') + cbr;
  TMPEGaudio mpeg;
  TTagData tg;
  ASSERT_TRUE(Analyse(mpeg, late, tg));
  EXPECT_TRUE(mpeg.Frame().Found);
  EXPECT_EQ(tg.SampleRate, "44100");
}

TEST(MPEGAudio, AbsurdXingCounts) {
  QByteArray vbr = ReadAll(Fixture("vbr_v4_44k.mp3"));
  const struct {
    std::uint32_t frames, bytes;
  } cases[] = {{0xFFFFFFFF, 0}, {1, 0xFFFFFFFF}, {0, 0xFFFFFFFF}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    Put32(vbr, 36 + 8, c.frames);
    Put32(vbr, 36 + 12, c.bytes);
    TMPEGaudio mpeg;
    TTagData tg;
    ASSERT_TRUE(Analyse(mpeg, vbr, tg));
    EXPECT_TRUE(mpeg.Frame().Found);
    EXPECT_GE(tg.Bitrate.toInt(), 0);
    EXPECT_GE(tg.Duration, 0);
  }
}

TEST(MPEGAudio, FileErrors) {
  TMPEGaudio mpeg;
  TTagData tg;
  EXPECT_FALSE(mpeg.ReadFromFile(QStringLiteral("/nonexistent/none.mp3"), tg));
  EXPECT_FALSE(mpeg.LastError().isEmpty());

  QTemporaryDir dir;
  const QString empty = dir.filePath("empty.mp3");
  QFile f(empty);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  ASSERT_TRUE(mpeg.ReadFromFile(empty, tg));
  ExpectNoStream(mpeg, tg);
}

// Thousands of corrupted and truncated variants of every fixture: no crash, no hang, values in range.
TEST(MPEGAudio, MutatedFixtures) {
  std::mt19937 random(12345);
  for (const FixtureCase& c : kFixtures) {
    const QByteArray original = ReadAll(Fixture(c.file));
    for (int round = 0; round < 400; ++round) {
      QByteArray bytes = original;
      if (round % 4 == 0) bytes.truncate(random() % bytes.size());
      const int flips = 1 + random() % 16;
      for (int i = 0; i < flips && !bytes.isEmpty(); ++i) {
        // Most damage goes to the headers at the start, where the parser looks.
        const qsizetype at = (random() % 2) ? random() % std::min<qsizetype>(200, bytes.size())
                                            : random() % bytes.size();
        bytes[at] = char(random());
      }
      TMPEGaudio mpeg;
      TTagData tg;
      ASSERT_TRUE(Analyse(mpeg, bytes, tg));
      EXPECT_GE(tg.Duration, 0);
      EXPECT_GE(tg.Bitrate.toInt(), 0);
      EXPECT_GE(tg.FrameCount, 0);
      EXPECT_LE(tg.AudioStart, tg.FileSize);
      EXPECT_LE(tg.AudioEnd, tg.FileSize);
    }
  }
}
