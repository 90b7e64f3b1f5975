/*
 * Colours the script text one line at a time. QSyntaxHighlighter hands each block to
 * highlightBlock, which scans left to right and applies the first rule that matches at the current
 * character: a // comment, a { or (* comment, a string constant, a number or an identifier. The
 * block state carries an unclosed brace or paren comment on to the next line, so that comment is
 * resumed before anything else on the line is scanned. Keyword lookup lowercases the word and
 * checks it against one fixed set, so letter case does not matter.
 */
#include "script/ui/script_highlighter.h"

#include "script/engine/script_lexer.h"

#include <QSet>

namespace zeb {

namespace {

// Built once on the first call and shared by every highlighter. The entries are lowercase, so a
// word must be lowercased before it is looked up.
const QSet<QString>& Keywords() {
  static const QSet<QString> words = {
      u"and"_qs,       u"array"_qs,     u"as"_qs,        u"begin"_qs,     u"break"_qs,
      u"case"_qs,      u"class"_qs,     u"const"_qs,     u"constructor"_qs, u"continue"_qs,
      u"destructor"_qs, u"div"_qs,      u"do"_qs,        u"downto"_qs,    u"else"_qs,
      u"end"_qs,       u"except"_qs,    u"exit"_qs,      u"false"_qs,     u"finally"_qs,
      u"for"_qs,       u"function"_qs,  u"goto"_qs,      u"if"_qs,        u"in"_qs,
      u"is"_qs,        u"label"_qs,     u"mod"_qs,       u"nil"_qs,       u"not"_qs,
      u"of"_qs,        u"or"_qs,        u"out"_qs,       u"procedure"_qs, u"program"_qs,
      u"property"_qs,  u"raise"_qs,     u"record"_qs,    u"repeat"_qs,    u"set"_qs,
      u"shl"_qs,       u"shr"_qs,       u"then"_qs,      u"to"_qs,        u"true"_qs,
      u"try"_qs,       u"type"_qs,      u"until"_qs,     u"uses"_qs,      u"var"_qs,
      u"while"_qs,     u"with"_qs,      u"xor"_qs,       u"forward"_qs,   u"result"_qs};
  return words;
}

bool IsIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }
// Serves both the digits after # or #$ in string constants and the test for whether a $ starts a
// number.
bool IsHexDigit(QChar c) {
  return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

TScriptHighlighter::TScriptHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  fKeyword_.setForeground(QColor(0x00, 0x00, 0x80));
  fKeyword_.setFontWeight(QFont::Bold);
  fString_.setForeground(QColor(0xA0, 0x00, 0x00));
  fNumber_.setForeground(QColor(0x00, 0x80, 0x80));
  fComment_.setForeground(QColor(0x00, 0x80, 0x00));
  fComment_.setFontItalic(true);
}

bool TScriptHighlighter::IsKeyword(const QString& word) { return Keywords().contains(word.toLower()); }

void TScriptHighlighter::highlightBlock(const QString& text) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  // previousBlockState is -1 for the first block or for one never highlighted; that case is read
  // as normal text.
  int state = previousBlockState() < 0 ? stNormal : previousBlockState();

  // Finishes a comment opened on an earlier line (or earlier on this one); returns false when the
  // line ends inside it.
  auto closeComment = [&](qsizetype from) -> bool {
    // The closer matches the opener's kind: a brace comment ends only at "}" and a paren comment
    // only at "*)". The search starts at i, after the opener, so "(*)" does not close itself: i is
    // 2 there and "*)" is not found from 2.
    const QString closer = state == stBraceComment ? QStringLiteral("}") : QStringLiteral("*)");
    const qsizetype end = text.indexOf(closer, i);
    if (end < 0) {
      setFormat(int(from), int(n - from), fComment_);
      i = n;
      return false;
    }
    i = end + closer.size();
    setFormat(int(from), int(i - from), fComment_);
    state = stNormal;
    return true;
  };

  // Resumes a comment that the previous line left open, from column 0. If it still does not close,
  // the state is passed on unchanged and nothing else on the line is coloured.
  if (state != stNormal && !closeComment(0)) {
    setCurrentBlockState(state);
    return;
  }

  while (i < n) {
    const QChar c = text[i];
    // A // comment runs to the end of the line and leaves the state normal, so it never carries
    // over to the next line.
    if (c == u'/' && i + 1 < n && text[i + 1] == u'/') {
      setFormat(int(i), int(n - i), fComment_);
      break;
    }
    // Each token is consumed whole before this test runs again, so a { or (* inside a string never
    // reaches it.
    if (c == u'{' || (c == u'(' && i + 1 < n && text[i + 1] == u'*')) {
      const qsizetype start = i;
      state = c == u'{' ? stBraceComment : stParenComment;
      i += c == u'{' ? 1 : 2;
      // When the comment closes on this line, scanning continues after it. Otherwise the open
      // state stays set and the loop stops, handing that state to the next line.
      if (!closeComment(start)) break;
      continue;
    }
    if (c == u'\'' || c == u'#') {
      // A string constant: quoted parts and #nn character codes joined without spaces.
      const qsizetype start = i;
      // Example: 'a'#13#10'b' is coloured as one token, made of a quoted part, #13, #10 and
      // another quoted part. The token ends at the first character that is neither a quote nor #.
      while (i < n && (text[i] == u'\'' || text[i] == u'#')) {
        if (text[i] == u'#') {
          ++i;
          if (i < n && text[i] == u'$') ++i;
          while (i < n && IsHexDigit(text[i])) ++i;
        } else {
          ++i;
          while (i < n) {
            if (text[i] == u'\'') {
              // A doubled quote is an escaped quote inside the text, not its end. An unterminated
              // string runs to the end of the line, and the state is not changed, so strings never
              // span lines.
              if (i + 1 < n && text[i + 1] == u'\'') {
                i += 2;
                continue;
              }
              ++i;
              break;
            }
            ++i;
          }
        }
      }
      setFormat(int(start), int(i - start), fString_);
      continue;
    }
    // A $ starts a number only when a hex digit follows it; a lone $ is skipped. The lexer's
    // ScanNumber decides where the number ends. Digits inside a word such as a1 are taken by the
    // identifier loop and never get here.
    if (c.isDigit() || (c == u'$' && i + 1 < n && IsHexDigit(text[i + 1]))) {
      const qsizetype start = i;
      i = ScanNumber(text, i);
      setFormat(int(start), int(i - start), fNumber_);
      continue;
    }
    if (IsIdentStart(c)) {
      const qsizetype start = i;
      while (i < n && IsIdentChar(text[i])) ++i;
      // A member name after "." (gTag.Type) is not a keyword.
      const bool member = start > 0 && text[start - 1] == u'.';
      // Words that are not keywords keep the default format.
      if (!member && IsKeyword(text.mid(start, i - start))) setFormat(int(start), int(i - start), fKeyword_);
      continue;
    }
    ++i;
  }
  // The state stays stNormal unless a brace or paren comment is still open at the end of the line.
  setCurrentBlockState(state);
}

}  // namespace zeb
