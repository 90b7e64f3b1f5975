#pragma once
// Fetching a file over HTTP. Apart from app/base so that only the programs and subsystems that go
// online link the network module: the command-line program starts without loading it and the
// libraries it pulls in.
#include <QString>

namespace zeb {

// Fetches url (HTML entities decoded first; http and https only) into file, replacing it only when the
// whole body arrived with a 2xx status. Follows at most 5 redirects (never from https to http), uses
// the environment's proxy (http_proxy, https_proxy, no_proxy; never for loopback addresses), and gives
// up after timeoutMs without progress. Runs its own event loop, so it works from a plain call; it needs
// a QCoreApplication.
bool Download(const QString& url, const QString& file, int timeoutMs = 30000);

}  // namespace zeb
