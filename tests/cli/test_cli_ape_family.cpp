// zebtagger-cli on WavPack, Monkey's Audio and TTA files that end with an APE tag python3-mutagen
// wrote followed by an ID3v1 tag, the layout most taggers leave: the tag is read, and a write of one
// field keeps every other value, the ID3v1 tag after the APE tag and the audio before it.
#include "cli/cli_run.h"
#include "test_files.h"
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Runs python3 to import mutagen.apev2 and is true only when the child finishes within 30 seconds,
// exits normally and returns 0; the test skips itself otherwise.
bool HaveMutagen() {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import mutagen.apev2")});
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs a python3 snippet on a file; its standard output as JSON.
QJsonObject Python(const char* script, const QString& file) {
  // The file is passed as sys.argv[1]. A timeout or a non-zero exit is recorded as a failure, and
  // its stderr is shown. Output that is not JSON parses to an empty object, so the later
  // comparisons fail instead of crashing.
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(script), file});
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Builds a fresh APEv2 tag with a two-value Artist, a non-ASCII Album and a non-standard key, then
// saves it onto the file. It prints "{}" so that Python() has valid JSON to parse.
const char* kMutagenWrite =
    "import sys\n"
    "from mutagen.apev2 import APEv2\n"
    "t = APEv2()\n"
    "t['Title'] = 'Old Title'\n"
    "t['Artist'] = ['First', 'Second']\n"
    "t['Album'] = 'Caf\\u00e9 Album'\n"
    "t['Track'] = '4/9'\n"
    "t['Year'] = '1999'\n"
    "t['Custom Key'] = 'custom value'\n"
    "t.save(sys.argv[1])\n"
    "print('{}')\n";

// Maps every APE key to the list of its values, so the two Artist entries compare as two strings.
const char* kMutagenRead =
    "import sys, json\n"
    "from mutagen.apev2 import APEv2\n"
    "print(json.dumps({k: list(v) for k, v in APEv2(sys.argv[1]).items()}))\n";

// The tag is 128 bytes: "TAG", then 30-byte title and artist fields padded with zeros, zeros up to
// offset 125, then three closing bytes. In ID3v1.1 a zero at offset 125 makes the next byte a
// track number and the last byte the genre.
QByteArray Id3v1Tag() {
  QByteArray t = "TAG" + QByteArray("V1 Title").leftJustified(30, '\0') + QByteArray("V1 Artist").leftJustified(30, '\0');
  t += QByteArray(125 - t.size(), '\0');
  return t + QByteArray("\0\x05\x0D", 3);
}

// Each RunCli call gets the "home" path inside this test's own temporary directory.
class CliApeFamily : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QFile::exists(kCli)) << "build the zebtagger-cli target first";
  }
  TCliRun Run(const QStringList& args) { return RunCli(args, dir_.filePath(QStringLiteral("home"))); }
  QTemporaryDir dir_;
};

TEST_P(CliApeFamily, WriteBeforeAnIdThreeV1TagKeepsEveryOtherValue) {
  if (!HaveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
  const QString name = QString::fromLatin1(GetParam());
  const QByteArray audio = ReadAll(QStringLiteral(ZEB_TEST_DATA "/streams/") + name);
  ASSERT_FALSE(audio.isEmpty());
  const QByteArray v1 = Id3v1Tag();
  const QString file = dir_.filePath(name);
  WriteAll(file, audio);
  Python(kMutagenWrite, file);
  WriteAll(file, ReadAll(file) + v1);  // mutagen itself would append its tag after an ID3v1 tag
  const QJsonObject old = Python(kMutagenRead, file);
  // Confirms that mutagen still finds its tag with the ID3v1 tag after it, before the command-line
  // program touches the file.
  ASSERT_EQ(old[QStringLiteral("Title")].toArray().first().toString(), "Old Title");

  TCliRun r = Run({QStringLiteral("read"), file});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  // The read output is a JSON array with one object per file; only one file is given here.
  const QJsonObject o = QJsonDocument::fromJson(r.out).array().first().toObject();
  const QJsonObject fields = o[QStringLiteral("fields")].toObject();
  EXPECT_EQ(o[QStringLiteral("tagExists")].toString(), "33");
  EXPECT_EQ(fields[QStringLiteral("Title")].toString(), "Old Title");
  // Our reading joins several values with ";", where mutagen returns them as a list.
  EXPECT_EQ(fields[QStringLiteral("Artist")].toString(), "First;Second");
  EXPECT_EQ(fields[QStringLiteral("Album")].toString(), QString::fromUtf8("Caf\xC3\xA9 Album"));
  EXPECT_EQ(fields[QStringLiteral("Track")].toString(), "4/9");
  const QJsonObject stream = o[QStringLiteral("audio")].toObject();
  // The audio must start at offset 0 and be exactly as long as the original stream, so neither tag
  // is counted as audio.
  EXPECT_EQ(stream[QStringLiteral("audioStart")].toInteger(), 0);
  EXPECT_EQ(stream[QStringLiteral("audioSize")].toInteger(), audio.size());

  r = Run({QStringLiteral("write"), file, QStringLiteral("--set"), QStringLiteral("Title=X")});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  const QByteArray after = ReadAll(file);
  // The bytes before the APE tag must equal the original audio, and the last 128 bytes must still
  // be the same ID3v1 tag.
  EXPECT_TRUE(after.startsWith(audio));
  EXPECT_TRUE(after.endsWith(v1));
  // The whole mutagen view must equal the old one with only Title changed. This proves that Year,
  // Custom Key and both Artist values survive the write.
  QJsonObject expected = old;
  expected[QStringLiteral("Title")] = QJsonArray{QStringLiteral("X")};
  EXPECT_EQ(Python(kMutagenRead, file), expected);
}

// One run per format. The name generator turns "wv_lossless.wv" into "wv_lossless_wv", because
// gtest test names accept only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, CliApeFamily, ::testing::Values("wv_lossless.wv", "ape_c2.ape", "stereo_22k.tta"),
                         [](const auto& info) {
                           QString n = QString::fromLatin1(info.param);
                           n.replace(u'.', u'_');
                           return n.toStdString();
                         });

}  // namespace
