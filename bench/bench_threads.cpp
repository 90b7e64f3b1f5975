// Reads the tags of many files with one and with two reader threads, each thread with its own
// TUNItag and a copy of the options, and reports both times and the speed-up. The files are hard
// links to the fixtures of tests/data (copies where links fail), 1000 per subfolder.
//
//   bench_threads [COUNT]    COUNT files (default 20000) under a temporary folder
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "formats/tag_uni.h"

using namespace zeb;

namespace {

const char* const kExtensions[] = {".mp3", ".flac", ".ogg", ".opus", ".spx", ".m4a", ".aac", ".ape",
                                   ".mpc", ".wv", ".tta", ".wav"};

QStringList Fixtures() {
  QStringList list;
  QDirIterator it(QStringLiteral(ZEB_TEST_DATA), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    for (const char* ext : kExtensions)
      if (f.endsWith(QLatin1String(ext))) list << f;
  }
  list.sort();
  return list;
}

QStringList MakeTree(const QString& root, int count, const QStringList& fixtures) {
  QStringList files;
  for (int i = 0; i < count; ++i) {
    const QString folder = root + QStringLiteral("/d%1").arg(i / 1000, 4, 10, QLatin1Char('0'));
    if (i % 1000 == 0 && !QDir().mkpath(folder)) return {};
    const QString src = fixtures[i % fixtures.size()];
    const QString dst = folder + QStringLiteral("/%1_%2").arg(i, 6, 10, QLatin1Char('0')).arg(QFileInfo(src).fileName());
    if (::link(QFile::encodeName(src).constData(), QFile::encodeName(dst).constData()) != 0 && !QFile::copy(src, dst))
      return {};
    files << dst;
  }
  return files;
}

// Seconds to read every file on `threads` threads, each taking every threads-th file. Returns the
// number of files read successfully through *ok and the CPU seconds of the process through *cpu:
// on a machine whose cores are busy elsewhere the second thread finds no core, which this shows.
double ReadOn(int threads, const QStringList& files, int* ok, double* cpu) {
  std::vector<int> counts(size_t(threads), 0);
  const TTagGlobals options = TagOptionsSnapshot();
  const std::clock_t cpuStart = std::clock();
  QElapsedTimer timer;
  timer.start();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      const TTagOptionsScope scope(options);
      TUNItag tag;
      for (qsizetype i = t; i < files.size(); i += threads)
        if (tag.ReadFromFile(files[i])) ++counts[size_t(t)];
    });
  for (std::thread& w : workers) w.join();
  const double seconds = timer.nsecsElapsed() / 1e9;
  *cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  *ok = 0;
  for (int c : counts) *ok += c;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  InitMessages(false, QString());
  SetLogSink(nullptr);
  QTemporaryDir tmp;
  const QStringList fixtures = Fixtures();
  const QStringList files = fixtures.isEmpty() ? QStringList() : MakeTree(tmp.path(), count, fixtures);
  if (files.isEmpty()) {
    std::fprintf(stderr, "cannot build the folder tree under %s\n", qPrintable(tmp.path()));
    return 1;
  }
  int ok = 0;
  double cpu = 0;
  ReadOn(2, files, &ok, &cpu);  // once first, so that both runs find the files in the page cache
  double best[2] = {1e9, 1e9}, cpuOfBest[2] = {0, 0};
  for (int round = 0; round < 3; ++round)  // the best of three, as the machine is shared
    for (int threads : {1, 2}) {
      const double seconds = ReadOn(threads, files, &ok, &cpu);
      if (seconds < best[threads - 1]) {
        best[threads - 1] = seconds;
        cpuOfBest[threads - 1] = cpu;
      }
    }
  std::printf("reader threads: %d files (%lld fixtures), %d read, %u cores\n", count, (long long)fixtures.size(), ok,
              std::thread::hardware_concurrency());
  std::printf("  1 thread   %.2f s  %.0f files/s  (CPU %.2f s)\n", best[0], count / best[0], cpuOfBest[0]);
  std::printf("  2 threads  %.2f s  %.0f files/s  (CPU %.2f s)\n", best[1], count / best[1], cpuOfBest[1]);
  std::printf("  speed-up   %.2fx\n", best[0] / best[1]);
  return 0;
}
