// The script language: small programs and what they print, compile errors with their place,
// run-time errors with their place, and stopping a running script.

#include "script/engine/script_engine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>
#include "test_files.h"

using namespace zeb;

namespace {

// Outcome of one compile-and-run. When Compiled is false, Run was never attempted, and Error holds
// the compile messages joined by newlines rather than a run-time error.
struct TRun {
  bool Compiled = false;
  bool Ran = false;
  QString Out;
  QString Error;  // compile message or run-time error
};

// Uses a fresh engine per call, so no case sees globals, registrations or a stop left by another.
// Output pieces are joined with '\n'. The tables expect Write pieces to reach the output as one
// line at WriteLn, as 'abc\nmsg' in the ShowMessage case shows.
TRun RunScript(const QString& src) {
  TScriptEngine e;
  TRun r;
  QStringList lines;
  e.SetOutput([&](const QString& s) { lines << s; });
  QStringList msgs;
  r.Compiled = e.Compile(src, &msgs);
  if (!r.Compiled) {
    r.Error = msgs.join('\n');
    return r;
  }
  // Out is set even when Run fails, keeping what was printed before the error.
  r.Ran = e.Run(&r.Error);
  r.Out = lines.join('\n');
  return r;
}

// One table row. Output is the whole expected printout in kPrograms, but only a required fragment
// of the message in the error tables. Source may be null only in kCompileErrors, whose test then
// builds the source itself.
struct TCase {
  const char* Name;
  const char* Source;
  const char* Output;
};

// Outputs follow from tracing each program. F('a') + F('b') + F('c') raises n to 1, 2, 3 and
// prints 'a1b2c3'. With n reset, B(True) sets n to 1 and B(False) to 10, so 'FALSE 10' also shows
// left-to-right order. -7 mod 3 is -1, taking the dividend's sign, and not 0 is -1. 4000000000 * 4
// + 7 + 9 + 200 = 16000000216 needs 64-bit integers. Round gives 2 for 2.5 and 4 for 3.5, rounding
// halves to even.
const TCase kPrograms[] = {
    {"operands are evaluated left to right",
     "var n: Integer;\nfunction F(s: string): string; begin n := n + 1; Result := s + IntToStr(n) end;\n"
     "function B(v: Boolean): Boolean; begin n := n * 10 + Ord(v); Result := v end;\n"
     "begin n := 0; WriteLn(F('a') + F('b') + F('c')); WriteLn(F('x') < F('y')); n := 0; WriteLn(B(True) = B(False), ' ', n) end.",
     "a1b2c3\nTRUE\nFALSE 10"},
    {"header, uses, comments, case-blind names",
     "program P; uses SysUtils, Classes;\n{ brace } (* paren *) // line\nvar X: Integer;\nbegin x := 2; WRITELN(X * 3) end.",
     "6"},
    {"integer operators", "begin WriteLn(7 div 2, ' ', -7 mod 3, ' ', 1 shl 4, ' ', 256 shr 2, ' ', 6 and 3, ' ', 6 or 3, ' ', 6 xor 3, ' ', not 0) end.",
     "3 -1 16 64 2 7 5 -1"},
    {"precedence and floats", "var d: Double; begin d := 1 + 2 * 3 / 4; WriteLn(d); WriteLn(FloatToStr(10 / 4)); WriteLn(2 + 3 * 4 - 1) end.",
     "2.5\n2.5\n13"},
    {"Boolean logic", "var a, b: Boolean; begin a := True; b := not a or (1 < 2) and False; WriteLn(a, ' ', b, ' ', a xor b) end.",
     "TRUE FALSE TRUE"},
    {"Int64 and Cardinal are integers", "var i: Int64; c: Cardinal; w: Word; b: Byte; begin i := 4000000000 * 4; c := 7; w := 9; b := 200; WriteLn(i + c + w + b) end.",
     "16000000216"},
    {"strings: indexing, write, concat with char, compare",
     "var s: string; c: Char; begin s := 'abc'; s[2] := 'X'; c := s[3]; s := s + c + #33; WriteLn(s, ' ', Length(s)); "
     "WriteLn('abc' < 'abd', ' ', 'b' > 'abc', ' ', s = 'aXcc!') end.",
     "aXcc! 5\nTRUE TRUE TRUE"},
    {"const, type, records, enumerations, static arrays",
     "const N = 3; Name = 'x' + 'y';\ntype TColor = (cRed, cGreen, cBlue); TPoint = record X, Y: Integer; end;\n"
     "var a: array[1..N] of Integer; p, q: TPoint; c: TColor; i: Integer;\n"
     "begin for i := 1 to N do a[i] := i * i; p.X := 1; q := p; q.X := 5; c := cBlue;\n"
     "WriteLn(a[1] + a[2] + a[3], ' ', p.X, ' ', q.X, ' ', Ord(c), ' ', c, ' ', Name, ' ', High(a), ' ', Low(TColor)) end.",
     "14 1 5 2 cBlue xy 3 cRed"},
    {"typed constants and initialised variables",
     "const Names: array[0..2] of string = ('a', 'b', 'c'); var k: Integer = 10;\nbegin WriteLn(Names[2], k) end.",
     "c10"},
    {"dynamic arrays share, static arrays copy",
     "type TA = array of Integer; var a, b: TA; s1, s2: array[0..1] of Integer;\n"
     "begin SetLength(a, 3); a[2] := 7; b := a; b[0] := 1; s1[0] := 1; s2 := s1; s2[0] := 9;\n"
     "WriteLn(Length(a), High(a), Low(a), a[0], a[2], s1[0], s2[0]); SetLength(a, 1); WriteLn(Length(a), a[0]) end.",
     "3201719\n11"},
    {"procedures, functions, var/out/const parameters, Result, Exit",
     "procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t end;\n"
     "procedure Get(out v: string); begin v := 'out' end;\n"
     "function Twice(const x: Integer): Integer; begin Result := x * 2 end;\n"
     "function Sign(x: Integer): Integer; begin if x < 0 then Exit(-1); if x = 0 then begin Result := 0; Exit; end; Sign := 1 end;\n"
     "var x, y: Integer; s: string;\nbegin x := 1; y := 2; Swap(x, y); Get(s); WriteLn(x, y, ' ', s, ' ', Twice(21), ' ', Sign(-5), Sign(0), Sign(9)) end.",
     "21 out 42 -101"},
    {"nested routines see the enclosing locals; recursion",
     "function Fact(n: Integer): Int64; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1) end;\n"
     "procedure Outer; var total: Integer;\n  procedure Add(k: Integer); begin total := total + k end;\n"
     "begin total := 0; Add(3); Add(4); WriteLn(total) end;\nbegin Outer; WriteLn(Fact(20)) end.",
     "7\n2432902008176640000"},
    {"forward declarations", "function IsEven(n: Integer): Boolean; forward;\n"
     "function IsOdd(n: Integer): Boolean; begin if n = 0 then Result := False else Result := IsEven(n - 1) end;\n"
     "function IsEven(n: Integer): Boolean; begin if n = 0 then Result := True else Result := IsOdd(n - 1) end;\n"
     "begin WriteLn(IsEven(10), IsOdd(7)) end.",
     "TRUETRUE"},
    {"case on ordinals, ranges, strings, else",
     "var i: Integer; s: string;\nbegin for i := 0 to 4 do case i of 0: Write('z'); 1, 2: Write('s'); 3..9: Write('m') end; WriteLn;\n"
     "s := 'b'; case s of 'a': WriteLn('A'); 'b', 'bb': WriteLn('B') else WriteLn('?') end;\n"
     "case 'q' of 'a'..'m': WriteLn(1) else WriteLn(2) end end.",
     "zssmm\nB\n2"},
    {"loops: downto, while, repeat, break, continue",
     "var i, n: Integer;\nbegin for i := 3 downto 1 do Write(i); WriteLn;\n"
     "n := 0; while True do begin Inc(n); if n = 2 then Continue; if n > 4 then Break; Write(n) end; WriteLn;\n"
     "n := 10; repeat Dec(n, 3) until n < 0; WriteLn(n) end.",
     "321\n134\n-2"},
    {"with on records and objects",
     "type TRec = record A: Integer; B: string; end; var r: TRec; sl: TStringList;\n"
     "begin with r do begin A := 4; B := 'q' end; sl := TStringList.Create; with sl do begin Add('x'); Add('y') end;\n"
     "WriteLn(r.A, r.B, sl.Count); sl.Free end.",
     "4q2"},
    {"exceptions: except with on, finally, re-raise, Message",
     "var i: Integer;\nbegin\n try raise Exception.Create('boom') except on E: Exception do WriteLn('caught ', E.Message) end;\n"
     " try i := 0; i := 10 div i except on E: EDivByZero do WriteLn('div: ', E.ClassName) end;\n"
     " try try raise EConvertError.Create('inner') finally WriteLn('finally') end except on E: EConvertError do WriteLn(E.Message) end;\n"
     " try try StrToInt('zz') except WriteLn('again'); raise end except on E: Exception do WriteLn(E.Message) end;\n"
     " try raise ERangeError.Create('r') except on E: EConvertError do WriteLn('no') else WriteLn('else') end\nend.",
     "caught boom\ndiv: EDivByZero\nfinally\ninner\nagain\n'zz' is not a valid integer value\nelse"},
    {"exit from inside try..finally runs the finally part",
     "function F: Integer; begin Result := 1; try Exit; finally WriteLn('fin') end; Result := 2 end;\nbegin WriteLn(F) end.",
     "fin\n1"},
    {"open arrays and array of const",
     "function Sum(const a: array of Integer): Integer; var i: Integer; begin Result := 0; for i := Low(a) to High(a) do Result := Result + a[i] end;\n"
     "var d: array of Integer; s: array[1..2] of Integer;\n"
     "begin SetLength(d, 2); d[0] := 5; d[1] := 6; s[1] := 1; s[2] := 2; WriteLn(Sum([1, 2, 3]), ' ', Sum(d), ' ', Sum(s));\n"
     "WriteLn(Format('%d-%s-%.2f-%x-%%-[%5s]-[%-3d]', [42, 'ab', 3.14159, 255, 'r', 7])) end.",
     "6 11 3\n42-ab-3.14-FF-%-[    r]-[7  ]"},
    {"string routines",
     "var s: string;\nbegin s := 'Hello World'; Delete(s, 6, 6); Insert(', you', s, 6); WriteLn(s, '|', Copy('abcdef', 2, 3), '|', Copy('abc', 2), '|', Pos('lo', s));\n"
     "WriteLn('[', Trim('  x  '), '][', TrimLeft('  x '), '][', TrimRight(' x  '), ']', UpperCase('aé'), LowerCase('AÉ'), AnsiUpperCase('é'), AnsiLowerCase('É'));\n"
     "WriteLn(StringReplace('aAaA', 'a', 'x', [rfReplaceAll, rfIgnoreCase]), ' ', StringReplace('aAaA', 'a', 'x', []), ' ', QuotedStr('it''s'));\n"
     "WriteLn(CompareText('abc', 'ABD') < 0, SameText('AbC', 'aBc'), ' ', StringOfChar('-', 3), IntToHex(255, 4), ' ', Chr(65), Ord('a'), Succ('a'), Pred(10)) end.",
     "Hello, you|bcd|bc|4\n[x][x ][ x]AéaÉÉé\nxxxx xAaA 'it''s'\nTRUETRUE ---00FF A97b9"},
    {"conversions and numbers",
     "begin WriteLn(IntToStr(-12), StrToInt('$1F'), StrToIntDef('x', 5), ' ', FloatToStr(0.1), ' ', FloatToStr(1e20), ' ', StrToFloat('2.5') * 2);\n"
     "WriteLn(Round(2.5), Round(3.5), Round(-2.6), Trunc(-2.6), Abs(-3), Odd(3), ' ', Abs(-1.5), ' ', BoolToStr(True), BoolToStr(False, True)) end.",
     "-12315 0.1 1E20 5\n24-3-23TRUE 1.5 -1False"},
    {"sets and in", "var c: Char;\nbegin c := 'k'; WriteLn(c in ['a'..'z'], ' ', 5 in [1, 3], ' ', 3 in [1..2] + [3]) end.",
     "TRUE FALSE TRUE"},
    {"date formatting", "begin WriteLn(FormatDateTime('yyyy-mm-dd hh:nn:ss', 45000.5)); WriteLn(Now > 45000, Date <= Now) end.",
     "2023-03-15 12:00:00\nTRUETRUE"},
    {"TStringList", "var sl: TStringList; i: Integer;\nbegin sl := TStringList.Create;\n"
     "try sl.Add('b'); sl.Add('a c'); sl.Insert(0, 'z'); WriteLn(sl.Count, sl[0], sl.Strings[2], sl.IndexOf('B'), sl.IndexOf('q'));\n"
     "WriteLn(sl.CommaText); sl.Delete(0); sl.Sorted := True; sl.Add('0'); WriteLn(sl.CommaText);\n"
     "sl.Clear; sl.Delimiter := ';'; sl.DelimitedText := 'x;\"y;z\";w'; for i := 0 to sl.Count - 1 do Write('<', sl[i], '>'); WriteLn;\n"
     "sl.Text := 'l1'#13#10'l2'; sl[1] := 'L2'; Write(sl.Text); sl.Values['k'] := 'v'; WriteLn(sl.Values['K'], sl.Count)\n"
     "finally sl.Free end end.",
     "3za c1-1\nz,b,\"a c\"\n0,\"a c\",b\n<w><x><y;z>\nl1\nL2\nv3"},
    {"memory stream", "var m: TMemoryStream; s: string;\nbegin m := TMemoryStream.Create; m.Write('hello', 5); WriteLn(m.Size, m.Position);\n"
     "m.Position := 1; m.Read(s, 3); WriteLn(s); m.Seek(0, soFromEnd); m.Write('!', 1); m.Position := 0; m.Read(s, 100); WriteLn(s); m.Free end.",
     "55\nell\nhello!"},
    {"ShowMessage and Write share the output", "begin Write('a'); Write('b'); WriteLn('c'); ShowMessage('msg') end.", "abc\nmsg"},
    {"typecasts and is/as", "var o: TObject; sl: TStringList;\nbegin sl := TStringList.Create; o := sl; WriteLn(o is TStringList, ' ', o is Exception, ' ', TStringList(o).Count, (o as TStrings).Count, Integer('A'), Char(66), Boolean(1)) end.",
     "TRUE FALSE 0065BTRUE"},
    {"a nested routine sets its enclosing function's result by name",
     "function Outer: Integer;\n  procedure SetIt; begin Outer := 42 end;\nbegin SetIt end;\nbegin WriteLn(Outer) end.",
     "42"},
    {"exit ends the main block", "begin WriteLn(1); Exit; WriteLn(2) end.", "1"},
    {"procedural variables: by name, with @, nil, Assigned, comparison, calls",
     "type TStrFunc = function(const s: string): string; TProc = procedure(i: Integer);\n"
     "function Twice(const s: string): string; begin Result := s + s end;\n"
     "function Upper(const s: string): string; begin Result := UpperCase(s) end;\n"
     "procedure Show(i: Integer); begin WriteLn('show ', i) end;\n"
     "var f, g: TStrFunc; p: TProc;\n"
     "begin WriteLn(Assigned(f), ' ', f = nil); try p(1) except on E: EAccessViolation do WriteLn('nil call') end;\n"
     "f := Twice; g := @Upper; p := Show; WriteLn(f('ab'), ' ', g('ab'), ' ', Assigned(f), ' ', f <> nil); p(3);\n"
     "WriteLn(f = g, ' ', f = @Twice, ' ', @g = @Upper); g := f; WriteLn(f = g, ' ', g('x'));\n"
     "f := nil; WriteLn(Assigned(f), f = g, nil = f) end.",
     "FALSE TRUE\nnil call\nabab AB TRUE TRUE\nshow 3\nFALSE TRUE TRUE\nTRUE xx\nFALSEFALSETRUE"},
    {"procedural values in fields, items, parameters and results; parameterless functions",
     "type TIntFunc = function(x: Integer): Integer; TPair = record Name: string; F: TIntFunc; end; TGetter = function: Integer;\n"
     "function Sq(x: Integer): Integer; begin Result := x * x end;\n"
     "function Neg(x: Integer): Integer; begin Result := -x end;\n"
     "function Apply(f: TIntFunc; v: Integer): Integer; begin Result := f(v) end;\n"
     "function Pick(n: Integer): TIntFunc; begin if n = 0 then Result := Sq else Result := @Neg end;\n"
     "function Seven: Integer; begin Result := 7 end;\n"
     "function Getter: TGetter; begin Result := Seven end;\n"
     "procedure SetF(var f: TIntFunc); begin f := Neg end;\n"
     "var r: TPair; a: array[0..1] of TIntFunc; d: array of TIntFunc; g: TGetter; h: TIntFunc; i: Integer;\n"
     "begin r.F := Sq; a[0] := Sq; a[1] := Neg; SetLength(d, 1); d[0] := a[1];\n"
     "WriteLn(r.F(3), ' ', a[1](4), ' ', d[0](5), ' ', Apply(Sq, 6), ' ', Apply(@Neg, 6), ' ', Pick(0)(9), ' ', Pick(1)(9));\n"
     "g := Seven; i := g + 1; WriteLn(i, ' ', g(), ' ', g * 2, ' ', g = 7, ' ', Getter()());\n"
     "SetF(h); WriteLn(h(2)); with r do WriteLn(F(5)) end.",
     "9 -4 -5 36 -6 81 -9\n8 7 14 TRUE 7\n-2\n25"},
    {"host routines as procedural values; procedures called by their bare name",
     "type TConv = function(const S: string): string; TNoArgs = procedure;\nvar c: TConv; p: TNoArgs; n: Integer;\n"
     "procedure Bump; begin Inc(n) end;\n"
     "begin c := UpperCase; WriteLn(c('abc'), ' ', c = @UpperCase, ' ', c = @Trim); p := Bump; p; p(); WriteLn(n) end.",
     "ABC TRUE FALSE\n2"},
    {"set types: Include, Exclude, operators, subsets on enumerations, subranges, Char, Byte",
     "type TColor = (cRed, cGreen, cBlue); TColors = set of TColor; TSmall = set of 0..31; TRec = record C: TColors; end;\n"
     "var c, d: TColors; s: TSmall; ch: set of Char; b: set of Byte; r: TRec; a: array[1..2] of TSmall;\n"
     "begin Include(c, cRed); Include(c, cBlue); d := c; Exclude(d, cRed);\n"
     "WriteLn(cRed in c, cRed in d, ' ', c = d, c <> d, ' ', d <= c, c <= d, c >= d, ' ', cGreen in c + [cGreen], cBlue in c - d, cBlue in c * d);\n"
     "s := [1, 3..5]; Include(s, 31); Exclude(s, 4); WriteLn(31 in s, 4 in s, 3 in s, ' ', s = [1, 3, 5, 31], [] <= s);\n"
     "ch := ['a'..'c']; Include(ch, 'z'); WriteLn('z' in ch, 'd' in ch, ch >= ['a', 'z']);\n"
     "b := [0, 255]; Exclude(b, 0); WriteLn(255 in b, 0 in b);\n"
     "Include(r.C, cGreen); Include(a[2], 7); WriteLn(cGreen in r.C, 7 in a[2], 7 in a[1]); Exclude(c, cGreen); WriteLn(c = [cRed, cBlue]) end.",
     "TRUEFALSE FALSETRUE TRUEFALSETRUE TRUEFALSETRUE\nTRUEFALSETRUE TRUETRUE\nTRUEFALSETRUE\nTRUEFALSE\nTRUETRUEFALSE\nTRUE"},
    {"long string built by appends", "var s: string; i: Integer; begin for i := 1 to 100000 do s := s + 'ab'; WriteLn(Length(s)) end.", "200000"},
};

TEST(ScriptLanguage, ProgramsPrintWhatTheyShould) {
  for (const TCase& c : kPrograms) {
    SCOPED_TRACE(c.Name);
    TRun r = RunScript(QString::fromUtf8(c.Source));
    // ASSERT ends the whole test at the first program that fails to compile. A failed run or wrong
    // output is reported, and the loop goes on to the next case.
    ASSERT_TRUE(r.Compiled) << r.Error.toStdString();
    EXPECT_TRUE(r.Ran) << r.Error.toStdString();
    // Compared as std::string, so the converted output and Output meet as UTF-8 bytes, which the
    // string-routines case needs for its accented letters.
    EXPECT_EQ(r.Out.toStdString(), c.Output);
  }
}

const TCase kCompileErrors[] = {
    {"unknown identifier", "begin\n  x := 1;\nend.", "[Error] (2:3): Unknown identifier 'x'"},
    {"type mismatch in assignment", "var i: Integer;\nbegin i := 'abc' end.", "[Error] (2:12): Type mismatch: expected Integer, found String"},
    {"missing semicolon", "var i: Integer\nbegin end.", "[Error] (2:1): ';' expected"},
    {"wrong argument count", "procedure P(a: Integer); begin end;\nbegin P(1, 2) end.", "[Error] (2:12): Too many parameters in the call of 'P'"},
    {"too few arguments", "begin\n WriteLn(Copy('a')) end.", "[Error] (2:18): ',' expected"},
    {"var argument needs a variable", "procedure P(var a: Integer); begin end;\nbegin P(3) end.", "[Error] (2:9): Variable required for parameter 'a'"},
    {"break outside a loop", "begin\n Break end.", "[Error] (2:2): 'Break' outside a loop"},
    {"unterminated string", "begin WriteLn('abc) end.", "[Error] (1:15): Unterminated string"},
    {"unsatisfied forward", "procedure P; forward;\nbegin end.", "[Error] (1:11): Unsatisfied forward declaration of 'P'"},
    {"unknown member", "var sl: TStringList;\nbegin sl.Foo end.", "[Error] (2:10): Unknown member 'Foo' of class 'TStringList'"},
    {"read-only property", "var sl: TStringList;\nbegin sl.Count := 1 end.", "[Error] (2:7): Property 'Count' is read-only"},
    {"duplicate identifier", "var a: Integer;\n    a: string;\nbegin end.", "[Error] (2:5): Duplicate identifier 'a'"},
    {"assigning to a const parameter", "procedure P(const s: string); begin\n s := 'x' end;\nbegin end.", "[Error] (2:2): Constant parameter cannot be assigned to"},
    {"a sibling function's name is not assignable", "function F: Integer; begin Result := 1 end;\nfunction G: Integer;\n  procedure H; begin\n F := 2 end;\nbegin H; Result := 0 end;\nbegin end.",
     "[Error] (4:2): Left side cannot be assigned to"},
    {"array too large", "var a: array[0..9999, 0..9999] of Integer;\nbegin end.", "Array too large"},
    {"routine whose parameter kind differs from the procedural type",
     "type TStrFunc = function(const s: string): string;\nfunction Len(s: string): Integer; begin Result := 0 end;\nvar f: TStrFunc;\nbegin\n  f := Len end.",
     "[Error] (5:8): Type mismatch: expected TStrFunc, found function(s: String): Integer (parameter 1 must be a const parameter, not value)"},
    {"out is not var", "type TP = procedure(var i: Integer);\nprocedure Q(out i: Integer); begin i := 1 end;\nvar p: TP;\nbegin p := @Q end.",
     "[Error] (4:12): Type mismatch: expected TP, found procedure(out i: Integer) (parameter 1 must be a var parameter, not out)"},
    {"procedure where a function is expected", "type TF = function: Integer;\nprocedure P; begin end;\nvar f: TF;\nbegin f := P end.",
     "[Error] (4:12): Type mismatch: expected TF, found procedure (a function is needed, not a procedure)"},
    {"parameter type and result type differ", "type TF = function(i: Integer): string;\nfunction G(c: Char): string; begin end;\nfunction H(i: Integer): Integer; begin end;\nvar f: TF;\nbegin f := G;\n f := H end.",
     "[Error] (5:12): Type mismatch: expected TF, found function(c: Char): String (parameter 1 must be of type Integer, not Char)"},
    {"local routines cannot become procedural values", "type TP = procedure;\nprocedure Outer;\n  var p: TP;\n  procedure Inner; begin end;\nbegin\n  p := Inner end;\nbegin end.",
     "[Error] (6:8): Local routine 'Inner' cannot be used as a procedural value"},
    {"intrinsics cannot become procedural values", "var p: procedure;\nbegin p := @WriteLn end.", "[Error] (2:13): 'WriteLn' cannot be used as a procedural value"},
    {"method pointers", "type TM = procedure of object;\nbegin end.", "[Error] (1:21): Method pointers ('of object') are not supported"},
    {"arguments of a call through a variable are checked", "type TP = procedure(i: Integer);\nvar p: TP;\nbegin\n p('x') end.",
     "[Error] (4:4): Type mismatch: expected Integer, found Char"},
    {"procedural types of different signatures do not compare", "var f: procedure; g: procedure(i: Integer);\nbegin WriteLn(f = g) end.",
     "[Error] (2:17): Type mismatch: cannot compare procedure with procedure(i: Integer)"},
    {"default value of a var parameter", "procedure P(var i: Integer = 1); begin end;\nbegin end.",
     "[Error] (1:28): Default values are allowed only for value and const parameters"},
    {"Include needs a set variable", "var i: Integer;\nbegin Include(i, 1) end.", "[Error] (2:15): Set variable required"},
    {"Include checks the element type", "type TC = (a, b); var s: set of TC;\nbegin Include(s, 3) end.", "[Error] (2:18): Type mismatch: expected TC, found Integer"},
    {"sets of different base types do not combine", "var s: set of Char; t: set of Byte;\nbegin s := s + t end.",
     "[Error] (2:14): Type mismatch: operator not applicable to set of Char and set of Byte"},
    {"in checks the element type", "type TC = (a, b); var s: set of TC;\nbegin WriteLn(1 in s) end.",
     "[Error] (2:17): Type mismatch: Integer is not an element of set of TC"},
    {"sets are not ordered", "var s: set of Byte;\nbegin WriteLn(s < s) end.", "[Error] (2:17): Type mismatch: cannot compare set of Byte with set of Byte"},
    {"set base type too large", "var s: set of Integer;\nbegin end.", "[Error] (1:15): Sets may have at most 256 elements"},
    {"deep nesting is refused, not a crash", nullptr, "Expression nested too deeply"},
};

TEST(ScriptLanguage, CompileErrorsNameTheirPlace) {
  for (const TCase& c : kCompileErrors) {
    SCOPED_TRACE(c.Name);
    // A null Source stands for an expression wrapped in 100000 parentheses, built here to keep the
    // table readable. The compiler must answer with 'Expression nested too deeply' instead of
    // exhausting its stack.
    QString src = c.Source ? QString::fromUtf8(c.Source)
                           : QStringLiteral("var i: Integer; begin i := ") + QString(100000, u'(') + u'1' +
                                 QString(100000, u')') + QStringLiteral(" end.");
    TRun r = RunScript(src);
    // Every row must be refused at compile time; none may reach Run.
    EXPECT_FALSE(r.Compiled);
    // Contains rather than equals, so text around the expected message, such as further lines,
    // does not fail the case.
    EXPECT_TRUE(r.Error.contains(QString::fromUtf8(c.Output))) << r.Error.toStdString();
  }
}

// Long chains of prefixes are refused with a message; the compiler must not run out of stack.
TEST(ScriptLanguage, DeepTypeAndOperatorChainsAreRefused) {
  // Each source is Head, then Unit repeated 100000 times, then Tail. For example, 'var a: '
  // followed by 100000 'array of ' and 'Integer; begin end.' declares a type nested 100000 deep.
  struct TChain { const char* Head; const char* Unit; const char* Tail; const char* Message; };
  const TChain chains[] = {
      {"type T = ", "procedure(p: ", "Integer); begin end.", "Types nested too deeply"},
      {"var a: ", "array of ", "Integer; begin end.", "Types nested too deeply"},
      {"var p: procedure; begin p := ", "@", "p end.", "Expression nested too deeply"},
      {"var b: Boolean; begin b := ", "not ", "b end.", "Expression nested too deeply"},
  };
  for (const TChain& c : chains) {
    SCOPED_TRACE(c.Unit);
    QString src = QString::fromLatin1(c.Head);
    for (int i = 0; i < 100000; ++i) src += QLatin1String(c.Unit);
    TRun r = RunScript(src + QLatin1String(c.Tail));
    EXPECT_FALSE(r.Compiled);
    // Type chains must stop with 'Types nested too deeply', and operator chains (@, not) with
    // 'Expression nested too deeply'.
    EXPECT_TRUE(r.Error.contains(QLatin1String(c.Message))) << r.Error.toStdString();
  }
}

// A procedural value handed out to the host stays tied to its program: passed back after the
// program was replaced, or to another engine, its call is a script error, not a jump into freed code.
TEST(ScriptLanguage, ProceduralValuesFromAnotherProgramAreRefused) {
  // Give hands the host a procedural value for Twice, made by whichever program is compiled in the
  // engine at the time.
  const QString give = "type TF = function(const s: string): string;\n"
                       "function Twice(const s: string): string; begin Result := s + s end;\n"
                       "function Give: TF; begin Result := Twice end;\nbegin end.";
  const QString use = "type TF = function(const s: string): string;\n"
                      "function Use(f: TF): string; begin Result := f('a') end;\nbegin end.";
  // Two separate engines, so f from a must not be callable in b.
  TScriptEngine a, b;
  ASSERT_TRUE(a.Compile(give));
  TScriptValue f, r;
  QString err;
  // f now holds a routine of engine a's current program.
  ASSERT_TRUE(a.CallFunction("Give", {}, &f, &err)) << err.toStdString();
  ASSERT_TRUE(b.Compile(use));
  EXPECT_FALSE(b.CallFunction("Use", {f}, &r, &err));  // another engine's routine
  EXPECT_TRUE(err.contains("procedural value of another script")) << err.toStdString();
  // Recompiling a replaces the program f came from, so the same value is refused there too.
  ASSERT_TRUE(a.Compile(use));
  EXPECT_FALSE(a.CallFunction("Use", {f}, &r, &err));  // its program was replaced
  EXPECT_TRUE(err.contains("procedural value of another script")) << err.toStdString();
  // A plain integer in place of a procedural value is refused as a nil call, not taken as a
  // routine.
  EXPECT_FALSE(a.CallFunction("Use", {TScriptValue::FromInt(12345)}, &r, &err));  // not a routine at all
  EXPECT_TRUE(err.contains("nil procedural value")) << err.toStdString();
}

// The place is the operation that failed, not the statement start. In '  WriteLn(5 div i)', column
// 13 is the div operator, and in ' a[2] := 1', column 4 is the index 2. The index in the message
// is the one used, e.g. (2) for a two-item array. Stack overflow and the Format error are checked
// without a place.
const TCase kRuntimeErrors[] = {
    {"division by zero", "var i: Integer;\nbegin i := 0;\n  WriteLn(5 div i) end.", "[Runtime error] (3:13): Division by zero"},
    {"index out of range", "var a: array of Integer;\nbegin SetLength(a, 2);\n a[2] := 1 end.", "[Runtime error] (3:4): Index out of range (2)"},
    {"string index out of range", "var s: string;\nbegin s := 'ab';\n WriteLn(s[3]) end.", "[Runtime error] (3:12): Index out of range (3)"},
    {"nil object", "var sl: TStringList;\nbegin\n sl.Add('x') end.", "[Runtime error] (3:5): Access to a nil object"},
    {"freed object", "var sl: TStringList;\nbegin sl := TStringList.Create; sl.Free;\n sl.Add('x') end.", "[Runtime error] (3:5): Access to a freed object"},
    {"invalid conversion", "begin\n WriteLn(StrToInt('12x')) end.", "[Runtime error] (2:10): '12x' is not a valid integer value"},
    {"unhandled raise", "begin\n  raise Exception.Create('mine') end.", "[Runtime error] (2:3): mine"},
    {"list index", "var sl: TStringList;\nbegin sl := TStringList.Create;\n WriteLn(sl[0]) end.", "[Runtime error] (3:12): List index out of bounds (0)"},
    {"endless recursion", "procedure P; begin P end;\nbegin P end.", "Stack overflow"},
    {"call of a nil procedural variable", "type TP = procedure(i: Integer);\nvar p: TP;\nbegin\n  p(1) end.",
     "[Runtime error] (4:3): Access violation: call of a nil procedural value"},
    {"nil function value used for its result", "var f: function: Integer; i: Integer;\nbegin\n  i := f + 1 end.",
     "[Runtime error] (3:8): Access violation: call of a nil procedural value"},
    {"format mismatch", "begin WriteLn(Format('%d', ['x'])) end.", "Format '%d' invalid or incompatible with argument"},
};

TEST(ScriptLanguage, RuntimeErrorsNameTheirPlace) {
  for (const TCase& c : kRuntimeErrors) {
    SCOPED_TRACE(c.Name);
    TRun r = RunScript(QString::fromUtf8(c.Source));
    // Each source must compile; only its run-time failure is under test.
    ASSERT_TRUE(r.Compiled) << r.Error.toStdString();
    EXPECT_FALSE(r.Ran);
    EXPECT_TRUE(r.Error.contains(QString::fromUtf8(c.Output))) << r.Error.toStdString();
  }
}

TEST(ScriptLanguage, StopEndsAnEndlessLoopFromAnotherThread) {
  // Three endless loops: one with an empty body, one with a repeat counter, and one with a routine
  // call per pass. A stop request from another thread must end each of them.
  for (const char* src : {"begin WriteLn('running'); while True do ; end.",
                          "var i: Integer; begin WriteLn('running'); repeat Inc(i) until False end.",
                          "procedure P; begin end; begin WriteLn('running'); while True do P end."}) {
    SCOPED_TRACE(src);
    // A new engine per source, so a stop cannot carry over from one loop to the next.
    TScriptEngine e;
    ASSERT_TRUE(e.Compile(QString::fromLatin1(src)));
    // running turns true with the first output, the WriteLn('running') just before the loop. done
    // turns true on the worker thread once Run returns. Both are atomic because the main thread
    // polls them.
    std::atomic<bool> running{false}, done{false};
    e.SetOutput([&running](const QString&) { running = true; });
    QString error;
    // Run blocks this worker thread until the script ends or is stopped.
    std::thread t([&] {
      e.Run(&error);
      done = true;
    });
    // Stop once the loop is really running; it must then end (a generous bound, not a timing).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!running && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    // Checked after the bounded wait, so a script that never starts shows as a failure rather than
    // a hang.
    EXPECT_TRUE(running);
    // Requested from the main thread while the worker is inside the loop.
    e.RequestStop();
    // Polls every 5 ms for up to 30 seconds past the first limit.
    while (!done && std::chrono::steady_clock::now() < limit + std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Taken before the fallback request, so the result tells whether the first request alone ended
    // the run.
    const bool stopped = done;
    // A further request before join, so a run that missed the first one is asked again.
    if (!done) e.RequestStop();
    t.join();
    EXPECT_TRUE(stopped);
    // A stopped run returns failure, with an error that mentions 'stopped'.
    EXPECT_TRUE(error.contains("stopped")) << error.toStdString();
    // the engine runs again after a stop
    QString again;
    // The same engine must compile and run again afterwards, so the stop must not stay in effect
    // for the next run.
    ASSERT_TRUE(e.Compile("begin end."));
    EXPECT_TRUE(e.Run(&again)) << again.toStdString();
  }
}

// Paths reach the script as constants so it works inside the temporary directory, which
// QTemporaryDir removes when the test ends.
TEST(ScriptLanguage, FilesThroughStringListsAndFileStreams) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.txt"), b = dir.filePath("b.bin");
  TScriptEngine e;
  QStringList out;
  e.SetOutput([&](const QString& s) { out << s; });
  e.RegisterConstant("PathA", TScriptValue::FromStr(a));
  e.RegisterConstant("PathB", TScriptValue::FromStr(b));
  QStringList msgs;
  // The script saves 'é1' and 'two', then clears and reloads them (2 lines, the first 'é1'). It
  // writes the 3 bytes 'A', 'B', #200 and reads at most 10 back, giving Size 3 and Ord(s[3]) =
  // 200, printed together as '3200'. Opening a missing file raises EFOpenError, which it catches.
  ASSERT_TRUE(e.Compile(
      "var sl: TStringList; f: TFileStream; s: string;\n"
      "begin sl := TStringList.Create; sl.Add('é1'); sl.Add('two'); sl.SaveToFile(PathA); sl.Clear; sl.LoadFromFile(PathA);\n"
      "WriteLn(sl.Count, sl[0]); sl.Free;\n"
      "f := TFileStream.Create(PathB, fmCreate); f.Write('AB'#200, 3); f.Free;\n"
      "f := TFileStream.Create(PathB, fmOpenRead); f.Read(s, 10); WriteLn(f.Size, Ord(s[3])); f.Free;\n"
      "try f := TFileStream.Create(PathB + '.none', fmOpenRead) except on E: EFOpenError do WriteLn('open failed') end end.",
      &msgs))
      << msgs.join('\n').toStdString();
  QString err;
  ASSERT_TRUE(e.Run(&err)) << err.toStdString();
  // One piece per WriteLn, joined here with '|'.
  EXPECT_EQ(out.join('|'), QString::fromUtf8("2é1|3200|open failed"));
  QFile fa(a);
  ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
  // SaveToFile wrote UTF-8 with a '\n' after each line, the 'é' taking the two bytes C3 A9.
  EXPECT_EQ(fa.readAll(), QByteArray("\xC3\xA9" "1\ntwo\n"));
  QFile fb(b);
  ASSERT_TRUE(fb.open(QIODevice::ReadOnly));
  // Character #200 went to the file as the single byte 0xC8, not as a UTF-8 pair.
  EXPECT_EQ(fb.readAll(), QByteArray("AB\xC8"));
  // Leftovers, from test_files.h, must report nothing for b.
  EXPECT_EQ(Leftovers(b), QStringList());
}

}  // namespace

namespace {

// Every truncation of valid programs is refused or runs; none may crash or hang the compiler.
TEST(ScriptLanguage, TruncatedProgramsNeverCrashTheCompiler) {
  // One engine compiles every prefix, so a failed compile must leave it fit for the next.
  TScriptEngine e;
  for (const TCase& c : kPrograms) {
    const QString src = QString::fromUtf8(c.Source);
    // Every third prefix length, from the empty source up to the last one shorter than the
    // program.
    for (qsizetype n = 0; n < src.size(); n += 3) {
      QStringList msgs;
      // A prefix that happens to compile is accepted; only the refusals are checked.
      if (e.Compile(src.left(n), &msgs)) continue;
      // Each refusal must give exactly one message that starts with a place, so the compiler
      // reports only the first error it meets.
      ASSERT_EQ(msgs.size(), 1);
      EXPECT_TRUE(msgs[0].startsWith("[Error] (")) << msgs[0].toStdString();
    }
  }
}

}  // namespace
