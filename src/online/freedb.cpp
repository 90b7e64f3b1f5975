/*
 * Runs CDDB lookups as asynchronous requests over two transports. Query and Read set busy_ and
 * pick one: CDDBP drives a QTcpSocket through greeting, hello, proto and command steps fed line by
 * line from OnSocketData, while HTTP hands one GET to the shared client and parses the whole body
 * in OnHttpFinished. Two single-shot timers bound the connection and each wait for data.
 * FinishCddbp tears the socket down and parses the kept lines, and both transports end in
 * Complete, which clears busy_ and emits finished.
 */
#include "online/freedb.h"

#include "app/base/comma_text.h"
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "app/net/http_client.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace zeb {

namespace {

// Zero or negative settings take the fallback, e.g. Milliseconds(0, 10) is 10000.
int Milliseconds(int seconds, int fallback) { return (seconds > 0 ? seconds : fallback) * 1000; }

QString NoConnection() { return GetMsg(QStringLiteral("msgERR")) + u'/' + GetMsg(QStringLiteral("msgNOIN")); }

// The lines of a reply after its status line, up to the line ".".
QStringList BodyLines(const QStringList& lines) {
  QStringList body;
  // Index 0 is the status line and is skipped; without a "." line every remaining line is taken.
  for (qsizetype i = 1; i < lines.size() && lines[i] != u"."; ++i) body << lines[i];
  return body;
}

}  // namespace

// The timers are made once and reused by every CDDBP exchange; a timeout ends the request through
// FinishCddbp, which does nothing once the step is sDone or busy_ is false, so a late timeout
// changes nothing.
TFreedb::TFreedb(QObject* parent) : QObject(parent) {
  connectTimer_ = new QTimer(this);
  connectTimer_->setSingleShot(true);
  readTimer_ = new QTimer(this);
  readTimer_->setSingleShot(true);
  connect(connectTimer_, &QTimer::timeout, this, [this] {
    FinishCddbp(false, NoConnection() + QStringLiteral(" (%1:%2)").arg(server_.host).arg(server_.port));
  });
  connect(readTimer_, &QTimer::timeout, this, [this] {
    // The interval is shown in seconds, e.g. 30000 ms prints as 30.
    FinishCddbp(false, tr("No reply from %1 within %2 s").arg(server_.host).arg(readTimer_->interval() / 1000.0));
  });
}

TFreedb::~TFreedb() {
  // The socket is a child of this object; abort only drops the connection at once, while the HTTP
  // reply has no parent here and is deleted explicitly.
  if (socket_) socket_->abort();
  delete http_;
}

void TFreedb::ApplySettings() {
  const TgVars& g = gVars();
  // Out-of-range settings are pulled into 0..2, e.g. 5 becomes pHybrid.
  protocol_ = std::clamp(g.onl_freeDbProtocol, 0, 2);
  // Only the setting 1 selects level 6; any other value gives 5.
  SetProto56(g.onl_freeDbProto56 == 1 ? QStringLiteral("6") : QStringLiteral("5"));
  cgiPath_ = g.onl_freeDbCGI;
  const QStringList entries = ServerEntries(ZebIni().ReadString(QStringLiteral("freedb"), QStringLiteral("serverlist"), {}));
  const int index = ZebIni().ReadInteger(QStringLiteral("freedb"), QStringLiteral("remote_srv"), 0);
  // An index outside the list falls back to entry 0, which exists because ServerEntries never
  // returns an empty list.
  SetServer(entries.value(index >= 0 && index < entries.size() ? index : 0));
}

// Anything but "5" becomes "6", so proto56_ only ever holds those two values.
void TFreedb::SetProto56(const QString& level) { proto56_ = level == u"5" ? level : QStringLiteral("6"); }

void TFreedb::SetServer(const QString& entry) { server_ = ParseServerEntry(entry); }

QString TFreedb::CalculateFromFiles(const QStringList& slDur) {
  const std::optional<TCdToc> toc = TocFromDurations(slDur);
  return toc ? QueryText(*toc) : QString();
}

QString TFreedb::CalculateFromCD(const QString& device) {
  const std::optional<TCdToc> toc = ReadCdToc(device);
  // Unlike the file variant, an unreadable disc yields kEmptyDiscQuery, which Query answers with a
  // failure instead of contacting a server.
  return toc ? QueryText(*toc) : kEmptyDiscQuery;
}

QString TFreedb::CalculateFromCD(int index) const {
  return index >= 0 && size_t(index) < cdRoms_.size() ? CalculateFromCD(cdRoms_[size_t(index)].device) : kEmptyDiscQuery;
}

QStringList TFreedb::GetCDRoms() {
  // The list is kept so that CalculateFromCD(int) can map a line's index back to its device.
  cdRoms_ = ListCdRoms();
  return CdRomLines(cdRoms_);
}

bool TFreedb::Query(const QString& queryText) {
  // Refused while busy, so one request at a time owns the socket, the HTTP reply and the result
  // fields.
  if (busy_) return false;
  busy_ = true;
  results_.clear();
  kind_ = kQuery;
  if (queryText.trimmed() == kEmptyDiscQuery) {
    // Answered from the event loop like every other request; Cancel may come first.
    step_ = sGreeting;
    QTimer::singleShot(0, this, [this] {
      // The busy_ check skips this when Cancel already ended the request before the event loop ran
      // it.
      if (busy_) FinishCddbp(false, GetMsg(QStringLiteral("msgNODO")));
    });
    return true;
  }
  // Hybrid (2) queries by CDDBP here but reads by HTTP in Read, because each method tests for a
  // different protocol value.
  if (protocol_ == pHttp)
    StartHttp(kQuery, BaseUrl() + QStringLiteral("cmd=cddb+query+") + queryText + HELLO());
  else
    StartCddbp(kQuery, QStringLiteral("cddb query ") + queryText);
  return true;
}

bool TFreedb::Read(const QString& category, const QString& discId) {
  if (busy_) return false;
  busy_ = true;
  album_ = {};
  kind_ = kRead;
  if (protocol_ == pCddbp)
    StartCddbp(kRead, QStringLiteral("cddb read ") + category + u' ' + discId);
  else
    StartHttp(kRead, BaseUrl() + QStringLiteral("cmd=cddb+read+") + category + u' ' + discId + HELLO());
  return true;
}

void TFreedb::Cancel() {
  if (!busy_) return;
  if (http_) {
    cancelled_ = true;
    http_->Cancel();  // finishes through OnHttpFinished
    return;
  }
  // With no HTTP reply pending, the request is on the socket or is the empty-disc answer, and it
  // ends at once.
  FinishCddbp(false, tr("Cancelled"));
}

// --- CDDBP ---------------------------------------------------------------------------------------------

void TFreedb::StartCddbp(TKind kind, const QString& command) {
  kind_ = kind;
  command_ = command;
  step_ = sGreeting;
  kept_.clear();
  buffer_.clear();
  receivedBytes_ = 0;
  delete socket_;
  socket_ = new QTcpSocket(this);
  // Bypasses any application-wide proxy for this raw TCP connection.
  socket_->setProxy(QNetworkProxy::NoProxy);
  connect(socket_, &QTcpSocket::connected, this, [this] {
    connectTimer_->stop();
    // Once connected the connect timer stops and the read timer bounds the wait for the greeting.
    readTimer_->start();
    Q_EMIT progress(tr("Connected to %1, waiting for its greeting").arg(server_.host));
  });
  connect(socket_, &QTcpSocket::readyRead, this, &TFreedb::OnSocketData);
  connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    if (step_ == sDone) return;
    if (error == QAbstractSocket::RemoteHostClosedError && socket_->state() != QAbstractSocket::UnconnectedState)
      OnSocketData();  // take the last lines first
    if (step_ == sDone) return;
    // The connect timer runs only until the connection is made, so its state tells a refused
    // connection from one the server dropped later.
    const bool connected = !connectTimer_->isActive();
    FinishCddbp(false, connected ? tr("The server closed the connection: %1").arg(socket_->errorString())
                                 : NoConnection() + QStringLiteral(" (%1)").arg(socket_->errorString()));
  });
  // Defaults are 10 s to connect and 30 s for each reply.
  connectTimer_->setInterval(Milliseconds(gVars().onl_ConnectTimeout, 10));
  readTimer_->setInterval(Milliseconds(gVars().onl_ReadTimeout, 30));
  Q_EMIT progress(tr("Connecting to %1:%2").arg(server_.host).arg(server_.port));
  connectTimer_->start();
  socket_->connectToHost(server_.host, quint16(server_.port));
}

void TFreedb::SendLine(const QString& line) {
  // Every command goes out as UTF-8 with CRLF; restarting the read timer gives the server a full
  // interval to answer it.
  socket_->write(line.toUtf8() + "\r\n");
  readTimer_->start();
}

void TFreedb::OnSocketData() {
  if (!socket_ || step_ == sDone) return;
  const QByteArray chunk = socket_->readAll();
  // The cap counts every byte of the exchange, not only the buffer, so the greeting and handshake
  // replies count too.
  receivedBytes_ += chunk.size();
  if (receivedBytes_ > kMaxReply) return FinishCddbp(false, tr("The server's reply is larger than %1 bytes").arg(kMaxReply));
  buffer_ += chunk;
  readTimer_->start();
  // start marks the first unconsumed byte; whole lines are handled in place and only the consumed
  // prefix is removed after the loop, e.g. "201 ok\r\n21" handles "201 ok" and keeps "21".
  qsizetype start = 0;
  // HandleLine may finish the request in the middle of a buffer, so the loop stops at sDone and
  // the rest is never read.
  while (step_ != sDone) {
    const qsizetype end = buffer_.indexOf('\n', start);
    if (end < 0) break;
    QByteArrayView line(buffer_.constData() + start, end - start);
    if (line.endsWith('\r')) line.chop(1);
    start = end + 1;
    if (line.size() > kMaxLine) return FinishCddbp(false, tr("The server sent a line longer than %1 bytes").arg(kMaxLine));
    HandleLine(DecodeReply(line, proto56_));
  }
  // After a finish the buffer is left as it is; the next StartCddbp clears it.
  if (step_ == sDone) return;
  buffer_.remove(0, start);
  // A partial line already beyond the cap fails now instead of growing until its newline arrives.
  if (buffer_.size() > kMaxLine) FinishCddbp(false, tr("The server sent a line longer than %1 bytes").arg(kMaxLine));
}

bool TFreedb::CheckReply(const QString& line) {
  const int code = ReplyCode(line);
  // No number (-999) and 4xx or 5xx codes fail, e.g. "201 ready" passes while "502 busy" ends the
  // request with that line as the message.
  if (code != -999 && code / 100 != 4 && code / 100 != 5) return true;
  FinishCddbp(false, QStringLiteral("freeDb Error! ") + line);
  return false;
}

void TFreedb::HandleLine(const QString& line) {
  switch (step_) {
    case sGreeting:
      if (!CheckReply(line)) return;
      step_ = sHello;
      Q_EMIT progress(tr("Greeting %1").arg(server_.host));
      SendLine(QStringLiteral("cddb hello pelnoth ") + HelloHost() + QStringLiteral(" Zebtagger 0.8x"));
      return;
    case sHello:
      if (!CheckReply(line)) return;
      step_ = sProto;
      SendLine(QStringLiteral("proto ") + proto56_);
      return;
    case sProto:
      if (!CheckReply(line)) return;
      step_ = sCommand;
      Q_EMIT progress(kind_ == kQuery ? tr("Asking %1 for matches").arg(server_.host)
                                      : tr("Reading the entry from %1").arg(server_.host));
      SendLine(command_);
      return;
    case sCommand: {
      const int code = ReplyCode(line);
      // A 21x code (e.g. 210 or 211) announces a list that follows until "."; 200 is a single
      // match carried on the status line itself.
      if (kind_ == kQuery && code / 10 == 21) {
        step_ = sLines;
      } else if (kind_ == kQuery && code == 200) {
        const qsizetype blank = line.indexOf(u' ');
        // The code and its blank are dropped, e.g. "200 rock 7a0b5c09 A / B" keeps "rock 7a0b5c09
        // A / B" for ParseResultLines.
        kept_ << (blank < 0 ? QString() : line.mid(blank + 1));
        FinishCddbp(true, {});
      } else if (kind_ == kRead && code == 210) {
        step_ = sLines;
      } else {
        // Any other code ends the request with the server's line as the message.
        FinishCddbp(false, line);
      }
      return;
    }
    case sLines:
      if (line == u".") return FinishCddbp(true, {});
      kept_ << line;
      return;
    case sDone:
      return;
  }
}

void TFreedb::FinishCddbp(bool ok, const QString& message) {
  // Guards against a second finish: the error handler, both timers and the line loop may each try
  // to end the same request.
  if (step_ == sDone || !busy_) return;
  step_ = sDone;
  connectTimer_->stop();
  readTimer_->stop();
  if (socket_) {
    // Cutting every connection to this object first keeps errors raised during teardown from
    // reaching the handlers.
    socket_->disconnect(this);
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState) {
      socket->write("quit\r\n");
      // Sends what is queued, then closes; deleting the socket before that would drop the quit.
      connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
      socket->disconnectFromHost();
      // If the close already completed inside disconnectFromHost, deletion is scheduled here as
      // well, so the socket does not outlive the request.
      if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
    } else {
      socket->abort();
      socket->deleteLater();
    }
  }
  // Lines kept before a failed check are still parsed.
  if (kind_ == kQuery) results_ = ParseResultLines(kept_);
  else if (ok) album_ = ParseAlbum(kept_);
  // A failed read leaves album_ as Read cleared it; the kept lines are dropped either way.
  kept_.clear();
  Complete(ok, message);
}

// --- HTTP ----------------------------------------------------------------------------------------------

void TFreedb::StartHttp(TKind kind, const QString& url) {
  kind_ = kind;
  cancelled_ = false;
  THttpOptions options;
  // The same whole-reply cap as the CDDBP byte count is passed to the HTTP client.
  options.maxBytes = kMaxReply;
  // Deleting any earlier reply also breaks its connections, so its finished signal cannot reach
  // OnHttpFinished for this request.
  delete http_;
  http_ = THttpClient::Shared().Get(QUrl(url), options);
  connect(http_, &THttpReply::finished, this, &TFreedb::OnHttpFinished);
  connect(http_, &THttpReply::progress, this, [this](qint64 received, qint64) {
    Q_EMIT progress(tr("%1: %2 bytes received").arg(server_.host).arg(received));
  });
  Q_EMIT progress(kind == kQuery ? tr("Asking %1 for matches").arg(server_.host)
                                 : tr("Reading the entry from %1").arg(server_.host));
}

void TFreedb::OnHttpFinished() {
  // http_ is cleared first so a Cancel during Complete no longer sees a pending reply; deleteLater
  // keeps the reply readable for the rest of this method.
  THttpReply* reply = http_;
  http_ = nullptr;
  reply->deleteLater();
  if (!reply->Ok())
    return Complete(false, cancelled_ ? tr("Cancelled") : NoConnection() + QStringLiteral(" (%1)").arg(reply->Error()));
  const QStringList lines = ReplyLines(reply->Body(), proto56_);
  // The same per-line cap as CDDBP applies to every line of the body.
  for (const QString& line : lines)
    if (line.size() > kMaxLine) return Complete(false, tr("The server sent a line longer than %1 bytes").arg(kMaxLine));
  const QString status = lines.value(0);
  const int code = ReplyCode(status);
  if (kind_ == kQuery) {
    if (code / 10 == 21) {
      results_ = ParseResultLines(lines.mid(1));
    } else if (code == 200) {
      // mid(4) drops the three-digit code and its blank, leaving "category id artist / album".
      results_ = ParseResultLines({status.mid(4)});
    } else {
      return Complete(false, status.isEmpty() ? tr("Empty reply from %1").arg(server_.host) : status);
    }
    return Complete(true, {});
  }
  // An error reply must never pass for an empty album.
  if (code != 210) return Complete(false, status.isEmpty() ? tr("Empty reply from %1").arg(server_.host) : status);
  // BodyLines skips the 210 status line and stops at ".".
  album_ = ParseAlbum(BodyLines(lines));
  Complete(true, {});
}

void TFreedb::Complete(bool ok, const QString& message) {
  // busy_ is cleared before finished is emitted, so a slot may start the next Query or Read at
  // once; the empty progress text clears the status display.
  busy_ = false;
  Q_EMIT progress(QString());
  Q_EMIT finished(ok, message);
}

}  // namespace zeb
