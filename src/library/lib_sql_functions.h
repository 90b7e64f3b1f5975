#pragma once
// The functions and the text comparison the library's SQL relies on, registered on every connection:
// val, Mid, InStr, CStr and IIf as the library's queries use them, a collation that ignores letter case
// across Unicode (SQLite's own NOCASE folds ASCII only, so "Ärzte" and "ärzte" would not meet), and a
// LIKE that ignores case the same way.
#include <QSqlDatabase>
#include <QString>
#include <QStringView>

namespace zeb {

// Name of the case-blind collation, as the schema's columns declare it.
inline constexpr const char* kCaseBlindCollation = "ZEB_NOCASE";

// <0, 0, >0 as a and b compare without regard to letter case (Unicode case folding).
int CompareCaseBlind(QStringView a, QStringView b);
// LIKE with '%' and '_' as wildcards, letter case ignored; escape (when not null) makes the next
// pattern character literal.
bool LikeCaseBlind(QStringView text, QStringView pattern, QChar escape = QChar());

// Registers the functions and the collation on the connection's SQLite handle. False (with *error)
// when the connection is not an open SQLite one.
bool RegisterLibraryFunctions(const QSqlDatabase& db, QString* error = nullptr);

}  // namespace zeb
