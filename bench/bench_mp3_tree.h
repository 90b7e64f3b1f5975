#pragma once
// A tree of small MP3 files with generated ID3v2.3 tags, for the library's benches: COUNT files, 10
// tracks per album ("Artist a/Album b/NN Title of track i.mp3"), 10 albums per artist, each the test
// fixture's few frames of audio behind a tag with 256 bytes of padding (new values fit in place).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace zeb::bench {

inline QByteArray Frame(const char* id, const QString& text) {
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

inline QByteArray Id3v23(const QList<QByteArray>& frames) {
  QByteArray body;
  for (const QByteArray& f : frames) body += f;
  body += QByteArray(256, '\0');  // padding: new values fit in place
  QByteArray h("ID3\x03\x00\x00", 6);
  const quint32 n = quint32(body.size());
  h += char((n >> 21) & 0x7F);
  h += char((n >> 14) & 0x7F);
  h += char((n >> 7) & 0x7F);
  h += char(n & 0x7F);
  return h + body;
}

inline bool MakeTree(const QString& root, int count) {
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

}  // namespace zeb::bench
