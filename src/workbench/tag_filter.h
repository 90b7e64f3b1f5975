#pragma once
// The tag filter of the Edit page: decides during a scan which files enter the working list. Each
// line compares a field expression with a value; lines are combined with "and" (binding tighter) and
// "or". The "Use" switch turns the whole filter off.
#include <QString>
#include <QStringList>

#include <vector>

#include "workbench/working_list.h"

namespace zeb {

class TUNItag;

struct TFilterLine {
  QString sField;     // "Field": a format string such as "%L%", upper-cased before expansion
  QString sOperator;  // "Op.": one of FilterOperators()
  QString sValue;     // "Value": a format string expanded as it stands
  QString sNext;      // "Next": "and" or "or" with the following line; empty on the last line
  bool operator==(const TFilterLine&) const = default;
};

// The 14 operators in the order the operator list offers them.
const QStringList& FilterOperators();

// The result of one line once both sides are expanded. An unknown operator, and a regular expression
// that does not compile, give false.
bool FilterCompare(const QString& left, const QString& op, const QString& right);

class TTagFilter : public ITagFilter {
 public:
  TTagFilter();

  std::vector<TFilterLine> lines;  // never empty after Normalize()
  bool bUse = false;

  // Whether the file now in tag passes: always when "Use" is off or no line has a field. Lines without
  // a field take no part.
  bool Check(TUNItag& tag) const;
  bool AcceptFile(const TUNItag& tag) override;

  // "Clear": one empty line and "Use" off.
  void Clear();
  // At least one line; the last line's combination empty.
  void Normalize();

  // The preset texts: fields and values as quoted comma lists, operators and combinations joined by ",".
  void ToTexts(QString& filt1, QString& filt2, QString& filt3, QString& filt4) const;
  // Replaces the lines from preset texts ("0" and "1" read as "and" and "or"); "Use" is not touched.
  void FromTexts(const QString& filt1, const QString& filt2, const QString& filt3, const QString& filt4);
};

}  // namespace zeb
