// Speed of the script interpreter: integer arithmetic in a loop, building a long string, calls of
// script routines and of host routines.

#include "script/engine/script_engine.h"

#include <benchmark/benchmark.h>

namespace {

void RunProgram(benchmark::State& state, const char* source, bool polled = false) {
  zeb::TScriptEngine engine;
  // what the program's window does while a script runs: a poll now and then
  int polls = 0;
  if (polled) engine.SetPoll([&polls] { ++polls; });
  engine.RegisterRoutine("function HostAdd(a, b: Integer): Integer;", [](zeb::TScriptArgs& a) {
    return zeb::TScriptValue::FromInt(a[0].i + a[1].i);
  });
  QStringList msgs;
  if (!engine.Compile(QString::fromLatin1(source), &msgs)) {
    state.SkipWithError(qPrintable(msgs.join('\n')));
    return;
  }
  for (auto _ : state) {
    QString err;
    if (!engine.Run(&err)) state.SkipWithError(qPrintable(err));
  }
}

// 10 million integer additions
void BM_IntegerLoop(benchmark::State& state) {
  RunProgram(state, "var i, x: Integer; begin x := 0; for i := 1 to 10000000 do x := x + i end.");
}
BENCHMARK(BM_IntegerLoop)->Unit(benchmark::kMillisecond);

// the same with the window's poll installed, as scripts run in the program
void BM_IntegerLoopPolled(benchmark::State& state) {
  RunProgram(state, "var i, x: Integer; begin x := 0; for i := 1 to 10000000 do x := x + i end.", true);
}
BENCHMARK(BM_IntegerLoopPolled)->Unit(benchmark::kMillisecond);

// 10 million additions in a while loop with a comparison and Inc
void BM_WhileLoop(benchmark::State& state) {
  RunProgram(state, "var i, x: Integer; begin i := 0; x := 0; while i < 10000000 do begin x := x + i; Inc(i) end end.");
}
BENCHMARK(BM_WhileLoop)->Unit(benchmark::kMillisecond);

// 1 million string concatenations
void BM_StringConcat(benchmark::State& state) {
  RunProgram(state, "var i: Integer; s: string; begin for i := 1 to 1000000 do s := s + 'x' end.");
}
BENCHMARK(BM_StringConcat)->Unit(benchmark::kMillisecond);

// 1 million concatenations of converted numbers into a fresh string each time
void BM_StringExpr(benchmark::State& state) {
  RunProgram(state, "var i: Integer; s: string; begin for i := 1 to 1000000 do s := 'n' + IntToStr(i) + ';' end.");
}
BENCHMARK(BM_StringExpr)->Unit(benchmark::kMillisecond);

// 1 million calls of a script function and of a host function
void BM_Calls(benchmark::State& state) {
  RunProgram(state, "function Add(a, b: Integer): Integer; begin Result := a + b end;\n"
                    "var i, x: Integer; begin for i := 1 to 1000000 do x := Add(x, i) end.");
}
BENCHMARK(BM_Calls)->Unit(benchmark::kMillisecond);

void BM_HostCalls(benchmark::State& state) {
  RunProgram(state, "var i, x: Integer; begin for i := 1 to 1000000 do x := HostAdd(x, i) end.");
}
BENCHMARK(BM_HostCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
