// zebtagger-cli script: a tag script over the files of a folder, its messages on stdout, compile
// errors with their place on stderr.
#include "cli/cli_run.h"
#include "test_files.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Holds the exit code (-1 until set) and both output streams decoded from UTF-8, so expectations
// can compare against QString literals.
struct TRun {
  int rc = -1;
  QString out, err;
};

class CliScript : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QFile::exists(kCli)) << "build the zebtagger-cli target first";
    // Three copies of one MP3: two in music/ and one in music/sub/, which is reached only with
    // --subfolders. They are copied in the order b, a to show that the run order does not follow
    // creation order.
    ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("music/sub"))));
    for (const char* name : {"music/b.mp3", "music/a.mp3", "music/sub/c.mp3"}) {
      const QString to = dir_.filePath(QString::fromLatin1(name));
      ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/mp3/cbr128_stereo_44k.mp3"), to));
      // QFile::copy keeps the fixture's permissions, so write access is granted explicitly for the
      // scripts that change tags.
      QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
  }
  TRun Run(const QStringList& args) {
    const TCliRun r = RunCli(args, dir_.filePath(QStringLiteral("home")));
    return {r.rc, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
  }
  // Always writes the same s.sct path, so each call replaces the previous script.
  QString Script(const QString& text) {
    const QString f = dir_.filePath(QStringLiteral("s.sct"));
    WriteAll(f, text.toUtf8());
    return f;
  }
  QTemporaryDir dir_;
};

TEST_F(CliScript, RunsOverTheListedFilesAndWritesOnlyWhatTheScriptWrites) {
  const QString music = dir_.filePath(QStringLiteral("music"));
  const QByteArray before = ReadAll(music + QStringLiteral("/a.mp3"));
  const QString s = Script(QStringLiteral(
      "begin\n"
      "  if tg_Init then\n"
      "    repeat\n"
      "      ShowMessage(ExtractFileName(tg_GetFileName));\n"
      "      tg_setField('Title', 'changed');\n"
      "    until not tg_Skip;\n"
      "  sys_LogEvent('done', 'all', 2);\n"
      "end."));
  TRun r = Run({QStringLiteral("script"), s, music});
  EXPECT_EQ(r.rc, 0) << r.err.toStdString();
  // Expects a.mp3 before b.mp3 (name order), no c.mp3 without --subfolders, and the sys_LogEvent
  // message printed as "done: all" after the loop.
  EXPECT_EQ(r.out, QStringLiteral("a.mp3\nb.mp3\ndone: all\n"));
  EXPECT_EQ(ReadAll(music + QStringLiteral("/a.mp3")), before);  // cells only: no file changed

  r = Run({QStringLiteral("script"), s, music, QStringLiteral("--subfolders")});
  // With --subfolders the file in music/sub is also listed.
  EXPECT_TRUE(r.out.contains(QStringLiteral("c.mp3\n"))) << r.out.toStdString();
}

// Here the loop only sets cells; tg_Update after the loop must write each row's own title to its
// file.
TEST_F(CliScript, UpdateAfterTheRowLoopWritesEveryProcessedRow) {
  const QString music = dir_.filePath(QStringLiteral("music"));
  const QString s = Script(QStringLiteral(
      "begin\n"
      "  if tg_Init then\n"
      "    repeat\n"
      "      tg_setField('Title', 'T ' + ExtractFileName(tg_GetFileName));\n"
      "    until not tg_Skip;\n"
      "  tg_Update;\n"
      "end."));
  const TRun r = Run({QStringLiteral("script"), s, music});
  EXPECT_EQ(r.rc, 0) << r.err.toStdString();
  // Each title carries its own file name, which shows that every row got its own value rather than
  // the last one.
  for (const char* name : {"a.mp3", "b.mp3"}) {
    const TRun read = Run({QStringLiteral("read"), music + u'/' + QString::fromLatin1(name)});
    EXPECT_TRUE(read.out.contains(QStringLiteral("\"Title\": \"T %1\"").arg(QString::fromLatin1(name))))
        << read.out.toStdString();
  }
}

TEST_F(CliScript, CompileErrorsGoToStderrWithRowAndColumn) {
  const TRun r = Run({QStringLiteral("script"), Script(QStringLiteral("begin\n  ShowMessage(1 +);\nend.")),
                      dir_.filePath(QStringLiteral("music"))});
  EXPECT_NE(r.rc, 0);
  // The broken expression is on script row 2. The column is left unchecked, and nothing may reach
  // stdout.
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("Compiler: [Error] (2:"))) << r.err.toStdString();
  EXPECT_EQ(r.out, QString());
}

TEST_F(CliScript, UsageErrors) {
  // Exit code 2 marks usage errors (no script path, an unknown option); a script file that does
  // not exist gives 1.
  EXPECT_EQ(Run({QStringLiteral("script")}).rc, 2);
  EXPECT_EQ(Run({QStringLiteral("script"), Script(QStringLiteral("begin end.")), QStringLiteral("--bogus")}).rc, 2);
  EXPECT_EQ(Run({QStringLiteral("script"), dir_.filePath(QStringLiteral("missing.sct"))}).rc, 1);
}

}  // namespace
