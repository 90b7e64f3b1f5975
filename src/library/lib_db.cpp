/*
 * Holds the library's database connection and the helpers around it. TdmLIB owns one named Qt SQL
 * connection. Open adds it, runs SetUpLibConnection, creates the schema when the file has no
 * tables, upgrades it and reads the version; any failure is logged and the connection closed, so
 * IsOpen is true only after every step passed. Db looks the connection up by name on each call.
 * The static helpers build SQL literals and saved-query values and resolve file names across
 * mounted volumes. dmLIB returns the single module, and ExecLibSql binds through LibBindValue so
 * null text is stored as ''.
 */
#include "library/lib_db.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>

#include "app/base/event_log.h"
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "library/lib_fields.h"
#include "library/lib_query.h"
#include "library/lib_schema.h"
#include "library/lib_sql_functions.h"

namespace zeb {

namespace {

// Each TdmLIB takes the next number atomically, so connection names such as zeblib0 and zeblib1
// never repeat, even when modules are built on different threads.
QAtomicInt gConnectionCounter;

bool Exec(QSqlDatabase& db, const QString& sql, QString* error) {
  QSqlQuery q(db);
  if (q.exec(sql)) return true;
  if (error) *error = q.lastError().text();
  return false;
}

// A new, empty database file has no tables; Open uses this to decide whether to create the schema
// or only upgrade it.
bool HasTables(const QSqlDatabase& db) {
  QSqlQuery q(db);
  return q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table'")) && q.next() &&
         q.value(0).toInt() > 0;
}

}  // namespace

// The && chain stops at the first failing step, and the error text left is that step's.
bool SetUpLibConnection(QSqlDatabase& db, QString* error) {
  return RegisterLibraryFunctions(db, error) && Exec(db, QStringLiteral("PRAGMA foreign_keys=ON"), error) &&
         Exec(db, QStringLiteral("PRAGMA journal_mode=WAL"), error) &&
         // WAL with NORMAL loses at most the last transactions on a power cut, never the file.
         Exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"), error) &&
         // The look-ups of a large import touch the track index all over; a page cache of 32 MB keeps
         // it in memory for a library of a few hundred thousand tracks.
         Exec(db, QStringLiteral("PRAGMA cache_size=-32768"), error);
}

TdmLIB::TdmLIB() : connection_(QStringLiteral("zeblib%1").arg(gConnectionCounter.fetchAndAddRelaxed(1))) {}

TdmLIB::~TdmLIB() {
  // The program's own module may outlive Qt's driver registry; it has nothing to close by then.
  if (open_) Close();
}

QString TdmLIB::GetDBPath() {
  QString path = gVars().lib_path;
  if (!path.isEmpty()) {
    if (!path.endsWith(u'/')) path += u'/';
    if (QFileInfo(path).isDir()) return path;
  }
  return ProgramFolder();
}

QString TdmLIB::DefaultFile() { return GetDBPath() + QStringLiteral("zeb.db"); }

// The false argument keeps the lookup from opening the connection. After Close has removed it, the
// result is an invalid QSqlDatabase.
QSqlDatabase TdmLIB::Db() const { return QSqlDatabase::database(connection_, false); }

// -1 stands for a closed module.
int TdmLIB::SchemaVersion() const { return open_ ? ReadLibSchemaVersion(Db()) : -1; }

bool TdmLIB::Open(const QString& file) {
  // Closing first removes a previous connection of the same name before addDatabase registers it
  // again.
  Close();
  file_ = file.isEmpty() ? DefaultFile() : file;
  error_.clear();
  upgradeStatements_ = 0;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(file_);
    bool ok = db.open();
    if (!ok) error_ = db.lastError().text();
    ok = ok && SetUpLibConnection(db, &error_);
    // Only a file with no tables gets the schema created; an existing file goes straight to the
    // upgrade.
    if (ok && !HasTables(db)) ok = CreateLibSchema(db, &error_);
    ok = ok && UpgradeLibSchema(db, &error_, &upgradeStatements_);
    // A negative version counts as a failure even after the upgrade succeeded.
    if (ok && ReadLibSchemaVersion(db, &error_) < 0) ok = false;
    open_ = ok;
  }
  if (!open_) {
    Log(QStringLiteral("System Error"), error_ + u'\n' + file_, lkError);
    Close();
    return false;
  }
  return true;
}

// When no connection of this name exists, only open_ is reset, so Open and the destructor may call
// this in any state.
void TdmLIB::Close() {
  if (QSqlDatabase::contains(connection_)) {
    {
      QSqlDatabase db = QSqlDatabase::database(connection_, false);
      db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
  }
  open_ = false;
}

// Quotes are doubled before the LIKE escaping, and '\' is escaped before '%' and '_' so the added
// backslashes are not doubled again. "it's 50%_x" with both switches on gives 'it''s 50\%\_x' in
// quotes.
QString TdmLIB::DBFieldValue(QString sValue, bool bAddQuotes, bool bFormatLIKEChars) {
  const qsizetype nul = sValue.indexOf(QChar(0));
  if (nul >= 0) sValue.truncate(nul);
  sValue.replace(u'\'', QStringLiteral("''"));
  if (bFormatLIKEChars) {
    sValue.replace(u'\\', QStringLiteral("\\\\"));
    sValue.replace(u'%', QStringLiteral("\\%"));
    sValue.replace(u'_', QStringLiteral("\\_"));
  }
  if (bAddQuotes) sValue = u'\'' + sValue + u'\'';
  return sValue;
}

// Numbers are passed through untouched. Only text values under a pattern operator get wildcard
// mapping; for example, a*b? under LIKE becomes 'a%b_'.
QString TdmLIB::ParseQueryField4Save(int iFld, const QString& sValue, bool bValue, const QString& sOperator) {
  switch (GetTag4Edit(iFld)) {
    case lfkNumber:
      return sValue;
    case lfkDate:
      return DBFieldValue(sValue, true, false);
    case lfkYesNo:
      return bValue ? QStringLiteral("1") : QStringLiteral("0");
    default: {
      QString s = DBFieldValue(sValue, true, false);
      if (OperatorTakesWildcards(sOperator)) {
        s.replace(u'*', u'%');
        s.replace(u'?', u'_');
      }
      return s;
    }
  }
}

QString TdmLIB::ParseQueryField4Load(int iFld, const QString& sValue, bool* bValue, const QString& sOperator) {
  auto unquote = [](QString s) {
    // Quotes are stripped only when both ends carry one and the value is at least two characters
    // long.
    if (s.size() >= 2 && s.startsWith(u'\'') && s.endsWith(u'\'')) s = s.mid(1, s.size() - 2);
    return s.replace(QStringLiteral("''"), QStringLiteral("'"));
  };
  switch (GetTag4Edit(iFld)) {
    case lfkNumber:
      return sValue;
    case lfkDate:
      return unquote(sValue);
    case lfkYesNo:
      // Any stored value other than "1" reads as false and "0".
      if (bValue) *bValue = sValue == QLatin1String("1");
      return sValue == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
    default: {
      QString s = unquote(sValue);
      if (OperatorTakesWildcards(sOperator)) {
        s.replace(u'%', u'*');
        s.replace(u'_', u'?');
      }
      return s;
    }
  }
}

// With drive "/media/x/", path "music" and file "a.mp3", the result is "/media/x/music/a.mp3"; an
// empty path adds no slash.
QString TdmLIB::GetFileName(const QString& drive, const QString& path, const QString& file) {
  QString name = drive + path;
  if (!path.isEmpty() && !path.endsWith(u'/')) name += u'/';
  return name + file;
}

QString TdmLIB::GetFileNameEx(const QString& drive, const QString& path, const QString& file) {
  const QString name = GetFileName(drive, path, file);
  // With no drive, or when the file exists, only the plain name is considered: it is returned if
  // it exists, otherwise the result is empty.
  if (drive.isEmpty() || QFileInfo::exists(name)) return QFileInfo::exists(name) ? name : QString();
  QStringList roots;
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!v.isValid() || !v.isReady()) continue;
    QString root = v.rootPath();
    if (!root.endsWith(u'/')) root += u'/';
    // Leaves out the recorded drive itself and the root filesystem. Sorting makes the pick
    // repeatable when several volumes hold the same path.
    if (root != drive && root != QStringLiteral("/")) roots << root;
  }
  roots.sort();
  for (const QString& root : roots) {
    const QString other = GetFileName(root, path, file);
    if (QFileInfo::exists(other)) return other;
  }
  return QString();
}

TdmLIB& dmLIB() {
  // A function-local static is built on the first call and destroyed at program exit.
  static TdmLIB module;
  return module;
}

QVariant LibBindValue(const QVariant& v) {
  // Only a null string is replaced; an empty, non-null string is already bound as ''.
  if (v.typeId() == QMetaType::QString && v.toString().isNull()) return QVariant(QStringLiteral(""));
  return v;
}

bool ExecLibSql(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* error) {
  // Set before prepare, where the forward-only switch takes effect for the statement.
  q.setForwardOnly(true);
  if (!q.prepare(sql)) {
    if (error) *error = q.lastError().text();
    return false;
  }
  for (const QVariant& v : binds) q.addBindValue(LibBindValue(v));
  if (q.exec()) return true;
  if (error) *error = q.lastError().text();
  return false;
}

}  // namespace zeb
