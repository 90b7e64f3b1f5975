// Expanding a rename format of ten tokens over 10 000 records through TUNItag::ParseValue. One tag
// holds a fixture's record; each record binds another file name (as a folder scan does), so the
// file-name, folder and upper-folder tokens are computed afresh for every record. Prints records per
// second.
#include "app/base/settings.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRecords = 10000;
const QString kFormat = QStringLiteral("%A% - %L% (%Y%) %R% %T% [%F1%] %D% %U1% %#% %?AA;A%");

const std::vector<QString>& Names() {
  static const std::vector<QString> names = [] {
    std::vector<QString> v;
    v.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i)
      v.push_back(QStringLiteral("/music/Artist %1/Album %2 - 19%3/%4 - Title %5.mp3")
                      .arg(i / 100).arg(i / 10).arg(i % 100, 2, 10, QChar(u'0')).arg(i % 10).arg(i));
    return v;
  }();
  return names;
}

bool BindFixture(zeb::TUNItag& tag) {
  return tag.ReadFromFile(QStringLiteral(ZEB_TEST_DATA "/id3v2/v23_latin1.mp3"));
}

// One pass over the records; returns the total length so the work is not optimised away.
qsizetype ExpandAll(zeb::TUNItag& tag, bool rebind) {
  qsizetype total = 0;
  zeb::ResetTokenCounter();
  for (const QString& name : Names()) {
    if (rebind) tag.SetFileName(name);
    total += tag.ParseValue(kFormat, true, true).size();
  }
  return total;
}

void BM_ParseValue(benchmark::State& state, bool rebind) {
  zeb::TUNItag tag;
  if (!BindFixture(tag)) state.SkipWithError("fixture not readable");
  if (!rebind) tag.SetFileName(Names().front());
  for (auto _ : state) benchmark::DoNotOptimize(ExpandAll(tag, rebind));
  state.counters["records/s"] = benchmark::Counter(double(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}

double RecordsPerSecond(bool rebind) {
  zeb::TUNItag tag;
  BindFixture(tag);
  if (!rebind) tag.SetFileName(Names().front());
  double best = 0;
  for (int pass = 0; pass < 5; ++pass) {
    QElapsedTimer t;
    t.start();
    benchmark::DoNotOptimize(ExpandAll(tag, rebind));
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (pass > 0 && s > 0) best = std::max(best, kRecords / s);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Benchmarks run on the default settings, whatever the machine's zeb.ini says.
  const QTemporaryDir home;
  qputenv("ZEBTAGGER_HOME", home.path().toUtf8());
  zeb::ResetSettingsRecord();

  benchmark::RegisterBenchmark("ParseValue/new file per record", BM_ParseValue, true)
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("ParseValue/same file", BM_ParseValue, false)
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("%d records, 10 tokens: %.0f records/s with a new file per record, %.0f records/s on one file\n",
              kRecords, RecordsPerSecond(true), RecordsPerSecond(false));
  return 0;
}
