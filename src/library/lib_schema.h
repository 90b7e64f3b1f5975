#pragma once
// The library database's tables at the current schema version, and the ordered upgrade steps that
// bring an older file to it.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

namespace zeb {

inline constexpr int kLibSchemaVersion = 7;

// The columns of trk in table order.
const std::vector<const char*>& TrkColumns();

// The statements that made a library file of the first version: tables without relations or text
// comparison rules, and the sty and ton tables of the time. The upgrade steps start from them.
const QStringList& LibSchemaVersion1Statements();

// Creates every table and index of the current version in an empty database, in one transaction.
bool CreateLibSchema(QSqlDatabase& db, QString* error);

// The version stored in ver; 0 when ver holds no row, -1 when it cannot be read.
int ReadLibSchemaVersion(const QSqlDatabase& db, QString* error = nullptr);

// Brings the database to the current version, one step per transaction: a failed step is rolled back
// and leaves the file at the version before it, and the next opening tries it again. A database at
// the current version or later, or with an empty ver, is left alone. The step that reaches the current
// version rebuilds every table to the current definition, so that an upgraded file is one a new file
// cannot be told from (text comparison, relations, defaults). *statements (when given) counts
// the statements run besides the version query.
bool UpgradeLibSchema(QSqlDatabase& db, QString* error, int* statements = nullptr);

}  // namespace zeb
