/*
 * Text helpers for tag values and file names: case conversion driven by the case options of
 * gVars(), replace lists, bracket removal, file-name cleaning, number padding, durations, HTML and
 * URL escaping, word wrapping, tag-key checks, path pieces and Soundex. Every case mode but plain
 * upper lowers the text first, and its rules then upper-case chosen characters through
 * UpperCharsAt, which counts a surrogate pair as one character. Replace lists cut bracket groups
 * out into control-character placeholders before each row and put them back after it, so the text
 * inside those brackets is out of the row's reach. Settings are read from gVars() on each call.
 */
#include "app/base/text_transforms.h"

#include <QLocale>

#include <algorithm>

#include "app/base/regex.h"
#include "app/base/settings.h"

namespace zeb {

namespace {

// Both use the default QLocale at the time of the call, so results follow the current locale.
QString Upper(const QString& s) { return QLocale().toUpper(s); }
QString Lower(const QString& s) { return QLocale().toLower(s); }

// Length of the character at i in code units (a surrogate pair counts as one character).
qsizetype CharLength(const QString& s, qsizetype i) {
  return i + 1 < s.size() && s[i].isHighSurrogate() && s[i + 1].isLowSurrogate() ? 2 : 1;
}

// s with the characters starting at from (count characters, not code units) upper-cased.
QString UpperCharsAt(const QString& s, qsizetype from, int count) {
  // A start at or past the end leaves s unchanged, and count stops early at the end of s:
  // UpperCharsAt("ab", 1, 5) upper-cases only "b".
  if (from >= s.size()) return s;
  qsizetype end = from;
  for (int i = 0; i < count && end < s.size(); ++i) end += CharLength(s, end);
  return s.left(from) + Upper(s.mid(from, end - from)) + s.mid(end);
}

bool IsQuote(QChar c) { return c == u'\'' || c == u'"'; }

// One word of Proper case; built is the result so far.
QString ProperWord(const QString& word, const QString& built, const TgVars& g) {
  if (word.isEmpty()) return word;
  // Entries are matched with a space on each side, so the setting needs spaces around every entry,
  // the first and last included: " DJ " matches the word "dj" but not "djs".
  if (g.case_opt_sProperUpper.contains(u' ' + Upper(word) + u' ', Qt::CaseInsensitive)) return Upper(word);
  if (g.case_opt_sProperLower.contains(u' ' + word + u' ', Qt::CaseInsensitive)) {
    if (g.case_opt_bProperLowerIgnoreAfter) {
      QString before = built;
      if (g.case_opt_bProperLowerIgnoreAfterSkipSpaces) {
        qsizetype n = before.size();
        while (n > 0 && before[n - 1] == u' ') --n;
        before.truncate(n);
      }
      // When the last character before the word is in the ignore-after set, the word is
      // capitalized anyway. With "." in that set, "the" in the lower list and trailing spaces
      // skipped, "end. the" gives "End. The". Without the skip, the character seen is the space.
      if (!before.isEmpty() && g.case_opt_sProperLowerIgnoreAfter.contains(before.back())) return UpperCharsAt(word, 0, 1);
    }
    return word;
  }
  // A quoted word gets two characters upper-cased, the quote and the first letter, so "'hello'"
  // becomes "'Hello'". A word with no closing quote gets this only when the incomplete option is
  // set.
  if (g.case_opt_bProperQuottedWords && IsQuote(word.front()) &&
      (IsQuote(word.back()) || g.case_opt_bProperQuottedWordsIncomplete))
    return UpperCharsAt(word, 0, 2);
  return UpperCharsAt(word, 0, 1);
}

QString ProperCase(const QString& text) {
  const TgVars& g = gVars();
  const QString separators = g.case_opt_sWordSepar + u' ';
  const QString lower = Lower(text);
  // Leading separators and quotes are copied untouched, and lead also marks where the first-upper
  // option applies.
  qsizetype lead = 0;
  while (lead < lower.size() &&
         (separators.contains(lower[lead]) || (g.case_opt_bProperQuottedWords && IsQuote(lower[lead]))))
    ++lead;
  QString result = lower.left(lead);
  QString word;
  for (qsizetype i = lead; i < lower.size(); ++i) {
    const QChar c = lower[i];
    if (separators.contains(c)) {
      // Each separator ends a word and is copied after it unchanged. Two separators in a row
      // produce an empty word, which ProperWord returns as it is.
      result += ProperWord(word, result, g);
      result += c;
      word.clear();
    } else {
      word += c;
    }
  }
  result += ProperWord(word, result, g);
  for (const QString& except : g.case_opt_slProperExcept) {
    if (except.isEmpty()) continue;
    // Each exception is written back in its listed spelling wherever it occurs, case-insensitively
    // and also inside longer words: an entry "McCartney" turns "Mccartney" back.
    result.replace(except, except, Qt::CaseInsensitive);
  }
  if (g.case_opt_bProperFirstUpper) result = UpperCharsAt(result, lead, 1);
  return result;
}

QString SentenceCase(const QString& text) {
  const QString& separators = gVars().case_opt_sSentenceSepar;
  const QString lower = Lower(text);
  qsizetype lead = 0;
  while (lead < lower.size() && separators.contains(lower[lead])) ++lead;
  QString result = lower.left(lead);
  QString piece;
  // flush upper-cases the first non-space character of the text since the last separator. With "."
  // as a separator, "hi. there" gives "Hi" and then " There".
  auto flush = [&result, &piece]() {
    qsizetype first = 0;
    while (first < piece.size() && piece[first] == u' ') ++first;
    result += UpperCharsAt(piece, first, 1);
    piece.clear();
  };
  for (qsizetype i = lead; i < lower.size(); ++i) {
    const QChar c = lower[i];
    if (separators.contains(c)) {
      flush();
      result += c;
    } else {
      piece += c;
    }
  }
  flush();
  return UpperCharsAt(result, lead, 1);
}

// Puts the groups cut out by CutBracketGroups back: each placeholder, from the left, takes the next
// group. Placeholders beyond the saved groups stay as they are.
QString RestoreGroups(const QString& text, const QStringList& groups, QChar placeholder) {
  if (groups.isEmpty()) return text;
  QString result;
  result.reserve(text.size());
  qsizetype next = 0;
  for (const QChar c : text) {
    if (c == placeholder && next < groups.size())
      result += groups[next++];
    else
      result += c;
  }
  return result;
}

QString FormatNumberPart(const QString& s, int p) {
  // p is a padding index, and the result has at least p + 1 digits: p 0 leaves "7" and p 2 gives
  // "007". An index of 5 or more, or text that is not a whole number, returns s as it is.
  if (p >= 5) return s;
  bool ok = false;
  const qlonglong n = s.toLongLong(&ok);
  // -1 stays as written: it is the "no number" value of the tag formats.
  if (!ok || n == -1) return s;
  const QString digits = QString::number(n < 0 ? -n : n).rightJustified(std::max(p, 0) + 1, u'0');
  // The sign goes in front of the padded digits: "-7" with p 1 gives "-07".
  return n < 0 ? u'-' + digits : digits;
}

QString TwoDigits(std::int64_t n) { return QString::number(n).rightJustified(2, u'0'); }

// These are the characters UrlEncode percent-escapes: the listed ASCII punctuation and space,
// every code point from 0xA1 to 0xFF, and the listed characters above 0xFF. Letters, digits and
// anything else pass as raw UTF-8.
bool UrlReserved(char16_t c) {
  static constexpr char16_t kAscii[] = u"' !\"#$%&()*+,-./:;<=>?@[\\]^_`{|}~";
  static constexpr char16_t kCp1252[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                         0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                         0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
  if (c >= 0xA1 && c <= 0xFF) return true;
  for (const char16_t* p = kAscii; *p; ++p)
    if (*p == c) return true;
  return std::find(std::begin(kCp1252), std::end(kCp1252), c) != std::end(kCp1252);
}

}  // namespace

QString ConvertCase(const QString& text, int mode, bool isFileName) {
  // Empty text returns at once, and an unknown mode returns the text unchanged.
  if (text.isEmpty()) return text;
  switch (mode) {
    case caseUpper:
      return Upper(text);
    case caseLower:
      return Lower(text);
    case caseProper: {
      QString result = ProperCase(text);
      if (isFileName && gVars().case_opt_bProperExtLower) {
        const qsizetype dot = result.lastIndexOf(u'.');
        // The extension counts only when the last dot comes after the last slash. "a.b/c" keeps
        // its Proper case, while "song.MP3" has its extension lowered again.
        if (dot >= 0 && dot > result.lastIndexOf(u'/')) result = result.left(dot) + Lower(result.mid(dot));
      }
      return result;
    }
    case caseFirstUpper:
      // The text is lowered and only its first character upper-cased.
      return UpperCharsAt(Lower(text), 0, 1);
    case caseSentence:
      return SentenceCase(text);
    default:
      return text;
  }
}

QString ApplyReplaceList(int listIndex, const QString& text) {
  const std::vector<TMatrixList>& lists = gVars().matrix_list;
  // An index outside the lists, or empty text, returns the text unchanged.
  if (listIndex < 0 || static_cast<std::size_t>(listIndex) >= lists.size() || text.isEmpty()) return text;
  const TMatrixList& list = lists[static_cast<std::size_t>(listIndex)];
  // Vertical tab and form feed mark where a round or a square group was cut out.
  const QChar normalMark(u'\v'), squareMark(u'\f');
  QString result = text;
  for (const TMatrix& row : list.matrix) {
    // Round and square groups are kept apart so each placeholder gets back a group of its own kind.
    QStringList normal, square;
    // Groups are cut and restored around every row, so each row sees the shielded text while the
    // next row starts again from the text with its groups back.
    if (list.ignore_normal) result = CutBracketGroups(result, u'(', u')', normal, normalMark);
    if (list.ignore_square) result = CutBracketGroups(result, u'[', u']', square, squareMark);
    // A plain row with empty search text is skipped, and is_case decides whether a plain match is
    // case-sensitive.
    if (row.is_regex)
      result = RegexReplace(result, row.this_, row.with_this, true);
    else if (!row.this_.isEmpty())
      result.replace(row.this_, row.with_this, row.is_case ? Qt::CaseSensitive : Qt::CaseInsensitive);
    // Square groups were cut last and may hold round placeholders, so they go back first.
    result = RestoreGroups(result, square, squareMark);
    result = RestoreGroups(result, normal, normalMark);
  }
  return result;
}

QString RemoveBrackets(const QString& text, QChar open, QChar close, bool removeIncomplete, bool removeComplete) {
  QString result = text;
  // Each leftmost open bracket is removed together with the first close after it and everything
  // between, repeating while both are found. Nesting is not tracked, so "((x))" leaves ")".
  if (removeComplete) {
    for (;;) {
      const qsizetype o = result.indexOf(open);
      if (o < 0) break;
      const qsizetype c = result.indexOf(close, o + 1);
      if (c < 0) break;
      result.remove(o, c - o + 1);
    }
    if (removeIncomplete) {
      // With both flags, the text is cut at the first open bracket left over: "a (b) (c" gives "a
      // ".
      const qsizetype o = result.indexOf(open);
      if (o >= 0) result.truncate(o);
    }
  } else if (removeIncomplete) {
    // Without removeComplete, only a trailing unclosed group is cut, that is, the last open
    // bracket when no close follows it: "a (b) (c" gives "a (b) ".
    const qsizetype o = result.lastIndexOf(open);
    if (o >= 0 && o > result.lastIndexOf(close)) result.truncate(o);
  }
  return result;
}

// Each group, from an open bracket to the first close after it, is appended to groups and replaced
// by one placeholder. So "x (a) (b)" becomes two placeholders, with groups "(a)" and "(b)". An
// open bracket with no close after it ends the loop and stays in the text.
QString CutBracketGroups(const QString& text, QChar open, QChar close, QStringList& groups, QChar placeholder) {
  QString result = text;
  for (;;) {
    const qsizetype o = result.indexOf(open);
    if (o < 0) break;
    const qsizetype c = result.indexOf(close, o + 1);
    if (c < 0) break;
    groups << result.mid(o, c - o + 1);
    result.replace(o, c - o + 1, QString(placeholder));
  }
  return result;
}

QString CleanFileName(const QString& text, const QString& replacement) {
  QString result = text;
  // A CR LF pair becomes one replacement, while a lone CR or LF stays.
  result.replace(QStringLiteral("\r\n"), replacement);
  QString cleaned;
  cleaned.reserve(result.size());
  for (const QChar c : result) {
    switch (c.unicode()) {
      case u'/': case u'\\': case u':': case u'*': case u'?': case u'<': case u'>': case u'|': case u'"':
        // The replacement may be empty, which drops the character, or longer than one character.
        cleaned += replacement;
        break;
      default:
        cleaned += c;
    }
  }
  // "." and ".." would name the folder itself or its parent: their dots are cleaned too.
  if (cleaned == QLatin1String(".") || cleaned == QLatin1String(".."))
    cleaned = replacement.repeated(cleaned.size());
  return cleaned;
}

QString CleanFileNameEx(const QString& text, const QString& replacement) {
  // Trailing dots are dropped after cleaning, so "track." gives "track".
  QString result = CleanFileName(text, replacement);
  qsizetype n = result.size();
  while (n > 0 && result[n - 1] == u'.') --n;
  result.truncate(n);
  return result;
}

QString IllegalCharReplacement() {
  const TgVars& g = gVars();
  // Action 1 gives a space, action 2 the user's replacement text, and any other value an empty
  // string, which makes CleanFileName drop illegal characters.
  switch (g.ren_illegal_action) {
    case 1:
      return QStringLiteral(" ");
    case 2:
      return g.ren_illegal_repl;
    default:
      return QString();
  }
}

QString PadNumber(const QString& text, int paddingIndex) { return FormatNumberPart(text, paddingIndex); }

// Padding is applied on both sides of the slash only when the index is below 5. With clean, only
// the part before the slash is kept, so "3/12" with index 1 gives "03", or "03/12" without clean.
// With index 5 or more and no clean, the text is returned as it is.
QString FormatTrackValue(const QString& text, int paddingIndex, bool clean) {
  if (text.isEmpty()) return text;
  const qsizetype slash = text.indexOf(u'/');
  if (slash < 0) return PadNumber(text, paddingIndex);
  if (clean) return PadNumber(text.left(slash), paddingIndex);
  if (paddingIndex < 5) return PadNumber(text.left(slash), paddingIndex) + u'/' + PadNumber(text.mid(slash + 1), paddingIndex);
  return text;
}

QString DurationText(std::int64_t seconds) {
  std::int64_t s = std::max<std::int64_t>(seconds, 0);
  QString text;
  // Hours appear only above 3600 seconds, so exactly 3600 shows as "60:00" while 3661 shows as
  // "1:01:01". Negative input counts as 0.
  if (s > 3600) {
    text = QString::number(s / 3600) + u':';
    s %= 3600;
  }
  return text + TwoDigits(s / 60) + u':' + TwoDigits(s % 60);
}

QString DurationTextMs(std::int64_t ms) {
  ms = std::max<std::int64_t>(ms, 0);
  // The millisecond part in frames of 1/75 s, rounded; 74 is the last frame of a second.
  const std::int64_t frames = std::min<std::int64_t>(((ms % 1000) * 75 + 500) / 1000, 74);
  // For 1999 ms, the 999 ms round to frame 75, capped to 74, giving "00:01:74".
  return DurationText(ms / 1000) + u':' + TwoDigits(frames);
}

std::int64_t DurationValue(const QString& text) {
  // Reads "m:s" or "h:m:s" as seconds, multiplying the total by 60 before adding each part:
  // "1:02:03" gives 3723. Any other count of parts gives 0, and a part that is not a number counts
  // as 0.
  const QStringList parts = text.split(u':');
  if (parts.size() != 2 && parts.size() != 3) return 0;
  std::int64_t total = 0;
  for (const QString& part : parts) {
    bool ok = false;
    const qlonglong n = part.trimmed().toLongLong(&ok);
    total = total * 60 + (ok ? n : 0);
  }
  return total;
}

QString HtmlDecode(const QString& text, bool stripTags) {
  QString result;
  if (stripTags) {
    result.reserve(text.size());
    qsizetype i = 0;
    // Everything from each "<" to the next ">" is dropped. A "<" with no ">" after it keeps the
    // rest of the text as it is.
    while (i < text.size()) {
      const qsizetype open = text.indexOf(u'<', i);
      const qsizetype close = open < 0 ? -1 : text.indexOf(u'>', open + 1);
      if (close < 0) {
        result += QStringView(text).mid(i);
        break;
      }
      result += QStringView(text).mid(i, open - i);
      i = close + 1;
    }
  } else {
    result = text;
  }
  // "&amp;" is replaced after the other entities, so "&amp;lt;" becomes "&lt;" and not "<".
  // "&nbsp;" becomes nothing, and the result is trimmed.
  static const char* const kEntities[][2] = {{"&apos;", "'"}, {"&quot;", "\""}, {"&gt;", ">"}, {"&lt;", "<"},
                                             {"&amp;", "&"}, {"&mdash;", "-"}, {"&nbsp;", ""}};
  for (const auto& entity : kEntities)
    result.replace(QLatin1String(entity[0]), QLatin1String(entity[1]), Qt::CaseInsensitive);
  return result.trimmed();
}

QString HtmlEncode(const QString& text) {
  QString result = text;
  // "&" goes first so that the ampersands of the entities added next are not escaped again. The
  // trim drops leading and trailing spaces.
  result.replace(u'&', QLatin1String("&amp;"));
  result.replace(u'"', QLatin1String("&quot;"));
  result.replace(u'>', QLatin1String("&gt;"));
  result.replace(u'<', QLatin1String("&lt;"));
  return result.trimmed();
}

QString HtmlEncodeEx(const QString& text) {
  QString result = HtmlEncode(text);
  // Every "-" becomes "&mdash;", the counterpart of HtmlDecode mapping "&mdash;" to "-".
  result.replace(u'\'', QLatin1String("&apos;"));
  result.replace(u'-', QLatin1String("&mdash;"));
  return result;
}

QByteArray UrlEncode(const QString& text) {
  QByteArray out;
  out.reserve(text.size() * 3);
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = CharLength(text, i);
    const QByteArray utf8 = QStringView(text).mid(i, n).toUtf8();
    // Only a single code unit can be reserved, and it becomes an upper-case %XX for each of its
    // UTF-8 bytes: a space gives "%20" and 0xE9 gives "%C3%A9". Surrogate pairs and all other
    // characters are copied as raw UTF-8.
    if (n == 1 && UrlReserved(text[i].unicode())) {
      for (const char b : utf8) {
        out += '%';
        out += QByteArray::number(static_cast<unsigned char>(b), 16).toUpper().rightJustified(2, '0');
      }
    } else {
      out += utf8;
    }
    i += n;
  }
  return out;
}

QString WrapText(const QString& text, int width) {
  // Line breaks go; where one stood between two words a space keeps them apart.
  QString flat;
  flat.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\r' && c != u'\n') {
      flat += c;
      continue;
    }
    // A CR LF pair counts as one break. A space is added only between two non-space characters, so
    // "a\nb" and "a \nb" both give "a b".
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    if (!flat.isEmpty() && !flat.back().isSpace() && i + 1 < text.size() && !text[i + 1].isSpace() &&
        text[i + 1] != u'\r' && text[i + 1] != u'\n')
      flat += u' ';
  }
  // A width below 1 returns the flattened text unwrapped.
  if (width < 1) return flat;
  // Greedy wrap: a line breaks after the last space, tab or "-" that keeps it within width; a word
  // longer than the width stays whole on its own line.
  QString result;
  qsizetype lineStart = 0;
  // For example, "ab cd ef" with width 5 breaks at the space at index 5, giving "ab cd", a
  // newline, then "ef".
  while (flat.size() - lineStart > width) {
    qsizetype breakAt = -1;  // index of the break character ending the line
    // The scan starts at lineStart + width, so a space there still ends a line of exactly width
    // characters. A hyphen there is not taken, because keeping it would make the line one
    // character longer than width.
    for (qsizetype i = lineStart + width; i > lineStart; --i) {
      const QChar c = flat[i];
      if (c == u' ' || c == u'\t' || (c == u'-' && i < lineStart + width)) {
        breakAt = c == u'-' ? i + 1 : i;  // a hyphen stays on its line, a space is dropped
        break;
      }
    }
    if (breakAt < 0) {
      // No break within the width: break after the word, at the next break character.
      qsizetype i = lineStart + width + 1;
      while (i < flat.size() && flat[i] != u' ' && flat[i] != u'\t' && flat[i] != u'-') ++i;
      // When no break character follows the long word, the rest becomes the last line.
      if (i >= flat.size()) break;
      breakAt = flat[i] == u'-' ? i + 1 : i;
    }
    result += QStringView(flat).mid(lineStart, breakAt - lineStart);
    result += u'\n';
    lineStart = breakAt;
    while (lineStart < flat.size() && (flat[lineStart] == u' ' || flat[lineStart] == u'\t')) ++lineStart;
  }
  result += QStringView(flat).mid(lineStart);
  return result;
}

bool IsValidVorbisName(QString* name) {
  *name = Upper(name->trimmed());
  for (const QChar c : *name)
    if (c.unicode() < 32 || c.unicode() > 96 || c == u'=') return false;
  return true;
}

bool IsValidApeKey(QString* key) {
  *key = key->trimmed();
  if (key->size() < 2) return false;
  for (const QChar c : *key) {
    const char16_t u = c.unicode();
    const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' ||
                    u == u'\\' || u == u' ';
    if (!ok) return false;
  }
  for (const char* reserved : {"ID3", "TAG", "OggS", "MP+"})
    if (key->compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0) return false;
  return true;
}

QString LastFolder(const QString& path) {
  QString p = path;
  while (p.endsWith(u'/')) p.chop(1);
  return p.mid(p.lastIndexOf(u'/') + 1);
}

QString FileNameWithoutExt(const QString& path, bool keepFolder) {
  const qsizetype slash = path.lastIndexOf(u'/');
  const qsizetype dot = path.lastIndexOf(u'.');
  // A dot counts as the extension only after the last slash: "a.b/c" gives "c". keepFolder keeps
  // the path up to the extension, and otherwise only the name after the last slash is kept.
  const qsizetype end = dot > slash ? dot : path.size();
  return keepFolder ? path.left(end) : path.mid(slash + 1, end - slash - 1);
}

int LastPos(const QString& sub, const QString& text) {
  // The result is the 1-based position of the last occurrence, or 0 when sub is empty or absent:
  // "b" in "abcb" gives 4.
  if (sub.isEmpty()) return 0;
  return static_cast<int>(text.lastIndexOf(sub) + 1);
}

namespace {

// The Soundex digit of a character: 0 for vowels, Y and anything that is no letter, -1 for H and W.
int SoundexCode(QChar ch) {
  char16_t c = ch.unicode();
  if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  switch (c) {
    case u'B': case u'F': case u'P': case u'V': return 1;
    case u'C': case u'G': case u'J': case u'K': case u'Q': case u'S': case u'X': case u'Z': return 2;
    case u'D': case u'T': return 3;
    case u'L': return 4;
    case u'M': case u'N': return 5;
    case u'R': return 6;
    case u'H': case u'W': return -1;
    default: return 0;
  }
}

}  // namespace

QString Soundex(const QString& text, int length) {
  if (text.isEmpty()) return QString();
  // The first character is kept, with ASCII lower case raised.
  QChar first = text.at(0);
  if (first.unicode() >= u'a' && first.unicode() <= u'z') first = QChar(char16_t(first.unicode() - u'a' + u'A'));
  QString code(first);
  int last = SoundexCode(first);
  for (qsizetype i = 1; i < text.size(); ++i) {
    const int e = SoundexCode(text.at(i));
    // A digit is appended only when it differs from the last code. A vowel (0) resets the last
    // code so a digit can repeat, while H and W (-1) leave it alone. "Robert" with length 4 gives
    // "R163", and "Ashcraft" gives "A261".
    if (e > 0 && e != last) {
      code += QChar(char16_t(u'0' + e));
      if (code.size() == length) break;
    }
    if (e != -1) last = e;
  }
  while (code.size() < length) code += u'0';
  return code;
}

}  // namespace zeb
