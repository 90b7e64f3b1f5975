// The run-time library routines scripts call by name: each expression and the text it prints.
#include "script/engine/script_engine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

using namespace zeb;

namespace {

// Runs expr as the argument of WriteLn in a fresh engine, with decls placed before begin. It
// returns the compile messages if compiling fails, otherwise the run error if running fails,
// otherwise the printed lines joined by newlines, so one string covers both results and errors.
QString Print(const QString& expr, const QString& decls = QString()) {
  TScriptEngine e;
  QStringList out;
  e.SetOutput([&out](const QString& s) { out << s; });
  QStringList messages;
  if (!e.Compile(decls + QStringLiteral("begin WriteLn(") + expr + QStringLiteral(") end."), &messages))
    return messages.join(u'\n');
  QString error;
  if (!e.Run(&error)) return error;
  return out.join(u'\n');
}

// Each case pairs an expression with the exact text WriteLn prints for it. Booleans print as TRUE
// or FALSE, and + concatenates strings but adds numbers, e.g. Power(2, 10) + IntPower(3, 2) is
// 1024 + 9 = 1033, and YearOf + MonthOf + DayOf is 1999 + 12 + 31 = 2042.
TEST(ScriptRuntimeLibrary, RoutinesGiveWhatPascalScriptsExpect) {
  struct Case { const char* expr; const char* out; };
  const Case cases[] = {
      {"PosEx('a', 'banana', 3)", "4"},
      {"PosEx('a', 'banana', 9)", "0"},
      {"PosEx('', 'banana')", "0"},
      {"LastDelimiter('/\\', 'a/b\\c.mp3')", "4"},
      {"LastDelimiter('/', 'abc')", "0"},
      {"AnsiQuotedStr('say \"hi\"', '\"')", "\"say \"\"hi\"\"\""},
      {"UpCase('q') + UpCase('7')", "Q7"},
      {"LeftStr('abc', 2) + '|' + LeftStr('abc', 9) + '|' + LeftStr('abc', -1)", "ab|abc|"},
      {"RightStr('abc', 2) + '|' + RightStr('abc', 9)", "bc|abc"},
      {"MidStr('abcdef', 2, 3) + '|' + MidStr('abc', 0, 2) + '|' + MidStr('abc', 4, 1)", "bcd|ab|"},
      {"ReverseString('abc') + DupeString('xy', 3) + DupeString('z', 0)", "cbaxyxyxy"},
      {"AnsiContainsText('Hello', 'LL') and not AnsiContainsStr('Hello', 'LL')", "TRUE"},
      {"StartsText('the ', 'The Band') and EndsStr('Band', 'The Band') and not AnsiEndsText('x', 'The Band')", "TRUE"},
      {"SameStr('a', 'A')", "FALSE"},
      {"WrapText('one two three four', 9)", "one two\r\nthree\r\nfour"},
      {"WrapText('abcdefghijk', 4)", "abcdefghijk"},
      {"StrToBool('TRUE') and StrToBool('1') and not StrToBool('0')", "TRUE"},
      {"StrToBoolDef('maybe', True)", "TRUE"},
      {"StrToInt64Def('x', -5) + StrToInt64Def('$10', 0)", "11"},
      {"FloatToStrF(1234.5678, ffFixed, 8, 2) + ' ' + FloatToStrF(-1234567.891, ffNumber, 12, 1)", "1234.57 -1,234,567.9"},
      {"FloatToStrF(0.000123, ffExponent, 3, 0)", "1.23E-04"},
      {"Frac(2.75) + Int(2.75)", "2.75"},
      {"IntToStr(Ceil(1.2)) + IntToStr(Floor(-1.2)) + IntToStr(Min(3, -4)) + IntToStr(Max(3, -4))", "2-2-43"},
      {"Power(2, 10) + IntPower(3, 2)", "1033"},
      {"Round(Exp(Ln(10)) * 1000)", "10000"},
      {"Round(Pi * 100) + Round(Sin(0)) + Round(Cos(0))", "315"},
      {"UTF8Encode('é') = #$C3#$A9", "TRUE"},
      {"UTF8Decode(#$C3#$A9) + Utf8ToAnsi('ü')", "éü"},
      {"FormatDateTime('yyyy-mm-dd hh:nn', EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 0, 0))", "2024-02-29 13:05"},
      {"YearOf(EncodeDate(1999, 12, 31)) + MonthOf(EncodeDate(1999, 12, 31)) + DayOf(EncodeDate(1999, 12, 31))", "2042"},
      {"DayOfWeek(EncodeDate(2026, 12, 13))", "1"},  // a Sunday
      {"IsLeapYear(2000) and not IsLeapYear(1900)", "TRUE"},
      {"IncludeTrailingPathDelimiter('/a') + IncludeTrailingBackslash('/b/') + ExcludeTrailingPathDelimiter('/c/')", "/a//b//c"},
      {"ExcludeTrailingPathDelimiter('/')", "/"},
      {"ExtractRelativePath('/music/a/', '/music/b/x.mp3')", "../b/x.mp3"},
  };
  // Comparing std::string makes gtest print both texts on failure, and the expression is appended
  // to locate the case. The edge cases include lengths out of range (LeftStr with 9 or -1, MidStr
  // starting at 0 or past the end), PosEx starting beyond the string and giving 0, and WrapText
  // leaving a word longer than the width unbroken.
  for (const Case& c : cases)
    EXPECT_EQ(Print(QString::fromUtf8(c.expr)).toStdString(), std::string(c.out)) << c.expr;
}

// TryStrToInt sets its out parameter even when it fails: '99999999999' does not fit an Integer, so
// i becomes 0 and the text ends in "False0". The first i is read before any assignment and prints
// 0.
TEST(ScriptRuntimeLibrary, OutParametersAndErrors) {
  EXPECT_EQ(Print("IntToStr(i) + ' ' + BoolToStr(TryStrToInt('12', i), True) + ' ' + IntToStr(i) + ' ' + "
                  "BoolToStr(TryStrToInt('99999999999', i), True) + IntToStr(i)",
                  "var i: Integer;\n"),
            QStringLiteral("0 True 12 False0"));
  // F runs first: operands are evaluated from the left
  EXPECT_EQ(Print("F + IntToStr(y) + '-' + IntToStr(m) + '-' + IntToStr(d)",
                  "var y, m, d: Word;\nfunction F: string; begin DecodeDate(EncodeDate(2001, 7, 4), y, m, d); Result := ''; end;\n"),
            QStringLiteral("2001-7-4"));
  // Errors carry the line and column of the failing call. "begin WriteLn(" is 14 characters long,
  // so the expression starts at column 15.
  EXPECT_EQ(Print("StrToBool('perhaps')").toStdString(), "[Runtime error] (1:15): 'perhaps' is not a valid boolean value");
  EXPECT_EQ(Print("Ln(0)").toStdString(), "[Runtime error] (1:15): Invalid floating point operation");
  EXPECT_EQ(Print("EncodeTime(25, 0, 0, 0)").toStdString(), "[Runtime error] (1:15): Invalid argument to time encode");
}

// Four 4-byte files and one subfolder let the listing show each entry's name, its size and a d for
// directories.
TEST(ScriptRuntimeLibrary, FindFirstAndFindNextListAFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"b.jpg", "A.JPG", "notes", "cover.png"}) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1234");
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Scans")));
  // Copy('d', 1, sr.Attr and faDirectory) gives 'd' when the directory bit is set, since any
  // positive count takes the whole one-character string, and '' when the bit is clear.
  const QString loop = QStringLiteral(
      "function List(const sMask: string; iAttr: Integer): string;\n"
      "var sr: TSearchRec;\n"
      "begin\n"
      "  Result := '';\n"
      "  if FindFirst(sMask, iAttr, sr) = 0 then\n"
      "  begin\n"
      "    repeat\n"
      "      Result := Result + sr.Name + IntToStr(sr.Size) + Copy('d', 1, sr.Attr and faDirectory) + ' ';\n"
      "    until FindNext(sr) <> 0;\n"
      "    FindClose(sr);\n"
      "  end;\n"
      "end;\n");
  const QString base = dir.path() + u'/';
  // With faAnyFile the Scans folder is listed, with size 0. Entries come back in the order shown,
  // with A.JPG before b.jpg.
  EXPECT_EQ(Print(QStringLiteral("List('%1*.*', faAnyFile)").arg(base), loop),
            QStringLiteral("A.JPG4 b.jpg4 cover.png4 notes4 Scans0d "));
  // Attribute 0 leaves the folder out, and *.jpg also matches the upper-case A.JPG.
  EXPECT_EQ(Print(QStringLiteral("List('%1*.jpg', 0) + '|' + List('%1*', 0)").arg(base), loop),
            QStringLiteral("A.JPG4 b.jpg4 |A.JPG4 b.jpg4 cover.png4 notes4 "));
  // A folder that does not exist makes FindFirst fail, so List returns '' and only the '.' is
  // printed.
  EXPECT_EQ(Print(QStringLiteral("List('%1missing/*', faAnyFile) + '.'").arg(base), loop), QStringLiteral("."));
  // The argument is a packed DOS date-time: the year minus 1980 sits in the top bits, followed by
  // month, day, hour, minute and seconds halved. So 46, 12, 13, 20, 5 and 7 give 2026-12-13
  // 20:05:14.
  EXPECT_EQ(Print(QStringLiteral("FormatDateTime('yyyy-mm-dd hh:nn:ss', FileDateToDateTime(%1))").arg((46 << 25) | (12 << 21) | (13 << 16) | (20 << 11) | (5 << 5) | 7)),
            QStringLiteral("2026-12-13 20:05:14"));
}

// Sleep must wake when RequestStop is called from another thread, so that Run fails with "Script
// stopped" instead of waiting 600000 ms.
TEST(ScriptRuntimeLibrary, SleepEndsWhenTheScriptIsStopped) {
  TScriptEngine e;
  ASSERT_TRUE(e.Compile(QStringLiteral("begin WriteLn('sleeping'); Sleep(600000); WriteLn('after'); end.")));
  std::atomic<bool> sleeping{false};
  // The first WriteLn sets the flag once the script is about to reach Sleep; the printed text
  // itself is not kept.
  e.SetOutput([&sleeping](const QString&) { sleeping = true; });
  // Waits for the flag, for at most 60 seconds so that a script that never prints cannot hang the
  // test, then asks the engine to stop.
  std::thread stopper([&sleeping, &e] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sleeping && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    e.RequestStop();
  });
  QString error;
  EXPECT_FALSE(e.Run(&error));  // returns long before the ten minutes are up
  stopper.join();
  EXPECT_EQ(error, QStringLiteral("[Runtime error]: Script stopped"));
}

}  // namespace
