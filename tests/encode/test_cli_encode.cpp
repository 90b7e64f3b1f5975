// zebtagger-cli encode through the built binary: a folder encoded with one result line per file,
// progress on stderr, refusals and usage errors, and undo of a job that deleted its sources.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "cli/cli_run.h"
#include "test_files.h"

namespace {

// The root of the test fixtures.
const QString kData = QStringLiteral(ZEB_TEST_DATA);

class CliEncodeTest : public ::testing::Test {
 protected:
  // Creates separate home, input and output folders under one temporary directory. The test is
  // skipped when any external encoder it may call is missing.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    home_ = dir_.filePath(QStringLiteral("home"));
    music_ = dir_.filePath(QStringLiteral("music"));
    out_ = dir_.filePath(QStringLiteral("out"));
    for (const QString& d : {home_, music_, out_}) ASSERT_TRUE(QDir().mkpath(d));
    for (const char* tool : {"lame", "flac", "oggenc"})
      if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) GTEST_SKIP() << tool << " is not installed";
  }
  // Copies a fixture into the music folder under the given name and makes it owner-writable, so
  // jobs can delete or rename it. A failed copy is recorded but the path is still returned.
  QString Copy(const char* fixture, const QString& name) {
    const QString path = music_ + u'/' + name;
    EXPECT_TRUE(QFile::copy(kData + u'/' + QLatin1String(fixture), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
  }
  QTemporaryDir dir_;
  QString home_, music_, out_;
};

}  // namespace

TEST_F(CliEncodeTest, EncodesAFolderWithOneLinePerFile) {
  // Quotes, "$" and parentheses in the name check that it reaches the tools unchanged and comes
  // back the same in the output name.
  const QString a = Copy("flac/stereo_22k.flac", QStringLiteral("a \"q\" $(x).flac"));
  const QString b = Copy("mp3/cbr128_stereo_44k.mp3", QStringLiteral("b.mp3"));
  const TCliRun r = RunCli({QStringLiteral("encode"), QStringLiteral("--job"), QStringLiteral("ogg"), QStringLiteral("--out"),
                            out_, music_},
                           home_);
  ASSERT_EQ(r.rc, 0) << r.err.toStdString();
  // Each processed file gives one stdout line, "source<TAB>target", in the order a then b.
  const QStringList lines = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
  EXPECT_EQ(lines[0], a + u'\t' + out_ + QStringLiteral("/a \"q\" $(x).ogg"));
  EXPECT_EQ(lines[1], b + u'\t' + out_ + QStringLiteral("/b.ogg"));
  // Progress goes to stderr as "[i/n]" counters and ends with a size summary, leaving stdout to
  // the result lines.
  EXPECT_TRUE(r.err.contains("[1/2] ") && r.err.contains("[2/2] ")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("Total size before : ")) << r.err.toStdString();
  // With no --source option, both sources are still there after encoding.
  EXPECT_TRUE(QFileInfo::exists(a) && QFileInfo::exists(b));
}

TEST_F(CliEncodeTest, DeletedSourcesComeBackWithUndo) {
  const QString a = Copy("flac/stereo_22k.flac", QStringLiteral("a.flac"));
  const QByteArray before = ReadAll(a);
  const TCliRun r = RunCli({QStringLiteral("encode"), QStringLiteral("--job"), QStringLiteral("lame"), QStringLiteral("--preset"),
                            QStringLiteral("r3mix"), QStringLiteral("--source"), QStringLiteral("delete"), a},
                           home_);
  ASSERT_EQ(r.rc, 0) << r.err.toStdString();
  // The chosen preset shows up on stderr as the encoder switches it expands to.
  EXPECT_TRUE(r.err.contains("L.A.M.E switches --r3mix")) << r.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(a));
  // The MP3 is written next to the deleted source because no --out folder is given.
  ASSERT_TRUE(QFileInfo::exists(music_ + QStringLiteral("/a.mp3")));
  const TCliRun undo = RunCli({QStringLiteral("undo")}, home_);
  ASSERT_EQ(undo.rc, 0) << undo.err.toStdString() << undo.out.toStdString();
  // Undo must bring back the exact bytes of the deleted source and remove the file the job
  // created.
  EXPECT_EQ(ReadAll(a), before);
  EXPECT_FALSE(QFileInfo::exists(music_ + QStringLiteral("/a.mp3")));
}

TEST_F(CliEncodeTest, RefusalsFailuresAndUsageErrors) {
  const QString spx = Copy("ogg/speex_nb.spx", QStringLiteral("s.spx"));
  // A source no encoder can read is refused before any tool runs. The job exits with 1 and its
  // line gives the reason.
  TCliRun r = RunCli({QStringLiteral("encode"), QStringLiteral("--job"), QStringLiteral("lame"), spx}, home_);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(QString::fromUtf8(r.out), spx + QStringLiteral("\tRefused: no encoder here reads Speex files\n"));
  // A source that is no audio: the tool fails and the line carries its error.
  const QString bad = music_ + QStringLiteral("/bad.flac");
  WriteAll(bad, QByteArray(4096, 'x'));
  r = RunCli({QStringLiteral("encode"), QStringLiteral("--job"), QStringLiteral("mpc"), bad}, home_);
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.out.startsWith((bad + QStringLiteral("\tCould not create file : ")).toUtf8())) << r.out.toStdString();
  // The failed encode leaves the source in place.
  EXPECT_TRUE(QFileInfo::exists(bad));
  // Exit code 2 with empty stdout for each case: no --job, an unknown job, an unknown preset, and
  // an --out folder that does not exist.
  const QList<QStringList> usage = {
      {QStringLiteral("encode"), music_},
      {QStringLiteral("encode"), QStringLiteral("--job"), QStringLiteral("wma"), music_},
      {QStringLiteral("encode"), QStringLiteral("--job"), QStringLiteral("lame"), QStringLiteral("--preset"), QStringLiteral("nope"), music_},
      {QStringLiteral("encode"), QStringLiteral("--job"), QStringLiteral("lame"), QStringLiteral("--out"), music_ + QStringLiteral("/missing"), music_},
  };
  for (const QStringList& args : usage) {
    r = RunCli(args, home_);
    EXPECT_EQ(r.rc, 2) << args.join(u' ').toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
}
