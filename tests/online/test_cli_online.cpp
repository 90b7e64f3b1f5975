// zebtagger-cli discid and freedb against loopback CDDB servers run by this test, with the server list
// and protocol set in the zeb.ini of a settings folder of the test's own.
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

}  // namespace
}  // namespace zeb
