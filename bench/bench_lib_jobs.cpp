// The library's batch jobs on a big library: "Update tag" over tagged MP3 files (one journalled batch,
// every file written, twice: once growing, once in place; then undone), and "Clean" over a library of 100 000 rows most of whose files are gone,
// first as a dry run, then deleting the rows. Reports files or rows per second.
//
//   bench_lib_jobs [FILES] [ROWS] [FOLDER]
//     FILES tagged files for Update tag (default 10000), ROWS rows for Clean (default 100000), under
//     FOLDER (default a temporary one).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

#include "app/base/event_log.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "library/lib_db.h"
#include "library/lib_jobs.h"
#include "library/lib_scan.h"
#include "library/lib_updater.h"
#include "library/lib_volume.h"

#include "bench_mp3_tree.h"

using namespace zeb;
using zeb::bench::MakeTree;

namespace {

bool Import(TdmLIB& lib, const QString& root) {
  TLIBUpdater u(lib);
  const TLibDriveInfo d = LibDriveInfo(root);
  if (!u.Init() ||
      !u.SetVolume(LibVolumeMatching(lib, d.root, d.serial), d.root, d.serial, QString(), d.label, d.type, QString()))
    return false;
  WalkLibFolder(root, true, AllLibFileTypes(), [&](const QString& f) {
    u.Add(f);
    return true;
  });
  return u.Commit();
}

void Report(const char* what, const TLibJobResult& res, qint64 ms, int count) {
  ms = std::max<qint64>(ms, 1);
  std::printf("%s: %d rows in %lld ms = %.0f rows/s (%s)\n", what, count, static_cast<long long>(ms),
              1000.0 * count / double(ms), qPrintable(res.Summary()));
}

bool Exec(TdmLIB& lib, const QString& sql) {
  QSqlQuery q(lib.Db());
  if (q.exec(sql)) return true;
  std::fprintf(stderr, "bench_lib_jobs: %s\n", qPrintable(sql));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int files = args.size() > 1 ? args[1].toInt() : 10000;
  const int rows = args.size() > 2 ? args[2].toInt() : 100000;
  QTemporaryDir tmp;
  const QString base = args.size() > 3 ? args[3] : tmp.path();
  qputenv("ZEBTAGGER_HOME", QFile::encodeName(base + QStringLiteral("/home")));
  QDir().mkpath(base + QStringLiteral("/home"));
  ResetProgramFolder();
  ResetSettingsRecord();
  InitMessages(false, QString());
  TStderrLogSink sink;
  SetLogSink(&sink);
  const QString root = base + QStringLiteral("/library");
  QElapsedTimer timer;
  timer.start();
  if (!MakeTree(root, files)) {
    std::fprintf(stderr, "bench_lib_jobs: cannot make the files in %s\n", qPrintable(root));
    return 1;
  }
  const QString dbFile = base + QStringLiteral("/zeb.db");
  QFile::remove(dbFile);
  TdmLIB lib;
  if (!lib.Open(dbFile) || !Import(lib, root)) return 1;
  std::printf("made and imported %d files in %lld ms\n", files, static_cast<long long>(timer.elapsed()));

  // Update tag: new values in the library, written into every file.
  if (!Exec(lib, QStringLiteral("UPDATE trk SET title = title || ' (remastered)', genre = 'Pop', year_ = '2001'")))
    return 1;
  QList<qint64> ids;
  LibTrackIds(lib, TLibWhere(), &ids);
  TLibUpdateTagJob tagJob;
  for (const char* code : {"A", "T", "L", "G", "Y", "R"}) {
    const auto& codes = LibTagItemCodes();
    tagJob.items[std::size_t(std::find_if(codes.begin(), codes.end(), [&](const char* c) { return qstrcmp(c, code) == 0; }) -
                             codes.begin())] = true;
  }
  TLibBatchRunner runner(lib);
  // The first run gives every file its ID3v1 tag too (the file grows); the second one overwrites
  // bytes the files have, which the journal's group commit gathers.
  timer.restart();
  TLibJobResult res = runner.UpdateTags(ids, tagJob);
  Report("update tag, first run (journalled, 6 fields, ID3v1 added)", res, timer.elapsed(), int(ids.size()));
  if (!Exec(lib, QStringLiteral("UPDATE trk SET title = replace(title, 'remastered', 'live'), year_ = '2002'"))) return 1;
  timer.restart();
  res = runner.UpdateTags(ids, tagJob);
  Report("update tag, second run (journalled, in place)", res, timer.elapsed(), int(ids.size()));
  timer.restart();
  QStringList problems;
  const bool undone = UndoLastBatch(&problems);
  std::printf("undo of that batch: %lld ms (%s)\n", static_cast<long long>(timer.elapsed()),
              undone ? "every file restored" : "problems");

  // Clean: the library grows to `rows` rows; the extra ones name files that do not exist.
  timer.restart();
  if (rows > files && (!Exec(lib, QStringLiteral("BEGIN")) ||
      !Exec(lib, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                "INSERT INTO trk (vol_id, art_id, alb_id, path, file, title) "
                                "SELECT t.vol_id, t.art_id, t.alb_id, t.path, 'gone ' || n.i || '.mp3', 'Gone' "
                                "FROM n, (SELECT vol_id, art_id, alb_id, path FROM trk LIMIT 1) AS t")
                            .arg(std::max(rows - files, 0))) ||
      !Exec(lib, QStringLiteral("COMMIT"))))
    return 1;
  LibTrackIds(lib, TLibWhere(), &ids);
  std::printf("library of %lld rows (%d files missing) made in %lld ms\n", static_cast<long long>(ids.size()),
              std::max(rows - files, 0), static_cast<long long>(timer.elapsed()));
  TLibCleanJob clean;
  clean.dryRun = true;
  timer.restart();
  res = runner.Clean(ids, clean);
  Report("clean, dry run", res, timer.elapsed(), int(ids.size()));
  clean.dryRun = false;
  timer.restart();
  res = runner.Clean(ids, clean);
  Report("clean, deleting", res, timer.elapsed(), int(ids.size()));
  lib.Close();
  SetLogSink(nullptr);
  return 0;
}
