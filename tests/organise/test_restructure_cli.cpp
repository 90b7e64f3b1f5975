// zebtagger-cli restructure: the dry run touches nothing, the run is one batch that undo reverts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "cli/cli_run.h"
#include "organise_fixture.h"

using namespace zeb;

namespace {

// Uses the organise fixture as it is. The CLI runs against its music folder and a target folder
// beside it.
class RestructureCli : public OrganiseTest {};

TEST_F(RestructureCli, DryRunPrintsTargetsAndTheRunIsUndone) {
  const QString out = dir_.path() + QStringLiteral("/out");
  const QString home = dir_.path() + QStringLiteral("/home");
  QDir().mkpath(out);
  QDir().mkpath(home);
  MakeMp3(Path("cd/01.mp3"), QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("t"), 1);
  MakeMp3(Path("cd/sub/02.mp3"), QStringLiteral("Artist"), QString(), QStringLiteral("u"), 2);
  MakeFile(Path("cd/cover.jpg"), "jpg");
  const auto before = Snapshot(root_);
  // Arguments shared by the dry run and the real run: target root, two levels, move, covers taken
  // along, and the source folder with subfolders.
  const QStringList common = {QStringLiteral("restructure"), out,
                              QStringLiteral("--level"), QStringLiteral("%A%"),
                              QStringLiteral("--level"), QStringLiteral("%L%"),
                              QStringLiteral("--mode"), QStringLiteral("move"),
                              QStringLiteral("--include"), QStringLiteral("*.jpg"),
                              Path("cd"), QStringLiteral("--subfolders")};
  // Every call gets the same home folder, which the final undo call needs in order to revert the
  // run.
  TCliRun r = RunCli(common + QStringList{QStringLiteral("--dry-run")}, home);
  ASSERT_EQ(r.rc, 0) << r.err.toStdString();
  // The dry run prints one "source<TAB>target" line per item. They are sorted here because their
  // order is not checked. 02.mp3 has no album, so it goes to the root. The cover follows 01.mp3
  // into Artist/Album.
  QStringList lines = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
  lines.sort();
  EXPECT_EQ(lines, (QStringList{Path("cd/01.mp3") + u'\t' + out + QStringLiteral("/Artist/Album/01.mp3"),
                                Path("cd/cover.jpg") + u'\t' + out + QStringLiteral("/Artist/Album/cover.jpg"),
                                Path("cd/sub/02.mp3") + u'\t' + out + QStringLiteral("/02.mp3")}));
  EXPECT_EQ(Snapshot(root_), before);
  EXPECT_TRUE(Snapshot(out).isEmpty());

  // The real run reports "\tOK" lines and moves the files. The cover's source is removed since its
  // only copy was made.
  r = RunCli(common, home);
  ASSERT_EQ(r.rc, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("\tOK\n"));
  EXPECT_TRUE(QFile::exists(out + QStringLiteral("/Artist/Album/01.mp3")));
  EXPECT_FALSE(QFile::exists(Path("cd/cover.jpg")));

  r = RunCli({QStringLiteral("undo")}, home);
  ASSERT_EQ(r.rc, 0) << r.out.toStdString();
  EXPECT_EQ(Snapshot(root_), before);
  EXPECT_TRUE(Snapshot(out).isEmpty());

  // Usage errors name what is missing.
  EXPECT_EQ(RunCli({QStringLiteral("restructure"), out, Path("cd"), QStringLiteral("--mode"), QStringLiteral("move")}, home).rc, 2);
}

}  // namespace
