#include "app/net/download.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QUrl>

#include <memory>

#include "app/base/safe_file.h"
#include "app/base/text_transforms.h"
#include "app/net/http_client.h"

namespace zeb {

namespace {

// The address of url when it is one the client may fetch, else an empty one.
QUrl FetchableUrl(const QString& url) {
  const QUrl address(HtmlDecode(url.trimmed(), false));
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return {};
  return address;
}

void WaitFor(THttpReply& reply, QEventLoop::ProcessEventsFlags flags) {
  if (reply.IsFinished()) return;
  QEventLoop loop;
  QObject::connect(&reply, &THttpReply::finished, &loop, &QEventLoop::quit);
  loop.exec(flags);
}

}  // namespace

bool Download(const QString& url, const QString& file, int timeoutMs) {
  if (!QCoreApplication::instance() || file.isEmpty()) return false;
  const QUrl address = FetchableUrl(url);
  if (address.isEmpty()) return false;

  TSafeFileWriter writer(file);
  if (!writer.Open()) return false;

  THttpOptions options;
  options.connectTimeoutMs = timeoutMs;
  options.readTimeoutMs = timeoutMs;
  options.sink = [&writer](QByteArrayView bytes) { return writer.Write(bytes); };
  std::unique_ptr<THttpReply> reply(THttpClient::Shared().Get(address, options));
  WaitFor(*reply, QEventLoop::ExcludeUserInputEvents);

  const bool ok = reply->Ok() && writer.Commit();
  if (!ok) writer.Abandon();
  return ok;
}

TFetchResult FetchAndWait(const QString& url) {
  TFetchResult result;
  const QUrl address = FetchableUrl(url);
  if (!QCoreApplication::instance() || address.isEmpty()) {
    result.error = QCoreApplication::translate("zeb", "not an http or https address: %1").arg(url);
    return result;
  }
  std::unique_ptr<THttpReply> reply(THttpClient::Shared().Get(address));
  WaitFor(*reply, QEventLoop::AllEvents);
  result.ok = reply->Ok();
  result.cancelled = reply->Cancelled();
  result.error = reply->Error();
  if (result.ok) result.body = reply->Body();
  return result;
}

}  // namespace zeb
