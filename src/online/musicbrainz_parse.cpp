/*
 * Reads MusicBrainz web-service XML into a small in-memory element tree, then extracts search
 * results and complete releases from it. It also reads the Cover Art Archive JSON for a single
 * image address and builds the request URLs for the three services. ReadXml turns the bytes into
 * TXml nodes with prefixes dropped, and the helpers look up children by local name, so element
 * order and unknown elements do not matter. ParseMbSearch and ParseMbRelease share the readers for
 * credits, labels, dates and compilations, and FilterMbResults, MbTrackInfos and MbCredits then
 * shape the parsed data for callers. No function keeps state between calls.
 */
#include "online/musicbrainz_parse.h"

#include "workbench/file_mask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

namespace zeb {

namespace {

// The replies are small (a release is a few hundred kilobytes at most), so they are read into a tree
// of elements first; the readers below then ask for elements by their place, in any attribute or
// element order, and skip everything they do not know.
struct TXml {
  QString name;  // local name, any prefix dropped
  // Attributes in document order with prefixes dropped. Attr matches their names ignoring case,
  // while element names must match exactly.
  QList<std::pair<QString, QString>> attrs;
  // Every character run directly inside this element, concatenated, whitespace included, so
  // readers trim it. Text inside child elements belongs to those children.
  QString text;
  // Owned children in document order; the whole tree is freed with its root.
  std::vector<std::unique_ptr<TXml>> kids;

  QString Attr(QStringView key) const {
    for (const auto& [k, v] : attrs)
      if (k.compare(key, Qt::CaseInsensitive) == 0) return v;
    return {};
  }
  // Returns only the first child of that name; repeated siblings need Kids.
  const TXml* Kid(QStringView key) const {
    for (const auto& k : kids)
      if (k->name == key) return k.get();
    return nullptr;
  }
  std::vector<const TXml*> Kids(QStringView key) const {
    std::vector<const TXml*> out;
    for (const auto& k : kids)
      if (k->name == key) out.push_back(k.get());
    return out;
  }
  // The trimmed text of the child element key; empty when there is none.
  QString KidText(QStringView key) const {
    const TXml* k = Kid(key);
    return k ? k->text.trimmed() : QString();
  }
  // Every element named key below this one (not this one), in document order.
  void FindAll(QStringView key, std::vector<const TXml*>& out) const {
    // The recursion is bounded because ReadXml never builds more than kMaxDepth levels.
    for (const auto& k : kids) {
      if (k->name == key) out.push_back(k.get());
      k->FindAll(key, out);
    }
  }
};

QString LocalName(QStringView qualified) {
  // Everything up to the last colon is dropped, so "mb:release" gives "release"; a name without a
  // colon stays as it is.
  const qsizetype colon = qualified.lastIndexOf(u':');
  return (colon >= 0 ? qualified.mid(colon + 1) : qualified).toString();
}

// Nesting deeper than this is no reply of the service; it ends the read as malformed.
constexpr int kMaxDepth = 64;

std::unique_ptr<TXml> ReadXml(const QByteArray& data, QString* error) {
  QXmlStreamReader reader(data);
  // Prefixes are dropped rather than resolved, so that a reply with an undeclared prefix still reads.
  reader.setNamespaceProcessing(false);
  // The root is a nameless node that holds the document's top elements. Each start tag becomes a
  // child of the innermost open element on the stack, and character data goes to that element too.
  auto root = std::make_unique<TXml>();
  std::vector<TXml*> stack{root.get()};
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        // The stack holds the root plus every open element, so a start tag is refused once 64
        // elements are already open. At most 64 levels are read.
        if (stack.size() > kMaxDepth) {
          if (error) *error = QStringLiteral("the reply nests too deep");
          return nullptr;
        }
        auto node = std::make_unique<TXml>();
        node->name = LocalName(reader.qualifiedName());
        for (const QXmlStreamAttribute& a : reader.attributes())
          node->attrs.append({LocalName(a.qualifiedName()), a.value().toString()});
        TXml* raw = node.get();
        stack.back()->kids.push_back(std::move(node));
        stack.push_back(raw);
        break;
      }
      case QXmlStreamReader::EndElement:
        // The root is never popped, so the Characters case always has an element to append to.
        if (stack.size() > 1) stack.pop_back();
        break;
      case QXmlStreamReader::Characters:
        stack.back()->text += reader.text();
        break;
      default:
        break;
    }
  }
  // An error also ends the loop through atEnd. The partial tree is discarded, and the message
  // names the line and the reader's own description.
  if (reader.hasError()) {
    if (error)
      *error = QStringLiteral("malformed reply (line %1: %2)").arg(reader.lineNumber()).arg(reader.errorString());
    return nullptr;
  }
  return root;
}

// The first element named key at the top of the reply or one level below it (<metadata><release>).
const TXml* TopElement(const TXml& root, QStringView key) {
  // For each top element, the element itself is checked before its children, and only then the
  // next top element. This finds both a top-level element and one wrapped in <metadata>.
  for (const auto& top : root.kids) {
    if (top->name == key) return top.get();
    if (const TXml* k = top->Kid(key)) return k;
  }
  return nullptr;
}

// An artist credit: each name credit's credited name (else its artist's name) followed by its join
// phrase as stored. sortNames gets the artists' sort names joined the same way.
QString ArtistCredit(const TXml* credit, QString* sortNames = nullptr) {
  // Example: name credits "A" with join phrase " & " and "B" with none give "A & B". A missing
  // credit gives empty text and an empty sort string.
  QString text, sort;
  if (credit) {
    for (const TXml* nc : credit->Kids(u"name-credit")) {
      const TXml* artist = nc->Kid(u"artist");
      QString name = nc->KidText(u"name");
      if (name.isEmpty() && artist) name = artist->KidText(u"name");
      QString sortName = artist ? artist->KidText(u"sort-name") : QString();
      if (sortName.isEmpty()) sortName = name;
      const QString join = nc->Attr(u"joinphrase");
      text += name + join;
      sort += sortName + join;
    }
  }
  if (sortNames) *sortNames = sort.trimmed();
  return text.trimmed();
}

// The first label with a name among the release's label infos.
QString FirstLabel(const TXml& release) {
  if (const TXml* list = release.Kid(u"label-info-list"))
    for (const TXml* info : list->Kids(u"label-info"))
      if (const TXml* label = info->Kid(u"label"))
        if (const QString name = label->KidText(u"name"); !name.isEmpty()) return name;
  return {};
}

QString FirstEventDate(const TXml& release) {
  // Only the first release event is consulted; its date is empty when that event has none.
  if (const TXml* list = release.Kid(u"release-event-list"))
    if (const TXml* event = list->Kid(u"release-event")) return event->KidText(u"date");
  return {};
}

// The release group's legacy type attribute names "Compilation", or a secondary type does.
bool IsCompilation(const TXml& release) {
  const TXml* group = release.Kid(u"release-group");
  if (!group) return false;
  // The legacy attribute matches if it merely contains the word, while a secondary type must equal
  // it exactly.
  if (group->Attr(u"type").contains(QLatin1String("Compilation"))) return true;
  if (const TXml* list = group->Kid(u"secondary-type-list"))
    for (const TXml* t : list->Kids(u"secondary-type"))
      if (t->text.trimmed() == QLatin1String("Compilation")) return true;
  return false;
}

qint64 Milliseconds(const QString& text) {
  bool ok = false;
  const qint64 ms = text.trimmed().toLongLong(&ok);
  // Non-numbers, zero and negative values all give 0, which ReadTrack treats as an unknown length
  // before trying the recording.
  return ok && ms > 0 ? ms : 0;
}

bool IsWriterOrComposer(const TXml& relation) {
  const QString type = relation.Attr(u"type");
  return type.compare(QLatin1String("writer"), Qt::CaseInsensitive) == 0 ||
         type.compare(QLatin1String("composer"), Qt::CaseInsensitive) == 0;
}

TMbTrack ReadTrack(const TXml& track) {
  // The track's own title, length and artist take precedence. Each falls back to the recording's
  // value only when the track's value is empty or 0.
  TMbTrack t;
  const TXml* recording = track.Kid(u"recording");
  t.sTitle = track.KidText(u"title");
  if (t.sTitle.isEmpty() && recording) t.sTitle = recording->KidText(u"title");
  t.iLengthMs = Milliseconds(track.KidText(u"length"));
  if (t.iLengthMs == 0 && recording) t.iLengthMs = Milliseconds(recording->KidText(u"length"));
  t.sArtist = ArtistCredit(track.Kid(u"artist-credit"));
  if (t.sArtist.isEmpty() && recording) t.sArtist = ArtistCredit(recording->Kid(u"artist-credit"));
  // Writers and composers anywhere in the track: on the recording and on the works it performs.
  std::vector<const TXml*> relations;
  track.FindAll(u"relation", relations);
  for (const TXml* r : relations) {
    if (!IsWriterOrComposer(*r)) continue;
    const TXml* artist = r->Kid(u"artist");
    const QString name = artist ? artist->KidText(u"name") : QString();
    // Each name is kept once, in the order first seen; a relation without an artist name adds
    // nothing.
    if (!name.isEmpty() && !t.composers.contains(name)) t.composers << name;
  }
  return t;
}

// A release-level relation to an artist: an instrument relation's role is its instrument (the
// relation's attributes), any other's its type.
bool ReadCredit(const TXml& relation, TCreditInfo& credit) {
  // False only when there is no artist child, which drops relations to other entities. Example: an
  // instrument relation with attributes "electric" and "guitar" gives the role "electric guitar".
  // Without attributes the role is empty, and MbCredits later drops it.
  const TXml* artist = relation.Kid(u"artist");
  if (!artist) return false;
  credit.sName = artist->KidText(u"name");
  credit.sRole = relation.Attr(u"type");
  if (credit.sRole.compare(QLatin1String("instrument"), Qt::CaseInsensitive) == 0) {
    QStringList attributes;
    if (const TXml* list = relation.Kid(u"attribute-list"))
      for (const TXml* a : list->Kids(u"attribute"))
        if (const QString v = a->text.trimmed(); !v.isEmpty()) attributes << v;
    credit.sRole = attributes.join(u' ');
  }
  return true;
}

QString UrlBase(const QString& server) {
  // Trims whitespace and every trailing slash, so the fixed paths below can each begin with "/".
  QString base = server.trimmed();
  while (base.endsWith(u'/')) base.chop(1);
  return base;
}

}  // namespace

QString TMbResult::TitleLine() const {
  // Example: title "X", date "2001", label "L" and a compilation give "X  (2001)  [L],
  // Compilation". Two spaces always follow the title.
  QString line = sTitle + QStringLiteral("  ");
  if (!sDate.isEmpty()) line += u'(' + sDate + QStringLiteral(")  ");
  if (!sLabel.isEmpty()) line += u'[' + sLabel + u']';
  if (bCompilation) line += QStringLiteral(", Compilation");
  return line;
}

QString MbQueryPhrase(const QString& album) {
  // Each special character of the search query syntax is escaped with a backslash inside a quoted
  // release phrase, so "AC/DC: Live" becomes release:"AC\/DC\: Live".
  static const QString kSpecial = QStringLiteral("+-&|!(){}[]^\"~*?:\\/");
  QString out = QStringLiteral("release:\"");
  for (const QChar c : album.trimmed()) {
    if (kSpecial.contains(c)) out += u'\\';
    out += c;
  }
  return out + u'"';
}

QUrl MbSearchUrl(const QString& mbServer, const QString& album, int limit) {
  // The phrase is percent-encoded here and joined as encoded bytes in strict mode, so the escapes
  // reach the server as built. The limit is at least 1.
  const QByteArray query = QUrl::toPercentEncoding(MbQueryPhrase(album));
  return QUrl::fromEncoded(UrlBase(mbServer).toUtf8() + "/ws/2/release/?query=" + query +
                               "&limit=" + QByteArray::number(std::max(1, limit)),
                           QUrl::StrictMode);
}

QUrl MbLookupUrl(const QString& mbServer, const QString& releaseId) {
  // The id is inserted as given; TMusicBrainz::Lookup checks it with IsMbid first. The inc list
  // requests the relations that ReadTrack and ReadCredit read.
  return QUrl(UrlBase(mbServer) + QStringLiteral("/ws/2/release/") + releaseId +
              QStringLiteral("?inc=labels+recordings+artist-credits+artist-rels+recording-rels+"
                             "recording-level-rels+work-rels+work-level-rels"));
}

QUrl CaaUrl(const QString& caaServer, const QString& releaseId) {
  return QUrl(UrlBase(caaServer) + QStringLiteral("/release/") + releaseId + u'/');
}

QUrl AsinImageUrl(const QString& asinServer, const QString& asin) {
  // The trimmed ASIN is percent-encoded into a single path segment.
  return QUrl(UrlBase(asinServer) + QStringLiteral("/images/P/") +
              QString::fromLatin1(QUrl::toPercentEncoding(asin.trimmed())) + QStringLiteral(".jpg"));
}

bool IsMbid(const QString& id) {
  // Only the length and the characters are checked: 36 hex digits or dashes in any position, in
  // either letter case.
  if (id.size() != 36) return false;
  return std::all_of(id.begin(), id.end(), [](QChar c) {
    return c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  });
}

bool ParseMbSearch(const QByteArray& xml, std::vector<TMbResult>& results, QString* error) {
  // Cleared first, so results stay empty on failure. A list without releases is a success with no
  // results, and a missing or non-numeric score reads as 0.
  results.clear();
  const std::unique_ptr<TXml> root = ReadXml(xml, error);
  if (!root) return false;
  const TXml* list = TopElement(*root, u"release-list");
  if (!list) {
    if (error) *error = QStringLiteral("the reply holds no release list");
    return false;
  }
  for (const TXml* release : list->Kids(u"release")) {
    TMbResult r;
    r.sId = release->Attr(u"id");
    r.iScore = release->Attr(u"score").trimmed().toInt();
    r.sTitle = release->KidText(u"title");
    r.sArtist = ArtistCredit(release->Kid(u"artist-credit"));
    r.bCompilation = IsCompilation(*release);
    r.sDate = FirstEventDate(*release);
    r.sLabel = FirstLabel(*release);
    results.push_back(std::move(r));
  }
  return true;
}

bool ParseMbRelease(const QByteArray& xml, TMbRelease& release, QString* error) {
  // Reset first, so the release stays empty on failure. The date falls back to the first event's
  // date, and sYear is its first four characters, so "1999-05-01" gives "1999" and no date gives
  // "".
  release = {};
  const std::unique_ptr<TXml> root = ReadXml(xml, error);
  if (!root) return false;
  const TXml* r = TopElement(*root, u"release");
  if (!r) {
    if (error) *error = QStringLiteral("the reply holds no release");
    return false;
  }
  release.sId = r->Attr(u"id");
  release.sTitle = r->KidText(u"title");
  release.sArtist = ArtistCredit(r->Kid(u"artist-credit"), &release.sSortName);
  if (const TXml* text = r->Kid(u"text-representation")) release.sLanguage = text->KidText(u"language");
  release.sDate = r->KidText(u"date");
  if (release.sDate.isEmpty()) release.sDate = FirstEventDate(*r);
  release.sYear = release.sDate.left(4);
  release.sAsin = r->KidText(u"asin");
  if (const TXml* caa = r->Kid(u"cover-art-archive"))
    release.bArtwork = caa->KidText(u"artwork").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  release.sLabel = FirstLabel(*r);
  release.bCompilation = IsCompilation(*r);
  // Tracks of all media follow one another, with each medium's track list before its data track
  // list.
  if (const TXml* media = r->Kid(u"medium-list"))
    for (const TXml* medium : media->Kids(u"medium"))
      for (const TXml* list : {medium->Kid(u"track-list"), medium->Kid(u"data-track-list")})
        if (list)
          for (const TXml* track : list->Kids(u"track")) release.tracks.push_back(ReadTrack(*track));
  // Only relation lists directly under the release become credits; track-level relations are read
  // by ReadTrack as composers.
  for (const TXml* list : r->Kids(u"relation-list"))
    for (const TXml* relation : list->Kids(u"relation")) {
      TCreditInfo credit;
      if (ReadCredit(*relation, credit)) release.relations.push_back(credit);
    }
  return true;
}

QString ParseCaaFront(const QByteArray& json) {
  // Invalid JSON or a reply without images gives an empty address.
  const QJsonArray images = QJsonDocument::fromJson(json).object().value(QLatin1String("images")).toArray();
  if (images.isEmpty()) return {};
  // The first image flagged front wins, otherwise the first image. Among its thumbnails "large"
  // comes first, then "500", and the full image address is the last resort.
  QJsonObject chosen = images.first().toObject();
  for (const QJsonValue& v : images)
    if (v.toObject().value(QLatin1String("front")).toBool()) {
      chosen = v.toObject();
      break;
    }
  const QJsonObject thumbs = chosen.value(QLatin1String("thumbnails")).toObject();
  for (const QString& key : {QStringLiteral("large"), QStringLiteral("500")})
    if (const QString url = thumbs.value(key).toString(); !url.isEmpty()) return url;
  return chosen.value(QLatin1String("image")).toString();
}

std::vector<TMbResult> FilterMbResults(const std::vector<TMbResult>& results, const QString& artistFilter,
                                       int relevance) {
  // The filter is trimmed and wrapped in "*", so "Beat" keeps "The Beatles". An empty filter skips
  // the artist test, but the relevance threshold still applies.
  const QString filter = artistFilter.trimmed();
  const QString mask = u'*' + filter + u'*';
  std::vector<TMbResult> kept;
  for (const TMbResult& r : results) {
    if (!filter.isEmpty() && !MatchesMask(r.sArtist, mask)) continue;
    if (r.iScore < relevance) continue;
    kept.push_back(r);
  }
  return kept;
}

bool IsVariousArtist(const QString& artist) {
  // Only "VARIOUS" and "VARIOUS ARTISTS", after trimming and upper-casing, count.
  const QString a = artist.trimmed().toUpper();
  return a == QLatin1String("VARIOUS") || a == QLatin1String("VARIOUS ARTISTS");
}

std::vector<TTrackInfo> MbTrackInfos(const TMbRelease& release, const QString& albumArtist, bool various) {
  const QString album = albumArtist.trimmed();
  const bool variousAlbum = various || IsVariousArtist(album);
  std::vector<TTrackInfo> out;
  // Tracks without a title are skipped. On a various album, artist "A" and title "T" give "A / T".
  // Otherwise a track artist differing from the album artist (letter case counts) gives "T - A",
  // and an empty or equal artist gives "T".
  for (const TMbTrack& t : release.tracks) {
    if (t.sTitle.isEmpty()) continue;
    TTrackInfo info;
    const QString artist = t.sArtist.trimmed();
    if (variousAlbum && !artist.isEmpty()) info.sTitle = artist + QStringLiteral(" / ") + t.sTitle;
    else if (!artist.isEmpty() && artist != album) info.sTitle = t.sTitle + QStringLiteral(" - ") + artist;
    else info.sTitle = t.sTitle;
    // Whole seconds, truncated: 241999 ms gives "241".
    info.sDuration = QString::number(t.iLengthMs / 1000);
    info.sComposer = t.composers.join(u'/');
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<TCreditInfo> MbCredits(const TMbRelease& release, bool sort) {
  std::vector<TCreditInfo> out;
  // Credits with a blank role or name are dropped. The sort is stable, so credits of one role
  // (ignoring case) keep their reply order.
  for (const TCreditInfo& c : release.relations)
    if (!c.sRole.trimmed().isEmpty() && !c.sName.trimmed().isEmpty()) out.push_back(c);
  if (sort)
    std::stable_sort(out.begin(), out.end(), [](const TCreditInfo& a, const TCreditInfo& b) {
      return a.sRole.compare(b.sRole, Qt::CaseInsensitive) < 0;
    });
  return out;
}

QString ImageExtension(const QByteArray& data) {
  // The format is told only by the leading signature bytes. WebP also needs its tag at bytes
  // 8..11, hence the size test.
  if (data.startsWith("\xFF\xD8\xFF")) return QStringLiteral("jpg");
  if (data.startsWith("\x89PNG\r\n\x1A\n")) return QStringLiteral("png");
  if (data.startsWith("GIF87a") || data.startsWith("GIF89a")) return QStringLiteral("gif");
  if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") return QStringLiteral("webp");
  return {};
}

}  // namespace zeb
