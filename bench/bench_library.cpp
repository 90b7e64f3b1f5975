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

using namespace zeb;

namespace {

QByteArray Frame(const char* id, const QString& text) {
  const QByteArray body = '\0' + text.toLatin1();
  QByteArray f(id, 4);
  const quint32 n = quint32(body.size());
  f += char(n >> 24);
  f += char(n >> 16);
  f += char(n >> 8);
  f += char(n);
  f += QByteArray(2, '\0');
  return f + body;
}

QByteArray Id3v23(const QList<QByteArray>& frames) {
  QByteArray body;
  for (const QByteArray& f : frames) body += f;
  body += QByteArray(256, '\0');  // padding
  QByteArray h("ID3\x03\x00\x00", 6);
  const quint32 n = quint32(body.size());
  h += char((n >> 21) & 0x7F);
  h += char((n >> 14) & 0x7F);
  h += char((n >> 7) & 0x7F);
  h += char(n & 0x7F);
  return h + body;
}

bool MakeTree(const QString& root, int count) {
  QFile fixture(QStringLiteral(ZEB_TEST_DATA "/mp3/mpeg25_8k.mp3"));
  if (!fixture.open(QIODevice::ReadOnly)) return false;
  const QByteArray audio = fixture.readAll();
  for (int i = 0; i < count; ++i) {
    const int album = i / 10, artist = album / 10;
    const QString folder = root + QStringLiteral("/Artist %1/Album %2").arg(artist).arg(album);
    if (i % 10 == 0 && !QDir().mkpath(folder)) return false;
    const QByteArray tag = Id3v23({Frame("TPE1", QStringLiteral("Artist %1").arg(artist)),
                                  Frame("TALB", QStringLiteral("Album %1").arg(album)),
                                  Frame("TIT2", QStringLiteral("Title of track %1").arg(i)),
                                  Frame("TRCK", QString::number(i % 10 + 1)), Frame("TYER", QStringLiteral("1999")),
                                  Frame("TCON", QStringLiteral("Rock"))});
    QFile out(folder + QStringLiteral("/%1 Title of track %2.mp3").arg(i % 10 + 1, 2, 10, QLatin1Char('0')).arg(i));
    if (!out.open(QIODevice::WriteOnly) || out.write(tag + audio) != tag.size() + audio.size()) return false;
  }
  return true;
}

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
