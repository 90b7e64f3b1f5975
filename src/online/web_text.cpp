/*
 * Helpers for web-source scripts that find a line by wildcard mask in a list of page lines, strip
 * markup and entities from HTML fragments, and pick a year out of text; none of them keeps state.
 */
#include "online/web_text.h"

#include "app/base/text_transforms.h"
#include "workbench/file_mask.h"

#include <QRegularExpression>

namespace zeb {

bool WebFindRow(int& iRow, int iRowEnd, const QString& content, const QStringList& sl) {
  const int last = iRowEnd <= 0 || iRowEnd >= sl.size() ? int(sl.size()) - 1 : iRowEnd;
  const QString mask = u'*' + content + u'*';
  // A negative start is raised to 0; on failure iRow is left unchanged.
  for (int i = std::max(0, iRow); i <= last; ++i)
    if (MatchesMask(sl[i], mask)) {
      iRow = i;
      return true;
    }
  return false;
}

QString CleanHtmlLine(const QString& value) { return HtmlDecode(value, true).trimmed(); }

QString CleanHtmlMultiLine(const QString& value) {
  QString text = value;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // Both CR LF and a lone CR become LF before paragraph ends are turned into line breaks.
  text.replace(u'\r', u'\n');
  static const QRegularExpression paragraph(QStringLiteral("</p>"), QRegularExpression::CaseInsensitiveOption);
  text.replace(paragraph, QStringLiteral("\n"));
  static const QRegularExpression markup(QStringLiteral("<[^<>]*>"));
  text.remove(markup);
  // Brackets without a partner, which the tag pattern cannot match, are dropped one by one.
  text.remove(u'<');
  text.remove(u'>');
  return HtmlDecode(text, false);
}

QString YearFromText(const QString& text) {
  static const QRegularExpression four(QStringLiteral("[0-9]{4}"));
  const QRegularExpressionMatch m = four.match(text);
  if (m.hasMatch()) return m.captured();
  // Without four digits in a row, the trailing digits are taken. Example: "Released 1999-03" gives
  // "1999", "Vol 12" gives "12", and "abc" gives "".
  qsizetype start = text.size();
  while (start > 0 && text[start - 1] >= u'0' && text[start - 1] <= u'9') --start;
  return text.mid(start);
}

}  // namespace zeb
