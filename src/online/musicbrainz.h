#pragma once
// TMusicBrainz: release search and release lookup on the MusicBrainz web service (version 2, XML
// replies), the front cover from the Cover Art Archive (JSON), and the product image by ASIN as the
// fallback. Every request is asynchronous on the shared HTTP client: Search, Lookup and FetchCover
// start it and return at once; exactly one finished signal ends each of them. At most one request a
// second goes to the MusicBrainz host; a 503 ("slow down") is retried once with that interval doubled.
//
// The pure parts (URLs, reading the replies, the track title rule, the credits) live in
// musicbrainz_parse.h so that they are tested without a network.
#include "online/musicbrainz_parse.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <vector>

class QTimer;

namespace zeb {

class THttpReply;

// The picture the panel loads for a release.
struct TMbCover {
  QString sUrl;       // where it came from (after the Cover Art Archive's JSON), empty when none
  QByteArray data;    // the image bytes (FetchCover with download on)
  QString sFile;      // the bytes saved in the program's private temporary folder, extension by content
  QString sExt;       // "jpg", "png", "gif", "webp"; empty when the bytes are no known image
};

class TMusicBrainz : public QObject {
  Q_OBJECT
 public:
  explicit TMusicBrainz(QObject* parent = nullptr);
  ~TMusicBrainz() override;

  // Service addresses (scheme, host, optional port; no trailing "/"). The constructor takes them from
  // the settings: [Online] mb_server, caa_server, asin_server.
  void ApplySettings();
  void SetServers(const QString& mbServer, const QString& caaServer, const QString& asinServer);
  QString MbServer() const { return mbServer_; }
  QString CaaServer() const { return caaServer_; }
  QString AsinServer() const { return asinServer_; }
  // Time-outs in milliseconds for every request; 0 (the default) takes the settings.
  void SetTimeouts(int connectMs, int readMs);

  // Searches releases by album title; the results keep only releases whose artist credit matches
  // "*" + artistFilter + "*" (wildcards of the filter stay active, letter case ignored; an empty filter
  // keeps all) and whose score is at least relevance. False (and nothing starts) while busy or when
  // the trimmed album title is empty. Ends with searchFinished.
  bool Search(const QString& album, const QString& artistFilter, int limit, int relevance);
  // Fetches one release with tracks, credits and relations. Ends with lookupFinished.
  bool Lookup(const QString& releaseId);
  // Finds the release's picture: the Cover Art Archive's front image when the release has artwork,
  // else (or when that fails) the product image of its ASIN, else none. With download on, the
  // image itself is fetched too (data, sFile, sExt). Ends with coverFinished.
  bool FetchCover(const TMbRelease& release, bool download = true);
  // Fetches any picture by its address (a web-source script's picture), the same way: Cover() gets
  // the bytes, saved in the private temporary folder with the extension of their content; a reply
  // that is no JPEG, PNG, GIF or WebP picture fails. Ends with coverFinished.
  bool FetchImage(const QUrl& url);

  bool Busy() const { return kind_ != kNone; }
  const std::vector<TMbResult>& Results() const { return results_; }
  const TMbRelease& Release() const { return release_; }
  const TMbCover& Cover() const { return cover_; }

 public Q_SLOTS:
  // Ends the running request; its finished signal follows with ok false.
  void Cancel();

 Q_SIGNALS:
  void progress(const QString& text);
  // ok false: error says why (no connection, a time-out, an HTTP status, a malformed reply).
  void searchFinished(bool ok, const QString& error);
  void lookupFinished(bool ok, const QString& error);
  void coverFinished(bool ok, const QString& error);

 private:
  enum TKind { kNone, kSearch, kLookup, kCoverJson, kCoverImage };
  void Request(TKind kind, const QUrl& url);
  void Send();
  void OnReply();
  void Done(TKind kind, bool ok, const QString& error);
  void CoverFromAsin(const QString& why);
  void CoverImage(const QUrl& url);

  QString mbServer_, caaServer_, asinServer_;
  int connectMs_ = 0, readMs_ = 0;
  THttpReply* reply_ = nullptr;
  QTimer* retryTimer_ = nullptr;
  TKind kind_ = kNone;
  QUrl url_;
  bool retried_ = false;
  bool downloadCover_ = true;
  bool coverFromCaa_ = false;
  QString artistFilter_;
  int relevance_ = 0;
  TMbRelease coverRelease_;
  std::vector<TMbResult> results_;
  TMbRelease release_;
  TMbCover cover_;
};

}  // namespace zeb
