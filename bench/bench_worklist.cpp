// Scans a folder tree of many audio files into the working list and reports the scan rate, the
// memory the rows take and the time a sort by a text column takes. The files are hard links to the fixtures of tests/data, 1000 per subfolder,
// so that a hundred thousand of them cost no disk space.
//
//   bench_worklist [COUNT] [FOLDER] [MAXSIZE]
//     COUNT files (default 10000) under FOLDER (default a temporary one; "-" for that too); with
//     MAXSIZE only fixtures of at most that many bytes (the ID3v2 stress fixtures carry 75,600
//     characters of lyrics each, which dominate the memory per row otherwise).
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_uni.h"
#include "workbench/file_mask.h"
#include "workbench/working_list.h"
#include "workbench/working_list_model.h"

using namespace zeb;

namespace {

// A value in kB from /proc/self/status ("VmHWM", "VmRSS").
long StatusKb(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray prefix = QByteArray(key) + ':';
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
  return -1;
}

QStringList Fixtures(qint64 maxSize) {
  QStringList list;
  QDirIterator it(QStringLiteral(ZEB_TEST_DATA), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    if (SupportedFile(f, kFileTypeAll, QString(), false) && (maxSize <= 0 || QFileInfo(f).size() <= maxSize)) list << f;
  }
  list.sort();
  return list;
}

bool MakeTree(const QString& root, int count, const QStringList& fixtures) {
  for (int i = 0; i < count; ++i) {
    const QString folder = root + QStringLiteral("/d%1").arg(i / 1000, 4, 10, QLatin1Char('0'));
    if (i % 1000 == 0 && !QDir().mkpath(folder)) return false;
    const QString src = fixtures[i % fixtures.size()];
    const QString dst = folder + QStringLiteral("/%1_%2").arg(i, 6, 10, QLatin1Char('0')).arg(QFileInfo(src).fileName());
    if (::link(QFile::encodeName(src).constData(), QFile::encodeName(dst).constData()) != 0 && !QFile::copy(src, dst))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
  QTemporaryDir tmp;
  const QString root = argc > 2 && QByteArray(argv[2]) != "-" ? QString::fromLocal8Bit(argv[2]) : tmp.path();
  const qint64 maxSize = argc > 3 ? atoll(argv[3]) : 0;
  InitMessages(false, QString());
  SetLogSink(nullptr);

  const QStringList fixtures = Fixtures(maxSize);
  if (fixtures.isEmpty() || !MakeTree(root, count, fixtures)) {
    std::fprintf(stderr, "cannot build the folder tree under %s\n", qPrintable(root));
    return 1;
  }

  // The same files read through the unified tag alone: the floor a scan can reach. Run once before
  // the scan as well, so that both see the files in the page cache.
  QStringList files;
  {
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
  }
  const auto readAll = [&files] {
    TUNItag tag;
    QElapsedTimer t;
    t.start();
    for (const QString& f : files) tag.ReadFromFile(f);
    return t.nsecsElapsed() / 1e9;
  };
  if (qEnvironmentVariableIsEmpty("SCAN_ONLY")) readAll();

  // Three scans, each into a new list, interleaved with three reads of the tags alone: the best of
  // each, so that the load other programs put on the machine weighs on both alike. The memory is
  // that of the first scan.
  long rssBefore = 0, rssAfter = 0;
  std::size_t heapBefore = 0, heapAfter = 0;
  double seconds = 1e9, firstSeconds = 0, readSeconds = qEnvironmentVariableIsEmpty("SCAN_ONLY") ? 1e9 : 1;
  double sortTitle = 1e9, sortFile = 1e9;
  int rows = 0;
  for (int pass = 0; pass < 3; ++pass) {
    {
      TUNItag tag;
      TWorkingList list(tag);
      TWorkingListModel model(list);  // the grid's model is attached, as in the program; nothing paints
      if (pass == 0) {
        rssBefore = StatusKb("VmRSS");
        heapBefore = mallinfo2().uordblks;
      }
      TScanOptions opt;
      opt.bSubFolders = true;
      QElapsedTimer timer;
      timer.start();
      rows = list.Scan(root, opt, nullptr);
      seconds = std::min(seconds, timer.nsecsElapsed() / 1e9);
      if (pass == 0) firstSeconds = seconds;  // fresh memory: the page faults of a first scan
      if (pass == 0) {
        rssAfter = StatusKb("VmRSS");
        heapAfter = mallinfo2().uordblks;
      }
      // Sorting by a text column (the language's collation) and by the path, as a header click does.
      for (const char* column : {"%t", "file"}) {
        timer.restart();
        list.Sort(ColumnIndex(QString::fromLatin1(column)), pass % 2 == 0);
        double& best = column[0] == '%' ? sortTitle : sortFile;
        best = std::min(best, timer.nsecsElapsed() / 1e9);
      }
    }
    if (qEnvironmentVariableIsEmpty("SCAN_ONLY")) readSeconds = std::min(readSeconds, readAll());
  }

  QTextStream out(stdout);
  out << "first scan        " << QString::number(firstSeconds, 'f', 2) << " s\n"
      << "files listed      " << rows << " (" << fixtures.size() << " fixtures linked " << count << " times)\n"
      << "scan time         " << QString::number(seconds, 'f', 2) << " s\n"
      << "files per second  " << QString::number(rows / std::max(seconds, 1e-9), 'f', 0) << "\n"
      << "tags alone        " << QString::number(readSeconds, 'f', 2) << " s ("
      << QString::number(files.size() / std::max(readSeconds, 1e-9), 'f', 0) << " files per second)\n"
      << "scan / tags alone " << QString::number(seconds / std::max(readSeconds, 1e-9), 'f', 2) << "\n"
      << "peak RSS (VmHWM)  " << StatusKb("VmHWM") / 1024 << " MiB\n"
      << "RSS before/after  " << rssBefore / 1024 << " / " << rssAfter / 1024 << " MiB\n"
      << "rows' share       " << QString::number(double(rssAfter - rssBefore) / std::max(rows, 1), 'f', 2)
      << " kB per row\n"
      << "heap in use       " << QString::number(double(heapAfter - heapBefore) / std::max(rows, 1), 'f', 0)
      << " bytes per row\n"
      << "sort by title     " << QString::number(sortTitle * 1000, 'f', 1) << " ms\n"
      << "sort by path      " << QString::number(sortFile * 1000, 'f', 1) << " ms\n"
      << "Scan vs tags alone: " << QString::number(seconds / std::max(readSeconds, 1e-9), 'f', 2) << "x at "
      << QString::number(double(rssAfter - rssBefore) * 1024 / std::max(rows, 1), 'f', 0) << " bytes per row\n";
  return rows == count ? 0 : 1;
}
