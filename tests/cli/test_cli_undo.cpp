// zebtagger-cli undo: a batch recorded in this process is undone by the command-line program.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/base/journal.h"
#include "app/base/paths.h"
#include "app/base/safe_file.h"
#include "test_files.h"

namespace {

// The path of the built binary; the test fails at once if it is missing.
const QString kCli = QStringLiteral(ZEB_BUILD_DIR "/bin/zebtagger-cli");

struct TRun {
  int rc = -1;
  QString out;
};

// Runs "undo" with ZEBTAGGER_HOME set to home, so the child reads the journal this process wrote.
// A crash is reported as -1.
TRun RunUndo(const QString& home) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ZEBTAGGER_HOME"), home);
  p.setProcessEnvironment(env);
  p.start(kCli, {QStringLiteral("undo")});
  EXPECT_TRUE(p.waitForFinished(30000));
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
}

TEST(CliUndo, RestoresTheLastBatch) {
  ASSERT_TRUE(QFile::exists(kCli)) << "build the zebtagger-cli target first";
  QTemporaryDir home, music;
  ASSERT_TRUE(home.isValid() && music.isValid());
  // The variable is set and the program folder is reset, so the journal calls below write under
  // the same home the child reads.
  qputenv("ZEBTAGGER_HOME", QFile::encodeName(home.path()));
  zeb::ResetProgramFolder();

  const QString file = music.filePath(QStringLiteral("song.mp3"));
  const QString renamed = music.filePath(QStringLiteral("01 - Song.mp3"));
  WriteAll(file, QByteArray("ID3 old tag") + QByteArray(10000, 'a'));
  const QByteArray before = ReadAll(file);
  // One batch holds both a content change and a rename. Undo must revert both: the new name
  // disappears and the old bytes return under the old name.
  zeb::BeginBatch(QStringLiteral("Update"));
  ASSERT_TRUE(zeb::SafeWriteFile(file, QByteArray("ID3 a new and longer tag") + QByteArray(10000, 'a')));
  ASSERT_TRUE(QFile::rename(file, renamed));
  zeb::JournalRenamed(file, renamed);
  zeb::EndBatch();

  const TRun r = RunUndo(home.path());
  EXPECT_EQ(r.rc, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("undo\tUpdate\n"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("restored\t") + file)) << r.out.toStdString();
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_FALSE(QFile::exists(renamed));

  // The batch is already undone, so a second undo finds nothing: it exits with 1 and reports a
  // "problem" line.
  const TRun again = RunUndo(home.path());
  EXPECT_EQ(again.rc, 1);
  EXPECT_TRUE(again.out.contains(QStringLiteral("problem\t"))) << again.out.toStdString();
  // Restores the environment and the program folder so that later tests in this process do not use
  // the deleted home.
  qunsetenv("ZEBTAGGER_HOME");
  zeb::ResetProgramFolder();
}

}  // namespace
