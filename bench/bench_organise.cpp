// The duplicate search (names, tags, durations, MD5) and a restructure dry run over a generated tree
// of small MP3 files, each timed against a plain read of the same files' tags. Both should be bound
// by reading the tags: the goal is at most twice the plain scan.
//
//   bench_organise [COUNT] [varied|same-size|same-audio]
//
// COUNT files (default 20000) in a temporary folder. Each file is the VBR fixture with its Xing frame
// count changed (durations spread over five minutes) and an ID3v1 tag: 10 tracks an album, 10 albums
// an artist. The audio:
//   varied      (default) as in a collection: every file's audio differs, audio sizes spread over
//               a few hundred bytes; one file in a hundred is a copy of its neighbour's audio
//   same-size   every audio part the same size, the audio otherwise as in "varied"
//   same-audio  every audio part the same size, and the audio of equal durations the same: the worst
//               case for MD5, which then has to read nearly every file
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_uni.h"
#include "organise/duplicates_core.h"
#include "organise/restructure_core.h"

using namespace zeb;

namespace {

QByteArray Field(const QString& text, int size) {
  QByteArray b = text.toLatin1().left(size);
  b.append(QByteArray(size - b.size(), '\0'));
  return b;
}

enum TMode { mVaried, mSameSize, mSameAudio };

bool MakeTree(const QString& root, int count, TMode mode) {
  QFile f(QStringLiteral(ZEB_TEST_DATA "/mp3/vbr_v4_44k.mp3"));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray base = f.readAll();
  const qsizetype xing = base.indexOf("Xing");
  if (xing < 0) return false;
  QByteArray previous;
  for (int i = 0; i < count; ++i) {
    const int album = i / 10, artist = album / 10;
    const QString folder = root + QStringLiteral("/Artist %1/Album %2").arg(artist).arg(album);
    if (i % 10 == 0 && !QDir().mkpath(folder)) return false;
    QByteArray bytes = base;
    const quint32 seconds = 120 + quint32(i * 7919) % 300;
    const quint32 frames = seconds * 44100 / 1152;
    for (int k = 0; k < 4; ++k) bytes[xing + 8 + k] = char(frames >> (24 - 8 * k));
    if (mode != mSameAudio) {
      // Other audio: a few bytes in the last frames changed by the file's number.
      for (int k = 0; k < 4; ++k) bytes[bytes.size() - 200 + k] = char(i >> (8 * k));
      if (mode == mVaried) bytes += QByteArray(i * 37 % 400, '\0');
      if (i % 100 == 99) bytes = previous;  // a true duplicate: the neighbour's audio, other tags
    }
    previous = bytes;
    const QString title = QStringLiteral("Title %1 of %2").arg(i % 10).arg(i * 2654435761u % 100000);
    bytes += "TAG" + Field(title, 30) + Field(QStringLiteral("Artist %1").arg(artist), 30) +
             Field(QStringLiteral("Album %1").arg(album), 30) + Field(QStringLiteral("2001"), 4) + Field(QString(), 30) +
             QByteArray(1, char(255));
    QFile out(folder + QStringLiteral("/%1 %2.mp3").arg(i % 10 + 1, 2, 10, QChar(u'0')).arg(title));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return false;
  }
  return true;
}

// How many files got the quick look at their audio (a finder without it: -1).
template <class F>
int QuickCount(const F& f) {
  if constexpr (requires { f.QuickComputed(); }) return f.QuickComputed();
  else return -1;
}

double PlainScan(const QString& root, int* files) {
  QElapsedTimer t;
  t.start();
  TUNItag tag;
  int n = 0;
  QDirIterator it(root, {QStringLiteral("*.mp3")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    tag.ReadFromFile(it.next());
    ++n;
  }
  *files = n;
  return t.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::max(10, atoi(argv[1])) : 20000;
  const QString modeName = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("varied");
  const TMode mode = modeName == QLatin1String("same-size")    ? mSameSize
                     : modeName == QLatin1String("same-audio") ? mSameAudio
                                                               : mVaried;
  InitMessages(false, QString());
  SetLogSink(nullptr);
  QTemporaryDir tmp;
  const QString music = tmp.path() + QStringLiteral("/music");
  if (!MakeTree(music, count, mode)) {
    std::fprintf(stderr, "cannot build the folder tree under %s\n", qPrintable(music));
    return 1;
  }
  int files = 0;
  PlainScan(music, &files);  // warms the page cache for every run below
  const double plain = PlainScan(music, &files);

  QElapsedTimer t;
  t.start();
  TUNItag tag;
  const auto entries = ScanDuplicates({music}, true, tag);
  const double dupScan = t.elapsed() / 1000.0;
  TDupOptions o;  // names, tags and sounds-alike, durations within 2 s, MD5
  TDuplicateFinder finder(entries, o);
  const auto groups = finder.Groups();
  const double dup = t.elapsed() / 1000.0;

  t.restart();
  TRestructureOptions r;
  r.root = tmp.path() + QStringLiteral("/sorted");
  r.levels = {QStringLiteral("%A%"), QStringLiteral("%Y% - %L%")};
  const TRestructureScan scan = ScanRestructure({music}, r, tag);
  const double dryScan = t.elapsed() / 1000.0;
  TRestructureTree tree;
  tree.Clear(r.root);
  tree.Build(scan.lines, false, false);
  const double dryTree = t.elapsed() / 1000.0 - dryScan;
  const auto plan = PlanRestructure(tree, r);
  const double dry = t.elapsed() / 1000.0;

  QSet<qint64> sizes;
  for (const TDuplicates& d : entries) sizes.insert(d.audiosize);
  std::printf("files                       %d (%s: %lld audio sizes)\n", files, qPrintable(modeName), qint64(sizes.size()));
  std::printf("plain tag scan              %.2f s\n", plain);
  std::printf("duplicate search            %.2f s (scan %.2f s, compare %.2f s; %zu sets, %d quick looks, %d MD5) = %.2fx the plain scan\n",
              dup, dupScan, dup - dupScan, groups.size(), QuickCount(finder), finder.Md5Computed(), dup / plain);
  std::printf("restructure dry run         %.2f s (scan %.2f s, tree %.2f s, plan %.2f s; %zu targets) = %.2fx the plain scan\n",
              dry, dryScan, dryTree, dry - dryScan - dryTree, plan.size(), dry / plain);
  return 0;
}
