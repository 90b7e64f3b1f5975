#pragma once
// Saved queries: the condition lines of qry/qrf, their text form ("line syntax", as the command line
// and the query builder's text take it), and the SQL condition built from them. Field names come only
// from the field catalogue and operators only from the fixed operator list; every value the user typed
// is a bound parameter, never SQL text.
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

namespace zeb {

class TdmLIB;

// A condition as SQL text with '?' placeholders and the values bound to them, in order.
struct TLibWhere {
  QString sql;
  QVariantList binds;
  bool isEmpty() const { return sql.trimmed().isEmpty(); }
  // "(a) and (b)", or whichever side is not empty.
  static TLibWhere And(const TLibWhere& a, const TLibWhere& b);
  bool operator==(const TLibWhere&) const = default;
};

// The operators a condition line may use, upper case: "=", ">=", "<=", ">", "<", "<>", "LIKE",
// "NOT LIKE", "IN", "CONTAINS ANY", "CONTAINS ALL".
const QStringList& QueryOperators();
// The operators the builder offers for catalogue field iFld (by its kind and its column).
QStringList QueryOperatorsFor(int iFld);
// Whether the user's '*' and '?' are wildcards under this operator.
bool OperatorTakesWildcards(const QString& sOperator);

// One condition line, as qrf stores it (value in stored form, see TdmLIB::ParseQueryField4Save).
struct TQueryLine {
  int id = 0;  // qrf.id; 0 for a line not stored yet
  bool ask = false;
  QString left_par, field_name, operator_, value, right_par, logical = QStringLiteral("AND");
  bool operator==(const TQueryLine&) const = default;
};

struct TSavedQuery {
  int id = -1;
  QString name;
  bool is_tree = false, is_grid = false, is_limit = false, is_random = false, is_ask = false;
  int topn = 0;
  std::vector<TQueryLine> lines;
};

// The result of building a query's condition (BuildFilter).
struct TQueryFilter {
  bool ok = false;
  QString error;  // why the lines make no condition
  TLibWhere where;
  int iTOP = -1;
  bool bRandom = false;
};

// Parses the text form: lines "[?][(...]FIELD OPERATOR VALUE[)...] [AND|OR]", one after another on
// any number of text lines. FIELD is a catalogue column name ("art.name", "year_"); a leading '?'
// marks a value asked each run; VALUE is a quoted text ('it''s'), a number, True/False, a bare word,
// or for IN a parenthesised list ('a','b'). Values are taken as the user types them ('*' and '?' are
// wildcards under LIKE, NOT LIKE and CONTAINS) and kept in stored form. False with *error on any word
// that is not a catalogue field, an operator of the list, a value or a logical.
bool ParseQueryText(const QString& text, std::vector<TQueryLine>* lines, QString* error);
// The text form of stored lines (ParseQueryText reads it back).
QString QueryLinesToText(const std::vector<TQueryLine>& lines);

// Builds the condition of the lines (empty field names ignored). A number field's value must be a
// number, a date field's a date (ISO or the user's date format); IN with an empty value and CONTAINS
// with a blank one contribute nothing.
TQueryFilter BuildQueryCondition(const std::vector<TQueryLine>& lines);
// Checks that the opening and closing parentheses of the lines balance in count.
bool QueryParenthesesBalance(const std::vector<TQueryLine>& lines);

// qry and qrf.
std::vector<TSavedQuery> ListSavedQueries(TdmLIB& lib);  // ordered by name, without lines
bool LoadSavedQuery(TdmLIB& lib, int id, TSavedQuery* query);
int FindSavedQuery(TdmLIB& lib, const QString& name);  // -1 when none (letter case ignored)
// Inserts the query as a new row (a limited query is available as neither filter) and its lines;
// returns the new id, -1 on failure.
int InsertSavedQuery(TdmLIB& lib, const TSavedQuery& query, QString* error = nullptr);
// Save: the old query is deleted and inserted anew; returns the new id.
int ReplaceSavedQuery(TdmLIB& lib, int oldId, const TSavedQuery& query, QString* error = nullptr);
bool DeleteSavedQuery(TdmLIB& lib, int id);
// Writes the (asked) values of the lines back into their qrf rows.
bool StoreQueryValues(TdmLIB& lib, const std::vector<TQueryLine>& lines);
// Sets the shown value sValue on every asking line of field sField ("art.name"); false when no
// asking line has that field.
bool SetAskedValue(std::vector<TQueryLine>& lines, const QString& sField, const QString& sValue);

// The random restriction: when n is less than the rows meeting where, n distinct track ids drawn
// uniformly, as "(where) AND (trk.id IN(...))"; otherwise where unchanged. fromPlaylist: where is a
// playlist grid's condition (it may name plf); the draw is over its distinct tracks.
TLibWhere AddRandomRestriction(TdmLIB& lib, const TLibWhere& where, int n, bool fromPlaylist = false);

// The value look-up of field sField: the field's value list when it has one, else its distinct values.
QStringList LookUpValues(TdmLIB& lib, const QString& sField);

}  // namespace zeb
