/*
 * Implements the SQLite callbacks the library's SQL needs: a case-blind collation, a case-blind
 * LIKE, and val, Mid, InStr, CStr and IIf, plus the Qt-level CompareCaseBlind and LikeCaseBlind
 * they fall back on. RegisterLibraryFunctions takes the raw sqlite3 handle out of the Qt
 * connection and installs the collation, then each function, and stops at the first failure. The
 * collation and LIKE first try a byte-level path when every byte of both inputs is below 0x80.
 * Otherwise they build QStrings and compare with Unicode case folding.
 */
#include "library/lib_sql_functions.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>

namespace zeb {

namespace {

// A NULL value gives a null QString. The byte count is read after sqlite3_value_text, so it
// measures the UTF-8 text that call produced.
QString TextArg(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

void ResultText(sqlite3_context* ctx, const QString& s) {
  const QByteArray u = s.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because u is destroyed when this
  // function returns.
  sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

// Returns true for an empty range (n of 0).
bool IsAscii(const unsigned char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] & 0x80) return false;
  return true;
}

// On ASCII only A–Z are folded. For example "abc" against "ABd" stops at c against d and returns
// -1. "ab" against "ABC" matches its whole length and returns 2-3, so the shorter text sorts
// first.
int CollateCaseBlind(void*, int n1, const void* v1, int n2, const void* v2) {
  const auto* a = static_cast<const unsigned char*>(v1);
  const auto* b = static_cast<const unsigned char*>(v2);
  if (IsAscii(a, n1) && IsAscii(b, n2)) {
    const int n = n1 < n2 ? n1 : n2;
    for (int i = 0; i < n; ++i) {
      int ca = a[i], cb = b[i];
      if (ca >= 'A' && ca <= 'Z') ca += 32;
      if (cb >= 'A' && cb <= 'Z') cb += 32;
      if (ca != cb) return ca - cb;
    }
    return n1 - n2;
  }
  return CompareCaseBlind(QString::fromUtf8(reinterpret_cast<const char*>(a), n1),
                          QString::fromUtf8(reinterpret_cast<const char*>(b), n2));
}

// LikeCaseBlind on ASCII bytes; esc 0 for none.
bool LikeAscii(const unsigned char* t, int tn, const unsigned char* p, int pn, char esc) {
  auto fold = [](int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  // starP is the pattern index just after the last '%' seen, or -1 before any. starT is the text
  // position where that '%' currently stops absorbing.
  int ti = 0, pi = 0, starP = -1, starT = 0;
  while (ti < tn) {
    if (pi < pn) {
      const int pc = fold(p[pi]);
      // An escape character with a following character matches that character literally. A
      // trailing escape fails this test and is then compared as an ordinary character.
      if (esc && p[pi] == esc && pi + 1 < pn) {
        if (fold(p[pi + 1]) == fold(t[ti])) {
          pi += 2;
          ++ti;
          continue;
        }
      } else if (pc == '%') {
        starP = ++pi;
        starT = ti;
        continue;
      } else if (pc == '_' || pc == fold(t[ti])) {
        ++pi;
        ++ti;
        continue;
      }
    }
    // On a mismatch, restart just after the last '%' and let it absorb one more text byte. For
    // example, pattern "%b" on "ab" fails at 'a', moves ti to 1, then matches.
    if (starP < 0) return false;
    pi = starP;
    ti = ++starT;
  }
  while (pi < pn && p[pi] == '%') ++pi;
  return pi == pn;
}

// Either side being NULL makes the result NULL, as with SQL's own LIKE.
void LikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  QChar escape;
  if (argc == 3) {
    const QString e = TextArg(argv[2]);
    if (e.size() != 1) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
    escape = e[0];
  }
  // like(pattern, text): SQLite passes the pattern first. Plain ASCII on both sides (most tag text)
  // is matched on the bytes, without making two Unicode strings per row.
  const auto* pat = sqlite3_value_text(argv[0]);
  const int patBytes = sqlite3_value_bytes(argv[0]);
  const auto* text = sqlite3_value_text(argv[1]);
  const int textBytes = sqlite3_value_bytes(argv[1]);
  // With no ESCAPE, escape is a null QChar with code 0, which LikeAscii reads as "no escape".
  if (pat && text && escape.unicode() < 128 && IsAscii(pat, patBytes) && IsAscii(text, textBytes)) {
    sqlite3_result_int(ctx, LikeAscii(text, textBytes, pat, patBytes, char(escape.unicode())) ? 1 : 0);
    return;
  }
  // LikeCaseBlind takes the text first and the pattern second, the reverse of SQLite's argument
  // order.
  sqlite3_result_int(ctx, LikeCaseBlind(TextArg(argv[1]), TextArg(argv[0]), escape) ? 1 : 0);
}

// The leading number of a text, blanks ignored, as Jet's val reads it: "12 abc" gives 12, "abc" 0.
double ValOf(const QString& s) {
  QString digits;
  bool dot = false, exp = false;
  for (const QChar c : s) {
    // Blanks are skipped anywhere, not only at the start, so "1 2" reads as 12.
    if (c == u' ' || c == u'\t') continue;
    if (c.isDigit() && c.unicode() < 128) {
      digits += c;
    } else if ((c == u'-' || c == u'+') && (digits.isEmpty() || digits.endsWith(u'e'))) {
      digits += c;
    } else if (c == u'.' && !dot && !exp) {
      dot = true;
      digits += c;
    } else if ((c == u'e' || c == u'E') && !exp && !digits.isEmpty()) {
      exp = true;
      digits += u'e';
    } else {
      break;
    }
  }
  while (!digits.isEmpty() && !digits.back().isDigit() && digits.back() != u'.') digits.chop(1);
  bool ok = false;
  const double v = digits.toDouble(&ok);
  return ok ? v : 0.0;
}

// Numbers pass through with their own type. NULL gives 0, not NULL.
void ValFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER:
      sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
      return;
    case SQLITE_FLOAT:
      sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
      return;
    case SQLITE_NULL:
      sqlite3_result_int(ctx, 0);
      return;
    default:
      break;
  }
  const double v = ValOf(TextArg(argv[0]));
  // Whole values inside ±9e18 come back as integers, so "12 abc" yields the integer 12. Any other
  // value comes back as floating point.
  if (v == double(qint64(v)) && v > -9e18 && v < 9e18)
    sqlite3_result_int64(ctx, qint64(v));
  else
    sqlite3_result_double(ctx, v);
}

// Mid(text, start[, length]), positions from 1 in UTF-16 units like the program's strings.
void MidFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // NULL text gives NULL. For example, Mid('abcdef', 2, 3) gives 'bcd'.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const QString s = TextArg(argv[0]);
  const qint64 start = sqlite3_value_int64(argv[1]);
  if (start < 1) {
    sqlite3_result_error(ctx, "Mid: start must be 1 or more", -1);
    return;
  }
  // Without a length, the rest of the text is taken.
  qint64 length = argc > 2 ? sqlite3_value_int64(argv[2]) : s.size();
  if (length < 0) {
    sqlite3_result_error(ctx, "Mid: length must not be negative", -1);
    return;
  }
  // QString::mid clamps to the text, so a start past the end yields an empty text rather than an
  // error.
  ResultText(ctx, s.mid(qsizetype(start - 1), qsizetype(length)));
}

// InStr([start,] text, sought): the position (from 1) of sought in text, letter case ignored; 0 when
// absent.
void InStrFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // first is the index of the text argument. It moves to 1 when a start position comes first.
  int first = 0;
  qint64 start = 1;
  if (argc == 3) {
    start = sqlite3_value_int64(argv[0]);
    first = 1;
    if (start < 1) {
      sqlite3_result_error(ctx, "InStr: start must be 1 or more", -1);
      return;
    }
  }
  if (sqlite3_value_type(argv[first]) == SQLITE_NULL || sqlite3_value_type(argv[first + 1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const QString text = TextArg(argv[first]);
  const QString sought = TextArg(argv[first + 1]);
  // A start beyond the end plus one can find nothing, so it returns 0 without searching.
  if (start > text.size() + 1) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  // For example, InStr('Abcabc', 'C') finds index 2 and returns 3.
  const qsizetype at = text.indexOf(sought, qsizetype(start - 1), Qt::CaseInsensitive);
  sqlite3_result_int64(ctx, at < 0 ? 0 : at + 1);
}

// Floats are written with 15 significant digits, so 0.1 gives "0.1". Text and blobs are returned
// unchanged.
void CStrFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
      sqlite3_result_null(ctx);
      return;
    case SQLITE_FLOAT:
      ResultText(ctx, QString::number(sqlite3_value_double(argv[0]), 'g', 15));
      return;
    case SQLITE_INTEGER:
      ResultText(ctx, QString::number(sqlite3_value_int64(argv[0])));
      return;
    default:
      sqlite3_result_value(ctx, argv[0]);
      return;
  }
}

void IIfFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The condition is true when it is non-NULL and numerically nonzero. Text is read by SQLite's
  // numeric conversion, so 'abc' counts as false. Both branches are already evaluated, since they
  // arrive as arguments.
  const bool yes = sqlite3_value_type(argv[0]) != SQLITE_NULL && sqlite3_value_double(argv[0]) != 0.0;
  sqlite3_result_value(ctx, argv[yes ? 1 : 2]);
}

// The driver's handle() is a QVariant. The type-name check makes any other driver give nullptr
// instead of a wrong cast.
sqlite3* HandleOf(const QSqlDatabase& db) {
  if (!db.isOpen() || !db.driver()) return nullptr;
  const QVariant v = db.driver()->handle();
  if (!v.isValid() || std::strcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(v.constData());
}

}  // namespace

int CompareCaseBlind(QStringView a, QStringView b) {
  return a.compare(b, Qt::CaseInsensitive);
}

// Text, pattern and escape are all case folded up front, so matching below is plain QChar
// equality.
bool LikeCaseBlind(QStringView text, QStringView pattern, QChar escape) {
  const QString t = text.toString().toCaseFolded();
  const QString p = pattern.toString().toCaseFolded();
  const QChar esc = escape.isNull() ? QChar() : QString(escape).toCaseFolded().at(0);
  // Greedy match with one backtracking point: the last '%' seen.
  qsizetype ti = 0, pi = 0, starP = -1, starT = 0;
  while (ti < t.size()) {
    if (pi < p.size()) {
      const QChar pc = p[pi];
      if (!esc.isNull() && pc == esc && pi + 1 < p.size()) {
        if (p[pi + 1] == t[ti]) {
          pi += 2;
          ++ti;
          continue;
        }
      } else if (pc == u'%') {
        starP = ++pi;
        starT = ti;
        continue;
      } else if (pc == u'_' || pc == t[ti]) {
        // a surrogate pair is one character to '_'
        if (pc == u'_' && t[ti].isHighSurrogate() && ti + 1 < t.size() && t[ti + 1].isLowSurrogate()) ++ti;
        ++pi;
        ++ti;
        continue;
      }
    }
    // Same backtracking as LikeAscii: retry after the last '%', which absorbs one more UTF-16
    // unit.
    if (starP < 0) return false;
    pi = starP;
    ti = ++starT;
  }
  while (pi < p.size() && p[pi] == u'%') ++pi;
  return pi == p.size();
}

bool RegisterLibraryFunctions(const QSqlDatabase& db, QString* error) {
  sqlite3* h = HandleOf(db);
  if (!h) {
    if (error) *error = QStringLiteral("not an open SQLite connection");
    return false;
  }
  // Deterministic functions may be used by SQLite where it requires them, such as in index
  // expressions.
  const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  int rc = sqlite3_create_collation(h, kCaseBlindCollation, SQLITE_UTF8, nullptr, CollateCaseBlind);
  struct Fn {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  // Registering like with both two and three arguments replaces SQLite's LIKE operator, with and
  // without ESCAPE.
  const Fn functions[] = {{"like", 2, LikeFunction}, {"like", 3, LikeFunction}, {"val", 1, ValFunction},
                          {"mid", 2, MidFunction},   {"mid", 3, MidFunction},   {"instr", 2, InStrFunction},
                          {"instr", 3, InStrFunction}, {"cstr", 1, CStrFunction}, {"iif", 3, IIfFunction}};
  for (const Fn& f : functions) {
    // Stops at the first failed registration, so the message read below belongs to that call.
    if (rc != SQLITE_OK) break;
    rc = sqlite3_create_function(h, f.name, f.args, det, nullptr, f.fn, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    if (error) *error = QString::fromUtf8(sqlite3_errmsg(h));
    return false;
  }
  return true;
}

}  // namespace zeb
