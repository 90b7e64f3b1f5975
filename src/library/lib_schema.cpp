/*
 * Creates the library's SQLite tables and brings older files up to the current version. A new file
 * gets TableDefinitions, the ver row and the indexes in one transaction. An old file is stepped
 * one version at a time, with foreign keys off and each step in its own transaction. The step that
 * reaches kLibSchemaVersion also rebuilds every table to its current definition, deletes rows
 * whose parent is gone, checks the relations and remakes the indexes. The trk columns come from
 * TrkColumns, with their types chosen by TrkColumnType.
 */
#include "library/lib_schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "library/lib_sql_functions.h"

namespace zeb {

namespace {

// Text compared as names are: without regard to letter case. Paths, file names and checksums are
// compared exactly (on Linux "Song.mp3" and "song.mp3" are two files).
const QString kName = QStringLiteral("TEXT COLLATE %1 DEFAULT ''").arg(QLatin1String(kCaseBlindCollation));
// Without a collation, SQLite compares these texts with its default BINARY collation, byte for
// byte.
const QString kExact = QStringLiteral("TEXT DEFAULT ''");

// Picks a trk column's type from its name: "bitrate" gives "INTEGER DEFAULT 0", "vbr" the NOT NULL
// flag, "md5" kExact and "title" kName. The two date columns get plain "TEXT" with no default, so
// a missing date stays null.
QString TrkColumnType(const QString& c) {
  static const QStringList integers = {QStringLiteral("bitrate"),  QStringLiteral("filesize"), QStringLiteral("duration"),
                                       QStringLiteral("audiosize"), QStringLiteral("tagsize")};
  static const QStringList flags = {QStringLiteral("vbr"), QStringLiteral("artfav")};
  static const QStringList exact = {QStringLiteral("path"), QStringLiteral("file"), QStringLiteral("md5"),
                                    QStringLiteral("ins_date"), QStringLiteral("upd_date")};
  if (integers.contains(c)) return QStringLiteral("INTEGER DEFAULT 0");
  if (flags.contains(c)) return QStringLiteral("INTEGER NOT NULL DEFAULT 0");
  if (exact.contains(c)) return c.endsWith(QLatin1String("_date")) ? QStringLiteral("TEXT") : kExact;
  return kName;
}

struct TableDefinition {
  QString name;
  QString columns;  // the parenthesised column list
};

// The tables of the current version in creation order (parents before the tables that refer to them).
const std::vector<TableDefinition>& TableDefinitions() {
  // Built once, on the first call. The four key columns of trk get their keys here. Only vol_id
  // has ON DELETE CASCADE, so removing a volume removes its tracks, while art_id and alb_id have
  // no delete action.
  static const std::vector<TableDefinition> tables = [] {
    QStringList trk;
    for (const char* c : TrkColumns()) {
      const QString name = QString::fromLatin1(c);
      if (name == QLatin1String("id"))
        trk << QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT");
      else if (name == QLatin1String("vol_id"))
        trk << QStringLiteral("vol_id INTEGER NOT NULL REFERENCES vol(id) ON DELETE CASCADE");
      else if (name == QLatin1String("art_id"))
        trk << QStringLiteral("art_id INTEGER NOT NULL REFERENCES art(id)");
      else if (name == QLatin1String("alb_id"))
        trk << QStringLiteral("alb_id INTEGER NOT NULL REFERENCES alb(id)");
      else
        trk << name + u' ' + TrkColumnType(name);
    }
    // In the definitions below, %1 is case-blind text and %2 is exact text. qrf passes only X, so
    // its field names, operators and stored values are compared exactly.
    const QString N = kName, X = kExact;
    return std::vector<TableDefinition>{
        {QStringLiteral("vol"), QStringLiteral("(id INTEGER PRIMARY KEY AUTOINCREMENT, drive %2, serial %2, name %1, "
                                               "volume %1, type %1, other %1)").arg(N, X)},
        {QStringLiteral("art"),
         QStringLiteral("(id INTEGER PRIMARY KEY AUTOINCREMENT, name %1, altname %1, artgenre %1, "
                        "artstyles %1, arttones %1, artrating %1, bio %1, other %1, pic_1 BLOB, pic_2 BLOB, "
                        "pic_3 BLOB, pic_4 BLOB, pic_1_type %2, pic_2_type %2, pic_3_type %2, pic_4_type %2, "
                        "u_tmp INTEGER NOT NULL DEFAULT 0, fav_art INTEGER NOT NULL DEFAULT 0)").arg(N, X)},
        {QStringLiteral("alb"),
         QStringLiteral("(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "art_id INTEGER NOT NULL REFERENCES art(id) ON DELETE CASCADE, name %1, albyear %1, "
                        "albgenre %1, albstyles %1, albtones %1, albtype %1, albrating %1, "
                        "compilation INTEGER NOT NULL DEFAULT 0, review %1, credits %1, pic_front BLOB, "
                        "pic_back BLOB, pic_inside BLOB, pic_other BLOB, pic_front_type %2, pic_back_type %2, "
                        "pic_inside_type %2, pic_other_type %2, u_tmp INTEGER NOT NULL DEFAULT 0, "
                        "fav_alb INTEGER NOT NULL DEFAULT 0)").arg(N, X)},
        {QStringLiteral("trk"), u'(' + trk.join(QStringLiteral(", ")) + u')'},
        // parent_id is 0 for a top-level playlist, which no row has: no foreign key on it.
        {QStringLiteral("pls"), QStringLiteral("(id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER NOT NULL "
                                               "DEFAULT 0, name %1, other %1)").arg(N)},
        {QStringLiteral("plf"), QStringLiteral("(pls_id INTEGER NOT NULL REFERENCES pls(id) ON DELETE CASCADE, "
                                               "trk_id INTEGER NOT NULL REFERENCES trk(id) ON DELETE CASCADE, "
                                               "PRIMARY KEY (pls_id, trk_id))")},
        {QStringLiteral("qry"), QStringLiteral("(id INTEGER PRIMARY KEY AUTOINCREMENT, name %1, "
                                               "is_tree INTEGER NOT NULL DEFAULT 0, is_grid INTEGER NOT NULL DEFAULT 0, "
                                               "is_limit INTEGER NOT NULL DEFAULT 0, is_random INTEGER NOT NULL DEFAULT 0, "
                                               "topn INTEGER NOT NULL DEFAULT 0, is_ask INTEGER NOT NULL DEFAULT 0)").arg(N)},
        {QStringLiteral("qrf"), QStringLiteral("(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                               "qry_id INTEGER NOT NULL REFERENCES qry(id) ON DELETE CASCADE, "
                                               "ask INTEGER NOT NULL DEFAULT 0, left_par %1, field_name %1, operator %1, "
                                               "value %1, right_par %1, logical %1)").arg(X)},
        {QStringLiteral("lst"), QStringLiteral("(id INTEGER, name %1)").arg(N)},
        {QStringLiteral("ver"), QStringLiteral("(id INTEGER)")},
    };
  }();
  return tables;
}

// The name is quoted as SQLite quotes a renamed table's, so that a table rebuilt by an upgrade reads
// in sqlite_master exactly as one a new file was made with.
QString CreateTable(const QString& name, const TableDefinition& t) {
  // The table name is passed apart from the definition so that RebuildTables can make "trk_new"
  // from the same columns as "trk".
  return QStringLiteral("CREATE TABLE \"%1\" %2").arg(name, t.columns);
}

// The ver row holds kLibSchemaVersion, so a newly made file has no upgrade step to run.
QStringList CreateStatements() {
  QStringList list;
  for (const TableDefinition& t : TableDefinitions()) list << CreateTable(t.name, t);
  list << QStringLiteral("INSERT INTO ver (id) VALUES (%1)").arg(kLibSchemaVersion);
  return list;
}

// The indexes: the value lists', the look-ups of the updater and the cascades. Made again after the
// tables are rebuilt by an upgrade.
const QStringList& IndexStatements() {
  // IF NOT EXISTS lets this list run again after a rebuild. Dropping the old tables dropped their
  // indexes, and any index still present is left as it is.
  static const QStringList list = {
      QStringLiteral("CREATE INDEX IF NOT EXISTS idxlst_id ON lst (id)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idxlst_name ON lst (name)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idxtrk_file ON trk (vol_id, path, file)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idxtrk_art ON trk (art_id)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idxtrk_alb ON trk (alb_id)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idxart_name ON art (name)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idxalb_name ON alb (art_id, name)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idxplf_trk ON plf (trk_id)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS idxqrf_qry ON qrf (qry_id)"),
  };
  return list;
}

// One upgrade step: from `from` to from + 1. Widths of text columns are the program's own cuts, so
// the steps that only widen columns have nothing to change in the file but its version. SQLite gives
// existing rows the default of an added column, so no row is left holding null.
QStringList StepStatements(int from) {
  // Every column a step adds with addText is case-blind text defaulting to ''; addFlag adds a 0/1
  // integer defaulting to 0.
  const QString N = kName;
  auto addText = [&](const char* table, const char* column) {
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(QLatin1String(table), QLatin1String(column), N);
  };
  auto addFlag = [](const char* table, const char* column) {
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER NOT NULL DEFAULT 0")
        .arg(QLatin1String(table), QLatin1String(column));
  };
  switch (from) {
    case 1:
    case 2:
      return {};
    case 3:
      return {addText("trk", "albumartist"), addText("trk", "publisher"), addText("trk", "discnumber"),
              addText("trk", "bpm")};
    // art_rating and alb_rating come in here as integer columns and are dropped again by step 6,
    // which adds the text column artrating. albrating has been in alb since version 1.
    case 4:
      return {addText("trk", "orialbum"), addFlag("art", "fav_art"), addFlag("art", "art_rating"),
              addFlag("alb", "fav_alb"), addFlag("alb", "alb_rating")};
    case 5:
      return {addText("trk", "contentgroup"), addText("trk", "conductor"), addText("trk", "mediatype"),
              addFlag("alb", "compilation")};
    // lst takes the place of the sty and ton tables. Its indexes are made here without IF NOT
    // EXISTS; if the rebuild follows, it drops them with the old table and IndexStatements makes
    // them again.
    case 6:
      return {QStringLiteral("DROP TABLE IF EXISTS sty"), QStringLiteral("DROP TABLE IF EXISTS ton"),
              QStringLiteral("CREATE TABLE lst (id INTEGER, name %1)").arg(N),
              QStringLiteral("CREATE INDEX idxlst_id ON lst (id)"),
              QStringLiteral("CREATE INDEX idxlst_name ON lst (name)"), addText("art", "artrating"),
              QStringLiteral("ALTER TABLE alb DROP COLUMN alb_rating"),
              QStringLiteral("ALTER TABLE art DROP COLUMN art_rating")};
    // A version with no case here changes nothing but the number in ver, which the caller adds to
    // every step.
    default:
      return {};
  }
}

// The counter goes up before each statement runs, so it includes a statement that fails. The first
// failure stops the list and reports the database error with the SQL that caused it.
bool RunAll(QSqlDatabase& db, const QStringList& statements, QString* error, int* count) {
  QSqlQuery q(db);
  for (const QString& sql : statements) {
    if (count) ++*count;
    if (!q.exec(sql)) {
      if (error) *error = q.lastError().text() + QStringLiteral(" (") + sql + u')';
      return false;
    }
  }
  return true;
}

// Runs work in one transaction: everything it did is kept, or nothing.
template <typename Work>
bool InTransaction(QSqlDatabase& db, QString* error, Work work) {
  // When work fails, its own error stands and the rollback's result is not checked; a failed
  // commit is rolled back and its error reported.
  if (!db.transaction()) {
    if (error) *error = db.lastError().text();
    return false;
  }
  if (!work()) {
    db.rollback();
    return false;
  }
  if (!db.commit()) {
    if (error) *error = db.lastError().text();
    db.rollback();
    return false;
  }
  return true;
}

QStringList ColumnNames(const QSqlDatabase& db, const QString& table) {
  QStringList names;
  QSqlQuery q(db);
  q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
  while (q.next()) names << q.value(1).toString();
  return names;
}

// Rebuilds every table to its current definition, the way SQLite documents for the changes ALTER
// TABLE cannot make (collation, relations, NOT NULL): make the new table, copy the rows, drop the old
// table, rename the new one. It runs inside the caller's transaction with foreign keys off. A column
// the old table lacks takes its default, and a null where the definition has a default becomes that
// default, so a text is empty one way only. Rows whose parent row is gone (the old tables kept no
// relations) are not carried over: the new tables' cascades would have removed them with the parent,
// and no view of the library can reach them. Row ids and the last id given are kept.
bool RebuildTables(QSqlDatabase& db, QString* error, int* count) {
  auto run = [&](const QString& sql) { return RunAll(db, {sql}, error, count); };
  for (const TableDefinition& t : TableDefinitions()) {
    // The new table is made beside the old one under name + "_new" and takes the old name only
    // once the old table is dropped.
    const QString fresh = t.name + QStringLiteral("_new");
    const QStringList old = ColumnNames(db, t.name);
    if (!run(CreateTable(fresh, t))) return false;
    QStringList columns, values;
    QSqlQuery info(db);
    info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(fresh));
    // Only columns present in both tables are copied; names match without regard to letter case,
    // as SQLite's column names do.
    while (info.next()) {
      const QString column = info.value(1).toString();
      if (!old.contains(column, Qt::CaseInsensitive)) continue;
      // Column 4 of table_info is the default's SQL text, for example '' for text and 0 for
      // integers. "title" is thus copied as COALESCE("title", ''), while id, BLOBs and dates,
      // which have no default, are copied as they are.
      const QVariant preset = info.value(4);
      columns << u'"' + column + u'"';
      values << (preset.isNull() ? u'"' + column + u'"'
                                 : QStringLiteral("COALESCE(\"%1\", %2)").arg(column, preset.toString()));
    }
    // The old table's sqlite_sequence row is read before the table is dropped, because dropping an
    // AUTOINCREMENT table removes its row there.
    qint64 lastId = 0;
    {
      QSqlQuery seq(db);
      if (seq.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = '%1'").arg(t.name)) && seq.next())
        lastId = seq.value(0).toLongLong();
    }
    // OR IGNORE skips a row that breaks a constraint of the new table instead of failing the step.
    // Examples are a second identical plf pair against the new primary key, or a null vol_id,
    // which has no default to replace it.
    if (!old.isEmpty() &&
        !run(QStringLiteral("INSERT OR IGNORE INTO \"%1\" (%2) SELECT %3 FROM \"%4\"")
                 .arg(fresh, columns.join(u','), values.join(u','), t.name)))
      return false;
    if (!old.isEmpty() && !run(QStringLiteral("DROP TABLE \"%1\"").arg(t.name))) return false;
    if (!run(QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\"").arg(fresh, t.name))) return false;
    // The copy sets the new table's sequence to its highest copied id. If the old one was higher,
    // say 120 with the last row at 100, it is raised back to 120 so that no deleted row's id is
    // given again. A row is first made when the table has none, for example when no row was
    // copied.
    if (lastId > 0 &&
        !(run(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT '%1', 0 WHERE NOT EXISTS "
                             "(SELECT 1 FROM sqlite_sequence WHERE name = '%1')").arg(t.name)) &&
          run(QStringLiteral("UPDATE sqlite_sequence SET seq = %2 WHERE name = '%1' AND seq < %2").arg(t.name).arg(lastId))))
      return false;
  }
  // Parents come first: albums of a missing artist are removed before tracks are checked against
  // alb, and tracks before playlist entries are checked against trk.
  const QStringList orphans = {
      QStringLiteral("DELETE FROM alb WHERE art_id NOT IN (SELECT id FROM art)"),
      QStringLiteral("DELETE FROM trk WHERE vol_id NOT IN (SELECT id FROM vol) OR art_id NOT IN (SELECT id FROM art) "
                     "OR alb_id NOT IN (SELECT id FROM alb)"),
      QStringLiteral("DELETE FROM plf WHERE pls_id NOT IN (SELECT id FROM pls) OR trk_id NOT IN (SELECT id FROM trk)"),
      QStringLiteral("DELETE FROM qrf WHERE qry_id NOT IN (SELECT id FROM qry)"),
  };
  if (!RunAll(db, orphans, error, count)) return false;
  QSqlQuery check(db);
  if (count) ++*count;
  // foreign_key_check returns one row per broken reference, its first column naming the table, so
  // any row at all fails the rebuild.
  if (!check.exec(QStringLiteral("PRAGMA foreign_key_check")) || check.next()) {
    if (error)
      *error = check.lastError().isValid() ? check.lastError().text()
                                           : QStringLiteral("a row of %1 refers to no row").arg(check.value(0).toString());
    return false;
  }
  return true;
}

}  // namespace

// The order of trk's columns in a new or rebuilt file. The rebuild copies by name, so a file from
// the version 1 layout, where audiosize and tagsize come before the columns added later, ends up
// in this order too.
const std::vector<const char*>& TrkColumns() {
  static const std::vector<const char*> columns = {
      "id",        "vol_id",   "art_id",    "alb_id",       "path",         "file",      "filetype",
      "track",     "title",    "genre",     "year_",        "comment",      "styles",    "tones",
      "mood",      "situation", "rating",   "quality",      "tempo",        "type",      "composer",
      "lang",      "url",      "copyright", "lyrics",       "oriyear",      "oriperformer", "subtitle",
      "remixedby", "hardsoftsettings", "md5", "bitrate",    "chanelmode",   "filesize",  "vbr",
      "artfav",    "duration", "durationf", "samplerate",   "encoder",      "flagged",   "ins_date",
      "upd_date",  "user01",   "user02",    "user03",       "user04",       "user05",    "user06",
      "albumartist", "publisher", "discnumber", "bpm",      "orialbum",     "contentgroup", "conductor",
      "mediatype", "audiosize", "tagsize"};
  return columns;
}

// The version 1 layout, with the sty and ton tables that step 6 drops. SQLite does not enforce the
// TEXT(n) widths, which is why the steps that only widened columns have no statements.
const QStringList& LibSchemaVersion1Statements() {
  static const QStringList list = {
      QStringLiteral("CREATE TABLE vol (id INTEGER PRIMARY KEY AUTOINCREMENT, drive TEXT, serial TEXT, name TEXT, "
                     "volume TEXT, type TEXT, other TEXT)"),
      QStringLiteral("CREATE TABLE art (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT(100), altname TEXT(100), "
                     "artgenre TEXT(50), artstyles TEXT(100), arttones TEXT(100), bio TEXT, other TEXT, pic_1 BLOB, "
                     "pic_2 BLOB, pic_3 BLOB, pic_4 BLOB, pic_1_type TEXT, pic_2_type TEXT, pic_3_type TEXT, "
                     "pic_4_type TEXT, u_tmp INTEGER)"),
      QStringLiteral("CREATE TABLE alb (id INTEGER PRIMARY KEY AUTOINCREMENT, art_id INTEGER, name TEXT(100), "
                     "albyear TEXT(10), albgenre TEXT(50), albstyles TEXT(100), albtones TEXT(100), albtype TEXT(20), "
                     "albrating TEXT(10), review TEXT, credits TEXT, pic_front BLOB, pic_back BLOB, pic_inside BLOB, "
                     "pic_other BLOB, pic_front_type TEXT, pic_back_type TEXT, pic_inside_type TEXT, "
                     "pic_other_type TEXT, u_tmp INTEGER)"),
      QStringLiteral("CREATE TABLE trk (id INTEGER PRIMARY KEY AUTOINCREMENT, vol_id INTEGER, art_id INTEGER, "
                     "alb_id INTEGER, path TEXT, file TEXT, filetype TEXT, track TEXT, title TEXT, genre TEXT, "
                     "year_ TEXT, comment TEXT, styles TEXT(100), tones TEXT(100), mood TEXT, situation TEXT(100), "
                     "rating TEXT, quality TEXT, tempo TEXT, type TEXT, composer TEXT(50), lang TEXT, url TEXT, "
                     "copyright TEXT, lyrics TEXT, oriyear TEXT, oriperformer TEXT(50), subtitle TEXT, remixedby TEXT, "
                     "hardsoftsettings TEXT(100), md5 TEXT, bitrate INTEGER, chanelmode TEXT, filesize INTEGER, "
                     "vbr INTEGER, artfav INTEGER, duration INTEGER, durationf TEXT, samplerate TEXT, encoder TEXT, "
                     "flagged TEXT, ins_date TEXT, upd_date TEXT, user01 TEXT(50), user02 TEXT(50), user03 TEXT(50), "
                     "user04 TEXT(50), user05 TEXT(50), user06 TEXT(50), audiosize INTEGER, tagsize INTEGER)"),
      QStringLiteral("CREATE TABLE pls (id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER DEFAULT 0, name TEXT, "
                     "other TEXT)"),
      QStringLiteral("CREATE TABLE plf (pls_id INTEGER, trk_id INTEGER)"),
      QStringLiteral("CREATE TABLE qry (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, is_tree INTEGER, "
                     "is_grid INTEGER, is_limit INTEGER, is_random INTEGER, topn INTEGER, is_ask INTEGER)"),
      QStringLiteral("CREATE TABLE qrf (id INTEGER PRIMARY KEY AUTOINCREMENT, qry_id INTEGER, ask INTEGER, "
                     "left_par TEXT, field_name TEXT, operator TEXT, value TEXT, right_par TEXT, logical TEXT)"),
      QStringLiteral("CREATE TABLE sty (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)"),
      QStringLiteral("CREATE TABLE ton (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)"),
      QStringLiteral("CREATE TABLE ver (id INTEGER)"),
      QStringLiteral("INSERT INTO ver VALUES (1)"),
  };
  return list;
}

bool CreateLibSchema(QSqlDatabase& db, QString* error) {
  // The tables, the ver row and the indexes are kept together or not at all: a failure leaves the
  // file with none of them.
  return InTransaction(db, error, [&] { return RunAll(db, CreateStatements() + IndexStatements(), error, nullptr); });
}

// Returns -1 with *error set when ver cannot be read, and 0 when ver has no row.
int ReadLibSchemaVersion(const QSqlDatabase& db, QString* error) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT id FROM ver"))) {
    if (error) *error = q.lastError().text();
    return -1;
  }
  return q.next() ? q.value(0).toInt() : 0;
}

bool UpgradeLibSchema(QSqlDatabase& db, QString* error, int* statements) {
  if (statements) *statements = 0;
  int version = ReadLibSchemaVersion(db, error);
  if (version < 0) return false;
  // A file with no version row, or one already at or past the current version, is left untouched
  // and counts as a success.
  if (version == 0 || version >= kLibSchemaVersion) return true;
  // The rebuild of the last step drops tables others refer to: relations are checked once at its end
  // (foreign_key_check) instead of on every statement. The setting cannot change inside a transaction.
  bool keys = false;
  {
    QSqlQuery q(db);
    // The foreign_keys setting is saved here so that it can be turned back on at the end, and it
    // is turned off outside any transaction.
    keys = q.exec(QStringLiteral("PRAGMA foreign_keys")) && q.next() && q.value(0).toInt() != 0;
  }
  if (!RunAll(db, {QStringLiteral("PRAGMA foreign_keys=OFF")}, error, statements)) return false;
  bool ok = true;
  // Each step is committed on its own and ver is read again after it, so a file at version 3 runs
  // step 3, then 4, and so on. A failure leaves the file at the last version whose step completed.
  while (ok && version > 0 && version < kLibSchemaVersion) {
    const int from = version;
    ok = InTransaction(db, error, [&] {
      QStringList step = StepStatements(from);
      step << QStringLiteral("UPDATE ver SET id = %1").arg(from + 1);
      if (!RunAll(db, step, error, statements)) return false;
      // Only the step whose result is kLibSchemaVersion rebuilds the tables and remakes the
      // indexes; earlier steps stop after their own statements.
      if (from + 1 < kLibSchemaVersion) return true;
      return RebuildTables(db, error, statements) && RunAll(db, IndexStatements(), error, statements);
    });
    if (ok) {
      version = ReadLibSchemaVersion(db, error);
      ok = version >= 0;
    }
  }
  if (keys) {
    QString ignored;
    // Keys are turned back on even after a failed step. Its error goes to *error only when
    // everything else succeeded, so an earlier error is never overwritten.
    if (!RunAll(db, {QStringLiteral("PRAGMA foreign_keys=ON")}, ok ? error : &ignored, statements)) ok = false;
  }
  return ok;
}

}  // namespace zeb
