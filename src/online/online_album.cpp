/*
 * Turns the online panel's album into grid texts, tag values, a row order and cue or file-name
 * texts. Every duration is read through OnlineDurationValue and OnlineDurationSeconds, and the
 * grid texts, the duration warning, the auto sort and the cue sheet all use them. ApplyOnlineTrack
 * writes one album track into a tag through SetValue, then splits various-artists titles with
 * SplitVariousTitle.
 */
#include "online/online_album.h"

#include "app/base/text_transforms.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zeb {

// Row r of the extra grid, album.extra[r], goes into field r of this table, so both must keep the
// same length and order.
const std::array<int, 15>& OnlineExtraFields() {
  static const std::array<int, 15> fields{fldTones,       fldStyles,          fldSituation, fldType,
                                          fldPublisher,   fldAlbumArtist,     fldSortAlbumArtist,
                                          fldSortArtist,  fldSortAlbum,       fldLanguage,
                                          fldCompilation, fldDiscNumber,      fldOrigAlbum,
                                          fldOrigYear,    fldMediaType};
  return fields;
}

// ---- texts of the album grid ----------------------------------------------------------------------

double OnlineDurationValue(const QString& cell) {
  // Every "," is read as the point, so "200,5" gives 200.5; text that is no number, a non-finite
  // result, zero or a negative value gives 0, which callers take as unknown.
  QString t = cell.trimmed();
  t.replace(u',', u'.');
  bool ok = false;
  const double d = t.toDouble(&ok);
  return ok && std::isfinite(d) && d > 0 ? d : 0.0;
}

int OnlineDurationSeconds(const QString& cell) {
  const double d = OnlineDurationValue(cell);
  // The cap comes before the conversion so a huge value cannot overflow int; for example 200.5
  // rounds to 200 and 201.5 to 202.
  if (d >= 1e9) return 1000000000;
  return int(std::nearbyint(d));  // the default rounding mode rounds half to even
}

QString OnlineNumberText(const QString& cell, int row) {
  const QString t = cell.trimmed();
  bool isNumber = false;
  // Only a whole number counts, so a cell "5" on row 7 shows "  7", while "5a" or "1.5" is shown
  // as stored, untrimmed.
  t.toLongLong(&isNumber);
  if (t.isEmpty() || isNumber) return QString::number(row).rightJustified(3, u' ');
  return cell;
}

QString OnlineDurationText(const QString& cell) {
  const int s = OnlineDurationSeconds(cell);
  // For example "200.5" rounds to 200 s and shows "03:20"; 6000 s shows "100:00", since minutes
  // are not wrapped into hours.
  return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'));
}

// The clamp keeps the int64 result inside 0..1e9 so the cast to int cannot overflow.
int RowDurationSeconds(const QString& dur) { return int(std::clamp<std::int64_t>(DurationValue(dur.trimmed()), 0, 1000000000)); }

// ---- matching -------------------------------------------------------------------------------------

bool OnlineSoundsAlike(const QString& x, const QString& y) {
  if (x.isEmpty() || y.isEmpty()) return false;
  const int n = int(std::min(x.size(), y.size()));
  return Soundex(x, n) == Soundex(y, n);
}

QString MatchTitle(const QString& albumTitle) {
  const qsizetype slash = albumTitle.indexOf(u'/');
  return slash < 0 ? albumTitle : albumTitle.mid(slash + 1).trimmed();
}

int FindAlikeTrack(const std::vector<TOnlineTrack>& tracks, const QString& rowTitle, int from) {
  for (int j = std::max(0, from); j < int(tracks.size()); ++j)
    if (OnlineSoundsAlike(rowTitle, MatchTitle(tracks[std::size_t(j)].title).toUpper())) return j;
  return -1;
}

int FindContainingTrack(const std::vector<TOnlineTrack>& tracks, const QString& rowTitle, int from) {
  // An empty rowTitle would be contained in every title, so it finds nothing instead.
  if (rowTitle.isEmpty()) return -1;
  const QString wanted = rowTitle.toUpper();
  for (int j = std::max(0, from); j < int(tracks.size()); ++j)
    if (tracks[std::size_t(j)].title.toUpper().contains(wanted)) return j;
  return -1;
}

QString RowMatchText(const QString& title, const QString& file) {
  const QString t = title.trimmed();
  if (!t.isEmpty()) return t.toUpper();
  return FileNameWithoutExt(file, false).toUpper();
}

// ---- various artists ------------------------------------------------------------------------------

TVariousSplit SplitVariousTitle(const QString& title) {
  TVariousSplit out;
  // " / " wins over " - " wherever each stands: "A - B / C" gives artist "A - B" and title "C".
  // Both separators are three characters long, hence p + 3.
  qsizetype p = title.indexOf(QLatin1String(" / "));
  if (p < 0) p = title.indexOf(QLatin1String(" - "));
  if (p < 0) return out;
  out.found = true;
  out.artist = title.left(p).trimmed();
  out.title = title.mid(p + 3).trimmed();
  return out;
}

// ---- applying to a tag -----------------------------------------------------------------------------

QString CreditsText(const std::vector<std::pair<QString, QString>>& credits) {
  // For example ("Producer", "X") and ("", "Y") give "Producer=X; =Y;"; an empty list gives an
  // empty text.
  QString text;
  for (const auto& [role, name] : credits) {
    text += role.isEmpty() ? QStringLiteral(" ") : role;
    text += u'=';
    text += name.isEmpty() ? QStringLiteral(" ") : name;
    text += u';';
  }
  return text;
}

namespace {

void SetValue(TUNItag& tag, int field, const QString& value, bool clearOnline) {
  // A value of only blanks counts as empty. It clears the field when clearOnline is on and leaves
  // the value as read otherwise; a real value is written untrimmed.
  if (!value.trimmed().isEmpty()) tag.FieldSet(field, value);
  else if (clearOnline) tag.FieldSet(field, QString());
}

}  // namespace

void ApplyOnlineTrack(TUNItag& tag, const TOnlineAlbum& album, int t, const TOnlineApplyOptions& o) {
  const bool hasTrack = t >= 1 && t <= int(album.tracks.size());
  const TOnlineTrack* track = hasTrack ? &album.tracks[std::size_t(t - 1)] : nullptr;
  // The trim drops the padding OnlineNumberText adds, so row 7 with an empty number cell writes
  // "7".
  if (track && o.use[ouTrack]) SetValue(tag, fldTrack, OnlineNumberText(track->number, t).trimmed(), o.clearOnline);
  if (o.use[ouArtist]) SetValue(tag, fldArtist, album.artist, o.clearOnline);
  if (track && o.use[ouTitle]) SetValue(tag, fldTitle, track->title, o.clearOnline);
  if (o.use[ouAlbum]) SetValue(tag, fldAlbum, album.album, o.clearOnline);
  if (o.use[ouGenre]) SetValue(tag, fldGenre, album.genre, o.clearOnline);
  if (o.use[ouYear]) SetValue(tag, fldYear, album.year, o.clearOnline);
  if (o.use[ouComment]) SetValue(tag, fldComment, album.comment, o.clearOnline);
  if (track && o.use[ouComposer]) SetValue(tag, fldComposer, track->composer, o.clearOnline);
  if (o.use[ouCredits]) SetValue(tag, fldInvolvedPeople, CreditsText(album.credits), o.clearOnline);
  if (o.use[ouExtra])
    for (std::size_t r = 0; r < album.extra.size(); ++r) SetValue(tag, OnlineExtraFields()[r], album.extra[r], o.clearOnline);

  // This reads the tag after the groups above, so the artist tested is the album artist when
  // ouArtist is on, else the file's own; the split works on the title as it now stands in the tag.
  if (IsVariousArtist(tag.FieldGet(fldArtist)) || o.variousSwitch) {
    const TVariousSplit split = SplitVariousTitle(tag.FieldGet(fldTitle));
    if (split.found) {
      // Each part is written only when its group is in use; with varKeepArtist the whole "artist /
      // title" stays as the title.
      if (o.varArtists && o.use[ouArtist]) tag.FieldSet(fldArtist, split.artist);
      if (!o.varKeepArtist && o.use[ouTitle]) tag.FieldSet(fldTitle, split.title);
    }
  }
}

QString DurationMismatch(const TOnlineTrack& track, const QString& rowDur, const QString& file, int durDif) {
  if (durDif <= 0) return QString();
  const int a = OnlineDurationSeconds(track.duration);
  const int b = RowDurationSeconds(rowDur);
  // For example, album 200 s, row 195 s and durDif 3 give a gap of 5, so the text is rowDur and
  // file, a dashed line, "200 - " and the title, then "~5 sec". An unknown duration on either side
  // gives nothing.
  if (a <= 0 || b <= 0 || std::abs(a - b) <= durDif) return QString();
  return rowDur + QStringLiteral(" - ") + file + QStringLiteral("\r\n-------\r\n") + QString::number(a) +
         QStringLiteral(" - ") + track.title + QStringLiteral("\r\n~") + QString::number(std::abs(a - b)) +
         QStringLiteral(" sec");
}

// ---- sorting by duration ------------------------------------------------------------------------------

namespace {
// The number is zero-padded but never cut, unlike TwoDigits, so 123 gives "123".
QString Padded2(int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')); }
}  // namespace

std::vector<TSortSlot> AutoSortOrder(const std::vector<TOnlineTrack>& tracks, const std::vector<int>& rowSeconds,
                                     const std::vector<bool>& rowIsDummy) {
  const int nTracks = int(tracks.size()), nRows = int(rowSeconds.size());
  std::vector<int> trackOfRow(std::size_t(nRows), -1), rowOfTrack(std::size_t(nTracks), -1), diff(std::size_t(nTracks), 0);
  std::vector<int> trackSeconds;
  for (const TOnlineTrack& t : tracks) trackSeconds.push_back(OnlineDurationSeconds(t.duration));
  // The match is greedy by difference. In pass d, tracks in album order each take the first free
  // row exactly d seconds away, so closer pairs are made first. For example, with tracks of 180
  // and 240 s and rows of 241, 178 and 300 s, at d = 1 track 2 takes row 0, at d = 2 track 1 takes
  // row 1, and row 2 is left.
  for (int d = 0; d <= 20; ++d) {
    for (int j = 0; j < nTracks; ++j) {
      if (rowOfTrack[std::size_t(j)] >= 0) continue;
      for (int k = 0; k < nRows; ++k) {
        if (trackOfRow[std::size_t(k)] >= 0 || std::abs(trackSeconds[std::size_t(j)] - rowSeconds[std::size_t(k)]) != d) continue;
        trackOfRow[std::size_t(k)] = j;
        rowOfTrack[std::size_t(j)] = k;
        diff[std::size_t(j)] = d;
        break;
      }
    }
  }
  // rowIsDummy may be shorter than the rows; rows past its end count as real.
  auto dummy = [&](int k) { return k < int(rowIsDummy.size()) && rowIsDummy[std::size_t(k)]; };
  std::vector<int> spare;  // dummy rows that took no track, in list order
  for (int k = 0; k < nRows; ++k)
    if (trackOfRow[std::size_t(k)] < 0 && dummy(k)) spare.push_back(k);
  std::size_t nextSpare = 0;
  std::vector<TSortSlot> order;
  for (int j = 0; j < nTracks; ++j) {
    const int k = rowOfTrack[std::size_t(j)];
    if (k >= 0) {
      // The result holds track number and difference, e.g. "01~2" for track 1 placed 2 s off.
      order.push_back({k, Padded2(j + 1) + u'~' + QString::number(diff[std::size_t(j)])});
    } else {
      const int filler = nextSpare < spare.size() ? spare[nextSpare++] : -1;
      order.push_back({filler, Padded2(j + 1) + QStringLiteral("~-")});
    }
  }
  // Real rows without a track come next, then the spare dummies not used as fillers, so each given
  // row appears exactly once.
  for (int k = 0; k < nRows; ++k)
    if (trackOfRow[std::size_t(k)] < 0 && !dummy(k)) order.push_back({k, QStringLiteral("000~?")});
  for (; nextSpare < spare.size(); ++nextSpare) order.push_back({spare[nextSpare], QStringLiteral("000~?")});
  return order;
}

// ---- cue sheets, clipboard and names ----------------------------------------------------------------

namespace {
QString WithoutControls(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text)
    if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) out += c;
  return out;
}
}  // namespace

QString CueText(const QString& text) {
  QString t = WithoutControls(text);
  t.replace(u'"', u'\'');
  return t;
}

QString CueIndexTime(qint64 ms) {
  ms = std::max<qint64>(ms, 0);
  const qint64 s = ms / 1000;
  const qint64 hundredths = (ms % 1000) / 10;
  // The milliseconds are cut to hundredths, then scaled to 75 frames a second: 1234 ms gives 1 s
  // and 23 hundredths, which is 17.25 frames, so "00:01:17". A negative start counts as 0.
  const qint64 frames = qint64(std::nearbyint(double(hundredths) * 75.0 / 100.0));
  return QStringLiteral("%1:%2:%3")
      .arg(s / 60, 2, 10, QChar(u'0'))
      .arg(s % 60, 2, 10, QChar(u'0'))
      .arg(frames, 2, 10, QChar(u'0'));
}

QString CueSheetText(const TOnlineAlbum& album) {
  const QString crlf = QStringLiteral("\r\n");
  const QString artist = CueText(album.artist), title = CueText(album.album);
  QString text = QStringLiteral("PERFORMER \"") + artist + u'"' + crlf;
  text += QStringLiteral("TITLE \"") + title + u'"' + crlf;
  // The FILE line always names artist - album with ".mp3", of type MP3.
  text += QStringLiteral("FILE \"") + artist + QStringLiteral(" - ") + title + QStringLiteral(".mp3\" MP3") + crlf;
  double sum = 0;
  for (std::size_t i = 0; i < album.tracks.size(); ++i) {
    text += QStringLiteral("  TRACK ") + QStringLiteral("%1").arg(int(i + 1), 2, 10, QChar(u'0')) + QStringLiteral(" AUDIO") + crlf;
    text += QStringLiteral("    TITLE \"") + CueText(album.tracks[i].title) + u'"' + crlf;
    // The sum in milliseconds, its fraction cut off (a hair added against 0.1 + 0.2 style errors).
    const qint64 ms = i == 0 ? 0 : qint64(std::floor(sum * 1000.0 + 1e-6));
    // Each track starts at the sum of the earlier durations, with unknown ones counting 0.
    // Durations 200.5 and 180.25 put track 2 at "03:20:38" and track 3 at "06:20:56".
    text += QStringLiteral("    INDEX 01 ") + CueIndexTime(ms) + crlf;
    sum += OnlineDurationValue(album.tracks[i].duration);
  }
  return text;
}

QStringList ClipboardTitles(const QString& text) {
  QStringList titles;
  for (QString line : text.split(u'\n')) {
    line.remove(u'\r');
    // Only the text before the first dot is tested, trimmed, as a whole number: "12. Song" gives
    // "Song", "Mr. X" stays whole, and "1.5 Mix" becomes "5 Mix".
    const qsizetype dot = line.indexOf(u'.');
    if (dot >= 0) {
      bool isNumber = false;
      line.left(dot).trimmed().toLongLong(&isNumber);
      if (isNumber) line = line.mid(dot + 1);
    }
    line = line.trimmed();
    if (!line.isEmpty()) titles << line;
  }
  return titles;
}

QString OnlineFileName(const QString& text, const QString& replacement, int maxLength) {
  QString name = CleanFileName(WithoutControls(text), replacement).trimmed();
  // The cap comes after trimming. A high surrogate left last by the cut is dropped so no half
  // character remains, and the loop below removes the blanks or dots the cut leaves at the end.
  if (name.size() > maxLength) {
    qsizetype n = maxLength;
    if (n > 0 && name.at(n - 1).isHighSurrogate()) --n;
    name.truncate(n);
  }
  while (!name.isEmpty() && (name.endsWith(u'.') || name.endsWith(u' '))) name.chop(1);
  return name;
}

QString TwoDigits(int n) {
  const QString s = QStringLiteral("%1").arg(n, 2, 10, QChar(u'0'));
  return s.left(2);
}

QString ApplyFromCaption(int i, const QString& title) {
  QString t = title;
  // A single "&" would mark a menu accelerator, so it is doubled to show as itself.
  t.replace(u'&', QStringLiteral("&&"));
  return TwoDigits(i) + QStringLiteral(" - ") + t;
}

QString PlaceholderName(const QString& album, int i, const QString& title, const QString& replacement) {
  // The 200-character cap covers the name before ".toget", so the whole can reach 206.
  return OnlineFileName(album + QStringLiteral(" - ") + TwoDigits(i) + QStringLiteral(" - ") + title, replacement, 200) +
         QStringLiteral(".toget");
}

}  // namespace zeb
