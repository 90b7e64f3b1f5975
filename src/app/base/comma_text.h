#pragma once
// Comma text as the settings files store lists (replace-list rows, token separators): items joined by
// commas; an item that contains a space or another control character, a comma or a double quote is
// enclosed in double quotes with inner quotes doubled.
#include <QString>
#include <QStringList>

namespace zeb {

// Joins items into comma text. A list of exactly one empty item becomes "\"\"" so that it reads back
// as one item; an empty list becomes the empty text.
QString ToCommaText(const QStringList& items);

// Splits comma text. Spaces and control characters around items are skipped; an unquoted item ends
// at a comma or at a space; a quoted item ends at its closing quote ("" inside stands for one quote,
// a missing closing quote takes the rest of the text); a trailing comma adds an empty item.
QStringList FromCommaText(const QString& text);

}  // namespace zeb
