#pragma once
// A loopback HTTP server standing in for the MusicBrainz web service, the Cover Art Archive and the
// product-image host, answering from the recorded replies in tests/data/musicbrainz. It records every
// request (raw path, User-Agent, arrival time) and can be told to answer the first service request (or
// every one) with 503, or never to answer at all.
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace zeb::fake {

inline const QString kReleaseId = QStringLiteral("11111111-2222-4333-8444-555555555555");
inline const QString kNoArtId = QStringLiteral("22222222-2222-4333-8444-555555555555");

inline QByteArray MbFixture(const char* name) {
  QFile f(QStringLiteral(ZEB_TEST_DATA "/musicbrainz/") + QLatin1String(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

enum class TMbMode { Normal, BusyOnce, Busy, Silent };

class TMbServer {
 public:
  explicit TMbServer(TMbMode mode = TMbMode::Normal) : mode_(mode) {
    server_.listen(QHostAddress::LocalHost, 0);
    clock_.start();
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(&server_);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
      }
    });
  }
  QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

  QList<QByteArray> paths, agents;
  QList<qint64> arrivals;

 private:
  struct TAnswer {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    QByteArray location;
  };

  TAnswer Answer(const QByteArray& path) {
    const QString p = QString::fromUtf8(path);
    if (p.startsWith(u"/ws/2/")) {
      if (mode_ == TMbMode::Busy || (mode_ == TMbMode::BusyOnce && !busySent_)) {
        busySent_ = true;
        return {503, "Service Unavailable", "<error><text>Your requests are exceeding the allowable rate limit.</text></error>", {}};
      }
      if (p.startsWith(u"/ws/2/release/?query=")) return {200, "OK", MbFixture("search.xml"), {}};
      if (p.startsWith(QStringLiteral("/ws/2/release/") + kReleaseId + u'?')) return {200, "OK", MbFixture("release.xml"), {}};
      if (p.startsWith(QStringLiteral("/ws/2/release/") + kNoArtId + u'?')) {
        // The same release without artwork: the picture comes from the product image.
        QByteArray xml = MbFixture("release.xml");
        xml.replace("<artwork>true</artwork>", "<artwork>false</artwork>");
        xml.replace(kReleaseId.toLatin1(), kNoArtId.toLatin1());
        return {200, "OK", xml, {}};
      }
      return {404, "Not Found", "<error><text>Not Found</text></error>", {}};
    }
    // The archive redirects its listing to where the files are kept.
    if (p == QStringLiteral("/release/") + kReleaseId + u'/') return {307, "Temporary Redirect", {}, "/files/" + kReleaseId.toLatin1() + "/index.json"};
    if (p == QStringLiteral("/files/") + kReleaseId + QStringLiteral("/index.json")) {
      QByteArray json = MbFixture("caa.json");
      json.replace("@BASE@", Base().toLatin1());
      return {200, "OK", json, {}};
    }
    const QString file = p.section(u'?', 0, 0);  // the image hosts ignore a query
    if (file == u"/img/front-500.png") return {200, "OK", MbFixture("front.png"), {}};
    if (file == u"/images/P/B000TEST01.jpg") return {200, "OK", MbFixture("product.jpg"), {}};
    // An unknown product: a 1 x 1 transparent GIF, as the image host sends.
    if (p.startsWith(u"/images/P/"))
      return {200, "OK", QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7"), {}};
    return {404, "Not Found", "not here", {}};
  }

  void Serve(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    qsizetype end;
    while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
      const QByteArray head = buffer.left(end);
      buffer.remove(0, end + 4);
      const QByteArray path = head.split(' ').value(1);
      paths << path;
      arrivals << clock_.elapsed();
      for (const QByteArray& header : head.split('\n'))
        if (header.toLower().startsWith("user-agent:")) agents << header.mid(11).trimmed();
      if (mode_ == TMbMode::Silent) continue;
      const TAnswer a = Answer(path);
      QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + a.reason + "\r\n";
      if (!a.location.isEmpty()) reply += "Location: " + a.location + "\r\n";
      reply += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n" + a.body;
      socket->write(reply);
    }
  }

  TMbMode mode_;
  bool busySent_ = false;
  QTcpServer server_;
  QElapsedTimer clock_;
  QHash<QTcpSocket*, QByteArray> pending_;
};

}  // namespace zeb::fake
