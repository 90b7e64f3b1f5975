// Encoder switches from presets (always with "." decimals), the preset files, the command each job
// builds per source kind, the progress readers on the tools' real output, and the time estimates.
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "app/base/paths.h"
#include "encode/encode_presets.h"
#include "encode/encode_tools.h"
#include "formats/tag_uni.h"

using namespace zeb;

namespace {

// The tools and the preset files come from a settings folder of the test's own.
class HomeTest : public ::testing::Test {
 protected:
  // The variable is set before ResetProgramFolder is called, so the reset picks up this test's
  // folder and not one left over from an earlier test.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    qputenv("ZEBTAGGER_HOME", dir_.path().toUtf8());
    ResetProgramFolder();
  }
  // The folder is removed with the fixture, so the preset files and fake tools written into it
  // never carry over to the next test.
  QTemporaryDir dir_;
};

// A locale whose decimal separator is ",", for the program and for the C library.
struct TCommaLocale {
  // The Qt default locale and the C library's LC_NUMERIC are both switched. The names are tried in
  // order, and the loop stops at the first one the system accepts; if none is installed, only the
  // Qt side uses commas.
  TCommaLocale() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
      if (std::setlocale(LC_NUMERIC, name)) break;
  }
  // Both sides go back to the C locale, so later tests in the same process start again with "."
  // decimals.
  ~TCommaLocale() {
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, "C");
  }
};

}  // namespace

// Each case builds one preset and compares the whole switch string, so an extra, missing or
// reordered switch fails the case.
TEST(EncodeSwitches, LamePresetFieldsGiveTheirSwitches) {
  TCommaLocale comma;
  struct TCase {
    const char* name;
    LAMEpreset p;
    const char* switches;
  };
  // Every case starts from a default preset with isOriginal set, because the "defaults" case shows
  // that a default preset gives exactly "-o".
  auto with = [](auto f) {
    LAMEpreset p;
    p.isOriginal = true;  // no "-o", so that each case shows its own switches only
    f(p);
    return p;
  };
  const TCase cases[] = {
      {"defaults", LAMEpreset(), "-o"},
      {"cbr, mode, resample, quality", with([](LAMEpreset& p) {
         // The fields hold indices, not the values the switches print: the expected string pairs
         // quality 3 with "-q 2" and iCBR 12 with "-b 128".
         p.mode = 1;
         p.samplerate = 8;
         p.quality = 3;
         p.iCBR = 12;
       }),
       "-m j --resample 44.1 -q 2 -b 128"},
      {"vbr with strict minimum", with([](LAMEpreset& p) {
         // The iVBRMin index gives "-b 128" as the minimum, and isVBRstrict adds "-F" because a
         // minimum is set.
         p.isCBR = false;
         p.isVBR = true;
         p.iVBRQuality = 3;
         p.iVBRMin = 12;
         p.isVBRstrict = true;
       }),
       "-V 2 -b 128 -F"},
      {"vbr auto with bounds and new mode", with([](LAMEpreset& p) {
         // iVBRMin keeps its default, so "-F" stays out even though isVBRstrict is set. No VBR
         // quality is set, so "-v" appears instead of "-V".
         p.isCBR = false;
         p.isVBR = true;
         p.iVBRMax = 18;
         p.isVBRstrict = true;  // no minimum: no -F
         p.isVBRnew = true;
       }),
       "-v -B 320 --vbr-new"},
      {"abr", with([](LAMEpreset& p) {
         p.isCBR = false;
         p.isABR = true;
         p.iABR = 160;
       }),
       "--abr 160"},
      {"filters with decimals in a comma locale", with([](LAMEpreset& p) {
         // The comma locale is active, so 16.5 and 0.75 must still come out with "." to pass.
         p.isLowpass = true;
         p.iLowpass = 16.5f;
         p.isLowpassWidth = true;
         p.iLowpassWidth = 0.75f;
         p.isHighpass = true;
         p.iHighpass = 0.0f;  // not above 0: left out
       }),
       "--lowpass 16.5 --lowpass-width 0.75"},
      {"no filters wins over filters", with([](LAMEpreset& p) {
         // "-k" alone is expected: the lowpass set below produces no "--lowpass" once isNoFilters
         // is on.
         p.isNoFilters = true;
         p.isLowpass = true;
         p.iLowpass = 16;
       }),
       "-k"},
      {"flags and ath", with([](LAMEpreset& p) {
         p.isCopyright = true;
         p.isCRC = true;
         p.iATH = 2;
       }),
       "-c -p --athshort"},
      {"command text only", with([](LAMEpreset& p) {
         // With isCMD, sCMD is the entire output; the iCBR that would otherwise add "-b" is
         // ignored.
         p.isCMD = true;
         p.sCMD = QStringLiteral("--preset fast standard");
         p.iCBR = 5;
       }),
       "--preset fast standard"},
  };
  // The case name goes into the failure message, so a failing row can be identified among the
  // nine.
  for (const TCase& c : cases) EXPECT_EQ(LameSwitches(c.p), QLatin1String(c.switches)) << c.name;
}

// Minimum and maximum come out as "-m80 -M192" here, with bitrate 192. Padded extra text is
// trimmed and placed last, and a default preset gives only "-q3".
TEST(EncodeSwitches, OggPresetFieldsGiveTheirSwitches) {
  TCommaLocale comma;
  OggVorbisPreset p;
  p.isbitrate = true;
  p.bitrate = 192;
  p.quality = 5;
  EXPECT_EQ(OggSwitches(p), QStringLiteral("-b192 -q5"));
  p.isminbitrate = p.ismaxbitrate = true;
  // 2.5 has to print as "2.5" even though the comma locale is active.
  p.quality = 2.5;
  p.extra = QStringLiteral(" --downmix ");
  EXPECT_EQ(OggSwitches(p), QStringLiteral("-b192 -m80 -M192 -q2.5 --downmix"));
  EXPECT_EQ(OggSwitches(OggVorbisPreset()), QStringLiteral("-q3"));
}

TEST_F(HomeTest, PresetFilesRoundTripAndShrink) {
  TCommaLocale comma;
  std::vector<LAMEpreset> lame(3);
  lame[0].description = QStringLiteral("Radio");
  lame[1].description = QStringLiteral("Low \"pass\"");
  lame[1].isLowpass = true;
  lame[1].iLowpass = 15.5f;
  lame[2].description = QStringLiteral("Third");
  // Three sections are written first, so the second save below has a stale third section to
  // remove.
  ASSERT_TRUE(SaveLamePresets(lame));
  lame.pop_back();
  // After saving two presets, loading must give back two, not three.
  ASSERT_TRUE(SaveLamePresets(lame));  // the third section is erased, not left behind
  const auto back = LoadLamePresets();
  ASSERT_EQ(back.size(), 2u);
  // A description with embedded quotes must survive the file format unchanged.
  EXPECT_EQ(back[1].description, QStringLiteral("Low \"pass\""));
  // Comparing the switch strings covers every field the switches depend on, without checking each
  // field one by one.
  EXPECT_EQ(LameSwitches(back[1]), LameSwitches(lame[1]));
  EXPECT_FLOAT_EQ(back[1].iLowpass, 15.5f);

  std::vector<OggVorbisPreset> ogg(1);
  ogg[0].description = QStringLiteral("Q 4.5");
  ogg[0].quality = 4.5;
  // 4.5 is written while the comma locale is active and must read back as 4.5, not 4 or 45.
  ASSERT_TRUE(SaveOggPresets(ogg));
  ASSERT_EQ(LoadOggPresets().size(), 1u);
  EXPECT_DOUBLE_EQ(LoadOggPresets()[0].quality, 4.5);

  // The configuration lists: built-in entries first, then the user presets, found by key or name.
  const auto entries = ConfigEntries(jkLame);
  // The two user presets saved above follow the built-in entries, and "radio" is found at 7, so
  // LAME has seven built-in entries. "radio" matches the description "Radio", so name lookup
  // ignores case, and -1 means no match.
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[1].sSwitches, QStringLiteral("--preset extreme"));
  EXPECT_EQ(FindConfigEntry(entries, QStringLiteral("alt-insane")), 5);
  EXPECT_EQ(FindConfigEntry(entries, QStringLiteral("radio")), 7);
  EXPECT_EQ(FindConfigEntry(entries, QStringLiteral("nothing")), -1);
  // The last Ogg entry is the preset saved above, and its switches use ".". MPC has no user
  // presets here, so its list holds only built-in entries.
  EXPECT_EQ(ConfigEntries(jkOgg).back().sSwitches, QStringLiteral("-q4.5"));
  EXPECT_EQ(ConfigEntries(jkMpc).size(), 7u);
}

TEST_F(HomeTest, CommandsPerJobAndSourceKind) {
  // Fake tools in Bin/ are found before PATH; their paths show in the commands.
  const QString bin = dir_.path() + QStringLiteral("/Bin/");
  ASSERT_TRUE(QDir().mkpath(bin));
  // Each fake tool is a bare shell script with owner read and execute rights. That is enough for
  // the lookup to find it; the commands are only built here, never run.
  for (const char* t : {"lame", "oggenc", "oggdec", "mpcenc", "mpcdec", "flac"}) {
    QFile f(bin + QLatin1String(t));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  }
  const QStringList sw{QStringLiteral("--preset"), QStringLiteral("extreme")};
  struct TCase {
    int job, kind;
    QString expected;  // programs and arguments, "|" between two programs
    TProgressParser parser;
  };
  // S and O are placeholder paths; they only have to appear in the right argument slots.
  const QString S = QStringLiteral("/s.x"), O = QStringLiteral("/o.y");
  const TCase cases[] = {
      {jkLame, ftMP3, QStringLiteral("lame --preset extreme --nohist /s.x /o.y"), ppBar},
      {jkLame, ftOgg, QStringLiteral("oggdec -o - /s.x | lame --preset extreme --nohist - /o.y"), ppBracket},
      {jkLame, ftMPC, QStringLiteral("mpcdec /s.x - | lame --preset extreme --nohist - /o.y"), ppNone},
      {jkLame, ftFLAC, QStringLiteral("flac -d -c -F /s.x | lame --preset extreme --nohist - /o.y"), ppPlain},
      {jkLame, ftWAV, QStringLiteral("lame --preset extreme --nohist /s.x /o.y"), ppBar},
      {jkOgg, ftMP3, QStringLiteral("lame --decode /s.x - | oggenc -Q --preset extreme -o /o.y -"), ppFrames},
      {jkOgg, ftFLAC, QStringLiteral("flac -d -c /s.x | oggenc -Q --preset extreme -o /o.y -"), ppPlain},
      {jkOgg, ftWAV, QStringLiteral("oggenc --preset extreme -o /o.y /s.x"), ppBracket},
      {jkMpc, ftOgg, QStringLiteral("oggdec -o - /s.x | mpcenc --overwrite --silent --preset extreme - /o.y"), ppBracket},
      {jkMpc, ftWAV, QStringLiteral("mpcenc --overwrite --preset extreme /s.x /o.y"), ppHead},
      {jkDecode, ftMP3, QStringLiteral("lame --decode /s.x /o.y"), ppFrames},
      {jkDecode, ftOgg, QStringLiteral("oggdec -o /o.y /s.x"), ppBracket},
      {jkDecode, ftMPC, QStringLiteral("mpcdec /s.x /o.y"), ppNone},
      {jkDecode, ftFLAC, QStringLiteral("flac -d -f /s.x -o /o.y"), ppPlain},
  };
  for (const TCase& c : cases) {
    TJobCommand cmd;
    QString error;
    // Decode jobs take no encoder switches, so they get an empty list.
    ASSERT_TRUE(BuildJobCommand(c.job, c.kind, c.job == jkDecode ? QStringList() : sw, S, O, &cmd, &error))
        << c.expected.toStdString() << ": " << error.toStdString();
    QStringList parts;
    // The Bin/ prefix is stripped, so the expected strings read as bare tool names joined by " |
    // ".
    for (const TToolCommand& t : cmd.commands) {
      EXPECT_TRUE(t.sProgram.startsWith(bin));
      parts << (QStringList{t.sProgram.mid(bin.size())} + t.slArguments).join(u' ');
    }
    EXPECT_EQ(parts.join(QStringLiteral(" | ")), c.expected);
    // In every row the parser matches the first program of the pipe, whose output is read at
    // progressStage 0; for example, FLAC into LAME reads flac's "45% complete" style.
    EXPECT_EQ(cmd.parser, c.parser) << c.expected.toStdString();
    EXPECT_EQ(cmd.progressStage, 0);
  }
  // Kinds a job does not take, each with its reason.
  for (int kind : {int(ftAPE), int(ftAAC), int(ftWV), int(ftMP4), int(ftOFR), int(ftSPX), int(ftTTA), int(ftOpus)}) {
    TJobCommand cmd;
    QString error;
    EXPECT_FALSE(BuildJobCommand(jkLame, kind, sw, S, O, &cmd, &error)) << kind;
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(RefusalReason(jkOgg, kind).isEmpty()) << kind;
  }
  // The decode job refuses WAV sources, while an empty reason for MPC means that kind is accepted.
  EXPECT_FALSE(RefusalReason(jkDecode, ftWAV).isEmpty());
  EXPECT_TRUE(RefusalReason(jkDecode, ftMPC).isEmpty());
}

// A chunk can hold several "\r"-separated updates, and the last one counts (91, 14.0, 34). Text
// without a progress figure gives -1.
TEST(EncodeProgress, ReadersOnTheToolsOwnOutput) {
  struct TCase {
    TProgressParser parser;
    const char* chunk;
    double percent;
  };
  const TCase cases[] = {
      {ppBar, "   600/767    (78%)|    0:00/    0:00|    0:00/    0:01|   139.15x|    0:00 \r"
              "   700/767    (91%)|    0:00/    0:00|", 91},
      {ppBar, "Encoding as 44.1 kHz j-stereo MPEG-1 Layer III VBR(q=2)\n", -1},
      {ppFrames, "Frame#   383/767    128 kbps   MS            \r", 383.0 * 100 / 767},
      {ppFrames, "Frame#     5/0    128 kbps", 0},
      {ppBracket, "\t[  4.8%] [ 0m03s remaining] | \r\t[ 14.0%] [ 0m02s remaining] - ", 14.0},
      {ppPlain, "long.flac: 45% complete\r", 45},
      {ppPlain, "long.flac: done         \n", -1},
      {ppParen, "(12%) (34%)", 34},
      {ppHead, "\r 64.5   37.4 kbps 87.66x     0:12.9    0:20.0", 64.5},
      {ppHead, "MPC Encoder 1.30.1", -1},
      {ppNone, "[ 50.0%]", -1},
  };
  for (const TCase& c : cases)
    EXPECT_NEAR(ParseProgress(c.parser, QByteArray(c.chunk)), c.percent, 1e-9) << c.chunk;
}

// Every result must be finite for each case, including the zero totals and the zero percentage
// that could otherwise divide by zero.
TEST(EncodeProgress, TimeEstimatesGuardEveryDivisor) {
  // An empty file, a tiny file whose done part rounds to 0 bytes, no progress yet, an empty queue.
  struct TCase {
    std::int64_t total, acum, cur;
    double percent;
  };
  const TCase cases[] = {{0, 0, 0, 50}, {1, 0, 1, 1}, {1000, 0, 1000, 0}, {0, 0, 0, 0}, {10, 10, 0, 100}};
  for (const TCase& c : cases) {
    const TProgressTimes t = ComputeProgressTimes(c.total, c.acum, c.cur, c.percent, 4, 2);
    for (double v : {t.dEstimatedTotal, t.dRemainingTotal, t.dRemainingCurrent}) EXPECT_TRUE(std::isfinite(v));
  }
  // A 1-byte file at 1 %: no estimate from its done bytes, but the current file's by the percentage.
  const TProgressTimes tiny = ComputeProgressTimes(1, 0, 1, 1, 4, 2);
  // -1 marks "no estimate", and FormatSeconds below turns it into dashes. 198 is consistent with 2
  // × 100 / 1 − 2, the current file's time scaled by its percentage.
  EXPECT_EQ(tiny.dEstimatedTotal, -1);
  EXPECT_NEAR(tiny.dRemainingCurrent, 198, 1e-9);
  // Half of the only file after 10 s: 20 s in all, 10 s to go.
  const TProgressTimes half = ComputeProgressTimes(1000, 0, 1000, 50, 10, 10);
  EXPECT_NEAR(half.dEstimatedTotal, 20, 1e-9);
  EXPECT_NEAR(half.dRemainingTotal, 10, 1e-9);
  EXPECT_NEAR(half.dRemainingCurrent, 10, 1e-9);
  // 3725 s is 1 h, 2 min and 5 s, each part padded to two digits.
  EXPECT_EQ(FormatSeconds(3725), QStringLiteral("01:02:05"));
  EXPECT_EQ(FormatSeconds(-1), QStringLiteral("--:--:--"));
}
