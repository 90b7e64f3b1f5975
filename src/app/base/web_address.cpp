#include "app/base/web_address.h"

#include <algorithm>

namespace zeb {

QUrl AddressToOpen(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  QUrl url(t, QUrl::TolerantMode);
  if (url.scheme().isEmpty()) url = QUrl(QStringLiteral("http://") + t, QUrl::TolerantMode);
  if (!url.isValid()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")) return url;
  if (scheme != QLatin1String("mailto")) return {};
  const QString recipients = url.path(QUrl::FullyDecoded).trimmed();
  // Checked on the fully decoded path, so an encoded "%3F" counts as "?" and a "%" left over means
  // a second layer of encoding.
  const bool hidden = std::any_of(recipients.begin(), recipients.end(), [](QChar c) {
    return c == u'?' || c == u'&' || c == u'%' || c == u'#' || c.category() == QChar::Other_Control ||
           c.category() == QChar::Other_Format || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
  });
  if (recipients.isEmpty() || hidden) return {};
  QUrl mail;
  mail.setScheme(QStringLiteral("mailto"));
  mail.setPath(recipients, QUrl::DecodedMode);
  return mail.isValid() ? mail : QUrl();
}

}  // namespace zeb
