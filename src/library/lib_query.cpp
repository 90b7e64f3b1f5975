/*
 * Turns the library's query lines (optional ask mark, parentheses, field, operator, value, AND/OR
 * link) into a parameterised WHERE clause, converts them to and from a typed text form, and keeps
 * them as saved queries in the qry and qrf tables. BuildQueryCondition checks each line against
 * the field catalogue and the operator list, converts its value by field kind through ValueOf, and
 * collects binds in the same order as their "?" marks. TQueryTextReader parses text into lines and
 * stores each value through TdmLIB::ParseQueryField4Save; QueryLinesToText goes back through
 * ParseQueryField4Load. A saved query is written as a head row plus line rows in one transaction,
 * and replacing one inserts the new query before deleting the old. AddRandomRestriction and
 * LookUpValues run their own queries over the same joined views.
 */
#include "library/lib_query.h"

#include <QDate>
#include <QLocale>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

#include "library/lib_db.h"
#include "library/lib_fields.h"

namespace zeb {

// Each side is wrapped in parentheses so an OR inside either keeps its grouping; an empty side
// returns the other unchanged. Binds are joined a then b, matching the order of their "?" marks in
// the text.
TLibWhere TLibWhere::And(const TLibWhere& a, const TLibWhere& b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  TLibWhere w;
  w.sql = u'(' + a.sql + QStringLiteral(") AND (") + b.sql + u')';
  w.binds = a.binds + b.binds;
  return w;
}

// BuildQueryCondition rejects any line whose normalised operator is not in this list.
const QStringList& QueryOperators() {
  static const QStringList ops = {QStringLiteral("="),       QStringLiteral(">="),          QStringLiteral("<="),
                                  QStringLiteral(">"),       QStringLiteral("<"),           QStringLiteral("<>"),
                                  QStringLiteral("LIKE"),    QStringLiteral("NOT LIKE"),    QStringLiteral("IN"),
                                  QStringLiteral("CONTAINS ANY"), QStringLiteral("CONTAINS ALL")};
  return ops;
}

// The offer depends on the field's edit kind: yes/no gets only "=", other kinds add the ordering
// comparisons and "<>", and text and lookup add LIKE, NOT LIKE, IN and the CONTAINS forms. For
// example STYLES, a text column, gets everything but IN. A negative iFld leaves the column name
// empty, which is not in the multi list.
QStringList QueryOperatorsFor(int iFld) {
  const int kind = GetTag4Edit(iFld);
  QStringList ops = {QStringLiteral("=")};
  if (kind != lfkYesNo) ops << QStringLiteral(">=") << QStringLiteral("<=") << QStringLiteral(">") << QStringLiteral("<")
                            << QStringLiteral("<>");
  if (kind == lfkText || kind == lfkLookup) {
    ops << QStringLiteral("LIKE") << QStringLiteral("NOT LIKE");
    // Columns holding several values in one text are searched item by item, never as one IN value.
    static const QStringList multi = {"STYLES", "ALBSTYLES", "ARTSTYLES", "TONES",
                                      "ALBTONES", "ARTTONES", "SITUATION", "COMPOSER"};
    const QString column = iFld >= 0 ? QString::fromLatin1(LibFieldCatalogue()[std::size_t(iFld)].column).toUpper()
                                     : QString();
    if (!multi.contains(column)) ops << QStringLiteral("IN");
    ops << QStringLiteral("CONTAINS ANY") << QStringLiteral("CONTAINS ALL");
  }
  return ops;
}

// Letter case and surrounding blanks are ignored; true for LIKE, NOT LIKE and both CONTAINS forms.
bool OperatorTakesWildcards(const QString& sOperator) {
  const QString op = sOperator.trimmed().toUpper();
  return op == QLatin1String("LIKE") || op == QLatin1String("NOT LIKE") || op.startsWith(QLatin1String("CONTAINS"));
}

namespace {

// Strips one pair of enclosing single quotes, then turns each doubled quote into one: 'O''Brien'
// gives O'Brien. Doubled quotes are undone even when there were no enclosing quotes.
QString Unquote(const QString& stored) {
  QString s = stored;
  if (s.size() >= 2 && s.startsWith(u'\'') && s.endsWith(u'\'')) s = s.mid(1, s.size() - 2);
  return s.replace(QStringLiteral("''"), QStringLiteral("'"));
}

// Tries the name as given, then in lower case; -1 when neither is a field.
int FieldByName(const QString& name) {
  const int exact = GetFieldPosFromName(name);
  return exact >= 0 ? exact : GetFieldPosFromName(name.toLower());
}

// A date as the user may type it: ISO, the locale's short or long form, or month/day/year.
QDate ReadDate(const QString& text) {
  // The '#' marks are removed first. The forms are tried in order (ISO, locale short, locale long,
  // month-first with and without leading zeros) and the first valid date wins; an invalid date
  // comes back when none fits.
  const QString t = QString(text).remove(u'#').trimmed();
  QDate d = QDate::fromString(t, Qt::ISODate);
  if (!d.isValid()) d = QLocale().toDate(t, QLocale::ShortFormat);
  if (!d.isValid()) d = QLocale().toDate(t, QLocale::LongFormat);
  if (!d.isValid()) d = QDate::fromString(t, QStringLiteral("MM/dd/yyyy"));
  if (!d.isValid()) d = QDate::fromString(t, QStringLiteral("M/d/yyyy"));
  return d;
}

// An empty string passes, so a line without parentheses is accepted.
bool OnlyChars(const QString& s, QChar c) {
  return std::all_of(s.begin(), s.end(), [c](QChar x) { return x == c || x.isSpace(); });
}

// The comparison value of a line: text as typed, a number checked, a date as ISO text, yes/no 1/0.
bool ValueOf(int fld, const QString& stored, QVariant* out, QString* error) {
  // The column name is used only in error texts.
  const QString name = QString::fromLatin1(LibFieldCatalogue()[std::size_t(fld)].column);
  switch (GetTag4Edit(fld)) {
    // Number text is read without unquoting: "12" binds as an integer, "1.5" as a double, and
    // anything else fails naming the column.
    case lfkNumber: {
      const QString t = stored.trimmed();
      bool ok = false;
      const qlonglong i = t.toLongLong(&ok);
      if (ok) {
        *out = i;
        return true;
      }
      const double d = t.toDouble(&ok);
      if (ok) {
        *out = d;
        return true;
      }
      *error = QStringLiteral("%1: '%2' is not a number").arg(name, stored);
      return false;
    }
    // Dates bind as ISO text (yyyy-MM-dd); an unreadable date fails with the unquoted text in the
    // message.
    case lfkDate: {
      const QDate d = ReadDate(Unquote(stored));
      if (!d.isValid()) {
        *error = QStringLiteral("%1: '%2' is not a date").arg(name, Unquote(stored));
        return false;
      }
      *out = d.toString(Qt::ISODate);
      return true;
    }
    // Yes/no never fails: "1", "true" or "-1" give 1, anything else, including empty, gives 0.
    case lfkYesNo: {
      const QString t = Unquote(stored).trimmed().toLower();
      *out = (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("-1")) ? 1 : 0;
      return true;
    }
    // Text, lookup and other kinds bind the unquoted text as it stands.
    default:
      *out = Unquote(stored);
      return true;
  }
}

}  // namespace

// Only totals are compared: balanced when the trimmed lengths of all left_par fields add up to
// those of all right_par fields.
bool QueryParenthesesBalance(const std::vector<TQueryLine>& lines) {
  qsizetype open = 0, close = 0;
  for (const TQueryLine& l : lines) {
    open += l.left_par.trimmed().size();
    close += l.right_par.trimmed().size();
  }
  return open == close;
}

// Lines with a blank field are skipped. The first bad field, operator, link, parenthesis or value
// stops the build with r.error set and ok false; no lines at all give ok with empty SQL.
TQueryFilter BuildQueryCondition(const std::vector<TQueryLine>& lines) {
  TQueryFilter r;
  if (!QueryParenthesesBalance(lines)) {
    r.error = QStringLiteral("Check parenthesis!!");
    return r;
  }
  QString sql, lastLogical;
  for (const TQueryLine& l : lines) {
    if (l.field_name.trimmed().isEmpty()) continue;
    const int fld = FieldByName(l.field_name.trimmed());
    if (fld < 0) {
      r.error = QStringLiteral("'%1' is not a library field").arg(l.field_name);
      return r;
    }
    // simplified() collapses inner blanks, so "not  like" matches "NOT LIKE".
    const QString op = l.operator_.trimmed().toUpper().simplified();
    if (!QueryOperators().contains(op)) {
      r.error = QStringLiteral("'%1' is not a query operator").arg(l.operator_);
      return r;
    }
    QString logical = l.logical.trimmed().toUpper();
    // An empty link counts as AND.
    if (logical.isEmpty()) logical = QStringLiteral("AND");
    if (logical != QLatin1String("AND") && logical != QLatin1String("OR")) {
      r.error = QStringLiteral("'%1' is neither AND nor OR").arg(l.logical);
      return r;
    }
    // Each parenthesis field may hold only its own bracket and blanks.
    if (!OnlyChars(l.left_par, u'(') || !OnlyChars(l.right_par, u')')) {
      r.error = QStringLiteral("Check parenthesis!!");
      return r;
    }
    const QString f = LibFieldSql(fld);
    // The comparison of the line against column expression col, with its values appended to binds.
    QVariantList binds;
    bool skip = false;
    // For text fields this runs twice, against the column and against the literal '', each
    // appending its binds to out in call order. An empty result with skip unset means ValueOf
    // failed and r.error is set.
    auto compare = [&](const QString& col, QVariantList* out) -> QString {
      // IN unquotes the value, splits it at commas and converts each item by field kind: "a,b"
      // gives col IN (?,?) with two binds. An empty or '' value drops the line.
      if (op == QLatin1String("IN")) {
        const QString v = Unquote(l.value);
        if (l.value.trimmed().isEmpty() || l.value.trimmed() == QLatin1String("''") || v.trimmed().isEmpty()) {
          skip = true;
          return QString();
        }
        QStringList marks;
        for (const QString& item : v.split(u',')) {
          QVariant bound;
          if (!ValueOf(fld, item, &bound, &r.error)) return QString();
          *out << bound;
          marks << QStringLiteral("?");
        }
        return col + QStringLiteral(" IN (") + marks.join(u',') + u')';
      }
      // Each comma item becomes col LIKE ? bound as %item%; ANY joins them with OR, ALL with AND.
      // CONTAINS ALL 'rock,pop' gives (col LIKE ? AND col LIKE ?) with %rock% and %pop%. Items are
      // not trimmed.
      if (op.startsWith(QLatin1String("CONTAINS"))) {
        const QString v = Unquote(l.value);
        if (v.trimmed().isEmpty()) {
          skip = true;
          return QString();
        }
        QStringList terms;
        for (const QString& item : v.split(u',')) {
          terms << col + QStringLiteral(" LIKE ?");
          *out << QVariant(u'%' + item + u'%');
        }
        return u'(' + terms.join(op.endsWith(QLatin1String("ANY")) ? QStringLiteral(" OR ") : QStringLiteral(" AND ")) + u')';
      }
      // LIKE binds the unquoted text unchanged, so wildcards the user typed stay in force.
      if (op == QLatin1String("LIKE") || op == QLatin1String("NOT LIKE")) {
        *out << QVariant(Unquote(l.value));
        return col + u' ' + op + QStringLiteral(" ?");
      }
      // The remaining comparisons bind the value converted by field kind.
      QVariant bound;
      if (!ValueOf(fld, l.value, &bound, &r.error)) return QString();
      *out << bound;
      return col + u' ' + op + QStringLiteral(" ?");
    };
    QString expr = compare(f, &binds);
    // A skipped line adds neither SQL nor binds.
    if (skip) continue;
    // Empty text without skip means a conversion failed; r.error already holds why.
    if (expr.isEmpty()) return r;
    // For text and lookup the test is repeated against '' with its own binds appended after the
    // first: col = ? becomes (col = ? OR (col IS NULL AND '' = ?)) with the value bound twice.
    const int kind = GetTag4Edit(fld);
    if (kind == lfkText || kind == lfkLookup) {
      // A text no one wrote reads as empty: a missing value meets the line exactly as '' would. The
      // column stays bare on the left, so its collation and index serve the first part.
      expr = QStringLiteral("(%1 OR (%2 IS NULL AND %3))").arg(expr, f, compare(QStringLiteral("''"), &binds));
    }
    // Binds are added line by line, in the same order the SQL text is built.
    r.where.binds << binds;
    // Each line ends with its link, the last one included; the chop below removes it.
    sql += u' ' + l.left_par.trimmed() + expr + l.right_par.trimmed() + u' ' + logical;
    lastLogical = logical;
  }
  // Removes the last link with its leading blank, e.g. " AND" is 3 + 1 characters.
  if (!lastLogical.isEmpty()) sql.chop(lastLogical.size() + 1);
  r.where.sql = sql.trimmed();
  r.ok = true;
  return r;
}

// ---- text form -------------------------------------------------------------------------------------

namespace {

// Scans text such as ?(genre = 'Rock') AND year >= 1990 with i_ as the cursor. t_ is a reference,
// so the text must outlive the reader, as it does inside ParseQueryText.
class TQueryTextReader {
 public:
  explicit TQueryTextReader(const QString& text) : t_(text) {}

  // After each line only AND or OR may follow, and it becomes the previous line's link; a link
  // with nothing after it fails. On failure lines keeps those read so far.
  bool Read(std::vector<TQueryLine>* lines, QString* error) {
    lines->clear();
    SkipSpace();
    while (i_ < t_.size()) {
      TQueryLine line;
      if (!ReadLine(&line, error)) return false;
      lines->push_back(line);
      SkipSpace();
      if (i_ >= t_.size()) break;
      const qsizetype at = i_;
      const QString word = Word().toUpper();
      if (word != QLatin1String("AND") && word != QLatin1String("OR")) {
        // The cursor goes back so the error position points at the word that is not a link.
        i_ = at;
        return Fail(error, QStringLiteral("AND or OR"));
      }
      lines->back().logical = word;
      SkipSpace();
      if (i_ >= t_.size()) return Fail(error, QStringLiteral("a condition after ") + word);
    }
    return true;
  }

 private:
  // Names the place where the text stopped making sense and what stands there.
  bool Fail(QString* error, const QString& expected) {
    // The position is 1-based; up to 30 following characters are shown, with "..." when more
    // follow.
    SkipSpace();
    QString rest = t_.mid(i_, 30);
    if (t_.size() - i_ > 30) rest += QStringLiteral("...");
    *error = QStringLiteral("expected %1 at position %2").arg(expected).arg(i_ + 1) +
             (rest.isEmpty() ? QStringLiteral(", at the end") : QStringLiteral(", found \"%1\"").arg(rest));
    return false;
  }
  void SkipSpace() {
    while (i_ < t_.size() && t_[i_].isSpace()) ++i_;
  }
  // Dots count as word characters so art.name reads as one field name.
  static bool WordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.'; }
  QString Word() {
    const qsizetype start = i_;
    while (i_ < t_.size() && WordChar(t_[i_])) ++i_;
    return t_.mid(start, i_ - start);
  }
  // A word that is read only when it is the expected one.
  bool Accept(const QString& upper) {
    const qsizetype save = i_;
    SkipSpace();
    if (Word().toUpper() == upper) return true;
    i_ = save;
    return false;
  }

  // The cursor must stand on the opening quote. A doubled quote inside gives one quote; false when
  // the text ends before the closing quote.
  bool ReadQuoted(QString* out) {
    ++i_;  // opening quote
    QString s;
    while (i_ < t_.size()) {
      if (t_[i_] == u'\'') {
        if (i_ + 1 < t_.size() && t_[i_ + 1] == u'\'') {
          s += u'\'';
          i_ += 2;
          continue;
        }
        ++i_;
        *out = s;
        return true;
      }
      s += t_[i_++];
    }
    return false;
  }

  // An unquoted value ends at a blank or ')', so it cannot hold blanks; an empty value fails.
  bool ReadValue(QString* out, bool* quoted) {
    SkipSpace();
    *quoted = i_ < t_.size() && t_[i_] == u'\'';
    if (*quoted) return ReadQuoted(out);
    const qsizetype start = i_;
    while (i_ < t_.size() && !t_[i_].isSpace() && t_[i_] != u')') ++i_;
    *out = t_.mid(start, i_ - start);
    return !out->isEmpty();
  }

  bool ReadLine(TQueryLine* line, QString* error) {
    // A '?' is only recognised as the line's very first character, before any '('.
    if (i_ < t_.size() && t_[i_] == u'?') {
      line->ask = true;
      ++i_;
    }
    SkipSpace();
    while (i_ < t_.size() && t_[i_] == u'(') {
      line->left_par += u'(';
      ++i_;
      SkipSpace();
    }
    const qsizetype fieldAt = i_;
    const QString field = Word();
    const int fld = FieldByName(field);
    // The field must exist and have a non-empty caption; the catalogue's column name is stored,
    // not the typed form.
    if (fld < 0 || !*LibFieldCatalogue()[std::size_t(fld)].caption)
      return (i_ = fieldAt, Fail(error, QStringLiteral("a library field") + (field.isEmpty() ? QString() : QStringLiteral(" (not '%1')").arg(field))));
    line->field_name = QString::fromLatin1(LibFieldCatalogue()[std::size_t(fld)].column);
    SkipSpace();
    QString op;
    // Two-character symbols come first so "<=" is not read as "<" followed by "=".
    static const char* const symbols[] = {"<>", "<=", ">=", "=", "<", ">"};
    for (const char* s : symbols)
      if (t_.mid(i_).startsWith(QLatin1String(s))) {
        op = QLatin1String(s);
        i_ += op.size();
        break;
      }
    if (op.isEmpty()) {
      const qsizetype opAt = i_;
      const QString w = Word().toUpper();
      if (w == QLatin1String("LIKE") || w == QLatin1String("IN")) op = w;
      else if (w == QLatin1String("NOT") && Accept(QStringLiteral("LIKE"))) op = QStringLiteral("NOT LIKE");
      else if (w == QLatin1String("CONTAINS") && Accept(QStringLiteral("ANY"))) op = QStringLiteral("CONTAINS ANY");
      else if (w == QLatin1String("CONTAINS") && Accept(QStringLiteral("ALL"))) op = QStringLiteral("CONTAINS ALL");
      else return (i_ = opAt, Fail(error, QStringLiteral("an operator")));
    }
    // The operator must suit the field's kind, e.g. IN on a yes/no field fails here.
    if (!QueryOperatorsFor(fld).contains(op))
      return Fail(error, QStringLiteral("an operator for %1 (not %2)").arg(line->field_name, op));
    line->operator_ = op;
    QString value;
    bool quoted = false;
    SkipSpace();
    // A parenthesised IN list takes quoted or bare items separated by commas and joins them with
    // commas; "()" gives an empty value. IN without "(" reads a single value.
    if (op == QLatin1String("IN") && i_ < t_.size() && t_[i_] == u'(') {
      ++i_;
      QStringList items;
      for (;;) {
        QString item;
        SkipSpace();
        if (i_ < t_.size() && t_[i_] == u')') {
          ++i_;
          break;
        }
        if (i_ < t_.size() && t_[i_] == u'\'') {
          if (!ReadQuoted(&item)) return Fail(error, QStringLiteral("a closing quote"));
        } else {
          const qsizetype start = i_;
          while (i_ < t_.size() && t_[i_] != u',' && t_[i_] != u')') ++i_;
          item = t_.mid(start, i_ - start).trimmed();
        }
        items << item;
        SkipSpace();
        if (i_ < t_.size() && t_[i_] == u',') ++i_;
        else if (i_ < t_.size() && t_[i_] == u')') { ++i_; break; }
        else return Fail(error, QStringLiteral("',' or ')'"));
      }
      value = items.join(u',');
    } else if (!ReadValue(&value, &quoted)) {
      return Fail(error, QStringLiteral("a value"));
    }
    // The yes flag for yes/no fields: "true" in any case, "1" or "-1".
    const bool yes = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1") ||
                     value == QLatin1String("-1");
    // The line keeps the stored form of the value that ParseQueryField4Save makes from the typed
    // one.
    line->value = TdmLIB::ParseQueryField4Save(fld, value, yes, op);
    SkipSpace();
    // Closing parentheses follow the value, blanks allowed between them.
    while (i_ < t_.size() && t_[i_] == u')') {
      line->right_par += u')';
      ++i_;
      SkipSpace();
    }
    return true;
  }

  const QString& t_;
  qsizetype i_ = 0;
};

}  // namespace

// A null error is written to a local, so callers may ignore the message.
bool ParseQueryText(const QString& text, std::vector<TQueryLine>* lines, QString* error) {
  QString ignored;
  return TQueryTextReader(text).Read(lines, error ? error : &ignored);
}

// Each line goes on its own text line: optional "?", parentheses, field, operator and value, with
// numbers bare, yes/no as True/False and other kinds through DBFieldValue.
QString QueryLinesToText(const std::vector<TQueryLine>& lines) {
  QStringList parts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TQueryLine& l = lines[i];
    if (l.field_name.trimmed().isEmpty()) continue;
    const int fld = FieldByName(l.field_name);
    bool yes = false;
    const QString shown = TdmLIB::ParseQueryField4Load(fld, l.value, &yes, l.operator_);
    QString value;
    switch (GetTag4Edit(fld)) {
      case lfkNumber:
        value = shown;
        break;
      case lfkYesNo:
        value = yes ? QStringLiteral("True") : QStringLiteral("False");
        break;
      default:
        value = TdmLIB::DBFieldValue(shown, true, false);
    }
    QString s = (l.ask ? QStringLiteral("?") : QString()) + l.left_par.trimmed() + l.field_name + u' ' +
                l.operator_ + u' ' + value + l.right_par.trimmed();
    // A line's link is attached to its text only when a later line is written, so the last line's
    // link never appears; an empty link is written as AND.
    if (!parts.isEmpty()) parts.last() += u' ' + (lines[i - 1].logical.isEmpty() ? QStringLiteral("AND") : lines[i - 1].logical);
    parts << s;
  }
  return parts.join(u'\n');
}

// ---- storage ---------------------------------------------------------------------------------------

namespace {

// The head rows of the saved queries (without their lines), all of them or the one of `id`.
std::vector<TSavedQuery> ReadSavedQueryHeads(TdmLIB& lib, int id) {
  // A negative id lists every head; either way sorted by name, and a failed query gives an empty
  // list.
  std::vector<TSavedQuery> list;
  QSqlQuery q(lib.Db());
  QString sql = QStringLiteral("SELECT id,name,is_tree,is_grid,is_limit,is_random,topn,is_ask FROM qry");
  QVariantList binds;
  if (id >= 0) {
    sql += QStringLiteral(" WHERE id=?");
    binds << id;
  }
  if (!ExecLibSql(q, sql + QStringLiteral(" ORDER BY name"), binds, nullptr)) return list;
  while (q.next()) {
    TSavedQuery s;
    s.id = q.value(0).toInt();
    s.name = q.value(1).toString();
    s.is_tree = q.value(2).toBool();
    s.is_grid = q.value(3).toBool();
    s.is_limit = q.value(4).toBool();
    s.is_random = q.value(5).toBool();
    s.topn = q.value(6).toInt();
    s.is_ask = q.value(7).toBool();
    list.push_back(s);
  }
  return list;
}

}  // namespace

std::vector<TSavedQuery> ListSavedQueries(TdmLIB& lib) { return ReadSavedQueryHeads(lib, -1); }

// False for a negative id, a missing head or a failed line query; the lines come in qrf id order.
bool LoadSavedQuery(TdmLIB& lib, int id, TSavedQuery* query) {
  const std::vector<TSavedQuery> head = id >= 0 ? ReadSavedQueryHeads(lib, id) : std::vector<TSavedQuery>();
  if (head.empty()) return false;
  *query = head.front();
  query->lines.clear();
  QSqlQuery q(lib.Db());
  q.prepare(QStringLiteral(
      "SELECT id,ask,left_par,field_name,operator,value,right_par,logical FROM qrf WHERE qry_id=? ORDER BY id"));
  q.addBindValue(id);
  if (!q.exec()) return false;
  while (q.next()) {
    TQueryLine l;
    l.id = q.value(0).toInt();
    l.ask = q.value(1).toBool();
    l.left_par = q.value(2).toString();
    l.field_name = q.value(3).toString();
    l.operator_ = q.value(4).toString();
    l.value = q.value(5).toString();
    l.right_par = q.value(6).toString();
    l.logical = q.value(7).toString();
    query->lines.push_back(l);
  }
  return true;
}

// With repeated names the lowest id wins; -1 when none or on failure.
int FindSavedQuery(TdmLIB& lib, const QString& name) {
  QSqlQuery q(lib.Db());
  q.prepare(QStringLiteral("SELECT id FROM qry WHERE name=? ORDER BY id LIMIT 1"));
  q.addBindValue(name);
  return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

// Head and lines are written in one transaction; any failure rolls back and returns -1 with the
// driver's message. Flags are normalised: tree and grid only without limit, random only with
// limit, and is_ask is set when any line asks.
int InsertSavedQuery(TdmLIB& lib, const TSavedQuery& s, QString* error) {
  QSqlDatabase db = lib.Db();
  db.transaction();
  QSqlQuery q(db);
  auto fail = [&]() {
    if (error) *error = q.lastError().text();
    db.rollback();
    return -1;
  };
  q.prepare(QStringLiteral(
      "INSERT INTO qry (name,is_tree,is_grid,is_limit,is_random,topn,is_ask) VALUES (?,?,?,?,?,?,?)"));
  const bool ask = std::any_of(s.lines.begin(), s.lines.end(), [](const TQueryLine& l) { return l.ask; });
  q.addBindValue(LibBindValue(s.name));
  q.addBindValue(int(s.is_tree && !s.is_limit));
  q.addBindValue(int(s.is_grid && !s.is_limit));
  q.addBindValue(int(s.is_limit));
  q.addBindValue(int(s.is_limit && s.is_random));
  q.addBindValue(s.topn);
  q.addBindValue(int(ask));
  if (!q.exec()) return fail();
  // The new head's id becomes each line's qry_id.
  const int id = q.lastInsertId().toInt();
  for (const TQueryLine& l : s.lines) {
    // Lines with a blank field are not stored.
    if (l.field_name.trimmed().isEmpty()) continue;
    q.prepare(QStringLiteral("INSERT INTO qrf (qry_id,ask,left_par,field_name,operator,value,right_par,logical) "
                             "VALUES (?,?,?,?,?,?,?,?)"));
    q.addBindValue(id);
    q.addBindValue(int(l.ask));
    q.addBindValue(LibBindValue(l.left_par));
    q.addBindValue(LibBindValue(l.field_name));
    q.addBindValue(LibBindValue(l.operator_));
    q.addBindValue(LibBindValue(l.value));
    q.addBindValue(LibBindValue(l.right_par));
    q.addBindValue(l.logical.isEmpty() ? QStringLiteral("AND") : l.logical);
    if (!q.exec()) return fail();
  }
  if (!db.commit()) return fail();
  return id;
}

// True whenever the statement ran, even if no row had that id.
bool DeleteSavedQuery(TdmLIB& lib, int id) {
  QSqlQuery q(lib.Db());
  q.prepare(QStringLiteral("DELETE FROM qry WHERE id=?"));
  q.addBindValue(id);
  return q.exec();
}

// The old query is deleted only after the new one is in, so a failed insert leaves it intact; the
// delete's result is ignored.
int ReplaceSavedQuery(TdmLIB& lib, int oldId, const TSavedQuery& query, QString* error) {
  const int id = InsertSavedQuery(lib, query, error);
  if (id >= 0 && oldId >= 0) DeleteSavedQuery(lib, oldId);
  return id;
}

// Only lines with a positive id, those read back from qrf, are updated; a failure does not stop
// the rest but makes the result false.
bool StoreQueryValues(TdmLIB& lib, const std::vector<TQueryLine>& lines) {
  QSqlQuery q(lib.Db());
  bool ok = true;
  for (const TQueryLine& l : lines) {
    if (l.id <= 0) continue;
    q.prepare(QStringLiteral("UPDATE qrf SET value=? WHERE id=?"));
    q.addBindValue(LibBindValue(l.value));
    q.addBindValue(l.id);
    ok = q.exec() && ok;
  }
  return ok;
}

// Every asked line of the field takes the value; false when the field is unknown or no asked line
// uses it.
bool SetAskedValue(std::vector<TQueryLine>& lines, const QString& sField, const QString& sValue) {
  const int fld = FieldByName(sField.trimmed());
  bool found = false;
  for (TQueryLine& l : lines) {
    if (!l.ask || fld < 0 || FieldByName(l.field_name) != fld) continue;
    const bool yes = sValue.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || sValue == QLatin1String("1");
    l.value = TdmLIB::ParseQueryField4Save(fld, sValue, yes, l.operator_);
    found = true;
  }
  return found;
}

// The where is returned unchanged when n is 0 or less, the query fails, or n reaches the row
// count. With 10 ids and n = 3, slot 0 swaps with a pick from 0..9, slot 1 from 1..9, slot 2 from
// 2..9, and those three ids form the IN list, written as numbers rather than binds.
TLibWhere AddRandomRestriction(TdmLIB& lib, const TLibWhere& where, int n, bool fromPlaylist) {
  if (n <= 0) return where;
  QSqlQuery q(lib.Db());
  q.setForwardOnly(true);
  // The playlist view selects DISTINCT ids, so no id is counted twice.
  q.prepare((fromPlaylist ? QStringLiteral("SELECT DISTINCT trk.id ") + QLatin1String(sFromPlaylist)
                          : QStringLiteral("SELECT trk.id ") + QLatin1String(sFromAll)) +
            (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.sql));
  for (const QVariant& v : where.binds) q.addBindValue(LibBindValue(v));
  if (!q.exec()) return where;
  std::vector<qint64> ids;
  while (q.next()) ids.push_back(q.value(0).toLongLong());
  if (std::size_t(n) >= ids.size()) return where;
  // A partial shuffle: the first n places get n distinct rows, each row equally likely.
  auto* rng = QRandomGenerator::global();
  for (std::size_t i = 0; i < std::size_t(n); ++i) {
    const std::size_t j = i + std::size_t(rng->bounded(quint64(ids.size() - i)));
    std::swap(ids[i], ids[j]);
  }
  QStringList drawn;
  for (std::size_t i = 0; i < std::size_t(n); ++i) drawn << QString::number(ids[i]);
  TLibWhere restriction;
  restriction.sql = QStringLiteral("trk.id IN(") + drawn.join(u',') + u')';
  return TLibWhere::And(where, restriction);
}

// Listing fields read their names from lst under the field's position as id; other fields give the
// distinct values of their column over all tracks. An unknown field or a failed query gives an
// empty list.
QStringList LookUpValues(TdmLIB& lib, const QString& sField) {
  QStringList values;
  const int fld = FieldByName(sField);
  if (fld < 0) return values;
  QSqlQuery q(lib.Db());
  if (GetTag4Listing(fld)) {
    q.prepare(QStringLiteral("SELECT name FROM lst WHERE id=? ORDER BY name"));
    q.addBindValue(fld);
  } else {
    const QString f = LibFieldSql(fld);
    q.prepare(QStringLiteral("SELECT ") + f + u' ' + QLatin1String(sFromAll) + QStringLiteral(" GROUP BY ") + f);
  }
  if (!q.exec()) return values;
  while (q.next()) values << q.value(0).toString();
  return values;
}

}  // namespace zeb
