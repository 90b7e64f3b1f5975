// Reading the tags and stream properties of a folder of audio files through TUNItag, and, when
// TagLib is installed, the same files through TagLib's FileRef in the same run. Prints files per
// second of each and their ratio. ZEB_BENCH_FILES sets the folder size (default 2000).
#include "app/base/settings.h"
#include "formats/tag_uni.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

#ifdef ZEB_HAVE_TAGLIB
#include <taglib/fileref.h>
#include <taglib/tag.h>
#endif

namespace {

struct TFolder {
  QTemporaryDir dir;
  std::vector<QString> files;
};

// A folder of copies of the fixtures of the given kinds (subfolders of tests/data), count files in all.
TFolder& Folder(const QString& kinds) {
  static std::map<QString, std::unique_ptr<TFolder>> folders;
  auto& f = folders[kinds];
  if (f) return *f;
  f = std::make_unique<TFolder>();
  const int count = qEnvironmentVariableIntValue("ZEB_BENCH_FILES") > 0
                        ? qEnvironmentVariableIntValue("ZEB_BENCH_FILES") : 2000;
  QStringList seeds;
  for (const QString& kind : kinds.split(u',')) {
    QDir d(QStringLiteral(ZEB_TEST_DATA "/") + kind);
    for (const QString& name : d.entryList(QDir::Files, QDir::Name))
      if (!name.startsWith(u"body")) seeds << d.filePath(name);
  }
  if (seeds.isEmpty()) return *f;
  for (int i = 0; i < count; ++i) {
    const QString src = seeds[i % seeds.size()];
    const QString dst = f->dir.filePath(QStringLiteral("%1_%2").arg(i, 5, 10, QChar(u'0')).arg(QFileInfo(src).fileName()));
    QFile::copy(src, dst);
    f->files.push_back(dst);
  }
  return *f;
}

void Report(benchmark::State& state, std::size_t files) {
  state.counters["files/s"] = benchmark::Counter(double(files), benchmark::Counter::kIsIterationInvariantRate);
}

// Files per second of one engine over the folder, best of a few passes (the first warms the cache).
template <typename ReadOne>
double FilesPerSecond(const TFolder& folder, ReadOne read) {
  double best = 0;
  for (int pass = 0; pass < 4; ++pass) {
    QElapsedTimer t;
    t.start();
    for (const QString& f : folder.files) read(f);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (pass > 0 && s > 0) best = std::max(best, double(folder.files.size()) / s);
  }
  return best;
}

void BM_TUNItag(benchmark::State& state, const char* kinds) {
  TFolder& folder = Folder(QString::fromLatin1(kinds));
  zeb::TUNItag tag;
  for (auto _ : state) {
    for (const QString& f : folder.files) {
      tag.ReadFromFile(f);
      benchmark::DoNotOptimize(tag.Data().Fields[zeb::fldTitle].size());
    }
  }
  Report(state, folder.files.size());
}

#ifdef ZEB_HAVE_TAGLIB
void BM_TagLib(benchmark::State& state, const char* kinds) {
  TFolder& folder = Folder(QString::fromLatin1(kinds));
  for (auto _ : state) {
    for (const QString& f : folder.files) {
      TagLib::FileRef ref(QFile::encodeName(f).constData(), true, TagLib::AudioProperties::Average);
      if (!ref.isNull() && ref.tag()) benchmark::DoNotOptimize(ref.tag()->title().size());
    }
  }
  Report(state, folder.files.size());
}
#endif

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Benchmarks run on the default settings, whatever the machine's zeb.ini says.
  const QTemporaryDir home;
  qputenv("ZEBTAGGER_HOME", home.path().toUtf8());
  zeb::ResetSettingsRecord();

  // One folder per kind of file (MP3; the APE family with AAC and WAV; Ogg; MP4; FLAC) and a mixed one.
  const char* const sets[] = {"mp3,id3v2", "streams", "ogg", "mp4", "flac", "mp3,streams,ogg,mp4,flac"};
  for (const char* kinds : sets) {
    benchmark::RegisterBenchmark((std::string("TUNItag/") + kinds).c_str(), BM_TUNItag, kinds)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef ZEB_HAVE_TAGLIB
    benchmark::RegisterBenchmark((std::string("TagLib/") + kinds).c_str(), BM_TagLib, kinds)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Summary: files per second of each engine on the same files, and their ratio.
  for (const char* kinds : sets) {
    const TFolder& folder = Folder(QString::fromLatin1(kinds));
    if (folder.files.empty()) continue;
    zeb::TUNItag tag;
    const double zebRate = FilesPerSecond(folder, [&](const QString& f) { tag.ReadFromFile(f); });
    std::printf("%-12s %zu files  TUNItag %.0f files/s", kinds, folder.files.size(), zebRate);
#ifdef ZEB_HAVE_TAGLIB
    const double taglibRate = FilesPerSecond(folder, [](const QString& f) {
      TagLib::FileRef ref(QFile::encodeName(f).constData(), true, TagLib::AudioProperties::Average);
      benchmark::DoNotOptimize(ref.isNull());
    });
    std::printf("  TagLib %.0f files/s  ratio %.2f", taglibRate, taglibRate > 0 ? zebRate / taglibRate : 0.0);
#endif
    std::printf("\n");
  }
  return 0;
}
