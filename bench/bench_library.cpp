// Library import: a tree of small MP3 files with generated ID3v2 tags (made here, a few kB each) is
// added to an empty library, then added again with nothing changed (every file an update). Reports
// files per second of both runs and the database's bytes per track (no pictures).
//
//   bench_library [COUNT] [FOLDER]
//     COUNT files (default 100000) under FOLDER (default a temporary one), 10 tracks per album,
//     10 albums per artist.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_uni.h"
#include "library/lib_db.h"
#include "library/lib_scan.h"
#include "library/lib_updater.h"
#include "library/lib_volume.h"

#include "bench_mp3_tree.h"

using namespace zeb;
using zeb::bench::MakeTree;

namespace {

// One run over the tree; returns files per second.
double Run(TdmLIB& lib, const QString& root, const char* what) {
  TLIBUpdater u(lib);
  const TLibDriveInfo d = LibDriveInfo(root);
  QElapsedTimer timer;
  timer.start();
  u.Init();
  if (!u.SetVolume(LibVolumeMatching(lib, d.root, d.serial), d.root, d.serial, QString(), d.label, d.type, QString()))
    return 0;
  int files = 0;
  WalkLibFolder(root, true, AllLibFileTypes(), [&](const QString& f) {
    u.Add(f);
    ++files;
    return true;
  });
  u.Commit();
  const qint64 ms = std::max<qint64>(timer.elapsed(), 1);
  const double rate = 1000.0 * files / double(ms);
  std::printf("%s: %d files in %lld ms = %.0f files/s (added %d, updated %d, albums %d, artists %d)\n", what, files,
              static_cast<long long>(ms), rate, u.AddedFiles(), u.UpdatedFiles(), u.AddedAlbums(), u.AddedArtists());
  return rate;
}

// The walk and the tag reads alone, for comparison: what no library work can go below.
double ReadOnly(const QString& root) {
  TUNItag tag;
  QElapsedTimer timer;
  timer.start();
  int files = 0;
  WalkLibFolder(root, true, AllLibFileTypes(), [&](const QString& f) {
    tag.ReadFromFile(f);
    ++files;
    return true;
  });
  const qint64 ms = std::max<qint64>(timer.elapsed(), 1);
  const double rate = 1000.0 * files / double(ms);
  std::printf("walk and read tags only: %d files in %lld ms = %.0f files/s\n", files, static_cast<long long>(ms), rate);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int count = args.size() > 1 ? args[1].toInt() : 100000;
  QTemporaryDir tmp;
  const QString base = args.size() > 2 ? args[2] : tmp.path();
  const QString root = base + QStringLiteral("/library");
  InitMessages(false, QString());
  ResetSettingsRecord();
  TStderrLogSink sink;
  SetLogSink(&sink);
  QElapsedTimer timer;
  timer.start();
  if (!MakeTree(root, count)) {
    std::fprintf(stderr, "bench_library: cannot make the files in %s\n", qPrintable(root));
    return 1;
  }
  std::printf("made %d files in %lld ms\n", count, static_cast<long long>(timer.elapsed()));
  const QString dbFile = base + QStringLiteral("/zeb.db");
  QFile::remove(dbFile);
  TdmLIB lib;
  if (!lib.Open(dbFile)) return 1;
  ReadOnly(root);
  const double first = Run(lib, root, "import");
  const double second = Run(lib, root, "re-run (nothing changed)");
  lib.Close();  // folds the write-ahead log into the file
  const qint64 bytes = QFileInfo(dbFile).size();
  std::printf("database: %lld bytes, %.0f bytes per track\n", static_cast<long long>(bytes), double(bytes) / count);
  std::printf("import %.0f files/s (goal 2000), re-run %.0f files/s (goal 5000), %.0f bytes per track (goal 1024)\n",
              first, second, double(bytes) / count);
  SetLogSink(nullptr);
  return 0;
}
