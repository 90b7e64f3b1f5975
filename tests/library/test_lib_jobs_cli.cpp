// zebtagger-cli library job: clean, maintain, writetags, replace and parse against a library of the
// test's own settings folder, built with `library add`.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <unistd.h>

#include "cli/cli_run.h"
#include "library/lib_db.h"
#include "workbench/tag_peer.h"

namespace {

using namespace zeb;

// Each test gets a temporary folder holding a settings folder "home" and a "music" tree with three
// tagged copies of one MP3. The copies are imported with `library add`, and one more track row is
// added on a volume whose folder is never made, so every test starts from four trk rows, one of
// them unreachable.
class LibraryJobCli : public ::testing::Test {
 protected:
  void SetUp() override {
    home = dir.filePath(QStringLiteral("home"));
    music = dir.filePath(QStringLiteral("music"));
    QDir().mkpath(home);
    QDir().mkpath(music + QStringLiteral("/sub"));
    // The titles are the relative paths, so each file has its own title. a's genre mixes two kinds
    // of separator for the list parsing, and a and b share artist and album.
    a = Copy(QStringLiteral("a.mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("Rock; Pop,rock"));
    b = Copy(QStringLiteral("sub/b.mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("Pop"));
    c = Copy(QStringLiteral("sub/c.mp3"), QStringLiteral("Queen"), QStringLiteral("Jazz"), QStringLiteral("Rock"));
    // --subfolders takes in sub/b.mp3 and sub/c.mp3, which the counts in every test rely on.
    const TCliRun add = Cli({QStringLiteral("library"), QStringLiteral("add"), music, QStringLiteral("--subfolders")});
    // The library file home/zeb.db only exists after this command, so the rows below must be
    // inserted after it.
    ASSERT_EQ(add.rc, 0) << add.err.constData();
    // A disk that is not plugged in, with one row.
    Sql({QStringLiteral("INSERT INTO vol (drive, serial, type) VALUES ('%1', 'X', 'Fixed')").arg(dir.filePath(QStringLiteral("gone/"))),
         QStringLiteral("INSERT INTO trk (vol_id, art_id, alb_id, path, file) SELECT (SELECT max(id) FROM vol), art_id, "
                        "alb_id, 'x/', 'away.mp3' FROM trk LIMIT 1")});
  }
  // A file made immutable by the write-failure test could not be removed by QTemporaryDir's
  // cleanup, so the flag is cleared first; in every other test immutable stays empty.
  void TearDown() override {
    if (!immutable.isEmpty()) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), immutable});
  }
  // Copies the sample MP3 under music, then tags it through the command line's own `write`, so the
  // files hold the values the library later reads. Returns the full path.
  QString Copy(const QString& relative, const QString& artist, const QString& album, const QString& genre) {
    const QString to = music + u'/' + relative;
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/mp3/mpeg25_8k.mp3"), to));
    // The copy gets owner read and write, so the tag writes here and the later writetags job can
    // change it.
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(Cli({QStringLiteral("write"), to, QStringLiteral("--set"), QStringLiteral("Artist=") + artist,
                   QStringLiteral("--set"), QStringLiteral("Album=") + album, QStringLiteral("--set"),
                   QStringLiteral("Genre=") + genre, QStringLiteral("--set"), QStringLiteral("Title=") + relative})
                  .rc,
              0);
    return to;
  }
  // Every command runs with home as its settings folder, which is where the library file it opens
  // lies.
  TCliRun Cli(const QStringList& args) { return RunCli(args, home); }
  TCliRun Job(const QStringList& args) { return Cli(QStringList{QStringLiteral("library"), QStringLiteral("job")} + args); }
  // Statements on the library file, from a connection of the test's own.
  QVariant Sql(const QStringList& statements) {
    TdmLIB lib;
    EXPECT_TRUE(lib.Open(home + QStringLiteral("/zeb.db")));
    QSqlQuery q(lib.Db());
    QVariant last;
    for (const QString& s : statements) {
      EXPECT_TRUE(q.exec(s)) << qPrintable(s);
      // Only the first column of the first row is kept, and a statement that returns no row leaves
      // the earlier value, so the caller reads the answer of its last SELECT.
      if (q.next()) last = q.value(0);
    }
    // The query is released before lib goes out of scope, so the connection does not close with a
    // statement still open.
    q.finish();
    return last;
  }
  int Tracks() { return Sql({QStringLiteral("SELECT count(*) FROM trk")}).toInt(); }

  QTemporaryDir dir;
  QString home, music, a, b, c, immutable;
};

// The four rows are a, b, c and away.mp3. With b deleted, the dry run counts b as done and the
// other three as skipped, one of them the row on the missing volume; that row is never taken for a
// missing file.
TEST_F(LibraryJobCli, CleanListsTheRowsOfMissingFilesAndLeavesUnmountedVolumesAlone) {
  ASSERT_EQ(Tracks(), 4);
  QFile::remove(b);
  TCliRun run = Job({QStringLiteral("clean"), QStringLiteral("--dry-run")});
  EXPECT_EQ(run.rc, 0) << run.err.constData();
  EXPECT_EQ(run.out, QByteArray("would remove\t") + b.toUtf8() +
                         "\nclean: 1 done, 0 failed, 3 skipped, 1 on volumes not mounted\n");
  // The dry run changes no row.
  EXPECT_EQ(Tracks(), 4);
  run = Job({QStringLiteral("clean")});
  EXPECT_EQ(run.rc, 0);
  // Only the start is compared, because the summary line follows it.
  EXPECT_TRUE(run.out.startsWith(QByteArray("removed\t") + b.toUtf8() + '\n')) << run.out.constData();
  EXPECT_EQ(Tracks(), 3);
  EXPECT_EQ(Sql({QStringLiteral("SELECT count(*) FROM trk WHERE file='away.mp3'")}).toInt(), 1);
}

// The new artist name and the year exist only in the library. away.mp3 is left out because its row
// copies the artist of another track but has no file.
TEST_F(LibraryJobCli, WriteTagsWritesTheLibraryValuesOfTheCondition) {
  Sql({QStringLiteral("UPDATE art SET name='ABBA' WHERE name='Abba'"), QStringLiteral("UPDATE trk SET year_='1976'")});
  const QString where = QStringLiteral("art.name = 'ABBA' AND file <> 'away.mp3'");
  TCliRun run = Job({QStringLiteral("writetags"), QStringLiteral("--where"), where, QStringLiteral("--dry-run")});
  EXPECT_EQ(run.rc, 0) << run.err.constData();
  // The dry run lists a with the fields whose library value differs from its tags, A and Y, and
  // leaves the file as it was.
  EXPECT_TRUE(run.out.contains(QByteArray("would write\t") + a.toUtf8() + "\tA,Y\n")) << run.out.constData();
  EXPECT_EQ(PeerTags(a).Value(QStringLiteral("TPE1")), QStringLiteral("Abba"));
  run = Job({QStringLiteral("writetags"), QStringLiteral("--where"), where, QStringLiteral("--fields"), QStringLiteral("A,Y")});
  EXPECT_EQ(run.rc, 0) << run.err.constData();
  EXPECT_TRUE(run.out.endsWith("writetags: 2 done, 0 failed, 0 skipped\n")) << run.out.constData();
  for (const QString& f : {a, b}) {
    const TPeerTags peer = PeerTags(f);
    EXPECT_EQ(peer.Value(QStringLiteral("TPE1")), QStringLiteral("ABBA"));
    // Either year frame may carry the value; put together, one must hold 1976 and the other must
    // be empty.
    EXPECT_EQ(peer.Value(QStringLiteral("TYER")) + peer.Value(QStringLiteral("TDRC")), QStringLiteral("1976"));
  }
  // c has another artist, so the condition never reached it.
  EXPECT_EQ(PeerTags(c).Value(QStringLiteral("TPE1")), QStringLiteral("Queen"));
  // Undo brings the files back.
  EXPECT_EQ(Cli({QStringLiteral("undo")}).rc, 0);
  EXPECT_EQ(PeerTags(a).Value(QStringLiteral("TPE1")), QStringLiteral("Abba"));
}

// root ignores permission bits, so as root the file is made immutable with chattr instead, and the
// test is skipped where chattr fails.
TEST_F(LibraryJobCli, WriteTagsFailsForAFileThatCannotBeWritten) {
  if (::geteuid() == 0) {
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), c}) != 0) GTEST_SKIP() << "no chattr";
    immutable = c;
  } else {
    QFile::setPermissions(c, QFileDevice::ReadOwner);
  }
  Sql({QStringLiteral("UPDATE trk SET title='New'")});
  const TCliRun run = Job({QStringLiteral("writetags"), QStringLiteral("--where"), QStringLiteral("file <> 'away.mp3'"),
                           QStringLiteral("--fields"), QStringLiteral("T")});
  // a and b are written and c fails. The job goes on after the failure, exits with 1 and names the
  // file on stderr.
  EXPECT_EQ(run.rc, 1);
  EXPECT_TRUE(run.out.endsWith("writetags: 2 done, 1 failed, 0 skipped\n")) << run.out.constData();
  EXPECT_TRUE(run.err.contains(c.toUtf8())) << run.err.constData();
}

// The whole value is compared with letter case ignored: b's "Pop" equals "pop", a's "Rock;
// Pop,rock" does not, and c lies outside the condition.
TEST_F(LibraryJobCli, ReplaceGivesTheRowsEqualToFromTheNewValue) {
  const TCliRun run = Job({QStringLiteral("replace"), QStringLiteral("genre"), QStringLiteral("pop"), QStringLiteral("Disco"),
                           QStringLiteral("--where"), QStringLiteral("art.name = 'Abba'")});
  EXPECT_EQ(run.rc, 0) << run.err.constData();
  EXPECT_EQ(run.out, QByteArray("replaced\t") + b.toUtf8() + "\nreplace: 1 done, 0 failed, 0 skipped\n");
  EXPECT_EQ(PeerTags(b).Value(QStringLiteral("TCON")), QStringLiteral("Disco"));
  // "Disco" appears once across all rows, so only b's row took it.
  EXPECT_EQ(Sql({QStringLiteral("SELECT group_concat(genre, '|') FROM (SELECT genre FROM trk ORDER BY id)")}).toString().count(
                QStringLiteral("Disco")),
            1);
}

// At first nothing is obsolete. After the row on the missing volume is removed and an artist
// without tracks is added, exactly one artist and one volume are left to remove.
TEST_F(LibraryJobCli, MaintainAndParse) {
  TCliRun run = Job({QStringLiteral("maintain")});
  EXPECT_EQ(run.rc, 0) << run.err.constData();
  EXPECT_EQ(run.out, QByteArray("Remove obsolete albums\n  0 record(s) deleted\nRemove obsolete artists\n  0 record(s) "
                                "deleted\nRemove obsolete volumes\n  0 record(s) deleted\n"
                                "maintain: 0 albums, 0 artists, 0 volumes removed\n"));
  Sql({QStringLiteral("DELETE FROM trk WHERE file='away.mp3'"), QStringLiteral("INSERT INTO art (name) VALUES ('x')")});
  run = Job({QStringLiteral("maintain"), QStringLiteral("--compact")});
  EXPECT_EQ(run.rc, 0) << run.err.constData();
  // With --compact, one more step reports the database file.
  EXPECT_TRUE(run.out.contains("Compact database\n  zeb.db : ")) << run.out.constData();
  EXPECT_TRUE(run.out.endsWith("maintain: 0 albums, 1 artists, 1 volumes removed, compacted\n")) << run.out.constData();
  EXPECT_EQ(Tracks(), 3);

  // `library add` filled the lists already (parse after a scan is on by default).
  EXPECT_EQ(Sql({QStringLiteral("SELECT count(*) FROM lst WHERE id=8")}).toInt(), 3);  // "Rock; Pop" "rock" "Pop" "Rock"
  // Empties the lists so the parse job has to rebuild them.
  Sql({QStringLiteral("DELETE FROM lst")});
  run = Job({QStringLiteral("parse")});
  EXPECT_EQ(run.rc, 0) << run.err.constData();
  EXPECT_TRUE(run.out.startsWith("parse: 5 field(s), ")) << run.out.constData();
  EXPECT_GE(Sql({QStringLiteral("SELECT count(*) FROM lst WHERE id=8")}).toInt(), 1);
}

// Each of these command lines is malformed: the exit code is 2, stdout stays empty and no row
// changes.
TEST_F(LibraryJobCli, WrongCommandLinesExitWithTwo) {
  const QList<QStringList> wrong = {
      {},
      {QStringLiteral("sweep")},
      {QStringLiteral("clean"), QStringLiteral("--now")},
      {QStringLiteral("writetags")},
      {QStringLiteral("writetags"), QStringLiteral("--where"), QStringLiteral("nosuchcolumn = 1")},
      {QStringLiteral("writetags"), QStringLiteral("--where"), QStringLiteral("year_ = 1"), QStringLiteral("--fields"),
       QStringLiteral("Q")},
      {QStringLiteral("replace"), QStringLiteral("genre"), QStringLiteral("a")},
      {QStringLiteral("replace"), QStringLiteral("title"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("--where"),
       QStringLiteral("year_ = 1")},
      {QStringLiteral("replace"), QStringLiteral("genre"), QStringLiteral("a"), QStringLiteral("b")},
      {QStringLiteral("parse"), QStringLiteral("x")},
  };
  for (const QStringList& args : wrong) {
    const TCliRun run = Job(args);
    EXPECT_EQ(run.rc, 2) << qPrintable(args.join(u' '));
    EXPECT_TRUE(run.out.isEmpty());
  }
  // The four rows from SetUp are still there after all of them.
  EXPECT_EQ(Tracks(), 4);
}

}  // namespace
