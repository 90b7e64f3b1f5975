// zebtagger-cli duplicates: one JSON line per set, members in scan order.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/cli_run.h"
#include "organise_fixture.h"

using namespace zeb;

namespace {

// Uses OrganiseTest for root_, Path and MakeMp3.
class DuplicatesCli : public OrganiseTest {};

TEST_F(DuplicatesCli, PrintsOneJsonObjectPerSet) {
  const QString home = dir_.path() + QStringLiteral("/home");
  QDir().mkpath(home);
  MakeMp3(Path("a/Song.mp3"), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("one"), 1);
  MakeMp3(Path("b/Song (live).mp3"), QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("two"), 2);
  MakeMp3(Path("c/Other.mp3"), QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("three"), 3);
  MakeMp3(Path("c/Copy of nothing.mp3"), QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("four"));
  MakeMp3(Path("d/Unrelated.mp3"), QStringLiteral("T"), QStringLiteral("U"), QStringLiteral("five"));
  // Matches by name, duration within 2 and MD5 under root_ and its subfolders. Each set found must
  // come out as one line of output.
  const TCliRun r = RunCli({QStringLiteral("duplicates"), root_, QStringLiteral("--subfolders"), QStringLiteral("--by"),
                            QStringLiteral("name,duration,md5"), QStringLiteral("--max-diff"), QStringLiteral("2")},
                           home);
  ASSERT_EQ(r.rc, 0) << r.err.toStdString();
  // Trimming drops the final line break, so each remaining line must hold one JSON object with a
  // "files" array.
  const QList<QByteArray> lines = r.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
  QList<QStringList> sets;
  for (const QByteArray& line : lines) {
    QStringList files;
    for (const QJsonValue& v : QJsonDocument::fromJson(line).object().value(QStringLiteral("files")).toArray())
      files << v.toString();
    sets << files;
  }
  // Song.mp3 and "Song (live).mp3" form a set because one name contains the other. Their members
  // are listed in scan order.
  EXPECT_EQ(sets[0], (QStringList{Path("a/Song.mp3"), Path("b/Song (live).mp3")}));
  EXPECT_EQ(sets[1], (QStringList{Path("c/Copy of nothing.mp3"), Path("d/Unrelated.mp3")}));  // equal audio
  // Running with just the folder and no options is expected to exit with code 2.
  EXPECT_EQ(RunCli({QStringLiteral("duplicates"), root_}, home).rc, 2);
}

}  // namespace
