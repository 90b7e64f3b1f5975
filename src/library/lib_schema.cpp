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
const QString kExact = QStringLiteral("TEXT DEFAULT ''");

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

QStringList CreateStatements() {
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
  const QString N = kName, X = kExact;
  return {
      QStringLiteral("CREATE TABLE vol (id INTEGER PRIMARY KEY AUTOINCREMENT, drive %2, serial %2, name %1, "
                     "volume %1, type %1, other %1)").arg(N, X),
      QStringLiteral("CREATE TABLE art (id INTEGER PRIMARY KEY AUTOINCREMENT, name %1, altname %1, artgenre %1, "
                     "artstyles %1, arttones %1, artrating %1, bio %1, other %1, pic_1 BLOB, pic_2 BLOB, "
                     "pic_3 BLOB, pic_4 BLOB, pic_1_type %2, pic_2_type %2, pic_3_type %2, pic_4_type %2, "
                     "u_tmp INTEGER NOT NULL DEFAULT 0, fav_art INTEGER NOT NULL DEFAULT 0)").arg(N, X),
      QStringLiteral("CREATE TABLE alb (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "art_id INTEGER NOT NULL REFERENCES art(id) ON DELETE CASCADE, name %1, albyear %1, "
                     "albgenre %1, albstyles %1, albtones %1, albtype %1, albrating %1, "
                     "compilation INTEGER NOT NULL DEFAULT 0, review %1, credits %1, pic_front BLOB, "
                     "pic_back BLOB, pic_inside BLOB, pic_other BLOB, pic_front_type %2, pic_back_type %2, "
                     "pic_inside_type %2, pic_other_type %2, u_tmp INTEGER NOT NULL DEFAULT 0, "
                     "fav_alb INTEGER NOT NULL DEFAULT 0)").arg(N, X),
      QStringLiteral("CREATE TABLE trk (") + trk.join(QStringLiteral(", ")) + u')',
      // parent_id is 0 for a top-level playlist, which no row has: no foreign key on it.
      QStringLiteral("CREATE TABLE pls (id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER NOT NULL DEFAULT 0, "
                     "name %1, other %1)").arg(N),
      QStringLiteral("CREATE TABLE plf (pls_id INTEGER NOT NULL REFERENCES pls(id) ON DELETE CASCADE, "
                     "trk_id INTEGER NOT NULL REFERENCES trk(id) ON DELETE CASCADE, PRIMARY KEY (pls_id, trk_id))"),
      QStringLiteral("CREATE TABLE qry (id INTEGER PRIMARY KEY AUTOINCREMENT, name %1, "
                     "is_tree INTEGER NOT NULL DEFAULT 0, is_grid INTEGER NOT NULL DEFAULT 0, "
                     "is_limit INTEGER NOT NULL DEFAULT 0, is_random INTEGER NOT NULL DEFAULT 0, "
                     "topn INTEGER NOT NULL DEFAULT 0, is_ask INTEGER NOT NULL DEFAULT 0)").arg(N),
      QStringLiteral("CREATE TABLE qrf (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "qry_id INTEGER NOT NULL REFERENCES qry(id) ON DELETE CASCADE, "
                     "ask INTEGER NOT NULL DEFAULT 0, left_par %1, field_name %1, operator %1, value %1, "
                     "right_par %1, logical %1)").arg(X),
      QStringLiteral("CREATE TABLE lst (id INTEGER, name %1)").arg(N),
      QStringLiteral("CREATE INDEX idxlst_id ON lst (id)"),
      QStringLiteral("CREATE INDEX idxlst_name ON lst (name)"),
      QStringLiteral("CREATE TABLE ver (id INTEGER)"),
      QStringLiteral("INSERT INTO ver (id) VALUES (%1)").arg(kLibSchemaVersion),
  };
}

// Indexes beyond the value lists': the look-ups of the updater and the cascades. Also made after an
// upgrade, since an older file may lack them.
const QStringList& IndexStatements() {
  static const QStringList list = {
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
    case 4:
      return {addText("trk", "orialbum"), addFlag("art", "fav_art"), addFlag("art", "art_rating"),
              addFlag("alb", "fav_alb"), addFlag("alb", "alb_rating")};
    case 5:
      return {addText("trk", "contentgroup"), addText("trk", "conductor"), addText("trk", "mediatype"),
              addFlag("alb", "compilation")};
    case 6:
      return {QStringLiteral("DROP TABLE IF EXISTS sty"), QStringLiteral("DROP TABLE IF EXISTS ton"),
              QStringLiteral("CREATE TABLE lst (id INTEGER, name %1)").arg(N),
              QStringLiteral("CREATE INDEX idxlst_id ON lst (id)"),
              QStringLiteral("CREATE INDEX idxlst_name ON lst (name)"), addText("art", "artrating"),
              QStringLiteral("ALTER TABLE alb DROP COLUMN alb_rating"),
              QStringLiteral("ALTER TABLE art DROP COLUMN art_rating")};
    default:
      return {};
  }
}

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

bool InTransaction(QSqlDatabase& db, const QStringList& statements, QString* error, int* count) {
  if (!db.transaction()) {
    if (error) *error = db.lastError().text();
    return false;
  }
  if (!RunAll(db, statements, error, count)) {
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

}  // namespace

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

bool CreateLibSchema(QSqlDatabase& db, QString* error) {
  return InTransaction(db, CreateStatements() + IndexStatements(), error, nullptr);
}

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
  for (;;) {
    const int version = ReadLibSchemaVersion(db, error);
    if (version < 0) return false;
    if (version == 0 || version >= kLibSchemaVersion) break;
    QStringList step = StepStatements(version);
    step << QStringLiteral("UPDATE ver SET id = %1").arg(version + 1);
    if (version + 1 == kLibSchemaVersion) step << IndexStatements();
    if (!InTransaction(db, step, error, statements)) return false;
  }
  return true;
}

}  // namespace zeb
