/*
 * Decides whether a tag passes the Edit page's filter. Check expands each line's field and value
 * through the tag and compares them with FilterCompare. It then folds the results left to right:
 * an "and" joins a line to the group before it, and anything else closes that group and opens a
 * new one, so "and" binds tighter than "or". Normalize keeps the lines non-empty with an empty
 * last combination. ToTexts and FromTexts map the lines to four parallel preset texts and back,
 * entry i of each text forming line i.
 */
#include "workbench/tag_filter.h"

#include "app/base/comma_text.h"
#include "app/base/regex.h"
#include "app/base/text_transforms.h"
#include "formats/tag_uni.h"
#include "workbench/file_mask.h"

namespace zeb {

const QStringList& FilterOperators() {
  // FilterCompare tests operators by their text, so this order only sets what the operator list
  // shows.
  static const QStringList ops = {QStringLiteral("="),  QStringLiteral("!="), QStringLiteral(">="),
                                  QStringLiteral(">"),  QStringLiteral("<="), QStringLiteral("<"),
                                  QStringLiteral("?"),  QStringLiteral("!?"), QStringLiteral("~"),
                                  QStringLiteral("!~"), QStringLiteral("$"),  QStringLiteral("!$"),
                                  QStringLiteral("&"),  QStringLiteral("!&")};
  return ops;
}

namespace {

// Both sides become four-character Soundex codes, the field first cut to the value's length. With
// field "Roberts" and value "Rob" the codes of "Rob" and "Rob" are compared, so a field matches a
// value it begins like.
bool SoundsLike(const QString& left, const QString& right) {
  return Soundex(left.left(right.size()), 4) == Soundex(right, 4);
}

// An empty left side occurs nowhere: a missing field must not pass as part of every value.
bool OccursWithin(const QString& left, const QString& right) {
  // The expanded field must occur, case-sensitively, inside the expanded value, not the other way
  // round.
  return !left.isEmpty() && right.contains(left);
}

}  // namespace

bool FilterCompare(const QString& left, const QString& op, const QString& right) {
  // One case-sensitive comparison by code unit serves all six ordering operators, so "a" sorts
  // after "B".
  const int c = QString::compare(left, right, Qt::CaseSensitive);
  if (op == u"=") return c == 0;
  if (op == u"!=") return c != 0;
  if (op == u">=") return c >= 0;
  if (op == u">") return c > 0;
  if (op == u"<=") return c <= 0;
  if (op == u"<") return c < 0;
  // The expanded value serves as the mask the expanded field is matched against.
  if (op == u"?") return MatchesMask(left, right);
  if (op == u"!?") return !MatchesMask(left, right);
  if (op == u"~") return SoundsLike(left, right);
  if (op == u"!~") return !SoundsLike(left, right);
  if (op == u"$") return OccursWithin(left, right);
  if (op == u"!$") return !OccursWithin(left, right);
  if (op == u"&" || op == u"!&") {
    try {
      // The match is compared with whether the operator is "&", so "!&" gets the negation; a
      // pattern that throws gives false for "!&" as well.
      return RegexMatch(left, right) == (op == u"&");
    } catch (const TRegexError&) {
      return false;
    }
  }
  // An operator not listed above never passes.
  return false;
}

TTagFilter::TTagFilter() { Normalize(); }

bool TTagFilter::Check(TUNItag& tag) const {
  if (!bUse) return true;
  bool any = false;      // some line took part
  bool passed = false;   // a finished "or" group was true
  bool running = false;
  QString previousNext;
  for (const TFilterLine& line : lines) {
    // A line with a blank field is skipped without updating previousNext, so the combination of
    // the counted line before it links to the next counted line.
    if (line.sField.trimmed().isEmpty()) continue;
    const QString left = tag.ParseValue(line.sField.toUpper());
    const QString right = tag.ParseValue(line.sValue);
    const bool result = FilterCompare(left, line.sOperator, right);
    // For A and B or C with results true, false, true: running becomes true, then false; then
    // passed takes false and running becomes true, so the file passes.
    if (!any) {
      running = result;
    } else if (previousNext.trimmed().compare(u"and", Qt::CaseInsensitive) == 0) {
      running = running && result;
    } else {
      // Any combination other than "and", an empty one included, closes the group.
      passed = passed || running;
      running = result;
    }
    any = true;
    previousNext = line.sNext;
  }
  // With no counted line every file passes; otherwise the last open group counts together with any
  // earlier finished group.
  return !any || passed || running;
}

bool TTagFilter::AcceptFile(const TUNItag& tag) {
  // Expanding tokens without auto-increment reads the tag only; ParseValue is not const because the
  // token engine caches the split file and folder names in the object.
  return Check(const_cast<TUNItag&>(tag));
}

void TTagFilter::Clear() {
  // Replaces all lines with one default line.
  lines.assign(1, TFilterLine{});
  bUse = false;
}

void TTagFilter::Normalize() {
  if (lines.empty()) lines.emplace_back();
  // The last line's combination is cleared so a stored trailing "and" or "or" never links to a
  // line that is not there.
  lines.back().sNext.clear();
}

void TTagFilter::ToTexts(QString& filt1, QString& filt2, QString& filt3, QString& filt4) const {
  QStringList fields, ops, values, nexts;
  for (const TFilterLine& line : lines) {
    fields << line.sField;
    ops << line.sOperator;
    values << line.sValue;
    nexts << line.sNext;
  }
  // Fields and values may hold commas and go through the quoting comma text; operators and
  // combinations are joined plainly.
  filt1 = ToCommaText(fields);
  filt2 = ops.join(u',');
  filt3 = ToCommaText(values);
  filt4 = nexts.join(u',');
}

void TTagFilter::FromTexts(const QString& filt1, const QString& filt2, const QString& filt3, const QString& filt4) {
  const QStringList fields = FromCommaText(filt1);
  const QStringList ops = filt2.split(u',');
  const QStringList values = FromCommaText(filt3);
  const QStringList nexts = filt4.split(u',');
  lines.clear();
  // The fields decide how many lines there are. A shorter operator, value or combination list
  // leaves the rest empty, and longer ones are cut off. Operators and combinations are trimmed,
  // while fields and values are kept as written.
  for (qsizetype i = 0; i < fields.size(); ++i) {
    TFilterLine line;
    line.sField = fields[i];
    line.sOperator = i < ops.size() ? ops[i].trimmed() : QString();
    line.sValue = i < values.size() ? values[i] : QString();
    QString next = i < nexts.size() ? nexts[i].trimmed() : QString();
    if (next == u"0") next = QStringLiteral("and");
    else if (next == u"1") next = QStringLiteral("or");
    line.sNext = next;
    lines.push_back(line);
  }
  // If the fields gave no entries, Normalize leaves one empty line.
  Normalize();
}

}  // namespace zeb
