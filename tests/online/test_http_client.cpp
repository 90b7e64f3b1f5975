// The shared HTTP client against a loopback server: the User-Agent, replies kept in memory or in a
// private temporary file, the size cap, time-outs, pacing per host and cancelling.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include "app/base/settings.h"
#include "app/net/http_client.h"

namespace zeb {
namespace {

// Runs THttpClient against TServer, a loopback QTcpServer that answers three paths and logs every
// request it parses, then checks both the replies and what the server logged. App builds one
// QCoreApplication on its first call and keeps it in a static for the whole process, so every test
// shares it. TAppFirst is a base of the fixture, so App runs before the client_ and server_
// members are built. Get hands back a raw reply pointer, and Finish wraps it in a unique_ptr so
// deleting the reply is tied to scope.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test_http_client";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Paths: /text (a short body), /big (1 MiB), /silent (never answers); it records each request's
// path, User-Agent and arrival time.
class TServer {
 public:
  // Port 0 lets the system pick a free port, which Url reads back. The clock starts here, so
  // arrivals are milliseconds since the server was built. Sockets are parented to the server and
  // go away with it.
  TServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    clock_.start();
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(&server_);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
      }
    });
  }
  QUrl Url(const char* path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(path)));
  }
  QList<QByteArray> paths, agents;
  QList<qint64> arrivals;

 private:
  // Bytes are gathered per socket until the blank line that ends the headers. In "GET /text
  // HTTP/1.1", splitting on spaces gives the path at index 1. mid(11) skips the 11 characters of
  // "user-agent:". Clearing the buffer lets a second request on a kept-alive socket be parsed from
  // scratch. /silent is logged but never answered.
  void Serve(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    const QByteArray path = buffer.split(' ').value(1);
    paths << path;
    arrivals << clock_.elapsed();
    for (const QByteArray& header : buffer.split('\n'))
      if (header.toLower().startsWith("user-agent:")) agents << header.mid(11).trimmed();
    buffer.clear();
    if (path == "/silent") return;
    const QByteArray body = path == "/big" ? QByteArray(1 << 20, 'b') : QByteArray("hello");
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
  }
  QTcpServer server_;
  QElapsedTimer clock_;
  QHash<QTcpSocket*, QByteArray> pending_;
};

// The reply is owned before any waiting, so it is freed even when the wait fails. A reply that
// already finished inside Get would never reach the spy, so IsFinished is checked first.
std::unique_ptr<THttpReply> Finish(THttpReply* reply) {
  std::unique_ptr<THttpReply> owned(reply);
  QSignalSpy spy(reply, &THttpReply::finished);
  if (!reply->IsFinished()) {
    EXPECT_TRUE(spy.wait(20000));
  }
  return owned;
}

// The application exists before the client and the server of a fixture are made.
struct TAppFirst {
  TAppFirst() { App(); }
};

class HttpClient : public ::testing::Test, TAppFirst {
 protected:
  THttpClient client_;
  TServer server_;
};

TEST_F(HttpClient, MemoryAndPrivateTemporaryFile) {
  auto memory = Finish(client_.Get(server_.Url("/text")));
  EXPECT_TRUE(memory->Ok()) << memory->Error().toStdString() << " " << memory->Status();
  EXPECT_EQ(memory->Body(), "hello");

  THttpOptions toFile;
  toFile.target = THttpOptions::TempFile;
  auto first = Finish(client_.Get(server_.Url("/big"), toFile));
  auto second = Finish(client_.Get(server_.Url("/text"), toFile));
  ASSERT_TRUE(first->Ok() && second->Ok());
  // each reply has a fresh file of its own, gone with the reply
  EXPECT_NE(first->FilePath(), second->FilePath());
  // 1 << 20 is the 1048576-byte body of /big.
  EXPECT_EQ(QFileInfo(first->FilePath()).size(), 1 << 20);
  const QString path = second->FilePath();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "hello");
  // Deleting the reply must also remove its temporary file.
  second.reset();
  EXPECT_FALSE(QFileInfo::exists(path));

  ASSERT_FALSE(server_.agents.isEmpty());
  EXPECT_EQ(server_.agents[0], ("Zebtagger/" ZEB_VERSION " ( " + gVars().onl_ProjectUrl + " )").toUtf8());
}

TEST_F(HttpClient, CapsTimeOutsAndCancel) {
  THttpOptions capped;
  capped.maxBytes = 1000;
  // The 1 MiB body is over the 1000-byte cap, so the reply fails and keeps no body.
  auto big = Finish(client_.Get(server_.Url("/big"), capped));
  EXPECT_FALSE(big->Ok());
  EXPECT_TRUE(big->Body().isEmpty());
  EXPECT_TRUE(big->Error().contains(u"larger than 1000")) << big->Error().toStdString();

  THttpOptions quick;
  quick.readTimeoutMs = 300;
  auto silent = Finish(client_.Get(server_.Url("/silent"), quick));
  EXPECT_FALSE(silent->Ok());
  EXPECT_TRUE(silent->Error().contains(u"no reply")) << silent->Error().toStdString();

  std::unique_ptr<THttpReply> cancelled(client_.Get(server_.Url("/silent")));
  QSignalSpy spy(cancelled.get(), &THttpReply::finished);
  // The count reaches 2 only once this request has arrived, because the time-out case above
  // already logged one /silent. Cancel therefore hits a request that is in flight.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.paths.count("/silent") >= 2; }, 20000));
  cancelled->Cancel();
  // No wait comes first, so Cancel itself must emit finished, exactly once.
  EXPECT_EQ(spy.size(), 1);
  EXPECT_EQ(cancelled->Error(), u"cancelled");

  auto refused = Finish(client_.Get(QUrl(QStringLiteral("file:///etc/hostname"))));
  EXPECT_FALSE(refused->Ok());
}

TEST_F(HttpClient, RequestsToOneHostArePaced) {
  client_.SetHostInterval(QStringLiteral("127.0.0.1"), 400);
  std::vector<std::unique_ptr<THttpReply>> replies;
  for (int i = 0; i < 3; ++i) replies.emplace_back(client_.Get(server_.Url("/text")));
  for (auto& r : replies) {
    QSignalSpy spy(r.get(), &THttpReply::finished);
    // A later reply may have finished while an earlier one was awaited.
    if (!r->IsFinished()) {
      ASSERT_TRUE(spy.wait(20000));
    }
    EXPECT_TRUE(r->Ok());
  }
  ASSERT_EQ(server_.arrivals.size(), 3);
  // With a 400 ms interval, each gap must be at least 350 ms, which leaves 50 ms for timer slack.
  EXPECT_GE(server_.arrivals[1] - server_.arrivals[0], 350);
  EXPECT_GE(server_.arrivals[2] - server_.arrivals[1], 350);
}

}  // namespace
}  // namespace zeb
