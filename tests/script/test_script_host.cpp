// What the host registers into the script engine: routines from declaration strings, classes with
// properties and methods, global variables, constants and enumerations, and calls back into the
// script.

#include "script/engine/script_engine.h"
#include "script/engine/script_stdlib.h"

#include <gtest/gtest.h>

#include <map>

using namespace zeb;

namespace {

// A host object as the application would register it (a small tag with numbered fields).
struct TFakeTag {
  // Read and written only through the Title property accessors. gTag wraps the fixture's shared
  // object, so the script's gTag.Title := 'Song' lands here, and the test checks it after the run.
  QString Title;
  // Keyed by the script's integer index. std::map::operator[] inserts an empty string for a
  // missing key, so reading an unset index yields '' instead of failing. This is why t[3] = ''
  // prints TRUE.
  std::map<int64_t, QString> Fields;
};

class ScriptHost : public ::testing::Test {
protected:
  void SetUp() override {
    // Each output piece is appended to out. Run clears it beforehand and joins the pieces with
    // '|', so an expected '1-1' is one WriteLn of 1 and -1, not two lines.
    engine.SetOutput([this](const QString& s) { out << s; });
    // Splits the first argument at spaces, dropping empty pieces, and writes into the var and out
    // slots of the argument list. 'Ada King Lovelace' gives 'Ada', 'Lovelace' (the last piece, not
    // the second) and 3, which the script then sees in f, l and n.
    ASSERT_TRUE(engine.RegisterRoutine("procedure SplitName(const sFull: string; var sFirst, sLast: string; out iParts: Integer);",
                                       [](TScriptArgs& a) {
                                         QStringList p = a[0].s.split(' ', Qt::SkipEmptyParts);
                                         a[1] = TScriptValue::FromStr(p.value(0));
                                         a[2] = TScriptValue::FromStr(p.size() > 1 ? p.last() : QString());
                                         a[3] = TScriptValue::FromInt(p.size());
                                         return TScriptValue();
                                       }));
    // The test calls this as TG_GETFIELD('%t') and expects '<%t>'. So the name is matched
    // regardless of case, and the argument is not treated as a format.
    ASSERT_TRUE(engine.RegisterRoutine("function tg_getField(const sField: string): string;", [](TScriptArgs& a) {
      return TScriptValue::FromStr("<" + a[0].s + ">");
    }));
    // A TScriptError thrown here becomes a script exception of the named class, so except on E:
    // EConvertError catches it with Message 'host says x'. Left uncaught, it is reported at the
    // call's line and column.
    ASSERT_TRUE(engine.RegisterRoutine("function Fail(const s: string): Boolean;", [](TScriptArgs& a) -> TScriptValue {
      throw TScriptError{"host says " + a[0].s, "EConvertError"};
    }));
    // The array of const argument arrives as one array value in a[1]. With ToText on each item,
    // [1, 'two', 3.5, True, 'c'] joined by ', ' gives '1, two, 3.5, True, c'.
    ASSERT_TRUE(engine.RegisterRoutine("function sys_Join(sSep: string; Args: array of const): string;", [](TScriptArgs& a) {
      QStringList parts;
      for (const TScriptValue& v : a[1].AsArray()->Items) parts << v.ToText();
      return TScriptValue::FromStr(parts.join(a[0].s));
    }));
    ASSERT_TRUE(engine.RegisterRoutine("function sys_ListCount(sl: TStringList): Integer;", [](TScriptArgs& a) {
      // ScriptStringList gives null when the object is not a string list, as for nil, and that
      // case is answered with -1.
      QStringList* l = ScriptStringList(a[0].AsObject());
      return TScriptValue::FromInt(l ? l->size() : -1);
    }));

    ASSERT_TRUE(engine.RegisterClass("TFakeTag"));
    // Casts the host pointer back to a TFakeTag. This holds only for objects whose Host is a
    // TFakeTag: those from the constructor below, and gTag.
    auto tag = [](TScriptObject* self) { return static_cast<TFakeTag*>(self->Host); };
    // Each script Create makes a heap TFakeTag and passes a deleter with it, so the engine can
    // release it when the script object is freed, as t.Free does. this is captured only to reach
    // the engine.
    ASSERT_TRUE(engine.RegisterMethod("TFakeTag", "Constructor Create", [this](TScriptObject*, TScriptArgs&) {
      return TScriptValue::FromObject(engine.NewObject("TFakeTag", new TFakeTag, [](void* p) { delete static_cast<TFakeTag*>(p); }));
    }));
    ASSERT_TRUE(engine.RegisterProperty(
        "TFakeTag", "property Title: string",
        [tag](TScriptObject* self, const TScriptArgs&) { return TScriptValue::FromStr(tag(self)->Title); },
        [tag](TScriptObject* self, const TScriptArgs&, const TScriptValue& v) { tag(self)->Title = v.s; }));
    // Marked default, so gTag[3] and gTag.Fields[3] reach the same accessors. The index list is
    // the TScriptArgs, with the index in i[0].
    ASSERT_TRUE(engine.RegisterProperty(
        "TFakeTag", "property Fields[i: Integer]: string; default",
        [tag](TScriptObject* self, const TScriptArgs& i) { return TScriptValue::FromStr(tag(self)->Fields[i[0].i]); },
        [tag](TScriptObject* self, const TScriptArgs& i, const TScriptValue& v) { tag(self)->Fields[i[0].i] = v.s; }));
    // Reads the same map as Fields, so FieldGet(4) returns what Fields[4] stored. The loose
    // spacing in the declaration is accepted as written.
    ASSERT_TRUE(engine.RegisterMethod("TFakeTag", "function FieldGet( const i : integer): string",
                                      [tag](TScriptObject* self, TScriptArgs& a) { return TScriptValue::FromStr(tag(self)->Fields[a[0].i]); }));
    ASSERT_TRUE(engine.RegisterMethod("TFakeTag", "procedure FieldSet( const i : integer; const s: string )",
                                      [tag](TScriptObject* self, TScriptArgs& a) {
                                        tag(self)->Fields[a[0].i] = a[1].s;
                                        return TScriptValue();
                                      }));
    ASSERT_TRUE(engine.RegisterVariable("gTag", "TFakeTag"));
    // No deleter here: the fixture owns shared, and the test reads it after the run to confirm the
    // script's writes reached the host object.
    ASSERT_TRUE(engine.SetVariable("gTag", TScriptValue::FromObject(engine.NewObject("TFakeTag", &shared))));
    ASSERT_TRUE(engine.RegisterConstant("cMaxRows", TScriptValue::FromInt(40)));
    // The test expects Ord(tkAPE) = 2 and tkID3v2 < tkAPE, so members take ordinals 0, 1, 2 in the
    // listed order.
    ASSERT_TRUE(engine.RegisterEnum("TTagKind", {"tkID3v1", "tkID3v2", "tkAPE"}));
  }

  // compiles and runs; the output lines joined by "|", or the messages / error
  QString Run(const QString& src) {
    // Cleared so each result holds only this run's output. Compile messages or the run error are
    // returned in place of output, so a test tells them apart only by content.
    out.clear();
    QStringList msgs;
    if (!engine.Compile(src, &msgs)) return msgs.join('\n');
    QString err;
    if (!engine.Run(&err)) return err;
    return out.join('|');
  }

  TScriptEngine engine;
  TFakeTag shared;
  QStringList out;
};

TEST_F(ScriptHost, RoutinesGetArgumentsAndWriteVarParametersBack) {
  EXPECT_EQ(Run("var f, l: string; n: Integer;\n"
                "begin SplitName('Ada King Lovelace', f, l, n); WriteLn(f, '/', l, '/', n); WriteLn(TG_GETFIELD('%t'));\n"
                "WriteLn(sys_Join(', ', [1, 'two', 3.5, True, 'c']))\nend."),
            "Ada/Lovelace/3|<%t>|1, two, 3.5, True, c");
  EXPECT_EQ(Run("var sl: TStringList; begin sl := TStringList.Create; sl.Add('a'); WriteLn(sys_ListCount(sl), sys_ListCount(nil)) end."),
            "1-1");
}

TEST_F(ScriptHost, HostErrorsBecomeScriptExceptions) {
  EXPECT_EQ(Run("begin try Fail('x') except on E: EConvertError do WriteLn(E.Message) end end."), "host says x");
  EXPECT_EQ(Run("begin\n  Fail('y') end."), "[Runtime error] (2:3): host says y");
}

TEST_F(ScriptHost, ClassesWithPropertiesMethodsAndAGlobalObject) {
  EXPECT_EQ(Run("var t: TFakeTag;\nbegin\n"
                "  gTag.Title := 'Song'; GTAG[3] := 'three'; gTag.Fields[4] := 'four'; gTag.FieldSet(5, 'five');\n"
                "  WriteLn(gtag.Title, ' ', gTag[3], ' ', gTag.FieldGet(4), ' ', gTag.Fields[5]);\n"
                "  t := TFakeTag.Create; try t.Title := 'own'; WriteLn(t.Title, ' ', t[3] = '') finally t.Free end;\n"
                "  with gTag do WriteLn(Title, Fields[3]);\n"
                "  WriteLn(cMaxRows, ' ', Ord(tkAPE), ' ', tkID3v2 < tkAPE)\nend."),
            "Song three four five|own TRUE|Songthree|40 2 TRUE");
  EXPECT_EQ(shared.Title, "Song");
  EXPECT_EQ(shared.Fields[3], "three");
  EXPECT_EQ(shared.Fields[5], "five");
}

TEST_F(ScriptHost, CallsAreCheckedAgainstTheDeclarationsAtCompileTime) {
  struct {
    const char* Source;
    const char* Message;
  } cases[] = {
      {"begin\n  WriteLn(tg_getField('a', 'b')) end.", "[Error] (2:28): Too many parameters in the call of 'tg_getField'"},
      {"begin\n  WriteLn(tg_getField) end.", "[Error] (2:11): Not enough parameters in the call of 'tg_getField'"},
      {"begin\n  WriteLn(tg_getField(12)) end.", "[Error] (2:23): Type mismatch: expected String, found Integer"},
      {"var n: Integer; f: string;\nbegin SplitName('a', f, f, f) end.", "[Error] (2:28): Type mismatch: var parameter 'iParts'"},
      {"var i: Integer;\nbegin i := gTag.Title end.", "[Error] (2:12): Type mismatch: expected Integer, found String"},
      {"begin\n gTag.FieldSet('xy', 'y') end.", "[Error] (2:16): Type mismatch: expected Integer, found String"},
      {"begin\n gTag.Nope := 1 end.", "[Error] (2:7): Unknown member 'Nope' of class 'TFakeTag'"},
      {"var s: string;\nbegin s := gTag['xy'] end.", "[Error] (2:17): Type mismatch: expected Integer, found String"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    // The second Run is evaluated only when the expectation fails, to show the full text next to
    // the expected prefix.
    EXPECT_TRUE(Run(c.Source).startsWith(c.Message)) << Run(c.Source).toStdString();
  }
}

TEST_F(ScriptHost, CallFunctionRunsAScriptRoutineByName) {
  QStringList msgs;
  ASSERT_TRUE(engine.Compile("var Calls: Integer;\n"
                             "function Shout(const s: string; n: Integer): string; begin Inc(Calls); Result := UpperCase(s) + IntToStr(n + Calls) end;\n"
                             "procedure Twice(var x: Integer); begin x := x * 2 end;\n"
                             "function Bad: Integer; begin Result := 1 div (Calls - Calls) end;\n"
                             "begin end.",
                             &msgs));
  TScriptValue r;
  // The first call raises Calls to 1 and returns 'AB' + IntToStr(1 + 1) = 'AB2'. The second raises
  // it to 2 and returns 'C3'. Names are matched regardless of case.
  ASSERT_TRUE(engine.CallFunction("SHOUT", {TScriptValue::FromStr("ab"), TScriptValue::FromInt(1)}, &r));
  EXPECT_EQ(r.s, "AB2");
  ASSERT_TRUE(engine.CallFunction("shout", {TScriptValue::FromStr("c"), TScriptValue::FromInt(1)}, &r));
  EXPECT_EQ(r.s, "C3");  // globals keep their values between calls
  QString err;
  // A missing argument, an unknown name and a run-time error inside the routine each make
  // CallFunction return false.
  EXPECT_FALSE(engine.CallFunction("Shout", {TScriptValue::FromStr("c")}, &r, &err));
  EXPECT_FALSE(engine.CallFunction("Missing", {}, &r, &err));
  EXPECT_FALSE(engine.CallFunction("Bad", {}, &r, &err));
  EXPECT_TRUE(err.contains("Division by zero")) << err.toStdString();
}

TEST_F(ScriptHost, ApplicationProcessMessagesCallsTheHost) {
  int calls = 0;
  // The callback runs once per Application.ProcessMessages call, so three loop passes give 3 while
  // the script prints nothing.
  engine.SetProcessMessages([&] { ++calls; });
  EXPECT_EQ(Run("var i: Integer; begin for i := 1 to 3 do Application.ProcessMessages end."), "");
  EXPECT_EQ(calls, 3);
}

TEST_F(ScriptHost, TheHostsDeclarationFormsAreAccepted) {
  // forms as the host writes them: no trailing semicolon, odd spacing, default parameters,
  // class parameters, array of const, constructors without parentheses
  const char* routines[] = {
      "function StuffString(const AText: string; AStart, ALength: Cardinal;const ASubText: string): string;",
      "function RPos( sSubstring, sTarget : string) : integer;",
      "procedure sys_FileWriteByte( f:TFileStream; iByte:integer )",
      "procedure tg_SortLoad",
      "function sys_RegexReplaceStr(sSource, sRegexExpr: string; Args: array of const ): string;",
      "function StrToFloatDef(const S: string; const Default: Extended): Extended;",
      "procedure on_getTrack(const iRow: integer; var sTrack, sTitle: string; var fDur: extended );",
      "function sys_ApplyMask( const sMask, sSource: string; slOutPut: TStringList ): boolean;",
      "function Opt(a: Integer = 3; const b: string = 'x'): string;",
  };
  for (const char* d : routines)
    EXPECT_TRUE(engine.RegisterRoutine(d, [](TScriptArgs&) { return TScriptValue(); })) << d << " " << engine.RegistrationError().toStdString();
  ASSERT_TRUE(engine.RegisterClass("TUNItag"));
  const char* methods[] = {"Constructor Create", "Function SaveToFile( const iFlg : integer; bResetPadding : boolean) : Boolean",
                           "Procedure AddPicture( data : TMemoryStream; const descr, ext : string; const ptype : byte)",
                           "Function GetPictureDescriptionFromType(const _type: byte): string;"};
  for (const char* d : methods)
    EXPECT_TRUE(engine.RegisterMethod("TUNItag", d, [](TScriptObject*, TScriptArgs&) { return TScriptValue(); })) << d;
  // A parameter of an unregistered type refuses the whole declaration, and the error text names
  // the type.
  EXPECT_FALSE(engine.RegisterRoutine("function NoType(a: TUnknown): string;", [](TScriptArgs&) { return TScriptValue(); }));
  EXPECT_TRUE(engine.RegistrationError().contains("TUnknown"));
  EXPECT_FALSE(engine.RegisterClass("TChild", "TMissing"));
  QStringList msgs;
  // Uses the accepted forms: the constructor without parentheses, Opt with both defaults and with
  // one, an array of const literal, and var parameters filled from string and Double variables.
  EXPECT_TRUE(engine.Compile("var m: TMemoryStream; t: TUNItag; s: string; f: Double;\n"
                             "begin t := TUNItag.Create; t.AddPicture(m, 'd', 'jpg', 3); s := Opt; s := Opt(1); s := sys_RegexReplaceStr('a', 'b', [1, 'x']);\n"
                             "on_getTrack(1, s, s, f); tg_SortLoad end.",
                             &msgs))
      << msgs.join('\n').toStdString();
}

}  // namespace
