#pragma once
// Fetching a file over HTTP. Apart from app/base so that only the programs and subsystems that go
// online link the network module: the command-line program starts without loading it and the
// libraries it pulls in.
#include <QByteArray>
#include <QString>

namespace zeb {

// Fetches url through the shared HTTP client (HTML entities decoded first; http and https only) into
// file, replacing it only when the whole body arrived with a 2xx status. Redirects, proxies, the
// User-Agent and the limits of net_limits.h are the client's; timeoutMs replaces the connect and idle
// time-outs (the deadline of a whole request stays the setting's). Runs its own event loop, so it works
// from a plain call; it needs a QCoreApplication. CancelAllRequests ends it (false).
bool Download(const QString& url, const QString& file, int timeoutMs = 30000);

struct TFetchResult {
  bool ok = false;
  bool cancelled = false;  // ended by Escape or Stop (CancelAllRequests)
  QByteArray body;         // empty unless ok
  QString error;
};

// Fetches url (HTML entities decoded first; http and https only) into memory, waiting for its end in
// a local event loop that takes user input too, so that Escape and the Stop buttons reach
// CancelAllRequests while it runs. The downloads a script asks for (pages, pictures) use it.
TFetchResult FetchAndWait(const QString& url);

}  // namespace zeb
