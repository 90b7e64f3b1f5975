/*
 * Pure conversions for the CDDB exchange: tables of contents built from track durations or from a
 * READ TOC reply, the disc id and query text computed from one, server entries parsed into host,
 * port and description, HTTP base URLs and hello parameters, and reply text split into lines,
 * status codes, match lists and album entries. Only HelloHost reads the settings. ParseAlbum
 * passes over the same lines twice, once for the KEY=value fields and once for the frame-offset
 * comment block that yields the durations.
 */
#include "online/freedb_parse.h"

#include "app/base/codec.h"
#include "app/base/comma_text.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"

#include <QUrl>

#include <cmath>
#include <cstring>

namespace zeb {

namespace {

// Frames at 75 per second split into whole seconds and the remainder, e.g. 4650 frames is 62 s and
// 0 frames.
TCdTocEntry EntryAt(std::int64_t frames, bool audio) {
  return {int(frames / 75), std::uint8_t(frames % 75), audio};
}

// Sum of the decimal digits, e.g. 142 gives 7; zero or a negative number gives 0.
int DigitSum(int n) {
  int sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

// Text before the first blank (and the rest after it, both untrimmed).
QString TakeWord(QString& rest) {
  const qsizetype blank = rest.indexOf(u' ');
  QString word = blank < 0 ? rest : rest.left(blank);
  rest = blank < 0 ? QString() : rest.mid(blank + 1);
  return word;
}

QString TrimBelow33(const QString& s) {
  // Code points below 33 count as blanks here, so control characters at either end are stripped as
  // well.
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() < 33) ++b;
  while (e > b && s[e - 1].unicode() < 33) --e;
  return s.mid(b, e - b);
}

bool StartsWithNoCase(const QString& line, QLatin1String word) { return line.startsWith(word, Qt::CaseInsensitive); }

// EXTD and EXTT values write line breaks as the two characters "\n".
QString CommentValue(const QString& joined) {
  QString v = HtmlDecode(joined, false);
  // The match ignores case, so "\N" also becomes a CRLF.
  v.replace(QLatin1String("\\n"), QLatin1String("\r\n"), Qt::CaseInsensitive);
  return v;
}

}  // namespace

std::optional<TCdToc> TocFromDurations(const QStringList& durations) {
  // Takes 1 to kMaxTracks durations; an empty list or one that is too long gives nothing.
  if (durations.isEmpty() || durations.size() > TCdToc::kMaxTracks) return std::nullopt;
  TCdToc toc;
  // The first track starts at 150 frames, e.g. durations 60 and 90.5 give starts 150 and 4650 and
  // a lead-out at 11438, since 90.5 * 75 = 6787.5 rounds to 6788.
  std::int64_t address = 150;
  int i = 0;
  for (const QString& text : durations) {
    // Each entry is written before its duration is added, so it holds the track's start; a
    // duration that fails to parse leaves the next track at the same address.
    toc.Entries[i++] = EntryAt(address, true);
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    // nearbyint rounds half to even in the default rounding mode; absurd values count as 0 so the
    // addresses stay within a 32-bit frame count.
    if (ok && std::isfinite(seconds) && seconds > 0 && seconds < 1e7) address += std::int64_t(std::nearbyint(seconds * 75));
  }
  // The lead-out goes after the last track and is never marked audio.
  toc.Entries[i] = EntryAt(address, false);
  toc.TrackCount = std::uint8_t(durations.size());
  return toc;
}

std::optional<TCdToc> TocFromMmcReply(const QByteArray& reply) {
  // Needs at least the 4-byte header: length, first and last track.
  if (reply.size() < 4) return std::nullopt;
  const auto byte = [&](qsizetype i) { return std::uint8_t(reply[i]); };
  const int first = byte(2), last = byte(3);
  if (first < 1 || last < first || last > TCdToc::kMaxTracks) return std::nullopt;
  const int count = last - first + 1;
  // The length field counts the bytes after itself; the reply holds no more than either says.
  const qsizetype held = std::min<qsizetype>(reply.size(), 2 + ((byte(0) << 8) | byte(1)));
  // One 8-byte descriptor per track plus the lead-out follows the header, e.g. 10 tracks need 4 +
  // 88 = 92 bytes.
  if (held < 4 + 8 * qsizetype(count + 1)) return std::nullopt;
  TCdToc toc;
  toc.TrackCount = std::uint8_t(count);
  for (int i = 0; i <= count; ++i) {
    const qsizetype d = 4 + 8 * i;
    const int minute = byte(d + 5), second = byte(d + 6), frame = byte(d + 7);
    // Bytes 5 to 7 of a descriptor are minute, second and frame; any second above 59 or frame
    // above 74 rejects the whole reply.
    if (second > 59 || frame > 74) return std::nullopt;
    // A clear 0x04 bit of the control byte marks audio; the lead-out is always stored as not
    // audio.
    toc.Entries[i] = {minute * 60 + second, std::uint8_t(frame), i < count && (byte(d + 1) & 0x04) == 0};
  }
  return toc;
}

std::uint32_t DiscId(const TCdToc& toc) {
  std::uint32_t n = 0;
  // n sums the digits of each track's start second; t is the length in whole seconds from the
  // first start to the lead-out.
  for (int i = 0; i < toc.TrackCount; ++i) n += DigitSum(toc.Entries[i].Seconds);
  const std::uint32_t t = std::uint32_t(toc.Entries[toc.TrackCount].Seconds - toc.Entries[0].Seconds);
  // n mod 255 fills the top byte, t the middle 16 bits and the track count the low byte, e.g. n
  // 30, t 3600 and 12 tracks give 1e0e100c.
  return ((n % 255) << 24) | ((t & 0xffff) << 8) | toc.TrackCount;
}

QString QueryText(const TCdToc& toc) {
  // The id in 8 lowercase hex digits, the count, each start as a frame offset, then the lead-out
  // in seconds; the 60 and 90.5 s example gives "0a009602 2 150 4650 152".
  QString text = QStringLiteral("%1 %2").arg(DiscId(toc), 8, 16, QLatin1Char('0')).arg(toc.TrackCount);
  for (int i = 0; i < toc.TrackCount; ++i)
    text += u' ' + QString::number(std::int64_t(toc.Entries[i].Seconds) * 75 + toc.Entries[i].Frames);
  text += u' ' + QString::number(toc.Entries[toc.TrackCount].Seconds);
  return text;
}

TFreedbServer ParseServerEntry(const QString& entry) {
  TFreedbServer server;
  QString text = entry.trimmed();
  // Both schemes are tried in turn; the one matched is kept without its "://".
  for (const char* scheme : {"http://", "https://"}) {
    if (StartsWithNoCase(text, QLatin1String(scheme))) {
      server.scheme = QString::fromLatin1(scheme).chopped(3);
      text = text.mid(qsizetype(std::strlen(scheme)));
    }
  }
  // An entry that is empty, or only a scheme, yields the default host.
  if (text.isEmpty()) {
    server.host = kGnudbHost;
    server.description = QStringLiteral("gnudb server");
    return server;
  }
  const qsizetype colon = text.indexOf(u':');
  // The "@" is searched only after the colon, e.g. "host:8880@desc" gives host "host", port 8880
  // and description "desc", while "host@desc" has no port.
  const qsizetype at = text.indexOf(u'@', colon < 0 ? 0 : colon);
  server.host = colon < 0 ? (at < 0 ? text : text.left(at)) : text.left(colon);
  if (colon >= 0) {
    bool ok = false;
    const int port = text.mid(colon + 1, at < 0 ? -1 : at - colon - 1).trimmed().toInt(&ok);
    // A port outside 1..65535 or not a number keeps the struct's default and leaves portGiven
    // false.
    if (ok && port > 0 && port < 65536) {
      server.port = port;
      server.portGiven = true;
    }
  }
  if (at >= 0) server.description = text.mid(at + 1);
  return server;
}

QStringList ServerEntries(const QString& serverListSetting) {
  QStringList entries;
  // Blank entries are dropped; a list left empty gets one default entry, so callers may always
  // take entry 0.
  for (const QString& e : FromCommaText(serverListSetting))
    if (!e.trimmed().isEmpty()) entries << e;
  if (entries.isEmpty()) entries << kGnudbHost + QStringLiteral(":8880@gnudb server");
  return entries;
}

QString FreedbBaseUrl(const TFreedbServer& server, const QString& cgiPath) {
  QString host = server.host;
  // The port is put into the URL only when both a scheme and a port were given, so a plain
  // "host:8880" entry does not send HTTP to its CDDBP port.
  if (!server.scheme.isEmpty() && server.portGiven) host += u':' + QString::number(server.port);
  QString url = host + u'/' + cgiPath + u'?';
  while (url.contains(QLatin1String("//"))) url.replace(QLatin1String("//"), QLatin1String("/"));
  while (url.contains(QLatin1String("??"))) url.replace(QLatin1String("??"), QLatin1String("?"));
  // Doubled slashes and question marks are collapsed before the scheme is added, so its "://"
  // survives; without a scheme the URL uses https.
  return (server.scheme.isEmpty() ? QStringLiteral("https") : server.scheme) + QLatin1String("://") + url;
}

QString HelloHost() {
  const QString host = QUrl(gVars().onl_ProjectUrl).host();
  // Falls back to "localhost" when the project URL setting has no host.
  return host.isEmpty() ? QStringLiteral("localhost") : host;
}

QString HelloParams(const QString& level) {
  return QStringLiteral("&hello=pelnoth+") + HelloHost() + QStringLiteral("+Zebtagger+0.8x&proto=") + level;
}

QString DecodeReply(QByteArrayView bytes, const QString& level) {
  return level == u"5" ? DecodeAnsi(bytes) : QString::fromUtf8(bytes);
}

QStringList ReplyLines(QByteArrayView bytes, const QString& level) {
  QStringList lines = DecodeReply(bytes, level).split(u'\n');
  // A trailing newline leaves an empty last item, which is dropped; a CR before each LF is
  // chopped.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (QString& line : lines)
    if (line.endsWith(u'\r')) line.chop(1);
  return lines;
}

int ReplyCode(const QString& line) {
  bool ok = false;
  const int code = line.left(3).toInt(&ok);
  // -999 marks a line whose first three characters are not a number, or a line shorter than three,
  // e.g. "21".
  return ok && line.size() >= 3 ? code : -999;
}

std::vector<TFreeDbResults> ParseResultLines(const QStringList& lines) {
  std::vector<TFreeDbResults> results;
  for (const QString& raw : lines) {
    // Each line reads "category id artist / album", e.g. "rock 7a0b5c09 A / B" gives rock,
    // 7a0b5c09, A and B; without a slash the whole rest is the album.
    QString rest = TrimBelow33(raw);
    if (rest.isEmpty() || rest == u".") continue;
    TFreeDbResults r;
    r.sCat = TakeWord(rest).trimmed();
    r.sID = TakeWord(rest);
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0) {
      r.sAlb = rest.trimmed();
    } else {
      r.sArt = rest.left(slash).trimmed();
      r.sAlb = rest.mid(slash + 1).trimmed();
    }
    results.push_back(r);
  }
  return results;
}

TFreedbAlbum ParseAlbum(const QStringList& lines) {
  TFreedbAlbum album;
  // Long values continue on further lines split at any character, blanks included, so the pieces are
  // joined as they stand and the whole value is trimmed once.
  QString title, comment;
  QStringList trackTitles;
  std::vector<QString> trackComments;
  QString lastTrackNumber;
  bool haveTrack = false;
  // Repeated keys are joined; a TTITLE whose number equals the previous one continues that title
  // and a new number starts the next, so titles are kept in order of appearance, not by number.
  for (const QString& line : lines) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) continue;
    const QString value = line.mid(eq + 1);
    if (StartsWithNoCase(line, QLatin1String("DTITLE="))) {
      title += value;
    } else if (StartsWithNoCase(line, QLatin1String("DYEAR="))) {
      album.Year = value.trimmed();
    } else if (StartsWithNoCase(line, QLatin1String("DGENRE="))) {
      album.Genre = HtmlDecode(value, false);
    } else if (StartsWithNoCase(line, QLatin1String("TTITLE"))) {
      // The text between "TTITLE" and "=" is the track number.
      const QString number = line.mid(6, eq - 6).trimmed();
      if (haveTrack && number == lastTrackNumber) {
        trackTitles.last() += value;
      } else {
        trackTitles << value;
        haveTrack = true;
      }
      lastTrackNumber = number;
    } else if (StartsWithNoCase(line, QLatin1String("EXTD"))) {
      comment += value;
    } else if (StartsWithNoCase(line, QLatin1String("EXTT"))) {
      bool ok = false;
      const int n = line.mid(4, eq - 4).trimmed().toInt(&ok);
      // Numbers outside 0..999 are skipped, which bounds the resize below.
      if (!ok || n < 0 || n >= 1000) continue;
      if (trackComments.size() <= size_t(n)) trackComments.resize(size_t(n) + 1);
      trackComments[size_t(n)] += value;
    }
  }
  album.Comment = CommentValue(comment);
  for (qsizetype i = 0; i < trackTitles.size(); ++i) {
    TFreeDbTracks track;
    track.sTitle = HtmlDecode(trackTitles[i], false);
    // Comments pair with titles by index; comments past the last title are dropped.
    if (size_t(i) < trackComments.size()) track.sComment = CommentValue(trackComments[size_t(i)]);
    album.Tracks.push_back(track);
  }
  // The title splits at its first slash, the artist before it and the album after; without a slash
  // everything is the artist and Album stays empty.
  const qsizetype slash = title.indexOf(u'/');
  album.Artist = HtmlDecode(slash < 0 ? title : title.left(slash), false);
  if (slash >= 0) album.Album = HtmlDecode(title.mid(slash + 1), false);

  // Durations from the frame offsets and the disc length in the comment block.
  const size_t count = album.Tracks.size();
  std::vector<std::int64_t> offsets(count + 1, 0);
  std::int64_t discLength = 0;
  bool inOffsets = false;
  size_t filled = 0;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (!inOffsets) {
      // Lines are skipped up to the offsets header; after it each "#" line gives one offset until
      // "# DISC LENGTH:" or a line without "#".
      inOffsets = line.compare(QLatin1String("# TRACK FRAME OFFSETS:"), Qt::CaseInsensitive) == 0;
      continue;
    }
    if (StartsWithNoCase(line, QLatin1String("# DISC LENGTH:"))) {
      QString rest = line.mid(14).trimmed();
      discLength = TakeWord(rest).toLongLong();
      break;
    }
    if (!line.startsWith(u'#')) break;
    // Offsets past the track count are ignored, and missing ones stay 0.
    if (filled < count) offsets[filled++] = line.mid(1).trimmed().toLongLong();
  }
  for (size_t i = 0; i < count; ++i) {
    // A track lasts until the next offset, in seconds; the last runs to the disc length in seconds
    // plus one, e.g. offsets 150 and 4650 with length 152 give 60 s and 152 - 62 + 1 = 91 s.
    album.Tracks[i].iDuration = i + 1 < count ? double(offsets[i + 1] - offsets[i]) / 75
                                              : double(discLength) - double(offsets[i]) / 75 + 1;
  }
  return album;
}

}  // namespace zeb
