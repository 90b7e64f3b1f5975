#pragma once
// The library data module: the one connection to the library database zeb.db and the small services
// every part of the library uses (the database's place, SQL literals for user-written conditions,
// saved-query values, full file names of rows).
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QString>

namespace zeb {

class TdmLIB {
 public:
  TdmLIB();
  ~TdmLIB();
  TdmLIB(const TdmLIB&) = delete;
  TdmLIB& operator=(const TdmLIB&) = delete;

  // The folder of the database, ending with '/': the [Misc] path of lib.ini when it names an existing
  // folder, else the settings folder.
  static QString GetDBPath();
  static QString DefaultFile();  // GetDBPath() + "zeb.db"

  // Opens (and creates, when missing, at the current schema) the database file, default DefaultFile(),
  // upgrades its schema, and sets up the connection: foreign keys on, WAL journal, the library's SQL
  // functions. A failure is logged as "System Error" and leaves the module closed.
  bool Open(const QString& file = QString());
  void Close();
  bool IsOpen() const { return open_; }
  QString FileName() const { return file_; }
  QString LastError() const { return error_; }
  QSqlDatabase Db() const;
  int SchemaVersion() const;
  // Statements run by the last Open's upgrade (0: the file was current).
  int UpgradeStatements() const { return upgradeStatements_; }

  // Makes text safe as an SQL literal for conditions the user writes: cut at the first NUL, every "'"
  // doubled; with bFormatLIKEChars the LIKE pattern characters '\', '%' and '_' are escaped with '\'
  // (the pattern is then used with ESCAPE '\'); with bAddQuotes enclosed in "'".
  static QString DBFieldValue(QString sValue, bool bAddQuotes, bool bFormatLIKEChars);
  // A saved-query condition's value between the query grid and its stored form, by the kind of
  // catalogue field iFld: dates as text in quotes, yes/no as 1/0, text as a quoted literal. Only under
  // an operator that matches patterns (LIKE, NOT LIKE, CONTAINS ...) are the user's '*' and '?' the
  // wildcards '%' and '_'; under "=" a '?' is a question mark.
  static QString ParseQueryField4Save(int iFld, const QString& sValue, bool bValue, const QString& sOperator);
  static QString ParseQueryField4Load(int iFld, const QString& sValue, bool* bValue, const QString& sOperator);
  // drive + path (with '/' appended when missing) + file.
  static QString GetFileName(const QString& drive, const QString& path, const QString& file);
  // GetFileName when that file exists; else the same path below each other mounted volume's root, the
  // first that exists (a removable disk mounted elsewhere now); empty when none exists.
  static QString GetFileNameEx(const QString& drive, const QString& path, const QString& file);

 private:
  QString connection_;
  QString file_;
  QString error_;
  bool open_ = false;
  int upgradeStatements_ = 0;
};

// The program's one library module; opened at start-up by the window program, by the library commands
// of the command line, or on first need by the hooks when the database file exists.
TdmLIB& dmLIB();

// Puts the pragmas and functions on a connection the library opened (every connection needs them).
bool SetUpLibConnection(QSqlDatabase& db, QString* error);

// An empty text is stored one way in the library: as '' (what the updater and the column defaults
// write), never as NULL. The driver binds a null QString as NULL; this gives '' for it and leaves every
// other value (numbers, blobs, a QVariant with no value) as it is.
QVariant LibBindValue(const QVariant& v);

// Prepares sql as a forward-only statement, binds the values in order (through LibBindValue) and runs
// it; false with the driver's text in error when either step fails.
bool ExecLibSql(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* error);

}  // namespace zeb
