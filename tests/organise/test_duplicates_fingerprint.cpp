// "Same audio": one recording in two encodings and bit rates is found by its fingerprint, another
// recording is not, and the cache answers the second time without running fpcalc.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "organise/duplicates_core.h"
#include "organise/fingerprint_fpcalc.h"
#include "organise_fixture.h"
#include "test_tools.h"

using namespace zeb;

namespace {

class DuplicatesFingerprint : public OrganiseTest {};

TEST_F(DuplicatesFingerprint, FindsOneRecordingInOtherEncodings) {
  // A missing tool fails the test rather than skipping it, so a machine without the encoders
  // cannot pass unnoticed.
  for (const char* tool : {"fpcalc", "sox", "lame", "oggenc"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_FAIL() << tool << " is missing (./zeb setup installs it)";
  const QString a = Path("a.wav"), b = Path("b.wav");
  // Makes a 20 second, 16-bit, 44.1 kHz stereo signal from a frequency sweep, a tone and a
  // tremolo. The -R flag makes sox's output repeatable between runs.
  ToolOutput(QStringLiteral("sox"), {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-b"), QStringLiteral("16"),
                                     QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"), a,
                                     QStringLiteral("synth"), QStringLiteral("20"), QStringLiteral("sine"),
                                     QStringLiteral("200-2000"), QStringLiteral("sine"), QStringLiteral("330"),
                                     QStringLiteral("tremolo"), QStringLiteral("3")},
             false);
  // A second recording with a different sweep, waveform and tremolo rate. Its fingerprint must not
  // match the first.
  ToolOutput(QStringLiteral("sox"), {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-b"), QStringLiteral("16"),
                                     QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"), b,
                                     QStringLiteral("synth"), QStringLiteral("20"), QStringLiteral("sine"),
                                     QStringLiteral("1500-150"), QStringLiteral("square"), QStringLiteral("440"),
                                     QStringLiteral("tremolo"), QStringLiteral("5")},
             false);
  const QString a128 = Path("x/first take.mp3"), a64 = Path("y/other name.mp3"), aOgg = Path("z/third.ogg"),
                b128 = Path("x/different.mp3");
  for (const QString& d : {Path("x"), Path("y"), Path("z")}) QDir().mkpath(d);
  // The first recording is encoded three ways, as MP3 at 128 and 64 kbit/s and as Ogg Vorbis. The
  // second is encoded once at 128.
  ToolOutput(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), a, a128}, false);
  ToolOutput(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("64"), a, a64}, false);
  ToolOutput(QStringLiteral("oggenc"), {QStringLiteral("-Q"), QStringLiteral("-q"), QStringLiteral("2"), a, QStringLiteral("-o"), aOgg}, false);
  ToolOutput(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), b, b128}, false);

  std::vector<TDuplicates> entries;
  // In this order, indices 0, 2 and 3 are the first recording and index 1 is the other one.
  for (const QString& f : {a128, b128, a64, aOgg}) {
    TDuplicates d;
    d.filename = f;
    entries.push_back(d);
  }
  TDupOptions o;
  // Every other test is off and the entries carry no tags or sizes, so only fingerprints can group
  // them.
  o.files = o.tags = o.md5 = o.durationCheck = false;
  o.fingerprint = true;
  const QString cacheFile = dir_.path() + QStringLiteral("/prints.cache");
  {
    // The block ends this cache and finder before a second cache opens the same file below.
    TFingerprintCache cache(cacheFile);
    TDuplicateFinder finder(entries, o);
    finder.SetFingerprints([&](const QString& f) { return cache.Get(f); });
    const auto groups = finder.Groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], (std::vector<int>{0, 2, 3}));
    // One fpcalc run for each of the four files, since the cache file starts empty.
    EXPECT_EQ(cache.Computed(), 4);
  }
  // A second search reads the fingerprints from the cache; a changed file is made again.
  TFingerprintCache cache(cacheFile);
  EXPECT_FALSE(cache.Get(a128).empty());
  // The reopened cache answers a128 from the stored file, so nothing is computed.
  EXPECT_EQ(cache.Computed(), 0);
  QFile::remove(a128);
  QFile::copy(b128, a128);
  cache.Get(a128);
  // a128 now holds b128's audio, and the cache computes its fingerprint again instead of answering
  // from the stored file.
  EXPECT_EQ(cache.Computed(), 1);
  // A file fpcalc cannot read has no fingerprint and matches nothing.
  MakeFile(Path("broken.mp3"), "not audio");
  EXPECT_TRUE(RunFpcalc(Path("broken.mp3")).empty());
}

}  // namespace
