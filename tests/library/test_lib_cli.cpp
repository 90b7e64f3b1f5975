// zebtagger-cli library add, list and stats against the library of a settings folder of the test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include "cli/cli_run.h"
#include "library/lib_db.h"
#include "library/lib_query.h"

namespace {

using namespace zeb;

class LibraryCli : public ::testing::Test {
 protected:
  void SetUp() override {
    home = dir.filePath(QStringLiteral("home"));
    music = dir.filePath(QStringLiteral("music"));
    QDir().mkpath(home);
    QDir().mkpath(music + QStringLiteral("/sub"));
  }
  QString Copy(const char* fixture, const QString& relative) {
    const QString to = music + u'/' + relative;
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/mp3/") + QLatin1String(fixture), to));
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return to;
  }
  TCliRun Cli(const QStringList& args) { return RunCli(args, home); }
  QList<QJsonObject> Lines(const QByteArray& out) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n')) {
      if (line.isEmpty()) continue;
      QJsonParseError error;
      const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
      EXPECT_EQ(error.error, QJsonParseError::NoError) << line.constData();
      objects << doc.object();
    }
    return objects;
  }
  QTemporaryDir dir;
  QString home, music;
};

TEST_F(LibraryCli, AddListAndStats) {
  const QString a = Copy("mpeg25_8k.mp3", QStringLiteral("a.mp3"));
  Copy("mpeg2_22k.mp3", QStringLiteral("sub/b.mp3"));
  ASSERT_EQ(Cli({QStringLiteral("write"), a, QStringLiteral("--set"), QStringLiteral("Artist=Ärzte"), QStringLiteral("--set"),
                 QStringLiteral("Album=It's"), QStringLiteral("--set"), QStringLiteral("Year=1999")})
                .rc,
            0);

  TCliRun add = Cli({QStringLiteral("library"), QStringLiteral("add"), music, QStringLiteral("--subfolders")});
  ASSERT_EQ(add.rc, 0) << add.err.constData();
  EXPECT_EQ(add.out, QByteArray("files added: 2, files updated: 0, albums added: 2, albums updated: 0, artists added: 2, "
                                "artists updated: 0\n"));
  EXPECT_TRUE(QFile::exists(home + QStringLiteral("/zeb.db")));
  // Again, updating only: nothing new.
  add = Cli({QStringLiteral("library"), QStringLiteral("add"), music, QStringLiteral("--subfolders"), QStringLiteral("--method"),
             QStringLiteral("update")});
  ASSERT_EQ(add.rc, 0);
  EXPECT_TRUE(add.out.startsWith("files added: 0, files updated: 2, albums added: 0")) << add.out.constData();

  const TCliRun list = Cli({QStringLiteral("library"), QStringLiteral("list")});
  ASSERT_EQ(list.rc, 0) << list.err.constData();
  const QList<QJsonObject> rows = Lines(list.out);
  ASSERT_EQ(rows.size(), 2);
  // The walk takes the file system's order; the rows come in the order they were added.
  const bool aFirst = rows[0].value(QStringLiteral("file")).toString() == QLatin1String("a.mp3");
  const QJsonObject& first = rows[aFirst ? 0 : 1];
  EXPECT_EQ(first.value(QStringLiteral("art.name")).toString(), QStringLiteral("Ärzte"));
  EXPECT_EQ(first.value(QStringLiteral("alb.name")).toString(), QStringLiteral("It's"));
  EXPECT_EQ(first.value(QStringLiteral("year_")).toString(), QStringLiteral("1999"));
  EXPECT_EQ(first.value(QStringLiteral("file")).toString(), QStringLiteral("a.mp3"));
  EXPECT_EQ(first.value(QStringLiteral("drive")).toString() + first.value(QStringLiteral("path")).toString() +
                first.value(QStringLiteral("file")).toString(),
            a);
  EXPECT_TRUE(first.value(QStringLiteral("trk.id")).isDouble());
  EXPECT_EQ(rows[aFirst ? 1 : 0].value(QStringLiteral("file")).toString(), QStringLiteral("b.mp3"));
  EXPECT_LT(rows[0].value(QStringLiteral("trk.id")).toInt(), rows[1].value(QStringLiteral("trk.id")).toInt());

  // Names match without regard to case; values are bound, so a quote is just a character.
  EXPECT_EQ(Lines(Cli({QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--where"), QStringLiteral("art.name=ärzte")}).out)
                .size(),
            1);
  EXPECT_EQ(Lines(Cli({QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--where"), QStringLiteral("alb.name=It's")}).out)
                .size(),
            1);
  EXPECT_EQ(Lines(Cli({QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--limit"), QStringLiteral("1")}).out).size(), 1);

  const TCliRun stats = Cli({QStringLiteral("library"), QStringLiteral("stats")});
  ASSERT_EQ(stats.rc, 0);
  const QJsonObject s = QJsonDocument::fromJson(stats.out).object();
  EXPECT_EQ(s.value(QStringLiteral("tracks")).toInt(), 2);
  EXPECT_EQ(s.value(QStringLiteral("artists")).toInt(), 2);
  EXPECT_EQ(s.value(QStringLiteral("albums")).toInt(), 2);
  EXPECT_EQ(s.value(QStringLiteral("volumes")).toInt(), 1);
  EXPECT_EQ(s.value(QStringLiteral("schemaVersion")).toInt(), 7);
}

TEST_F(LibraryCli, SavedQueriesAndConditionLines) {
  const QString a = Copy("mpeg25_8k.mp3", QStringLiteral("a.mp3"));
  Copy("mpeg2_22k.mp3", QStringLiteral("sub/b.mp3"));
  ASSERT_EQ(Cli({QStringLiteral("write"), a, QStringLiteral("--set"), QStringLiteral("Artist=Ärzte"), QStringLiteral("--set"),
                 QStringLiteral("Title=Why?")})
                .rc,
            0);
  ASSERT_EQ(Cli({QStringLiteral("library"), QStringLiteral("add"), music, QStringLiteral("--subfolders")}).rc, 0);
  {
    TdmLIB lib;
    ASSERT_TRUE(lib.Open(home + QStringLiteral("/zeb.db")));
    auto add = [&](const char* name, const char* text, bool limit) {
      TSavedQuery q;
      q.name = QString::fromUtf8(name);
      q.is_limit = q.is_random = limit;
      q.topn = 1;
      ASSERT_TRUE(ParseQueryText(QString::fromUtf8(text), &q.lines, nullptr)) << text;
      ASSERT_GT(InsertSavedQuery(lib, q), 0);
    };
    add("By artist", "?art.name = 'nobody'", false);
    add("One at random", "file LIKE '*.mp3'", true);
  }
  auto rows = [&](const QStringList& args, int rc = 0) {
    const TCliRun r = Cli(QStringList{QStringLiteral("library")} + args);
    EXPECT_EQ(r.rc, rc) << qPrintable(args.join(u' ')) << r.err.constData();
    return Lines(r.out).size();
  };
  EXPECT_EQ(rows({QStringLiteral("query"), QStringLiteral("By artist")}), 0);
  EXPECT_EQ(rows({QStringLiteral("query"), QStringLiteral("by artist"), QStringLiteral("--value"), QStringLiteral("art.name=ärzte")}), 1);
  EXPECT_EQ(rows({QStringLiteral("query"), QStringLiteral("One at random")}), 1);
  EXPECT_EQ(rows({QStringLiteral("query"), QStringLiteral("By artist"), QStringLiteral("--value"), QStringLiteral("title=x")}, 1), 0);
  EXPECT_EQ(rows({QStringLiteral("query"), QStringLiteral("Nope")}, 1), 0);
  // --where takes condition lines; '?' is a wildcard only under LIKE.
  EXPECT_EQ(rows({QStringLiteral("list"), QStringLiteral("--where"), QStringLiteral("title = 'Why?' OR file = 'none'")}), 1);
  EXPECT_EQ(rows({QStringLiteral("list"), QStringLiteral("--where"), QStringLiteral("title = 'Wh?'")}), 0);
  EXPECT_EQ(rows({QStringLiteral("list"), QStringLiteral("--where"), QStringLiteral("title LIKE 'Wh??'")}), 1);
  EXPECT_EQ(rows({QStringLiteral("list"), QStringLiteral("--where"), QStringLiteral("(file LIKE '*.mp3') AND path LIKE '*/sub/'")}), 1);
}

// A mistyped condition is refused with the place it stopped making sense, never searched for as one
// literal text; a plain COLUMN=VALUE with spaces in the value is still the older form.
TEST_F(LibraryCli, MistypedWhereIsRefusedWithItsPlace) {
  const QString a = Copy("mpeg25_8k.mp3", QStringLiteral("a.mp3"));
  ASSERT_EQ(Cli({QStringLiteral("write"), a, QStringLiteral("--set"), QStringLiteral("Title=Hello World")}).rc, 0);
  ASSERT_EQ(Cli({QStringLiteral("library"), QStringLiteral("add"), music}).rc, 0);
  struct Case {
    const char* where;
    const char* place;  // what the message quotes from where the condition stopped
  };
  const Case cases[] = {
      {"art.name = 'Abba' AMD year_ = 1975", "position 19, found \"AMD year_ = 1975\""},
      {"title = 'x' AND yaer_ = 1975", "a library field (not 'yaer_') at position"},
      {"title='x' OR", "at the end"},
      {"title = Hello AMD year_ = 1975", "found \"AMD year_ = 1975\""},
  };
  for (const Case& c : cases) {
    const TCliRun r = Cli({QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--where"), QString::fromUtf8(c.where)});
    EXPECT_EQ(r.rc, 2) << c.where;
    EXPECT_TRUE(r.out.isEmpty()) << c.where;
    EXPECT_TRUE(r.err.contains(c.place)) << c.where << ": " << r.err.constData();
  }
  const TCliRun plain = Cli({QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--where"), QStringLiteral("title=hello world")});
  EXPECT_EQ(plain.rc, 0) << plain.err.constData();
  EXPECT_EQ(Lines(plain.out).size(), 1);
}

// A library file that cannot be written is said so, with its name and the engine's reason.
TEST_F(LibraryCli, ReadOnlyLibraryIsNamedWhenAddingFails) {
  Copy("mpeg25_8k.mp3", QStringLiteral("a.mp3"));
  ASSERT_EQ(Cli({QStringLiteral("library"), QStringLiteral("add"), music}).rc, 0);
  const QString db = home + QStringLiteral("/zeb.db");
  if (::geteuid() == 0) {
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), db}) != 0) GTEST_SKIP() << "no chattr";
  } else {
    QFile::setPermissions(db, QFileDevice::ReadOwner);
  }
  Copy("mpeg2_22k.mp3", QStringLiteral("b.mp3"));
  const TCliRun r = Cli({QStringLiteral("library"), QStringLiteral("add"), music});
  if (::geteuid() == 0) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), db});
  QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.err.contains(db.toUtf8())) << r.err.constData();
  EXPECT_TRUE(r.err.contains("readonly") || r.err.contains("read-only")) << r.err.constData();
}

TEST_F(LibraryCli, UsageErrors) {
  const QStringList cases[] = {
      {QStringLiteral("library")},
      {QStringLiteral("library"), QStringLiteral("nope")},
      {QStringLiteral("library"), QStringLiteral("add")},
      {QStringLiteral("library"), QStringLiteral("add"), QStringLiteral("x"), QStringLiteral("--method"), QStringLiteral("all")},
      {QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--where"), QStringLiteral("name=x")},
      {QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--where"), QStringLiteral("title; DROP TABLE trk=x")},
      {QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--limit"), QStringLiteral("-1")},
      {QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--where"), QStringLiteral("bitrate = 'abc'")},
      {QStringLiteral("library"), QStringLiteral("query")},
      {QStringLiteral("library"), QStringLiteral("query"), QStringLiteral("q"), QStringLiteral("--value"), QStringLiteral("x")},
  };
  for (const QStringList& args : cases) {
    const TCliRun r = Cli(args);
    EXPECT_EQ(r.rc, 2) << qPrintable(args.join(u' '));
    EXPECT_TRUE(r.out.isEmpty());
  }
}

}  // namespace
