// Stream readers of AAC (ADIF, ADTS), WAV, TTA and OptimFROG: fixtures made by sox/ffmpeg checked
// against ffprobe and python3-mutagen, hand-built headers for what no tool writes, and damaged input.
#include "formats/stream_aac.h"
#include "formats/stream_optimfrog.h"
#include "formats/stream_tta.h"
#include "formats/stream_wav.h"
#include "formats/tag_ape.h"
#include "formats/tag_common.h"

#include "app/base/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace zeb;

namespace {

QString Fixture(const QString& name) { return QStringLiteral(ZEB_TEST_DATA "/streams/") + name; }

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

// Writes a new file (removing the old one first: ext4 flushes a file truncated and written again).
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile::remove(path);
  QFile f(path);
  // A fatal failure here returns only from WriteAll. The calling test carries on with whatever is
  // now on disk.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// Little-endian, low byte first, and bits above 8 × bytes are dropped. For example, LE(0x1234, 2)
// gives 0x34 0x12, and LE(300, 1) gives 0x2C.
QByteArray LE(std::uint64_t v, int bytes) {
  QByteArray b(bytes, '\0');
  for (int i = 0; i < bytes; ++i) b[i] = char(v >> (8 * i));
  return b;
}

// Writes big-endian bit fields, as ADIF and ADTS headers are laid out.
class BitWriter {
 public:
  // Appends the low count bits of value, most significant first, and ignores any higher bits. A
  // fresh zero byte is added each time bits_ reaches a byte boundary, so a partial last byte is
  // padded with zero bits. For example, Put(0xFFF, 12) then Put(0, 1) gives FF 00, with only the
  // top five bits of the second byte written.
  BitWriter& Put(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) bytes_ += '\0';
      // The bit goes into the last byte at position bits_ % 8 counted from its top bit, so 0x80 >>
      // 0 is the first bit of a byte.
      if ((value >> i) & 1) bytes_[bytes_.size() - 1] = char(bytes_.back() | (0x80 >> (bits_ % 8)));
      ++bits_;
    }
    return *this;
  }
  QByteArray Bytes() const { return bytes_; }

 private:
  QByteArray bytes_;
  // Total bits written so far. Its remainder by 8 is the write position inside the last byte.
  std::int64_t bits_ = 0;
};

// A 7-byte ADTS header (no CRC): MPEG-4 when mpeg4, LC profile.
QByteArray ADTSHeader(int frameLength, unsigned fullness, int sfIndex = 4, int channels = 2, bool mpeg4 = true) {
  // Fields in order: 12-bit syncword, ID (0 for MPEG-4, 1 for MPEG-2), 2-bit layer,
  // protection_absent set (no CRC), 2-bit profile 1 (LC), 4-bit sampling index, private bit.
  BitWriter w;
  w.Put(0xFFF, 12).Put(mpeg4 ? 0 : 1, 1).Put(0, 2).Put(1, 1).Put(1, 2).Put(sfIndex, 4).Put(0, 1);
  // Then 3-bit channel configuration, four zero flag bits, 13-bit frame length counting the 7
  // header bytes, 11-bit buffer fullness (0x7FF marks VBR) and zero extra raw blocks. That is 56
  // bits, so callers add frameLength − 7 payload bytes.
  w.Put(channels, 3).Put(0, 4).Put(frameLength, 13).Put(fullness, 11).Put(0, 2);
  return w.Bytes();
}

// The 23-byte OptimFROG header.
QByteArray OfrHeader(std::uint32_t length, std::uint16_t hiLength, std::uint8_t sampleType, std::uint8_t channelMode,
                     std::int32_t sampleRate, std::uint16_t encoderID, std::uint8_t compressionID) {
  // The 15 after the magic equals the bytes that follow it (4+2+1+1+4+2+1), giving 23 in all. The
  // sample count is length plus hiLength shifted up 32 bits, as the "high length word" case
  // expects.
  return "OFR " + LE(15, 4) + LE(length, 4) + LE(hiLength, 2) + char(sampleType) + char(channelMode) +
         LE(std::uint32_t(sampleRate), 4) + LE(encoderID, 2) + char(compressionID);
}

QByteArray Chunk(const QByteArray& id, const QByteArray& body) {
  // The size field holds the unpadded body length, and an odd body gets one pad byte. For example,
  // Chunk("JUNK", "abc") is 4+4+3+1 = 12 bytes.
  return id + LE(body.size(), 4) + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// A 16-byte format body. Format 1 is read as Windows PCM and 17 as DVI/IMA ADPCM in the cases
// below.
QByteArray FmtBody(int format, int channels, int rate, int bytesPerSecond, int align, int bits) {
  return LE(format, 2) + LE(channels, 2) + LE(rate, 4) + LE(bytesPerSecond, 4) + LE(align, 2) + LE(bits, 2);
}

// The RIFF size counts the "WAVE" id plus the chunks, so the file is that size plus 8.
QByteArray Riff(const QByteArray& chunks) { return "RIFF" + LE(chunks.size() + 4, 4) + "WAVE" + chunks; }

// RF64 (or BW64): the 32-bit RIFF size all ones and a "ds64" chunk first with the 64-bit RIFF size,
// data size and sample count, then (id, size) entries for other chunks.
QByteArray Rf64(const QByteArray& chunks, std::uint64_t dataSize, std::uint64_t sampleCount = 0,
                const QByteArray& table = {}, const char* id = "RF64") {
  // The RIFF size adds the "WAVE" id (4) and the ds64 chunk's 8-byte header and 28 fixed bytes
  // (36). The count field is the number of 12-byte (4-byte id, 8-byte size) table entries.
  const QByteArray ds64 = LE(chunks.size() + 4 + 36 + table.size(), 8) + LE(dataSize, 8) + LE(sampleCount, 8) +
                          LE(table.size() / 12, 4) + table;
  return id + LE(0xFFFFFFFF, 4) + "WAVE" + Chunk("ds64", ds64) + chunks;
}
// A chunk whose 32-bit size is all ones: its size is in the "ds64" chunk.
QByteArray WideChunk(const QByteArray& id, const QByteArray& body) {
  return id + LE(0xFFFFFFFF, 4) + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// Each test gets its own temporary directory in dir_, removed with the fixture.
class Streams1Test : public ::testing::Test {
 protected:
  QString Temp(const QString& name) const { return dir_.filePath(name); }
  // Reuses a name freely: the loops below write a new case over the same path each time.
  QString Make(const QString& name, const QByteArray& bytes) {
    const QString path = Temp(name);
    WriteAll(path, bytes);
    return path;
  }
  // tag_ID3ReadOrder is a global setting that AacReadOrderDecidesWhichTagWins changes, so it is
  // put back to 0 for later tests.
  void TearDown() override { gVars().tag_ID3ReadOrder = 0; }
  QTemporaryDir dir_;
};

// ---- the fixtures against the peers ------------------------------------------------------------

// Oracle figures: sample rate, channels, bits, duration (s) and profile are ffprobe's (FFmpeg 5.1);
// for .aac mutagen.aac.AAC agrees on rate, channels and ADTS. Bit rates: ffprobe's stream bit rate
// for AAC (mutagen measures 94.2, 90.2 and 32.0 kbit/s: both estimate from a few frames), ffprobe's
// format bit rate for TTA, and bytes per second for WAV (the record shows WAV bit rates so).
struct FixtureCase {
  const char* file;
  int sampleRate;
  int channels;
  int bits;
  double seconds;
  // For WAV this is bytes per second, so seconds × oracleKbps is the expected data size. For
  // example, 1.5 s × 8000 is 12000 bytes for the RF64 fixture.
  double oracleKbps;   // peer's figure
  int kbps;            // ours, within 3 % of the peer's
  const char* mode;
  const char* encoder;
  const char* version;
  bool vbr;
};

const FixtureCase kFixtures[] = {
    {"adts_cbr96_stereo_44k.aac", 44100, 2, 0, 1.544710, 95.873, 96, "Stereo", "ADTS AAC LC", "MPEG-4", true},
    {"adts_vbr_stereo_44k.aac", 44100, 2, 0, 1.501168, 94.593, 92, "Stereo", "ADTS AAC LC", "MPEG-4", true},
    {"adts_mpeg2_mono_22k.aac", 22050, 1, 0, 1.578868, 33.239, 33, "Mono", "ADTS AAC LC", "MPEG-2", true},
    {"stereo_22k.tta", 22050, 2, 16, 1.0, 257.016, 257, "Stereo", "", "", false},
    {"pcm16_stereo_8k.wav", 8000, 2, 16, 1.0, 32000, 32000, "Stereo", "Windows PCM", "", false},
    {"pcm8_mono_8k.wav", 8000, 1, 8, 1.0, 8000, 8000, "Mono", "Windows PCM", "", false},
    {"pcm24_mono_8k.wav", 8000, 1, 24, 1.0, 24000, 24000, "Mono", "", "", false},  // extensible format
    {"extra_chunks_mono_8k.wav", 8000, 1, 8, 1.0, 8000, 8000, "Mono", "Windows PCM", "", false},
    {"rf64_u8_mono_8k.wav", 8000, 1, 8, 1.5, 8000, 8000, "Mono", "Windows PCM", "", false},
    {"bw64_u8_mono_8k.wav", 8000, 1, 8, 1.5, 8000, 8000, "Mono", "Windows PCM", "", false},
};

TEST_F(Streams1Test, FixturesMatchThePeers) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    const QString path = Fixture(QLatin1String(c.file));
    TTagData tg;
    int channels = 0;
    if (path.endsWith(".aac")) {
      TAACfile aac;
      ASSERT_TRUE(aac.ReadFromFile(path, &tg));
      EXPECT_TRUE(aac.Valid());
      EXPECT_EQ(aac.HeaderTypeID(), TAACfile::aacADTS);
      EXPECT_EQ(aac.ProfileID(), 2);
      channels = aac.Channels();
      EXPECT_NEAR(aac.Duration(), c.seconds, 0.05);
      EXPECT_GT(aac.TotalFrames(), 30);  // all frames of these short files (ffprobe counts 34 and 66)
    } else if (path.endsWith(".tta")) {
      TTTAFile tta;
      ASSERT_TRUE(tta.ReadFromFile(path, &tg));
      EXPECT_TRUE(tta.Valid());
      EXPECT_FALSE(tta.APEtag().Exists());
      channels = tta.Channels();
      EXPECT_DOUBLE_EQ(tta.Duration(), c.seconds);
      // 32127 bytes of TTA against 88200 bytes per second of raw 16-bit stereo at 22050 Hz. 32127
      // × 8 / 1000 is the 257.016 kbit/s above.
      EXPECT_NEAR(tta.Ratio(), 32127.0 / 88200, 1e-9);
    } else {
      TWAVfile wav;
      ASSERT_TRUE(wav.ReadFromFile(path, &tg));
      EXPECT_TRUE(wav.Valid());
      channels = wav.ChannelNumber();
      EXPECT_DOUBLE_EQ(wav.Duration(), c.seconds);
      EXPECT_EQ(wav.DataSize(), std::int64_t(c.seconds * c.oracleKbps));
    }
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(tg.SampleRate, QString::number(c.sampleRate));
    EXPECT_EQ(tg.Bits, c.bits);
    EXPECT_EQ(tg.Duration, int(std::nearbyint(c.seconds)));
    EXPECT_EQ(tg.Bitrate, QString::number(c.kbps));
    // Checks the table itself: each of our bit rates lies within 3 % of the peer's figure.
    EXPECT_NEAR(c.kbps, c.oracleKbps, c.oracleKbps * 0.03);
    EXPECT_EQ(tg.Mode, c.mode);
    EXPECT_EQ(tg.EncoderUsed, c.encoder);
    EXPECT_EQ(tg.Version, c.version);
    EXPECT_EQ(tg.VBR, c.vbr);
    EXPECT_EQ(tg.FileSize, QFileInfo(path).size());
  }
}

// ---- AAC ---------------------------------------------------------------------------------------

TEST_F(Streams1Test, AacWithBothID3TagsReadsTagsAndMeasuresAfterTheID3v2Tag) {
  const QString path = Fixture("adts_id3v2_id3v1.aac");
  TAACfile aac;
  TTagData tg;
  ASSERT_TRUE(aac.ReadFromFile(path, &tg));
  EXPECT_TRUE(tg.TagExists1);
  EXPECT_TRUE(tg.TagExists2);
  EXPECT_EQ(tg.Fields[fldTitle], "Tone Title");
  EXPECT_EQ(tg.Fields[fldArtist], "Tone Artist");
  EXPECT_EQ(tg.Fields[fldTrack], "7");
  EXPECT_EQ(tg.Title1, "Tone Title");
  // 128 is the fixed ID3v1 size, so TagSize sums both tags.
  EXPECT_EQ(tg.TagSize, 128 + aac.ID3v2().Size());
  EXPECT_GT(aac.ID3v2().Size(), 100);
  // The stream is the untagged fixture's: same frames, same bit rate.
  TAACfile plain;
  TTagData tgPlain;
  ASSERT_TRUE(plain.ReadFromFile(Fixture("adts_cbr96_stereo_44k.aac"), &tgPlain));
  EXPECT_EQ(aac.TotalFrames(), plain.TotalFrames());
  EXPECT_EQ(aac.BitRate(), plain.BitRate());
  EXPECT_EQ(tg.EncoderUsed, "ADTS AAC LC");
  EXPECT_EQ(tg.FileSize, QFileInfo(path).size());
}

TEST_F(Streams1Test, AacReadOrderDecidesWhichTagWins) {
  QByteArray bytes = ReadAll(Fixture("adts_id3v2_id3v1.aac"));
  // The ID3v1 title field starts 125 bytes before the end (after "TAG"). The 10 bytes replaced
  // exactly cover the old "Tone Title".
  bytes.replace(bytes.size() - 125, 10, "V1 Title\0\0", 10);  // the ID3v1 title
  const QString path = Make("order.aac", bytes);
  for (int order : {0, 1}) {
    // Order 0 lets the ID3v2 title fill Fields and order 1 the ID3v1 title. Title1 and Title2 keep
    // each tag's own value either way.
    gVars().tag_ID3ReadOrder = order;
    TAACfile aac;
    TTagData tg;
    ASSERT_TRUE(aac.ReadFromFile(path, &tg));
    EXPECT_EQ(tg.Fields[fldTitle], order == 0 ? "Tone Title" : "V1 Title");
    EXPECT_EQ(tg.Title1, "V1 Title");
    EXPECT_EQ(tg.Title2, "Tone Title");
  }
}

TEST_F(Streams1Test, AdtsCbrFirstFrameIsMeasuredAlone) {
  // First frame 300 bytes with a buffer fullness (CBR), then frames of another length.
  QByteArray bytes = ADTSHeader(300, 0x100) + QByteArray(293, '\x11');
  for (int i = 0; i < 20; ++i) bytes += ADTSHeader(500, 0x100) + QByteArray(493, '\x22');
  TAACfile aac;
  TTagData tg;
  ASSERT_TRUE(aac.ReadFromFile(Make("cbr.aac", bytes), &tg));
  EXPECT_EQ(aac.BitRateTypeID(), TAACfile::aacCBR);
  // For CBR only the first frame is walked, so the following 500-byte frames never enter the
  // figures.
  EXPECT_EQ(aac.TotalFrames(), 1);
  // 300 bytes × 8 = 2400 bits per 1024-sample frame. At 44100 Hz that is 2400 × 44100 / 1024 =
  // 103359.4, which rounds to 103359 (103 kbit/s).
  EXPECT_EQ(aac.BitRate(), std::lround(44100 * (300.0 * 8 / 1024)));  // 103359
  EXPECT_EQ(tg.Bitrate, "103");
  EXPECT_FALSE(tg.VBR);
  // Duration comes from the whole file over the CBR rate: (300 + 20 × 500) × 8 / 103359 ≈ 0.80 s,
  // which rounds to 1.
  EXPECT_EQ(tg.Duration, int(std::nearbyint(bytes.size() * 8.0 / 103359)));
}

TEST_F(Streams1Test, AdtsWalkStopsAtFiveHundredFramesGarbageAndBadLengths) {
  // A 64-byte VBR frame (fullness 0x7FF), sampling index 3 (48 kHz), one channel, MPEG-2. Rate,
  // mode and version in every case come from the first frame.
  const QByteArray frame = ADTSHeader(64, 0x7FF, 3, 1, false) + QByteArray(57, '\x33');
  struct Case {
    const char* name;
    QByteArray bytes;
    std::int64_t frames;
  } cases[] = {
      {"600 frames", frame.repeated(600), 500},
      {"garbage after 10", frame.repeated(10) + QByteArray(500, '\x44'), 10},
      {"length 0 after 3", frame.repeated(3) + ADTSHeader(0, 0x7FF) + frame.repeated(5), 3},
      {"header cut after 4", frame.repeated(4) + ADTSHeader(64, 0x7FF).left(5), 4},
      {"last frame longer than the file", frame.repeated(2) + ADTSHeader(8000, 0x7FF) + "xx", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAACfile aac;
    TTagData tg;
    ASSERT_TRUE(aac.ReadFromFile(Make("walk.aac", c.bytes), &tg));
    EXPECT_EQ(aac.TotalFrames(), c.frames);
    EXPECT_EQ(aac.SampleRate(), 48000);
    EXPECT_EQ(aac.MPEGVersionID(), TAACfile::aacMPEG2);
    EXPECT_EQ(tg.Mode, "Mono");
    EXPECT_EQ(tg.Version, "MPEG-2");
    EXPECT_TRUE(tg.VBR);
  }
  // 64-byte frames at 48 kHz: 48000 × 64 × 8 / 1024 = 24000 bit/s.
  TAACfile aac;
  ASSERT_TRUE(aac.ReadFromFile(Make("walk.aac", frame.repeated(600)), nullptr));
  EXPECT_EQ(aac.BitRate(), 24000);
}

TEST_F(Streams1Test, DamagedAacStreamsReadAsInvalid) {
  BitWriter adif;
  adif.Put('A', 8).Put('D', 8).Put('I', 8).Put('F', 8).Put(0, 4).Put(128000, 23);
  const struct {
    const char* name;
    QByteArray bytes;
    int headerType;
  } cases[] = {
      {"text", QByteArray("just some text, no audio at all"), TAACfile::aacUnknown},
      {"frame shorter than its header", ADTSHeader(3, 0x7FF) + QByteArray(20, 'a'), TAACfile::aacADTS},
      {"reserved sample rate", (ADTSHeader(100, 0x7FF, 13) + QByteArray(93, 'a')).repeated(3), TAACfile::aacADTS},
      {"ADIF cut", adif.Bytes() + "xyz", TAACfile::aacADIF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TAACfile aac;
    TTagData tg;
    // ReadFromFile still succeeds on a damaged stream. For AAC the file size is recorded, while
    // bit rate, mode, encoder and duration stay empty or zero.
    ASSERT_TRUE(aac.ReadFromFile(Make("bad.aac", c.bytes), &tg));
    EXPECT_FALSE(aac.Valid());
    EXPECT_EQ(aac.HeaderTypeID(), c.headerType);
    EXPECT_EQ(tg.FileSize, c.bytes.size());
    EXPECT_TRUE(tg.Bitrate.isEmpty());
    EXPECT_TRUE(tg.Mode.isEmpty());
    EXPECT_TRUE(tg.EncoderUsed.isEmpty());
    EXPECT_EQ(tg.Duration, 0);
  }
  // Too short for the ID3v2 probe: the whole read fails.
  TAACfile aac;
  EXPECT_FALSE(aac.ReadFromFile(Make("tiny.aac", "\xFF\xF1"), nullptr));
  EXPECT_FALSE(aac.ReadFromFile(Temp("missing.aac"), nullptr));
}

TEST_F(Streams1Test, AdifHeaders) {
  // CBR without copyright id: 128000 bit/s, one program element, LC, 44.1 kHz, one front element.
  BitWriter cbr;
  cbr.Put('A', 8).Put('D', 8).Put('I', 8).Put('F', 8).Put(0, 1).Put(0, 2).Put(0, 1).Put(128000, 23);
  // The 20-bit buffer fullness is present only for CBR. In the program config element that
  // follows: tag 0, object type 1 (LC), sampling index 4 (44.1 kHz), one front, no side, back or
  // LFE elements, then 30 zero bits.
  cbr.Put(0, 4).Put(0, 20).Put(0, 4).Put(1, 2).Put(4, 4).Put(1, 4).Put(0, 4).Put(0, 4).Put(0, 2).Put(0, 30);
  // VBR with a copyright id: 64000 bit/s, Main, 48 kHz, one front and one side element.
  BitWriter vbr;
  vbr.Put('A', 8).Put('D', 8).Put('I', 8).Put('F', 8).Put(1, 1).Put(0x123456789ULL, 36).Put(0x9ABCDEF01ULL, 36);
  // Bitstream type 1 (VBR) with no buffer fullness field. The element has object type 0 (Main),
  // sampling index 3 (48 kHz), and one front plus one side element, which read as two channels.
  vbr.Put(0, 2).Put(1, 1).Put(64000, 23).Put(0, 4).Put(0, 4).Put(0, 2).Put(3, 4).Put(1, 4).Put(1, 4).Put(0, 4);
  vbr.Put(0, 2).Put(0, 30);
  struct Case {
    const char* name;
    QByteArray header;
    int bitRateType, profile, sampleRate, channels;
    const char* mode;
    const char* encoder;
  } cases[] = {
      {"cbr", cbr.Bytes(), TAACfile::aacCBR, 2, 44100, 1, "Mono", "ADIF AAC LC"},
      {"vbr", vbr.Bytes(), TAACfile::aacVBR, 1, 48000, 2, "Stereo", "ADIF AAC Main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pads every case to 16000 bytes, so the durations are 16000 × 8 / 128000 and 16000 × 8 /
    // 64000.
    const QByteArray bytes = c.header + QByteArray(16000 - c.header.size(), '\x55');
    TAACfile aac;
    TTagData tg;
    ASSERT_TRUE(aac.ReadFromFile(Make("adif.aac", bytes), &tg));
    EXPECT_EQ(aac.HeaderTypeID(), TAACfile::aacADIF);
    EXPECT_EQ(aac.BitRateTypeID(), c.bitRateType);
    // ProfileID is the 2-bit object type plus one here: LC (1) gives 2 and Main (0) gives 1.
    EXPECT_EQ(aac.ProfileID(), c.profile);
    EXPECT_EQ(aac.SampleRate(), c.sampleRate);
    EXPECT_EQ(aac.Channels(), c.channels);
    EXPECT_EQ(tg.Mode, c.mode);
    EXPECT_EQ(tg.EncoderUsed, c.encoder);
    EXPECT_EQ(tg.Version, "MPEG-2");
    EXPECT_EQ(tg.Bitrate, c.name == std::string("cbr") ? "128" : "64");
    EXPECT_EQ(tg.Duration, c.name == std::string("cbr") ? 1 : 2);  // 16000 bytes: 1.0 s and 2.0 s
  }
}

// ---- WAV ---------------------------------------------------------------------------------------

TEST_F(Streams1Test, WavHeaderLayouts) {
  const QByteArray pcm = FmtBody(1, 2, 8000, 32000, 4, 16);
  const QByteArray audio(32000, '\x01');
  struct Case {
    const char* name;
    QByteArray bytes;
    bool valid;
    std::int64_t headerSize;
    int duration;
    const char* encoder;
  } cases[] = {
      {"canonical", Riff(Chunk("fmt ", pcm) + Chunk("data", audio)), true, 44, 1, "Windows PCM"},
      {"extra chunks, odd size", Riff(Chunk("JUNK", "abc") + Chunk("fmt ", pcm) + Chunk("LIST", "INFOx") +
                                      Chunk("data", audio)), true, 70, 1, "Windows PCM"},
      {"fact sample count wins", Riff(Chunk("fmt ", FmtBody(17, 1, 8000, 4055, 256, 4) + LE(2, 2) + LE(505, 2)) +
                                      Chunk("fact", LE(24000, 4)) + Chunk("data", QByteArray(2000, 'a'))),
       true, 60, 3, "DVI/IMA ADPCM"},
      {"trailing chunk after data", Riff(Chunk("fmt ", pcm) + Chunk("data", audio) + Chunk("LIST", QByteArray(64000, 'x'))),
       true, 44, 1, "Windows PCM"},
      {"four channels", Riff(Chunk("fmt ", FmtBody(1, 4, 8000, 64000, 8, 16)) + Chunk("data", audio)), false, 0, 0, ""},
      {"no fmt", Riff(Chunk("data", audio)), false, 0, 0, ""},
      {"fmt too short", Riff(Chunk("fmt ", pcm.left(14)) + Chunk("data", audio)), false, 0, 0, ""},
      {"not WAVE", "RIFF" + LE(100, 4) + "AVI " + Chunk("fmt ", pcm), false, 0, 0, ""},
      // RF64 and BW64: 64-bit sizes in "ds64" for the chunks whose size field is all ones.
      {"RF64", Rf64(Chunk("fmt ", pcm) + WideChunk("data", audio), audio.size()), true, 80, 1, "Windows PCM"},
      {"BW64", Rf64(Chunk("fmt ", pcm) + WideChunk("data", audio), audio.size(), 0, {}, "BW64"), true, 80, 1, "Windows PCM"},
      {"RF64 sized chunk before fmt", Rf64(WideChunk("JUNK", QByteArray(100, 'j')) + Chunk("fmt ", pcm) +
                                           WideChunk("data", audio), audio.size(), 0, "JUNK" + LE(100, 8)),
       true, 200, 1, "Windows PCM"},
      {"RF64 fact count in ds64", Rf64(Chunk("fmt ", FmtBody(17, 1, 8000, 4055, 256, 4) + LE(2, 2) + LE(505, 2)) +
                                           Chunk("fact", LE(0xFFFFFFFF, 4)) + WideChunk("data", QByteArray(2000, 'a')),
                                       2000, 24000), true, 96, 3, "DVI/IMA ADPCM"},
      {"RF64 data size past the file", Rf64(Chunk("fmt ", pcm) + WideChunk("data", audio), 1ull << 40), true, 80, 1,
       "Windows PCM"},
      {"RF64 without ds64", "RF64" + LE(0xFFFFFFFF, 4) + "WAVE" + Chunk("fmt ", pcm) + WideChunk("data", audio), true, 44,
       1, "Windows PCM"},
      {"RIFF does not read ds64", "RIFF" + Rf64(Chunk("fmt ", pcm) + Chunk("data", audio), 1).mid(4), true, 80, 1,
       "Windows PCM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWAVfile wav;
    TTagData tg;
    // A sentinel: the invalid cases expect the reader to leave the record unfilled, so Mode keeps
    // this value and FileSize stays 0.
    tg.Mode = "untouched";
    ASSERT_TRUE(wav.ReadFromFile(Make("h.wav", c.bytes), &tg));
    EXPECT_EQ(wav.Valid(), c.valid);
    EXPECT_EQ(wav.HeaderSize(), c.headerSize);
    EXPECT_EQ(tg.Duration, c.duration);
    EXPECT_EQ(tg.EncoderUsed, c.encoder);
    if (!c.valid) {
      EXPECT_EQ(tg.Mode, "untouched");
      EXPECT_TRUE(tg.Bitrate.isEmpty());
      EXPECT_EQ(tg.FileSize, 0);
    }
  }
  TWAVfile wav;
  EXPECT_FALSE(wav.ReadFromFile(Temp("missing.wav"), nullptr));
  // A failed open leaves an error message behind in TagLastError.
  EXPECT_FALSE(TagLastError().isEmpty());
}

// ---- TTA ---------------------------------------------------------------------------------------

TEST_F(Streams1Test, TtaWithApeTagSubtractsTheTagAndReadsIt) {
  const QString path = Fixture("tta_ape.tta");
  TTTAFile tta;
  TTagData tg;
  ASSERT_TRUE(tta.ReadFromFile(path, &tg));
  ASSERT_TRUE(tta.APEtag().Exists());
  EXPECT_EQ(tg.Fields[fldTitle], "TTA Title");
  EXPECT_EQ(tg.Fields[fldArtist], "TTA Artist");
  EXPECT_EQ(tg.TagSize, tta.APEtag().Size());
  const std::int64_t size = QFileInfo(path).size();
  EXPECT_EQ(tg.FileSize, size);
  // Correct only because the audio lasts exactly 1 s: the bytes left after the APE tag, × 8 /
  // 1000, are the kbit/s.
  EXPECT_EQ(tg.Bitrate, QString::number(std::lround((size - tta.APEtag().Size()) * 8 / 1000.0)));
  EXPECT_EQ(tg.Bitrate, "257");  // the same audio as stereo_22k.tta
}

TEST_F(Streams1Test, TtaHeaderEdgeCases) {
  auto header = [](int channels, std::uint32_t rate, std::uint32_t samples) {
    // A 22-byte header: magic, format 1, channels, 16 bits, rate, sample count, then a zero CRC
    // field.
    return "TTA1" + LE(1, 2) + LE(channels, 2) + LE(16, 2) + LE(rate, 4) + LE(samples, 4) + LE(0, 4);
  };
  struct Case {
    const char* name;
    QByteArray bytes;
    bool valid;
    const char* mode;
    const char* bitrate;
    int duration;
  } cases[] = {
      {"six channels", header(6, 48000, 96000) + QByteArray(9978, 'a'), true, "Multi Channel", "40", 2},
      {"no channels", header(0, 48000, 48000) + QByteArray(978, 'a'), true, "Unknown", "8", 1},
      {"no samples", header(2, 44100, 0) + QByteArray(100, 'a'), true, "Stereo", "0", 0},
      {"no rate", header(1, 0, 1000) + QByteArray(100, 'a'), true, "Mono", "0", 0},
      {"cut header", header(2, 44100, 44100).left(15), false, "", "", 0},
      {"wrong magic", "TTA2" + header(2, 44100, 44100).mid(4), false, "", "", 0},
      {"empty", QByteArray(), false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTTAFile tta;
    TTagData tg;
    ASSERT_TRUE(tta.ReadFromFile(Make("h.tta", c.bytes), &tg));
    EXPECT_EQ(tta.Valid(), c.valid);
    EXPECT_EQ(tg.FileSize, c.bytes.size());
    EXPECT_EQ(tg.Mode, c.mode);
    EXPECT_EQ(tg.Bitrate, c.bitrate);
    EXPECT_EQ(tg.Duration, c.duration);
  }
  TTTAFile tta;
  EXPECT_FALSE(tta.ReadFromFile(Temp("missing.tta"), nullptr));
}

// ---- OptimFROG ---------------------------------------------------------------------------------

TEST_F(Streams1Test, OptimFrogHeaderAndApeTag) {
  // 88200 samples over two channels at 44.1 kHz: 1 s; 24-bit, "ultra", encoder 0x0310.
  TTagData tagged;
  tagged.Fields[fldTitle] = "OFR Title";
  const QByteArray tag = TAPEtag::BuildTag(tagged);
  // Sample type 4 reads as 24 bits and channel mode 1 as stereo. Compression 5 × 8 reads as
  // "ultra". The 23-byte header plus 9977 bytes makes the 10000 audio bytes.
  const QByteArray audio = OfrHeader(88200, 0, 4, 1, 44100, 0x0310, 5 * 8) + QByteArray(9977, '\x66');
  const QString path = Make("t.ofr", audio + tag);
  TOptimFrog ofr;
  TTagData tg;
  ASSERT_TRUE(ofr.ReadFromFile(path, &tg));
  EXPECT_TRUE(ofr.Valid());
  // Samples() is per channel: 88200 samples in the header over two channels gives 44100.
  EXPECT_EQ(ofr.Samples(), 44100);
  EXPECT_EQ(tg.Fields[fldTitle], "OFR Title");
  EXPECT_EQ(tg.TagSize, tag.size());
  EXPECT_EQ(tg.Bitrate, "80");  // 10000 audio bytes in 1 s
  EXPECT_EQ(tg.Mode, "Stereo");
  EXPECT_EQ(tg.SampleRate, "44100");
  EXPECT_EQ(tg.EncoderUsed, "ultra");
  EXPECT_EQ(tg.Duration, 1);
  EXPECT_EQ(tg.FileSize, audio.size() + tag.size());
  EXPECT_EQ(tg.Bits, 24);
  EXPECT_EQ(tg.Version, "4.549");
}

TEST_F(Streams1Test, OptimFrogHeaderEdgeCases) {
  struct Case {
    const char* name;
    QByteArray header;
    bool valid;
    std::int64_t samples;
    const char* mode;
    int bits;
    const char* encoder;
    const char* bitrate;
  } cases[] = {
      {"high length word", OfrHeader(0, 1, 9, 0, 48000, 0, 0), true, 1LL << 32, "Mono", -32, "fast", "0"},
      {"shift out of range", OfrHeader(1000, 7, 11, 200, 44100, 0xFFFF, 255), true, 0, "Unknown", 0, "", "0"},
      {"no sample rate", OfrHeader(1000, 0, 0, 1, 0, 0, 9 * 8), true, 500, "Stereo", 8, "bestnew", "0"},
      {"negative sample rate", OfrHeader(1000, 0, 2, 1, -44100, 0, 8), true, 500, "Stereo", 16, "normal", "0"},
      {"cut header", OfrHeader(1000, 0, 2, 1, 44100, 0, 8).left(22), false, 0, "", 0, "", ""},
      {"wrong magic", "OFR!" + OfrHeader(1000, 0, 2, 1, 44100, 0, 8).mid(4), false, 0, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOptimFrog ofr;
    TTagData tg;
    ASSERT_TRUE(ofr.ReadFromFile(Make("h.ofr", c.header), &tg));
    EXPECT_EQ(ofr.Valid(), c.valid);
    EXPECT_EQ(tg.FileSize, c.header.size());
    EXPECT_EQ(ofr.Samples(), c.samples);
    EXPECT_EQ(tg.Mode, c.mode);
    EXPECT_EQ(tg.Bits, c.bits);
    EXPECT_EQ(tg.EncoderUsed, c.encoder);
    EXPECT_EQ(tg.Bitrate, c.bitrate);
  }
  TOptimFrog ofr;
  EXPECT_FALSE(ofr.ReadFromFile(Temp("missing.ofr"), nullptr));
}

// ---- large files ------------------------------------------------------------------------------

// Sparse files of 5 GiB: sizes, offsets and the values derived from them do not wrap at 32 bits.
TEST_F(Streams1Test, FilesBeyondFourGigabytes) {
  // 5 GiB = 5368709120 bytes, past both 2^31 and 2^32.
  constexpr std::int64_t kSize = 5LL << 30;
  auto sparse = [&](const QString& name, const QByteArray& head) {
    const QString path = Make(name, head);
    QFile f(path);
    // resize extends the file without writing data. An empty path tells the caller the file system
    // refused.
    return f.resize(kSize) ? path : QString();
  };
  const QString tta = sparse("big.tta", "TTA1" + LE(1, 2) + LE(2, 2) + LE(16, 2) + LE(48000, 4) +
                                            LE(480000000, 4) + LE(0, 4));
  if (tta.isEmpty()) GTEST_SKIP() << "no sparse files here";
  TTTAFile t;
  TTagData tg;
  ASSERT_TRUE(t.ReadFromFile(tta, &tg));
  EXPECT_EQ(tg.FileSize, kSize);
  // 480000000 samples at 48 kHz is 10000 s, and 5368709120 × 8 / 10000 / 1000 ≈ 4295 kbit/s.
  EXPECT_EQ(tg.Bitrate, QString::number(std::lround(kSize * 8 / 10000.0 / 1000)));  // 10000 s
  EXPECT_EQ(tg.Duration, 10000);

  // Riff() of the fmt chunk alone is exactly 36 bytes, so left(36) keeps all of it. The RIFF size
  // counts only that chunk. The data size 0xFFFFFFF0 is below 2^32 and must be read unsigned.
  const QString wav = sparse("big.wav", Riff(Chunk("fmt ", FmtBody(1, 2, 48000, 192000, 4, 16))).left(36) +
                                            "data" + LE(0xFFFFFFF0u, 4));
  TWAVfile w;
  TTagData tgw;
  ASSERT_TRUE(w.ReadFromFile(wav, &tgw));
  EXPECT_EQ(w.DataSize(), 0xFFFFFFF0LL);
  EXPECT_EQ(tgw.FileSize, kSize);
  // 4294967280 / 192000 ≈ 22369.6 s, which rounds to 22370.
  EXPECT_EQ(tgw.Duration, std::lround(0xFFFFFFF0LL / 192000.0));

  // RF64 holds all the audio of a file that size: 5 GiB less the header.
  const QString rf64 = sparse("big64.wav", Rf64(Chunk("fmt ", FmtBody(1, 2, 48000, 192000, 4, 16)) + "data" +
                                                     LE(0xFFFFFFFF, 4), kSize - 80));
  TWAVfile w64;
  TTagData tg64;
  ASSERT_TRUE(w64.ReadFromFile(rf64, &tg64));
  EXPECT_EQ(w64.HeaderSize(), 80);
  EXPECT_EQ(w64.DataSize(), kSize - 80);
  // 80 is the same RF64 header layout as in WavHeaderLayouts, and (kSize − 80) / 192000 ≈ 27962 s.
  EXPECT_EQ(tg64.Duration, std::lround((kSize - 80) / 192000.0));

  const QByteArray frame = ADTSHeader(512, 0x7FF) + QByteArray(505, '\x11');
  // After four frames the rest of the file reads as zeros, so the walk stops at 4.
  const QString aac = sparse("big.aac", frame.repeated(4));
  TAACfile a;
  TTagData tga;
  ASSERT_TRUE(a.ReadFromFile(aac, &tga));
  EXPECT_EQ(a.TotalFrames(), 4);
  EXPECT_EQ(tga.FileSize, kSize);
  // The duration is the whole 5 GiB over the rate of the four 512-byte frames: 44100 × 512 × 8 /
  // 1024 = 176400 bit/s.
  EXPECT_EQ(tga.Duration, std::lround(kSize * 8.0 / a.BitRate()));
}

// ---- hostile input -----------------------------------------------------------------------------

// Runs the reader that belongs to the file's extension; the record must stay sane.
void ReadAny(const QString& path) {
  TTagData tg;
  // The return value is ignored: damaged input may fail to read. Only the invariants below are
  // checked.
  if (path.endsWith(".aac")) {
    TAACfile r;
    r.ReadFromFile(path, &tg);
    if (!r.Valid()) {
      EXPECT_TRUE(tg.Bitrate.isEmpty());
    }
    // The frame walk stays within its cap, however the bytes are laid out.
    EXPECT_LE(r.TotalFrames(), TAACfile::kMaxFrames);
  } else if (path.endsWith(".wav")) {
    TWAVfile r;
    r.ReadFromFile(path, &tg);
    // The header offset stays within the file, and the data size never goes negative.
    EXPECT_LE(r.HeaderSize(), QFileInfo(path).size());
    EXPECT_GE(r.DataSize(), 0);
    if (!r.Valid()) {
      EXPECT_TRUE(tg.Bitrate.isEmpty());
    }
  } else if (path.endsWith(".tta")) {
    TTTAFile r;
    r.ReadFromFile(path, &tg);
    if (!r.Valid()) {
      EXPECT_TRUE(tg.Bitrate.isEmpty());
    }
  } else {
    TOptimFrog r;
    r.ReadFromFile(path, &tg);
    if (!r.Valid()) {
      EXPECT_TRUE(tg.Bitrate.isEmpty());
    }
  }
  EXPECT_GE(tg.Duration, 0);
  EXPECT_GE(tg.FileSize, 0);
}

std::vector<std::pair<QString, QByteArray>> HostileSeeds() {
  std::vector<std::pair<QString, QByteArray>> seeds;
  for (const char* name : {"adts_cbr96_stereo_44k.aac", "adts_id3v2_id3v1.aac", "adts_mpeg2_mono_22k.aac",
                           "tta_ape.tta", "pcm24_mono_8k.wav", "extra_chunks_mono_8k.wav", "rf64_u8_mono_8k.wav"}) {
    QByteArray bytes = ReadAll(Fixture(QLatin1String(name)));
    // The key is the extension after the last dot, which picks the reader in ReadAny.
    seeds.emplace_back(QString::fromLatin1(name).section('.', -1), bytes);
  }
  BitWriter adif;
  // An ADIF seed whose bit fields go past the header, followed by 200 filler bytes.
  adif.Put('A', 8).Put('D', 8).Put('I', 8).Put('F', 8).Put(0, 4).Put(128000, 23).Put(0, 28).Put(0x1234, 30);
  seeds.emplace_back("aac", adif.Bytes() + QByteArray(200, '\x55'));
  // An OptimFROG header with a little audio and an empty APE tag at the end, so the tag footer can
  // be cut and mutated too.
  seeds.emplace_back("ofr", OfrHeader(88200, 0, 4, 1, 44100, 0x0310, 40) + QByteArray(100, 'x') +
                                TAPEtag::BuildTag(TTagData()));
  return seeds;
}

TEST_F(Streams1Test, TruncatedFilesReadWithoutCrash) {
  for (const auto& [ext, bytes] : HostileSeeds()) {
    SCOPED_TRACE(ext.toStdString());
    const QString path = Temp("cut." + ext);
    // Every prefix from empty up to 300 bytes, which covers all header bytes of the seeds byte by
    // byte.
    for (qsizetype n = 0; n <= std::min<qsizetype>(bytes.size(), 300); ++n) {
      WriteAll(path, bytes.left(n));
      ReadAny(path);
    }
    // Past 300 bytes, one prefix every 997 bytes, to reach the far headers and tags of the longer
    // fixtures.
    for (qsizetype n = 300; n < bytes.size(); n += 997) {
      WriteAll(path, bytes.left(n));
      ReadAny(path);
    }
  }
}

TEST_F(Streams1Test, MutatedFilesReadWithoutCrashOrHang) {
  const auto seeds = HostileSeeds();
  // A fixed seed makes every run mutate the same bytes, so a failing round can be reproduced from
  // its number.
  std::mt19937 rng(20261213);
  for (int round = 0; round < 2000; ++round) {
    // The rounds cycle through the nine seeds in turn.
    const auto& [ext, original] = seeds[round % seeds.size()];
    QByteArray bytes = original;
    const int flips = 1 + int(rng() % 8);
    for (int i = 0; i < flips; ++i) {
      // Mostly the headers at both ends, sometimes anywhere.
      const std::uint32_t r = rng();
      // Taken modulo 3, r selects the region. 0 means anywhere in the file. 1 means the last 160
      // bytes, through the mirror on the next line. 2 means the first 160 bytes.
      qsizetype at = r % 3 == 0 ? qsizetype(rng() % bytes.size()) : qsizetype(rng() % std::min<qsizetype>(bytes.size(), 160));
      if (r % 3 == 1) at = bytes.size() - 1 - at;
      // About one flip in four writes 0xFF, which can look like a sync or an all-ones size field.
      // The rest write a random byte.
      bytes[at] = char(r % 4 == 0 ? 0xFF : rng());
    }
    // Every fifth round also cuts the mutated file to a random shorter length.
    if (round % 5 == 0) bytes.truncate(qsizetype(rng() % bytes.size()));
    const QString path = Temp("mut." + ext);
    WriteAll(path, bytes);
    ReadAny(path);
    // Stops at the first failing round and names it, instead of repeating the failure up to 2000
    // times.
    if (HasFatalFailure() || HasNonfatalFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
  }
}

}  // namespace
