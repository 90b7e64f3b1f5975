/*
 * Two fake CDDB servers share CddbAnswer, which turns one command and a protocol level into reply
 * lines. TCddbpServer greets each connection, cuts its input at CRLF, answers hello, proto and
 * quit itself and passes every other line to CddbAnswer at the level last set. TCddbHttpServer
 * waits for a whole request head, takes cmd and proto from the query and sends all reply lines as
 * one body before closing. Both keep every command they read in commands, and each listens on a
 * port the system picks, so Port or Entry is read after construction.
 */
#pragma once
// Loopback CDDB servers for the tests: one speaking CDDBP over TCP, one the CGI over HTTP. Both answer
// from the same small database and encode entries by the protocol level the client asked for (level 5
// Windows-1252, level 6 UTF-8). A server can also be told to accept and never answer, or to send one
// endless line.
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include "app/base/codec.h"

namespace zeb::fake {

// The artist holds the euro sign, which only Windows-1252 (not ISO-8859-1) has at level 5.
inline const QString kArtist = QStringLiteral("Caf\u00e9 \u20acuro");
// The read reply below carries this title split over two TTITLE1 lines, as "Second " and "Song",
// so a client that joins continued lines gets it back whole.
inline const QString kSecondTitle = QStringLiteral("Second Song");

// Only TCddbpServer acts on GreetingRefused; TCddbHttpServer checks just Silent and EndlessLine,
// so it answers as Normal in that mode.
enum class TServerMode { Normal, Silent, EndlessLine, GreetingRefused };

// The reply lines to one command, at a protocol level.
inline QList<QByteArray> CddbAnswer(const QString& command, const QString& level) {
  // value() gives an empty string for a missing word, so a short or empty command reaches the 500
  // reply instead of failing on an index.
  const QStringList words = command.split(u' ', Qt::SkipEmptyParts);
  // Only the exact text "5" picks EncodeAnsi; any other level, the default "1" included, gets
  // UTF-8.
  auto enc = [&](const QString& s) { return level == u"5" ? EncodeAnsi(s) : s.toUtf8(); };
  // Four query outcomes by disc id: one exact match, an inexact list ended by a lone ".", a
  // corrupt entry, and no match for any other id.
  if (words.value(0) == u"cddb" && words.value(1) == u"query") {
    const QString id = words.value(2);
    if (id == u"06012c02") return {"200 rock 06012c02 " + enc(kArtist) + " / Exact Album"};
    if (id == u"02000101")
      return {"211 Found inexact matches, list follows (until terminating `.')",
              "rock 02000101 " + enc(kArtist) + " / First Guess", "jazz 08000299 Other / Second Guess", "."};
    if (id == u"0badbad0") return {"403 Database entry is corrupt."};
    return {"202 No match for disc ID " + id.toLatin1() + "."};
  }
  if (words.value(0) == u"cddb" && words.value(1) == u"read") {
    // Word 2 is the category and word 3 the disc id; the category is never checked, so "cddb read
    // jazz 06012c02" still returns the rock entry.
    if (words.value(3) != u"06012c02")
      return {"401 " + words.value(2).toLatin1() + " " + words.value(3).toLatin1() + " No such CD entry in database."};
    // Values continue over lines split at blanks and inside words, as long entries do.
    return {"210 rock 06012c02 CD database entry follows (until terminating `.')",
            "# xmcd", "#", "# Track frame offsets:", "#\t150", "#\t15150", "#", "# Disc length: 302 seconds", "#",
            "DISCID=06012c02", "DTITLE=" + enc(kArtist) + " / Exa", "DTITLE=ct Album", "DYEAR=1999",
            "DGENRE=Rock", "TTITLE0=First", "TTITLE1=Second ", "TTITLE1=Song", "EXTD=Notes", "EXTT0=", "EXTT1=",
            "PLAYORDER=", "."};
  }
  return {"500 Unrecognized command."};
}

class TCddbpServer {
 public:
  // Port 0 lets the system choose a free port; whether listen succeeds is not checked.
  explicit TCddbpServer(TServerMode mode = TServerMode::Normal) : mode_(mode) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Parenting each socket to server_ makes it go away with the server object.
        socket->setParent(&server_);
        ++connections;
        // A silent connection is counted but gets no greeting and no readyRead handler, so nothing
        // it sends is read or recorded in commands.
        if (mode_ == TServerMode::Silent) continue;
        // The refusal is written and nothing more: no handler is connected, so later commands on
        // that socket are never read.
        if (mode_ == TServerMode::GreetingRefused) {
          socket->write("432 No connections allowed: permission denied\r\n");
          continue;
        }
        socket->write("201 loopback CDDBP server v1.0 ready\r\n");
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
      }
    });
  }
  quint16 Port() const { return server_.serverPort(); }
  QString Entry() const { return QStringLiteral("127.0.0.1:%1@loopback").arg(Port()); }
  QStringList commands;
  int connections = 0;

 private:
  void Serve(QTcpSocket* socket) {
    // The per-socket buffer keeps a partial line between readyRead calls, so a command split over
    // two reads is handled once it is complete.
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    qsizetype end;
    while ((end = buffer.indexOf("\r\n")) >= 0) {
      const QString line = QString::fromUtf8(buffer.left(end));
      buffer.remove(0, end + 2);
      commands << line;
      if (line.startsWith(u"cddb hello")) {
        socket->write("200 Hello and welcome\r\n");
      } else if (line.startsWith(u"proto ")) {
        // The level is the text after "proto ", so "proto 6" sets "6" and every later answer on
        // this server is encoded for it.
        level_ = line.mid(6);
        socket->write("201 OK, CDDB protocol level now: " + level_.toLatin1() + "\r\n");
      } else if (line == u"quit") {
        socket->write("230 Goodbye\r\n");
        socket->disconnectFromHost();
      } else if (mode_ == TServerMode::EndlessLine) {
        SendEndless(socket);
      } else {
        for (const QByteArray& reply : CddbAnswer(line, level_)) socket->write(reply + "\r\n");
      }
    }
  }
  // Writes a line that never ends, more each time the last piece has gone out.
  static void SendEndless(QTcpSocket* socket) {
    // No CRLF is ever written after this, so a client reading by lines never gets a whole line.
    socket->write("211 Found inexact matches ");
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
      // Writing 16 KiB more only while under 64 KiB is still waiting keeps the queue bounded, and
      // it stops once the socket has left the connected state.
      if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 65536)
        socket->write(QByteArray(16384, 'x'));
    });
  }

  TServerMode mode_;
  // Answers use level "1", and so UTF-8, until a proto command arrives.
  QString level_ = QStringLiteral("1");
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;
};

class TCddbHttpServer {
 public:
  // Unlike the CDDBP server it counts no connections; it only reads requests.
  explicit TCddbHttpServer(TServerMode mode = TServerMode::Normal) : mode_(mode) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(&server_);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
      }
    });
  }
  QString Entry() const { return QStringLiteral("http://127.0.0.1:%1@loopback").arg(server_.serverPort()); }
  QStringList commands;
  QList<QByteArray> userAgents;

 private:
  void Serve(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    // Nothing is done until the blank line ending the request head has arrived; any body is never
    // looked at.
    if (!buffer.contains("\r\n\r\n")) return;
    // The second word of the request line is the target path with its query; a dummy host is put
    // in front so QUrl can parse it.
    const QUrl url(QString::fromLatin1("http://x" + buffer.split(' ').value(1)));
    for (const QByteArray& header : buffer.split('\n'))
      if (header.toLower().startsWith("user-agent:")) userAgents << header.mid(11).trimmed();
    // Clearing the whole buffer means one request per connection, which fits the close after each
    // reply.
    buffer.clear();
    const QUrlQuery query(url);
    QString cmd = query.queryItemValue(QStringLiteral("cmd"), QUrl::FullyDecoded);
    // FullyDecoded leaves '+' as it is, so it is turned into a blank here, as the CGI form writes
    // blanks that way.
    cmd.replace(u'+', u' ');
    commands << cmd;
    // A silent server still records the command but never replies, leaving the connection open.
    if (mode_ == TServerMode::Silent) return;
    if (mode_ == TServerMode::EndlessLine) {
      // The reply has no Content-Length and its body starts "211 ", so the client only sees an
      // ever-longer first line.
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n211 ");
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 65536)
          socket->write(QByteArray(16384, 'x'));
      });
      return;
    }
    QByteArray body;
    // A request without proto gives an empty level, which CddbAnswer encodes as UTF-8.
    for (const QByteArray& line : CddbAnswer(cmd, query.queryItemValue(QStringLiteral("proto")))) body += line + "\r\n";
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    // The Content-Length matches the body built above, and the socket is closed after writing it.
    socket->disconnectFromHost();
  }

  TServerMode mode_;
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;
};

}  // namespace zeb::fake
