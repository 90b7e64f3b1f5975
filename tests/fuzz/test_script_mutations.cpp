// The script compiler and runner meet a few thousand damaged variants of real scripts: tokens
// dropped, repeated and swapped, keywords and extreme literals put in odd places, texts cut short.
// Built with AddressSanitizer and UBSan, so a crash, a read past a buffer or undefined arithmetic
// fails the run. Every variant that compiles also runs, and is stopped after a short while.
#include "script/engine/script_engine.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

using namespace zeb;

namespace {

// Each seed script yields this many variants, so the runtime grows with the number of files in
// data/Scripts.
constexpr int kMutationsPerSeed = 1500;

// Programs that use much of the language at once.
const char* const kSeeds[] = {
    R"(program P;
type TRec = record a: Integer; s: string; end;
     TArr = array[1..3] of TRec;
     TColor = (clRed, clGreen, clBlue);
     TSet = set of TColor;
     TFn = function(const s: string): string;
const K = 10; S = 'abc';
var r: TRec; a: TArr; d: array of Integer; i, j: Integer; c: TColor; st: TSet; f: TFn; x: Extended;
function Twice(const s: string): string; begin Result := s + s; end;
procedure Bump(var n: Integer; by: Integer = 1); begin Inc(n, by); end;
begin
  r.a := K; r.s := S; a[2] := r;
  SetLength(d, 5);
  for i := Low(d) to High(d) do d[i] := i * i;
  st := [clRed, clBlue]; Include(st, clGreen); Exclude(st, clRed);
  for c := clRed to clBlue do if c in st then WriteLn(IntToStr(Ord(c)));
  f := @Twice; WriteLn(f('x'));
  j := 0; while j < 10 do begin Bump(j, 3); if j = 6 then continue; end;
  repeat Dec(j) until j <= 0;
  case j of 0: WriteLn('zero'); 1..5: WriteLn('few'); else WriteLn('many'); end;
  case S of 'abc': WriteLn('s'); end;
  x := 1.5e3 / 7; WriteLn(FloatToStr(x)); WriteLn(Format('%d %s %.2f', [j, S, x]));
  with r do s := Copy(s, 2, 1) + UpperCase(s);
  try raise Exception.Create('boom'); except on E: Exception do WriteLn(E.Message); end;
  try i := StrToInt('zz'); finally WriteLn('done'); end;
end.)",
    R"(var sl: TStringList; ms: TMemoryStream; s: string; i: Integer; b: Boolean;
function Fact(n: Int64): Int64; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;
procedure Outer; var k: Integer;
  procedure Inner; begin k := k + 1; end;
begin k := 0; Inner; Inner; WriteLn(IntToStr(k)); end;
begin
  sl := TStringList.Create;
  try
    sl.Add('b'); sl.Add('a'); sl.Sorted := True; sl.CommaText := 'x,y,"z w"';
    for i := 0 to sl.Count - 1 do s := s + sl[i] + ';';
    sl.Delimiter := '|'; s := s + sl.DelimitedText + sl.Text;
  finally sl.Free; end;
  ms := TMemoryStream.Create; ms.Write('hello', 5); ms.Position := 0; ms.Read(s, 3); ms.Free;
  b := (Length(s) > 2) and not (Pos('l', s) = 0) or (s[1] = 'h');
  WriteLn(IntToStr(Fact(20)) + ' ' + BoolToStr(b, True) + ' ' + Trim('  q ') + Chr(65));
  Outer;
  s := StringOfChar('x', 3); Delete(s, 1, 1); Insert('yy', s, 2);
  WriteLn(IntToStr(StrToIntDef('12', 0) div 5 mod 3 shl 2 shr 1 xor 7));
end.)",
};

// Fragments inserted at random places: keywords, literals at the edges of the integer and float
// ranges, unclosed comment and string openers, and operators with a zero operand.
const char* const kTokens[] = {
    "begin",  "end",    ";",      "(",        ")",     "[",        "]",    "'",     ":=",     "..",   "^",
    "@",      "nil",    "array of", "record", "case",  "of",       "try",  "except", "finally", "raise",
    "procedure", "function", "var", "const",  "type",  "set of",   "1e308", "-9223372036854775808",
    "9223372036854775807", "#0", "#$FFFF", "{", "(*", "//", "Result", "Exit", "Self", ".", ",", "=", "<>",
    "div 0", "mod 0", "/ 0", "then", "else", "do", "for", "to", "downto", "while", "repeat", "until", "with",
    "out", "default", "Create", "Free", "High(", "Low(", "SetLength(", "Length(", "Copy(", "''", "' '", "in",
    "not", "and", "shl 63", "Inc(", "Format('%s%d%", "[1, 'a', 2.5]", "TStringList", "Exception", "forward;",
};

// The built-in seeds come first and the files follow in name order, so the sequence of mutants
// stays the same from run to run for a fixed seed.
std::vector<QByteArray> Seeds() {
  std::vector<QByteArray> seeds;
  for (const char* s : kSeeds) seeds.emplace_back(s);
  QDir dir(QStringLiteral(ZEB_SOURCE_DIR "/data/Scripts"));
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::ReadOnly)) seeds.push_back(f.readAll());
  }
  return seeds;
}

// Changes that keep the text a program most of the time, so that the runner gets work: a number
// made extreme, a name or an operator exchanged for another of the same text.
QByteArray MutateKeepingSyntax(const QByteArray& seed, std::mt19937& rng) {
  QString text = QString::fromUtf8(seed);
  static const QRegularExpression kNumber(QStringLiteral("\\b\\d+\\b"));
  static const QRegularExpression kName(QStringLiteral("\\b[A-Za-z_]\\w*\\b"));
  // The lookbehind and lookahead require whitespace on both sides of an operator, so signs inside
  // literals and tokens such as ":=" are never picked.
  static const QRegularExpression kOperator(QStringLiteral("(?<=\\s)(\\+|-|\\*|/|div|mod|and|or|xor|shl|shr|<|>|<=|>=|=|<>)(?=\\s)"));
  static const char* const kExtremes[] = {"0", "1", "255", "256", "65536", "2147483647", "2147483648",
                                          "9223372036854775807", "1e308", "100000000"};
  static const char* const kOperators[] = {"+", "-", "*", "/", "div", "mod", "and", "or", "xor", "shl", "shr", "<", "="};
  // One or two edits per call; the matches are collected afresh from the edited text at each step.
  for (int step = 0, n = 1 + int(rng() % 2); step < n; ++step) {
    const std::uint32_t roll = rng() % 10;
    // Rolls 0 to 4 pick a number (half the time), 5 to 7 an operator, 8 and 9 a name.
    const int kind = roll < 5 ? 0 : roll < 8 ? 2 : 1;
    const QRegularExpression& re = kind == 0 ? kNumber : kind == 1 ? kName : kOperator;
    std::vector<QRegularExpressionMatch> all;
    for (auto it = re.globalMatch(text); it.hasNext();) all.push_back(it.next());
    if (all.empty()) continue;
    const QRegularExpressionMatch& m = all[rng() % all.size()];
    // A name is replaced by another name already present in the same text, so it usually stays
    // declared.
    QString by = kind == 0   ? QString::fromLatin1(kExtremes[rng() % std::size(kExtremes)])
                 : kind == 1 ? all[rng() % all.size()].captured(0)
                             : QString::fromLatin1(kOperators[rng() % std::size(kOperators)]);
    text.replace(m.capturedStart(0), m.capturedLength(0), by);
  }
  return text.toUtf8();
}

QByteArray Mutate(const QByteArray& seed, std::mt19937& rng) {
  // Half the variants keep the syntax; the other half get one to three raw byte edits below.
  if (rng() % 2) return MutateKeepingSyntax(seed, rng);
  QByteArray b = seed;
  // Returns 0 for a length of 0, so every case works on an empty text.
  auto at = [&](qsizetype n) { return n > 0 ? qsizetype(rng() % std::uint32_t(n)) : 0; };
  for (int step = 0, n = 1 + int(rng() % 3); step < n; ++step) {
    switch (rng() % 6) {
      case 0:  // a token put somewhere
        // Drawing from size + 1 lets the insert land after the last byte too.
        b.insert(at(b.size() + 1), QByteArray(" ") + kTokens[rng() % std::size(kTokens)] + ' ');
        break;
      case 1:  // a stretch dropped
        if (!b.isEmpty()) b.remove(at(b.size()), 1 + at(40));
        break;
      case 2: {  // a stretch repeated
        const qsizetype p = at(b.size()), len = 1 + at(60);
        b.insert(at(b.size() + 1), b.mid(p, len));
        break;
      }
      case 3:  // cut short
        b.truncate(at(b.size() + 1));
        break;
      case 4:  // one character changed
        // The index is taken modulo 25, the number of characters in the literal before its
        // terminating null.
        if (!b.isEmpty()) b[at(b.size())] = "();'[]:=.^@#$,{}*+-/<>0 \n"[rng() % 25];
        break;
      default: {  // two stretches swapped
        if (b.size() < 8) break;
        // p lies in the first half and q in the second, so p is never after q.
        const qsizetype p = at(b.size() / 2), q = b.size() / 2 + at(b.size() / 2), len = 1 + at(20);
        const QByteArray x = b.mid(p, len), y = b.mid(q, len);
        // The later stretch is replaced first, so the earlier position p still points at the same
        // bytes when its stretch is replaced.
        b.replace(q, y.size(), x);
        b.replace(p, x.size(), y);
      }
    }
  }
  return b;
}

// Stops a run that goes on for longer than the limit.
class TWatchdog {
 public:
  // The thread starts in the constructor, so thread_ must stay the last member: the mutex,
  // condition variable and flag it uses are constructed before Loop runs.
  explicit TWatchdog(TScriptEngine& e) : engine_(e), thread_([this] { Loop(); }) {}
  // Setting done_ under the lock and then notifying wakes Loop early, so a run that ends in time
  // is never stopped; the join then waits for the thread to finish.
  ~TWatchdog() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void Loop() {
    std::unique_lock lock(m_);
    // wait_for with a predicate returns false only when 30 ms pass with done_ still false, and
    // only then is the engine asked to stop, once.
    if (!cv_.wait_for(lock, std::chrono::milliseconds(30), [this] { return done_; })) engine_.RequestStop();
  }
  TScriptEngine& engine_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

TEST(ScriptMutations, DamagedScriptsNeverCrashTheCompilerOrTheRunner) {
  std::mt19937 rng(20261213);
  int compiled = 0, total = 0;
  for (const QByteArray& seed : Seeds()) {
    for (int i = 0; i < kMutationsPerSeed; ++i) {
      const QByteArray text = Mutate(seed, rng);
      TScriptEngine e;
      // Each fresh engine gets a host routine that raises its var argument by one and returns its
      // string argument, so mutants that call Host reach native code.
      e.RegisterRoutine(QStringLiteral("function Host(const s: string; var n: Integer): string;"), [](TScriptArgs& a) {
        a[1] = TScriptValue::FromInt(a[1].AsInt() + 1);
        return TScriptValue::FromStr(a[0].s);
      });
      QStringList messages;
      ++total;
      if (!e.Compile(QString::fromUtf8(text), &messages)) {
        // A failed compile must produce exactly one message in the "[Error] (" form, whatever the
        // damage.
        ASSERT_EQ(messages.size(), 1) << text.toStdString();
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("[Error] ("))) << messages[0].toStdString();
        continue;
      }
      ++compiled;
      // Armed only after a successful compile, so the 30 ms limit covers Run alone; it is
      // destroyed, and its thread joined, at the end of each iteration.
      TWatchdog dog(e);
      QString error;
      e.Run(&error);
    }
  }
  // The mutants are near enough to real scripts that some still compile and run.
  EXPECT_GT(compiled, total / 20) << compiled << " of " << total;
}

}  // namespace
