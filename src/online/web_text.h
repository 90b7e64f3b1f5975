#pragma once
// Text helpers of the web-source scripts (the on_ routines of the custom web page): finding a line,
// cleaning HTML, and the year in a text. No widgets; the page itself is online/ui/web_source.h.
#include <QString>
#include <QStringList>

namespace zeb {

// Searches lines iRow .. iRowEnd of sl (0-based; iRowEnd 0 means the last line) for the first one
// matching "*" + content + "*" (wildcards of content active, letter case ignored); on success iRow
// is set to it.
bool WebFindRow(int& iRow, int iRowEnd, const QString& content, const QStringList& sl);
// One line: markup removed, HTML entities decoded, trimmed.
QString CleanHtmlLine(const QString& value);
// Several lines: "</p>" (any case) and line breaks become "\n", markup and any "<" or ">" left are
// removed, entities decoded.
QString CleanHtmlMultiLine(const QString& value);
// The first run of four digits in text; when there is none, the digits at its very end (fewer than
// four, possibly none).
QString YearFromText(const QString& text);

}  // namespace zeb
