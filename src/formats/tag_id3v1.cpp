/*
 * Reads, writes and removes the tail of a file: a 128-byte ID3v1 tag at the very end and a Lyrics3
 * v2 block just before it. Probe works back from the end. It checks the last 128 bytes for "TAG",
 * then the 15 bytes before the tag (or before the file end) for a size and "LYRICS200", and then
 * "LYRICSBEGIN" where that size says the block starts. Those flags and sizes give Size(), which
 * the writers hand with a freshly built tail to ReplaceTail. Every public entry probes first, so
 * Size() measures the file about to change; after a failed write they probe again, so the state
 * matches what the file now holds.
 */
#include "formats/tag_id3v1.h"
#include "formats/format_utils.h"

#include <QDateTime>
#include <QFile>

#include "app/base/journal.h"
#include "app/base/codec.h"
#include "formats/file_source.h"

namespace zeb {
namespace {

constexpr std::int64_t kTagSize = 128;          // the ID3v1 tag
constexpr std::int64_t kLyricsTrailer = 15;     // 6-digit size + "LYRICS200"
constexpr std::int64_t kLyricsBeginLen = 11;    // "LYRICSBEGIN"
constexpr int kMaxLyricsFieldLen = 99999;       // five decimal digits

// Decimal number made only of digits; false for anything else (spaces, signs, empty).
bool ParseDigits(QByteArrayView text, std::int64_t* out) {
  // Callers pass at most six digits, so v cannot overflow.
  if (text.isEmpty()) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

QString FieldText(QByteArrayView bytes) { return TrimControl(DecodeAnsi(bytes)); }

// Lyrics3 stores line breaks as CR or CR LF; hand them out as CR LF, leave lone LF as it is.
QString NormaliseLyricsBreaks(QString s) {
  // "a\rb" becomes "a\r\nb"; "a\r\nb" first turns into "a\r\n\nb" and the next replace folds it
  // back to "a\r\nb".
  s.replace(QLatin1String("\r"), QLatin1String("\r\n"));
  s.replace(QLatin1String("\r\n\n"), QLatin1String("\r\n"));
  return s;
}

void PutText(QByteArray& tag, int offset, const QString& text, int maxLen) {
  // At most maxLen bytes are copied, so a long value never spills into the next field; a shorter
  // one leaves the zero bytes of the buffer behind it.
  const QByteArray bytes = EncodeAnsi(text).left(maxLen);
  std::copy(bytes.begin(), bytes.end(), tag.begin() + offset);
}

// The ID3v1.1 track byte: the number before any "/", 0 when it is not a number that fits a byte.
char TrackByte(const QString& track) {
  bool ok = false;
  // "7/12" gives 7; "300", "x" or "-1" give 0.
  const int n = track.section('/', 0, 0).trimmed().toInt(&ok);
  return (ok && n >= 0 && n <= 255) ? static_cast<char>(n) : 0;
}

void AppendLyricsField(QByteArray& block, const char* id, const QString& value) {
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty()) return;
  const QByteArray bytes = EncodeAnsi(trimmed).left(kMaxLyricsFieldLen);
  block += id;
  // The length is five zero-padded digits, e.g. "Hello" is appended as "00005Hello".
  block += QByteArray::number(bytes.size()).rightJustified(5, '0');
  block += bytes;
}

QString Caption(std::uint8_t version, bool lyrics3) {
  QString s = QStringLiteral("ID3 v1.") + QString::number(version);
  if (lyrics3) s += QStringLiteral("/LYRICS3");
  return s;
}

}  // namespace

std::int64_t TID3v1::Size() const {
  // The Lyrics3 size value does not count the 15-byte trailer, so it is added here: 1000 + 15 +
  // 128 = 1143 bytes with both tags.
  std::int64_t size = FLyrics2Size > 0 ? FLyrics2Size + kLyricsTrailer : 0;
  if (FExists) size += kTagSize;
  return size;
}

void TID3v1::ResetData() {
  FExists = false;
  FVersionID = 0;
  FExists2 = false;
  FLyrics2Size = 0;
  FRawTag.clear();
}

bool TID3v1::Probe(QFile& f, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TFileSource source;
  if (!source.Attach(f.handle())) {
    ResetData();
    TagLastError() = source.ErrorString();
    return false;
  }
  return Probe(source, tgData);
}

bool TID3v1::Probe(TFileSource& source, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  ResetData();
  auto fail = [&source] {
    TagLastError() = source.Error() ? source.ErrorString() : QStringLiteral("Read error");
    return false;
  };
  const std::int64_t fileSize = source.Size();
  // Without an ID3v1 tag tagEnd stays at the file end, so a Lyrics3 block is still looked for
  // there.
  std::int64_t tagEnd = fileSize;  // where the Lyrics3 block would end

  QByteArray holder;
  QByteArrayView tag;
  if (fileSize >= kTagSize) {
    tag = source.Bytes(fileSize - kTagSize, kTagSize, holder);
    // A short read counts as a read error, not as a missing tag.
    if (tag.size() != kTagSize) return fail();
    if (tag.startsWith("TAG")) {
      FExists = true;
      FRawTag = tag.toByteArray();
      tagEnd -= kTagSize;
    }
  }

  std::int64_t lyricsStart = 0;
  if (tagEnd >= kLyricsTrailer) {
    QByteArray trailerHolder;
    const QByteArrayView trailer = source.Bytes(tagEnd - kLyricsTrailer, kLyricsTrailer, trailerHolder);
    if (trailer.size() != kLyricsTrailer) return fail();
    std::int64_t size = 0;
    // The size must at least hold "LYRICSBEGIN" and may not reach before the start of the file.
    if (trailer.sliced(6) == "LYRICS200" && ParseDigits(trailer.first(6), &size) &&
        size >= kLyricsBeginLen && size <= tagEnd - kLyricsTrailer) {
      lyricsStart = tagEnd - kLyricsTrailer - size;
      QByteArray beginHolder;
      const QByteArrayView begin = source.Bytes(lyricsStart, kLyricsBeginLen, beginHolder);
      if (begin.size() != kLyricsBeginLen) return fail();
      if (begin == "LYRICSBEGIN") {
        FExists2 = true;
        FLyrics2Size = size;
      }
    }
  }

  // Without tgData only the presence flags and sizes are set; FVersionID stays 0.
  if (!tgData) return true;
  TTagData& d = *tgData;
  // The ID3v1 view is cleared first so values of an earlier read do not survive a file without
  // these tags.
  d.Title1.clear(); d.Artist1.clear(); d.Album1.clear(); d.Year1.clear(); d.Comment1.clear();
  d.Track1.clear(); d.Genre1.clear(); d.Lyrics1.clear(); d.Lyricist1.clear();

  if (FExists) {
    const auto* b = reinterpret_cast<const unsigned char*>(tag.constData());
    // A zero byte 125 followed by a non-zero byte 126 (or the same with spaces) means byte 126 is
    // a track number and the comment is cut to 28 bytes.
    FVersionID = ((b[125] == 0 && b[126] != 0) || (b[125] == ' ' && b[126] != ' ')) ? 1 : 0;
    d.Title1 = FieldText(tag.sliced(3, 30));
    d.Artist1 = FieldText(tag.sliced(33, 30));
    d.Album1 = FieldText(tag.sliced(63, 30));
    d.Year1 = FieldText(tag.sliced(93, 4));
    d.Comment1 = FieldText(tag.sliced(97, FVersionID == 1 ? 28 : 30));
    if (FVersionID == 1 && b[126] != 0) d.Track1 = QString::number(b[126]);
    d.Genre1 = GenreFromIndex(b[127]);
  }

  if (FExists2) {
    QByteArray blockHolder;
    const QByteArrayView block = source.Bytes(lyricsStart, FLyrics2Size, blockHolder);
    if (block.size() != FLyrics2Size) return fail();
    // Records follow "LYRICSBEGIN" as a 3-byte id, a 5-digit length and the value, e.g.
    // "ETT00005Hello"; the loop needs the 8 header bytes before reading a value.
    std::int64_t pos = kLyricsBeginLen;
    while (pos + 8 <= FLyrics2Size) {
      const QByteArrayView id = block.sliced(pos, 3);
      std::int64_t len = 0;
      if (!ParseDigits(block.sliced(pos + 3, 5), &len)) break;
      pos += 8;
      if (len > FLyrics2Size - pos) break;  // a record cut short ends the block
      const QString value = FieldText(block.sliced(pos, len));
      pos += len;
      // Lyrics3 values are read after the ID3v1 fields and replace them, so the longer extended
      // title, artist, album and comment win; an unknown id ends the walk.
      if (id == "IND" || id == "IMG") continue;
      if (id == "LYR") d.Lyrics1 = NormaliseLyricsBreaks(value);
      else if (id == "INF") d.Comment1 = value;
      else if (id == "AUT") d.Lyricist1 = value;
      else if (id == "EAL") d.Album1 = value;
      else if (id == "EAR") d.Artist1 = value;
      else if (id == "ETT") d.Title1 = value;
      else break;
    }
  }

  // Only non-empty values reach Fields, so a field this tail does not hold keeps whatever Fields
  // had.
  const std::pair<const QString*, int> copies[] = {
      {&d.Track1, fldTrack},   {&d.Title1, fldTitle},     {&d.Artist1, fldArtist},
      {&d.Album1, fldAlbum},   {&d.Year1, fldYear},       {&d.Genre1, fldGenre},
      {&d.Comment1, fldComment}, {&d.Lyrics1, fldLyrics}, {&d.Lyricist1, fldLyricist}};
  for (const auto& [value, index] : copies)
    if (!value->isEmpty()) d.Fields[index] = *value;
  return true;
}

bool TID3v1::ReadFromFile(const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TagLastError().clear();
  ResetData();
  TFileSource source;
  if (!source.Open(FileName)) {
    TagLastError() = source.ErrorString();
    return false;
  }
  return ReadFromSource(source, tgData);
}

bool TID3v1::ReadFromSource(TFileSource& source, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TagLastError().clear();
  if (!Probe(source, tgData)) return false;
  if (tgData) {
    // TagExists stays true when TagExists2 was set before this read.
    tgData->TagExists = FExists || FExists2 || tgData->TagExists2;
    tgData->TagExists1 = FExists;
    tgData->TagExists1LYR = FExists2;
    tgData->TagSize1 = Size();
    tgData->TagSize = tgData->TagSize1 + tgData->TagSize2;
    tgData->TagCaption1 = (FExists || FExists2) ? Caption(FVersionID, FExists2) : QString();
  }
  return true;
}

QByteArray TID3v1::BuildID3v1(const TTagData& d) {
  // The buffer starts zeroed, so unused bytes of every field are zero.
  QByteArray tag(kTagSize, '\0');
  PutText(tag, 0, QStringLiteral("TAG"), 3);
  PutText(tag, 3, d.Fields[fldTitle], 30);
  PutText(tag, 33, d.Fields[fldArtist], 30);
  PutText(tag, 63, d.Fields[fldAlbum], 30);
  PutText(tag, 93, d.Fields[fldYear], 4);
  PutText(tag, 97, d.Fields[fldComment], 30);
  // With a track, byte 125 is set to 0 and byte 126 to the number, overwriting the last two
  // comment bytes: the comment keeps 28 bytes.
  if (!d.Fields[fldTrack].isEmpty()) {
    tag[125] = 0;
    tag[126] = TrackByte(d.Fields[fldTrack]);
  }
  tag[127] = static_cast<char>(GenreToIndex(d.Fields[fldGenre]));
  return tag;
}

QByteArray TID3v1::BuildTail(const TTagData& d, bool withLyrics3, std::int64_t* lyrics3Size) const {
  *lyrics3Size = 0;
  QByteArray tail;
  const auto& fl = d.Fields;
  // Genre, year and track alone do not produce a Lyrics3 block, since it has no records for them.
  const bool anything = !fl[fldLyrics].trimmed().isEmpty() || !fl[fldLyricist].trimmed().isEmpty() ||
                        !fl[fldArtist].trimmed().isEmpty() || !fl[fldAlbum].trimmed().isEmpty() ||
                        !fl[fldComment].trimmed().isEmpty() || !fl[fldTitle].trimmed().isEmpty();
  if (withLyrics3 && anything) {
    // Every field is capped at 99999 bytes, so the block always fits the six-digit size.
    QByteArray block = "LYRICSBEGIN";
    // The IND record is five digits of length "00002" and two flag characters, the first being '1'
    // when lyrics follow.
    block += fl[fldLyrics].trimmed().isEmpty() ? "IND0000200" : "IND0000210";
    AppendLyricsField(block, "EAL", fl[fldAlbum]);
    AppendLyricsField(block, "EAR", fl[fldArtist]);
    AppendLyricsField(block, "ETT", fl[fldTitle]);
    AppendLyricsField(block, "INF", fl[fldComment]);
    AppendLyricsField(block, "AUT", fl[fldLyricist]);
    AppendLyricsField(block, "LYR", fl[fldLyrics]);
    AppendLyricsField(block, "IMG", FIMG);
    *lyrics3Size = block.size();
    tail = block + QByteArray::number(block.size()).rightJustified(6, '0') + "LYRICS200";
  }
  return tail + BuildID3v1(d);
}

bool TID3v1::ReplaceTail(QFile& f, std::int64_t oldTailSize, const QByteArray& newTail) {
  // Negative when the file is shorter than the tail it is said to have; that case fails below
  // without writing.
  const std::int64_t start = f.size() - oldTailSize;
  const std::int64_t end = start + newTail.size();
  // The new tail is complete before anything is cut, so a failure never costs audio bytes.
  QString error;
  // The file is cut only when the old tail was longer than the new one, and only after
  // JournalBeforeResize succeeds.
  if (start < 0 || !WriteFileInPlace(f.fileName(), start, newTail, -1, &error) ||
      (f.size() > end && (!JournalBeforeResize(f.fileName(), end) || !f.resize(end)))) {
    // The write error comes first, then a QFile error from the resize, then the journal's error.
    TagLastError() = !error.isEmpty() ? error : f.error() != QFileDevice::NoError ? f.errorString() : JournalLastError();
    return false;
  }
  return true;
}

bool TID3v1::SaveToFile(const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TagLastError().clear();
  // A null tgData is refused without an error text.
  if (!tgData) return false;
  QFile f(FileName);
  if (!f.open(QIODevice::ReadWrite)) {
    TagLastError() = f.errorString();
    return false;
  }
  // Probing without tgData only measures the old tail that ReplaceTail will overwrite.
  if (!Probe(f, nullptr)) return false;
  std::int64_t lyricsSize = 0;
  const QByteArray tail = BuildTail(*tgData, TagGlobals().uselyrics3, &lyricsSize);
  // Restore runs before ok is checked, so the date is put back on failure as well.
  TKeepDate keep(f);
  const bool ok = ReplaceTail(f, Size(), tail);
  keep.Restore();
  if (!ok) {
    const QString error = TagLastError();
    Probe(f, nullptr);  // report what the file holds now
    TagLastError() = error;
    return false;
  }
  // The state is set from the tail just written instead of probing the file again.
  FExists = true;
  FVersionID = 1;
  FExists2 = lyricsSize > 0;
  FLyrics2Size = lyricsSize;
  // The last 128 bytes of the tail are the ID3v1 tag.
  FRawTag = tail.right(kTagSize);
  tgData->TagExists = true;
  tgData->TagExists1 = true;
  tgData->TagExists1LYR = FExists2;
  tgData->TagSize1 = Size();
  tgData->FileSize = f.size();
  tgData->TagSize = tgData->TagSize1 + tgData->TagSize2;
  tgData->TagCaption1 = Caption(1, FExists2);
  return true;
}

bool TID3v1::RemoveFromFile(const QString& FileName, TTagData* tgData, bool bLyr2Only) {
  const TTagErrorScope errors(FLastError);
  TagLastError().clear();
  {
    // A read-only look first: a file without either tag is left alone, even when it is not writable.
    QFile probe(FileName);
    if (!probe.open(QIODevice::ReadOnly)) {
      TagLastError() = probe.errorString();
      return false;
    }
    if (!Probe(probe, nullptr)) return false;
    if (!FExists && !FExists2) return true;
  }
  QFile f(FileName);
  if (!f.open(QIODevice::ReadWrite)) {
    TagLastError() = f.errorString();
    return false;
  }
  // Probed again through the writable handle so Size() measures the file actually being changed.
  if (!Probe(f, nullptr)) return false;
  if (!FExists && !FExists2) return true;

  QByteArray newTail;
  std::uint8_t newVersion = FVersionID;
  // Without bLyr2Only newTail stays empty and the whole tail goes; with it, only the Lyrics3 block
  // is dropped.
  if (bLyr2Only) {
    if (tgData) {
      newTail = BuildID3v1(*tgData);
      newVersion = 1;
    } else if (FExists) {
      newTail = FRawTag;  // nothing to rebuild it from: keep the old tag as it was
    }
  }
  TKeepDate keep(f);
  const bool ok = ReplaceTail(f, Size(), newTail);
  keep.Restore();
  if (!ok) {
    const QString error = TagLastError();
    Probe(f, nullptr);
    TagLastError() = error;
    return false;
  }
  // The Lyrics3 block is gone in every case; an ID3v1 tag remains only when something was written.
  FExists = !newTail.isEmpty();
  FVersionID = FExists ? newVersion : 0;
  FRawTag = newTail;
  FExists2 = false;
  FLyrics2Size = 0;
  if (tgData) {
    tgData->TagExists = FExists || FExists2 || tgData->TagExists2;
    tgData->TagExists1 = FExists;
    tgData->TagExists1LYR = FExists2;
    tgData->TagSize1 = Size();
    tgData->TagSize = tgData->TagSize1 + tgData->TagSize2;
    tgData->FileSize = f.size();
    tgData->TagCaption1 = FExists ? QStringLiteral("ID3 v1.1") : QString();
  }
  return true;
}

}  // namespace zeb
