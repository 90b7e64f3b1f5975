// Update in mode Tags over many MP3 files, written in place: the files carry an ID3v2 tag with
// padding, and the template changes the title to a text of the same length, so the padding absorbs
// every write. Reports files per second of the Update run alone (scan and Apply are timed apart),
// with the journal's group commit and with one journal flush per file.
//
//   bench_update [COUNT] [FOLDER]
//     COUNT copies (default 2000) of an MP3 fixture under FOLDER (default a temporary one).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "workbench/batch_jobs.h"
#include "workbench/file_mask.h"
#include "workbench/workflow.h"
#include "workbench/working_list.h"

using namespace zeb;

namespace {

bool MakeCopies(const QString& root, int count) {
  const QString fixture = QStringLiteral(ZEB_TEST_DATA "/mp3/cbr128_stereo_44k.mp3");
  TUNItag tag;
  for (int i = 0; i < count; ++i) {
    const QString file = root + QStringLiteral("/%1.mp3").arg(i, 6, 10, QLatin1Char('0'));
    if (!QFile::copy(fixture, file)) return false;
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!tag.ReadFromFile(file)) return false;
    tag.FieldSet(fldTitle, QStringLiteral("Title A %1").arg(i, 6, 10, QLatin1Char('0')));
    tag.FieldSet(fldArtist, QStringLiteral("Bench Artist"));
    if (!tag.SaveToFile(0, false)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int count = args.size() > 1 ? args[1].toInt() : 2000;
  QTemporaryDir tmp;
  const QString root = args.size() > 2 && args[2] != QLatin1String("-") ? args[2] : tmp.path() + QStringLiteral("/update");
  QDir().mkpath(root);
  InitMessages(false, QString());
  ResetSettingsRecord();
  TStderrLogSink sink;
  SetLogSink(&sink);

  if (!MakeCopies(root, count)) {
    std::fprintf(stderr, "bench_update: cannot make the copies in %s\n", qPrintable(root));
    return 1;
  }
  TUNItag tag;
  TWorkingList list(tag);
  TWorkflow workflow;
  list.SetWorkflow(&workflow);
  list.iUpdMode = umTags;
  TBatchJobs jobs(list);
  jobs.workflow = &workflow;

  QElapsedTimer timer;
  timer.start();
  TScanOptions options;
  options.iFileType = kFileTypeAll;
  list.Scan(root, options, nullptr);
  const qint64 scanMs = timer.restart();

  // Two rounds of each way: "Title A" -> "Title B" -> "Title A", each the same length.
  double best[2] = {0, 0};
  for (const bool grouped : {false, true}) {
    jobs.groupWrites = grouped;
    for (const char* letter : {"B", "A"}) {
      workflow.templates.lines[fldTitle] = {QStringLiteral("Title %1 %2").arg(QLatin1String(letter), QStringLiteral("%F%")), true};
      ApplyRows(list, nullptr);
      timer.restart();
      const std::clock_t cpuStart = std::clock();
      jobs.Run(bjUpdate);
      const qint64 ms = std::max<qint64>(timer.elapsed(), 1);
      const double cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
      const double rate = 1000.0 * jobs.Processed() / double(ms);
      best[grouped] = std::max(best[grouped], rate);
      // The CPU time shows how much of the wall time went to waiting for the disk.
      std::printf("update (tags, in place, %s): %d files in %lld ms (CPU %.0f ms) = %.0f files/s, %zu failed\n",
                  grouped ? "group commit" : "one journal flush per file", jobs.Processed(),
                  static_cast<long long>(ms), cpuMs, rate, jobs.FailedRows().size());
    }
  }
  std::printf("scan: %d files in %lld ms\n", list.RowCount(), static_cast<long long>(scanMs));
  std::printf("update files/s: %.0f with group commit, %.0f with one journal flush per file (%.1fx)\n", best[1],
              best[0], best[0] > 0 ? best[1] / best[0] : 0.0);
  SetLogSink(nullptr);
  return 0;
}
