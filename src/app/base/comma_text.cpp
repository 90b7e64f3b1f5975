/*
 * Writes and reads the comma-text list format. NeedsQuotes decides which items ToCommaText
 * encloses, and Quoted doubles inner quotes. FromCommaText walks the text with one cursor, reading
 * a quoted or bare item, skipping blanks and taking one comma between items.
 */
#include "app/base/comma_text.h"

namespace zeb {

namespace {
constexpr QChar kQuote = u'"';
constexpr QChar kDelimiter = u',';

// Space and every C0 control, tab and line breaks included, count as blank.
bool IsBlank(QChar c) { return c.unicode() <= 0x20; }

bool NeedsQuotes(const QString& item) {
  for (QChar c : item)
    if (IsBlank(c) || c == kQuote || c == kDelimiter) return true;
  return false;
}

QString Quoted(const QString& item) {
  QString out;
  out.reserve(item.size() + 2);
  out += kQuote;
  for (QChar c : item) {
    if (c == kQuote) out += kQuote;
    out += c;
  }
  out += kQuote;
  return out;
}
}  // namespace

QString ToCommaText(const QStringList& items) {
  // Without this, one empty item would join to the empty text, which reads back as no items at
  // all.
  if (items.size() == 1 && items.front().isEmpty()) return QStringLiteral("\"\"");
  QString out;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i > 0) out += kDelimiter;
    // Example: a"b is written as "a""b", and plain abc stays bare.
    out += NeedsQuotes(items[i]) ? Quoted(items[i]) : items[i];
  }
  return out;
}

QStringList FromCommaText(const QString& input) {
  // A NUL character ends the text, as it would in a C string.
  const qsizetype nul = input.indexOf(QChar(u'\0'));
  // Anything after the first NUL is dropped.
  const QString text = nul < 0 ? input : input.left(nul);
  const qsizetype n = text.size();
  QStringList out;
  qsizetype p = 0;
  auto skipBlanks = [&] {
    while (p < n && IsBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    QString item;
    if (text[p] == kQuote) {
      ++p;
      // Without a closing quote this loop runs to the end and the item takes the rest of the text.
      while (p < n) {
        if (text[p] == kQuote) {
          if (p + 1 < n && text[p + 1] == kQuote) {
            item += kQuote;
            p += 2;
            continue;
          }
          ++p;  // closing quote
          break;
        }
        item += text[p++];
      }
    } else {
      // A bare item stops at a blank even without a comma, so "a b" gives the two items a and b.
      const qsizetype start = p;
      while (p < n && !IsBlank(text[p]) && text[p] != kDelimiter) ++p;
      item = text.mid(start, p - start);
    }
    out << item;
    // Text right after a closing quote starts a new item: "a"b gives a and b.
    skipBlanks();
    if (p < n && text[p] == kDelimiter) {
      // "a," gives a and one empty item, because the comma is the last character.
      if (p + 1 == n) out << QString();
      ++p;
      skipBlanks();
    }
  }
  return out;
}

}  // namespace zeb
