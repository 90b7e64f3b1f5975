/*
 * Turns script source into a flat vector of tokens that always ends with one Eof token, raising
 * TCompileError at the first bad character, number, string or unterminated comment. Tokenize walks
 * the text once, keeping the current row and the index where that row starts so every token gets a
 * 1-based row and column. Whitespace and the three comment forms are skipped, and newlines inside
 * comments still advance the row. Numbers are delimited by ScanNumber and then converted, and
 * adjacent quoted parts and #codes merge into one string token.
 */
#include "script/engine/script_lexer.h"

#include "script/engine/script_compiler.h"

namespace zeb {

namespace {

bool IsIdentStart(QChar c) { return c == u'_' || c.isLetter(); }
bool IsIdentChar(QChar c) { return c == u'_' || c.isLetterOrNumber(); }
bool IsHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

}  // namespace

// Stops at the first character that cannot continue the number, so "1..5" ends after "1" (a dot
// counts as a fraction only when a digit follows), and "2e" or "2e+" end before the "e", leaving
// it for the next token, with *isFloat false.
qsizetype ScanNumber(const QString& text, qsizetype i, bool* isFloat) {
  const qsizetype n = text.size();
  bool fraction = false;
  // The hex branch accepts zero digits; Tokenize only calls it when a hex digit follows the "$".
  if (i < n && text[i] == u'$') {
    ++i;
    while (i < n && IsHex(text[i])) ++i;
  } else {
    while (i < n && text[i].isDigit()) ++i;
    if (i + 1 < n && text[i] == u'.' && text[i + 1].isDigit()) {
      fraction = true;
      ++i;
      while (i < n && text[i].isDigit()) ++i;
    }
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
      qsizetype j = i + 1;
      // The exponent is taken only if a digit follows the optional sign; for example "1.5e-3" ends
      // after "3" with *isFloat true.
      if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
      if (j < n && text[j].isDigit()) {
        fraction = true;
        i = j;
        while (i < n && text[i].isDigit()) ++i;
      }
    }
  }
  if (isFloat) *isFloat = fraction;
  return i;
}

std::vector<TToken> Tokenize(const QString& src) {
  std::vector<TToken> out;
  const qsizetype n = src.size();
  qsizetype i = 0;
  int row = 1;
  qsizetype lineStart = 0;
  // 1-based column relative to the current line: with lineStart 10, index 12 is column 3.
  auto col = [&](qsizetype at) { return int(at - lineStart + 1); };
  auto fail = [&](const QString& msg, qsizetype at) { throw TCompileError{msg, row, col(at)}; };
  auto newline = [&](qsizetype at) { ++row; lineStart = at + 1; };

  while (i < n) {
    QChar c = src[i];
    // lineStart becomes the index just past the newline, so the next character is column 1.
    if (c == u'\n') { newline(i); ++i; continue; }
    if (c.isSpace()) { ++i; continue; }
    // comments
    if (c == u'{') {
      qsizetype at = i;
      ++i;
      // Newlines inside a comment still advance row and lineStart, so tokens after a multi-line
      // comment keep their true position.
      while (i < n && src[i] != u'}') { if (src[i] == u'\n') newline(i); ++i; }
      if (i >= n) fail(QStringLiteral("Unterminated comment"), at);
      ++i;
      continue;
    }
    if (c == u'(' && i + 1 < n && src[i + 1] == u'*') {
      qsizetype at = i;
      i += 2;
      while (i + 1 < n && !(src[i] == u'*' && src[i + 1] == u')')) { if (src[i] == u'\n') newline(i); ++i; }
      if (i + 1 >= n) fail(QStringLiteral("Unterminated comment"), at);
      i += 2;
      continue;
    }
    // The newline ending a // comment is left for the main loop, which counts it.
    if (c == u'/' && i + 1 < n && src[i + 1] == u'/') {
      while (i < n && src[i] != u'\n') ++i;
      continue;
    }
    TToken t;
    t.Row = row;
    t.Col = col(i);
    if (IsIdentStart(c)) {
      qsizetype s = i;
      while (i < n && IsIdentChar(src[i])) ++i;
      t.Kind = TToken::Ident;
      t.Text = src.mid(s, i - s);
      // The lower-case key lets later lookups ignore case while Text keeps the spelling for
      // messages.
      t.Key = t.Text.toLower();
    } else if ((c >= u'0' && c <= u'9') || (c == u'$' && i + 1 < n && IsHex(src[i + 1]))) {
      const qsizetype s = i;
      bool isFloat = false;
      i = ScanNumber(src, s, &isFloat);
      if (c == u'$') {
        bool ok = false;
        // Parsed as unsigned and reinterpreted, so "$FFFFFFFFFFFFFFFF" gives -1; seventeen or more
        // significant digits fail the conversion.
        t.IntVal = qint64(src.mid(s + 1, i - s - 1).toULongLong(&ok, 16));
        if (!ok) fail(QStringLiteral("Integer constant too large"), s);
        t.Kind = TToken::Int;
      } else {
        QString text = src.mid(s, i - s);
        bool ok = false;
        if (isFloat) {
          t.Kind = TToken::Float;
          t.FloatVal = text.toDouble(&ok);
        } else {
          t.Kind = TToken::Int;
          // Decimal integers must fit int64: 9223372036854775808 fails and is reported as an
          // invalid number.
          t.IntVal = text.toLongLong(&ok);
        }
        if (!ok) fail(QStringLiteral("Invalid number '%1'").arg(text), s);
      }
    } else if (c == u'\'' || c == u'#') {
      QString val;
      // Quoted parts and #codes written back to back form one string, so 'It''s'#33 yields It's!.
      while (i < n && (src[i] == u'\'' || src[i] == u'#')) {
        if (src[i] == u'\'') {
          qsizetype at = i;
          ++i;
          for (;;) {
            // A string may not cross a line break.
            if (i >= n || src[i] == u'\n') fail(QStringLiteral("Unterminated string"), at);
            if (src[i] == u'\'') {
              if (i + 1 < n && src[i + 1] == u'\'') { val += u'\''; i += 2; continue; }
              ++i;
              break;
            }
            val += src[i++];
          }
        } else {
          qsizetype at = i;
          ++i;
          bool ok = false;
          uint code = 0;
          if (i < n && src[i] == u'$') {
            qsizetype s = ++i;
            while (i < n && IsHex(src[i])) ++i;
            code = src.mid(s, i - s).toUInt(&ok, 16);
          } else {
            qsizetype s = i;
            while (i < n && src[i].isDigit()) ++i;
            code = src.mid(s, i - s).toUInt(&ok, 10);
          }
          // "#" without digits fails the conversion; codes above 0xFFFF are refused because each
          // must fit one UTF-16 unit.
          if (!ok || code > 0xFFFF) fail(QStringLiteral("Invalid character code"), at);
          val += QChar(char16_t(code));
        }
      }
      t.Kind = TToken::Str;
      t.Text = val;
    } else {
      // Two-character symbols are tried first so ":=" is not split into ":" and "=".
      static const char* two[] = {":=", "<=", ">=", "<>", ".."};
      t.Kind = TToken::Sym;
      for (const char* s2 : two) {
        if (i + 1 < n && src[i] == QLatin1Char(s2[0]) && src[i + 1] == QLatin1Char(s2[1])) {
          t.Text = QString::fromLatin1(s2);
          break;
        }
      }
      if (t.Text.isEmpty()) {
        if (!QStringLiteral("+-*/=<>()[],;:.^@").contains(c)) fail(QStringLiteral("Illegal character '%1'").arg(c), i);
        t.Text = c;
      }
      // Advances by one or two characters, the length of the symbol matched.
      i += t.Text.size();
    }
    out.push_back(std::move(t));
  }
  // The Eof token sits just past the last character, giving a position for errors about an
  // unexpected end.
  TToken eof;
  eof.Kind = TToken::Eof;
  eof.Row = row;
  eof.Col = col(n);
  out.push_back(eof);
  return out;
}

}  // namespace zeb
