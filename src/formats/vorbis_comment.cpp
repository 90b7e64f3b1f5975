/*
 * Reads and writes Vorbis comment bodies. ParseComment walks the length-prefixed vendor string and
 * entry list, handing each entry to ParseField. ParseField maps the entry's name to a catalogue
 * field index, a picture or an extra field, and fills the tag record. SaveToStream goes the other
 * way: it writes the record's fields in kWriteOrder, then the extra fields, then Base64 picture
 * blocks, each as a length-prefixed entry through AddEntry. FSeen and FRepeated are filled while
 * parsing and cleared by each ParseComment, and FFieldCount and FSize count entries and their
 * bytes in both directions.
 */
#include "formats/vorbis_comment.h"

#include <algorithm>
#include <array>

namespace zeb {

namespace {

// Assembles four bytes least significant first, so bytes 01 02 00 00 give 0x0201 = 513. The caller
// must make sure four bytes are readable at p.
std::uint32_t ReadLE32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
         (std::uint32_t(b[3]) << 24);
}

// Writes v least significant byte first, the inverse of ReadLE32: 513 appends 01 02 00 00.
void PutLE32(QByteArray& out, std::uint32_t v) {
  const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  out.append(b, 4);
}

// Writes v most significant byte first, as the picture block lays out its numbers: 513 appends 00
// 00 02 01.
void PutBE32(QByteArray& out, std::uint32_t v) {
  const char b[4] = {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
  out.append(b, 4);
}

// Names other writers use for catalogue fields.
int FurtherName(const QString& name) {
  static const std::array<std::pair<const char*, int>, 5> names = {{
      {"ENCODER", fldEncodedBy}, {"STYLE", fldStyles}, {"THEME", fldSituation},
      {"BAND", fldAlbumArtist}, {"PARTINSET", fldDiscNumber}}};
  // The match ignores case, so "encoder" and "Encoder" both give fldEncodedBy. Any other name
  // returns -1, which ParseField keeps as an extra field.
  for (const auto& [n, index] : names)
    if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return index;
  return -1;
}

// The order in which the builder writes the catalogue fields.
constexpr std::array<int, 57> kWriteOrder = {
    fldTrack, fldArtist, fldAlbum, fldTitle, fldYear, fldGenre, fldComment, fldComposer, fldLanguage,
    fldCopyright, fldURL, fldEncodedBy, fldAlbumArtist, fldOrigArtist, fldPublisher, fldDiscNumber,
    fldBPM, fldTones, fldStyles, fldMood, fldSituation, fldRating, fldQuality, fldTempo, fldType,
    fldOrigAlbum, fldOrigYear, fldMixArtist, fldCompilation, fldInitialKey, fldOriginalFilename,
    fldFileOwner, fldSubtitle, fldContentGroup, fldConductor, fldMediaType, fldEncoderSettings, fldISRC,
    fldRadioStationName, fldRadioStationOwner, fldSortArtist, fldSortAlbum, fldSortAlbumArtist,
    fldSortTitle, fldSortComposer, fldLyricist, fldOrigLyricist, fldLyrics, fldInvolvedPeople,
    fldWWWCommercialInfo, fldWWWCopyright, fldWWWAudioFile, fldWWWArtist, fldWWWAudioSource,
    fldWWWRadioPage, fldWWWPayment, fldWWWPublisher};

// Appends the entry's 32-bit little-endian byte length followed by NAME=value in UTF-8. It adds to
// count and size exactly what ParseField adds when reading the entry back: "TITLE=Hi" is 8 bytes,
// so size grows by 12.
void AddEntry(QByteArray& entries, int& count, std::int64_t& size, const QString& name,
              const QString& value) {
  const QByteArray e = name.toUtf8() + '=' + value.toUtf8();
  PutLE32(entries, std::uint32_t(e.size()));
  entries.append(e);
  ++count;
  size += e.size() + 4;
}

}  // namespace

// Fields outside this list are single-valued. A second entry for one of them sets FRepeated in
// ParseField, and SaveToStream splits such a field on ";" only when splitAlso names it.
bool TVorbisComment::IsMultiValue(int fieldIndex) {
  switch (fieldIndex) {
    case fldArtist: case fldGenre: case fldComment: case fldComposer: case fldCopyright: case fldURL:
    case fldTones: case fldStyles: case fldMood: case fldSituation: case fldQuality: case fldTempo:
    case fldType: case fldContentGroup: case fldConductor: case fldMediaType: case fldPublisher:
    case fldLyricist: case fldOrigLyricist:
      return true;
    default:
      return false;
  }
}

// Lays out, in order: picture type, MIME length and bytes, description length and UTF-8 bytes,
// width, height, colour depth, colour count, data length and data. ParsePictureBlock reads the
// same order back.
QByteArray TVorbisComment::BuildPictureBlock(const TPictureInfo& pic) {
  QByteArray out;
  const QByteArray desc = pic.Description.toUtf8();
  PutBE32(out, pic.ptype);
  PutBE32(out, std::uint32_t(pic.mime.size()));
  out.append(pic.mime);
  PutBE32(out, std::uint32_t(desc.size()));
  out.append(desc);
  PutBE32(out, std::uint32_t(pic.width));
  PutBE32(out, std::uint32_t(pic.height));
  PutBE32(out, std::uint32_t(pic.colordepth));
  PutBE32(out, std::uint32_t(pic.numcolors));
  PutBE32(out, std::uint32_t(pic.Data.size()));
  out.append(pic.Data);
  return out;
}

bool TVorbisComment::ParsePictureBlock(QByteArrayView block, TPictureInfo* pic) {
  const auto* b = reinterpret_cast<const unsigned char*>(block.data());
  const std::int64_t n = block.size();
  std::int64_t pos = 0;
  // Each reader checks the bytes left before moving pos, so a stated length larger than the rest
  // of the block makes it return false instead of reading past the end.
  auto u32 = [&](std::uint32_t* v) {
    if (n - pos < 4) return false;
    *v = ReadBE32(b + pos);
    pos += 4;
    return true;
  };
  auto bytes = [&](QByteArrayView* v) {
    std::uint32_t len = 0;
    // With 10 bytes left after the length prefix, a stated length of 11 fails here, and a length
    // of 10 slices to the block's end.
    if (!u32(&len) || std::int64_t(len) > n - pos) return false;
    *v = block.sliced(pos, len);
    pos += len;
    return true;
  };
  std::uint32_t type = 0, w = 0, h = 0, depth = 0, colours = 0;
  QByteArrayView mime, desc, data;
  // Everything is read into locals first and *pic is written only after the whole block parsed, so
  // a cut-short block leaves *pic untouched.
  if (!u32(&type) || !bytes(&mime) || !bytes(&desc) || !u32(&w) || !u32(&h) || !u32(&depth) ||
      !u32(&colours) || !bytes(&data))
    return false;
  // A type above 0xFF does not fit the 8-bit field and becomes 0.
  pic->ptype = type <= 0xFF ? std::uint8_t(type) : 0;
  pic->mime = mime.toByteArray();
  pic->Description = QString::fromUtf8(desc);
  pic->width = int(w);
  pic->height = int(h);
  pic->colordepth = int(depth);
  pic->numcolors = int(colours);
  pic->Data = data.toByteArray();
  pic->encoding = 3;
  return true;
}

void TVorbisComment::ParseField(QByteArrayView sData, TTagData* tgData) {
  // Counts every entry's bytes plus its 4-byte length, even an entry with no '=' that is then
  // skipped. FFieldCount, by contrast, counts only entries that hold '='.
  FSize += sData.size() + 4;
  const qsizetype eq = sData.indexOf('=');
  if (eq < 0) return;
  ++FFieldCount;
  const QString rawName = QString::fromUtf8(sData.first(eq));
  // The value is everything after the first '=', so later '=' signs stay in it: "A=b=c" gives the
  // name A and the value "b=c".
  const QByteArrayView raw = sData.sliced(eq + 1);

  if (rawName.compare(QLatin1String("METADATA_BLOCK_PICTURE"), Qt::CaseInsensitive) == 0) {
    TPictureInfo pic;
    // The value is Base64 of a picture block, and a block that does not parse is dropped. Picture
    // entries never touch FSeen, so they are never counted as repeated.
    if (tgData && ParsePictureBlock(QByteArray::fromBase64(raw.toByteArray()), &pic))
      tgData->Pictures.push_back(std::move(pic));
    return;
  }
  if (rawName.compare(QLatin1String("COVERART"), Qt::CaseInsensitive) == 0) {
    if (!tgData) return;
    TPictureInfo pic;
    pic.Data = QByteArray::fromBase64(raw.toByteArray());
    pic.ptype = 3;
    // Only the first decoded byte picks the MIME type: 0xFF gives "image/jpg", and anything else,
    // including empty data, gives "image/png".
    pic.mime = !pic.Data.isEmpty() && static_cast<unsigned char>(pic.Data[0]) == 0xFF ? "image/jpg" : "image/png";
    tgData->Pictures.push_back(std::move(pic));
    return;
  }

  // The name is mapped first, then looked up among the catalogue's Vorbis names, and only then
  // among the alternative names of FurtherName.
  const QString name = MapFieldName(rawName, mapVorbis);
  int index = FieldIndexByVorbis(name);
  if (index < 0) index = FurtherName(name);
  if (index >= 0) {
    // A field's first entry only marks it seen. A second entry sets FRepeated for single-value
    // fields and leaves it false for multi-value ones. This runs before the tgData check, so a
    // ParseComment with no record still collects RepeatedFields().
    if (FSeen[std::size_t(index)]) FRepeated[std::size_t(index)] = !IsMultiValue(index);
    FSeen[std::size_t(index)] = true;
  }
  if (!tgData) return;
  const QString value = QString::fromUtf8(raw);
  if (index < 0) {
    // COVERARTMIME is dropped rather than kept as an extra field.
    if (name.compare(QLatin1String("COVERARTMIME"), Qt::CaseInsensitive) == 0) return;
    TExtraFields extra;
    extra.ID = name;
    extra.Data = value;
    tgData->ExtraFields.push_back(std::move(extra));
    return;
  }
  // Every name may come more than once (two ALBUM entries are as common as two ARTIST entries): all
  // the values are shown, joined with ";".
  QString& field = tgData->Fields[index];
  field = JoinMultiValue(field, value);
}

std::int64_t TVorbisComment::CommentLength(QByteArrayView body) {
  const std::int64_t n = body.size();
  if (n < 4) return -1;
  // pos is now the offset of the entry count. With a vendor length of 10 the count sits at 14, and
  // the check below requires 4 bytes to be left there.
  std::int64_t pos = 4 + std::int64_t(ReadLE32(body.data()));
  if (pos > n - 4) return -1;
  const std::uint32_t count = ReadLE32(body.data() + pos);
  pos += 4;
  // Every entry needs at least its 4-byte length, so a count beyond the bytes present ends early.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (n - pos < 4) return -1;
    const std::int64_t length = ReadLE32(body.data() + pos);
    // The length is checked against the bytes after its own prefix, so an entry may end exactly at
    // the body's end. In a 12-byte body at pos 8, a length of 0 passes and pos becomes 12, the
    // value returned.
    if (length > n - pos - 4) return -1;
    pos += 4 + length;
  }
  return pos;
}

std::int64_t TVorbisComment::ParseComment(QByteArrayView body, TTagData* tgData, QByteArray* vendor) {
  // Counters and both field sets start empty, so afterwards they describe this body only.
  ResetData();
  FSeen.reset();
  FRepeated.reset();
  const std::int64_t n = body.size();
  if (n < 4) return -1;
  const std::uint32_t vendorLength = ReadLE32(body.data());
  if (std::int64_t(vendorLength) > n - 4) return -1;
  // The vendor is copied before any entry is checked, so it is set even when -1 is returned later.
  if (vendor) *vendor = body.sliced(4, vendorLength).toByteArray();
  std::int64_t pos = 4 + vendorLength;
  if (n - pos < 4) return -1;
  const std::uint32_t count = ReadLE32(body.data() + pos);
  pos += 4;
  // Every entry needs at least its 4-byte length, so a count beyond the bytes present ends early.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (n - pos < 4) return -1;
    const std::uint32_t length = ReadLE32(body.data() + pos);
    if (std::int64_t(length) > n - pos - 4) return -1;
    // Entries before a cut-short one have already reached ParseField and stay in tgData.
    ParseField(body.sliced(pos + 4, length), tgData);
    pos += 4 + std::int64_t(length);
  }
  return pos;
}

void TVorbisComment::SaveToStream(QByteArray& TagStream, const TTagData* tgData, QByteArrayView sHeader,
                                  QByteArrayView sVendor, bool bPictures, const TFieldSet& splitAlso) {
  const TFieldSet split = splitAlso;  // may be this object's own RepeatedFields()
  TagStream.clear();
  ResetData();
  QByteArray entries;
  int count = 0;
  std::int64_t size = 0;
  if (tgData) {
    // Fields go out in kWriteOrder rather than index order, and empty values write no entry.
    for (int index : kWriteOrder) {
      const QString& value = tgData->Fields[index];
      if (value.isEmpty()) continue;
      const QString name = QString::fromLatin1(FieldCatalogue()[index].vorbis);
      // Compilation is written only when its value is exactly "1"; any other non-empty value
      // leaves no entry.
      if (index == fldCompilation) {
        if (value == QLatin1String("1")) AddEntry(entries, count, size, name, value);
      } else if ((IsMultiValue(index) || split[std::size_t(index)]) && value.contains(';')) {
        // Qt's split keeps empty parts, so "Rock;;Pop" becomes three entries, the middle one with
        // an empty value.
        for (const QString& part : value.split(';')) AddEntry(entries, count, size, name, part);
      } else {
        AddEntry(entries, count, size, name, value);
      }
    }
    for (const TExtraFields& extra : tgData->ExtraFields)
      if (!extra.ID.trimmed().isEmpty()) AddEntry(entries, count, size, extra.ID, extra.Data);
    if (bPictures)
      for (const TPictureInfo& pic : tgData->Pictures)
        AddEntry(entries, count, size, QStringLiteral("METADATA_BLOCK_PICTURE"),
                 QString::fromLatin1(BuildPictureBlock(pic).toBase64()));
  }
  // The 8 covers the vendor length and the entry count, and the 1 covers the framing byte.
  TagStream.reserve(sHeader.size() + 8 + sVendor.size() + entries.size() + 1);
  TagStream.append(sHeader);
  PutLE32(TagStream, std::uint32_t(sVendor.size()));
  TagStream.append(sVendor);
  PutLE32(TagStream, std::uint32_t(count));
  TagStream.append(entries);
  // An empty sHeader gives the bare body with no framing byte.
  if (!sHeader.isEmpty()) TagStream.append('\x01');
  // FieldCount() and Size() now describe the entries just written, in the same units ParseComment
  // counts them.
  FFieldCount = count;
  FSize = size;
}

}  // namespace zeb
