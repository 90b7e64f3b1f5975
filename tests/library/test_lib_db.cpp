// The library database: creation at the current schema, upgrades of older files, relations, the SQL
// functions and the data module's services.
#include <gtest/gtest.h>

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "app/base/paths.h"
#include "app/base/settings.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"
#include "library/lib_schema.h"
#include "library/lib_sql_functions.h"

using namespace zeb;

namespace {

// Runs the statement and returns the first column of the first row, or an invalid QVariant when
// there is no row. A failed exec is only an expectation, so the test goes on and reports the SQL
// with SQLite's error text.
QVariant One(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  EXPECT_TRUE(q.exec(sql)) << qPrintable(sql) << ": " << qPrintable(q.lastError().text());
  return q.next() ? q.value(0) : QVariant();
}

// For statements whose result is not read. ASSERT_TRUE inside a void helper returns only from this
// helper, so a failure marks the test failed but the caller keeps running.
void Sql(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec(sql)) << qPrintable(sql) << ": " << qPrintable(q.lastError().text());
}

QSet<QString> Columns(const QSqlDatabase& db, const QString& table) {
  QSet<QString> names;
  QSqlQuery q(db);
  q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
  while (q.next()) names.insert(q.value(1).toString());
  return names;
}

// Leaves out SQLite's internal tables, whose names begin with "sqlite", so only the library's own
// tables are compared.
QSet<QString> Tables(const QSqlDatabase& db) {
  QSet<QString> names;
  QSqlQuery q(db);
  q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%'"));
  while (q.next()) names.insert(q.value(0).toString());
  return names;
}

// A library file as the first version of the program left it: that version's tables, with a row in
// each and rows the old tables let through (an album of no artist, a track of no volume, a playlist
// entry twice, nulls where the current tables have defaults).
void MakeVersion1File(const QString& file) {
  {
    // A named connection keeps this setup apart from the default connection and from the one
    // TdmLIB opens. The enclosing block ends every handle before removeDatabase below, which
    // expects no handle to remain.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    // After the version 1 DDL come rows the upgrade must sort out. Album 2 names artist 7 and
    // track 2 names volume 9, and neither exists. plf receives the pair (1, 1) twice.
    QStringList ddl = LibSchemaVersion1Statements();
    ddl << QStringLiteral("INSERT INTO vol (drive, serial) VALUES ('/', 'abcd')")
        << QStringLiteral("INSERT INTO art (name) VALUES ('Old Artist')")
        << QStringLiteral("INSERT INTO alb (art_id, name) VALUES (1, 'Old Album')")
        << QStringLiteral("INSERT INTO alb (art_id, name) VALUES (7, 'Album of no artist')")
        << QStringLiteral("INSERT INTO trk (vol_id, art_id, alb_id, path, file, title) VALUES (1, 1, 1, 'music/', 'a.mp3', 'Old')")
        << QStringLiteral("INSERT INTO trk (vol_id, art_id, alb_id, path, file, title) VALUES (9, 1, 1, '', 'b.mp3', 'Lost')")
        << QStringLiteral("INSERT INTO pls (name) VALUES ('p')")
        << QStringLiteral("INSERT INTO plf VALUES (1, 1)") << QStringLiteral("INSERT INTO plf VALUES (1, 1)")
        << QStringLiteral("INSERT INTO qry (name) VALUES ('q')")
        << QStringLiteral("INSERT INTO qrf (qry_id, field_name) VALUES (1, 'year_')");
    QSqlQuery q(db);
    // Each statement asserts, so a broken fixture stops here instead of showing up later as a
    // wrong upgrade.
    for (const QString& sql : ddl) ASSERT_TRUE(q.exec(sql)) << qPrintable(sql);
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("v1"));
}

// The schema as SQLite reports it: each table's and index's statement, each table's relations and
// each column's declaration (type with collation, null rule, default, key).
QStringList Schema(const QSqlDatabase& db) {
  QStringList out;
  QStringList tables;
  QSqlQuery q(db);
  // Ordering by type and then name makes two files built in different orders give the same list.
  // Each line joins type, name, owning table and the stored CREATE text, so even the statement
  // text must match.
  q.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                        "ORDER BY type, name"));
  while (q.next()) {
    out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}.join(u'|');
    // Only tables get column and foreign-key listings below.
    if (q.value(0).toString() == QLatin1String("table")) tables << q.value(1).toString();
  }
  for (const QString& t : tables) {
    QSqlQuery c(db);
    // Fields 1 to 5 of table_xinfo are name, declared type, notnull flag, default text and key
    // position. The art name column, for example, gives "art.name TEXT notnull=0 default='' pk=0".
    c.exec(QStringLiteral("PRAGMA table_xinfo(%1)").arg(t));
    while (c.next())
      out << QStringLiteral("%1.%2 %3 notnull=%4 default=%5 pk=%6")
                 .arg(t, c.value(1).toString(), c.value(2).toString(), c.value(3).toString(), c.value(4).toString(),
                      c.value(5).toString());
    QSqlQuery k(db);
    k.exec(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(t));
    while (k.next()) {
      QStringList row;
      // Fields 2 to 6 of foreign_key_list are the referenced table, the local column, the
      // referenced column, and the on-update and on-delete actions. A track's volume key reads
      // "trk references vol vol_id id NO ACTION CASCADE".
      for (int i = 2; i < 7; ++i) row << k.value(i).toString();
      out << t + QStringLiteral(" references ") + row.join(u' ');
    }
  }
  QSqlQuery x(db);
  // Indexes SQLite makes itself for UNIQUE or PRIMARY KEY constraints have no stored sql, so the
  // filter skips them.
  x.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"));
  while (x.next()) {
    QSqlQuery i(db);
    // Field 2 of index_xinfo is the column and field 4 its collation, so the artist name index
    // reads "idxart_name on name ZEB_NOCASE".
    i.exec(QStringLiteral("PRAGMA index_xinfo(%1)").arg(x.value(0).toString()));
    while (i.next()) out << x.value(0).toString() + QStringLiteral(" on ") + i.value(2).toString() + u' ' + i.value(4).toString();
  }
  return out;
}

// Fixture giving each test a fresh temporary directory for its database files and starting from
// reset settings.
class LibDb : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettingsRecord(); }
  // Path of a file inside the temporary directory, "zeb.db" unless another name is given.
  QString File(const char* name = "zeb.db") const { return dir.filePath(QString::fromLatin1(name)); }
  // QTemporaryDir removes the directory and every file in it when the fixture is destroyed.
  QTemporaryDir dir;
};

TEST_F(LibDb, NewFileIsCreatedAtTheCurrentVersionWithItsConnectionSettings) {
  TdmLIB lib;
  ASSERT_TRUE(lib.Open(File())) << qPrintable(lib.LastError());
  {
  // The block ends this handle's lifetime before lib.Close() is called.
  const QSqlDatabase db = lib.Db();
  // 7 is the version a new file must report.
  EXPECT_EQ(lib.SchemaVersion(), 7);
  EXPECT_EQ(One(db, QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
  // Foreign keys are set on each connection, while WAL journal mode is stored in the file, so both
  // are read back through the open connection.
  EXPECT_EQ(One(db, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
  EXPECT_EQ(Tables(db), (QSet<QString>{"vol", "art", "alb", "trk", "pls", "plf", "qry", "qrf", "lst", "ver"}));
  QSet<QString> trk;
  // The trk columns must equal TrkColumns() exactly, with no extra column and none missing.
  for (const char* c : TrkColumns()) trk.insert(QString::fromLatin1(c));
  EXPECT_EQ(Columns(db, QStringLiteral("trk")), trk);
  EXPECT_TRUE(Columns(db, QStringLiteral("art")).contains(QStringLiteral("artrating")));
  EXPECT_TRUE(Columns(db, QStringLiteral("alb")).contains(QStringLiteral("compilation")));
  }
  lib.Close();

  // A current file is opened with the version query alone.
  ASSERT_TRUE(lib.Open(File()));
  EXPECT_EQ(lib.UpgradeStatements(), 0);
  // ver still holds a single row after reopening, so opening does not append version rows.
  EXPECT_EQ(One(lib.Db(), QStringLiteral("SELECT count(*) FROM ver")).toInt(), 1);
}

TEST_F(LibDb, Version1FileIsAtTheCurrentVersionAfterOneOpening) {
  MakeVersion1File(File());
  TdmLIB lib;
  ASSERT_TRUE(lib.Open(File())) << qPrintable(lib.LastError());
  EXPECT_EQ(lib.SchemaVersion(), 7);
  const QSqlDatabase db = lib.Db();
  const QSet<QString> tables = Tables(db);
  EXPECT_TRUE(tables.contains(QStringLiteral("lst")));
  // The upgrade must not leave these tables behind.
  EXPECT_FALSE(tables.contains(QStringLiteral("sty")));
  EXPECT_FALSE(tables.contains(QStringLiteral("ton")));
  EXPECT_TRUE(Columns(db, QStringLiteral("art")).contains(QStringLiteral("artrating")));
  // The version 5 file built further down has art_rating and alb_rating. The final schema keeps
  // artrating and drops these names.
  EXPECT_FALSE(Columns(db, QStringLiteral("art")).contains(QStringLiteral("art_rating")));
  EXPECT_FALSE(Columns(db, QStringLiteral("alb")).contains(QStringLiteral("alb_rating")));

  // The upgraded tables have the columns of a new file, and the old row reads empty texts, not null,
  // in the columns added since.
  TdmLIB fresh;
  // A file created new in the same directory is the reference for each table's column set.
  ASSERT_TRUE(fresh.Open(File("fresh.db")));
  for (const char* t : {"vol", "art", "alb", "trk", "pls", "plf", "qry", "qrf", "lst"})
    EXPECT_EQ(Columns(db, QString::fromLatin1(t)), Columns(fresh.Db(), QString::fromLatin1(t))) << t;
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec(QStringLiteral("SELECT title, albumartist, mediatype FROM trk")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString(), QStringLiteral("Old"));
  // Columns added by the upgrade read as non-null for the version 1 track.
  EXPECT_FALSE(q.value(1).isNull());
  EXPECT_FALSE(q.value(2).isNull());
  EXPECT_EQ(One(db, QStringLiteral("SELECT compilation FROM alb")).toInt(), 0);
  // The joined view reads the old rows.
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) ") + QLatin1String(sFromAll)).toInt(), 1);
}

TEST_F(LibDb, UpgradedFileCannotBeToldFromANewOne) {
  MakeVersion1File(File());
  TdmLIB lib, fresh;
  ASSERT_TRUE(lib.Open(File())) << qPrintable(lib.LastError());
  ASSERT_TRUE(fresh.Open(File("fresh.db")));
  {
  const QSqlDatabase db = lib.Db();
  // Both listings are joined into one string each, so a mismatch prints the whole difference.
  const QStringList upgraded = Schema(db), made = Schema(fresh.Db());
  EXPECT_EQ(upgraded.join(u'\n').toStdString(), made.join(u'\n').toStdString());
  // These sample lines make sure the listings are not equal merely because both are empty.
  EXPECT_TRUE(made.contains(QStringLiteral("art.name TEXT notnull=0 default='' pk=0")));
  EXPECT_TRUE(made.contains(QStringLiteral("idxart_name on name ZEB_NOCASE")));
  EXPECT_TRUE(made.contains(QStringLiteral("trk references vol vol_id id NO ACTION CASCADE")));
  EXPECT_EQ(One(db, QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);

  // The rows kept read as a new file's would, and behave so: names meet without regard to case,
  // relations cascade, a deleted id is not given again.
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM art WHERE name = 'OLD ARTIST'")).toInt(), 1);
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM trk WHERE title = 'old'")).toInt(), 1);
  // The upgrade drops rows the new foreign keys would refuse: album 2 points at artist 7 and track
  // 2 at volume 9.
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM alb")).toInt(), 1) << "the album of no artist is gone";
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM trk")).toInt(), 1) << "the track of no volume is gone";
  // The duplicated (1, 1) playlist entry is kept once.
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM plf")).toInt(), 1);
  EXPECT_EQ(One(db, QStringLiteral("SELECT u_tmp FROM art")).toInt(), 0);
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM trk WHERE genre = ''")).toInt(), 1);
  // foreign_key_check returns no row when every reference resolves, so One gives an invalid
  // QVariant.
  EXPECT_EQ(One(db, QStringLiteral("PRAGMA foreign_key_check")), QVariant());
  Sql(db, QStringLiteral("INSERT INTO art (name) VALUES ('x')"));
  // The surviving artist keeps id 1, so the next one gets 2.
  EXPECT_EQ(One(db, QStringLiteral("SELECT max(id) FROM art")).toInt(), 2);
  // Deleting the volume removes its track, and removing that track removes its playlist entry.
  Sql(db, QStringLiteral("DELETE FROM vol"));
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM trk")).toInt(), 0);
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM plf")).toInt(), 0);
  QSqlQuery bad(db);
  // Artist 99 does not exist and foreign keys are on, so the insert is refused.
  EXPECT_FALSE(bad.exec(QStringLiteral("INSERT INTO alb (art_id, name) VALUES (99, 'x')")));
  }

  // Opened again, the file is current: nothing but the version query runs.
  lib.Close();
  ASSERT_TRUE(lib.Open(File()));
  EXPECT_EQ(lib.UpgradeStatements(), 0);
}

TEST_F(LibDb, FailedUpgradeStepLeavesThePreviousVersionIntact) {
  MakeVersion1File(File());
  {
    // A file at version 5 whose album table already has the column the next step adds.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v5"));
    db.setDatabaseName(File());
    ASSERT_TRUE(db.open());
    // Builds the version 5 columns by hand, plus alb.compilation, which the step up from 5 adds
    // too. The ADD COLUMN of that step then fails on a duplicate column.
    for (const char* sql : {"ALTER TABLE trk ADD COLUMN albumartist TEXT", "ALTER TABLE trk ADD COLUMN publisher TEXT",
                            "ALTER TABLE trk ADD COLUMN discnumber TEXT", "ALTER TABLE trk ADD COLUMN bpm TEXT",
                            "ALTER TABLE trk ADD COLUMN orialbum TEXT", "ALTER TABLE art ADD COLUMN fav_art INTEGER",
                            "ALTER TABLE art ADD COLUMN art_rating INTEGER", "ALTER TABLE alb ADD COLUMN fav_alb INTEGER",
                            "ALTER TABLE alb ADD COLUMN alb_rating INTEGER", "ALTER TABLE alb ADD COLUMN compilation INTEGER",
                            "UPDATE ver SET id = 5"})
      Sql(db, QString::fromLatin1(sql));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("v5"));
  TdmLIB lib;
  EXPECT_FALSE(lib.Open(File()));
  // The open fails, and the error text names the duplicate column.
  EXPECT_TRUE(lib.LastError().contains(QStringLiteral("compilation"))) << qPrintable(lib.LastError());
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(File());
    ASSERT_TRUE(db.open());
    // The version row still reads 5, so no part of the failed step is recorded.
    EXPECT_EQ(One(db, QStringLiteral("SELECT id FROM ver")).toInt(), 5);
    // the statements of the step that ran before the failing one were rolled back with it
    EXPECT_FALSE(Columns(db, QStringLiteral("trk")).contains(QStringLiteral("contentgroup")));
    // The version 1 track row survives the failed open unchanged.
    EXPECT_EQ(One(db, QStringLiteral("SELECT title FROM trk")).toString(), QStringLiteral("Old"));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

TEST_F(LibDb, RelationsCascadeWhereTheProgramDeletesOnlyTheParent) {
  TdmLIB lib;
  ASSERT_TRUE(lib.Open(File()));
  const QSqlDatabase db = lib.Db();
  // One row per table, in parent-first order, so each child's references resolve.
  for (const char* sql :
       {"INSERT INTO vol (drive) VALUES ('/')", "INSERT INTO art (name) VALUES ('A')",
        "INSERT INTO alb (art_id, name) VALUES (1, 'L')",
        "INSERT INTO trk (vol_id, art_id, alb_id, path, file) VALUES (1, 1, 1, '', 'a.mp3')",
        "INSERT INTO qry (name) VALUES ('q')", "INSERT INTO qrf (qry_id, field_name) VALUES (1, 'year_')",
        "INSERT INTO pls (name) VALUES ('p')", "INSERT INTO plf (pls_id, trk_id) VALUES (1, 1)"})
    Sql(db, QString::fromLatin1(sql));
  // parent_id reads 0 when the insert gives none.
  EXPECT_EQ(One(db, QStringLiteral("SELECT parent_id FROM pls")).toInt(), 0);
  // A track cannot point at an artist that does not exist.
  QSqlQuery bad(db);
  EXPECT_FALSE(bad.exec(QStringLiteral("INSERT INTO trk (vol_id, art_id, alb_id) VALUES (1, 99, 1)")));

  // The volume delete cascades to its track and then to that track's playlist entry.
  Sql(db, QStringLiteral("DELETE FROM vol"));
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM trk")).toInt(), 0);
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM plf")).toInt(), 0);
  // Deleting the query removes its field rows.
  Sql(db, QStringLiteral("DELETE FROM qry"));
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM qrf")).toInt(), 0);
  // Deleting the artist removes its album.
  Sql(db, QStringLiteral("DELETE FROM art"));
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM alb")).toInt(), 0);
  // Deleted ids are never given again.
  Sql(db, QStringLiteral("INSERT INTO art (name) VALUES ('B')"));
  // Artist 1 was deleted, and the new row gets 2 rather than reusing 1.
  EXPECT_EQ(One(db, QStringLiteral("SELECT id FROM art")).toInt(), 2);
}

TEST_F(LibDb, SqlFunctionsAndCaseBlindNamesOnEveryConnection) {
  TdmLIB lib;
  ASSERT_TRUE(lib.Open(File()));
  const QSqlDatabase db = lib.Db();
  struct Case {
    const char* sql;
    QVariant expected;
  };
  // val reads the leading number after any spaces and gives 0 when there is none. Mid and InStr
  // count from 1, and three-argument InStr takes the start position first. LIKE folds the case of
  // Ä and ä but does not treat Ä as A. It honours ESCAPE and must match the whole text.
  const Case cases[] = {
      {"SELECT val('12 abc')", 12},         {"SELECT val(' 3.5kb')", 3.5},          {"SELECT val('abc')", 0},
      {"SELECT val('07')", 7},              {"SELECT Mid('Hello', 2, 3)", "ell"},  {"SELECT Mid('Hello', 4)", "lo"},
      {"SELECT InStr('Hello', 'LL')", 3},   {"SELECT InStr(3, 'abcabc', 'a')", 4}, {"SELECT InStr('abc', 'x')", 0},
      {"SELECT CStr(12)", "12"},            {"SELECT IIf(2 > 1, 'yes', 'no')", "yes"},
      {"SELECT IIf(0, 'yes', 'no')", "no"}, {"SELECT 'ÄRZTE' LIKE 'ärz%'", 1},     {"SELECT 'Ärzte' LIKE 'a%'", 0},
      {"SELECT '50%off' LIKE '50\\%o_f' ESCAPE '\\'", 1}, {"SELECT '50off' LIKE '50\\%off' ESCAPE '\\'", 0},
      {"SELECT 'ABC' LIKE 'a_c'", 1},       {"SELECT 'xAbCx' LIKE '%bc%'", 1},     {"SELECT 'abcd' LIKE 'a%c'", 0},
      {"SELECT 'abab' LIKE '%ab'", 1},      {"SELECT 'a' LIKE 'a%%'", 1},          {"SELECT 'ab' LIKE 'a'", 0},
      {"SELECT 'a%b' LIKE 'A\\%%' ESCAPE '\\'", 1}, {"SELECT 'ab' LIKE 'a\\_' ESCAPE '\\'", 0},
  };
  // Both sides are compared as strings, so 12 matches "12" and 3.5 matches "3.5" whatever type the
  // function returns.
  for (const Case& c : cases) EXPECT_EQ(One(db, QString::fromUtf8(c.sql)).toString(), c.expected.toString()) << c.sql;

  Sql(db, QStringLiteral("INSERT INTO art (name) VALUES ('Ärzte'), ('ärzte'), ('ÄRZTE'), ('Night Train')"));
  // All three spellings of Ärzte equal 'äRZTE' under the case-blind name collation.
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM art WHERE name = 'äRZTE'")).toInt(), 3);
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM art WHERE name = 'NIGHT TRAIN'")).toInt(), 1);
  // GROUP BY uses the column's collation, so the three spellings form one group and Night Train
  // another, giving 2.
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM (SELECT name FROM art GROUP BY name)")).toInt(), 2);
  // Paths and file names keep their case.
  Sql(db, QStringLiteral("INSERT INTO vol (drive) VALUES ('/')"));
  Sql(db, QStringLiteral("INSERT INTO alb (art_id, name) VALUES (1, 'L')"));
  Sql(db, QStringLiteral("INSERT INTO trk (vol_id, art_id, alb_id, path, file) VALUES (1, 1, 1, 'M/', 'Song.mp3')"));
  // file and path compare with case, so 'song.mp3' and 'm/' find nothing.
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM trk WHERE file = 'song.mp3'")).toInt(), 0);
  EXPECT_EQ(One(db, QStringLiteral("SELECT count(*) FROM trk WHERE path = 'm/'")).toInt(), 0);

  // A second connection to the same file has them too.
  TdmLIB second;
  ASSERT_TRUE(second.Open(File()));
  // A separate TdmLIB connection sees the first connection's rows and also has the collation and
  // foreign keys.
  EXPECT_EQ(One(second.Db(), QStringLiteral("SELECT count(*) FROM art WHERE name = 'ärzte'")).toInt(), 3);
  EXPECT_EQ(One(second.Db(), QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
}

TEST(LibServices, LiteralsAndSavedQueryValues) {
  struct Case {
    QString value;
    bool quotes, like;
    QString expected;
  };
  // With quotes, the value is wrapped and inner quotes are doubled. With like, % and _ get a
  // backslash and a backslash is doubled, while [ and ] pass through. Text after a NUL character
  // is dropped.
  const Case cases[] = {
      {QStringLiteral("it's"), true, false, QStringLiteral("'it''s'")},
      {QStringLiteral("50%_off[1]"), false, true, QStringLiteral("50\\%\\_off[1]")},
      {QStringLiteral("a\\b"), false, true, QStringLiteral("a\\\\b")},
      {QStringLiteral("cut") + QChar(0) + QStringLiteral("here"), true, false, QStringLiteral("'cut'")},
  };
  for (const Case& c : cases) EXPECT_EQ(TdmLIB::DBFieldValue(c.value, c.quotes, c.like), c.expected) << qPrintable(c.value);

  const int title = GetFieldPosFromName(QStringLiteral("title"));
  // For LIKE, the user's * and ? become % and _ and the result is quoted. ParseQueryField4Load
  // turns the stored text back into the user's pattern.
  const QString stored = TdmLIB::ParseQueryField4Save(title, QStringLiteral("*love?"), false, QStringLiteral("LIKE"));
  EXPECT_EQ(stored, QStringLiteral("'%love_'"));
  EXPECT_EQ(TdmLIB::ParseQueryField4Load(title, stored, nullptr, QStringLiteral("LIKE")), QStringLiteral("*love?"));
  const int ins = GetFieldPosFromName(QStringLiteral("ins_date"));
  // A date value saved for '=' loads back unchanged.
  EXPECT_EQ(TdmLIB::ParseQueryField4Load(ins, TdmLIB::ParseQueryField4Save(ins, QStringLiteral("2024-05-01"), false, QStringLiteral("=")),
                                         nullptr, QStringLiteral("=")),
            QStringLiteral("2024-05-01"));
  bool yes = false;
  const int vbr = GetFieldPosFromName(QStringLiteral("vbr"));
  // For vbr the boolean argument is what gets saved. Saving true loads back as "1" and sets the
  // flag passed by pointer.
  EXPECT_EQ(TdmLIB::ParseQueryField4Load(vbr, TdmLIB::ParseQueryField4Save(vbr, QString(), true, QStringLiteral("=")), &yes, QStringLiteral("=")),
            QStringLiteral("1"));
  EXPECT_TRUE(yes);
  // The drive ends with '/' and the path gets a separator added before the file.
  EXPECT_EQ(TdmLIB::GetFileName(QStringLiteral("/media/x/"), QStringLiteral("a/b"), QStringLiteral("c.mp3")),
            QStringLiteral("/media/x/a/b/c.mp3"));
  // An empty path gives the drive followed directly by the file.
  EXPECT_EQ(TdmLIB::GetFileName(QStringLiteral("/"), QString(), QStringLiteral("c.mp3")), QStringLiteral("/c.mp3"));
}

TEST_F(LibDb, FieldCatalogueNamesTheJoinedViewsColumns) {
  TdmLIB lib;
  ASSERT_TRUE(lib.Open(File()));
  QSqlQuery q(lib.Db());
  // LIMIT 0 returns no rows but still gives the result's column names.
  ASSERT_TRUE(q.exec(QStringLiteral("SELECT ") + SelectList() + u' ' + QLatin1String(sFromAll) + QStringLiteral(" LIMIT 0")))
      << qPrintable(q.lastError().text());
  const QSqlRecord rec = q.record();
  QSet<QString> names;
  for (int i = 0; i < rec.count(); ++i) names.insert(rec.fieldName(i));
  // A duplicated column name would collapse in the set and make it smaller than the record.
  EXPECT_EQ(names.size(), rec.count()) << "a column name is returned twice";
  // Each catalogue entry must name a column of the joined view, and GetFieldPosFromName must
  // return that entry's index.
  for (int i = 0; i < kLibFieldCount; ++i) {
    const QString column = QString::fromLatin1(LibFieldCatalogue()[std::size_t(i)].column);
    EXPECT_TRUE(names.contains(column)) << qPrintable(column);
    EXPECT_EQ(GetFieldPosFromName(column), i);
  }
  // positions are stored data
  EXPECT_EQ(GetFieldPosFromName(QStringLiteral("drive")), 0);
  EXPECT_EQ(GetFieldPosFromName(QStringLiteral("trk.id")), 58);
  EXPECT_EQ(GetFieldPosFromName(QStringLiteral("artrating")), 80);
  EXPECT_EQ(GetFieldPosFromName(QStringLiteral("name")), -1);
  EXPECT_TRUE(GetTag4Listing(8));   // genre
  EXPECT_FALSE(GetTag4Tree(23));    // lyrics
  // An out-of-range position such as -1 gives false.
  EXPECT_FALSE(GetTag4Visible(-1));
  // An unknown caption gives edit type 1, while "Insertion date" gives 3.
  EXPECT_EQ(GetEdtTypeFromLabel(QStringLiteral("no such caption")), 1);
  EXPECT_EQ(GetEdtTypeFromLabel(QStringLiteral("Insertion date")), 3);
}

TEST_F(LibDb, DatabaseFolderIsTheLibraryPathWhenItExistsElseTheSettingsFolder) {
  // The variable is set before ResetProgramFolder, so the folder is worked out again with it. Both
  // are undone at the end of the test.
  qputenv("ZEBTAGGER_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
  ResetProgramFolder();
  gVars().lib_path = dir.path();
  // A library path that exists is returned with a trailing '/'.
  EXPECT_EQ(TdmLIB::GetDBPath(), dir.path() + u'/');
  gVars().lib_path = dir.filePath(QStringLiteral("missing"));
  // A library path that does not exist falls back to ProgramFolder().
  EXPECT_EQ(TdmLIB::GetDBPath(), ProgramFolder());
  gVars().lib_path.clear();
  // With no library path, the default file is zeb.db directly in ProgramFolder(), which therefore
  // already ends in a separator.
  EXPECT_EQ(TdmLIB::DefaultFile(), ProgramFolder() + QStringLiteral("zeb.db"));
  // Restores the environment and the folder so later tests see the normal setting.
  qunsetenv("ZEBTAGGER_HOME");
  ResetProgramFolder();
}

}  // namespace
