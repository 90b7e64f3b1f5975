#include "formats/tag_ape.h"
#include "formats/format_utils.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "app/base/journal.h"
#include "app/base/codec.h"
#include "formats/file_source.h"
#include "formats/tag_id3v1.h"
#include "formats/vorbis_comment.h"

// Where the tag goes. Files of the APE family often end with an APE tag followed by an ID3v1 tag,
// perhaps with a Lyrics3 v2 block before the ID3v1 tag; other readers look for the APE footer just
// before that block, so the writer keeps the block last and puts the new tag in front of it. A tag
// that is the last thing in the file (also where an older writer of ours put it after an ID3v1
// block) is replaced where it stands. Only tag bytes are ever rewritten or cut: the audio before the
// tags is never touched.

namespace zeb {
namespace {

constexpr std::int64_t kBlock = TAPEtag::kBlockSize;


bool IsSignature(QByteArrayView bytes) { return bytes.startsWith("APETAGEX"); }

// Reads the 32-byte block at offset into tag (ID, version, size, count, flags). False on a short read.
bool ReadBlock(TFileSource& f, std::int64_t offset, TAPEtag::TagInfo& tag) {
  char b[kBlock];
  if (offset < 0 || f.Read(offset, kBlock, b) != kBlock) return false;
  std::memcpy(tag.ID, b, 8);
  tag.Version = static_cast<std::int32_t>(LE32(b + 8));
  tag.Size = LE32(b + 12);
  tag.Fields = LE32(b + 16);
  tag.Flags = LE32(b + 20);
  std::memcpy(tag.Reserved, b + 24, 8);
  return true;
}

// Start of the block that ends the file: the ID3v1 tag, and the Lyrics3 v2 block before it when
// there is one (the ID3v1 reader finds both); the file size when no ID3v1 tag ends the file (a Lyrics3
// block counts only with one) or the end cannot be read.
std::int64_t TrailerStart(TFileSource& f) {
  const QString error = TagLastError();  // a trailer that cannot be read is simply none
  TID3v1 id3v1;
  const bool found = id3v1.ReadFromSource(f, nullptr) && id3v1.Exists();
  TagLastError() = error;
  return found ? f.Size() - id3v1.Size() : f.Size();
}

// The footer ending at end, when there is one.
bool FooterAt(TFileSource& f, std::int64_t end, TAPEtag::TagInfo& tag) {
  TAPEtag::TagInfo found;
  if (end < kBlock || !ReadBlock(f, end - kBlock, found) || !IsSignature(QByteArrayView(found.ID, 8))) return false;
  found.FileSize = end;
  tag = found;
  return true;
}

// Several values of one item are separated by NUL bytes; the record shows them joined by ";", as
// it does the repeated names of Vorbis comments.
QString JoinValues(QString text) { return text.replace(QChar(0), QLatin1Char(';')); }

// A key can be written when it holds no byte below the space: those would end or misalign the
// reading of every later item.
bool WritableKey(QByteArrayView key) {
  if (key.isEmpty()) return false;
  for (char c : key)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// One item; false when the value is too large for the 32-bit size field.
bool AppendItem(QByteArray& items, QByteArrayView key, QByteArrayView value, std::uint32_t flags) {
  if (value.size() > std::int64_t(std::numeric_limits<std::uint32_t>::max())) return false;
  PutLE32(items, static_cast<std::uint32_t>(value.size()));
  PutLE32(items, flags);
  items += key;
  items += '\0';
  items += value;
  return true;
}

QByteArray Block(std::uint32_t size, std::uint32_t count, std::uint32_t flags) {
  QByteArray b = "APETAGEX";
  PutLE32(b, 2000);
  PutLE32(b, size);
  PutLE32(b, count);
  PutLE32(b, flags);
  b += QByteArray(8, '\0');
  return b;
}

// The catalogue fields in the order the writer stores them.
constexpr int kWriteOrder[] = {
    fldTrack, fldArtist, fldAlbum, fldTitle, fldYear, fldGenre, fldComment, fldComposer, fldLanguage,
    fldCopyright, fldURL, fldEncodedBy, fldOrigArtist, fldAlbumArtist, fldDiscNumber, fldPublisher,
    fldBPM, fldTones, fldStyles, fldMood, fldSituation, fldRating, fldQuality, fldTempo, fldType,
    fldOrigAlbum, fldOrigYear, fldMixArtist, fldCompilation, fldInitialKey, fldOriginalFilename,
    fldFileOwner, fldSubtitle, fldContentGroup, fldConductor, fldMediaType, fldEncoderSettings,
    fldRadioStationName, fldRadioStationOwner, fldISRC, fldSortArtist, fldSortAlbum,
    fldSortAlbumArtist, fldSortTitle, fldSortComposer, fldLyricist, fldOrigLyricist, fldLyrics,
    fldInvolvedPeople, fldWWWCommercialInfo, fldWWWCopyright, fldWWWAudioFile, fldWWWArtist,
    fldWWWAudioSource, fldWWWRadioPage, fldWWWPayment, fldWWWPublisher};
static_assert(std::size(kWriteOrder) == kLastTagField);

// Field slot of a text item key: the catalogue's APE names and a few names other taggers use.
int FieldIndexOfKey(const QString& key) {
  const int index = FieldIndexByApe(key);
  if (index > 0) return index;
  static const std::pair<const char*, int> more[] = {
      {"Style", fldStyles},          {"Theme", fldSituation},      {"Band", fldAlbumArtist},
      {"Album Artist", fldAlbumArtist}, {"PartInSet", fldDiscNumber}, {"DiscNumber", fldDiscNumber}};
  for (const auto& [name, slot] : more)
    if (QString::compare(QLatin1String(name), key, Qt::CaseInsensitive) == 0) return slot;
  return -1;
}

void AddPicture(TTagData& d, const QString& key, const QByteArray& value) {
  const qsizetype nul = value.indexOf('\0');
  if (nul < 0 || nul + 1 >= value.size()) return;  // a description alone is no picture
  TPictureInfo pic;
  pic.Description = TrimControl(QString::fromUtf8(value.first(nul)));
  pic.Data = value.sliced(nul + 1);
  pic.mime = static_cast<unsigned char>(pic.Data.at(0)) == 0x89 ? "image/png" : "image/jpg";
  pic.ptype = QString::compare(key, QLatin1String("Cover Art (Front)"), Qt::CaseInsensitive) == 0 ? 3 : 4;
  d.Pictures.push_back(std::move(pic));
}

}  // namespace

void TAPEtag::ResetData() {
  FExists = false;
  FVersion = 0;
  FSize = 0;
  FLayout = TLayout();
}

bool TAPEtag::ReadFooter(const QString& FileName, TagInfo& Tag) {
  TFileSource f(FileName);
  if (!f.IsOpen()) {
    FExists = false;
    FSize = 0;
    Tag = TagInfo();
    TagLastError() = f.ErrorString();
    return false;
  }
  return ReadFooter(f, Tag);
}

bool TAPEtag::ReadFooter(QFile& f, TagInfo& Tag) {
  TFileSource source;
  f.flush();  // the source reads the file itself, past the QFile's buffer
  if (!source.Attach(f.handle())) {
    FExists = false;
    FSize = 0;
    Tag = TagInfo();
    TagLastError() = source.ErrorString();
    return false;
  }
  return ReadFooter(source, Tag);
}

bool TAPEtag::ReadFooter(TFileSource& f, TagInfo& Tag) {
  FExists = false;
  FSize = 0;
  Tag = TagInfo();
  Tag.FileSize = f.Size();
  if (Tag.FileSize < kBlock) {
    TagLastError() = QStringLiteral("File is too short");
    return false;
  }
  if (!Locate(f, FLayout, Tag)) {
    TagLastError() = f.ErrorString();
    return false;
  }
  if (IsSignature(QByteArrayView(Tag.ID, 8))) {
    FExists = true;
    FSize = std::int64_t(Tag.Size) + ((Tag.Flags & kFlagHasHeader) ? kBlock : 0);
  }
  return true;
}

std::int64_t TAPEtag::TLayout::TailStart() const {
  const std::int64_t apeStart = Start >= 0 ? Start : End - kBlock;  // a damaged tag: its footer
  return std::min(apeStart, TrailerStart);
}

bool TAPEtag::Locate(TFileSource& f, TLayout& Layout, TagInfo& Footer) {
  Footer = TagInfo();
  TLayout& l = Layout;
  l = TLayout();
  l.FileSize = f.Size();
  l.Start = l.End = l.TrailerStart = l.TrailerEnd = l.FileSize;
  // The one read every file of 32 bytes or more must allow; the others may come back short.
  char probe[8];
  if (l.FileSize >= kBlock && f.Read(l.FileSize - kBlock, 8, probe) != 8) return false;
  if (FooterAt(f, l.FileSize, Footer)) {
    // The tag is last. An ID3v1 block our older writer left in front of it stays there: telling it
    // from audio that happens to hold "TAG" at that place is guesswork, and moving it is not needed.
    l.Start = TagStart(f, Footer);
  } else {
    l.TrailerStart = TrailerStart(f);
    l.Start = l.End = l.TrailerStart;
    if (FooterAt(f, l.TrailerStart, Footer)) l.Start = TagStart(f, Footer);
  }
  if (l.Start < 0) l.Start = -1;
  return true;
}

bool TAPEtag::ReadFromFile(const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TagLastError().clear();
  ResetData();
  TFileSource f(FileName);
  if (!f.IsOpen()) {
    TagLastError() = f.ErrorString();
    return false;
  }
  return ReadFromSource(f, tgData);
}

bool TAPEtag::ReadFromSource(TFileSource& f, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TagLastError().clear();
  ResetData();
  TagInfo tag;
  if (!ReadFooter(f, tag)) return false;
  if (FExists) {
    FVersion = tag.Version / 1000;
    if (tgData) ReadFields(f, tgData, tag);
  }
  if (tgData) {
    tgData->TagExists = FExists;
    tgData->TagSize = FSize;
    if (FExists) tgData->TagCaption2 = QStringLiteral("APE v.") + QString::number(FVersion);
  }
  return true;
}

void TAPEtag::ReadFields(const QString& FileName, TTagData* tgData, const TagInfo& Tag) {
  if (!tgData) return;
  TFileSource f(FileName);
  if (f.IsOpen()) ReadFields(f, tgData, Tag);
}

void TAPEtag::ReadFields(TFileSource& f, TTagData* tgData, const TagInfo& Tag) {
  if (!tgData) return;
  const std::int64_t fileSize = std::min(Tag.FileSize, f.Size());
  if (std::int64_t(Tag.Size) >= fileSize || Tag.Size < kBlock) return;
  if (Tag.Flags & kFlagIsHeader) return;  // a header at the end: the items are not before it
  TTagData& d = *tgData;
  const bool utf8 = Tag.Version != 1000;
  const std::int64_t end = fileSize - kBlock;  // the footer starts here
  const std::int64_t start = fileSize - Tag.Size;
  // The items in one piece: from the tail window as a rule, else one read of the whole tag.
  QByteArray holder;
  const QByteArrayView items = f.Bytes(start, end - start, holder);
  const std::int64_t have = start + items.size();  // a read cut short keeps the items before the cut
  std::int64_t pos = start;

  // Every item takes at least 9 bytes, so a huge count ends with the bytes of the tag.
  for (std::uint32_t i = 0; i < Tag.Fields && end - pos >= 9; ++i) {
    if (have - pos < 8) return;
    const char* head = items.data() + (pos - start);
    const std::int64_t valueSize = LE32(head);
    const std::uint32_t flags = LE32(head + 4);

    std::int64_t at = pos + 8;
    const std::int64_t keyStart = at;
    for (;;) {
      if (at >= end || at >= have) return;  // no end of key inside the tag
      const char c = items[at - start];
      ++at;
      if (c == '\0') break;
      if (static_cast<unsigned char>(c) < 0x20) return;  // not a key: the rest is not trusted
    }
    const QByteArray rawKey = items.sliced(keyStart - start, at - 1 - keyStart).toByteArray();
    if (valueSize > end - at || valueSize > have - at) return;
    const QByteArray value = items.sliced(at - start, valueSize).toByteArray();
    pos = at + valueSize;

    const QString key = TrimControl(DecodeAnsi(rawKey));
    if (flags & kFlagBinary) {
      if (key.left(9).compare(QLatin1String("Cover Art"), Qt::CaseInsensitive) == 0)
        AddPicture(d, key, value);
      else
        d.OtherFrames.push_back({rawKey.trimmed(), value});
      continue;
    }
    const QString text = JoinValues(utf8 ? QString::fromUtf8(value) : DecodeAnsi(value));
    const QString name = MapFieldName(key, mapAPE);
    const int index = FieldIndexOfKey(name);
    if (index > 0) {
      d.Fields[index] = text;
    } else {
      TExtraFields extra;
      extra.ID = name;
      extra.Data = text;
      d.ExtraFields.push_back(std::move(extra));
    }
  }
}

QByteArray TAPEtag::BuildTag(const TTagData& d) {
  QByteArray items;
  std::uint32_t count = 0;
  bool fits = true;
  auto add = [&](QByteArrayView key, QByteArrayView value, std::uint32_t flags) {
    if (!WritableKey(key)) return;
    fits = AppendItem(items, key, value, flags) && fits;
    ++count;
  };

  const auto& cat = FieldCatalogue();
  for (int index : kWriteOrder) {
    const QString& value = d.Fields[index];
    if (value.isEmpty()) continue;
    if (index == fldCompilation && value != QLatin1String("1")) continue;
    QByteArray bytes = value.toUtf8();
    if (TVorbisComment::IsMultiValue(index)) bytes.replace(';', '\0');
    add(QByteArrayView(cat[index].ape), bytes, 0);
  }
  for (const TExtraFields& extra : d.ExtraFields) {
    const QString id = TrimControl(extra.ID);
    if (!id.isEmpty()) add(EncodeAnsi(id), extra.Data.toUtf8(), 0);
  }
  for (const TPictureInfo& pic : d.Pictures) {
    const QByteArray value = pic.Description.toUtf8() + '\0' + pic.Data;
    add(pic.ptype == 4 ? "Cover Art (Back)" : "Cover Art (Front)", value, kFlagBinary);
  }
  for (const TOtherFrames& other : d.OtherFrames) add(other.ID.trimmed(), other.Data, kFlagBinary);

  const std::int64_t size = std::int64_t(items.size()) + kBlock;
  if (!fits || size > std::int64_t(std::numeric_limits<std::uint32_t>::max())) return {};
  const auto size32 = static_cast<std::uint32_t>(size);
  return Block(size32, count, kFlagHasHeader | kFlagIsHeader) + items + Block(size32, count, kFlagHasHeader);
}

std::int64_t TAPEtag::TagStart(TFileSource& f, const TagInfo& Tag) {
  // The same bounds as the reader's: the items lie inside the file, and a header block found at the
  // end (a tag cut short) says nothing about where its tag begins.
  if (Tag.Size < kBlock || std::int64_t(Tag.Size) >= Tag.FileSize || (Tag.Flags & kFlagIsHeader)) return -1;
  const std::int64_t start = Tag.FileSize - Tag.Size;
  QByteArray holder;
  if ((Tag.Flags & kFlagHasHeader) && start >= kBlock && IsSignature(f.Bytes(start - kBlock, 8, holder)))
    return start - kBlock;
  return start;
}

bool TAPEtag::ReplaceTail(QFile& f, const QString& FileName, std::int64_t from, const QByteArray& newTail) {
  const std::int64_t fileSize = f.size();
  // The old tail is kept in memory so a failed write can put it back.
  QByteArray oldTail;
  if (f.seek(from)) oldTail = f.read(fileSize - from);
  if (oldTail.size() != fileSize - from) {
    TagLastError() = f.errorString();
    return false;
  }
  TKeepDate keep(f);
  const std::int64_t newSize = from + newTail.size();
  QString error;
  const bool ok = (newTail.isEmpty() || WriteFileInPlace(FileName, from, newTail, fileSize, &error)) &&
                  (f.size() <= newSize || (JournalBeforeResize(FileName, newSize) && f.resize(newSize)));
  if (!ok) {
    if (error.isEmpty()) error = f.error() != QFileDevice::NoError ? f.errorString() : JournalLastError();
    if (f.seek(from) && f.write(oldTail) == oldTail.size() && f.flush()) f.resize(fileSize);
    keep.Restore();
    TagLastError() = error;
    return false;
  }
  keep.Restore();
  return true;
}

// Opens FileName into f for writing and finds its tags; tail receives what replaces everything from
// the first tag on: newTag followed by the ID3v1 block as it stands.
static bool PrepareTail(QFile& f, const QString& FileName, const QByteArray& newTag, TAPEtag::TLayout& l,
                        QByteArray* tail) {
  f.setFileName(FileName);
  TAPEtag::TagInfo footer;
  QByteArray trailer;
  TFileSource source;  // reads through f's descriptor, which stays open for the write
  bool ok = f.open(QIODevice::ReadWrite) && source.Attach(f.handle()) && TAPEtag::Locate(source, l, footer);
  if (ok) {
    QByteArray holder;
    trailer = source.Bytes(l.TrailerStart, l.TrailerEnd - l.TrailerStart, holder).toByteArray();
    ok = trailer.size() == l.TrailerEnd - l.TrailerStart;
  }
  if (!ok) {
    TagLastError() = f.error() != QFileDevice::NoError ? f.errorString() : source.ErrorString();
    return false;
  }
  if (l.Start < 0) {
    TagLastError() = QStringLiteral("Damaged APE tag: its size does not fit the file");
    return false;
  }
  *tail = newTag + trailer;
  return true;
}

bool TAPEtag::SaveToFile(const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TagLastError().clear();
  if (!tgData) return false;
  const QByteArray tag = BuildTag(*tgData);
  if (tag.isEmpty()) {
    TagLastError() = QStringLiteral("APE tag too large");
    return false;
  }
  QFile f;
  TLayout layout;
  QByteArray tail;
  if (!PrepareTail(f, FileName, tag, layout, &tail)) return false;
  if (!ReplaceTail(f, FileName, layout.TailStart(), tail)) {
    if (TagInfo probe; !ReadFooter(f, probe)) ResetData();
    return false;
  }
  FExists = true;
  FVersion = 2;
  FSize = tag.size();
  tgData->TagSize = FSize;
  tgData->TagExists = true;
  tgData->TagCaption2 = QStringLiteral("APE v.2");
  tgData->FileSize = layout.TailStart() + tail.size();
  return true;
}

bool TAPEtag::RemoveFromFile(const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TagLastError().clear();
  QFile f;
  TLayout layout;
  QByteArray tail;
  if (!PrepareTail(f, FileName, QByteArray(), layout, &tail)) return false;
  if (layout.Start < layout.End && !ReplaceTail(f, FileName, layout.TailStart(), tail)) return false;
  ResetData();
  if (tgData) {
    tgData->TagSize = 0;
    tgData->TagExists = false;
    tgData->TagCaption2.clear();
    tgData->FileSize = layout.TailStart() + tail.size();
  }
  return true;
}

}  // namespace zeb
