/*
 * Runs each request of TMusicBrainz as a small state machine. Request records the kind and
 * address, and Send issues it on the shared HTTP client. OnReply decodes the reply according to
 * the current kind, and Done resets that state and emits the one finished signal that matches it.
 * A cover may pass through up to three steps in turn: the archive JSON, its image, then through
 * CoverFromAsin the ASIN product image whenever an earlier step fails. kind_ keeps Busy() true
 * from the start of a request until Done, so only one request runs at a time.
 */
#include "online/musicbrainz.h"

#include "app/base/file_utils.h"
#include "app/base/settings.h"
#include "app/net/http_client.h"

#include <QDir>
#include <QTemporaryFile>
#include <QTimer>

namespace zeb {

namespace {

// The service asks for at most one request a second from each client.
constexpr int kMbIntervalMs = 1000;

// Amazon answers an unknown product with a 1 x 1 pixel GIF instead of an error.
bool IsPlaceholderGif(const QByteArray& data) {
  // The size test guards the four reads below. After the six-byte signature, the logical screen
  // width and height are stored little-endian at bytes 6..9.
  if (!data.startsWith("GIF8") || data.size() < 10) return false;
  const int width = quint8(data[6]) | (quint8(data[7]) << 8);
  const int height = quint8(data[8]) | (quint8(data[9]) << 8);
  return width <= 1 && height <= 1;
}

}  // namespace

TMusicBrainz::TMusicBrainz(QObject* parent) : QObject(parent) {
  // Parented to this object, so it is deleted with it. Its timeout re-sends url_ with the kind
  // left in place when the 503 arrived.
  retryTimer_ = new QTimer(this);
  retryTimer_->setSingleShot(true);
  connect(retryTimer_, &QTimer::timeout, this, &TMusicBrainz::Send);
  ApplySettings();
}

TMusicBrainz::~TMusicBrainz() {
  // A reply still in flight is disconnected before it is deleted, so its finished signal cannot
  // reach OnReply during destruction. The last stored picture file is removed as well.
  if (reply_) {
    reply_->disconnect(this);
    delete reply_;
  }
  if (!cover_.sFile.isEmpty()) QFile::remove(cover_.sFile);
}

void TMusicBrainz::ApplySettings() {
  SetServers(gVars().onl_MbServer, gVars().onl_CaaServer, gVars().onl_AsinServer);
}

void TMusicBrainz::SetServers(const QString& mbServer, const QString& caaServer, const QString& asinServer) {
  mbServer_ = mbServer.trimmed();
  caaServer_ = caaServer.trimmed();
  asinServer_ = asinServer.trimmed();
}

void TMusicBrainz::SetTimeouts(int connectMs, int readMs) {
  connectMs_ = connectMs;
  readMs_ = readMs;
}

bool TMusicBrainz::Search(const QString& album, const QString& artistFilter, int limit, int relevance) {
  // Earlier results are dropped only once a new search really starts. The filter and relevance are
  // kept in members until OnReply applies them to the parsed list.
  if (Busy() || album.trimmed().isEmpty()) return false;
  results_.clear();
  artistFilter_ = artistFilter;
  relevance_ = relevance;
  Request(kSearch, MbSearchUrl(mbServer_, album, limit));
  return true;
}

bool TMusicBrainz::Lookup(const QString& releaseId) {
  if (Busy() || !IsMbid(releaseId.trimmed())) return false;
  release_ = {};
  Request(kLookup, MbLookupUrl(mbServer_, releaseId.trimmed()));
  return true;
}

bool TMusicBrainz::FetchCover(const TMbRelease& release, bool download) {
  if (Busy()) return false;
  // cover_ holds the only record of the previous temporary file's name, so the file is deleted
  // before cover_ is reset.
  if (!cover_.sFile.isEmpty()) QFile::remove(cover_.sFile);
  cover_ = {};
  coverRelease_ = release;
  downloadCover_ = download;
  coverFromCaa_ = false;
  // Without artwork or a well-formed id the archive is skipped. kind_ is set at once so that
  // Busy() holds until the deferred fallback runs. The lambda does nothing if Cancel or a newer
  // request has replaced that state in the meantime.
  if (release.bArtwork && IsMbid(release.sId)) {
    Request(kCoverJson, CaaUrl(caaServer_, release.sId));
  } else {
    // Started from the event loop, so that the caller always connects before the signal comes.
    kind_ = kCoverJson;
    QTimer::singleShot(0, this, [this] {
      if (kind_ == kCoverJson && !reply_) CoverFromAsin(tr("the release has no cover art"));
    });
  }
  return true;
}

bool TMusicBrainz::FetchImage(const QUrl& url) {
  if (Busy()) return false;
  if (!cover_.sFile.isEmpty()) QFile::remove(cover_.sFile);
  cover_ = {};
  // An empty coverRelease_ has no ASIN, and coverFromCaa_ is false. A failed image therefore ends
  // directly with coverFinished false instead of falling back.
  coverRelease_ = {};
  downloadCover_ = true;
  coverFromCaa_ = false;
  cover_.sUrl = url.toString();
  CoverImage(url);
  return true;
}

void TMusicBrainz::Request(TKind kind, const QUrl& url) {
  kind_ = kind;
  url_ = url;
  // Each new address starts with its single retry unused.
  retried_ = false;
  Send();
}

void TMusicBrainz::Send() {
  THttpClient& client = THttpClient::Shared();
  // Only search and lookup get the one-second spacing. During a retry it becomes 2000 ms, and
  // OnReply restores 1000 ms once that retry has answered.
  if (kind_ == kSearch || kind_ == kLookup)
    client.SetHostInterval(url_.host(), retried_ ? 2 * kMbIntervalMs : kMbIntervalMs);
  THttpOptions options;
  options.connectTimeoutMs = connectMs_;
  options.readTimeoutMs = readMs_;
  Q_EMIT progress(tr("Asking %1 ...").arg(url_.host()));
  // A non-null reply_ marks the request as in flight; Cancel, the destructor and the deferred
  // fallback all test it.
  reply_ = client.Get(url_, options);
  connect(reply_, &THttpReply::finished, this, &TMusicBrainz::OnReply);
}

void TMusicBrainz::Cancel() {
  // With a reply in flight, the ending is left to OnReply. Otherwise (during a retry wait or
  // before the deferred fallback) the timer is stopped and the request ended here. Either way,
  // exactly one finished signal follows.
  if (kind_ == kNone) return;
  if (reply_) {
    reply_->Cancel();  // its finished signal ends the request
    return;
  }
  retryTimer_->stop();
  Done(kind_, false, tr("cancelled"));
}

void TMusicBrainz::OnReply() {
  THttpReply* reply = reply_;
  // Cleared first, so that a follow-up request started below can set its own reply_, and a
  // repeated call returns early.
  reply_ = nullptr;
  if (!reply) return;
  reply->disconnect(this);
  // Deleted later, because this slot runs inside the reply's own finished signal.
  reply->deleteLater();
  const bool ok = reply->Ok();
  // The status tells more than the transfer error's long text with the whole address.
  const QString error = !ok && reply->Status() >= 300
                            ? tr("%1 answered with HTTP status %2").arg(url_.host()).arg(reply->Status())
                            : reply->Error();
  const QByteArray body = reply->Body();

  // "Service unavailable" is the service's answer to requests coming too fast: wait twice as long
  // and try once more.
  if (!ok && reply->Status() == 503 && !retried_ && (kind_ == kSearch || kind_ == kLookup)) {
    retried_ = true;
    retryTimer_->start(2 * kMbIntervalMs);
    return;
  }
  // After a retried request answers, the host interval goes back to one second whatever the
  // outcome.
  if (retried_) THttpClient::Shared().SetHostInterval(url_.host(), kMbIntervalMs);

  switch (kind_) {
    case kSearch: {
      if (!ok) return Done(kSearch, false, error);
      std::vector<TMbResult> all;
      QString parseError;
      if (!ParseMbSearch(body, all, &parseError)) return Done(kSearch, false, parseError);
      results_ = FilterMbResults(all, artistFilter_, relevance_);
      return Done(kSearch, true, {});
    }
    case kLookup: {
      if (!ok) return Done(kLookup, false, error);
      QString parseError;
      if (!ParseMbRelease(body, release_, &parseError)) return Done(kLookup, false, parseError);
      return Done(kLookup, true, {});
    }
    case kCoverJson: {
      // Any failure of the archive JSON falls back to the ASIN image instead of ending the cover
      // request.
      if (!ok) return CoverFromAsin(error);
      const QString url = ParseCaaFront(body);
      if (url.isEmpty()) return CoverFromAsin(tr("the cover art reply names no image"));
      cover_.sUrl = url;
      // Without download, the image address alone is the result.
      if (!downloadCover_) return Done(kCoverJson, true, {});
      coverFromCaa_ = true;
      return CoverImage(QUrl(url));
    }
    case kCoverImage: {
      const QString ext = ImageExtension(body);
      QString why = error;
      // A transfer that succeeded still fails here when the bytes are of no known format or form
      // the 1 x 1 placeholder GIF.
      if (ok && (ext.isEmpty() || IsPlaceholderGif(body))) why = tr("%1 is no picture").arg(url_.toString());
      if (!why.isEmpty()) {
        if (coverFromCaa_) return CoverFromAsin(why);  // the product image is the fallback
        return Done(kCoverImage, false, why);
      }
      cover_.sExt = ext;
      cover_.data = body;
      QTemporaryFile file(PrivateTempFolder() + QStringLiteral("~zebcus-XXXXXX.") + cover_.sExt);
      // The file must outlive this local object. The destructor and the next fetch remove it by
      // way of cover_.sFile.
      file.setAutoRemove(false);
      if (!file.open() || file.write(body) != body.size() || !file.flush()) {
        // A partly written file is removed, so a failure leaves nothing behind.
        if (!file.fileName().isEmpty()) file.remove();
        return Done(kCoverImage, false, tr("the picture could not be stored"));
      }
      cover_.sFile = file.fileName();
      return Done(kCoverImage, true, {});
    }
    case kNone:
      return;
  }
}

void TMusicBrainz::CoverFromAsin(const QString& why) {
  coverFromCaa_ = false;
  cover_.sUrl.clear();
  // Without an ASIN the cover request fails, carrying the reason from the step that failed before.
  if (coverRelease_.sAsin.trimmed().isEmpty()) return Done(kCoverJson, false, why);
  const QUrl url = AsinImageUrl(asinServer_, coverRelease_.sAsin);
  cover_.sUrl = url.toString();
  if (!downloadCover_) return Done(kCoverJson, true, {});
  CoverImage(url);
}

void TMusicBrainz::CoverImage(const QUrl& url) { Request(kCoverImage, url); }

void TMusicBrainz::Done(TKind kind, bool ok, const QString& error) {
  // kind_ is reset before the signal, so a connected slot can start the next request at once. A
  // failed cover keeps no image bytes.
  kind_ = kNone;
  retried_ = false;
  switch (kind) {
    case kSearch:
      Q_EMIT searchFinished(ok, error);
      break;
    case kLookup:
      Q_EMIT lookupFinished(ok, error);
      break;
    case kCoverJson:
    case kCoverImage:
      if (!ok) cover_.data.clear();
      Q_EMIT coverFinished(ok, error);
      break;
    case kNone:
      break;
  }
}

}  // namespace zeb
