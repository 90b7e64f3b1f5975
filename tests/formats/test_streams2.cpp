// Musepack, Monkey's Audio, APL and WavPack stream readers: encoder-made fixtures checked against
// ffprobe and python3-mutagen, hand-made headers for what no encoder here writes, and hostile input.
#include "formats/stream_apl.h"
#include "formats/stream_monkey.h"
#include "formats/stream_musepack.h"
#include "formats/stream_wavpack.h"
#include "formats/tag_ape.h"
#include "formats/tag_common.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace zeb;

namespace {

QString Fixture(const char* name) { return QStringLiteral(ZEB_TEST_DATA "/streams/") + QLatin1String(name); }

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

void PutLE(QByteArray& a, qsizetype at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) a[at + i] = char(v >> (8 * i));
}
QByteArray LE(std::uint64_t v, int bytes) {
  QByteArray a(bytes, '\0');
  PutLE(a, 0, v, bytes);
  return a;
}

// The audio properties a reader wrote into the record.
struct Props {
  QString bitrate, mode, sampleRate, encoder, version;
  int duration;
  std::int64_t fileSize;
};
void ExpectProps(const TTagData& d, const Props& p, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(d.Bitrate, p.bitrate);
  EXPECT_EQ(d.Mode, p.mode);
  EXPECT_EQ(d.SampleRate, p.sampleRate);
  EXPECT_EQ(d.EncoderUsed, p.encoder);
  EXPECT_EQ(d.Version, p.version);
  EXPECT_EQ(d.Duration, p.duration);
  EXPECT_EQ(d.FileSize, p.fileSize);
}
void ExpectNoProps(const TTagData& d) {
  EXPECT_TRUE(d.Bitrate.isEmpty());
  EXPECT_TRUE(d.SampleRate.isEmpty());
  EXPECT_TRUE(d.EncoderUsed.isEmpty());
  EXPECT_TRUE(d.Version.isEmpty());
  EXPECT_EQ(d.Duration, 0);
}

// ---- hand-made headers ----

// Musepack SV7 ("MP+" 0x07) or older: 32 header bytes, then filler up to `size` bytes.
QByteArray MpcHeader(std::uint8_t b1, std::uint8_t b2, std::uint32_t word4, std::uint8_t b10, std::uint8_t b11,
                     std::uint8_t b27, int size) {
  QByteArray h(size, '\x33');
  for (int i = 0; i < 32; ++i) h[i] = 0;
  h[0] = 'x'; h[1] = char(b1); h[2] = char(b2);
  PutLE(h, 4, word4, 4);
  h[10] = char(b10); h[11] = char(b11); h[27] = char(b27);
  return h;
}
QByteArray MpcSV7(std::uint32_t frames, std::uint8_t b10, std::uint8_t b11, std::uint8_t encoder, int size,
                  char version = 0x07) {
  QByteArray h = MpcHeader('P', '+', frames, b10, b11, encoder, size);
  h[0] = 'M'; h[3] = version;
  return h;
}

// Monkey's Audio before 3.98: "MAC ", version and the 30-byte header, then filler.
QByteArray MacOld(int version, int level, int flags, int channels, int rate, std::uint32_t frames,
                  std::uint32_t finalBlocks, int size = 4000) {
  QByteArray h = "MAC " + LE(version, 2) + LE(level, 2) + LE(flags, 2) + LE(channels, 2) + LE(rate, 4) +
                 LE(36, 4) + LE(0, 4) + LE(frames, 4) + LE(finalBlocks, 4) + LE(12345, 4);
  return h + QByteArray(size - h.size(), '\x55');
}
// Monkey's Audio 3.98 and later: a descriptor of descBytes bytes and a header of headerBytes.
QByteArray MacNew(int version, int level, int bits, int channels, int rate, std::uint32_t blocksPerFrame,
                  std::uint32_t frames, std::uint32_t finalBlocks, int descBytes = 52, int headerBytes = 24,
                  int size = 4000) {
  QByteArray d = "MAC " + LE(version, 2) + LE(0, 2) + LE(descBytes, 4) + LE(headerBytes, 4);
  d += QByteArray(descBytes - d.size(), '\0');
  const QByteArray header = LE(level, 2) + LE(0, 2) + LE(blocksPerFrame, 4) + LE(finalBlocks, 4) + LE(frames, 4) +
                            LE(bits, 2) + LE(channels, 2) + LE(rate, 4);
  QByteArray h = d + header;
  return h + QByteArray(size - h.size(), '\x55');
}

// WavPack 3: RIFF/WAVE with a 16-byte "fmt " chunk and a "data" chunk starting with the header.
QByteArray WavPack3(int bits, int flags, std::uint32_t samples, int rate = 44100, int size = 20000,
                    std::uint32_t blockSize = 4000) {
  QByteArray fmt = "fmt " + LE(16, 4) + LE(1, 2) + LE(2, 2) + LE(rate, 4) + LE(rate * 4, 4) + LE(4, 2) + LE(16, 2);
  QByteArray wv = "wvpk" + LE(blockSize, 4) + LE(3, 2) + LE(bits, 2) + LE(flags, 2) + LE(0, 2) + LE(samples, 4);
  wv += QByteArray(36 - wv.size(), '\0');
  QByteArray h = "RIFF" + LE(size - 8, 4) + "WAVE" + fmt + "data" + LE(size - 44, 4) + wv;
  return h + QByteArray(size - h.size(), '\x11');
}

// WavPack 4: one block header and the given metadata sub-blocks.
QByteArray WavPack4(std::uint32_t flags, std::uint32_t samples, const QByteArray& subBlocks, int size = 10000,
                    std::uint8_t samplesHigh = 0) {
  QByteArray h = "wvpk" + LE(24 + subBlocks.size() + 100, 4) + LE(0x410, 2) + LE(0, 1) + LE(samplesHigh, 1) +
                 LE(samples, 4) + LE(0, 4) + LE(samples, 4) + LE(flags, 4) + LE(0, 4) + subBlocks;
  return h + QByteArray(size - h.size(), '\x22');
}

class Streams2 : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Write(const QString& name, const QByteArray& bytes) const {
    const QString p = Path(name);
    WriteAll(p, bytes);
    return p;
  }
  QTemporaryDir dir_;
};

}  // namespace

// ---- encoder-made fixtures ----

// Sample rate, channels and duration are ffprobe's (FFmpeg 5.1) and python3-mutagen's (1.46) figures;
// for Musepack SV8 only mutagen's (ffprobe reports no duration), for WavPack DSD, a rate outside the
// header's table and six channels only ffprobe's (mutagen fails on the first two and reports two
// channels for the third). Bit rates: ffprobe's and mutagen's file bytes x 8 / seconds, less the APE
// tag here. Stream versions and bits agree with mutagen (WavPack 0x410, Monkey's Audio 3.99, Musepack 8).
TEST(Streams2Fixtures, MatchPeerReaders) {
  struct Case {
    const char* file;
    Props props;
    int channels;
    int bits;  // Monkey's Audio only
  };
  const Case cases[] = {
      {"mpc_sv8.mpc", {"100", "Joint Stereo", "44100", "mpcenc - stable - 1.30.1 Standard", "8", 1, 12495}, 2, 0},
      {"mpc_sv8_mono48_tagged.mpc", {"39", "Mono", "48000", "mpcenc - stable - 1.30.1 Thumb", "8", 1, 4986}, 1, 0},
      {"ape_c2.ape", {"302", "Stereo", "44100", "Normal", "3990", 1, 37812}, 2, 16},
      {"ape_c4_mono.ape", {"310", "Mono", "22050", "Extra High", "3990", 0, 19392}, 1, 16},
      {"wv_lossless.wv", {"441", "Stereo", "44100", "lossless normal", "4", 1, 55168}, 2, 0},
      {"wv_hybrid_tagged.wv", {"205", "Stereo", "44100", "hybrid lossy normal", "4", 1, 25697}, 2, 0},
      {"wv_mono_high.wv", {"103", "Mono", "22050", "lossless high, extra", "4", 1, 12926}, 1, 0},
      // DSD64: 2 822 400 one-bit samples a second, which decoders deliver as 352 800 bytes a second.
      {"wv_dsd64_stereo.wv", {"10", "Stereo", "352800", "lossless normal", "4", 2, 1858}, 2, 0},
      {"wv_rate1000_mono.wv", {"11", "Mono", "1000", "lossless normal", "4", 2, 2044}, 1, 0},
      {"wv_6ch_8k.wv", {"406", "Surround", "8000", "lossless normal", "4", 0, 12690}, 6, 0},
  };
  for (const Case& c : cases) {
    const QString path = Fixture(c.file);
    TTagData d;
    int channels = 0;
    bool ok = false;
    if (path.endsWith(".mpc")) {
      TMusePack r;
      ok = r.ReadFromFile(path, &d);
      channels = r.Channels();
    } else if (path.endsWith(".ape")) {
      TMonkey r;
      ok = r.ReadFromFile(path, &d);
      channels = r.Channels();
      EXPECT_EQ(r.Bits(), c.bits) << c.file;
    } else {
      TWAVPackfile r;
      ok = r.ReadFromFile(path, &d);
      channels = r.Channels();
    }
    EXPECT_TRUE(ok) << c.file;
    EXPECT_EQ(channels, c.channels) << c.file;
    ExpectProps(d, c.props, c.file);
  }
}

TEST(Streams2Fixtures, ExactDurationsAndSamples) {
  TMusePack mpc;
  ASSERT_TRUE(mpc.ReadFromFile(Fixture("mpc_sv8_mono48_tagged.mpc"), nullptr));
  EXPECT_TRUE(mpc.IsSV8());
  EXPECT_EQ(mpc.FrameCount(), 48000);  // mutagen's sample count
  EXPECT_DOUBLE_EQ(mpc.Duration(), 1.0);

  TMonkey ape;
  ASSERT_TRUE(ape.ReadFromFile(Fixture("ape_c4_mono.ape"), nullptr));
  EXPECT_EQ(ape.TotalSamples(), 11025);  // ffprobe's duration_ts
  EXPECT_DOUBLE_EQ(ape.Duration(), 0.5);
  EXPECT_EQ(ape.CompressionMode(), 4000);
  EXPECT_EQ(ape.VersionStr(), "3.99");

  // WavPack samples are ffprobe's duration_ts.
  const struct {
    const char* file;
    std::int64_t samples;
    double seconds;
  } wavpack[] = {{"wv_lossless.wv", 44100, 1.0},
                 {"wv_dsd64_stereo.wv", 529200, 1.5},
                 {"wv_rate1000_mono.wv", 1500, 1.5},
                 {"wv_6ch_8k.wv", 2000, 0.25}};
  for (const auto& c : wavpack) {
    SCOPED_TRACE(c.file);
    TWAVPackfile wv;
    ASSERT_TRUE(wv.ReadFromFile(Fixture(c.file), nullptr));
    EXPECT_EQ(wv.Samples(), c.samples);
    EXPECT_DOUBLE_EQ(wv.Duration(), c.seconds);
  }
}

TEST(Streams2Fixtures, ApeTagsAreReadWithTheStream) {
  for (const char* file : {"mpc_sv8_mono48_tagged.mpc", "wv_hybrid_tagged.wv"}) {
    SCOPED_TRACE(file);
    TTagData d;
    std::int64_t tagSize = 0;
    if (QString(file).endsWith(".mpc")) {
      TMusePack r;
      ASSERT_TRUE(r.ReadFromFile(Fixture(file), &d));
      tagSize = r.APEtag().Size();
    } else {
      TWAVPackfile r;
      ASSERT_TRUE(r.ReadFromFile(Fixture(file), &d));
      tagSize = r.APEtag().Size();
    }
    EXPECT_TRUE(d.TagExists);
    EXPECT_GT(tagSize, 0);
    EXPECT_EQ(d.TagSize, tagSize);
    EXPECT_EQ(d.Fields[fldArtist], "Zeb Artist");
    EXPECT_EQ(d.Fields[fldTitle], "Tone");
  }
}

// ---- hand-made headers ----

TEST_F(Streams2, MusepackSV7AndOlder) {
  struct Case {
    const char* what;
    QByteArray bytes;
    Props props;
    std::int64_t frames;
  };
  // 38 frames of 1152 samples: 0.99 s at 44100 Hz; bit rate = rate / 1000 x bytes x 8 / frames / 1152.
  const Case cases[] = {
      {"alpha", MpcSV7(38, 0xA0, 0x40, 115, 20000), {"161", "Joint Stereo", "44100", "Alpha 1.15 Standard", "7", 1, 20000}, 38},
      {"release", MpcSV7(38, 0xB1, 0x00, 110, 20000), {"175", "Stereo", "48000", "Release 1.1 Xtreme", "7", 1, 20000}, 38},
      {"beta", MpcSV7(38, 0x52, 0x3F, 114, 20000), {"138", "Stereo", "37800", "Beta 1.14 --quality 0", "7", 1, 20000}, 38},
      {"buschmann", MpcSV7(38, 0x03, 0x40, 0, 20000),
       {"117", "Joint Stereo", "32000", "Buschmann 1.7.0...9 or Klemm 0.90...1.05 Unknown", "7", 1, 20000}, 38},
      {"sv7.1", MpcSV7(38, 0x20, 0x40, 116, 20000, 0x17), {"161", "Joint Stereo", "44100", "Beta 1.16 Unknown", "71", 1, 20000}, 38},
      {"sv4", MpcHeader(6, 0x00, 38u << 16, 0x00, 0, 0, 20000), {"161", "Stereo", "44100", "Unknown", "4", 1, 20000}, 38},
      {"sv5", MpcHeader(14, 0x05, 38, 0x00, 0, 0, 20000), {"161", "Joint Stereo", "44100", "Unknown", "5", 1, 20000}, 38},
      {"sv6", MpcHeader(22, 0x80, 38, 0x01, 0, 0, 20000), {"175", "Stereo", "48000", "Unknown", "6", 1, 20000}, 38},
  };
  for (const Case& c : cases) {
    TMusePack r;
    TTagData d;
    EXPECT_TRUE(r.ReadFromFile(Write("a.mpc", c.bytes), &d)) << c.what;
    ExpectProps(d, c.props, c.what);
    EXPECT_EQ(r.FrameCount(), c.frames) << c.what;
  }
  // Zero frames: no bit rate and no duration, no division by zero.
  TMusePack r;
  TTagData d;
  EXPECT_TRUE(r.ReadFromFile(Write("a.mpc", MpcSV7(0, 0xA0, 0, 110, 100)), &d));
  EXPECT_EQ(d.Bitrate, "0");
  EXPECT_EQ(d.Duration, 0);
  // An unknown version byte is no Musepack stream.
  d = TTagData();
  EXPECT_FALSE(r.ReadFromFile(Write("a.mpc", MpcHeader(8, 0, 38, 0, 0, 0, 200)), &d));
  EXPECT_FALSE(r.Valid());
  ExpectNoProps(d);
}

TEST_F(Streams2, MonkeyHeaders) {
  struct Case {
    const char* what;
    QByteArray bytes;
    std::int64_t samples;
    int bits;
    QString encoder;
  };
  const Case cases[] = {
      {"3.95", MacOld(3950, 2000, 0, 2, 44100, 2, 100), 294912 + 100, 16, "Normal"},
      {"3.92 8-bit", MacOld(3920, 3000, 0x01, 2, 44100, 2, 100), 73728 + 100, 8, "High"},
      {"3.80 level 4000", MacOld(3800, 4000, 0x08, 2, 44100, 3, 100), 2 * 73728 + 100, 24, "Extra High"},
      {"3.80 level 2000", MacOld(3800, 2000, 0, 2, 44100, 3, 100), 2 * 9216 + 100, 16, "Normal"},
      {"3.99 level 2000", MacNew(3990, 2000, 16, 2, 44100, 73728, 2, 100), 73728 + 100, 16, "Normal"},
      {"3.99 level 2500", MacNew(3990, 2500, 16, 2, 44100, 73728, 2, 100), 73728 + 100, 16, "2500"},
      {"level 7000", MacNew(3990, 7000, 16, 2, 44100, 73728, 2, 100), 73728 + 100, 16, "7000"},
      {"long descriptor", MacNew(3990, 5000, 16, 2, 44100, 73728, 2, 100, 60), 73728 + 100, 16, "Insane"},
      {"descriptor past the first read", MacNew(3990, 1000, 16, 2, 44100, 73728, 2, 100, 1000), 73728 + 100, 16, "Fast"},
  };
  for (const Case& c : cases) {
    TMonkey r;
    TTagData d;
    EXPECT_TRUE(r.ReadFromFile(Write("a.ape", c.bytes), &d)) << c.what;
    EXPECT_EQ(r.TotalSamples(), c.samples) << c.what;
    EXPECT_EQ(r.Bits(), c.bits) << c.what;
    EXPECT_EQ(d.EncoderUsed, c.encoder) << c.what;
    EXPECT_EQ(d.Mode, "Stereo") << c.what;
    EXPECT_EQ(d.SampleRate, "44100") << c.what;
    // 4000 bytes over the duration.
    EXPECT_EQ(d.Bitrate, QString::number(qRound64(4000 / 1000.0 * 8 / (c.samples / 44100.0)))) << c.what;
  }
  // Large frame counts need 64 bits: 65535 x (2^32 - 1) + 5 samples.
  TMonkey big;
  ASSERT_TRUE(big.ReadFromFile(Write("a.ape", MacNew(3990, 2000, 16, 2, 44100, 0xFFFFFFFF, 0x10000, 5)), nullptr));
  EXPECT_EQ(big.TotalSamples(), std::int64_t(0xFFFFull * 0xFFFFFFFFull + 5));

  // Invalid: no sample rate (no division by zero), no frames, no channels, a header cut short.
  const QByteArray invalid[] = {
      MacNew(3990, 2000, 16, 2, 0, 73728, 2, 100), MacNew(3990, 2000, 16, 2, 44100, 73728, 0, 100),
      MacOld(3970, 2000, 0, 0, 44100, 2, 100), MacNew(3990, 2000, 16, 2, 44100, 73728, 2, 100).left(70),
      MacNew(3990, 2000, 16, 2, 44100, 73728, 2, 100).replace(8, 4, LE(0xFFFFFFF0, 4)),  // header past the end
      MacNew(3990, 2000, 16, 2, 44100, 0xFFFFFFFF, 0xFFFFFFFF, 5)};  // more samples than 64 bits hold
  for (const QByteArray& bytes : invalid) {
    TMonkey r;
    TTagData d;
    EXPECT_FALSE(r.ReadFromFile(Write("a.ape", bytes), &d));
    ExpectNoProps(d);
    EXPECT_EQ(d.Mode, "Unknown");
    EXPECT_EQ(d.FileSize, bytes.size());
  }
}

TEST_F(Streams2, AplLinkFindsTheImageNextToIt) {
  QFile::copy(Fixture("ape_c2.ape"), Path("image.ape"));
  TTagData tag;
  tag.Fields[fldTitle] = "Track two";
  const QByteArray apeTag = TAPEtag::BuildTag(tag);
  const QByteArray link = "[Monkey's Audio Image Link File]\r\nImage File=C:\\Music\\Gone\\image.ape\r\n"
                          "Start Block=11025\r\nFinish Block=44100\r\n\r\n----- APE TAG (DO NOT TOUCH!!!) -----\r\n";
  TAPLfile apl;
  TTagData d;
  ASSERT_TRUE(apl.ReadFromFile(Write("track.apl", link + apeTag), &d));
  EXPECT_EQ(apl.MonkeyFile(), Path("image.ape"));
  EXPECT_EQ(apl.TotalSamples(), 33075);
  EXPECT_DOUBLE_EQ(apl.Duration(), 0.75);
  EXPECT_EQ(apl.FileSizeEstimate(), 37812);  // Round(0.75) x 37812 / Trunc(1.0)
  EXPECT_EQ(d.Duration, 1);
  EXPECT_EQ(d.SampleRate, "44100");
  EXPECT_EQ(d.EncoderUsed, "Normal");
  EXPECT_EQ(d.Fields[fldTitle], "Track two");
  EXPECT_TRUE(d.TagExists);

  // Without a finish block the range runs to the image's end; a relative name counts from the link.
  TAPLfile whole;
  ASSERT_TRUE(whole.ReadFromFile(Write("whole.apl", "[monkey's audio image link file]\nimage file=image.ape\n"), nullptr));
  EXPECT_EQ(whole.TotalSamples(), 44100);

  // An image that is nowhere: the read fails with the named image as the error text.
  TAPLfile missing;
  TagLastError().clear();
  EXPECT_FALSE(missing.ReadFromFile(
      Write("gone.apl", "[Monkey's Audio Image Link File]\nImage File=/nowhere/else.ape\n"), nullptr));
  EXPECT_EQ(TagLastError(), "/nowhere/else.ape");
  EXPECT_FALSE(missing.ReadFromFile(Write("empty.apl", QByteArray()), nullptr));
}

TEST_F(Streams2, WavPack3Headers) {
  struct Case {
    int bits, flags;
    const char* encoder;
    const char* mode;
  };
  const Case cases[] = {
      {0, 0x0000, "lossless (fast mode)", "Stereo"},
      {0, 0x0010, "lossless", "Stereo"},
      {0, 0x8010, "lossless (high mode)", "Stereo"},
      {4, 0x0480, "hybrid lossless", "Stereo"},
      {4, 0x8400, "hybrid lossy (high)", "Stereo"},
      {5, 0x0010, "8-bit lossy high", "Stereo"},
      {5, 0x0002, "8-bit lossy fast", "Stereo"},
      {5, 0x0001, "8-bit lossy", "Mono"},
  };
  for (const Case& c : cases) {
    TWAVPackfile r;
    TTagData d;
    // 88200 samples at 44100 Hz: 2 s; (20000 - 4000 block bytes) x 8 / 2000 = 64 kbit/s.
    ASSERT_TRUE(r.ReadFromFile(Write("a.wv", WavPack3(c.bits, c.flags, 88200)), &d)) << c.encoder;
    ExpectProps(d, {"64", c.mode, "44100", c.encoder, "3", 2, 20000}, c.encoder);
    EXPECT_EQ(r.Bits(), 16);
    EXPECT_EQ(r.FormatTag(), 1);
  }
  // A rate of 0 counts as 44100; no samples give no bit rate.
  TWAVPackfile r;
  TTagData d;
  ASSERT_TRUE(r.ReadFromFile(Write("a.wv", WavPack3(0, 0x10, 0, 0)), &d));
  EXPECT_EQ(d.SampleRate, "44100");
  EXPECT_EQ(d.Bitrate, "0");
  // A RIFF file without a WavPack header is not WavPack.
  QByteArray plain = WavPack3(0, 0x10, 88200);
  plain.replace(44, 4, "abcd");
  d = TTagData();
  EXPECT_FALSE(r.ReadFromFile(Write("a.wv", plain), &d));
  ExpectNoProps(d);
}

TEST_F(Streams2, WavPack4Headers) {
  // Configuration sub-block 0x25 after an unrelated large one: "very fast", extra.
  const QByteArray subs = QByteArray("\x82\x02\x00\x00", 4) + "abcd" + QByteArray("\x25\x02\x06\x00\x02\x00", 6);
  // Sample-rate index 10 (48000), mono, hybrid.
  const std::uint32_t flags = (10u << 23) | 0x04 | 0x08;
  TWAVPackfile r;
  TTagData d;
  ASSERT_TRUE(r.ReadFromFile(Write("a.wv", WavPack4(flags, 96000, subs)), &d));
  ExpectProps(d, {"40", "Mono", "48000", "hybrid lossy very fast, extra", "4", 2, 10000}, "hand-made");

  // Index 15 (a custom rate) reads as 44100.
  ASSERT_TRUE(r.ReadFromFile(Write("a.wv", WavPack4(15u << 23, 44100, {})), &d));
  EXPECT_EQ(d.SampleRate, "44100");
  EXPECT_EQ(d.EncoderUsed, "lossless");

  // More than 2^32 samples: the upper bits sit in byte 11 (stored as count - high byte).
  ASSERT_TRUE(r.ReadFromFile(Write("a.wv", WavPack4(9u << 23, 0xFFFFFFFE, {}, 1000, 1)), nullptr));
  EXPECT_EQ(r.Samples(), 0x1FFFFFFFDll);
  // An unknown length (all ones) gives no duration and no bit rate instead of 27 hours.
  d = TTagData();
  ASSERT_TRUE(r.ReadFromFile(Write("a.wv", WavPack4(9u << 23, 0xFFFFFFFF, {})), &d));
  EXPECT_EQ(r.Samples(), -1);
  EXPECT_EQ(d.Duration, 0);
  EXPECT_EQ(d.Bitrate, "0");
}

// The sample rate and the channel count kept in metadata sub-blocks rather than in the header flags.
TEST_F(Streams2, WavPack4RateAndChannelSubBlocks) {
  const QByteArray config("\x25\x02\x00\x00\x00\x00", 6);  // lossless normal
  const QByteArray bitstream("\x0a\x02\x55\x55\x55\x55", 6);  // the audio: nothing after it counts
  const auto rateBlock = [](std::uint32_t rate, int bytes) {  // 0x27, odd-sized when 3 bytes
    return QByteArray(1, char(bytes == 3 ? 0x67 : 0x27)) + char(2) + LE(rate, bytes) + QByteArray(4 - bytes, '\0');
  };
  const auto dsdBlock = [](int shift) { return QByteArray("\x0e\x02", 2) + char(shift) + QByteArray("\x01\x69\x69", 3); };
  const std::uint32_t dsd = 0x80000000u;
  const struct Case {
    const char* what;
    std::uint32_t flags;
    QByteArray subs;
    int rate;
    int channels;
  } cases[] = {
      {"rate sub-block, index 15", 15u << 23, rateBlock(1000, 3) + config + bitstream, 1000, 2},
      {"four-byte rate", 15u << 23, rateBlock(0x01312D00, 4) + config, 20000000, 2},
      {"rate sub-block ignored under a table index", 9u << 23, rateBlock(1000, 3), 44100, 2},
      {"rate sub-block after the audio", 15u << 23, config + bitstream + rateBlock(1000, 3), 44100, 2},
      {"DSD64", dsd | (12u << 23), config + dsdBlock(2), 352800, 2},
      {"DSD128 at a custom rate", dsd | (15u << 23), rateBlock(176400, 3) + dsdBlock(2), 705600, 2},
      {"DSD block without the DSD flag", 12u << 23, dsdBlock(2), 88200, 2},
      {"absurd DSD shift", dsd | (12u << 23), dsdBlock(30), 88200, 2},
      {"DSD flag without a DSD block", dsd | (12u << 23), config + bitstream, 88200, 2},
      {"reserved flag bit 27 does not touch the rate", (1u << 27) | (10u << 23), {}, 48000, 2},
      {"six channels", 10u << 23, QByteArray("\x0d\x01\x06\x3f", 4) + config, 48000, 6},
      {"300 channels (large layout)", 10u << 23, QByteArray("\x4d\x04\x2b\x00\x01\x00\x00\x00\x00", 9), 48000, 300},
      {"channel info of 0 channels", 0x04 | (10u << 23), QByteArray("\x0d\x01\x00\x00", 4), 48000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TWAVPackfile r;
    TTagData d;
    ASSERT_TRUE(r.ReadFromFile(Write("a.wv", WavPack4(c.flags, 88200, c.subs)), &d));
    EXPECT_EQ(r.SampleRate(), c.rate);
    EXPECT_EQ(d.SampleRate, QString::number(c.rate));
    EXPECT_EQ(r.Channels(), c.channels);
    EXPECT_DOUBLE_EQ(r.Duration(), 88200.0 / c.rate);
    EXPECT_EQ(d.Bitrate, QString::number(qRound64(10000 * 8 / (88200.0 / c.rate) / 1000)));
  }
}

TEST_F(Streams2, WavPackSelfExtracting) {
  const QByteArray stub = "MZP" + QByteArray(70000, '\x90');
  TWAVPackfile r;
  TTagData d;
  ASSERT_TRUE(r.ReadFromFile(Write("a.exe", stub + ReadAll(Fixture("wv_lossless.wv"))), &d));
  EXPECT_EQ(d.EncoderUsed, "lossless normal, sfx");
  EXPECT_EQ(d.SampleRate, "44100");
  EXPECT_EQ(r.Samples(), 44100);
  // The stub is searched only 128 KiB far.
  EXPECT_FALSE(r.ReadFromFile(Write("b.exe", "MZP" + QByteArray(140000, '\x90') + ReadAll(Fixture("wv_lossless.wv"))), nullptr));
}

// Files above 4 GiB (sparse here): sizes and bit rates stay 64-bit.
TEST_F(Streams2, FilesAboveFourGiB) {
  const std::int64_t size = 5LL << 30;
  auto big = [&](const char* name, const QByteArray& head) {
    const QString p = Write(name, head);
    QFile f(p);
    return f.resize(size) ? p : QString();
  };
  const QString wv = big("big.wv", WavPack4(9u << 23, 44100u * 3600, {}, 64));  // one hour
  const QString ape = big("big.ape", MacNew(3990, 2000, 16, 2, 44100, 73728, 2154, 23616, 52, 24, 100));
  const QString mpc = big("big.mpc", MpcSV7(137812, 0xA0, 0x40, 110, 64));  // 3600.0 s
  if (wv.isEmpty() || ape.isEmpty() || mpc.isEmpty()) GTEST_SKIP() << "no sparse files here";
  const QString kbps = QString::number(qRound64(size * 8 / 3600.0 / 1000));  // 11930
  TTagData d;
  TWAVPackfile w;
  ASSERT_TRUE(w.ReadFromFile(wv, &d));
  EXPECT_EQ(d.FileSize, size);
  EXPECT_EQ(d.Bitrate, kbps);
  TMonkey m;
  d = TTagData();
  ASSERT_TRUE(m.ReadFromFile(ape, &d));
  EXPECT_EQ(m.TotalSamples(), 44100LL * 3600);
  EXPECT_EQ(d.FileSize, size);
  EXPECT_EQ(d.Bitrate, kbps);
  TMusePack c;
  d = TTagData();
  ASSERT_TRUE(c.ReadFromFile(mpc, &d));
  EXPECT_EQ(d.FileSize, size);
  EXPECT_EQ(d.Duration, 3600);
  EXPECT_EQ(d.Bitrate, QString::number(qRound64(44.1 * size * 8 / 137812 / 1152)));
}

// ---- hostile input ----

namespace {

// Every reader over one file; none may crash or hang, and an invalid read leaves no properties.
void ReadWithAll(const QString& path) {
  {
    TMusePack r;
    TTagData d;
    if (!r.ReadFromFile(path, &d)) ExpectNoProps(d);
    else EXPECT_GE(r.BitRate(), 0);
  }
  {
    TMonkey r;
    TTagData d;
    if (!r.ReadFromFile(path, &d)) ExpectNoProps(d);
  }
  {
    TWAVPackfile r;
    TTagData d;
    if (!r.ReadFromFile(path, &d)) ExpectNoProps(d);
  }
  {
    TAPLfile r;
    r.ReadFromFile(path, nullptr);
  }
}

std::vector<QByteArray> Samples() {
  std::vector<QByteArray> v;
  for (const char* f : {"mpc_sv8.mpc", "mpc_sv8_mono48_tagged.mpc", "ape_c2.ape", "ape_c4_mono.ape", "wv_lossless.wv",
                        "wv_hybrid_tagged.wv", "wv_mono_high.wv", "wv_dsd64_stereo.wv", "wv_rate1000_mono.wv",
                        "wv_6ch_8k.wv"})
    v.push_back(ReadAll(Fixture(f)));
  v.push_back(MpcSV7(38, 0xA0, 0x40, 115, 2000));
  v.push_back(MacOld(3970, 3000, 0x01, 2, 44100, 2, 100, 400));
  v.push_back(MacNew(3990, 2000, 16, 2, 44100, 73728, 2, 100, 52, 24, 400));
  v.push_back(WavPack3(4, 0x8400, 88200, 44100, 400));
  v.push_back(WavPack4(0x04, 96000, QByteArray("\x25\x02\x06\x00\x02\x00", 6), 400));
  v.push_back(WavPack4(0x80000000u | (15u << 23), 96000, QByteArray("\x67\x02\x10\xb1\x02\x00\x0e\x01\x02\x00", 10), 400));
  v.push_back("[Monkey's Audio Image Link File]\nImage File=" + QByteArray(ZEB_TEST_DATA "/streams/ape_c2.ape") +
              "\nStart Block=-9223372036854775807\nFinish Block=9223372036854775807\n");
  return v;
}

}  // namespace

TEST_F(Streams2, TruncatedFilesReadAsInvalidOrShort) {
  for (const QByteArray& full : Samples()) {
    for (qsizetype n : {0, 1, 3, 4, 5, 6, 10, 12, 20, 31, 32, 33, 36, 40, 44, 52, 60, 76, 80, 100, 200, 1000}) {
      if (n > full.size()) continue;
      ReadWithAll(Write("t.bin", full.left(n)));
    }
  }
  // Under 32 bytes no reader finds a stream.
  for (const QByteArray& full : Samples()) {
    const QString p = Write("t.bin", full.left(31));
    TMusePack mpc;
    EXPECT_FALSE(mpc.ReadFromFile(p, nullptr));
    TMonkey ape;
    EXPECT_FALSE(ape.ReadFromFile(p, nullptr));
    TWAVPackfile wv;
    EXPECT_FALSE(wv.ReadFromFile(p, nullptr));
  }
}

TEST_F(Streams2, MutatedFilesNeverCrash) {
  const std::vector<QByteArray> samples = Samples();
  std::mt19937 rng(20240611);
  for (int round = 0; round < 2000; ++round) {
    QByteArray bytes = samples[round % samples.size()];
    const int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      // Mostly the headers at the start, sometimes the tag at the end.
      const qsizetype span = std::min<qsizetype>(bytes.size(), (rng() % 4) ? 128 : bytes.size());
      const qsizetype at = (rng() % 5 == 0) ? bytes.size() - 1 - qsizetype(rng() % std::min<qsizetype>(bytes.size(), 64))
                                            : qsizetype(rng() % span);
      bytes[at] = (rng() % 3 == 0) ? char(0xFF) : char(rng());
    }
    if (rng() % 10 == 0) bytes.truncate(qsizetype(rng() % bytes.size()));
    ReadWithAll(Write("m.bin", bytes));
  }
}
