#pragma once
// The one HTTP client of the program: asynchronous GETs driven by the event loop, with a connect and a
// read time-out, a cap on the reply size, at most five redirects (never to a less safe scheme), the
// environment's proxies (never for loopback), a User-Agent naming the program and its address, and a
// minimum interval between requests to one host. Every online look-up and the Download helper use it.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryDir;
class QTemporaryFile;
class QTimer;

namespace zeb {

struct THttpOptions {
  enum TTarget { InMemory, TempFile };
  TTarget target = InMemory;
  qint64 maxBytes = 16 << 20;
  // Milliseconds; 0 takes the settings (onl_ConnectTimeout, onl_ReadTimeout, in seconds).
  int connectTimeoutMs = 0;
  int readTimeoutMs = 0;
  // Called with each piece of the body instead of keeping it; returning false aborts the request.
  std::function<bool(QByteArrayView)> sink;
};

// One request. It emits finished exactly once (also after Cancel) and is deleted by its owner, the
// caller, after that; deleting it earlier cancels it.
class THttpReply : public QObject {
  Q_OBJECT
 public:
  ~THttpReply() override;
  bool Ok() const { return ok_; }
  int Status() const { return status_; }
  QString Error() const { return error_; }
  QUrl Url() const { return url_; }
  // InMemory: the body. TempFile: the path of a fresh file in the client's private folder, removed with
  // the reply, so no later request ever reads a stale one.
  const QByteArray& Body() const { return body_; }
  QString FilePath() const;
  bool IsFinished() const { return finished_; }

 public Q_SLOTS:
  void Cancel();

 Q_SIGNALS:
  void progress(qint64 received, qint64 total);
  void finished();

 private:
  friend class THttpClient;
  explicit THttpReply(QObject* parent);
  void Start(QNetworkAccessManager* manager, const QString& userAgent);
  void OnReadyRead();
  void OnFinished();
  void Fail(const QString& error);
  void Finish();

  QUrl url_;
  THttpOptions options_;
  QPointer<QNetworkReply> reply_;
  std::unique_ptr<QTemporaryFile> file_;
  QTimer* connectTimer_ = nullptr;
  QTimer* readTimer_ = nullptr;
  QByteArray body_;
  qint64 received_ = 0;
  QString error_;
  int status_ = 0;
  bool ok_ = false, finished_ = false;
};

class THttpClient : public QObject {
  Q_OBJECT
 public:
  // The program's client, made on first use (it needs a QCoreApplication).
  static THttpClient& Shared();
  explicit THttpClient(QObject* parent = nullptr);
  ~THttpClient() override;

  // Starts a GET of an http or https URL. Never null: a refused URL finishes at once with an error.
  THttpReply* Get(const QUrl& url, const THttpOptions& options = {});
  // Requests to host start at least intervalMs apart (one a second for MusicBrainz).
  void SetHostInterval(const QString& host, int intervalMs);

  // "Zebtagger/<version> ( <project address> )"
  static QString UserAgent();

 private:

  QNetworkAccessManager* manager_;
  std::unique_ptr<QTemporaryDir> tempDir_;
  QHash<QString, int> intervals_;
  QHash<QString, qint64> nextStart_;  // per host, msecs since epoch
};

}  // namespace zeb
