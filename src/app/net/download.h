#pragma once
// Fetching a file over HTTP. Apart from app/base so that only the programs and subsystems that go
// online link the network module: the command-line program starts without loading it and the
// libraries it pulls in.
#include <QString>

namespace zeb {

// Fetches url through the shared HTTP client (HTML entities decoded first; http and https only) into
// file, replacing it only when the whole body arrived with a 2xx status. Redirects, proxies and the
// User-Agent are the client's; it gives up after timeoutMs without a connection or without progress. Runs its own event loop, so it works from a plain call; it needs
// a QCoreApplication.
bool Download(const QString& url, const QString& file, int timeoutMs = 30000);

}  // namespace zeb
