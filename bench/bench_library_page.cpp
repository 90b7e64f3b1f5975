// The library page on a big library: rows are written straight into a new database (COUNT tracks,
// 10 per album, 10 albums per artist, one folder per album), then the page's steps are timed as the
// window runs them: opening (tree top, volumes, views, queries and filter lists), the first page of
// the grid for the whole volume with its totals, a re-sort by another column, expanding the artists
// view, expanding the volume's folders, and a saved query with an OR and a random limit.
//
//   bench_library_page [COUNT]      (default 100000; goal: each step within 300 ms)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"
#include "library/lib_grid.h"
#include "library/lib_query.h"
#include "library/lib_tree.h"

using namespace zeb;

namespace {

// Writes one volume, then an artist row every 100 tracks and an album row every 10, all in a
// single transaction that is committed only after the last track.
bool Fill(TdmLIB& lib, int count) {
  QSqlDatabase db = lib.Db();
  db.transaction();
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("INSERT INTO vol (drive, serial, name, volume, type) VALUES ('/media/u/My Disk/', 'x', "
                             "'Disk', 'DISK', 'Fixed')")))
    return false;
  // Every track row points at this one volume, which `volumes.at(0)` in main relies on.
  const int vol = q.lastInsertId().toInt();
  QSqlQuery art(db), alb(db), trk(db);
  art.prepare(QStringLiteral("INSERT INTO art (name) VALUES (?)"));
  alb.prepare(QStringLiteral("INSERT INTO alb (art_id, name, albyear) VALUES (?, ?, ?)"));
  trk.prepare(QStringLiteral("INSERT INTO trk (vol_id, art_id, alb_id, path, file, track, title, genre, year_, "
                             "duration, durationf, bitrate, filesize, ins_date) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
  static const char* const genres[] = {"Rock", "Pop", "Jazz", "Hard Rock", "Blues", "Classical", "Folk", "Soul"};
  int artId = 0, albId = 0;
  for (int i = 0; i < count; ++i) {
    const int album = i / 10, artist = album / 10;
    if (i % 100 == 0) {
      // Artist names are scrambled so that sorting by name differs from insertion order: with
      // 100000 tracks the modulus is 1001, and artist 1 is named "Artist 912". The folder path
      // below keeps the unscrambled number.
      art.addBindValue(QStringLiteral("Artist %1").arg((artist * 7919) % (count / 100 + 1)));
      if (!art.exec()) return false;
      artId = art.lastInsertId().toInt();
    }
    if (i % 10 == 0) {
      alb.addBindValue(artId);
      alb.addBindValue(QStringLiteral("Album %1").arg(album));
      alb.addBindValue(QString::number(1960 + album % 60));
      if (!alb.exec()) return false;
      albId = alb.lastInsertId().toInt();
    }
    // Durations run from 120 to 419 s. For i = 1 this gives 157 s, stored as "2:37" with the
    // seconds padded to two digits.
    const int seconds = 120 + (i * 37) % 300;
    trk.addBindValue(vol);
    trk.addBindValue(artId);
    trk.addBindValue(albId);
    trk.addBindValue(QStringLiteral("Artist %1/Album %2/").arg(artist).arg(album));
    // The track number is padded to two digits ("01 Title 0.mp3"), so file names sort in track
    // order inside an album.
    trk.addBindValue(QStringLiteral("%1 Title %2.mp3").arg(i % 10 + 1, 2, 10, QLatin1Char('0')).arg(i));
    trk.addBindValue(QString::number(i % 10 + 1));
    // Titles are scrambled in the same way as artist names, so that sorting by title is real work.
    // For i = 1 and 100000 tracks the title is "Title of track 4729".
    trk.addBindValue(QStringLiteral("Title of track %1").arg((i * 104729) % count));
    trk.addBindValue(QLatin1String(genres[i % 8]));
    trk.addBindValue(QString::number(1960 + album % 60));
    trk.addBindValue(seconds);
    trk.addBindValue(QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')));
    // Bitrates cycle through 128, 192 and 256. The file size is a flat 16000 bytes per second.
    trk.addBindValue(128 + (i % 3) * 64);
    trk.addBindValue(seconds * 16000);
    trk.addBindValue(QStringLiteral("2024-05-01"));
    if (!trk.exec()) return false;
  }
  return db.commit();
}

// Times one step and prints its label, its milliseconds and the text the step returns. The
// returned time feeds the running worst value in main.
double Time(const char* what, const std::function<QString()>& step) {
  QElapsedTimer t;
  t.start();
  const QString result = step();
  const double ms = double(t.nsecsElapsed()) / 1e6;
  std::printf("%-44s %8.1f ms   %s\n", what, ms, qPrintable(result));
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = app.arguments().size() > 1 ? app.arguments()[1].toInt() : 100000;
  QTemporaryDir tmp;
  // The settings and the library's ini files live in the temporary folder, so the machine's own
  // settings take no part.
  qputenv("ZEBTAGGER_HOME", QFile::encodeName(tmp.path()));
  InitMessages(false, QString());
  ResetSettingsRecord();
  // Must come before `LibIni()` is used below.
  OpenSettingsFiles(tmp.path());
  TdmLIB lib;
  if (!lib.Open(tmp.filePath(QStringLiteral("zeb.db")))) return 1;
  QElapsedTimer fill;
  fill.start();
  if (!Fill(lib, count)) {
    std::fprintf(stderr, "bench_library_page: cannot fill the library\n");
    return 1;
  }
  std::printf("%d tracks written in %lld ms\n", count, static_cast<long long>(fill.elapsed()));
  // A single user view whose levels are the artist name, then the album name. The "expand" steps
  // below use it as `views.at(0)`.
  WriteTreeViewDefs(LibIni(), {{QStringLiteral("Artists"), {QStringLiteral("%art.name%"), QStringLiteral("%alb.name%")}, {}, true, -1}});
  TSavedQuery rock;
  rock.name = QStringLiteral("Rock or Blues, 50 at random");
  rock.is_limit = rock.is_random = true;
  rock.topn = 50;
  // The query is stored in parsed form. The timed step later loads it back and builds its
  // condition, as the window does.
  ParseQueryText(QStringLiteral("genre LIKE '*Rock*' OR genre = 'Blues'"), &rock.lines, nullptr);
  InsertSavedQuery(lib, rock);
  // Reopened, so that nothing of the writes is still in the page cache.
  lib.Close();
  lib.Open(tmp.filePath(QStringLiteral("zeb.db")));

  // Holds the slowest step so far, which is compared with the 300 ms goal at the end.
  double worst = 0;
  std::vector<TLIBTreeUserViews> views;
  std::vector<TLibTreeChild> volumes;
  worst = std::max(worst, Time("open the page (tree top, volumes, filters)", [&] {
    views = LoadTreeViews(LibIni());
    volumes = VolumeNodes(lib);
    const auto queries = QueryNodes(lib);
    const auto filters = ListSavedQueries(lib);
    return QStringLiteral("%1 volume(s), %2 view(s), %3 quer(ies)").arg(volumes.size()).arg(views.size()).arg(queries.size());
  }));
  TLibGridModel model(lib);
  worst = std::max(worst, Time("first grid page of the volume, with totals", [&] {
    // `volumes.at(0)` is the only volume that Fill wrote. The `true` argument is passed with the
    // whole volume as the target.
    model.SetQuery(FolderCondition(volumes.at(0).id, QString(), true));
    QString first;
    // Reads every cell of the first 50 rows, which makes the model fetch a page as a visible grid
    // would.
    for (int r = 0; r < 50; ++r)
      for (int c = 0; c < model.columnCount(); ++c) first = model.data(model.index(r, c)).toString();
    const TLibTotals t = model.Totals();
    return QStringLiteral("%1 rows; %2").arg(model.rowCount()).arg(TotalsText(t));
  }));
  worst = std::max(worst, Time("sort by title, descending, first page", [&] {
    // Looks up the title column by name, because its position depends on the model's column list.
    model.sort(int(model.Columns().indexOf(QStringLiteral("title"))), Qt::DescendingOrder);
    return model.data(model.index(0, int(model.Columns().indexOf(QStringLiteral("title"))))).toString();
  }));
  worst = std::max(worst, Time("sort by artist, first page", [&] {
    model.sort(0, Qt::AscendingOrder);
    return model.data(model.index(0, 0)).toString();
  }));
  worst = std::max(worst, Time("scroll to the middle (one page)", [&] {
    // Asking for a row halfway down makes the model fetch a page far from the start.
    return model.data(model.index(model.rowCount() / 2, 0)).toString();
  }));
  QStringList artists;
  worst = std::max(worst, Time("expand the artists view", [&] {
    // Empty paths ask for the view's top level, here every artist name.
    artists = UserViewNodes(lib, views.at(0), {}, {});
    return QStringLiteral("%1 artists").arg(artists.size());
  }));
  worst = std::max(worst, Time("expand one artist", [&] {
    // Uses the middle artist; `value` gives an empty string if the list is empty.
    return QStringLiteral("%1 albums").arg(UserViewNodes(lib, views.at(0), {artists.value(artists.size() / 2)}, {}).size());
  }));
  worst = std::max(worst, Time("select one artist (grid and totals)", [&] {
    model.SetQuery(UserViewCondition(views.at(0), {artists.value(artists.size() / 2)}, {}));
    model.data(model.index(0, 0));
    return QStringLiteral("%1 rows, %2").arg(model.rowCount()).arg(TotalsText(model.Totals()));
  }));
  worst = std::max(worst, Time("expand the volume's folders", [&] {
    return QStringLiteral("%1 folders").arg(FolderNodes(lib, volumes.at(0).id, QString()).size());
  }));
  worst = std::max(worst, Time("saved query with OR, 50 at random", [&] {
    TSavedQuery q;
    LoadSavedQuery(lib, FindSavedQuery(lib, rock.name), &q);
    const TQueryFilter f = BuildQueryCondition(q.lines);
    model.SetQuery(AddRandomRestriction(lib, f.where, q.topn));
    model.data(model.index(0, 0));
    return QStringLiteral("%1 rows").arg(model.rowCount());
  }));
  worst = std::max(worst, Time("search bar 'track 4242' over the volume", [&] {
    // Resets the query to the whole volume first, so the search runs over every track and not over
    // the 50 random rows of the step before.
    model.SetQuery(FolderCondition(volumes.at(0).id, QString(), true));
    model.SetSearch(QStringLiteral("track 4242"));
    return QStringLiteral("%1 rows").arg(model.rowCount());
  }));
  std::printf("slowest step %.1f ms (goal 300 ms)\n", worst);
  lib.Close();
  CloseSettingsFiles();
  return 0;
}
