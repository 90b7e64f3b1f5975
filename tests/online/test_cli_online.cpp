// zebtagger-cli discid, freedb and musicbrainz against loopback CDDB and MusicBrainz servers run by this
// test, with the server addresses and protocol set in the zeb.ini of a settings folder of the test's own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "online/cddb_servers.h"
#include "online/mb_server.h"

namespace zeb {
namespace {

using fake::TCddbHttpServer;
using fake::TCddbpServer;

const QString kCli = QStringLiteral(ZEB_BUILD_DIR "/bin/zebtagger-cli");

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test_cli_online";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

struct TRun {
  int rc = -1;
  QByteArray out, err;
};

class CliOnline : public ::testing::Test {
 protected:
  void SetUp() override { App(); }

  void WriteIni(int protocol, const QString& entry, int level) {
    QFile ini(home_.filePath(QStringLiteral("zeb.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(QStringLiteral("[freedb]\r\nprotocol=%1\r\nproto56=%2\r\nserverlist=\"unused:1@first,%3\"\r\nremote_srv=1\r\n"
                             "[Online]\r\nread_timeout=20\r\n")
                  .arg(protocol)
                  .arg(level == 6 ? 1 : 0)
                  .arg(entry)
                  .toUtf8());
  }

  // The three MusicBrainz services on the one loopback server, plus further [Online] keys.
  void WriteMbIni(const fake::TMbServer& server, const QString& extra = {}) {
    QFile ini(home_.filePath(QStringLiteral("zeb.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(QStringLiteral("[Online]\r\nread_timeout=2\r\nconnect_timeout=5\r\nmb_server=%1\r\ncaa_server=%1\r\n"
                             "asin_server=%1\r\n%2")
                  .arg(server.Base(), extra)
                  .toUtf8());
  }

  // Runs the program while this process's event loop keeps the loopback servers answering.
  TRun Run(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEBTAGGER_HOME"), home_.path());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home_.path());
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    p.start(kCli, args);
    loop.exec();
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished();
      return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
  }

  // A mono 8 kHz 8-bit WAV of the given length in seconds, silence.
  QString Wav(const char* name, int seconds) {
    const QString path = home_.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    const quint32 data = quint32(seconds) * 8000;
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF" + le32(36 + data) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000) + le16(1) +
            le16(8) + "data" + le32(data));
    f.resize(44 + data);
    return path;
  }

  QTemporaryDir home_;
};

QJsonObject Json(const QByteArray& line) { return QJsonDocument::fromJson(line).object(); }

TEST_F(CliOnline, DiscidOfFilesAndImages) {
  const QString a = Wav("a.wav", 200), b = Wav("b.wav", 100);
  TRun r = Run({QStringLiteral("discid"), a, b});
  EXPECT_EQ(r.rc, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "06012c02 2 150 15150 302\n");

  QFile bin(home_.filePath(QStringLiteral("disc.bin")));
  ASSERT_TRUE(bin.open(QIODevice::WriteOnly) && bin.resize(1465 * 2352));
  bin.close();
  QFile cue(home_.filePath(QStringLiteral("disc.cue")));
  ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
  cue.write("FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
            "    INDEX 01 00:10:00\n  TRACK 03 MODE1/2352\n    INDEX 01 00:15:40\n");
  cue.close();
  r = Run({QStringLiteral("discid"), QStringLiteral("--cd"), cue.fileName()});
  EXPECT_EQ(r.rc, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "0d001303 3 150 900 1315 21\n");

  r = Run({QStringLiteral("discid"), QStringLiteral("--cd"), home_.filePath(QStringLiteral("none.cue"))});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.err.contains("unreadable")) << r.err.toStdString();
  EXPECT_EQ(Run({QStringLiteral("discid")}).rc, 2);
}

TEST_F(CliOnline, QueryAndReadOverEachTransport) {
  const QString a = Wav("a.wav", 200), b = Wav("b.wav", 100), c = Wav("c.wav", 7);
  TCddbpServer cddbp;
  TCddbHttpServer http;
  struct Case {
    int protocol;
    QString queryEntry, readEntry;
  } cases[] = {{0, cddbp.Entry(), cddbp.Entry()}, {1, http.Entry(), http.Entry()}, {2, cddbp.Entry(), http.Entry()}};
  for (const Case& k : cases) {
    for (int level : {5, 6}) {
      SCOPED_TRACE(QStringLiteral("protocol %1 level %2").arg(k.protocol).arg(level).toStdString());
      WriteIni(k.protocol, k.queryEntry, level);
      TRun r = Run({QStringLiteral("freedb"), QStringLiteral("query"), a, b});
      ASSERT_EQ(r.rc, 0) << r.err.toStdString();
      const QList<QByteArray> lines = r.out.trimmed().split('\n');
      ASSERT_EQ(lines.size(), 1);
      const QJsonObject match = Json(lines[0]);
      EXPECT_EQ(match.value(u"category").toString(), u"rock");
      EXPECT_EQ(match.value(u"id").toString(), u"06012c02");
      EXPECT_EQ(match.value(u"artist").toString(), fake::kArtist);
      EXPECT_EQ(match.value(u"album").toString(), u"Exact Album");

      // no match: exit 1 with the server's line
      r = Run({QStringLiteral("freedb"), QStringLiteral("query"), c});
      EXPECT_EQ(r.rc, 1);
      EXPECT_TRUE(r.out.isEmpty());
      EXPECT_TRUE(r.err.contains("202 No match for disc ID")) << r.err.toStdString();

      WriteIni(k.protocol, k.readEntry, level);
      r = Run({QStringLiteral("freedb"), QStringLiteral("read"), QStringLiteral("rock"), QStringLiteral("06012c02")});
      ASSERT_EQ(r.rc, 0) << r.err.toStdString();
      const QJsonObject album = Json(r.out);
      EXPECT_EQ(album.value(u"artist").toString(), fake::kArtist);
      EXPECT_EQ(album.value(u"album").toString(), u"Exact Album");
      EXPECT_EQ(album.value(u"year").toString(), u"1999");
      EXPECT_EQ(album.value(u"genre").toString(), u"Rock");
      EXPECT_EQ(album.value(u"comment").toString(), u"Notes");
      const QJsonArray tracks = album.value(u"tracks").toArray();
      ASSERT_EQ(tracks.size(), 2);
      EXPECT_EQ(tracks[1].toObject().value(u"title").toString(), fake::kSecondTitle);
      EXPECT_EQ(tracks[0].toObject().value(u"duration").toDouble(), 200);
      EXPECT_EQ(tracks[1].toObject().value(u"duration").toDouble(), 101);

      r = Run({QStringLiteral("freedb"), QStringLiteral("read"), QStringLiteral("rock"), QStringLiteral("0000dead")});
      EXPECT_EQ(r.rc, 1);
      EXPECT_TRUE(r.out.isEmpty());
      EXPECT_TRUE(r.err.contains("401 rock 0000dead")) << r.err.toStdString();
    }
  }
}

TEST_F(CliOnline, InexactMatchesOneLineEach) {
  TCddbpServer cddbp;
  WriteIni(0, cddbp.Entry(), 6);
  const TRun r = Run({QStringLiteral("freedb"), QStringLiteral("query"), Wav("a.wav", 1)});  // 02000101
  ASSERT_EQ(r.rc, 0) << r.err.toStdString();
  const QList<QByteArray> lines = r.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(Json(lines[0]).value(u"album").toString(), u"First Guess");
  EXPECT_EQ(Json(lines[1]).value(u"category").toString(), u"jazz");
  EXPECT_EQ(Json(lines[1]).value(u"id").toString(), u"08000299");
}

TEST_F(CliOnline, MusicbrainzSearchLinesFilteredByArtistAndScore) {
  fake::TMbServer server;
  WriteMbIni(server);
  // "Пісня": the title travels percent-encoded as UTF-8, quoted as a phrase.
  TRun r = Run({QStringLiteral("musicbrainz"), QStringLiteral("search"), QStringLiteral("\u041f\u0456\u0441\u043d\u044f (live)")});
  ASSERT_EQ(r.rc, 0) << r.err.toStdString();
  ASSERT_FALSE(server.paths.isEmpty());
  EXPECT_EQ(server.paths[0],
            "/ws/2/release/?query=release%3A%22%D0%9F%D1%96%D1%81%D0%BD%D1%8F%20%5C%28live%5C%29%22&limit=100");
  QList<QByteArray> lines = r.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 5);  // mb_rel 80 leaves out the release scored 79
  EXPECT_EQ(lines[0], "{\"score\":100,\"artist\":\"The Beatles\",\"title\":\"Abbey Road  (1969-09-26)  [Apple Records]\","
                      "\"id\":\"0a1b2c3d-0000-4000-8000-000000000001\"}");
  EXPECT_EQ(Json(lines[1]).value(u"artist").toString(), u"Paul McCartney & Wings");
  EXPECT_EQ(Json(lines[2]).value(u"title").toString(), u"Now Hits (Vol. 1)  , Compilation");

  r = Run({QStringLiteral("musicbrainz"), QStringLiteral("search"), QStringLiteral("Abbey Road"), QStringLiteral("--artist"),
           QStringLiteral("beat"), QStringLiteral("--relevance"), QStringLiteral("0"), QStringLiteral("--limit"), QStringLiteral("7")});
  ASSERT_EQ(r.rc, 0) << r.err.toStdString();
  EXPECT_TRUE(server.paths.last().endsWith("&limit=7")) << server.paths.last().data();
  lines = r.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(Json(lines[1]).value(u"score").toInt(), 79);

  r = Run({QStringLiteral("musicbrainz"), QStringLiteral("search"), QStringLiteral("x"), QStringLiteral("--artist"),
           QStringLiteral("nobody")});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.contains("No album info available!")) << r.err.toStdString();

  for (const QStringList& bad : {QStringList{QStringLiteral("musicbrainz")},
                                 QStringList{QStringLiteral("musicbrainz"), QStringLiteral("search")},
                                 QStringList{QStringLiteral("musicbrainz"), QStringLiteral("search"), QStringLiteral("x"),
                                             QStringLiteral("--limit"), QStringLiteral("many")},
                                 QStringList{QStringLiteral("musicbrainz"), QStringLiteral("release"), QStringLiteral("../x")}}) {
    r = Run(bad);
    EXPECT_EQ(r.rc, 2) << bad.join(u' ').toStdString();
    EXPECT_TRUE(r.err.contains("usage:")) << r.err.toStdString();
  }
}

TEST_F(CliOnline, MusicbrainzReleaseObject) {
  fake::TMbServer server;
  WriteMbIni(server);
  TRun r = Run({QStringLiteral("musicbrainz"), QStringLiteral("release"), fake::kReleaseId});
  ASSERT_EQ(r.rc, 0) << r.err.toStdString();
  const QJsonObject o = Json(r.out);
  EXPECT_EQ(o.value(u"artist").toString(), u"Anna Alpha & Bob Beta");
  EXPECT_EQ(o.value(u"album").toString(), u"Night & Day");
  EXPECT_EQ(o.value(u"year").toString(), u"1999");
  EXPECT_EQ(o.value(u"language").toString(), u"eng");
  EXPECT_EQ(o.value(u"label").toString(), u"Test Label");
  EXPECT_EQ(o.value(u"sortName").toString(), u"Alpha, Anna & Beta, Bob");
  EXPECT_EQ(o.value(u"compilation"), QJsonValue(false));
  EXPECT_EQ(o.value(u"asin").toString(), u"B000TEST01");
  EXPECT_EQ(o.value(u"artwork"), QJsonValue(true));
  const QJsonArray tracks = o.value(u"tracks").toArray();
  ASSERT_EQ(tracks.size(), 4);
  EXPECT_EQ(tracks[0].toObject(), QJsonObject({{QStringLiteral("title"), QStringLiteral("First Song")},
                                               {QStringLiteral("duration"), 215},
                                               {QStringLiteral("composer"), QStringLiteral("Carl Composer/Wendy Writer")}}));
  EXPECT_EQ(tracks[1].toObject().value(u"title").toString(), u"Second Song (Edit) - Anna Alpha feat. Xavier");
  EXPECT_EQ(tracks[2].toObject().value(u"duration").toInt(), 0);
  const QJsonArray credits = o.value(u"credits").toArray();
  ASSERT_EQ(credits.size(), 3);  // sorted by role (cred_sort is on by default)
  EXPECT_EQ(credits[0].toObject().value(u"role").toString(), u"engineer");
  EXPECT_EQ(credits[1].toObject().value(u"name").toString(), u"Gina Guitar");
  EXPECT_EQ(o.value(u"cover").toString(), server.Base() + QStringLiteral("/img/front-500.png"));

  // The various-artists switch; credits in the reply's order with cred_sort off; no artwork: the
  // product image.
  WriteMbIni(server, QStringLiteral("cred_sort=0\r\n"));
  r = Run({QStringLiteral("musicbrainz"), QStringLiteral("release"), fake::kNoArtId, QStringLiteral("--various")});
  ASSERT_EQ(r.rc, 0) << r.err.toStdString();
  const QJsonObject v = Json(r.out);
  EXPECT_EQ(v.value(u"tracks").toArray()[0].toObject().value(u"title").toString(), u"Anna Alpha & Bob Beta / First Song");
  EXPECT_EQ(v.value(u"credits").toArray()[0].toObject().value(u"role").toString(), u"guitar");
  EXPECT_EQ(v.value(u"cover").toString(), server.Base() + QStringLiteral("/images/P/B000TEST01.jpg"));

  r = Run({QStringLiteral("musicbrainz"), QStringLiteral("release"), QStringLiteral("99999999-2222-4333-8444-555555555555")});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.contains("404")) << r.err.toStdString();
}

TEST_F(CliOnline, MusicbrainzServerThatNeverAnswers) {
  fake::TMbServer server(fake::TMbMode::Silent);
  WriteMbIni(server);
  const TRun r = Run({QStringLiteral("musicbrainz"), QStringLiteral("release"), fake::kReleaseId});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.contains("no reply")) << r.err.toStdString();
}

}  // namespace
}  // namespace zeb
