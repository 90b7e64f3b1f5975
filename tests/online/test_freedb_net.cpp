// TFreedb against loopback CDDB servers started by the test: both transports, the hybrid, both protocol
// levels, error replies, a server that never answers and one that sends an endless line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include "app/base/messages.h"
#include "app/base/settings.h"
#include "online/freedb.h"
#include "online/cddb_servers.h"

namespace zeb {
namespace {

using fake::TCddbHttpServer;
using fake::TCddbpServer;
using fake::TServerMode;

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test_freedb_net";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// The application exists before a fixture's objects are made.
struct TAppFirst {
  TAppFirst() {
    App();
    InitMessages(false, QString());
  }
};

struct TOutcome {
  bool ok = false;
  QString message;
};

// Starts one request and waits for its end (generously; the time-out tests set short time-outs).
template <typename Start>
TOutcome Exchange(TFreedb& freedb, Start start) {
  QSignalSpy spy(&freedb, &TFreedb::finished);
  start();
  if (spy.isEmpty() && !spy.wait(20000)) return {false, QStringLiteral("<no finished signal>")};
  EXPECT_EQ(spy.size(), 1);
  EXPECT_FALSE(freedb.Busy());
  return {spy[0][0].toBool(), spy[0][1].toString()};
}

class FreedbNet : public ::testing::TestWithParam<int>, TAppFirst {  // the protocol level, 5 or 6
 protected:
  void SetUp() override {
    gVars().onl_ConnectTimeout = 10;
    gVars().onl_ReadTimeout = 30;
    freedb_.SetProto56(QString::number(GetParam()));
  }
  TFreedb freedb_;
};

TEST_P(FreedbNet, QueryRepliesOnBothTransports) {
  TCddbpServer cddbp;
  TCddbHttpServer http;
  for (const auto& [protocol, entry] : {std::pair{int(TFreedb::pCddbp), cddbp.Entry()}, {int(TFreedb::pHttp), http.Entry()}}) {
    SCOPED_TRACE(protocol);
    freedb_.SetProtocol(protocol);
    freedb_.SetServer(entry);

    TOutcome r = Exchange(freedb_, [&] { freedb_.Query(QStringLiteral("06012c02 2 150 15150 302")); });
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    ASSERT_EQ(freedb_.Results().size(), 1u);
    EXPECT_EQ(freedb_.Results()[0], (TFreeDbResults{"rock", fake::kArtist, "Exact Album", "06012c02"}));

    r = Exchange(freedb_, [&] { freedb_.Query(QStringLiteral("02000101 1 150 3")); });
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(freedb_.Results().size(), 2u);  // the status line and the final "." are no matches
    EXPECT_EQ(freedb_.Results()[0].sArt, fake::kArtist);
    EXPECT_EQ(freedb_.Results()[1], (TFreeDbResults{"jazz", "Other", "Second Guess", "08000299"}));

    for (const char* id : {"0000aaaa", "0badbad0"}) {  // no match, and an error
      r = Exchange(freedb_, [&] { freedb_.Query(QLatin1String(id) + QStringLiteral(" 1 150 3")); });
      EXPECT_FALSE(r.ok);
      EXPECT_TRUE(r.message.startsWith(id == std::string("0000aaaa") ? u"202 No match" : u"403 ")) << r.message.toStdString();
      EXPECT_TRUE(freedb_.Results().empty());
    }
  }
  EXPECT_TRUE(cddbp.commands.contains(QStringLiteral("proto ") + QString::number(GetParam())));
  EXPECT_TRUE(http.commands.contains(QStringLiteral("cddb query 06012c02 2 150 15150 302")));
  // every CDDBP exchange ends with quit
  EXPECT_EQ(cddbp.commands.count(QStringLiteral("quit")), 4);
}

TEST_P(FreedbNet, ReadDecodesTheLevelAndJoinsContinuedValues) {
  TCddbpServer cddbp;
  TCddbHttpServer http;
  for (const auto& [protocol, entry] : {std::pair{int(TFreedb::pCddbp), cddbp.Entry()}, {int(TFreedb::pHttp), http.Entry()}}) {
    SCOPED_TRACE(protocol);
    freedb_.SetProtocol(protocol);
    freedb_.SetServer(entry);
    const TOutcome r = Exchange(freedb_, [&] { freedb_.Read(QStringLiteral("rock"), QStringLiteral("06012c02")); });
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    const TFreedbAlbum& a = freedb_.Album();
    EXPECT_EQ(a.Artist, fake::kArtist);
    EXPECT_EQ(a.Album, u"Exact Album");
    EXPECT_EQ(a.Year, u"1999");
    ASSERT_EQ(a.Tracks.size(), 2u);
    EXPECT_EQ(a.Tracks[1].sTitle, fake::kSecondTitle);
    EXPECT_DOUBLE_EQ(a.Tracks[0].iDuration, 200);
  }
}

TEST_P(FreedbNet, ReadErrorIsNeverAnEmptyAlbum) {
  TCddbpServer cddbp;
  TCddbHttpServer http;
  for (const auto& [protocol, entry] : {std::pair{int(TFreedb::pCddbp), cddbp.Entry()}, {int(TFreedb::pHttp), http.Entry()}}) {
    SCOPED_TRACE(protocol);
    freedb_.SetProtocol(protocol);
    freedb_.SetServer(entry);
    const TOutcome r = Exchange(freedb_, [&] { freedb_.Read(QStringLiteral("rock"), QStringLiteral("0000dead")); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, u"401 rock 0000dead No such CD entry in database.");
    EXPECT_TRUE(freedb_.Album().Tracks.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, FreedbNet, ::testing::Values(5, 6),
                         [](const ::testing::TestParamInfo<int>& i) { return "Level" + std::to_string(i.param); });

class FreedbFailures : public ::testing::Test, TAppFirst {
 protected:
  void SetUp() override {
    gVars().onl_ConnectTimeout = 10;
    gVars().onl_ReadTimeout = 30;
  }
  void TearDown() override {
    gVars().onl_ConnectTimeout = 10;
    gVars().onl_ReadTimeout = 30;
  }
  TFreedb freedb_;
};

TEST_F(FreedbFailures, HybridQueriesByCddbpAndReadsByHttp) {
  TCddbpServer cddbp;
  TCddbHttpServer http;
  freedb_.SetProtocol(TFreedb::pHybrid);
  freedb_.SetServer(cddbp.Entry());
  EXPECT_TRUE(Exchange(freedb_, [&] { freedb_.Query(QStringLiteral("06012c02 2 150 15150 302")); }).ok);
  freedb_.SetServer(http.Entry());
  EXPECT_TRUE(Exchange(freedb_, [&] { freedb_.Read(QStringLiteral("rock"), QStringLiteral("06012c02")); }).ok);
  EXPECT_TRUE(cddbp.commands.contains(QStringLiteral("cddb query 06012c02 2 150 15150 302")));
  EXPECT_EQ(http.commands, QStringList{QStringLiteral("cddb read rock 06012c02")});
  ASSERT_EQ(http.userAgents.size(), 1);
  EXPECT_TRUE(http.userAgents[0].startsWith("Zebtagger/" ZEB_VERSION " ( ")) << http.userAgents[0].toStdString();
}

TEST_F(FreedbFailures, SilentServerTimesOut) {
  gVars().onl_ReadTimeout = 1;
  TCddbpServer cddbp(TServerMode::Silent);
  TCddbHttpServer http(TServerMode::Silent);
  for (const auto& [protocol, entry] : {std::pair{int(TFreedb::pCddbp), cddbp.Entry()}, {int(TFreedb::pHttp), http.Entry()}}) {
    SCOPED_TRACE(protocol);
    freedb_.SetProtocol(protocol);
    freedb_.SetServer(entry);
    const TOutcome r = Exchange(freedb_, [&] { freedb_.Query(QStringLiteral("06012c02 2 150 15150 302")); });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(u"1 s")) << r.message.toStdString();
  }
  EXPECT_EQ(cddbp.connections, 1);
}

TEST_F(FreedbFailures, EndlessLineIsCut) {
  TCddbpServer cddbp(TServerMode::EndlessLine);
  TCddbHttpServer http(TServerMode::EndlessLine);
  for (const auto& [protocol, entry] : {std::pair{int(TFreedb::pCddbp), cddbp.Entry()}, {int(TFreedb::pHttp), http.Entry()}}) {
    SCOPED_TRACE(protocol);
    freedb_.SetProtocol(protocol);
    freedb_.SetServer(entry);
    const TOutcome r = Exchange(freedb_, [&] { freedb_.Query(QStringLiteral("06012c02 2 150 15150 302")); });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(u"longer than") || r.message.contains(u"larger than")) << r.message.toStdString();
    EXPECT_TRUE(freedb_.Results().empty());
  }
}

TEST_F(FreedbFailures, RefusalsAndCancel) {
  freedb_.SetProtocol(TFreedb::pCddbp);
  // a greeting with an error code ends the exchange
  TCddbpServer refusing(TServerMode::GreetingRefused);
  freedb_.SetServer(refusing.Entry());
  TOutcome r = Exchange(freedb_, [&] { freedb_.Query(QStringLiteral("06012c02 2 150 15150 302")); });
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.message.startsWith(u"freeDb Error!")) << r.message.toStdString();

  // nobody listening
  quint16 closedPort;
  {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    closedPort = s.serverPort();
  }
  freedb_.SetServer(QStringLiteral("127.0.0.1:%1@gone").arg(closedPort));
  r = Exchange(freedb_, [&] { freedb_.Query(QStringLiteral("06012c02 2 150 15150 302")); });
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.message.startsWith(u"Error(s)!/Internet connection not available!")) << r.message.toStdString();

  // an empty disc never reaches the server
  TCddbpServer cddbp;
  freedb_.SetServer(cddbp.Entry());
  r = Exchange(freedb_, [&] { freedb_.Query(kEmptyDiscQuery); });
  EXPECT_EQ(r.message, u"Nothing to do!!");
  EXPECT_EQ(cddbp.connections, 0);

  // Cancel ends a request that waits on a silent server, on both transports
  TCddbpServer silent(TServerMode::Silent);
  TCddbHttpServer silentHttp(TServerMode::Silent);
  for (const auto& [protocol, entry] : {std::pair{int(TFreedb::pCddbp), silent.Entry()}, {int(TFreedb::pHttp), silentHttp.Entry()}}) {
    freedb_.SetProtocol(protocol);
    freedb_.SetServer(entry);
    // cancel once the server has the connection or the request
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
      if (silent.connections > 0 || !silentHttp.commands.isEmpty()) freedb_.Cancel();
    });
    watch.start(10);
    r = Exchange(freedb_, [&] {
      freedb_.Query(QStringLiteral("06012c02 2 150 15150 302"));
      EXPECT_FALSE(freedb_.Query(QStringLiteral("06012c02 2 150 15150 302")));  // busy: refused
    });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(u"ancel")) << r.message.toStdString();
  }
}

}  // namespace
}  // namespace zeb
