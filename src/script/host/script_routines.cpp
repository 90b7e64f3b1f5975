// The routines the program registers for each script kind.
#include "app/base/codec.h"
#include "app/base/event_log.h"
#include "app/base/file_utils.h"
#include "app/base/regex.h"
#include "app/base/safe_file.h"
#include "app/base/text_transforms.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"
#include "script/engine/script_engine.h"
#include "script/engine/script_stdlib.h"
#include "online/web_text.h"
#include "script/host/online_script_target.h"
#include "script/host/script_host.h"
#include "script/host/script_tag_class.h"
#include "workbench/batch_jobs.h"
#include "workbench/file_mask.h"
#include "workbench/workflow.h"
#include "workbench/working_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QVariantList>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace zeb {

namespace {

using V = TScriptValue;
using A = TScriptArgs;

// Shorthands that wrap results as script values.
V S(const QString& s) { return V::FromStr(s); }
V B(bool b) { return V::FromBool(b); }
V I(int64_t i) { return V::FromInt(i); }

// A refused declaration adds "decl: reason" to errors and registration goes on, so
// RegisterScriptRoutines returns every refusal; errors must not be null.
struct TReg {
  TScriptEngine& e;
  QStringList* errors;
  void operator()(const char* decl, TScriptRoutine fn) const {
    if (!e.RegisterRoutine(QString::fromLatin1(decl), std::move(fn)))
      *errors << QString::fromLatin1(decl) + QStringLiteral(": ") + e.RegistrationError();
  }
};

TScriptRunState& St() { return ScriptRunState(); }

// ---- text and file helpers --------------------------------------------------------------------

QString ExtractFilePath(const QString& f) {
  // The trailing slash stays: "/music/a.mp3" gives "/music/", and a name with no slash gives
  // empty.
  const int p = int(f.lastIndexOf(QChar('/')));
  return p < 0 ? QString() : f.left(p + 1);
}

// Only a dot after the last slash counts, and it stays in the result: "/a/c.mp3" gives ".mp3"
// while "/a.b/c" gives empty.
QString ExtractFileExt(const QString& f) {
  const int slash = int(f.lastIndexOf(QChar('/')));
  const int dot = int(f.lastIndexOf(QChar('.')));
  return dot > slash ? f.mid(dot) : QString();
}

// A width below the text's length cuts the text instead, so Pad("abcdef", 3) gives "abc" and a
// negative width gives empty. Otherwise fill is repeated (width - length) times, capped at 2^20
// repeats: width 5, "ab" and fill "xy" give "xyxyxyab" on the left.
QString Pad(const QString& s, int64_t i, const QString& fill, bool left) {
  if (i < s.size()) return s.left(std::max<int64_t>(i, 0));
  const QString pad = fill.repeated(int(std::min<int64_t>(i - s.size(), 1 << 20)));
  return left ? pad + s : s + pad;
}

// The number patterns of FormatFloat: "0" a required digit, "#" an optional one, "," thousands
// separators, "." the decimal point; other characters are copied.
QString FormatFloat(const QString& fmt, double value) {
  // Worked example: "#,##0.0#" with 1234.5 has fracMin 1 and fracMax 2. The number is formatted as
  // "1234.50", one trailing zero is dropped to give "5", a comma goes in at index 1, and the
  // result is "1,234.5".
  const int dot = int(fmt.indexOf(QChar('.')));
  const QString intPart = dot < 0 ? fmt : fmt.left(dot);
  const QString fracPart = dot < 0 ? QString() : fmt.mid(dot + 1);
  const int fracMin = int(fracPart.count(QChar('0')));
  const int fracMax = fracMin + int(fracPart.count(QChar('#')));
  const bool thousands = intPart.contains(QChar(','));
  const int intMin = int(intPart.count(QChar('0')));
  // QString::number rounds to fracMax decimals. The sign is added back only when a non-zero digit
  // remains, so "0.00" with -0.004 gives "0.00", not "-0.00".
  QString num = QString::number(std::fabs(value), 'f', fracMax);
  QString ip = num.section(QChar('.'), 0, 0), fp = num.section(QChar('.'), 1);
  while (fp.size() > fracMin && fp.endsWith(QChar('0'))) fp.chop(1);
  // With no "0" before the point, a lone zero integer part is dropped: ".##" with 0.5 gives ".5".
  // If nothing is left, as with "#.##" and 0, the result is "0".
  if (ip == QLatin1String("0") && intMin == 0) ip.clear();
  while (ip.size() < intMin) ip.prepend(QChar('0'));
  if (thousands)
    for (int p = int(ip.size()) - 3; p > 0; p -= 3) ip.insert(p, QChar(','));
  QString out = ip;
  if (!fp.isEmpty()) out += QChar('.') + fp;
  if (out.isEmpty()) out = QStringLiteral("0");
  if (value < 0 && out.contains(QRegularExpression(QStringLiteral("[1-9]")))) out.prepend(QChar('-'));
  // literal prefix and suffix around the pattern characters
  static const QString patternChars = QStringLiteral("0#,.");
  // Characters before the first and after the last pattern character are kept: "$#0.00 each" with
  // 3 gives "$3.00 each".
  int a = 0, b = int(fmt.size());
  while (a < b && !patternChars.contains(fmt[a])) ++a;
  while (b > a && !patternChars.contains(fmt[b - 1])) --b;
  return fmt.left(a) + out + fmt.mid(b);
}

// 1 gives UTF-8. 2 gives UTF-16 with the low byte of each code unit first and no mark, so 'A'
// becomes 0x41 0x00. Any other value gives what EncodeAnsi makes.
QByteArray Encode(const QString& s, int64_t enc) {
  if (enc == 1) return s.toUtf8();
  if (enc == 2) {
    QByteArray out;
    out.reserve(s.size() * 2);
    for (QChar c : s) {
      out.append(char(c.unicode() & 0xFF));
      out.append(char(c.unicode() >> 8));
    }
    return out;
  }
  return EncodeAnsi(s);
}

// ---- working-list rows -----------------------------------------------------------------------------

// Script field names and the columns they address.
const QHash<QString, QString>& FieldColumns() {
  // Built once on first use. The keys are lower-case, which makes ColumnOfName case-blind. Several
  // names share a column: filename, file, folder and path all read "file", and disk and disc share
  // one. Only codes starting with "%" are writable through tg_setField.
  static const QHash<QString, QString> map = [] {
    static const char* const pairs[][2] = {
        {"filename", "file"}, {"file", "file"}, {"folder", "file"}, {"path", "file"}, {"track", "%r"},
        {"artist", "%a"}, {"title", "%t"}, {"album", "%l"}, {"year", "%y"}, {"genre", "%g"},
        {"comment", "%c"}, {"composer", "%o"}, {"language", "%n"}, {"copyright", "%p"}, {"url", "%w"},
        {"encoder", "%e"}, {"tones", "%xt"}, {"styles", "%xs"}, {"mood", "%xm"}, {"situation", "%xu"},
        {"rating", "%xr"}, {"quality", "%xq"}, {"tempo", "%xp"}, {"type", "%xy"}, {"albumartist", "%aa"},
        {"origartist", "%oa"}, {"publisher", "%pu"}, {"disk", "%di"}, {"disc", "%di"}, {"bpm", "%bp"},
        {"origalbum", "%ol"}, {"origyear", "%oy"}, {"mixartist", "%rm"}, {"rename", "%ren"},
        {"bitrate", "bit"}, {"samplerate", "sr"}, {"channelmode", "ch"}, {"enctool", "enc"},
        {"duration", "dur"}, {"size", "size"}, {"tagsize", "tsize"}, {"tagtype", "tt"},
        {"filedate", "fmd"}, {"filetime", "fmt"}, {"encoding", "ev2"}, {"skip", "skip"},
        {"cover", "cover"}, {"[lyrics]", "lyr"}, {"vbr", "vbr"}, {"compilation", "%cp"},
        {"originalfilename", "%of"}, {"fileowner", "%fo"}, {"contentgroup", "%cg"}, {"subtitle", "%su"},
        {"conductor", "%co"}, {"mediatype", "%mt"}, {"encodersettings", "%es"}, {"isrc", "%is"},
        {"internetradiostationname", "%nn"}, {"internetradiostationowner", "%no"}, {"sortartist", "%sa"},
        {"sortalbum", "%sl"}, {"sortalbumartist", "%sr"}, {"sorttitle", "%st"}, {"sortcomposer", "%sc"},
        {"lyrics", "%ly"}, {"lyricist", "%lw"}, {"origlyricist", "%lo"}, {"involvedpeople", "%ip"},
        {"wwwcommercialinfo", "%wc"}, {"wwwcopyright", "%wp"}, {"wwwaudiofile", "%wf"},
        {"wwwartist", "%wa"}, {"wwwaudiosource", "%ws"}, {"wwwradiopage", "%wn"}, {"wwwpayment", "%wm"},
        {"wwwpublisher", "%wu"}, {"initialkey", "%k"}};
    QHash<QString, QString> m;
    for (const auto& p : pairs) m.insert(QString::fromLatin1(p[0]), QString::fromLatin1(p[1]));
    return m;
  }();
  return map;
}

QString ColumnOfName(const QString& name) { return FieldColumns().value(name.toLower()); }

// Rows are 1-based. Row 0 (before tg_Init) and RowCount()+1 (after the last tg_Skip) both fail, so
// field routines do nothing outside the row loop.
bool RowOk() {
  const TScriptRunState& st = St();
  return st.list && st.iRow >= 1 && st.iRow <= st.list->RowCount();
}

// The caller has checked that the list is set. Without an isSelected callback every row counts as
// unselected, and RowProcessable decides with the row mode.
bool Processed(int row) {
  const TScriptRunState& st = St();
  const bool selected = st.isSelected ? st.isSelected(row) : false;
  return st.list->RowProcessable(row, st.bRowMode, selected);
}

// Moves to the first processed row at or after from; false (row past the end) when none.
bool SeekRow(int from) {
  // A from below 1 starts at row 1. When no row is found, iRow is left one past the end, which
  // makes RowOk false, so a loop ending in tg_Skip stops touching rows after the last one.
  TScriptRunState& st = St();
  if (!st.list) return false;
  for (int r = std::max(from, 1); r <= st.list->RowCount(); ++r)
    if (Processed(r)) {
      st.iRow = r;
      return true;
    }
  st.iRow = st.list->RowCount() + 1;
  return false;
}

// The "file" column holds the full path, and the name picks a part of it. For "/m/Abba/Gold.mp3",
// file gives "Gold", folder gives what LastFolder makes of "/m/Abba", path gives "/m/Abba/", and
// filename gives the whole cell.
QString GetField(const QString& name) {
  if (!RowOk()) return {};
  const QString column = ColumnOfName(name);
  if (column.isEmpty()) return {};
  TWorkingList& l = *St().list;
  const QString cell = l.Cell(St().iRow, column);
  const QString n = name.toLower();
  if (column == QLatin1String("file")) {
    const QFileInfo fi(cell);
    if (n == QLatin1String("file")) return fi.completeBaseName();
    if (n == QLatin1String("folder")) return LastFolder(fi.path());
    if (n == QLatin1String("path")) return ExtractFilePath(cell);
    return cell;
  }
  if (column == QLatin1String("skip") || column == QLatin1String("cover") || column == QLatin1String("lyr") ||
      column == QLatin1String("vbr"))
    return cell == kChecked ? QStringLiteral("-1") : QStringLiteral("0");
  return cell;
}

// sortText has the form "name:a;name:d". A key without ":" sorts ascending, and any suffix other
// than "a" (any case) sorts descending. Names without a column are dropped, and with no keys left
// the order stays as it is.
void SortList(const QString& sortText) {
  TWorkingList* l = St().list;
  if (!l) return;
  std::vector<std::pair<int, bool>> keys;
  for (const QString& entry : sortText.split(QChar(';'), Qt::SkipEmptyParts)) {
    const QString name = entry.section(QChar(':'), 0, 0).trimmed();
    const bool hasSuffix = entry.contains(QChar(':'));
    const bool asc = !hasSuffix || entry.section(QChar(':'), 1).trimmed().compare(QLatin1String("a"), Qt::CaseInsensitive) == 0;
    const int col = ColumnIndex(ColumnOfName(name));
    if (col >= 0) keys.emplace_back(col, asc);
  }
  if (keys.empty()) return;
  // Stable sorts from the last key to the first give the order of all keys; the first key stays
  // the list's active sort.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) l->Sort(it->first, it->second);
}

// ---- restructure lines ----------------------------------------------------------------------------

const QChar kSep(0x0B);

QStringList* Lines() { return St().slLines; }

// The result runs from the first separator to the end, separator included, so lines are grouped by
// all their levels. A line without a separator gives empty.
QString LevelText(const QString& line) {
  const int p = int(line.indexOf(kSep));
  return p < 0 ? QString() : line.mid(p);
}

// The cursor is 0-based, unlike the 1-based rows of tag scripts.
bool LineOk() {
  QStringList* l = Lines();
  return l && St().iLine >= 0 && St().iLine < l->size();
}

void OnlineWarning() {
  // Prepare resets the flag, so the warning is logged at most once per run.
  if (St().bOnlineWarned) return;
  St().bOnlineWarned = true;
  Log(QStringLiteral("Script"), QStringLiteral("No online album panel is open; online routines do nothing."), lkWarning);
}

// One process-wide pointer, written through SetOnlineScriptTarget.
IOnlineScriptTarget*& OnlineTargetSlot() {
  static IOnlineScriptTarget* target = nullptr;
  return target;
}

// ---- registration ------------------------------------------------------------------------------

void RegisterCommon(const TReg& r) {
  // Each a[n] is the argument in declaration position n.
  r("function MatchesMask(const Filename, Mask: string): Boolean;", [](A& a) { return B(MatchesMask(a[0].s, a[1].s)); });
  r("function ExtractFilePath(const FileName: string): string;", [](A& a) { return S(ExtractFilePath(a[0].s)); });
  r("function ExtractFileDir(const FileName: string): string;", [](A& a) {
    QString p = ExtractFilePath(a[0].s);
    // The trailing slash is dropped except for the root: "/a/b.mp3" gives "/a", and "/x" gives "/"
    // because p is then "/".
    if (p.size() > 1 && p.endsWith(QChar('/'))) p.chop(1);
    return S(p);
  });
  r("function ExtractFileDrive(const FileName: string): string;", [](A&) { return S(QString()); });
  // With no slash, lastIndexOf gives -1, so the whole string is returned.
  r("function ExtractFileName(const FileName: string): string;", [](A& a) { return S(a[0].s.mid(a[0].s.lastIndexOf(QChar('/')) + 1)); });
  r("function ExtractFileExt(const FileName: string): string;", [](A& a) { return S(ExtractFileExt(a[0].s)); });
  r("function GetCurrentDir: string;", [](A&) { return S(QDir::currentPath()); });
  r("function SetCurrentDir(const Dir: string): Boolean;", [](A& a) { return B(QDir::setCurrent(a[0].s)); });
  // Extension includes its dot: "/a/song.mp3" with ".flac" gives "/a/song.flac", and a name
  // without an extension just gets it appended.
  r("function ChangeFileExt(const FileName, Extension: string): string;", [](A& a) {
    const QString ext = ExtractFileExt(a[0].s);
    return S(a[0].s.left(a[0].s.size() - ext.size()) + a[1].s);
  });
  r("function DirectoryExists(const Directory: string): Boolean;", [](A& a) { return B(!a[0].s.isEmpty() && QFileInfo(a[0].s).isDir()); });
  r("function FileExists(const FileName: string): Boolean;", [](A& a) { return B(!a[0].s.isEmpty() && QFileInfo(a[0].s).isFile()); });
  r("function FormatFloat(const Format: string; Value: Extended): string;", [](A& a) { return S(FormatFloat(a[0].s, a[1].AsFloat())); });
  r("function StrToFloatDef(const S: string; const Default: Extended): Extended;", [](A& a) {
    bool ok = false;
    const double d = a[0].s.trimmed().toDouble(&ok);
    return V::FromFloat(ok ? d : a[1].AsFloat());
  });
  r("function StuffString(const AText: string; AStart, ALength: Cardinal;const ASubText: string): string;", [](A& a) {
    // AStart is 1-based and clamped into the text, and ALength is clamped to what remains:
    // "abcdef", 2, 3, "X" gives "aXef". A start past the end appends.
    const int64_t start = std::clamp<int64_t>(a[1].AsInt() - 1, 0, a[0].s.size());
    const int64_t len = std::clamp<int64_t>(a[2].AsInt(), 0, a[0].s.size() - start);
    return S(a[0].s.left(start) + a[3].s + a[0].s.mid(start + len));
  });
  r("function AnsiReplaceStr(const AText, AFromText, AToText: string): string;", [](A& a) {
    // An empty AFromText returns the text unchanged, instead of letting QString::replace insert
    // AToText around every character.
    return S(a[1].s.isEmpty() ? a[0].s : QString(a[0].s).replace(a[1].s, a[2].s, Qt::CaseSensitive));
  });
  r("function AnsiReplaceText(const AText, AFromText, AToText: string): string;", [](A& a) {
    return S(a[1].s.isEmpty() ? a[0].s : QString(a[0].s).replace(a[1].s, a[2].s, Qt::CaseInsensitive));
  });
  // localeAwareCompare gives a negative, zero or positive value, not only -1, 0 and 1.
  // AnsiCompareText lower-cases both sides first.
  r("function AnsiCompareStr(const S1, S2: string): Integer;", [](A& a) { return I(QString::localeAwareCompare(a[0].s, a[1].s)); });
  r("function AnsiCompareText(const S1, S2: string): Integer;",
    [](A& a) { return I(QString::localeAwareCompare(a[0].s.toLower(), a[1].s.toLower())); });
  r("function AnsiSameStr(const S1, S2: string): Boolean;", [](A& a) { return B(a[0].s == a[1].s); });
  // QRandomGenerator::global() needs no seeding, so there is nothing to do.
  r("procedure Randomize;", [](A&) { return V(); });
  r("function Random(const ARange: Integer): Integer;", [](A& a) {
    // A range of 0 or below gives 0. Otherwise the result is in 0..ARange-1.
    const int64_t n = a[0].AsInt();
    return I(n <= 0 ? 0 : int64_t(QRandomGenerator::global()->bounded(quint64(n))));
  });
  r("function RPos( sSubstring, sTarget : string) : integer;", [](A& a) { return I(LastPos(a[0].s, a[1].s)); });
  r("function PadLeft( const s :string; const i : integer; const sDelimeter: string ): string;",
    [](A& a) { return S(Pad(a[0].s, a[1].AsInt(), a[2].s, true)); });
  r("function PadRight( const s :string; const i : integer; const sDelimeter : string  ): string;",
    [](A& a) { return S(Pad(a[0].s, a[1].AsInt(), a[2].s, false)); });
  r("function GetLastDir( const s: string ): string;", [](A& a) { return S(LastFolder(a[0].s)); });
  r("function WrapTextEx( const sText: string; iLen: integer ): string;", [](A& a) { return S(WrapText(a[0].s, int(a[1].AsInt()))); });
  r("function sys_ApplyCase( const sValue: string; const iCase: integer; bRename: boolean ): string;",
    [](A& a) { return S(ConvertCase(a[0].s, int(a[1].AsInt()), a[2].AsBool())); });
  r("function sys_ApplyMatrix(const iMatrix: integer; const sText: string): string;",
    [](A& a) { return S(ApplyReplaceList(int(a[0].AsInt()), a[1].s)); });
  // slOutPut is replaced with the parts even when the match fails. It is left alone when it is not
  // a TStringList, and the Boolean still reports the match.
  r("function sys_ApplyMask( const sMask, sSource: string; slOutPut: TStringList ): boolean;", [](A& a) {
    QStringList parts;
    const bool ok = MatchTokenMask(a[1].s, a[0].s, &parts);
    if (QStringList* out = ScriptStringList(a[2].AsObject())) *out = parts;
    return B(ok);
  });
  // Any std::exception from the regex helpers becomes a script Exception carrying its text, which
  // the script can catch.
  auto regex = [](auto fn) {
    return [fn](A& a) -> V {
      try {
        return fn(a);
      } catch (const std::exception& ex) {
        throw TScriptError{QString::fromUtf8(ex.what())};
      }
    };
  };
  r("function sys_RegexReplace(sSource, sRegexExpr, sNewValue: string ): string;",
    regex([](A& a) { return S(RegexReplace(a[0].s, a[1].s, a[2].s, false)); }));
  r("function sys_RegexReplaceAll(sSource, sRegexExpr, sNewValue: string ): string;",
    regex([](A& a) { return S(RegexReplace(a[0].s, a[1].s, a[2].s, true)); }));
  r("function sys_RegexReplaceStr(sSource, sRegexExpr: string; Args: array of const ): string;", regex([](A& a) {
    QVariantList args;
    if (TScriptArray* arr = a[2].AsArray())
      for (const V& v : arr->Items) args << (v.k == V::Str ? QVariant(v.s) : v.k == V::Int ? QVariant(qlonglong(v.i)) : QVariant(v.ToText()));
    return S(RegexReplaceGroups(a[0].s, a[1].s, args));
  }));
  r("function sys_RegexFind( sSource, sRegexExpr: string ): boolean;", regex([](A& a) { return B(RegexMatch(a[0].s, a[1].s)); }));
  r("function sys_RegexFindStr(sSource, sRegexExpr: string; iIdx: integer): string;",
    regex([](A& a) { return S(RegexGroup(a[0].s, a[1].s, int(a[2].AsInt()))); }));
  r("function sys_HtmlStr( const s: string): string;", [](A& a) { return S(HtmlDecode(a[0].s, false)); });
  r("function sys_getCurrentDirectory: string;", [](A&) {
    return S(ScriptDialogs().currentTreeFolder ? ScriptDialogs().currentTreeFolder() : QString());
  });
  r("function sys_FormatDuration( const iDur: integer ): string;", [](A& a) { return S(DurationText(a[0].AsInt())); });
  r("function sys_FormatDurationEx( const iDur: integer; bUseFrames: boolean ): string;", [](A& a) {
    // With bUseFrames the seconds are turned into milliseconds for DurationTextMs.
    return S(a[1].AsBool() ? DurationTextMs(a[0].AsInt() * 1000) : DurationText(a[0].AsInt()));
  });
  r("procedure sys_ClipboardCopy( const sText: string );", [](A& a) {
    if (ScriptDialogs().clipboardCopy) ScriptDialogs().clipboardCopy(a[0].s);
    return V();
  });
  r("function sys_ClipboardPaste: string;", [](A&) { return S(ScriptDialogs().clipboardPaste ? ScriptDialogs().clipboardPaste() : QString()); });
  r("procedure sys_SetStatusText( const iPanel: integer; const sText: string );", [](A& a) {
    const int64_t p = a[0].AsInt();
    // Only panels 0..4 are passed on, and other numbers are ignored.
    if (p >= 0 && p <= 4 && ScriptDialogs().setStatusText) ScriptDialogs().setStatusText(int(p), a[1].s);
    return V();
  });
  r("function sys_GetStatusText( const iPanel: integer ): string;", [](A& a) {
    const int64_t p = a[0].AsInt();
    return S(p >= 0 && p <= 4 && ScriptDialogs().getStatusText ? ScriptDialogs().getStatusText(int(p)) : QString());
  });
  r("function sys_RemoveIllegalChars( const sFile: string ): string;",
    [](A& a) { return S(CleanFileName(a[0].s, IllegalCharReplacement())); });
  r("procedure sys_LogEvent( const sEvent, sInfo: string; const iMode: integer );", [](A& a) {
    const int64_t m = a[2].AsInt();
    // Mode 1 logs a warning, 2 an error, and any other value a report.
    Log(a[0].s, a[1].s, m == 1 ? lkWarning : m == 2 ? lkError : lkReport, false);
    return V();
  });
}

void RegisterWithDialogs(TScriptEngine& e, const TReg& r) {
  // Goes through the engine's output, which TScriptHost sends to the message box or onOutput.
  r("procedure ShowMessage(const Msg: string);", [&e](A& a) {
    e.Output(a[0].s);
    return V();
  });
  r("function InputBox(const ACaption, APrompt, ADefault: string): string;", [](A& a) {
    // Without a GUI the default is returned, as if the user had accepted it.
    return S(ScriptDialogs().inputBox ? ScriptDialogs().inputBox(a[0].s, a[1].s, a[2].s) : a[2].s);
  });
  // Empty names are refused. CreateDir makes one level only, while ForceDirectories also makes
  // missing parents.
  r("function CreateDir(const Dir: string): Boolean;", [](A& a) { return B(!a[0].s.isEmpty() && QDir().mkdir(a[0].s)); });
  r("function RemoveDir(const Dir: string): Boolean;", [](A& a) { return B(!a[0].s.isEmpty() && QDir().rmdir(a[0].s)); });
  r("function ForceDirectories(Dir: string): Boolean;", [](A& a) { return B(!a[0].s.isEmpty() && QDir().mkpath(a[0].s)); });
  r("function RenameFile(const OldName, NewName: string): Boolean;", [](A& a) {
    // never replaces an existing file
    return B(!a[1].s.isEmpty() && !QFileInfo::exists(a[1].s) && QFile::rename(a[0].s, a[1].s));
  });
  r("function DeleteFile(const FileName: string): Boolean;", [](A& a) { return B(QFileInfo(a[0].s).isFile() && QFile::remove(a[0].s)); });
  r("function FileCopy( const sFrom,sTo: string; bFailIfExists: boolean ): boolean;", [](A& a) {
    if (!QFileInfo(a[0].s).isFile() || a[1].s.isEmpty()) return B(false);
    // QFile::copy refuses to overwrite, so with bFailIfExists false the whole source is read into
    // memory and written over the target through SafeWriteFile.
    if (QFileInfo::exists(a[1].s)) {
      if (a[2].AsBool()) return B(false);
      QFile f(a[0].s);
      if (!f.open(QIODevice::ReadOnly)) return B(false);
      return B(SafeWriteFile(a[1].s, f.readAll()));
    }
    return B(QFile::copy(a[0].s, a[1].s));
  });
  r("function FileSetAttr(const FileName: string; Attr: Integer): Integer;", [](A& a) {
    // Bit 1 (read-only) is the only attribute the file system keeps here.
    QFile f(a[0].s);
    if (!f.exists()) return I(-1);
    QFileDevice::Permissions p = f.permissions();
    const auto write = QFileDevice::WriteOwner | QFileDevice::WriteUser;
    // An odd Attr clears the owner and user write bits, and an even one sets them. The result is 0
    // on success and -1 when the file is missing or the change fails.
    p = (a[1].AsInt() & 1) ? (p & ~write) : (p | write);
    return I(f.setPermissions(p) ? 0 : -1);
  });
  r("function sys_MessageDlg( const sMsg: string; iDlgTypeFlg,iButtonsFlg: integer ): integer;", [](A& a) {
    int64_t type = a[1].AsInt();
    // Types outside 0..4 become 0, and any non-zero button flag becomes 1. Without a GUI the
    // result is -1.
    if (type < 0 || type > 4) type = 0;
    return I(ScriptDialogs().messageDlg ? ScriptDialogs().messageDlg(a[0].s, int(type), a[2].AsInt() != 0 ? 1 : 0) : -1);
  });
  r("procedure sys_FileWriteByte( f:TFileStream; iByte:integer )", [](A& a) {
    // Only the low byte is written. An argument that is not a stream writes nothing.
    const char byte = char(a[1].AsInt() & 0xFF);
    ScriptStreamWrite(a[0].AsObject(), QByteArrayView(&byte, 1));
    return V();
  });
  // Programs are started with an argument list, never through a shell.
  r("procedure sys_Execute( const sExec,sParams: string; bShow: boolean );", [](A& a) {
    const QFileInfo fi(a[0].s);
    if (a[0].s.isEmpty()) return V();
    // a document opens with its default program
    if (fi.isFile() && !fi.isExecutable()) QProcess::startDetached(QStringLiteral("xdg-open"), {a[0].s});
    else QProcess::startDetached(a[0].s, QProcess::splitCommand(a[1].s));
    return V();
  });
  r("procedure sys_ExecuteandWait( const sExec,sParams: string; bShow: boolean );", [&e](A& a) {
    // the window stays alive and Stop ends the program as well as the script
    if (!a[0].s.isEmpty())
      RunAndWait(a[0].s, QProcess::splitCommand(a[1].s), [&e] {
        // Polling the host keeps the windows alive while the program runs.
        e.PollHost();
        return !e.StopRequested();
      });
    return V();
  });
  r("procedure sys_RenameCurrentTreeFolder( const sMask: string );", [](A& a) {
    TScriptDialogs& d = ScriptDialogs();
    TScriptRunState& st = St();
    if (!d.renameTreeFolder || !st.list || !st.tag) return V();
    // This is the list's current row, not the script's iRow. The row's file is read into gTag, and
    // the mask is expanded from it.
    const int row = st.list->iCurrentRow;
    const QString file = st.list->RowFile(row);
    if (file.isEmpty() || !st.tag->ReadFromFile(file)) return V();
    // the expanded value is one folder name: separators are cleaned like other illegal characters
    QString name = CleanFileName(st.tag->ParseValue(a[0].s, false, false), IllegalCharReplacement()).trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return V();
    d.renameTreeFolder(name);
    return V();
  });
  r("function sys_SaveFileDialog( const sFilter, sInitialDir: string ): string;", [](A& a) {
    return S(ScriptDialogs().saveFileDialog ? ScriptDialogs().saveFileDialog(a[0].s, a[1].s) : QString());
  });
  r("function sys_OpenFileDialog( const sFilter, sInitialDir: string ): string;", [](A& a) {
    return S(ScriptDialogs().openFileDialog ? ScriptDialogs().openFileDialog(a[0].s, a[1].s) : QString());
  });
  r("procedure sys_SlTofile( sl: TStringList; sFile: string; iFlg: integer );", [](A& a) {
    QStringList* sl = ScriptStringList(a[0].AsObject());
    if (!sl || a[1].s.isEmpty()) return V();
    QString text;
    // Every line ends with "\n", the last one too.
    for (const QString& line : *sl) text += line + QChar('\n');
    // a Unicode file starts with its byte-order mark, as the string list's own save writes it
    const int64_t flg = a[2].AsInt();
    // iFlg 1 writes UTF-8 and 2 writes UTF-16, each after its mark. Other values write EncodeAnsi
    // bytes with no mark. A failed write is logged, not raised.
    const QByteArray bom = flg == 1 ? QByteArrayLiteral("\xEF\xBB\xBF") : flg == 2 ? QByteArrayLiteral("\xFF\xFE") : QByteArray();
    QString error;
    if (!SafeWriteFile(a[1].s, bom + Encode(text, flg), &error)) Log(QStringLiteral("sys_SlTofile"), a[1].s + QStringLiteral(": ") + error, lkError);
    return V();
  });
}

void RegisterTagRoutines(const TReg& r) {
  // Moves to the first processed row, and gives false when there is none.
  r("function tg_Init: boolean;", [](A&) { return B(SeekRow(1)); });
  r("function tg_Skip: boolean;", [](A&) { return B(St().list && SeekRow(St().iRow + 1)); });
  r("procedure tg_LoadFile;", [](A&) {
    if (RowOk() && St().tag) {
      const QString f = St().list->RowFile(St().iRow);
      // A failed read is ignored, and gTag keeps what it held.
      if (!f.isEmpty()) St().tag->ReadFromFile(f);
    }
    return V();
  });
  r("function tg_getField(const sField: string): string;", [](A& a) { return S(GetField(a[0].s)); });
  r("procedure tg_setField(const sField, sValue: string);", [](A& a) {
    const QString column = ColumnOfName(a[0].s);
    // Only columns whose code starts with "%" are written. File, technical and unknown names are
    // ignored.
    if (RowOk() && column.startsWith(QChar('%'))) St().list->SetCell(St().iRow, column, a[1].s);
    return V();
  });
  r("procedure tg_setResult(const sValue: string);", [](A& a) {
    if (RowOk()) St().list->SetCell(St().iRow, col::Result, a[0].s);
    return V();
  });
  r("procedure tg_setSkip(const bSkip: boolean);", [](A& a) {
    if (RowOk()) St().list->SetCell(St().iRow, col::Skip, a[0].AsBool() ? kChecked : kUnchecked);
    return V();
  });
  r("function tg_GetFileName: string;", [](A&) { return S(RowOk() ? St().list->RowFile(St().iRow) : QString()); });
  r("function tg_GetRowCount: integer;", [](A&) { return I(St().list ? St().list->RowCount() : 0); });
  r("procedure tg_RefreshRow;", [](A&) {
    if (!RowOk()) return V();
    // The values gTag gives the row are the script's work: the row keeps them until they are written.
    TWorkingList& l = *St().list;
    const int row = St().iRow;
    const auto pending = [&l, row] {
      QStringList cells;
      for (int c = 0; c < ColumnCount(); ++c) {
        const TColumnKind kind = WorkingListColumns()[std::size_t(c)].kind;
        if (kind == ckField || kind == ckNewName) cells << l.Cell(row, c);
      }
      return cells;
    };
    // Only the field and new-name cells are compared before and after gTag is copied into the row,
    // so refreshing an unchanged tag does not mark the row.
    const QStringList before = pending();
    l.UpdateRowFromTag(row);
    if (pending() != before) l.SetRowModified(row, true);
    return V();
  });
  r("procedure tg_RefreshRename;", [](A&) {
    if (!RowOk() || !St().tag) return V();
    TWorkingList& l = *St().list;
    // The row's cells go into gTag first, RenameFile builds the new name from them, and field 0 of
    // the tag becomes the row's cleaned new name.
    l.UpdateTagFromRow(St().iRow);
    RenameFile(*St().tag, true);
    l.SetCell(St().iRow, col::NewName, CleanFileName(St().tag->FieldGet(0), IllegalCharReplacement()));
    return V();
  });
  // The Update job of the Edit page over the rows the script walks (whichever row is current: a
  // script usually calls it after its row loop has ended).
  r("procedure tg_Update;", [](A&) {
    if (!St().list) return V();
    // A new job with this run's row mode and selection callback.
    TBatchJobs jobs(*St().list);
    jobs.bRowMode = St().bRowMode;
    jobs.isSelected = St().isSelected;
    jobs.Run(bjUpdate);
    return V();
  });
  r("procedure tg_Apply;", [](A&) {
    if (St().list) ApplyRows(*St().list, nullptr, St().bRowMode, St().isSelected);
    return V();
  });
  r("procedure tg_SortSave;", [](A&) {
    TWorkingList* l = St().list;
    // Stores the list's column name with ":a" or ":d". An unsorted list stores empty, and
    // tg_SortLoad then clears the sort.
    St().sSortText = l && l->SortColumn() >= 0
                         ? WorkingListColumns()[std::size_t(l->SortColumn())].name + (l->SortAscending() ? ":a" : ":d")
                         : QString();
    return V();
  });
  r("procedure tg_SortLoad", [](A&) {
    TWorkingList* l = St().list;
    const QString t = St().sSortText;
    if (!l) return V();
    // The stored text is a column name of the list, not a script field name as tg_Sort takes. Only
    // an exact "a" suffix sorts ascending.
    const int col = ColumnIndex(t.section(QChar(':'), 0, 0));
    if (col >= 0) l->Sort(col, t.section(QChar(':'), 1) == QLatin1String("a"));
    else l->ClearSort();
    return V();
  });
  r("procedure tg_Sort( const sSort: string )", [](A& a) {
    SortList(a[0].s);
    return V();
  });
  // Export buffers.
  r("procedure ex_Write( sValue: string; iEncoding: integer );", [](A& a) {
    // Text is added only while export buffers exist, that is, during a tag run. iEncoding is read
    // as in Encode.
    if (St().bExport) St().exMain += Encode(a[0].s, a[1].AsInt());
    return V();
  });
  r("procedure ex_WriteBuf( sValue: string; iEncoding: integer );", [](A& a) {
    if (St().bExport) St().exSecondary += Encode(a[0].s, a[1].AsInt());
    return V();
  });
  r("procedure ex_FlushBuf;", [](A&) {
    // The secondary buffer is appended to the main one and emptied.
    St().exMain += St().exSecondary;
    St().exSecondary.clear();
    return V();
  });
  r("procedure ex_UTF8BOM;", [](A&) {
    if (St().bExport) St().exMain += QByteArrayLiteral("\xEF\xBB\xBF");
    return V();
  });
  r("procedure ex_UTF16BOM;", [](A&) {
    if (St().bExport) St().exMain += QByteArrayLiteral("\xFF\xFE");
    return V();
  });
  r("procedure ex_Save( sFile: string );", [](A& a) {
    QString error;
    // Only the main buffer is written, so text in the secondary buffer must be flushed first. The
    // buffer is kept, so a later ex_Save writes it again with anything added since.
    if (St().bExport && !a[0].s.isEmpty() && !SafeWriteFile(a[0].s, St().exMain, &error))
      Log(QStringLiteral("ex_Save"), a[0].s + QStringLiteral(": ") + error, lkError);
    return V();
  });
}

void RegisterOnlineRoutines(const TReg& r) {
  // Each routine acts on the online album panel; without one it does nothing (and says so once).
  auto target = []() -> IOnlineScriptTarget* {
    IOnlineScriptTarget* t = OnlineScriptTarget();
    if (!t) OnlineWarning();
    return t;
  };
  r("procedure on_Init( iFlg: integer);", [target](A& a) {
    if (auto* t = target()) t->Init(int(a[0].AsInt()));
    return V();
  });
  r("procedure on_loadHTML(sl: TStringList; textOnly:boolean; breakLines:boolean);", [target](A& a) {
    QStringList* sl = ScriptStringList(a[0].AsObject());
    auto* t = target();
    if (!sl || !t) return V();
    // The list is replaced by the page's lines, trimmed, with blank ones dropped. Without a panel
    // it stays as it was.
    sl->clear();
    for (const QString& line : t->PageText(a[1].AsBool(), a[2].AsBool()))
      if (const QString l = line.trimmed(); !l.isEmpty()) *sl << l;
    return V();
  });
  r("procedure on_loadHTMLURL( sl: TStringList; const sURL: string);", [target](A& a) {
    QStringList* sl = ScriptStringList(a[0].AsObject());
    if (!sl || a[1].s.isEmpty()) return V();
    // A failed download leaves the list empty. An empty URL or a missing panel leaves it
    // untouched.
    if (auto* t = target()) *sl = t->DownloadLines(a[1].s);
    return V();
  });
  r("procedure on_runScript(const sScript: string; const sleepTimer: integer);", [target](A& a) {
    // The wait is clamped to 0..600000 milliseconds.
    if (auto* t = target()) t->RunPageScript(a[0].s, int(std::clamp<int64_t>(a[1].AsInt(), 0, 600000)));
    return V();
  });
  // The text helpers of web-source scripts need no panel.
  r("function on_FindRow( var iRow: integer; const iRowEnd: integer; const sContent: string; sl: TStringList ): boolean;", [](A& a) {
    QStringList* sl = ScriptStringList(a[3].AsObject());
    if (!sl) return B(false);
    // iRow is a var parameter. Both bounds are clamped to 0..INT_MAX, and only a successful search
    // writes the found row back.
    int row = int(std::clamp<int64_t>(a[0].AsInt(), 0, INT_MAX));
    const int rowEnd = int(std::clamp<int64_t>(a[1].AsInt(), 0, INT_MAX));
    if (!WebFindRow(row, rowEnd, a[2].s, *sl)) return B(false);
    a[0] = I(row);
    return B(true);
  });
  r("function on_cleanHTMLLine( const sValue: string ): string;", [](A& a) { return S(CleanHtmlLine(a[0].s)); });
  r("function on_cleanHTMLMultiLine( const sValue: string ): string;", [](A& a) { return S(CleanHtmlMultiLine(a[0].s)); });
  static const char* const values[] = {"Artist", "Album", "Year", "Genre", "Comment", "Tones", "Styles",
                                       "Themes", "Type", "Label", "AlbumArtist", "SortAlbumArtist",
                                       "SortArtist", "SortAlbum", "Language", "Compilation", "Disc",
                                       "OriginalAlbum", "OriginalYear", "MediaType"};
  // Each name makes a getter and a setter: "Year" gives on_getYear and on_setYear, and both pass
  // "Year" to the target.
  for (const char* v : values) {
    const QByteArray get = QByteArray("function on_get") + v + ": string;";
    const QByteArray set = QByteArray("procedure on_set") + v + "( const sValue: string );";
    const QString name = QString::fromLatin1(v);
    r(get.constData(), [target, name](A&) {
      auto* t = target();
      return S(t ? t->Value(name) : QString());
    });
    r(set.constData(), [target, name](A& a) {
      if (auto* t = target()) t->SetValue(name, a[0].s);
      return V();
    });
  }
  // The artist values belong to the library's artist page; the Edit page's panel ignores them.
  for (const char* v : {"ArtBio", "ArtOther", "ArtGenre", "ArtStyles", "ArtTones"}) {
    const QByteArray set = QByteArray("procedure on_set") + v + "( const sValue: string );";
    const QString name = QString::fromLatin1(v);
    r(set.constData(), [target, name](A& a) {
      if (auto* t = target()) t->SetValue(name, a[0].s);
      return V();
    });
  }
  r("procedure on_addTrack( const sTrack,sTitle,sComposer,sTime: string );", [target](A& a) {
    // A track with a blank title is ignored.
    if (a[1].s.trimmed().isEmpty()) return V();
    if (auto* t = target()) t->AddTrack(a[0].s, a[1].s, a[2].s, a[3].s);
    return V();
  });
  r("procedure on_clearTracks;", [target](A&) {
    if (auto* t = target()) t->ClearTracks();
    return V();
  });
  r("procedure on_getTrack( const iRow: integer; var sTrack,sTitle,sComposer,sTime: string; var fDur: extended );", [target](A& a) {
    QString track, title, composer, time;
    double dur = 0;
    auto* t = target();
    // The var arguments are written only when the target returns the row. Otherwise they keep the
    // caller's values.
    if (!t || !t->GetTrack(int(a[0].AsInt()), &track, &title, &composer, &time, &dur)) return V();
    a[1] = S(track);
    a[2] = S(title);
    a[3] = S(composer);
    a[4] = S(time);
    a[5] = V::FromFloat(dur);
    return V();
  });
  r("procedure on_setTrack(const iRow: integer; const sTrack, sTitle, sComposer, sTime: string);", [target](A& a) {
    if (auto* t = target()) t->SetTrack(int(a[0].AsInt()), a[1].s, a[2].s, a[3].s, a[4].s);
    return V();
  });
  r("function on_getGrdAlbumRowCount: integer;", [target](A&) {
    auto* t = target();
    return I(t ? t->TrackCount() : 0);
  });
  r("procedure on_grdApplyRow( const iAlbumRow,iGridRow: integer );", [target](A& a) {
    if (auto* t = target()) t->ApplyRow(int(a[0].AsInt()), int(a[1].AsInt()));
    return V();
  });
  r("procedure on_addCredit( const sRole,sName: string );", [target](A& a) {
    // Both values are trimmed, and an empty role or name is ignored.
    if (a[0].s.trimmed().isEmpty() || a[1].s.trimmed().isEmpty()) return V();
    if (auto* t = target()) t->AddCredit(a[0].s.trimmed(), a[1].s.trimmed());
    return V();
  });
  r("procedure on_clearCredits;", [target](A&) {
    if (auto* t = target()) t->ClearCredits();
    return V();
  });
  r("procedure on_setPicture( const sURL: string );", [target](A& a) {
    if (auto* t = target()) t->SetPicture(a[0].s);
    return V();
  });
  r("procedure on_setArtPicture( const sURL: string );", [target](A& a) {
    if (auto* t = target()) t->SetArtPicture(a[0].s);
    return V();
  });
  r("function on_getIsVarious: boolean;", [target](A&) {
    auto* t = target();
    return B(t && t->IsVarious());
  });
  r("procedure on_setIsVarious( b: boolean );", [target](A& a) {
    if (auto* t = target()) t->SetVarious(a[0].AsBool());
    return V();
  });
  struct TSave {
    const char* decl;
    int kind;
    bool withFormat;
  };
  // The Ex routines pass sFormat, and the others pass an empty format. Without a panel the result
  // is empty.
  for (const TSave& s : {TSave{"function on_SaveComment( bSilent: boolean ): string;", 0, false},
                         TSave{"function on_SaveCredits( bSilent: boolean ): string;", 1, false},
                         TSave{"function on_SavePicture(  bSilent: boolean ): string;", 2, false},
                         TSave{"function on_SaveCommentEx( bSilent: boolean; const sFormat: string ): string;", 0, true},
                         TSave{"function on_SaveCreditsEx( bSilent: boolean; const sFormat: string ): string;", 1, true},
                         TSave{"function on_SavePictureEx( bSilent: boolean; const sFormat: string ): string;", 2, true}}) {
    r(s.decl, [target, s](A& a) {
      auto* t = target();
      return S(t ? t->Save(s.kind, a[0].AsBool(), s.withFormat ? a[1].s : QString()) : QString());
    });
  }
  r("procedure on_freedb_XCMD_parse;", [target](A&) {
    if (auto* t = target()) t->ParseFreedbPage();
    return V();
  });
}

void RegisterRestructureRoutines(const TReg& r) {
  r("procedure re_Init( const bGetCount: boolean );", [](A& a) {
    TScriptRunState& st = St();
    st.iLine = 0;
    QStringList* l = Lines();
    if (!a[0].AsBool() || !l) return V();
    std::stable_sort(l->begin(), l->end(), [](const QString& x, const QString& y) {
      return QString::localeAwareCompare(LevelText(x), LevelText(y)) < 0;
    });
    st.groups.clear();
    for (const QString& line : *l) {
      const QString level = LevelText(line);
      if (!st.groups.empty() && st.groups.back().second == level) ++st.groups.back().first;
      else st.groups.emplace_back(1, level);
    }
    st.bGroups = true;
    return V();
  });
  r("function re_getCount: integer;", [](A&) {
    // Gives the size of the current line's group, or 0 before re_Init(true) or off the list.
    if (!LineOk() || !St().bGroups) return I(0);
    const QString level = LevelText(Lines()->at(St().iLine));
    for (const auto& [size, text] : St().groups)
      if (text == level) return I(size);
    return I(0);
  });
  r("function re_Skip: boolean;", [](A&) {
    QStringList* l = Lines();
    // Past the last line iLine becomes the list size, so LineOk is false afterwards.
    if (!l || St().iLine + 1 >= l->size()) {
      if (l) St().iLine = int(l->size());
      return B(false);
    }
    ++St().iLine;
    return B(true);
  });
  r("function re_getLevel( const iLevel: integer ): string;", [](A& a) {
    if (!LineOk()) return S(QString());
    // Part 0 is the text before the first separator, the file re_LoadFile reads, and levels count
    // from 1. An index out of range gives empty.
    const QStringList parts = Lines()->at(St().iLine).split(kSep);
    const int64_t i = a[0].AsInt();
    return S(i >= 0 && i < parts.size() ? parts[i] : QString());
  });
  r("procedure re_setLevel( const iLevel: integer; const sValue: string );", [](A& a) {
    if (!LineOk()) return V();
    QString& line = (*Lines())[St().iLine];
    QStringList parts = line.split(kSep);
    const int64_t i = a[0].AsInt();
    // Index 0 is never replaced, and an index out of range changes nothing.
    if (i >= 1 && i < parts.size()) {
      parts[i] = a[1].s;
      line = parts.join(kSep);
    }
    return V();
  });
  r("procedure re_removeLevel( const iLevel: integer );", [](A& a) {
    if (!LineOk()) return V();
    QString& line = (*Lines())[St().iLine];
    QStringList parts = line.split(kSep);
    const int64_t i = a[0].AsInt();
    // Part 0 stays. Removing a level shifts the later levels down by one.
    if (i >= 1 && i < parts.size()) {
      parts.removeAt(i);
      line = parts.join(kSep);
    }
    return V();
  });
  r("procedure re_addLevel( const sValue: string );", [](A& a) {
    // The new level goes after the last one.
    if (LineOk()) (*Lines())[St().iLine] += kSep + a[0].s;
    return V();
  });
  r("procedure re_LoadFile;", [](A&) {
    if (LineOk() && St().tag) St().tag->ReadFromFile(Lines()->at(St().iLine).section(kSep, 0, 0));
    return V();
  });
}

std::function<void(TScriptEngine&, int)>& ClassImports() {
  static std::function<void(TScriptEngine&, int)> imports;
  return imports;
}

}  // namespace

void SetScriptClassImports(std::function<void(TScriptEngine& engine, int kind)> fn) { ClassImports() = std::move(fn); }

// Order: the TUNItag class first, whose refusals start the list, then the common routines. Dialog
// routines go to every kind but 6, kind 0 included. Tag and online routines go to kinds 0, 1, 2
// and 4, restructure routines to 0 and 3, and var_result to 0 and 6. The GUI classes come last.
QStringList RegisterScriptRoutines(TScriptEngine& engine, int kind) {
  QStringList errors = RegisterScriptTagClass(engine);
  const TReg r{engine, &errors};
  RegisterCommon(r);
  if (kind != skUserVar) RegisterWithDialogs(engine, r);
  if (kind == 0 || kind == skTag || kind == skOnlinePage || kind == skOnlineAlbum) {
    RegisterTagRoutines(r);
    RegisterOnlineRoutines(r);
  }
  if (kind == 0 || kind == skRestructure) RegisterRestructureRoutines(r);
  if (kind == 0 || kind == skUserVar)
    r("procedure var_result( const sValue: string );", [](A& a) {
      // The last call wins, and RunUserVariable reads the value after the run.
      St().sVarResult = a[0].s;
      return V();
    });
  // user variables run while file names and tags are formatted, where no window may open
  if (kind != 0 && kind != skUserVar && ClassImports()) ClassImports()(engine, kind);
  return errors;
}

}  // namespace zeb

namespace zeb {

void SetOnlineScriptTarget(IOnlineScriptTarget* target) { OnlineTargetSlot() = target; }
IOnlineScriptTarget* OnlineScriptTarget() { return OnlineTargetSlot(); }

double ScriptTimeSeconds(const QString& time) {
  const QString t = time.trimmed();
  if (t.isEmpty()) return 0;
  // Without a colon, a comma counts as the decimal point: "12,5" gives 12.5. A value that is zero,
  // negative or not a number gives 0.
  if (!t.contains(u':')) {
    bool ok = false;
    const double d = QString(t).replace(u',', u'.').toDouble(&ok);
    return ok && d > 0 ? d : 0;
  }
  double total = 0;
  // Each part multiplies the running total by 60 before adding: "1:02:03" gives (1*60+2)*60+3 =
  // 3723. An empty, unparsable or negative part makes the whole result 0.
  for (const QString& part : t.split(u':')) {
    bool ok = false;
    const double v = part.trimmed().toDouble(&ok);
    if (!ok || v < 0) return 0;
    total = total * 60 + v;
  }
  return total;
}

}  // namespace zeb
