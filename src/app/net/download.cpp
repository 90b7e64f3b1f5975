/*
 * Downloads one http or https address into a file: each body piece goes straight from the shared
 * client into a staged writer, a local event loop waits for the reply, and the file is committed
 * only after a successful reply, otherwise abandoned.
 */
#include "app/net/download.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QUrl>

#include "app/base/safe_file.h"
#include "app/base/text_transforms.h"
#include "app/net/http_client.h"

namespace zeb {

bool Download(const QString& url, const QString& file, int timeoutMs) {
  if (!QCoreApplication::instance() || file.isEmpty()) return false;
  const QUrl address(HtmlDecode(url, false));
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return false;

  TSafeFileWriter writer(file);
  if (!writer.Open()) return false;

  THttpOptions options;
  options.connectTimeoutMs = timeoutMs;
  options.readTimeoutMs = timeoutMs;
  options.sink = [&writer](QByteArrayView bytes) { return writer.Write(bytes); };
  std::unique_ptr<THttpReply> reply(THttpClient::Shared().Get(address, options));
  QEventLoop loop;
  QObject::connect(reply.get(), &THttpReply::finished, &loop, &QEventLoop::quit);
  // User input stays queued while this call blocks; the loop quits when the reply emits finished.
  if (!reply->IsFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

  const bool ok = reply->Ok() && writer.Commit();
  if (!ok) writer.Abandon();
  return ok;
}

}  // namespace zeb
