/*
 * Writes volume, artist, album and track rows straight into the library tables through a TdmLIB's
 * connection, with no files and no scan involved. Artist and Album first look for a row with the
 * same key and insert only when none is found, so tracks added with the same artist and album
 * share those rows. Add finds or creates the artist, then the album under that artist, then
 * inserts the track with their ids. Every insert goes through Insert, which reports a failed
 * statement as a test failure and returns the new row's id.
 */
#pragma once
// Library rows written straight into the tables, for tests of the tree, the grid and the saved queries
// that need exact drives, folders and values rather than files on disk.
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include "library/lib_db.h"

namespace zeb::test {

class LibRows {
 public:
  explicit LibRows(TdmLIB& lib) : lib_(lib) {}

  // The drive text is bound to both the drive and serial columns, so each distinct drive string
  // gives its own volume row; the returned id is what Add expects as vol.
  int Volume(const QString& drive, const QString& label = QStringLiteral("Disk")) {
    return Insert(QStringLiteral("INSERT INTO vol (drive, serial, name, volume, type) VALUES (?, ?, '', ?, 'Fixed')"),
                  {drive, drive, label});
  }
  // Returns the id of the first art row with this exact name; a new row is inserted only when the
  // lookup finds none or fails to run.
  int Artist(const QString& name) {
    QSqlQuery q(lib_.Db());
    q.prepare(QStringLiteral("SELECT id FROM art WHERE name = ?"));
    q.addBindValue(name);
    if (q.exec() && q.next()) return q.value(0).toInt();
    return Insert(QStringLiteral("INSERT INTO art (name) VALUES (?)"), {name});
  }
  // Albums are keyed by artist id and name together, so the same album name under two artists
  // gives two alb rows.
  int Album(int art, const QString& name) {
    QSqlQuery q(lib_.Db());
    q.prepare(QStringLiteral("SELECT id FROM alb WHERE art_id = ? AND name = ?"));
    q.addBindValue(art);
    q.addBindValue(name);
    if (q.exec() && q.next()) return q.value(0).toInt();
    return Insert(QStringLiteral("INSERT INTO alb (art_id, name) VALUES (?, ?)"), {art, name});
  }
  // Every field has a usable default, so a test sets only the fields it checks; genre, year and
  // path start null and Add writes them as empty texts.
  struct Track {
    QString artist = QStringLiteral("Artist"), album = QStringLiteral("Album"), path, file = QStringLiteral("a.mp3"),
            title = QStringLiteral("Title"), genre, year;
    int duration = 60, bitrate = 128;
    qint64 filesize = 1000;
  };
  // The artist and album are resolved before the insert so the track's art_id and alb_id always
  // point at existing rows; returns the new trk id.
  int Add(int vol, const Track& t) {
    // The updater stores empty texts, never nulls.
    auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("") : s; };
    const int art = Artist(t.artist);
    const int alb = Album(art, t.album);
    return Insert(QStringLiteral("INSERT INTO trk (vol_id, art_id, alb_id, path, file, title, genre, year_, duration, "
                                 "bitrate, filesize) VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
                  {vol, art, alb, text(t.path), text(t.file), text(t.title), text(t.genre), text(t.year), t.duration,
                   t.bitrate, t.filesize});
  }

 private:
  // Values are bound in order to the ? placeholders. A failed statement is an EXPECT failure
  // rather than an ASSERT, so the caller carries on with whatever id lastInsertId gives.
  int Insert(const QString& sql, const QVariantList& binds) {
    QSqlQuery q(lib_.Db());
    q.prepare(sql);
    for (const QVariant& v : binds) q.addBindValue(v);
    EXPECT_TRUE(q.exec()) << qPrintable(sql) << ": " << qPrintable(q.lastError().text());
    return q.lastInsertId().toInt();
  }
  // Held by reference: the TdmLIB must outlive this object.
  TdmLIB& lib_;
};

}  // namespace zeb::test
