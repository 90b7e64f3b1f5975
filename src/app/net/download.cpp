#include "app/net/download.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "app/base/safe_file.h"
#include "app/base/text_transforms.h"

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

}  // namespace

bool Download(const QString& url, const QString& file, int timeoutMs) {
  if (!QCoreApplication::instance() || file.isEmpty()) return false;
  const QUrl address(HtmlDecode(url, false));
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return false;

  TSafeFileWriter writer(file);
  if (!writer.Open()) return false;

  QNetworkAccessManager manager;
  manager.setProxyFactory(new TEnvironmentProxyFactory);  // the manager takes ownership
  QNetworkRequest request(address);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  request.setTransferTimeout(timeoutMs);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Zebtagger/" ZEB_VERSION));

  QNetworkReply* reply = manager.get(request);
  bool writeFailed = false;
  QEventLoop loop;
  QObject::connect(reply, &QIODevice::readyRead, &loop, [&]() {
    if (!writer.Write(reply->readAll())) {
      writeFailed = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  bool ok = !writeFailed && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
  if (ok) ok = writer.Write(reply->readAll()) && writer.Commit();
  if (!ok) writer.Abandon();
  delete reply;
  return ok;
}

}  // namespace zeb
