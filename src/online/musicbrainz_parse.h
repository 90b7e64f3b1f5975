#pragma once
// The MusicBrainz web service's v2 XML replies and the Cover Art Archive's JSON read into plain
// records, the request URLs, and the rules that turn a release into the panel's album: the track
// title rule, composers, credits. No network here; TMusicBrainz (musicbrainz.h) does the requests.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace zeb {

// One track of the album as the panel's album grid takes it: title after the title rule, duration in
// whole seconds as decimal text, composers joined by "/".
struct TTrackInfo {
  QString sTitle;
  QString sDuration;
  QString sComposer;
};

// One row of the credits grid.
struct TCreditInfo {
  QString sRole;
  QString sName;
};

// One release of a search reply: a row of the results grid.
struct TMbResult {
  QString sId;            // the release identifier (MBID)
  int iScore = 0;         // the search score, 0..100
  QString sArtist;        // the release's whole artist credit, join phrases as stored ("A feat. B")
  QString sTitle;
  QString sDate;          // the first release event's date, empty when none
  QString sLabel;         // the first label's name, empty when none
  bool bCompilation = false;  // its release group is a compilation

  // The results grid's columns 0..3: score + "%", artist, title line, identifier.
  QString ScoreText() const { return QString::number(iScore) + u'%'; }
  // title, two blanks, "(" + date + ")  " when dated, "[" + label + "]" when labelled, ", Compilation".
  QString TitleLine() const;
  QStringList Columns() const { return {ScoreText(), sArtist, TitleLine(), sId}; }
};

// One track of a release as the service gives it (the track's own values, else its recording's).
struct TMbTrack {
  QString sTitle;
  qint64 iLengthMs = 0;   // 0 when unknown
  QString sArtist;        // artist credit with join phrases as stored
  QStringList composers;  // writers and composers of the recording and its works, each once, in order
};

// A release lookup.
struct TMbRelease {
  QString sId;
  QString sTitle;
  QString sArtist;     // the release's whole artist credit with join phrases
  QString sSortName;   // the credited artists' sort names with the same join phrases
  QString sDate;       // the release date (else the first release event's)
  QString sYear;       // its first four characters
  QString sLanguage;   // text representation, e.g. "eng"
  QString sAsin;
  QString sLabel;      // the first label's name
  bool bArtwork = false;      // the Cover Art Archive holds artwork for it
  bool bCompilation = false;  // only when the reply carries the release group
  std::vector<TMbTrack> tracks;           // every medium's tracks in order
  std::vector<TCreditInfo> relations;     // release-level artist relations, as read (may be empty)
};

// --- requests ---------------------------------------------------------------------------------

// mbServer + "/ws/2/release/?query=release:%22…%22&limit=N": the title as a quoted phrase, its
// specials escaped, percent-encoded as UTF-8.
QUrl MbSearchUrl(const QString& mbServer, const QString& album, int limit);
// mbServer + "/ws/2/release/" + id + "?inc=labels+recordings+artist-credits+artist-rels+..."
QUrl MbLookupUrl(const QString& mbServer, const QString& releaseId);
// caaServer + "/release/" + id + "/"
QUrl CaaUrl(const QString& caaServer, const QString& releaseId);
// asinServer + "/images/P/" + asin + ".jpg"
QUrl AsinImageUrl(const QString& asinServer, const QString& asin);
// The title as a phrase for the search syntax: release:"..." with a "\" before '"', "\" and the
// other characters the syntax reserves.
QString MbQueryPhrase(const QString& album);
// A release identifier is 36 characters of hex digits and "-"; anything else is refused (it goes into
// a URL path).
bool IsMbid(const QString& id);

// --- replies ----------------------------------------------------------------------------------

// Every release of a search reply, in order; false (with error) when the XML is malformed.
bool ParseMbSearch(const QByteArray& xml, std::vector<TMbResult>& results, QString* error = nullptr);
// The release of a lookup reply; false when malformed or when it holds no release.
bool ParseMbRelease(const QByteArray& xml, TMbRelease& release, QString* error = nullptr);
// The Cover Art Archive's JSON: the URL of the image marked front, else the first image; its "large"
// thumbnail when given, else the image itself. Empty when there is none.
QString ParseCaaFront(const QByteArray& json);

// Keeps the results whose artist matches "*" + filter + "*" and whose score is >= relevance.
std::vector<TMbResult> FilterMbResults(const std::vector<TMbResult>& results, const QString& artistFilter,
                                       int relevance);

// --- the album ------------------------------------------------------------------------------

// True when the trimmed artist, in capitals, is "VARIOUS" or "VARIOUS ARTISTS".
bool IsVariousArtist(const QString& artist);
// The album grid's tracks. Title rule: on a various-artists album (albumArtist, or the switch
// various on), a track with an artist becomes "artist / title"; otherwise a track whose artist
// differs from albumArtist becomes "title - artist". albumArtist is the whole credit of the release.
std::vector<TTrackInfo> MbTrackInfos(const TMbRelease& release, const QString& albumArtist, bool various);
// The credits rows: release relations with both role and name not empty (trimmed), sorted by role
// (stable, letter case ignored) when sort is on.
std::vector<TCreditInfo> MbCredits(const TMbRelease& release, bool sort);

// "jpg", "png", "gif" or "webp" from the image's first bytes; empty for anything else.
QString ImageExtension(const QByteArray& data);

}  // namespace zeb
