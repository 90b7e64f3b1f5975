/*
 * Implements the script standard library: `RegisterStandardLibrary` registers the classes,
 * constants and free routines that scripts call, and hands the rest to `RegisterMoreRoutines`.
 * Script objects are host-side `TStringListObject` and stream objects, reached through the casters
 * `SL` and `ST`, which raise `EInvalidCast` on the wrong kind. Every failure is thrown through
 * `Raise` as a `TScriptError` that carries a script exception class name. A string list bound to a
 * control is refreshed from its control in `SL` before each use, and each `TStrings` method and
 * property write is wrapped so that `Publish` pushes any change back to the control. Conversions,
 * formatting and dates follow Pascal run-time conventions, with `TDateTime` held as days since
 * 1899-12-30.
 */
#include "script/engine/script_stdlib.h"

#include "app/base/codec.h"
#include "app/base/safe_file.h"
#include "script/engine/script_engine.h"
#include "script/engine/script_internal.h"
#include "script/engine/script_compiler.h"
#include "script/engine/script_runtime.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace zeb {

namespace {

using V = TScriptValue;

// Every library failure goes through here: the message and the script exception class name (such
// as "EConvertError") are thrown together, so a script's except block can match on the class.
[[noreturn]] void Raise(const QString& cls, const QString& msg) { throw TScriptError{msg, cls}; }

// ---- string lists ----

class TStringListObject : public TScriptObject {
public:
  using TScriptObject::TScriptObject;
  // The list's contents; for a bound list they are overwritten from Pull each time SL hands the
  // list out.
  QStringList Items;
  // When true, Add inserts at the binary-search position and drops duplicates, IndexOf searches by
  // halves, and Insert raises.
  bool Sorted = false;
  // Picks how Compare treats case, which drives Sort, Find, IndexOf and IndexOfName alike; with
  // the default false, "abc" and "ABC" compare equal.
  bool CaseSensitive = false;
  // Used by the DelimitedText property; CommaText always uses ',' whatever this holds.
  QChar Delimiter = u',';
  // Wraps items that need quoting in DelimitedText and is doubled inside them.
  QChar QuoteChar = u'"';
  // A list standing for the lines of a control (see NewBoundStrings); it belongs to the control,
  // so the script's Free leaves it alone.
  std::function<QStringList()> Pull;
  // Takes the new lines to the control; only Publish calls it.
  std::function<void(const QStringList&)> Push;
  QStringList Shown;  // what the control shows, as of the last pull or push

  // A list with either callback set is never released here, so the script's Free is a no-op for
  // bound lists.
  void Release() override {
    if (!Pull && !Push) TScriptObject::Release();
  }
  // Shows the list in its control when the script changed it.
  void Publish() {
    // Comparing against Shown skips the push when nothing changed, as after a Count read or an
    // IndexOf call on a bound list.
    if (!Push || Items == Shown) return;
    Push(Items);
    // Shown now matches the control, so the next Publish compares against what was pushed.
    Shown = Items;
  }

  // Negative, zero or positive as in QString::compare; every ordering and equality test in the
  // list uses this.
  int Compare(const QString& a, const QString& b) const {
    return QString::compare(a, b, CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
  }
  // Valid indices are 0..Count-1; anything else raises EStringListError naming the index.
  void CheckIndex(int64_t i) const {
    if (i < 0 || i >= Items.size()) Raise(QStringLiteral("EStringListError"), QStringLiteral("List index out of bounds (%1)").arg(i));
  }
  // position where s belongs in a sorted list; found tells whether it is there already
  qsizetype Find(const QString& s, bool* found) const {
    // Lower-bound binary search, which needs Items sorted under Compare. Example: Items
    // ["a","c","e"] and s "d": mid 1 "c" < "d" gives lo=2; mid 2 "e" is not less, so hi=2; the
    // result is 2 with found false.
    qsizetype lo = 0, hi = Items.size();
    while (lo < hi) {
      qsizetype mid = (lo + hi) / 2;
      if (Compare(Items[mid], s) < 0) lo = mid + 1;
      else hi = mid;
    }
    *found = lo < Items.size() && Compare(Items[lo], s) == 0;
    return lo;
  }
  // Returns the index where the string now sits, or, in a sorted list, the index of the equal item
  // already there.
  int64_t Add(const QString& s) {
    if (!Sorted) {
      Items.append(s);
      return Items.size() - 1;
    }
    bool found;
    qsizetype at = Find(s, &found);
    if (found) return at;  // duplicates are ignored in a sorted list
    // Inserting at Find's position keeps the sorted order without a re-sort.
    Items.insert(at, s);
    return at;
  }
  // A sorted list uses Find; an unsorted one scans. Both return -1 when there is no match.
  int64_t IndexOf(const QString& s) const {
    if (Sorted) {
      bool found;
      qsizetype at = Find(s, &found);
      return found ? at : -1;
    }
    // Linear scan that returns the first match, so with duplicates the lowest index wins.
    for (qsizetype i = 0; i < Items.size(); ++i)
      if (Compare(Items[i], s) == 0) return i;
    return -1;
  }
  // stable_sort keeps items that compare equal (such as "a" and "A" when case-insensitive) in
  // their present relative order.
  void Sort() {
    std::stable_sort(Items.begin(), Items.end(), [this](const QString& a, const QString& b) { return Compare(a, b) < 0; });
  }
  // Each item is followed by "\n", so an empty list gives "" and ["a","b"] gives "a\nb\n".
  QString Text() const {
    QString t;
    for (const QString& s : Items) t += s + u'\n';
    return t;
  }
  // Splits at LF, CR or CRLF and passes each line through Add, so a sorted list sorts the lines
  // and drops duplicates. A final line break adds no empty item: "a\r\nb\n" gives ["a","b"].
  void SetText(const QString& t) {
    Items.clear();
    qsizetype i = 0, n = t.size();
    while (i < n) {
      qsizetype j = i;
      while (j < n && t[j] != u'\n' && t[j] != u'\r') ++j;
      Add(t.mid(i, j - i));
      // CR followed by LF counts as one break, but LF followed by CR counts as two: "a\n\rb" gives
      // ["a","","b"].
      if (j < n && t[j] == u'\r') ++j;
      if (j < n && t[j] == u'\n') ++j;
      i = j;
    }
  }
  // An item is quoted when it is empty, contains QuoteChar or the delimiter, or has any character
  // at or below space. With the defaults, ["a b","c",""] gives "a b" in quotes, then ,c, then an
  // empty quoted pair.
  QString DelimitedText(QChar delim) const {
    QString out;
    for (qsizetype i = 0; i < Items.size(); ++i) {
      const QString& s = Items[i];
      bool quote = s.isEmpty() || s.contains(QuoteChar) || s.contains(delim);
      for (QChar ch : s) quote |= ch.unicode() <= u' ';
      if (i) out += delim;
      if (quote) {
        QString q = s;
        // Embedded quote characters are doubled, so a"b becomes "a""b" in quotes.
        q.replace(QuoteChar, QString(2, QuoteChar));
        out += QuoteChar + q + QuoteChar;
      } else {
        out += s;
      }
    }
    return out;
  }
  // Leading blanks are skipped. A quoted item runs to an unpaired quote with doubled quotes
  // collapsed; an unquoted item ends at a blank or the delimiter. Example: a, "b,c" ,d gives
  // ["a","b,c","d"], and "a b" gives ["a","b"], because the text after the blank starts a new
  // item.
  void SetDelimitedText(const QString& t, QChar delim) {
    Items.clear();
    qsizetype p = 0, n = t.size();
    // Blanks are codes 1..32; code 0 is excluded here because it ends parsing further down.
    auto blank = [&](qsizetype k) { return k < n && t[k].unicode() >= 1 && t[k].unicode() <= u' '; };
    while (blank(p)) ++p;
    while (p < n) {
      QString s;
      if (t[p] == QuoteChar) {
        ++p;
        while (p < n) {
          if (t[p] == QuoteChar) {
            // A doubled quote inside a quoted item yields one quote character and parsing stays
            // inside the item.
            if (p + 1 < n && t[p + 1] == QuoteChar) { s += QuoteChar; p += 2; continue; }
            ++p;
            break;
          }
          s += t[p++];
        }
      } else {
        qsizetype s0 = p;
        while (p < n && t[p].unicode() > u' ' && t[p] != delim) ++p;
        s = t.mid(s0, p - s0);
      }
      Add(s);
      while (blank(p)) ++p;
      if (p < n && t[p] == delim) {
        // A delimiter as the last character adds a trailing empty item: "a," gives ["a",""].
        if (p + 1 == n) Add(QString());
        // Skips the delimiter and any blanks after it. With "a,,b" the next pass meets the second
        // ',' at once, adds an empty item, and the result is ["a","","b"].
        do ++p; while (blank(p));
      } else if (p < n && t[p].unicode() > u' ' && t[p] != QuoteChar) {
        // text right after a closing quote: continues as the next item
      } else if (p < n && t[p].unicode() == 0) {
        // A NUL character stops parsing, and everything after it is dropped.
        break;
      }
    }
  }
  // Matches the first item whose text before its first '=' equals name under Compare, so "Key=Val"
  // matches "key" when case-insensitive. Items without '=' never match.
  qsizetype IndexOfName(const QString& name) const {
    for (qsizetype i = 0; i < Items.size(); ++i) {
      qsizetype eq = Items[i].indexOf(u'=');
      if (eq >= 0 && Compare(Items[i].left(eq), name) == 0) return i;
    }
    return -1;
  }
};

// Every TStrings entry point gets its list through here. For a bound list, the control's current
// lines are pulled into both Items and Shown first, so edits start from what the control shows.
TStringListObject* SL(TScriptObject* o) {
  auto* s = dynamic_cast<TStringListObject*>(o);
  if (!s) Raise(QStringLiteral("EInvalidCast"), QStringLiteral("Not a string list"));
  if (s->Pull) s->Items = s->Shown = s->Pull();
  return s;
}

// Checks in this order: a UTF-8 BOM, which is stripped; a UTF-16LE BOM, where the halving drops an
// odd trailing byte; strict UTF-8 without a BOM; and finally DecodeAnsi.
QString DecodeText(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  if (bytes.startsWith("\xFF\xFE"))
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  QString s;
  if (DecodeUtf8Strict(bytes, &s)) return s;
  return DecodeAnsi(bytes);
}

// A file that cannot be opened raises EFOpenError with its path.
QByteArray ReadWholeFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) Raise(QStringLiteral("EFOpenError"), QStringLiteral("Cannot open file \"%1\"").arg(path));
  return f.readAll();
}

// The error text from SafeWriteFile is collected, but the raised EFCreateError message only names
// the path.
void WriteWholeFile(const QString& path, const QByteArray& bytes) {
  QString err;
  if (!SafeWriteFile(path, bytes, &err))
    Raise(QStringLiteral("EFCreateError"), QStringLiteral("Cannot create file \"%1\"").arg(path));
}

// ---- streams ----
// Strings carry bytes one per character (codes 0..255) when read from or written to streams.

QByteArray BytesOf(const QString& s, int64_t count) {
  // Count is clamped to 0..Length, and characters above 255 become '?'. Example: BytesOf("hé€", 5)
  // gives 3 bytes: 'h', 0xE9, '?'.
  qsizetype n = qsizetype(std::clamp<int64_t>(count, 0, s.size()));
  QByteArray b(n, '\0');
  for (qsizetype i = 0; i < n; ++i) {
    char16_t c = s[i].unicode();
    b[i] = char(c < 256 ? c : '?');
  }
  return b;
}

// Upper bound, 2^31 bytes, on contents kept in memory (memory streams and fmCreate file streams).
constexpr int64_t kMaxStreamSize = int64_t(1) << 31;

// Base of both stream kinds. Pos is the shared cursor that Read, Write, Size changes and Seek all
// move.
class TStreamObject : public TScriptObject {
public:
  using TScriptObject::TScriptObject;
  // For file streams opened on disk, this is the file's size; for memory-backed streams, it is the
  // buffer's size.
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t n) = 0;
  // Returns at most n bytes from Pos and advances Pos by the number returned.
  virtual QByteArray Read(int64_t n) = 0;
  // Returns false when the size cap or the file write fails; the script methods turn false into
  // EStreamError.
  virtual bool Write(QByteArrayView b) = 0;
  int64_t Pos = 0;
  // Negative positions become 0. Positions past the end are allowed, and a later Write fills the
  // gap with zeros.
  void Seek(int64_t p) { Pos = std::max<int64_t>(0, p); }
};

class TMemStreamObject : public TStreamObject {
public:
  using TStreamObject::TStreamObject;
  // The stream's whole contents; hosts can reach it through ScriptMemoryStreamData.
  QByteArray Data;
  int64_t Size() override { return Data.size(); }
  // Grows with zero bytes or truncates, and pulls Pos back to the new end when it lay beyond it.
  void SetSize(int64_t n) override {
    if (n < 0 || n > kMaxStreamSize) Raise(QStringLiteral("EStreamError"), QStringLiteral("Invalid stream size"));
    Data.resize(qsizetype(n), '\0');
    if (Pos > n) Pos = n;
  }
  QByteArray Read(int64_t n) override {
    // Empty result at or past the end, or for a count of zero or less.
    if (Pos >= Data.size() || n <= 0) return {};
    int64_t k = std::min<int64_t>(n, Data.size() - Pos);
    QByteArray r = Data.mid(qsizetype(Pos), qsizetype(k));
    Pos += k;
    return r;
  }
  bool Write(QByteArrayView b) override {
    // The cap is checked before any resize, so on false the stream is unchanged.
    if (Pos + b.size() > kMaxStreamSize) return false;
    // Writing after a Seek past the end zero-fills the gap. Example: Size 2, Pos 5, writing 3
    // bytes gives Size 8, with bytes 2..4 zero.
    if (Pos + b.size() > Data.size()) Data.resize(qsizetype(Pos + b.size()), '\0');
    std::copy(b.begin(), b.end(), Data.begin() + qsizetype(Pos));
    Pos += b.size();
    return true;
  }
  // Drops the buffer before the object itself is released.
  void Release() override {
    Data.clear();
    TScriptObject::Release();
  }
};

// A file stream. A file created with fmCreate is built in memory and written safely (a "~" file
// renamed over the target) when the stream is freed; other modes work on the file directly.
class TFileStreamObject : public TStreamObject {
public:
  using TStreamObject::TStreamObject;
  // Closing without reporting means an fmCreate stream that was never freed is still written when
  // destroyed, and a failure goes unnoticed.
  ~TFileStreamObject() override { Close(false); }
  QString Path;
  // True for fmCreate: all contents live in Buffer until Close and File is never opened.
  bool Created = false;
  // Set only once the constructor succeeds; Close clears it, so the write or close happens at most
  // once.
  bool Open = false;
  QByteArray Buffer;
  QFile File;

  int64_t Size() override { return Created ? Buffer.size() : File.size(); }
  void SetSize(int64_t n) override {
    // Memory-backed contents are capped at kMaxStreamSize; an on-disk file only has to stay below
    // INT64_MAX / 2.
    if (n < 0 || n > (Created ? kMaxStreamSize : INT64_MAX / 2)) Raise(QStringLiteral("EStreamError"), QStringLiteral("Invalid stream size"));
    if (Created) Buffer.resize(qsizetype(n), '\0');
    else if (!File.resize(n)) Raise(QStringLiteral("EStreamError"), QStringLiteral("Cannot change the size of \"%1\"").arg(Path));
    if (Pos > n) Pos = n;
  }
  QByteArray Read(int64_t n) override {
    if (n <= 0) return {};
    if (Created) {
      if (Pos >= Buffer.size()) return {};
      int64_t k = std::min<int64_t>(n, Buffer.size() - Pos);
      QByteArray r = Buffer.mid(qsizetype(Pos), qsizetype(k));
      Pos += k;
      return r;
    }
    // An on-disk read seeks to Pos each time and asks for no more than remains in the file, so
    // reading at or past the end gives empty.
    if (!File.seek(Pos)) return {};
    QByteArray r = File.read(std::min<int64_t>(n, std::max<int64_t>(0, File.size() - Pos)));
    Pos += r.size();
    return r;
  }
  bool Write(QByteArrayView b) override {
    if (Created) {
      if (Pos + b.size() > kMaxStreamSize) return false;
      if (Pos + b.size() > Buffer.size()) Buffer.resize(qsizetype(Pos + b.size()), '\0');
      std::copy(b.begin(), b.end(), Buffer.begin() + qsizetype(Pos));
      Pos += b.size();
      return true;
    }
    // A file opened read-only (fmOpenRead) is not writable, so the write returns false and the
    // caller raises.
    if (!File.isWritable() || !File.seek(Pos)) return false;
    qint64 w = File.write(b.data(), b.size());
    // A partial write still advances Pos by what was written, but it reports failure.
    if (w > 0) Pos += w;
    return w == b.size();
  }
  // With report true (Free's path), a failure raises EFCreateError; with false (Release and the
  // destructor), it only returns false.
  bool Close(bool report) {
    if (!Open) return true;
    Open = false;
    bool ok = true;
    if (Created) {
      // An fmCreate stream's contents reach the disk only here, through SafeWriteFile.
      ok = SafeWriteFile(Path, Buffer);
      Buffer.clear();
    } else {
      ok = File.flush();
      File.close();
    }
    if (!ok && report) Raise(QStringLiteral("EFCreateError"), QStringLiteral("Cannot write file \"%1\"").arg(Path));
    return ok;
  }
  // Free calls Close(true) before Release, so by the time this runs Open is false and this Close
  // returns at once.
  void Release() override {
    Close(false);
    TScriptObject::Release();
  }
};

// Stream counterpart of SL: wrong kinds raise EInvalidCast.
TStreamObject* ST(TScriptObject* o) {
  auto* s = dynamic_cast<TStreamObject*>(o);
  if (!s) Raise(QStringLiteral("EInvalidCast"), QStringLiteral("Not a stream"));
  return s;
}

// ---- conversions ----

bool ParseInt(const QString& text, int64_t* out) {
  // Accepts leading characters at or below space, an optional sign, then "$" or "0x" hex or plain
  // decimal digits; trailing text fails. Examples: " -42" gives -42, "$FF" gives 255, "-0x10"
  // gives -16, "12 " fails.
  QString s = text;
  qsizetype i = 0;
  while (i < s.size() && s[i].unicode() <= u' ') ++i;
  s = s.mid(i);
  bool neg = false;
  if (s.startsWith(u'-') || s.startsWith(u'+')) {
    neg = s.startsWith(u'-');
    s = s.mid(1);
  }
  bool ok = false;
  quint64 v;
  // Hex text is handed to toULongLong with base 16, which decides validity.
  if (s.startsWith(u'$')) v = s.mid(1).toULongLong(&ok, 16);
  else if (s.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) v = s.mid(2).toULongLong(&ok, 16);
  else {
    // Only ASCII digits pass, so "1e3" or "1.0" fails before conversion.
    for (QChar c : s)
      if (c < u'0' || c > u'9') return false;
    v = s.toULongLong(&ok, 10);
    // Decimal range is up to INT64_MAX, or one more when negative: "-9223372036854775808" gives
    // INT64_MIN, while "9223372036854775808" fails.
    if (ok && v > quint64(INT64_MAX) + (neg ? 1 : 0)) ok = false;
  }
  // A sign or prefix with nothing after it, such as "-" or "$", fails here.
  if (!ok || s.isEmpty()) return false;
  *out = neg ? int64_t(0 - v) : int64_t(v);
  return true;
}

bool ParseFloat(const QString& text, double* out) {
  QString s = text.trimmed();
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) return false;
  bool ok = false;
  *out = s.toDouble(&ok);
  return ok;
}

// Strips every character with code at or below 32, control characters included, but no other
// Unicode spaces.
QString PascalTrim(const QString& s, bool left, bool right) {
  qsizetype a = 0, b = s.size();
  if (left) while (a < b && s[a].unicode() <= u' ') ++a;
  if (right) while (b > a && s[b - 1].unicode() <= u' ') --b;
  return s.mid(a, b - a);
}

// Only ASCII letters change case, so "é" stays as it is; the Ansi routines use the full Unicode
// mapping instead.
QString AsciiCase(QString s, bool upper) {
  for (QChar& c : s) {
    if (upper && c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    else if (!upper && c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  }
  return s;
}

// Both sides are uppercased in ASCII and then compared by UTF-16 code unit. Only the sign of the
// result carries meaning: CompareText("a", "B") is negative.
int AsciiCompareText(const QString& a, const QString& b) {
  QString x = AsciiCase(a, true), y = AsciiCase(b, true);
  return QString::compare(x, y, Qt::CaseSensitive);
}

// Never truncates: a string already at or above width comes back unchanged. left=true pads on the
// right, giving left justification.
QString Pad(const QString& s, int width, bool left) {
  if (s.size() >= width) return s;
  QString fill(width - s.size(), u' ');
  return left ? s + fill : fill + s;
}

// Inserts a comma before each group of three digits counted from the right. Example: "1234567"
// gets commas after i=0 and i=3, giving "1,234,567"; "123" is unchanged.
QString GroupThousands(const QString& digits) {
  QString out;
  qsizetype n = digits.size();
  for (qsizetype i = 0; i < n; ++i) {
    out += digits[i];
    if ((n - i - 1) % 3 == 0 && i < n - 1) out += u',';
  }
  return out;
}

// Every bad specifier or mismatched argument in Format raises this one EConvertError, with the
// whole format string in the message.
[[noreturn]] void FormatError(const QString& fmt) {
  Raise(QStringLiteral("EConvertError"), QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
}

// Copies text and expands each %[index:][-][width][.prec]type specifier. Arguments come from a
// single cursor, next; an index: prefix moves the cursor, and later specifiers continue from
// there. Example: Format('%1:s %0:s', ['a','b']) gives "b a".
QString PascalFormat(const QString& fmt, const TScriptArray* args) {
  QString out;
  size_t next = 0;
  // When Args is not an array it counts as empty, so any specifier then raises.
  const size_t nargs = args ? args->Items.size() : 0;
  qsizetype i = 0, n = fmt.size();
  // Reads either '*', which takes the next Int argument, or decimal digits; both are clamped to
  // 1<<20. Returns whether anything was read.
  auto number = [&](int* v) {
    bool any = false;
    *v = 0;
    if (i < n && fmt[i] == u'*') {
      ++i;
      // '*' needs an Int argument at the cursor and consumes it.
      if (next >= nargs || args->Items[next].k != V::Int) FormatError(fmt);
      *v = int(std::clamp<int64_t>(args->Items[next++].i, 0, 1 << 20));
      return true;
    }
    while (i < n && fmt[i].isDigit()) {
      *v = std::min(*v * 10 + (fmt[i].unicode() - u'0'), 1 << 20);
      ++i;
      any = true;
    }
    return any;
  };
  while (i < n) {
    QChar c = fmt[i++];
    if (c != u'%') { out += c; continue; }
    // "%%" emits a single '%' and consumes no argument.
    if (i < n && fmt[i] == u'%') { out += u'%'; ++i; continue; }
    int width = 0, prec = -1, index;
    bool left = false;
    // Digits not followed by ':' are re-read as the width: for "%5d", i goes back to save and 5
    // becomes the width.
    qsizetype save = i;
    if (number(&index) && i < n && fmt[i] == u':') { next = size_t(index); ++i; }
    else i = save;
    if (i < n && fmt[i] == u'-') { left = true; ++i; }
    number(&width);
    // A '.' with no digits after it gives precision 0.
    if (i < n && fmt[i] == u'.') { ++i; int p; number(&p); prec = p; }
    // A specifier that runs off the end of the format has no type letter and raises.
    if (i >= n) FormatError(fmt);
    QChar type = fmt[i++].toLower();
    if (next >= nargs) FormatError(fmt);
    const V& a = args->Items[next++];
    QString s;
    switch (type.unicode()) {
      case u'd': case u'u': case u'x': {
        if (a.k != V::Int) FormatError(fmt);
        int64_t v = a.i;
        // 'x' prints the 64-bit two's-complement pattern (-1 gives sixteen F's), and 'u' keeps
        // only the low 32 bits (-1 gives 4294967295).
        if (type == u'x') s = QString::number(quint64(v), 16).toUpper();
        else if (type == u'u') s = QString::number(quint64(v) & 0xFFFFFFFFu);
        else s = QString::number(v < 0 ? quint64(0 - uint64_t(v)) : quint64(v));
        if (prec > 0 && s.size() < prec) s = QString(prec - s.size(), u'0') + s;
        if (type == u'd' && v < 0) s = u'-' + s;
        break;
      }
      case u'f': case u'n': case u'e': case u'g': {
        if (a.k != V::Float && a.k != V::Int) FormatError(fmt);
        double d = a.AsFloat();
        // 'f' defaults to 2 decimals, capped at 18. For 'e', precision counts significant digits,
        // so one digit comes before the point and prec-1 after (default 14 after). 'g' ignores
        // precision.
        if (type == u'f') s = QString::number(d, 'f', prec < 0 ? 2 : std::min(prec, 18));
        else if (type == u'e') s = QString::number(d, 'E', prec < 0 ? 14 : std::max(0, std::min(prec, 18) - 1));
        else if (type == u'g') s = FloatText(d);
        else {
          // 'n' groups the integer part of the magnitude and adds the sign after grouping: %.1n of
          // -1234.56 gives "-1,234.6".
          QString f = QString::number(std::fabs(d), 'f', prec < 0 ? 2 : std::min(prec, 18));
          qsizetype dot = f.indexOf(u'.');
          s = GroupThousands(dot < 0 ? f : f.left(dot)) + (dot < 0 ? QString() : f.mid(dot));
          if (d < 0) s = u'-' + s;
        }
        break;
      }
      case u's':
        // Only string values are accepted; any other kind raises.
        if (a.k == V::Str) s = a.s;
        else FormatError(fmt);
        // Precision truncates strings: %.2s of "abc" gives "ab".
        if (prec >= 0 && s.size() > prec) s.truncate(prec);
        break;
      default:
        FormatError(fmt);
    }
    // Padding comes last, so the width counts the sign, grouping commas and zero padding.
    out += Pad(s, width, left);
  }
  return out;
}

// TDateTime: days since 1899-12-30 with the time of day as the fraction.
const QDate kEpoch(1899, 12, 30);
// Whole days from kEpoch plus the milliseconds of the day as a fraction: 1900-01-01 12:00 gives
// 2.5.
double ToDateTime(const QDateTime& dt) {
  return double(kEpoch.daysTo(dt.date())) + double(dt.time().msecsSinceStartOfDay()) / 86400000.0;
}
QDateTime FromDateTime(double v) {
  // Non-finite values and values beyond ±3e6 days fall back to 0, the epoch itself.
  if (!std::isfinite(v) || std::fabs(v) > 3e6) v = 0;
  // Flooring keeps the fraction non-negative even below zero: -1.25 gives day -2 and fraction
  // 0.75, which is 1899-12-28 18:00.
  double day = std::floor(v);
  int ms = int(std::llround((v - day) * 86400000.0));
  // Rounding a fraction just below 1 can reach a full day, so it is held at the last millisecond.
  if (ms >= 86400000) ms = 86399999;
  return QDateTime(kEpoch.addDays(int64_t(day)), QTime::fromMSecsSinceStartOfDay(ms));
}

// Each run of one letter (any case) picks a field: y, m, d, h, n, s or z, with the run length
// choosing the form. Quoted text is copied literally, and other characters are copied one at a
// time. Month and day names are always English.
QString PascalFormatDateTime(const QString& fmt, double value) {
  QDateTime dt = FromDateTime(value);
  QDate d = dt.date();
  QTime t = dt.time();
  QLocale en(QLocale::English);
  QString out;
  qsizetype i = 0, n = fmt.size();
  // An 'm' run right after an 'h' run, with only non-letters between them, means minutes: "hh:mm"
  // prints minutes while "yyyy-mm" prints the month.
  bool lastWasHour = false;
  auto count = [&](QChar c) {
    qsizetype k = i;
    while (k < n && fmt[k].toLower() == c) ++k;
    return int(k - i);
  };
  auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  while (i < n) {
    QChar c = fmt[i].toLower();
    if (fmt[i] == u'"' || fmt[i] == u'\'') {
      QChar q = fmt[i++];
      while (i < n && fmt[i] != q) out += fmt[i++];
      // Skips the closing quote; an unclosed quote copies the rest of the format.
      ++i;
      continue;
    }
    int k = count(c);
    switch (c.unicode()) {
      case u'y':
        // One or two y's give a two-digit year; three or more give the full year.
        out += k <= 2 ? two(d.year() % 100) : QString::number(d.year());
        break;
      case u'm':
        // After an hour, "m" or "mm" means minutes. Otherwise four or more m's give the full month
        // name, three give the short name, and one or two give the number.
        if (lastWasHour && k <= 2) out += k == 2 ? two(t.minute()) : QString::number(t.minute());
        else if (k >= 4) out += en.monthName(d.month());
        else if (k == 3) out += en.monthName(d.month(), QLocale::ShortFormat);
        else out += k == 2 ? two(d.month()) : QString::number(d.month());
        break;
      case u'd':
        if (k >= 4) out += en.dayName(d.dayOfWeek());
        else if (k == 3) out += en.dayName(d.dayOfWeek(), QLocale::ShortFormat);
        else out += k == 2 ? two(d.day()) : QString::number(d.day());
        break;
      case u'h': out += k >= 2 ? two(t.hour()) : QString::number(t.hour()); break;
      case u'n': out += k >= 2 ? two(t.minute()) : QString::number(t.minute()); break;
      case u's': out += k >= 2 ? two(t.second()) : QString::number(t.second()); break;
      // Three or more z's give milliseconds padded to three digits; fewer give the plain number.
      case u'z': out += k >= 3 ? QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0')) : QString::number(t.msec()); break;
      default:
        // An unknown character is copied alone, so i advances by exactly one.
        k = 1;
        out += fmt[i];
        break;
    }
    if (c == u'h') lastWasHour = true;
    else if (c != u':' && c != u' ' && c.isLetter()) lastWasHour = false;
    i += k;
  }
  return out;
}

// A float made an Int64 (already rounded as the routine wants); not finite or out of range raises.
int64_t CheckedInt(double d) {
  // 9.2e18 lies just below INT64_MAX (about 9.22e18), so the cast stays in range; Trunc(1e19)
  // raises EInvalidOp.
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) Raise(QStringLiteral("EInvalidOp"), QStringLiteral("Invalid floating point operation"));
  return int64_t(d);
}

// Pos and AnsiPos; StrToIntDef and StrToInt64Def.
V PosOf(TScriptArgs& a) { return V::FromInt(a[0].s.isEmpty() ? 0 : a[1].s.indexOf(a[0].s) + 1); }
// Any parse failure returns the default. There is no narrowing to 32 bits, so StrToIntDef and
// StrToInt64Def behave alike.
V IntOrDefault(TScriptArgs& a) {
  int64_t v;
  return V::FromInt(ParseInt(a[0].s, &v) ? v : a[1].i);
}

// The routines of the run-time library that scripts written for other Pascal hosts use most.
template <typename Reg>
void RegisterMoreRoutines(TScriptEngine& e, const Reg& fn) {
  // ---- strings ----
  fn("function PosEx(const SubStr, S: string; Offset: Integer = 1): Integer;", [](TScriptArgs& a) {
    const int64_t from = a[2].i;
    // Offset is 1-based and must fall within 1..Length, or the result is 0. The result is 1-based,
    // and a miss gives -1 + 1 = 0.
    if (a[0].s.isEmpty() || from < 1 || from > a[1].s.size()) return V::FromInt(0);
    return V::FromInt(a[1].s.indexOf(a[0].s, qsizetype(from - 1)) + 1);
  });
  fn("function AnsiPos(const Substr, S: string): Integer;", PosOf);
  // Scans from the end and returns the 1-based position of the last character found in Delimiters:
  // ('.', "a.b.c") gives 4, and no match gives 0.
  fn("function LastDelimiter(const Delimiters, S: string): Integer;", [](TScriptArgs& a) {
    for (qsizetype i = a[1].s.size() - 1; i >= 0; --i)
      if (a[0].s.contains(a[1].s[i])) return V::FromInt(i + 1);
    return V::FromInt(0);
  });
  fn("function AnsiQuotedStr(const S: string; Quote: Char): string;", [](TScriptArgs& a) {
    // The quote character comes from its integer code, and copies of it inside S are doubled.
    const QChar q(char16_t(a[1].i));
    QString t = a[0].s;
    return V::FromStr(q + t.replace(q, QString(2, q)) + q);
  });
  fn("function UpCase(Ch: Char): Char;", [](TScriptArgs& a) {
    // Only ASCII a..z change; every other code comes back as it was.
    return V::FromInt(a[0].i >= 'a' && a[0].i <= 'z' ? a[0].i - 32 : a[0].i);
  });
  // LeftStr and MidStr lean on PascalCopy's clamping for counts and starts out of range.
  fn("function LeftStr(const AText: string; const ACount: Integer): string;",
     [](TScriptArgs& a) { return V::FromStr(PascalCopy(a[0].s, 1, a[1].i)); });
  fn("function RightStr(const AText: string; const ACount: Integer): string;", [](TScriptArgs& a) {
    // The count is clamped to 0..Length before copying from Length-n+1: ("hello", 3) copies from 3
    // and gives "llo".
    const int64_t n = std::min<int64_t>(std::max<int64_t>(a[1].i, 0), a[0].s.size());
    return V::FromStr(PascalCopy(a[0].s, a[0].s.size() - n + 1, n));
  });
  fn("function MidStr(const AText: string; const AStart, ACount: Integer): string;",
     [](TScriptArgs& a) { return V::FromStr(PascalCopy(a[0].s, a[1].i, a[2].i)); });
  fn("function ReverseString(const AText: string): string;", [](TScriptArgs& a) {
    QString r = a[0].s;
    // Reverses UTF-16 code units in place.
    std::reverse(r.begin(), r.end());
    return V::FromStr(r);
  });
  fn("function DupeString(const AText: string; ACount: Integer): string;", [](TScriptArgs& a) {
    if (a[1].i <= 0) return V::FromStr(QString());
    // A result above 2^28 characters raises ERangeError instead of being built.
    if (a[0].s.size() * a[1].i > (int64_t(1) << 28)) Raise(QStringLiteral("ERangeError"), QStringLiteral("String too long"));
    return V::FromStr(a[0].s.repeated(qsizetype(a[1].i)));
  });
  // One table row per routine: how selects contains, starts-with or ends-with, and cs the case
  // rule.
  struct TTextTest {
    const char* decl;
    int how;  // 0 contains, 1 starts, 2 ends
    Qt::CaseSensitivity cs;
  };
  static const TTextTest tests[] = {
      {"function AnsiContainsText(const AText, ASubText: string): Boolean;", 0, Qt::CaseInsensitive},
      {"function AnsiContainsStr(const AText, ASubText: string): Boolean;", 0, Qt::CaseSensitive},
      {"function ContainsText(const AText, ASubText: string): Boolean;", 0, Qt::CaseInsensitive},
      {"function ContainsStr(const AText, ASubText: string): Boolean;", 0, Qt::CaseSensitive},
  };
  // Contains tests take the text first and the sub text second; how is not read.
  for (const TTextTest& t : tests)
    fn(t.decl, [cs = t.cs](TScriptArgs& a) { return V::FromBool(a[0].s.contains(a[1].s, cs)); });
  // the prefix or suffix comes first in these
  static const TTextTest affixes[] = {
      {"function AnsiStartsText(const ASubText, AText: string): Boolean;", 1, Qt::CaseInsensitive},
      {"function AnsiStartsStr(const ASubText, AText: string): Boolean;", 1, Qt::CaseSensitive},
      {"function AnsiEndsText(const ASubText, AText: string): Boolean;", 2, Qt::CaseInsensitive},
      {"function AnsiEndsStr(const ASubText, AText: string): Boolean;", 2, Qt::CaseSensitive},
      {"function StartsText(const ASubText, AText: string): Boolean;", 1, Qt::CaseInsensitive},
      {"function StartsStr(const ASubText, AText: string): Boolean;", 1, Qt::CaseSensitive},
      {"function EndsText(const ASubText, AText: string): Boolean;", 2, Qt::CaseInsensitive},
      {"function EndsStr(const ASubText, AText: string): Boolean;", 2, Qt::CaseSensitive},
  };
  for (const TTextTest& t : affixes)
    fn(t.decl, [how = t.how, cs = t.cs](TScriptArgs& a) {
      // Here a[0] is the prefix or suffix and a[1] the text being tested.
      return V::FromBool(how == 1 ? a[1].s.startsWith(a[0].s, cs) : a[1].s.endsWith(a[0].s, cs));
    });
  // Exact comparison by code unit, with no case folding.
  fn("function SameStr(const S1, S2: string): Boolean;", [](TScriptArgs& a) { return V::FromBool(a[0].s == a[1].s); });
  fn("function AdjustLineBreaks(const S: string): string;", [](TScriptArgs& a) {
    QString t = a[0].s;
    // CRLF and lone CR first become LF, then every LF becomes CRLF: "a\rb\nc\r\n" gives
    // "a\r\nb\r\nc\r\n".
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return V::FromStr(t.replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
  });
  // Breaks at spaces, hyphens and tabs so that no line passes MaxCol where a break is possible.
  fn("function WrapText(const Line: string; MaxCol: Integer = 45): string;", [](TScriptArgs& a) {
    const QString& s = a[0].s;
    // MaxCol is clamped to 1..2^20, so zero or negative wraps at every possible break.
    const qsizetype max = qsizetype(std::clamp<int64_t>(a[1].i, 1, 1 << 20));
    QString out;
    // lineStart is where the current output line begins in s; lastBreak is the last break
    // character in that line, or -1.
    qsizetype lineStart = 0, lastBreak = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
      const QChar c = s[i];
      // An existing LF ends the line as it stands, with the LF kept, and resets the break search.
      if (c == u'\n') {
        out += s.mid(lineStart, i - lineStart + 1);
        lineStart = i + 1;
        lastBreak = -1;
        continue;
      }
      if (c == u' ' || c == u'-' || c == u'\t') lastBreak = i;
      // Once the line passes max, it is cut at the last break. The break character is dropped,
      // except a '-', which stays at the line's end. Example: ("aaa bbb", 5) cuts at i=5 and gives
      // "aaa\r\nbbb". A line with no break character stays longer than MaxCol.
      if (i - lineStart + 1 > max && lastBreak >= lineStart) {
        out += s.mid(lineStart, lastBreak - lineStart + (s[lastBreak] == u'-' ? 1 : 0)) + QStringLiteral("\r\n");
        lineStart = lastBreak + 1;
        lastBreak = -1;
      }
    }
    // The tail after the last cut is appended with no break after it.
    return V::FromStr(out + s.mid(lineStart));
  });

  // Byte strings hold one byte a character (as stream reads give them): UTF-8 encoding makes one
  // from text, decoding reads one back; text that is no byte string is left as it is.
  const auto encode = [](TScriptArgs& a) { return V::FromStr(QString::fromLatin1(a[0].s.toUtf8())); };
  // Any character above 0xFF means the text is not a byte string, so it comes back unchanged.
  // Bytes 0xC3 0xA9 decode to "é".
  const auto decode = [](TScriptArgs& a) {
    for (QChar c : a[0].s)
      if (c.unicode() > 0xFF) return V::FromStr(a[0].s);
    // Stateless decoding keeps no leftover bytes between calls; invalid UTF-8 sets hasError, and
    // the input is returned as it was.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(a[0].s.toLatin1());
    return V::FromStr(utf8.hasError() ? a[0].s : text);
  };
  // AnsiToUtf8 and UTF8Encode share one body, as do Utf8ToAnsi and UTF8Decode.
  fn("function UTF8Encode(const S: string): string;", encode);
  fn("function AnsiToUtf8(const S: string): string;", encode);
  fn("function UTF8Decode(const S: string): string;", decode);
  fn("function Utf8ToAnsi(const S: string): string;", decode);

  // ---- conversions ----
  const auto parseBool = [](const QString& text, bool* out) {
    // Accepts "true" or "false" in any case after trimming, or any integer ParseInt accepts,
    // non-zero meaning true: "-1" and "$10" are true, "0" is false, "yes" fails.
    const QString t = text.trimmed();
    int64_t n;
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) *out = true;
    else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) *out = false;
    else if (ParseInt(t, &n)) *out = n != 0;
    else return false;
    return true;
  };
  fn("function StrToBool(const S: string): Boolean;", [parseBool](TScriptArgs& a) {
    bool b = false;
    if (!parseBool(a[0].s, &b)) Raise(QStringLiteral("EConvertError"), QStringLiteral("'%1' is not a valid boolean value").arg(a[0].s));
    return V::FromBool(b);
  });
  fn("function StrToBoolDef(const S: string; const Default: Boolean): Boolean;", [parseBool](TScriptArgs& a) {
    bool b = false;
    return V::FromBool(parseBool(a[0].s, &b) ? b : a[1].b);
  });
  fn("function StrToInt64Def(const S: string; const Default: Int64): Int64;", IntOrDefault);
  fn("function TryStrToInt(const S: string; out Value: Integer): Boolean;", [](TScriptArgs& a) {
    int64_t v;
    // Also fails for values outside the 32-bit Integer range, so "3000000000" gives False and sets
    // Value to 0.
    const bool ok = ParseInt(a[0].s, &v) && v >= INT32_MIN && v <= INT32_MAX;
    a[1] = V::FromInt(ok ? v : 0);
    return V::FromBool(ok);
  });
  fn("function TryStrToFloat(const S: string; out Value: Extended): Boolean;", [](TScriptArgs& a) {
    double d = 0;
    // On failure the out value is set to 0.0 rather than left alone.
    const bool ok = ParseFloat(a[0].s, &d);
    a[1] = V::FromFloat(ok ? d : 0.0);
    return V::FromBool(ok);
  });
  // Ordinals 0..4 follow this order, and FloatToStrF switches on exactly these numbers.
  e.RegisterEnum(QStringLiteral("TFloatFormat"), {QStringLiteral("ffGeneral"), QStringLiteral("ffExponent"),
                                                  QStringLiteral("ffFixed"), QStringLiteral("ffNumber"),
                                                  QStringLiteral("ffCurrency")});
  fn("function FloatToStrF(Value: Extended; Format: TFloatFormat; Precision, Digits: Integer): string;", [](TScriptArgs& a) {
    const double v = a[0].d;
    // Precision is clamped to 1..18 and Digits to 0..18 before any formatting.
    const int precision = int(std::clamp<int64_t>(a[2].i, 1, 18));
    const int digits = int(std::clamp<int64_t>(a[3].i, 0, 18));
    // Infinities and NaN skip the format switch and print as FloatToStr shows them.
    if (!std::isfinite(v)) return V::FromStr(FloatText(v));
    switch (a[1].i) {
      // ffExponent shows Precision significant digits: one before the point and Precision-1 after.
      case 1: return V::FromStr(QString::number(v, 'E', precision - 1));
      // ffFixed shows exactly Digits decimals.
      case 2: return V::FromStr(QString::number(v, 'f', digits));
      // ffNumber and ffCurrency both group thousands with commas and add no currency symbol.
      case 3:
      case 4: {
        QString t = QString::number(std::fabs(v), 'f', digits);
        const qsizetype dot = t.indexOf(u'.');
        t = GroupThousands(dot < 0 ? t : t.left(dot)) + (dot < 0 ? QString() : t.mid(dot));
        return V::FromStr(v < 0 ? u'-' + t : t);
      }
      // ffGeneral, and any ordinal outside 1..4, uses %g-style output with Precision significant
      // digits.
      default: return V::FromStr(QString::number(v, 'g', precision));
    }
  });

  // ---- numbers ----
  const auto checked = [](double d) {
    // Infinite or NaN results raise EInvalidOp: Power(-1, 0.5) gives NaN, and Exp(1000) overflows
    // to infinity.
    if (!std::isfinite(d)) Raise(QStringLiteral("EInvalidOp"), QStringLiteral("Invalid floating point operation"));
    return V::FromFloat(d);
  };
  // Frac keeps the sign of X: Frac(-2.5) is -0.5. Int truncates toward zero.
  fn("function Frac(X: Extended): Extended;", [](TScriptArgs& a) { return V::FromFloat(a[0].d - std::trunc(a[0].d)); });
  fn("function Int(X: Extended): Extended;", [](TScriptArgs& a) { return V::FromFloat(std::trunc(a[0].d)); });
  // The float is rounded first and then passed through CheckedInt, so results beyond the Int64
  // range raise.
  fn("function Ceil(const X: Extended): Int64;", [](TScriptArgs& a) { return V::FromInt(CheckedInt(std::ceil(a[0].d))); });
  fn("function Floor(const X: Extended): Int64;", [](TScriptArgs& a) { return V::FromInt(CheckedInt(std::floor(a[0].d))); });
  fn("function Power(const Base, Exponent: Extended): Extended;", [checked](TScriptArgs& a) { return checked(std::pow(a[0].d, a[1].d)); });
  fn("function IntPower(const Base: Extended; const Exponent: Integer): Extended;",
     [checked](TScriptArgs& a) { return checked(std::pow(a[0].d, double(a[1].i))); });
  fn("function Exp(X: Extended): Extended;", [checked](TScriptArgs& a) { return checked(std::exp(a[0].d)); });
  fn("function Ln(X: Extended): Extended;", [checked](TScriptArgs& a) {
    // Zero and negative arguments raise before the logarithm is taken.
    if (a[0].d <= 0) Raise(QStringLiteral("EInvalidOp"), QStringLiteral("Invalid floating point operation"));
    return checked(std::log(a[0].d));
  });
  // Sin, Cos and ArcTan pass any result through unchecked.
  fn("function Sin(X: Extended): Extended;", [](TScriptArgs& a) { return V::FromFloat(std::sin(a[0].d)); });
  fn("function Cos(X: Extended): Extended;", [](TScriptArgs& a) { return V::FromFloat(std::cos(a[0].d)); });
  fn("function ArcTan(X: Extended): Extended;", [](TScriptArgs& a) { return V::FromFloat(std::atan(a[0].d)); });
  fn("function Pi: Extended;", [](TScriptArgs&) { return V::FromFloat(3.14159265358979323846); });
  fn("function Min(A, B: Int64): Int64;", [](TScriptArgs& a) { return V::FromInt(std::min(a[0].i, a[1].i)); });
  fn("function Max(A, B: Int64): Int64;", [](TScriptArgs& a) { return V::FromInt(std::max(a[0].i, a[1].i)); });

  // ---- date and time ----
  const auto dateOf = [](const V& v) { return FromDateTime(v.d); };
  // DateToStr uses the system locale's short date format; TimeToStr always uses 24-hour HH:mm:ss.
  fn("function DateToStr(const DateTime: TDateTime): string;",
     [dateOf](TScriptArgs& a) { return V::FromStr(QLocale::system().toString(dateOf(a[0]).date(), QLocale::ShortFormat)); });
  fn("function TimeToStr(const DateTime: TDateTime): string;",
     [dateOf](TScriptArgs& a) { return V::FromStr(dateOf(a[0]).time().toString(QStringLiteral("HH:mm:ss"))); });
  fn("function DateTimeToStr(const DateTime: TDateTime): string;", [dateOf](TScriptArgs& a) {
    const QDateTime dt = dateOf(a[0]);
    return V::FromStr(QLocale::system().toString(dt.date(), QLocale::ShortFormat) + u' ' + dt.time().toString(QStringLiteral("HH:mm:ss")));
  });
  fn("procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);", [dateOf](TScriptArgs& a) {
    // The var parameters are written by assigning into a[1]..a[3].
    const QDate d = dateOf(a[0]).date();
    a[1] = V::FromInt(d.year());
    a[2] = V::FromInt(d.month());
    a[3] = V::FromInt(d.day());
    return V();
  });
  fn("procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word);", [dateOf](TScriptArgs& a) {
    const QTime t = dateOf(a[0]).time();
    a[1] = V::FromInt(t.hour());
    a[2] = V::FromInt(t.minute());
    a[3] = V::FromInt(t.second());
    a[4] = V::FromInt(t.msec());
    return V();
  });
  fn("function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime;", [](TScriptArgs& a) {
    // Out-of-range parts such as hour 24 make an invalid QTime and raise. The result is only a
    // fraction of a day: 12:00:00.000 gives 0.5.
    const QTime t(int(a[0].i), int(a[1].i), int(a[2].i), int(a[3].i));
    if (!t.isValid()) Raise(QStringLiteral("EConvertError"), QStringLiteral("Invalid argument to time encode"));
    return V::FromFloat(double(t.msecsSinceStartOfDay()) / 86400000.0);
  });
  fn("function IsLeapYear(Year: Word): Boolean;", [](TScriptArgs& a) { return V::FromBool(QDate::isLeapYear(int(a[0].i))); });
  fn("function YearOf(const AValue: TDateTime): Word;", [dateOf](TScriptArgs& a) { return V::FromInt(dateOf(a[0]).date().year()); });
  fn("function MonthOf(const AValue: TDateTime): Word;", [dateOf](TScriptArgs& a) { return V::FromInt(dateOf(a[0]).date().month()); });
  fn("function DayOf(const AValue: TDateTime): Word;", [dateOf](TScriptArgs& a) { return V::FromInt(dateOf(a[0]).date().day()); });
  // Sunday is 1, Saturday 7.
  fn("function DayOfWeek(const DateTime: TDateTime): Word;",
     [dateOf](TScriptArgs& a) { return V::FromInt(dateOf(a[0]).date().dayOfWeek() % 7 + 1); });

  // ---- the system ----
  // Sleeps in short slices so that a stop request ends the wait.
  fn("procedure Sleep(Milliseconds: Cardinal);", [&e](TScriptArgs& a) {
    // The wait is clamped to 0..one day and taken in slices of at most 20 ms. PollHost runs after
    // each slice, and the loop ends on a stop request or at the deadline.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::clamp<int64_t>(a[0].i, 0, 86400000));
    while (!e.StopRequested()) {
      const auto left = end - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
      e.PollHost();
    }
    return V();
  });
  fn("function GetTickCount: Cardinal;", [](TScriptArgs&) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    // Milliseconds of the steady clock masked to 32 bits, so the value wraps about every 49.7
    // days.
    return V::FromInt(int64_t(ms.count()) & 0xFFFFFFFF);
  });
  fn("function GetEnvironmentVariable(const Name: string): string;",
     [](TScriptArgs& a) { return V::FromStr(qEnvironmentVariable(a[0].s.toLocal8Bit().constData())); });
  // Only '/' counts as a trailing delimiter: "dir" gives "dir/", and "dir/" is unchanged.
  const auto withSlash = [](const QString& s) { return s.endsWith(u'/') ? s : s + u'/'; };
  fn("function IncludeTrailingPathDelimiter(const S: string): string;", [withSlash](TScriptArgs& a) { return V::FromStr(withSlash(a[0].s)); });
  fn("function IncludeTrailingBackslash(const S: string): string;", [withSlash](TScriptArgs& a) { return V::FromStr(withSlash(a[0].s)); });
  fn("function ExcludeTrailingPathDelimiter(const S: string): string;", [](TScriptArgs& a) {
    QString s = a[0].s;
    // A lone "/" keeps its slash.
    if (s.size() > 1 && s.endsWith(u'/')) s.chop(1);
    return V::FromStr(s);
  });
  fn("function ExpandFileName(const FileName: string): string;",
     [](TScriptArgs& a) { return V::FromStr(a[0].s.isEmpty() ? QString() : QDir::cleanPath(QDir::current().absoluteFilePath(a[0].s))); });
  // ---- finding files ----
  // TSearchRec's fields in declaration order; FindHandle names the open search.
  enum { srTime, srSize, srAttr, srName, srExcludeAttr, srFindHandle, srFields };
  // The field order must match the sr enum, because the record reaches the routines as an array of
  // srFields values indexed by it.
  e.RegisterType(QStringLiteral("TSearchRec"),
                 QStringLiteral("record Time: Integer; Size: Int64; Attr: Integer; Name: string; "
                                "ExcludeAttr: Integer; FindHandle: Integer; end"));
  // Attribute bit values; faAnyFile, 63, is the union of the six bits.
  static const std::pair<const char*, int> attrs[] = {{"faReadOnly", 1},  {"faHidden", 2},  {"faSysFile", 4},
                                                      {"faVolumeID", 8},  {"faDirectory", 16},
                                                      {"faArchive", 32}, {"faAnyFile", 63}};
  for (const auto& [name, value] : attrs) e.RegisterConstant(QString::fromLatin1(name), V::FromInt(value));
  // Entries are listed once, at FindFirst; next is the cursor that step advances.
  struct TSearch {
    QFileInfoList entries;
    qsizetype next = 0;
  };
  // The open searches of this engine's scripts, by handle.
  auto searches = std::make_shared<std::map<int64_t, TSearch>>();
  // The counter is pre-incremented, so handles start at 1 and are never reused within the engine.
  auto nextHandle = std::make_shared<int64_t>(0);
  // Fills the record from the search's next entry: 0, or 18 (no more files) when there is none.
  const auto step = [searches](TScriptValue& rec) {
    // A value that is not a record of the right size ends the search with 18.
    TScriptArray* in = rec.AsArray();
    if (!in || in->Items.size() != srFields) return int64_t(18);
    // The record is filled in a new array that replaces rec, leaving the caller's original array
    // object as it was.
    auto copy = std::make_shared<TScriptArray>(*in);
    auto it = searches->find(copy->Items[srFindHandle].AsInt());
    if (it == searches->end() || it->second.next >= it->second.entries.size()) return int64_t(18);
    const QFileInfo fi = it->second.entries[it->second.next++];
    const QDateTime t = fi.lastModified();
    const QDate d = t.date();
    const QTime tm = t.time();
    // Packed DOS date and time with seconds halved; years before 1980 give 0. Example: 2000-01-02
    // 03:04:06 packs (20<<25)|(1<<21)|(2<<16)|(3<<11)|(4<<5)|3.
    const int64_t dos = d.year() < 1980 ? 0
                        : (int64_t(d.year() - 1980) << 25) | (int64_t(d.month()) << 21) | (int64_t(d.day()) << 16) |
                              (tm.hour() << 11) | (tm.minute() << 5) | (tm.second() / 2);
    // Directories get 16 and files 32, plus 1 when not writable and 2 when hidden.
    int64_t attr = fi.isDir() ? 16 : 32;
    if (!fi.isWritable()) attr |= 1;
    if (fi.isHidden()) attr |= 2;
    // The 32-bit pattern is stored as a signed Integer, so dates from 2044 (year field 64 reaching
    // bit 31) give a negative Time.
    copy->Items[srTime] = V::FromInt(int32_t(uint32_t(dos)));
    copy->Items[srSize] = V::FromInt(fi.isDir() ? 0 : fi.size());
    copy->Items[srAttr] = V::FromInt(attr);
    copy->Items[srName] = V::FromStr(fi.fileName());
    rec = V::FromArray(copy);
    return int64_t(0);
  };
  fn("function FindFirst(const Path: string; Attr: Integer; var F: TSearchRec): Integer;",
     [searches, nextHandle, step](TScriptArgs& a) {
       // The last path component is the wildcard pattern, and the rest is the directory to list.
       const QFileInfo where(a[0].s);
       // Files (system ones included) are always listed; directories and hidden entries only when
       // Attr asks with bit 16 or bit 2.
       QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot | QDir::System;
       if (a[1].i & 16) filters |= QDir::Dirs;
       if (a[1].i & 2) filters |= QDir::Hidden;
       TSearch search;
       // "*.*" stands for every name, with or without a dot
       const QString pattern = where.fileName() == QLatin1String("*.*") ? QStringLiteral("*") : where.fileName();
       // Entries are sorted by name, ignoring case.
       search.entries = QDir(where.path()).entryInfoList({pattern}, filters, QDir::Name | QDir::IgnoreCase);
       // With 256 searches open, the lowest handle, which is the oldest, is dropped to make room.
       if (searches->size() >= 256) searches->erase(searches->begin());  // searches a script never closed
       const int64_t handle = ++*nextHandle;
       (*searches)[handle] = std::move(search);
       if (TScriptArray* in = a[2].AsArray(); in && in->Items.size() == srFields) {
         auto copy = std::make_shared<TScriptArray>(*in);
         copy->Items[srFindHandle] = V::FromInt(handle);
         // ExcludeAttr holds those of the hidden, system and directory bits (mask 22) that Attr
         // did not request.
         copy->Items[srExcludeAttr] = V::FromInt(~a[1].i & 22);
         a[2] = V::FromArray(copy);
       }
       const int64_t r = step(a[2]);
       // No first entry gives 2, while FindNext reports the end with 18.
       return V::FromInt(r == 0 ? 0 : 2);
     });
  fn("function FindNext(var F: TSearchRec): Integer;", [step](TScriptArgs& a) { return V::FromInt(step(a[0])); });
  fn("procedure FindClose(var F: TSearchRec);", [searches](TScriptArgs& a) {
    // The search is erased by its handle; an unknown handle does nothing, and the record itself is
    // left unchanged.
    if (TScriptArray* in = a[0].AsArray(); in && in->Items.size() == srFields) searches->erase(in->Items[srFindHandle].AsInt());
    return V();
  });
  fn("function FileDateToDateTime(FileDate: Integer): TDateTime;", [](TScriptArgs& a) {
    const uint32_t v = uint32_t(a[0].i);
    // Unpacks the layout step builds. Invalid fields raise: 0 has month 0 and is rejected.
    const QDate d(int(v >> 25) + 1980, int((v >> 21) & 15), int((v >> 16) & 31));
    const QTime t(int((v >> 11) & 31), int((v >> 5) & 63), int(v & 31) * 2);
    if (!d.isValid() || !t.isValid()) Raise(QStringLiteral("EConvertError"), QStringLiteral("Invalid file date"));
    return V::FromFloat(ToDateTime(QDateTime(d, t)));
  });
  fn("function ExtractRelativePath(const BaseName, DestName: string): string;", [](TScriptArgs& a) {
    // A BaseName ending in '/' is taken as a directory, otherwise its directory part is used:
    // ("/a/b/x.txt", "/a/c/y.txt") gives "../c/y.txt".
    const QString base = a[0].s.endsWith(u'/') ? a[0].s : QFileInfo(a[0].s).path();
    return V::FromStr(QDir(base).relativeFilePath(a[1].s));
  });
}

}  // namespace

// Host access to a list's items; nullptr for anything that is not a string list or is freed. No
// Pull runs here, so a bound list shows its lines as of its last script access.
QStringList* ScriptStringList(TScriptObject* obj) {
  auto* s = dynamic_cast<TStringListObject*>(obj);
  return s && !s->Freed ? &s->Items : nullptr;
}

// Host access to a memory stream's bytes; nullptr when the object is not a memory stream or is
// freed.
QByteArray* ScriptMemoryStreamData(TScriptObject* obj) {
  auto* s = dynamic_cast<TMemStreamObject*>(obj);
  return s && !s->Freed ? &s->Data : nullptr;
}

// The new stream starts at position 0 over a copy of data, with the class found under
// "TMemoryStream".
std::shared_ptr<TScriptObject> NewScriptMemoryStream(TScriptEngine& engine, const QByteArray& data) {
  auto s = std::make_shared<TMemStreamObject>(engine.FindClass(QStringLiteral("TMemoryStream")));
  s->Data = data;
  return s;
}

// False for a non-stream, a freed stream, or a failed write; the write starts at the stream's
// current position.
bool ScriptStreamWrite(TScriptObject* obj, QByteArrayView bytes) {
  auto* s = dynamic_cast<TStreamObject*>(obj);
  return s && !s->Freed && s->Write(bytes);
}

// The class found under "TStrings" is used, and the first pull runs at once, so Items and Shown
// start equal.
std::shared_ptr<TScriptObject> NewBoundStrings(TScriptEngine& e, std::function<QStringList()> pull,
                                               std::function<void(const QStringList&)> push) {
  auto l = std::make_shared<TStringListObject>(e.FindClass(QStringLiteral("TStrings")));
  l->Pull = std::move(pull);
  l->Push = std::move(push);
  if (l->Pull) l->Items = l->Shown = l->Pull();
  return l;
}

void RegisterStandardLibrary(TScriptEngine& e) {
  // Registration failures trip the assertion with the engine's error text; otherwise the result is
  // ignored.
  auto fn = [&](const char* decl, TScriptRoutine f) {
    bool ok = e.RegisterRoutine(QString::fromLatin1(decl), std::move(f));
    Q_ASSERT_X(ok, decl, qPrintable(e.RegistrationError()));
    (void)ok;
  };
  // Methods and property writes of TStrings show their changes in a bound list's control.
  auto publish = [](TScriptObject* self) {
    // Only string lists publish; for any other object this is a no-op.
    if (auto* l = dynamic_cast<TStringListObject*>(self)) l->Publish();
  };
  // Methods registered under the name "TStrings" are wrapped to publish after they return; a
  // method that raises skips the publish.
  auto method = [&](const char* cls, const char* decl, TScriptMethod f) {
    if (qstrcmp(cls, "TStrings") == 0)
      f = [f = std::move(f), publish](TScriptObject* self, TScriptArgs& a) {
        V r = f(self, a);
        publish(self);
        return r;
      };
    bool ok = e.RegisterMethod(QString::fromLatin1(cls), QString::fromLatin1(decl), std::move(f));
    Q_ASSERT_X(ok, decl, qPrintable(e.RegistrationError()));
    (void)ok;
  };
  // Only write accessors of TStrings are wrapped, because reads change nothing to show.
  auto prop = [&](const char* cls, const char* decl, TScriptPropRead r, TScriptPropWrite w = nullptr) {
    if (w && qstrcmp(cls, "TStrings") == 0)
      w = [w = std::move(w), publish](TScriptObject* self, const TScriptArgs& i, const V& v) {
        w(self, i, v);
        publish(self);
      };
    bool ok = e.RegisterProperty(QString::fromLatin1(cls), QString::fromLatin1(decl), std::move(r), std::move(w));
    Q_ASSERT_X(ok, decl, qPrintable(e.RegistrationError()));
    (void)ok;
  };

  // ---- TObject and exceptions ----
  e.RegisterClass(QStringLiteral("TObject"), QString());
  // Returns an empty value rather than a new object.
  method("TObject", "constructor Create", [](TScriptObject*, TScriptArgs&) { return V(); });
  method("TObject", "procedure Free", [](TScriptObject* self, TScriptArgs&) {
    // A file stream is closed with reporting, so a failed fmCreate write raises EFCreateError from
    // Free.
    if (auto* fs = dynamic_cast<TFileStreamObject*>(self)) fs->Close(true);
    self->Release();
    return V();
  });
  method("TObject", "function ClassName: string", [](TScriptObject* self, TScriptArgs&) {
    return V::FromStr(self->Class->Name);
  });
  e.RegisterClass(QStringLiteral("Exception"), QStringLiteral("TObject"));
  // The new exception object takes the calling class, so ERangeError.Create('x') produces an
  // ERangeError.
  method("Exception", "constructor Create(const Msg: string)", [](TScriptObject* self, TScriptArgs& a) {
    auto o = std::make_shared<TExceptionObject>(self->Class);
    o->Message = a[0].s;
    return V::FromObject(o);
  });
  prop("Exception", "property Message: string",
       [](TScriptObject* self, const TScriptArgs&) {
         // Reading Message on an object that is not an exception gives an empty string, and
         // writing it does nothing.
         auto* x = dynamic_cast<TExceptionObject*>(self);
         return V::FromStr(x ? x->Message : QString());
       },
       [](TScriptObject* self, const TScriptArgs&, const V& v) {
         if (auto* x = dynamic_cast<TExceptionObject*>(self)) x->Message = v.s;
       });
  // Each of these derives directly from Exception.
  for (const char* c : {"EConvertError", "EDivByZero", "ERangeError", "EAccessViolation", "EInOutError",
                        "EStackOverflow", "EInvalidCast", "EInvalidOp", "EStringListError", "EStreamError", "EAbort"})
    e.RegisterClass(QString::fromLatin1(c), QStringLiteral("Exception"));
  // Both file errors derive from EStreamError, so "on EStreamError" also catches failed opens and
  // creates.
  e.RegisterClass(QStringLiteral("EFOpenError"), QStringLiteral("EStreamError"));
  e.RegisterClass(QStringLiteral("EFCreateError"), QStringLiteral("EStreamError"));

  // ---- TStrings / TStringList ----
  e.RegisterClass(QStringLiteral("TStrings"), QStringLiteral("TObject"));
  e.RegisterClass(QStringLiteral("TStringList"), QStringLiteral("TStrings"));
  method("TStrings", "constructor Create", [](TScriptObject* self, TScriptArgs&) {
    // The list takes the class it was created through, so TStringList.Create yields a TStringList.
    return V::FromObject(std::make_shared<TStringListObject>(self->Class));
  });
  method("TStrings", "function Add(const S: string): Integer", [](TScriptObject* self, TScriptArgs& a) {
    return V::FromInt(SL(self)->Add(a[0].s));
  });
  method("TStrings", "procedure Insert(Index: Integer; const S: string)", [](TScriptObject* self, TScriptArgs& a) {
    auto* l = SL(self);
    if (l->Sorted) Raise(QStringLiteral("EStringListError"), QStringLiteral("Operation not allowed on sorted list"));
    // Index equal to Count appends; any other index must be valid or the call raises.
    if (a[0].i != l->Items.size()) l->CheckIndex(a[0].i);
    l->Items.insert(qsizetype(a[0].i), a[1].s);
    return V();
  });
  method("TStrings", "procedure Delete(Index: Integer)", [](TScriptObject* self, TScriptArgs& a) {
    auto* l = SL(self);
    l->CheckIndex(a[0].i);
    l->Items.removeAt(qsizetype(a[0].i));
    return V();
  });
  method("TStrings", "procedure Clear", [](TScriptObject* self, TScriptArgs&) { SL(self)->Items.clear(); return V(); });
  method("TStrings", "procedure Sort", [](TScriptObject* self, TScriptArgs&) { SL(self)->Sort(); return V(); });
  // Both indices are checked before the swap, and the Sorted flag is not consulted.
  method("TStrings", "procedure Exchange(Index1, Index2: Integer)", [](TScriptObject* self, TScriptArgs& a) {
    auto* l = SL(self);
    l->CheckIndex(a[0].i);
    l->CheckIndex(a[1].i);
    l->Items.swapItemsAt(qsizetype(a[0].i), qsizetype(a[1].i));
    return V();
  });
  method("TStrings", "function IndexOf(const S: string): Integer", [](TScriptObject* self, TScriptArgs& a) {
    return V::FromInt(SL(self)->IndexOf(a[0].s));
  });
  method("TStrings", "function IndexOfName(const Name: string): Integer", [](TScriptObject* self, TScriptArgs& a) {
    return V::FromInt(SL(self)->IndexOfName(a[0].s));
  });
  // The source's items are copied out first, so l.AddStrings(l) on an unsorted list appends one
  // copy of each item. In a sorted target, Add drops items already present.
  method("TStrings", "procedure AddStrings(Strings: TStrings)", [](TScriptObject* self, TScriptArgs& a) {
    auto* l = SL(self);
    TScriptObject* o = a[0].AsObject();
    if (!o || o->Freed) Raise(QStringLiteral("EAccessViolation"), QStringLiteral("Access to a nil object"));
    // SL on the source also pulls a bound source's lines before they are copied.
    const QStringList items = SL(o)->Items;
    for (const QString& s : items) l->Add(s);
    return V();
  });
  // Replaces the contents. Decoding picks the encoding from a BOM or by trying UTF-8, and SetText
  // splits the lines.
  method("TStrings", "procedure LoadFromFile(const FileName: string)", [](TScriptObject* self, TScriptArgs& a) {
    SL(self)->SetText(DecodeText(ReadWholeFile(a[0].s)));
    return V();
  });
  method("TStrings", "procedure SaveToFile(const FileName: string)", [](TScriptObject* self, TScriptArgs& a) {
    // Written as UTF-8 without a BOM, each line ending in LF.
    WriteWholeFile(a[0].s, SL(self)->Text().toUtf8());
    return V();
  });
  prop("TStrings", "property Count: Integer", [](TScriptObject* self, const TScriptArgs&) {
    return V::FromInt(SL(self)->Items.size());
  });
  // The default property, so L[i] reads and writes through these accessors.
  prop("TStrings", "property Strings[Index: Integer]: string; default",
       [](TScriptObject* self, const TScriptArgs& i) {
         auto* l = SL(self);
         l->CheckIndex(i[0].i);
         return V::FromStr(l->Items[qsizetype(i[0].i)]);
       },
       [](TScriptObject* self, const TScriptArgs& i, const V& v) {
         auto* l = SL(self);
         l->CheckIndex(i[0].i);
         l->Items[qsizetype(i[0].i)] = v.s;
       });
  prop("TStrings", "property Names[Index: Integer]: string", [](TScriptObject* self, const TScriptArgs& i) {
    auto* l = SL(self);
    l->CheckIndex(i[0].i);
    const QString& s = l->Items[qsizetype(i[0].i)];
    qsizetype eq = s.indexOf(u'=');
    // The text before the first '=', or empty when the item has none.
    return V::FromStr(eq < 0 ? QString() : s.left(eq));
  });
  prop("TStrings", "property Values[const Name: string]: string",
       [](TScriptObject* self, const TScriptArgs& i) {
         auto* l = SL(self);
         qsizetype k = l->IndexOfName(i[0].s);
         // The text after the first '=' of the first matching item, or empty when no name matches.
         return V::FromStr(k < 0 ? QString() : l->Items[k].mid(l->Items[k].indexOf(u'=') + 1));
       },
       [](TScriptObject* self, const TScriptArgs& i, const V& v) {
         auto* l = SL(self);
         qsizetype k = l->IndexOfName(i[0].s);
         // Assigning an empty value deletes the matching item. An existing item is rewritten with
         // the name as given in the argument, and a new one goes through Add, so a sorted list
         // keeps its order.
         if (v.s.isEmpty()) {
           if (k >= 0) l->Items.removeAt(k);
         } else if (k >= 0) {
           l->Items[k] = i[0].s + u'=' + v.s;
         } else {
           l->Add(i[0].s + u'=' + v.s);
         }
       });
  // Writing Text replaces everything through SetText.
  prop("TStrings", "property Text: string", [](TScriptObject* self, const TScriptArgs&) { return V::FromStr(SL(self)->Text()); },
       [](TScriptObject* self, const TScriptArgs&, const V& v) { SL(self)->SetText(v.s); });
  // CommaText always splits and joins on ',', but still uses the list's QuoteChar.
  prop("TStrings", "property CommaText: string",
       [](TScriptObject* self, const TScriptArgs&) { return V::FromStr(SL(self)->DelimitedText(u',')); },
       [](TScriptObject* self, const TScriptArgs&, const V& v) { SL(self)->SetDelimitedText(v.s, u','); });
  prop("TStrings", "property DelimitedText: string",
       [](TScriptObject* self, const TScriptArgs&) { auto* l = SL(self); return V::FromStr(l->DelimitedText(l->Delimiter)); },
       [](TScriptObject* self, const TScriptArgs&, const V& v) { auto* l = SL(self); l->SetDelimitedText(v.s, l->Delimiter); });
  // Char values travel as integer codes in both directions.
  prop("TStrings", "property Delimiter: Char",
       [](TScriptObject* self, const TScriptArgs&) { return V::FromInt(SL(self)->Delimiter.unicode()); },
       [](TScriptObject* self, const TScriptArgs&, const V& v) { SL(self)->Delimiter = QChar(char16_t(v.i)); });
  prop("TStrings", "property QuoteChar: Char",
       [](TScriptObject* self, const TScriptArgs&) { return V::FromInt(SL(self)->QuoteChar.unicode()); },
       [](TScriptObject* self, const TScriptArgs&, const V& v) { SL(self)->QuoteChar = QChar(char16_t(v.i)); });
  prop("TStrings", "property Sorted: Boolean", [](TScriptObject* self, const TScriptArgs&) { return V::FromBool(SL(self)->Sorted); },
       [](TScriptObject* self, const TScriptArgs&, const V& v) {
         auto* l = SL(self);
         // Turning Sorted on sorts first; duplicates already present stay. Turning it off leaves
         // the order as it is.
         if (v.b && !l->Sorted) l->Sort();
         l->Sorted = v.b;
       });
  prop("TStrings", "property CaseSensitive: Boolean",
       [](TScriptObject* self, const TScriptArgs&) { return V::FromBool(SL(self)->CaseSensitive); },
       [](TScriptObject* self, const TScriptArgs&, const V& v) {
         auto* l = SL(self);
         l->CaseSensitive = v.b;
         // Re-sorting under the new case rule keeps Find's binary search valid.
         if (l->Sorted) l->Sort();
       });

  // ---- streams ----
  e.RegisterClass(QStringLiteral("TStream"), QStringLiteral("TObject"));
  e.RegisterClass(QStringLiteral("TMemoryStream"), QStringLiteral("TStream"));
  e.RegisterClass(QStringLiteral("TFileStream"), QStringLiteral("TStream"));
  prop("TStream", "property Size: Int64", [](TScriptObject* self, const TScriptArgs&) { return V::FromInt(ST(self)->Size()); },
       [](TScriptObject* self, const TScriptArgs&, const V& v) { ST(self)->SetSize(v.i); });
  // Setting Position goes through Seek, which clamps only below 0.
  prop("TStream", "property Position: Int64", [](TScriptObject* self, const TScriptArgs&) { return V::FromInt(ST(self)->Pos); },
       [](TScriptObject* self, const TScriptArgs&, const V& v) { ST(self)->Seek(v.i); });
  method("TStream", "function Seek(Offset: Int64; Origin: Word): Int64", [](TScriptObject* self, TScriptArgs& a) {
    auto* s = ST(self);
    // Origin 1 means the current position, 2 the end, and any other value the beginning. Seek(-4,
    // 2) on a 10-byte stream gives 6.
    int64_t base = a[1].i == 1 ? s->Pos : a[1].i == 2 ? s->Size() : 0;
    s->Seek(base + a[0].i);
    return V::FromInt(s->Pos);
  });
  method("TStream", "function Read(var Buffer: string; Count: Integer): Integer", [](TScriptObject* self, TScriptArgs& a) {
    // Each byte becomes one character with code 0..255; the result is the number of bytes actually
    // read, fewer near the end.
    QByteArray b = ST(self)->Read(a[1].i);
    a[0] = V::FromStr(QString::fromLatin1(b));
    return V::FromInt(b.size());
  });
  method("TStream", "function Write(const Buffer: string; Count: Integer): Integer", [](TScriptObject* self, TScriptArgs& a) {
    // Count is clamped to the buffer's length; a failed write raises EStreamError.
    QByteArray b = BytesOf(a[0].s, a[1].i);
    if (!ST(self)->Write(b)) Raise(QStringLiteral("EStreamError"), QStringLiteral("Stream write error"));
    return V::FromInt(b.size());
  });
  method("TStream", "procedure ReadBuffer(var Buffer: string; Count: Integer)", [](TScriptObject* self, TScriptArgs& a) {
    QByteArray b = ST(self)->Read(a[1].i);
    // A short read raises before Buffer is assigned, so Buffer keeps its old value. A negative
    // Count expects 0 bytes.
    if (b.size() != std::max<int64_t>(0, a[1].i)) Raise(QStringLiteral("EStreamError"), QStringLiteral("Stream read error"));
    a[0] = V::FromStr(QString::fromLatin1(b));
    return V();
  });
  method("TStream", "procedure WriteBuffer(const Buffer: string; Count: Integer)", [](TScriptObject* self, TScriptArgs& a) {
    // Unlike Write, a Count above the buffer's length raises instead of being clamped.
    if (a[1].i > a[0].s.size() || !ST(self)->Write(BytesOf(a[0].s, a[1].i)))
      Raise(QStringLiteral("EStreamError"), QStringLiteral("Stream write error"));
    return V();
  });
  method("TStream", "function CopyFrom(Source: TStream; Count: Int64): Int64", [](TScriptObject* self, TScriptArgs& a) {
    TScriptObject* o = a[0].AsObject();
    if (!o || o->Freed) Raise(QStringLiteral("EAccessViolation"), QStringLiteral("Access to a nil object"));
    auto* src = ST(o);
    // Count 0 copies the whole source from its start. Otherwise copying begins at the source's
    // current position and may return fewer than Count bytes.
    if (a[1].i == 0) { src->Seek(0); a[1].i = src->Size(); }
    QByteArray b = src->Read(a[1].i);
    if (!ST(self)->Write(b)) Raise(QStringLiteral("EStreamError"), QStringLiteral("Stream write error"));
    return V::FromInt(b.size());
  });
  method("TMemoryStream", "constructor Create", [](TScriptObject* self, TScriptArgs&) {
    return V::FromObject(std::make_shared<TMemStreamObject>(self->Class));
  });
  method("TMemoryStream", "procedure Clear", [](TScriptObject* self, TScriptArgs&) {
    auto* m = dynamic_cast<TMemStreamObject*>(self);
    // On a stream that is not a memory stream, Clear does nothing.
    if (m) { m->Data.clear(); m->Pos = 0; }
    return V();
  });
  method("TMemoryStream", "procedure SaveToFile(const FileName: string)", [](TScriptObject* self, TScriptArgs& a) {
    if (auto* m = dynamic_cast<TMemStreamObject*>(self)) WriteWholeFile(a[0].s, m->Data);
    return V();
  });
  method("TMemoryStream", "procedure LoadFromFile(const FileName: string)", [](TScriptObject* self, TScriptArgs& a) {
    if (auto* m = dynamic_cast<TMemStreamObject*>(self)) {
      QFileInfo fi(a[0].s);
      // The size check comes first; a missing file reports size 0 here and then raises EFOpenError
      // in ReadWholeFile.
      if (fi.size() > kMaxStreamSize) Raise(QStringLiteral("EStreamError"), QStringLiteral("File too large"));
      m->Data = ReadWholeFile(a[0].s);
      m->Pos = 0;
    }
    return V();
  });
  method("TFileStream", "constructor Create(const FileName: string; Mode: Word)", [](TScriptObject* self, TScriptArgs& a) {
    auto o = std::make_shared<TFileStreamObject>(self->Class);
    o->Path = a[0].s;
    const int64_t mode = a[1].i;
    // fmCreate only checks that the directory exists and is writable and that the path is not a
    // directory; nothing touches the disk until Close.
    if ((mode & 0xFF00) == 0xFF00) {
      QFileInfo dir(QFileInfo(o->Path).absolutePath());
      if (o->Path.isEmpty() || !dir.isDir() || !dir.isWritable() || QFileInfo(o->Path).isDir())
        Raise(QStringLiteral("EFCreateError"), QStringLiteral("Cannot create file \"%1\"").arg(o->Path));
      o->Created = true;
    } else {
      o->File.setFileName(o->Path);
      // Low two bits 0 open read-only, and any other value opens read-write, so fmOpenWrite can
      // also read. Share flags are not read.
      QIODevice::OpenMode m = (mode & 3) == 0 ? QIODevice::ReadOnly : QIODevice::ReadWrite;
      // Only an existing regular file can be opened; a missing file or a directory raises
      // EFOpenError.
      if (!QFileInfo(o->Path).isFile() || !o->File.open(m))
        Raise(QStringLiteral("EFOpenError"), QStringLiteral("Cannot open file \"%1\"").arg(o->Path));
    }
    o->Open = true;
    return V::FromObject(o);
  });
  // fmCreate's 0xFF00 is the value the TFileStream constructor tests for.
  for (auto [name, value] : {std::pair{"fmCreate", 0xFF00}, {"fmOpenRead", 0}, {"fmOpenWrite", 1}, {"fmOpenReadWrite", 2},
                             {"fmShareExclusive", 0x10}, {"fmShareDenyWrite", 0x20}, {"fmShareDenyNone", 0x40},
                             {"soFromBeginning", 0}, {"soFromCurrent", 1}, {"soFromEnd", 2},
                             {"soBeginning", 0}, {"soCurrent", 1}, {"soEnd", 2}})
    e.RegisterConstant(QString::fromLatin1(name), V::FromInt(value));

  // ---- application ----
  e.RegisterClass(QStringLiteral("TApplication"), QStringLiteral("TObject"));
  method("TApplication", "procedure ProcessMessages", [&e](TScriptObject*, TScriptArgs&) {
    e.ProcessMessages();
    return V();
  });
  e.RegisterVariable(QStringLiteral("Application"), QStringLiteral("TApplication"));
  // The global Application holds one TApplication object made at registration.
  e.SetVariable(QStringLiteral("Application"), V::FromObject(e.NewObject(QStringLiteral("TApplication"))));

  // ---- strings ----
  fn("function Pos(const SubStr, S: string): Integer;", PosOf);
  // Index is 1-based. Out of range or Count of zero or less does nothing, and Count is clipped to
  // what remains: Delete("hello", 2, 10) leaves "h".
  fn("procedure Delete(var S: string; Index, Count: Integer);", [](TScriptArgs& a) {
    int64_t i = a[1].i, k = a[2].i, n = a[0].s.size();
    if (i >= 1 && i <= n && k > 0) a[0].s.remove(qsizetype(i - 1), qsizetype(std::min(k, n - i + 1)));
    return V();
  });
  fn("procedure Insert(const Source: string; var S: string; Index: Integer);", [](TScriptArgs& a) {
    // Index is clamped to 1..Length+1, so 0 inserts at the start and large values append.
    int64_t i = std::clamp<int64_t>(a[2].i, 1, a[1].s.size() + 1);
    a[1].s.insert(qsizetype(i - 1), a[0].s);
    return V();
  });
  fn("function Trim(const S: string): string;", [](TScriptArgs& a) { return V::FromStr(PascalTrim(a[0].s, true, true)); });
  fn("function TrimLeft(const S: string): string;", [](TScriptArgs& a) { return V::FromStr(PascalTrim(a[0].s, true, false)); });
  fn("function TrimRight(const S: string): string;", [](TScriptArgs& a) { return V::FromStr(PascalTrim(a[0].s, false, true)); });
  fn("function UpperCase(const S: string): string;", [](TScriptArgs& a) { return V::FromStr(AsciiCase(a[0].s, true)); });
  fn("function LowerCase(const S: string): string;", [](TScriptArgs& a) { return V::FromStr(AsciiCase(a[0].s, false)); });
  // The Ansi variants use Qt's Unicode case mapping, unlike the ASCII-only UpperCase and
  // LowerCase.
  fn("function AnsiUpperCase(const S: string): string;", [](TScriptArgs& a) { return V::FromStr(a[0].s.toUpper()); });
  fn("function AnsiLowerCase(const S: string): string;", [](TScriptArgs& a) { return V::FromStr(a[0].s.toLower()); });
  fn("function CompareText(const S1, S2: string): Integer;", [](TScriptArgs& a) { return V::FromInt(AsciiCompareText(a[0].s, a[1].s)); });
  // Case-sensitive comparison by UTF-16 code unit, returning negative, zero or positive.
  fn("function CompareStr(const S1, S2: string): Integer;", [](TScriptArgs& a) { return V::FromInt(QString::compare(a[0].s, a[1].s)); });
  fn("function SameText(const S1, S2: string): Boolean;", [](TScriptArgs& a) { return V::FromBool(AsciiCompareText(a[0].s, a[1].s) == 0); });
  fn("function QuotedStr(const S: string): string;", [](TScriptArgs& a) {
    QString s = a[0].s;
    // Single quotes inside are doubled: it's becomes 'it''s'.
    return V::FromStr(u'\'' + s.replace(u'\'', QStringLiteral("''")) + u'\'');
  });
  fn("function StringOfChar(Ch: Char; Count: Integer): string;", [](TScriptArgs& a) {
    // Counts above 2^28 raise ERangeError; zero or negative gives an empty string.
    if (a[1].i > (int64_t(1) << 28)) Raise(QStringLiteral("ERangeError"), QStringLiteral("Invalid length %1").arg(a[1].i));
    return V::FromStr(a[1].i <= 0 ? QString() : QString(qsizetype(a[1].i), QChar(char16_t(a[0].i))));
  });
  // rfReplaceAll has ordinal 0 and rfIgnoreCase ordinal 1; StringReplace tests exactly those bits.
  e.RegisterEnum(QStringLiteral("TReplaceFlag"), {QStringLiteral("rfReplaceAll"), QStringLiteral("rfIgnoreCase")});
  {
    // The set type is built by hand over TReplaceFlag and entered in the registry as a type
    // symbol, so declarations can name TReplaceFlags.
    TScriptType* flags = e.NewType();
    flags->K = TK::Set;
    flags->Name = QStringLiteral("TReplaceFlags");
    flags->Elem = e.FindType(QStringLiteral("TReplaceFlag"));
    TScriptEngine::TSymbol* s = e.Registry()->Add(flags->Name, TScriptEngine::TSymbol::SType);
    s->Type = flags;
  }
  fn("function StringReplace(const S, OldPattern, NewPattern: string; Flags: TReplaceFlags): string;", [](TScriptArgs& a) {
    TSetBits f = SetBits(a[3]);
    const QString& s = a[0].s;
    const QString& from = a[1].s;
    // An empty OldPattern returns S unchanged.
    if (from.isEmpty()) return V::FromStr(s);
    Qt::CaseSensitivity cs = f.Has(1) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (f.Has(0)) {
      QString r = s;
      return V::FromStr(r.replace(from, a[2].s, cs));
    }
    // Without rfReplaceAll, only the first occurrence is replaced.
    qsizetype at = s.indexOf(from, 0, cs);
    if (at < 0) return V::FromStr(s);
    return V::FromStr(s.left(at) + a[2].s + s.mid(at + from.size()));
  });
  fn("function Format(const Fmt: string; const Args: array of const): string;", [](TScriptArgs& a) {
    // A value that is not an array reaches PascalFormat as null, so any specifier then raises.
    return V::FromStr(PascalFormat(a[0].s, a[1].AsArray()));
  });

  // ---- conversions ----
  fn("function IntToStr(Value: Int64): string;", [](TScriptArgs& a) { return V::FromStr(QString::number(a[0].i)); });
  // Parses to the full Int64 range with no narrowing, exactly like StrToInt64.
  fn("function StrToInt(const S: string): Int64;", [](TScriptArgs& a) {
    int64_t v;
    if (!ParseInt(a[0].s, &v)) Raise(QStringLiteral("EConvertError"), QStringLiteral("'%1' is not a valid integer value").arg(a[0].s));
    return V::FromInt(v);
  });
  fn("function StrToInt64(const S: string): Int64;", [](TScriptArgs& a) {
    int64_t v;
    if (!ParseInt(a[0].s, &v)) Raise(QStringLiteral("EConvertError"), QStringLiteral("'%1' is not a valid integer value").arg(a[0].s));
    return V::FromInt(v);
  });
  fn("function StrToIntDef(const S: string; Default: Int64): Int64;", IntOrDefault);
  // Prints the 64-bit two's-complement pattern in uppercase, zero-padded up to Digits (at most 64)
  // and never truncated: IntToHex(255, 4) gives "00FF", while IntToHex(-1, 2) gives sixteen F's.
  fn("function IntToHex(Value: Int64; Digits: Integer): string;", [](TScriptArgs& a) {
    QString s = QString::number(quint64(a[0].i), 16).toUpper();
    int64_t d = std::min<int64_t>(a[1].i, 64);
    if (s.size() < d) s = QString(qsizetype(d - s.size()), u'0') + s;
    return V::FromStr(s);
  });
  fn("function FloatToStr(Value: Extended): string;", [](TScriptArgs& a) { return V::FromStr(FloatText(a[0].d)); });
  fn("function StrToFloat(const S: string): Extended;", [](TScriptArgs& a) {
    double d;
    if (!ParseFloat(a[0].s, &d))
      Raise(QStringLiteral("EConvertError"), QStringLiteral("'%1' is not a valid floating point value").arg(a[0].s));
    return V::FromFloat(d);
  });
  fn("function BoolToStr(B: Boolean; UseBoolStrs: Boolean = False): string;", [](TScriptArgs& a) {
    // Without UseBoolStrs, the result is "-1" for true and "0" for false.
    if (a[1].b) return V::FromStr(a[0].b ? QStringLiteral("True") : QStringLiteral("False"));
    return V::FromStr(a[0].b ? QStringLiteral("-1") : QStringLiteral("0"));
  });

  // ---- numbers ----
  fn("function Round(X: Extended): Int64;", [](TScriptArgs& a) { return V::FromInt(CheckedInt(std::nearbyint(a[0].d))); });
  // Trunc cuts toward zero. Round, just above, uses nearbyint, which rounds ties to even in the
  // default rounding mode (Round(2.5) gives 2).
  fn("function Trunc(X: Extended): Int64;", [](TScriptArgs& a) { return V::FromInt(CheckedInt(std::trunc(a[0].d))); });
  // Tests the low bit, which also holds for negatives in two's complement: Odd(-3) is true.
  fn("function Odd(X: Int64): Boolean;", [](TScriptArgs& a) { return V::FromBool(a[0].i & 1); });
  // Negative arguments raise EInvalidOp instead of returning NaN.
  fn("function Sqrt(X: Extended): Extended;", [](TScriptArgs& a) {
    if (a[0].d < 0) Raise(QStringLiteral("EInvalidOp"), QStringLiteral("Invalid floating point operation"));
    return V::FromFloat(std::sqrt(a[0].d));
  });

  // ---- date and time ----
  fn("function Now: TDateTime;", [](TScriptArgs&) { return V::FromFloat(ToDateTime(QDateTime::currentDateTime())); });
  // Date is the whole-day part of Now, and Time below is the fraction that remains.
  fn("function Date: TDateTime;", [](TScriptArgs&) { return V::FromFloat(std::floor(ToDateTime(QDateTime::currentDateTime()))); });
  fn("function Time: TDateTime;", [](TScriptArgs&) {
    double v = ToDateTime(QDateTime::currentDateTime());
    return V::FromFloat(v - std::floor(v));
  });
  fn("function EncodeDate(Year, Month, Day: Word): TDateTime;", [](TScriptArgs& a) {
    // The year is clamped to 1..9999 before validation, so year 0 becomes 1. An invalid month or
    // day raises. The result is whole days from the epoch: 1900-01-01 gives 2.
    QDate d(int(std::clamp<int64_t>(a[0].i, 1, 9999)), int(a[1].i), int(a[2].i));
    if (!d.isValid()) Raise(QStringLiteral("EConvertError"), QStringLiteral("Invalid argument to date encode"));
    return V::FromFloat(double(kEpoch.daysTo(d)));
  });
  fn("function FormatDateTime(const Format: string; DateTime: TDateTime): string;", [](TScriptArgs& a) {
    return V::FromStr(PascalFormatDateTime(a[0].s, a[1].d));
  });

  // The extra routines are registered after all the classes and base routines above.
  RegisterMoreRoutines(e, fn);

  // ---- output ----
  fn("procedure ShowMessage(const Msg: string);", [&e](TScriptArgs& a) {
    // The message goes to the engine's Output rather than to a dialog.
    e.Output(a[0].s);
    return V();
  });
}

}  // namespace zeb
