#include "formats/tag_ape.h"
#include "formats/format_utils.h"

#include <QDateTime>
#include <QFile>

#include <cstring>
#include <iterator>
#include <limits>

#include "app/base/journal.h"
#include "app/base/codec.h"
#include "formats/tag_id3v1.h"

// Where the tag goes. Readers here look for the APE footer only in the last 32 bytes of the file, so
// a file ending in an ID3v1 tag (perhaps with a Lyrics3 block before it) reads as having no APE tag.
// The writer therefore always puts the new tag at the very end, so that we and other readers find
// it; an ID3v1 tag and Lyrics3 block already there stay byte for byte in front of it. An APE tag
// that stood just before such an ID3v1 tag (the layout other taggers write) is replaced together
// with it, so that no second, stale APE tag is left behind that other readers would still show.
// Only tag bytes are ever rewritten or cut: the audio before the tag is never touched.

namespace zeb {
namespace {

constexpr std::int64_t kBlock = TAPEtag::kBlockSize;

std::uint32_t LE32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
         (std::uint32_t(b[3]) << 24);
}

void PutLE32(QByteArray& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>((v >> 16) & 0xFF);
  out += static_cast<char>((v >> 24) & 0xFF);
}

bool IsSignature(QByteArrayView bytes) { return bytes.startsWith("APETAGEX"); }

// Reads the 32-byte block at offset into tag (ID, version, size, count, flags). False on a short read.
bool ReadBlock(QFile& f, std::int64_t offset, TAPEtag::TagInfo& tag) {
  if (offset < 0 || !f.seek(offset)) return false;
  char b[kBlock];
  if (f.read(b, kBlock) != kBlock) return false;
  std::memcpy(tag.ID, b, 8);
  tag.Version = static_cast<std::int32_t>(LE32(b + 8));
  tag.Size = LE32(b + 12);
  tag.Fields = LE32(b + 16);
  tag.Flags = LE32(b + 20);
  std::memcpy(tag.Reserved, b + 24, 8);
  return true;
}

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
}

bool TAPEtag::ReadFooter(const QString& FileName, TagInfo& Tag) {
  QFile f(FileName);
  if (!f.open(QIODevice::ReadOnly)) {
    FExists = false;
    FSize = 0;
    Tag = TagInfo();
    TagLastError() = f.errorString();
    return false;
  }
  return ReadFooter(f, Tag);
}

bool TAPEtag::ReadFooter(QFile& f, TagInfo& Tag) {
  FExists = false;
  FSize = 0;
  Tag = TagInfo();
  Tag.FileSize = f.size();
  if (Tag.FileSize < kBlock || !ReadBlock(f, Tag.FileSize - kBlock, Tag)) {
    TagLastError() = Tag.FileSize < kBlock ? QStringLiteral("File is too short") : f.errorString();
    return false;
  }
  if (IsSignature(QByteArrayView(Tag.ID, 8))) {
    FExists = true;
    FSize = std::int64_t(Tag.Size) + ((Tag.Flags & kFlagHasHeader) ? kBlock : 0);
  }
  return true;
}

bool TAPEtag::ReadFromFile(const QString& FileName, TTagData* tgData) {
  TagLastError().clear();
  ResetData();
  QFile f(FileName);
  if (!f.open(QIODevice::ReadOnly)) {
    TagLastError() = f.errorString();
    return false;
  }
  return ReadFromFile(f, tgData);
}

bool TAPEtag::ReadFromFile(QFile& f, TTagData* tgData) {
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
  QFile f(FileName);
  if (f.open(QIODevice::ReadOnly)) ReadFields(f, tgData, Tag);
}

void TAPEtag::ReadFields(QFile& f, TTagData* tgData, const TagInfo& Tag) {
  if (!tgData) return;
  const std::int64_t fileSize = std::min(Tag.FileSize, std::int64_t(f.size()));
  if (std::int64_t(Tag.Size) >= fileSize || Tag.Size < kBlock) return;
  if (Tag.Flags & kFlagIsHeader) return;  // a header at the end: the items are not before it
  TTagData& d = *tgData;
  const bool utf8 = Tag.Version != 1000;
  const std::int64_t end = fileSize - kBlock;  // the footer starts here
  std::int64_t pos = fileSize - Tag.Size;

  // Every item takes at least 9 bytes, so a huge count ends with the bytes of the tag.
  for (std::uint32_t i = 0; i < Tag.Fields && end - pos >= 9; ++i) {
    if (!f.seek(pos)) return;
    const QByteArray head = f.read(8);
    if (head.size() != 8) return;
    const std::int64_t valueSize = LE32(head.constData());
    const std::uint32_t flags = LE32(head.constData() + 4);

    QByteArray rawKey;
    std::int64_t at = pos + 8;
    char c = 0;
    for (;;) {
      if (at >= end || !f.getChar(&c)) return;  // no end of key inside the tag
      ++at;
      if (c == '\0') break;
      if (static_cast<unsigned char>(c) < 0x20) return;  // not a key: the rest is not trusted
      rawKey += c;
    }
    if (valueSize > end - at) return;
    const QByteArray value = f.read(valueSize);
    if (value.size() != valueSize) return;
    pos = at + valueSize;

    const QString key = TrimControl(DecodeAnsi(rawKey));
    if (flags & kFlagBinary) {
      if (key.left(9).compare(QLatin1String("Cover Art"), Qt::CaseInsensitive) == 0)
        AddPicture(d, key, value);
      else
        d.OtherFrames.push_back({rawKey.trimmed(), value});
      continue;
    }
    const QString text = utf8 ? QString::fromUtf8(value) : DecodeAnsi(value);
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
    add(QByteArrayView(cat[index].ape), value.toUtf8(), 0);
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

std::int64_t TAPEtag::TagStart(QFile& f, const TagInfo& Tag) {
  // The same bounds as the reader's: the items lie inside the file, and a header block found at the
  // end (a tag cut short) says nothing about where its tag begins.
  if (Tag.Size < kBlock || std::int64_t(Tag.Size) >= Tag.FileSize || (Tag.Flags & kFlagIsHeader)) return -1;
  const std::int64_t start = Tag.FileSize - Tag.Size;
  if ((Tag.Flags & kFlagHasHeader) && start >= kBlock && f.seek(start - kBlock) &&
      IsSignature(f.read(8)))
    return start - kBlock;
  return start;
}

bool TAPEtag::SaveToFile(const QString& FileName, TTagData* tgData) {
  TagLastError().clear();
  if (!tgData) return false;
  const QByteArray tag = BuildTag(*tgData);
  if (tag.isEmpty()) {
    TagLastError() = QStringLiteral("APE tag too large");
    return false;
  }
  auto fail = [](const QString& error) {
    TagLastError() = error;
    return false;
  };

  // Tail bytes that follow the old tag and must stay (an ID3v1 tag with its Lyrics3 block).
  std::int64_t keepSize = 0;
  {
    TID3v1 id3v1;
    if (!id3v1.ReadFromFile(FileName, nullptr)) return false;
    keepSize = id3v1.Size();
  }
  QFile f(FileName);
  if (!f.open(QIODevice::ReadWrite)) return fail(f.errorString());
  const std::int64_t fileSize = f.size();

  std::int64_t oldStart = fileSize;
  TagInfo footer;
  if (fileSize >= kBlock && ReadBlock(f, fileSize - kBlock, footer) &&
      IsSignature(QByteArrayView(footer.ID, 8))) {
    // Our own layout: the APE tag is last; whatever stands before it stays.
    footer.FileSize = fileSize;
    oldStart = TagStart(f, footer);
    if (oldStart < 0) return fail(QStringLiteral("Damaged APE tag: its size does not fit the file"));
    keepSize = 0;
  } else if (keepSize > 0) {
    // An ID3v1 tag ends the file: the new tag goes after it, replacing an APE tag just before it.
    const std::int64_t keepStart = fileSize - keepSize;
    if (ReadBlock(f, keepStart - kBlock, footer) && IsSignature(QByteArrayView(footer.ID, 8))) {
      footer.FileSize = keepStart;
      const std::int64_t start = TagStart(f, footer);
      if (start >= 0) oldStart = start;
    }
    if (oldStart == fileSize) keepSize = 0;  // nothing to replace: simply append
  }

  // The old tail is kept in memory so a failed write can put it back.
  if (!f.seek(oldStart)) return fail(f.errorString());
  const QByteArray oldTail = f.read(fileSize - oldStart);
  if (oldTail.size() != fileSize - oldStart) return fail(f.errorString());
  const QByteArray newTail = oldTail.right(keepSize) + tag;

  TKeepDate keep(f);
  const std::int64_t newSize = oldStart + newTail.size();
  const bool ok = JournalBeforeWrite(FileName, oldStart, newTail.size()) && f.seek(oldStart) &&
                  f.write(newTail) == newTail.size() && f.flush() &&
                  (f.size() <= newSize || (JournalBeforeResize(FileName, newSize) && f.resize(newSize)));
  if (!ok) {
    const QString error = f.error() != QFileDevice::NoError ? f.errorString() : JournalLastError();
    if (f.seek(oldStart) && f.write(oldTail) == oldTail.size() && f.flush()) f.resize(fileSize);
    keep.Restore();
    if (TagInfo probe; !ReadFooter(FileName, probe)) ResetData();
    return fail(error);
  }
  keep.Restore();

  FExists = true;
  FVersion = 2;
  FSize = tag.size();
  tgData->TagSize = FSize;
  tgData->TagExists = true;
  tgData->TagCaption2 = QStringLiteral("APE v.2");
  tgData->FileSize = newSize;
  return true;
}

bool TAPEtag::RemoveFromFile(const QString& FileName, TTagData* tgData) {
  TagLastError().clear();
  TagInfo tag;
  if (!ReadFooter(FileName, tag)) return false;
  std::int64_t newSize = tag.FileSize;
  if (FExists) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadWrite)) {
      TagLastError() = f.errorString();
      return false;
    }
    tag.FileSize = f.size();
    newSize = TagStart(f, tag);
    if (newSize < 0) {
      TagLastError() = QStringLiteral("Damaged APE tag: its size does not fit the file");
      return false;
    }
    TKeepDate keep(f);
    const bool ok = JournalBeforeResize(FileName, newSize) && f.resize(newSize);
    keep.Restore();
    if (!ok) {
      TagLastError() = f.error() != QFileDevice::NoError ? f.errorString() : JournalLastError();
      return false;
    }
  }
  ResetData();
  if (tgData) {
    tgData->TagSize = 0;
    tgData->TagExists = false;
    tgData->TagCaption2.clear();
    tgData->FileSize = newSize;
  }
  return true;
}

}  // namespace zeb
