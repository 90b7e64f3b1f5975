/*
 * Runs every HTTP GET of the program on the event loop. Get checks the address, prepares a
 * temporary file when asked and schedules THttpReply::Start after the host's pacing delay; Start
 * adds the redirect limit, the User-Agent and two single-shot timers, one for connecting and one
 * for silence. Bytes pass through OnReadyRead into the sink, the file or memory, and every outcome
 * ends in Finish, which stops the timers, releases the network reply and emits finished.
 */
#include "app/net/http_client.h"

#include "app/base/settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>

namespace zeb {

namespace {

// The environment's proxy settings, except for loopback addresses, which are always reached directly.
class TEnvironmentProxyFactory : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    const QString host = query.peerHostName();
    const QHostAddress address(host);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        (!address.isNull() && address.isLoopback()))
      return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return systemProxyForQuery(query);
  }
};

// Seconds to milliseconds with a fallback for zero or less: (0, 10) gives 10000, (5, 10) gives
// 5000.
int SecondsSetting(int seconds, int fallback) { return (seconds > 0 ? seconds : fallback) * 1000; }

}  // namespace

THttpReply::THttpReply(QObject* parent) : QObject(parent) {}

// Deleting an unfinished reply disconnects before aborting, so the abort reaches no slot of this
// object and finished is not emitted.
THttpReply::~THttpReply() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

QString THttpReply::FilePath() const { return file_ ? file_->fileName() : QString(); }

void THttpReply::Start(QNetworkAccessManager* manager, const QString& userAgent) {
  if (finished_) return;  // cancelled while waiting for its turn
  QNetworkRequest request(url_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
  // A positive option wins; otherwise the setting is used, or 10 s and 30 s when it is zero or
  // less.
  const int connectMs = options_.connectTimeoutMs > 0 ? options_.connectTimeoutMs
                                                      : SecondsSetting(gVars().onl_ConnectTimeout, 10);
  const int readMs =
      options_.readTimeoutMs > 0 ? options_.readTimeoutMs : SecondsSetting(gVars().onl_ReadTimeout, 30);
  connectTimer_ = new QTimer(this);
  connectTimer_->setSingleShot(true);
  connectTimer_->setInterval(connectMs);
  readTimer_ = new QTimer(this);
  readTimer_->setSingleShot(true);
  readTimer_->setInterval(readMs);
  connect(connectTimer_, &QTimer::timeout, this,
          [this, connectMs] { Fail(tr("no connection within %1 s").arg(connectMs / 1000.0)); });
  connect(readTimer_, &QTimer::timeout, this,
          [this, readMs] { Fail(tr("no reply within %1 s").arg(readMs / 1000.0)); });

  reply_ = manager->get(request);
  // The timers follow the phase: a new connection, also after a redirect, runs the connect timer,
  // a sent request the read timer, and new headers restart the read timer unless a connection is
  // still being made.
  connect(reply_, &QNetworkReply::socketStartedConnecting, this, [this] {
    readTimer_->stop();
    connectTimer_->start();
  });
  connect(reply_, &QNetworkReply::requestSent, this, [this] {
    connectTimer_->stop();
    readTimer_->start();
  });
  connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
    if (!connectTimer_->isActive()) readTimer_->start();
  });
  connect(reply_, &QIODevice::readyRead, this, &THttpReply::OnReadyRead);
  connect(reply_, &QNetworkReply::downloadProgress, this, &THttpReply::progress);
  connect(reply_, &QNetworkReply::finished, this, &THttpReply::OnFinished);
  connectTimer_->start();
}

void THttpReply::OnReadyRead() {
  if (finished_ || !reply_) return;
  if (!connectTimer_->isActive()) readTimer_->start();
  // Reads at most one byte past the cap, which is enough to detect an oversized reply: with
  // maxBytes 10 and 8 received, at most 3 bytes are read and the total 11 fails.
  const QByteArray chunk = reply_->read(std::max<qint64>(0, options_.maxBytes - received_ + 1));
  received_ += chunk.size();
  if (received_ > options_.maxBytes) return Fail(tr("reply larger than %1 bytes").arg(options_.maxBytes));
  if (options_.sink) {
    if (!options_.sink(chunk)) Fail(tr("the reply could not be stored"));
  } else if (file_) {
    if (file_->write(chunk) != chunk.size()) Fail(file_->errorString());
  } else {
    body_ += chunk;
  }
}

void THttpReply::OnFinished() {
  if (finished_ || !reply_) return;
  // Collects bytes still unread when finished arrives; that read can itself fail the reply on
  // size, hence the second check.
  OnReadyRead();
  if (finished_) return;
  status_ = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply_->error() != QNetworkReply::NoError) return Fail(reply_->errorString());
  if (status_ < 200 || status_ > 299) return Fail(tr("HTTP status %1").arg(status_));
  if (file_ && !file_->flush()) return Fail(file_->errorString());
  ok_ = true;
  Finish();
}

void THttpReply::Cancel() { Fail(tr("cancelled")); }

// Only the first outcome counts; a failure also empties the body and truncates the temporary file,
// so no partial reply remains there.
void THttpReply::Fail(const QString& error) {
  if (finished_) return;
  error_ = error;
  ok_ = false;
  body_.clear();
  if (file_) file_->resize(0);
  Finish();
}

// The network reply may be the sender of the signal being handled, so it is released with
// deleteLater; an unfinished transfer is aborted first.
void THttpReply::Finish() {
  finished_ = true;
  if (connectTimer_) connectTimer_->stop();
  if (readTimer_) readTimer_->stop();
  if (reply_) {
    reply_->disconnect(this);
    if (!reply_->isFinished()) reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
  }
  Q_EMIT finished();
}

THttpClient& THttpClient::Shared() {
  static THttpClient* client = new THttpClient(QCoreApplication::instance());
  return *client;
}

THttpClient::THttpClient(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  manager_->setProxyFactory(new TEnvironmentProxyFactory);  // the manager takes ownership
}

THttpClient::~THttpClient() = default;

QString THttpClient::UserAgent() {
  return QStringLiteral("Zebtagger/" ZEB_VERSION " ( %1 )").arg(gVars().onl_ProjectUrl);
}

void THttpClient::SetHostInterval(const QString& host, int intervalMs) { intervals_[host.toLower()] = intervalMs; }

THttpReply* THttpClient::Get(const QUrl& url, const THttpOptions& options) {
  auto* reply = new THttpReply(nullptr);
  reply->url_ = url;
  reply->options_ = options;
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
    reply->error_ = tr("not an http or https address: %1").arg(url.toString());
    // Finished from the event loop, so that the caller can connect to it first.
    QTimer::singleShot(0, reply, [reply] { reply->Finish(); });
    return reply;
  }
  if (options.target == THttpOptions::TempFile && !options.sink) {
    // One private folder, made on the first TempFile request and again if it became invalid, holds
    // the files of all replies.
    if (!tempDir_ || !tempDir_->isValid())
      tempDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/~zebnet-XXXXXX"));
    reply->file_ = std::make_unique<QTemporaryFile>(tempDir_->filePath(QStringLiteral("~zebreply-XXXXXX")));
    if (!tempDir_->isValid() || !reply->file_->open()) {
      reply->error_ = tr("no temporary file for the reply");
      QTimer::singleShot(0, reply, [reply] { reply->Finish(); });
      return reply;
    }
  }
  const QString host = url.host().toLower();
  // Each request to a paced host starts at the later of now and the host's next free slot, which
  // then moves on by the interval: at 1000 ms, three requests made together start after 0, 1000
  // and 2000 ms.
  const int interval = intervals_.value(host, 0);
  qint64 delay = 0;
  if (interval > 0) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 start = std::max(now, nextStart_.value(host, 0));
    delay = start - now;
    nextStart_[host] = start + interval;
  }
  // The manager is held weakly, so a delayed start after the client's destruction is skipped; the
  // reply is the timer's context, so deleting it drops the pending start.
  QPointer<QNetworkAccessManager> manager = manager_;
  QTimer::singleShot(int(delay), reply, [reply, manager] {
    if (manager) reply->Start(manager, UserAgent());
  });
  return reply;
}

}  // namespace zeb
