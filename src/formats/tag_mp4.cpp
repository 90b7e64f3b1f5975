#include "formats/tag_mp4.h"
#include "formats/format_utils.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/base/journal.h"
#include "app/base/codec.h"
#include "app/base/safe_file.h"
#include "formats/file_source.h"

// The item list lives in moov/udta/meta/ilst. A write replaces the "region" of meta that starts at
// the ilst (or at the reserve, or at the end of meta when there is neither) and runs over the
// `free` atoms directly after it. When the new list plus a `free` header fits that region, only the
// region's bytes are written. Otherwise the file is copied to "name~" with the region replaced, the
// sizes of moov, udta and meta grown by the difference and every chunk offset (stco and co64) that
// points behind the region moved by it, and the copy is renamed over the original.

namespace zeb {
namespace {

constexpr int kMaxDepth = 12;                               // container nesting the walk follows
constexpr std::int64_t kMaxBoxRead = 1 << 20;                // mdhd/stsd bytes read at most
constexpr std::int64_t kMaxIlst = std::int64_t(256) << 20;   // item lists larger are not read
constexpr std::int64_t kReserve = 512;                       // free bytes left after a rewritten list
constexpr std::int64_t kCopyChunk = std::int64_t(1) << 20;
constexpr std::int64_t kMaxMoovHold = std::int64_t(1) << 20;  // a larger moov is read atom by atom

std::uint16_t BE16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
std::uint32_t BE32(const char* p) { return ReadBE32(reinterpret_cast<const unsigned char*>(p)); }
std::uint64_t BE64(const char* p) { return (std::uint64_t(BE32(p)) << 32) | BE32(p + 4); }

QByteArray PutBE32(std::uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return b;
}
QByteArray PutBE16(std::uint16_t v) {
  QByteArray b(2, '\0');
  b[0] = static_cast<char>(v >> 8);
  b[1] = static_cast<char>(v & 0xFF);
  return b;
}
QByteArray PutBE64(std::uint64_t v) { return PutBE32(std::uint32_t(v >> 32)) + PutBE32(std::uint32_t(v)); }

bool IsContainer(QByteArrayView t) {
  static const char* const kNames[] = {"moov", "trak", "udta", "tref", "imap", "mdia", "minf",
                                       "stbl", "edts", "mdra", "rmra", "imag", "vnrp", "dinf"};
  for (const char* n : kNames)
    if (t == QByteArrayView(n, 4)) return true;
  return false;
}

// Types of atoms that may follow a damaged header; a resync needs one of them behind a size that fits.
bool IsResyncType(QByteArrayView t) {
  static const char* const kNames[] = {"moov", "trak", "udta", "meta", "ilst", "mdia", "minf", "stbl", "hdlr",
                                       "free", "skip", "mdat", "mvhd", "tkhd", "mdhd", "stsd", "stco", "co64",
                                       "stts", "stsc", "stsz", "edts", "dinf", "iods", "smhd", "wide"};
  for (const char* n : kNames)
    if (t == QByteArrayView(n, 4)) return true;
  return false;
}

// One box inside a buffer: header length and total size, or false when it does not fit [off, end).
bool BufferBox(const QByteArray& b, qsizetype off, qsizetype end, qsizetype& header, qsizetype& size,
               QByteArray& type) {
  if (end - off < 8) return false;
  std::uint64_t sz = BE32(b.constData() + off);
  header = 8;
  if (sz == 1) {
    if (end - off < 16) return false;
    sz = BE64(b.constData() + off + 8);
    header = 16;
  }
  if (sz < std::uint64_t(header) || sz > std::uint64_t(end - off)) return false;
  size = qsizetype(sz);
  type = b.mid(off + 4, 4);
  return true;
}

// Channel count of an AAC AudioSpecificConfig inside an esds body (after its version/flags), or 0.
class TBits {
 public:
  explicit TBits(QByteArrayView b) : b_(b) {}
  std::uint32_t Get(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) {
      if (pos_ / 8 >= b_.size()) return 0;
      v = (v << 1) | ((std::uint8_t(b_[pos_ / 8]) >> (7 - pos_ % 8)) & 1u);
    }
    return v;
  }

 private:
  QByteArrayView b_;
  qsizetype pos_ = 0;
};

int AscChannels(QByteArrayView asc) {
  TBits bits(asc);
  if (bits.Get(5) == 31) bits.Get(6);
  if (bits.Get(4) == 15) bits.Get(24);
  const std::uint32_t config = bits.Get(4);
  if (config >= 1 && config <= 6) return int(config);
  return config == 7 ? 8 : 0;
}

int EsdsChannels(QByteArrayView d, int depth = 0) {
  qsizetype p = 0;
  while (depth < 4 && p + 2 <= d.size()) {
    const std::uint8_t tag = std::uint8_t(d[p++]);
    std::uint32_t len = 0;
    for (int i = 0; i < 4 && p < d.size(); ++i) {
      const std::uint8_t c = std::uint8_t(d[p++]);
      len = (len << 7) | (c & 0x7F);
      if (!(c & 0x80)) break;
    }
    if (len > std::uint64_t(d.size() - p)) return 0;
    const QByteArrayView body = d.sliced(p, len);
    if (tag == 3 && body.size() >= 3) {  // ES descriptor: id, flags, optional parts, then children
      const std::uint8_t flags = std::uint8_t(body[2]);
      qsizetype q = 3;
      if (flags & 0x80) q += 2;
      if ((flags & 0x40) && q < body.size()) q += 1 + std::uint8_t(body[q]);
      if (flags & 0x20) q += 2;
      if (q < body.size()) return EsdsChannels(body.sliced(q), depth + 1);
      return 0;
    }
    if (tag == 4 && body.size() > 13) return EsdsChannels(body.sliced(13), depth + 1);
    if (tag == 5) return AscChannels(body);
    p += len;
  }
  return 0;
}

// Items stored by fixed names, the field they read into and whether a writer puts them back.
struct TFixedItem {
  const char* name;
  int field;
  bool onlyIntoEmpty;  // cprt: only when ©cpy left the field empty
};
const TFixedItem kTextItems[] = {
    {"\xA9nam", fldTitle, false},      {"\xA9" "ART", fldArtist, false},   {"\xA9" "alb", fldAlbum, false},
    {"\xA9" "cmt", fldComment, false}, {"\xA9" "day", fldYear, false},     {"\xA9too", fldEncodedBy, false},
    {"\xA9wrt", fldComposer, false},   {"\xA9grp", fldContentGroup, false}, {"\xA9" "cpy", fldCopyright, false},
    {"cprt", fldCopyright, true},      {"aART", fldAlbumArtist, false},    {"\xA9url", fldURL, false},
    {"\xA9lyr", fldLyrics, false},     {"\xA9ope", fldOrigArtist, false},  {"desc", fldSubtitle, false},
    {"soar", fldSortArtist, false},    {"soal", fldSortAlbum, false},      {"soaa", fldSortAlbumArtist, false},
    {"sonm", fldSortTitle, false},     {"soco", fldSortComposer, false},
};

// Field of a free-form name: the catalogue's "----:NAME" entries plus the older spellings.
int FreeFormField(const QByteArray& name) {
  const QByteArray upper = name.toUpper();
  if (upper == "STYLE") return fldStyles;
  if (upper == "THEME") return fldSituation;
  if (upper == "REMIXEDBY") return fldMixArtist;
  return FieldIndexByMp4(QByteArray("----:") + name);
}

QByteArray FreeFormName(int field) { return QByteArray(FieldCatalogue()[field].mp4).mid(5); }

// Item building; each returns false when the item would outgrow its 32-bit size.
bool AppendAtom(QByteArray& out, QByteArrayView type, const QByteArray& body) {
  if (body.size() > qsizetype(std::numeric_limits<std::uint32_t>::max()) - 8) return false;
  out += PutBE32(std::uint32_t(body.size() + 8));
  out.append(type.data(), type.size());
  out += body;
  return true;
}

QByteArray DataAtomBody(std::uint8_t dataType, const QByteArray& value) {
  return QByteArray(3, '\0') + char(dataType) + QByteArray(4, '\0') + value;
}

bool AppendDataItem(QByteArray& out, QByteArrayView name, std::uint8_t dataType, const QByteArray& value) {
  QByteArray data;
  return AppendAtom(data, "data", DataAtomBody(dataType, value)) && AppendAtom(out, name, data);
}

bool AppendFreeForm(QByteArray& out, const QByteArray& name, std::uint8_t dataType, const QByteArray& value) {
  QByteArray body;
  return AppendAtom(body, "mean", QByteArray(4, '\0') + "com.apple.iTunes") &&
         AppendAtom(body, "name", QByteArray(4, '\0') + name) &&
         AppendAtom(body, "data", DataAtomBody(dataType, value)) && AppendAtom(out, "----", body);
}

// Text of a value of another data type than UTF-8: bytes through the code page, which gives every
// byte back unchanged on the way out.
QByteArray ValueBytes(const QString& text, std::uint8_t dataType) {
  return dataType == 1 ? text.toUtf8() : EncodeAnsi(text);
}

QByteArray NumberPair(const QString& value) {
  const qsizetype slash = value.indexOf('/');
  const auto num = std::uint16_t(value.left(slash < 0 ? value.size() : slash).trimmed().toInt());
  QByteArray v = QByteArray(2, '\0') + PutBE16(num);
  if (slash >= 0)
    v += PutBE16(std::uint16_t(value.mid(slash + 1).trimmed().toInt())) + QByteArray(2, '\0');
  else
    v += QByteArray(4, '\0');
  return v;
}

// Data type of a cover: 13 JPEG, 14 PNG, 27 BMP, from the MIME type or else the first bytes.
std::uint8_t CoverType(const TPictureInfo& p) {
  const QByteArray mime = p.mime.toLower();
  if (mime.contains("png")) return 14;
  if (mime.contains("jp")) return 13;
  if (mime.contains("bmp")) return 27;
  if (p.Data.startsWith("\x89PNG")) return 14;
  if (p.Data.startsWith("\xFF\xD8")) return 13;
  if (p.Data.startsWith("BM")) return 27;
  return 0;
}

bool BuildItems(const TTagData* tg, QByteArray& items) {
  if (!tg) return true;
  const auto& f = tg->Fields;
  bool ok = true;
  auto text = [&](const char* name, int field) {
    if (!f[field].isEmpty()) ok = ok && AppendDataItem(items, name, 1, f[field].toUtf8());
  };
  auto freeForm = [&](std::initializer_list<int> fields) {
    for (int field : fields)
      if (!f[field].isEmpty()) ok = ok && AppendFreeForm(items, FreeFormName(field), 1, f[field].toUtf8());
  };

  if (!f[fldTrack].isEmpty()) ok = ok && AppendDataItem(items, "trkn", 0, NumberPair(f[fldTrack]));
  if (!f[fldDiscNumber].isEmpty()) ok = ok && AppendDataItem(items, "disk", 0, NumberPair(f[fldDiscNumber]));
  text("\xA9" "ART", fldArtist);
  text("aART", fldAlbumArtist);
  text("\xA9too", fldEncodedBy);
  text("\xA9nam", fldTitle);
  text("\xA9wrt", fldComposer);
  text("\xA9" "alb", fldAlbum);
  text("\xA9" "cmt", fldComment);
  text("\xA9gen", fldGenre);
  text("\xA9" "day", fldYear);
  text("\xA9" "cpy", fldCopyright);
  text("\xA9url", fldURL);
  freeForm({fldLanguage, fldTones, fldStyles, fldMood, fldSituation, fldRating, fldQuality, fldTempo, fldType,
            fldOrigArtist, fldPublisher, fldOrigAlbum, fldOrigYear, fldMixArtist});
  // The tempo is a big-endian integer: data type 21, as other readers expect it.
  if (const auto bpm = std::int16_t(f[fldBPM].trimmed().toInt()); bpm > 0)
    ok = ok && AppendDataItem(items, "tmpo", 21, PutBE16(std::uint16_t(bpm)));
  if (f[fldCompilation] == QLatin1String("1")) ok = ok && AppendDataItem(items, "cpil", 21, QByteArray(1, '\1'));
  freeForm({fldInitialKey, fldOriginalFilename, fldFileOwner, fldSubtitle, fldContentGroup, fldConductor,
            fldMediaType, fldEncoderSettings, fldISRC, fldRadioStationName, fldRadioStationOwner});
  text("\xA9lyr", fldLyrics);
  freeForm({fldLyricist, fldOrigLyricist, fldInvolvedPeople, fldWWWCommercialInfo, fldWWWCopyright,
            fldWWWAudioFile, fldWWWArtist, fldWWWAudioSource, fldWWWRadioPage, fldWWWPayment, fldWWWPublisher});
  text("soar", fldSortArtist);
  text("soal", fldSortAlbum);
  text("soaa", fldSortAlbumArtist);
  text("sonm", fldSortTitle);
  text("soco", fldSortComposer);

  for (const TExtraFields& e : tg->ExtraFields)
    if (!e.ID.trimmed().isEmpty()) ok = ok && AppendFreeForm(items, EncodeAnsi(e.ID), 1, e.Data.toUtf8());
  for (const TExtraFields& e : tg->ExtraFieldsUnknown) {
    const auto type = std::uint8_t(e.flag);
    if (!e.ID.trimmed().isEmpty()) ok = ok && AppendFreeForm(items, EncodeAnsi(e.ID), type, ValueBytes(e.Data, type));
  }
  for (const TExtraFields& e : tg->UnknownFields) {
    // An item name is exactly four bytes; any other length would misalign every later item.
    const QByteArray name = EncodeAnsi(e.ID);
    const auto type = std::uint8_t(e.flag);
    if (!e.ID.trimmed().isEmpty() && name.size() == 4) ok = ok && AppendDataItem(items, name, type, ValueBytes(e.Data, type));
  }
  if (!tg->Pictures.empty()) {
    QByteArray covr;
    for (const TPictureInfo& p : tg->Pictures) ok = ok && AppendAtom(covr, "data", DataAtomBody(CoverType(p), p.Data));
    ok = ok && AppendAtom(items, "covr", covr);
  }
  return ok;
}

void SetText(TTagData* tg, int field, const QString& value) { tg->Fields[field] = value; }

}  // namespace

void TMp4file::ResetData(bool bHeaderInfo, bool bTagFields) {
  if (bHeaderInfo) {
    FmdatSize = FmdatPos = FmoovPos = FmoovSize = FudaPos = FudtaSize = 0;
    FmetaPos = FmetaSize = FmetaChunkPos = FregionEnd = FilstPos = FIlstSize = FfreeSize = FfreePos = 0;
    FaSTCO.clear();
    FScale = 0;
    FDuration = 0;
    FFileName.clear();
    FEncoder.clear();
    FChannels = FBitsPerSample = 0;
    FSampleRate = FBitrate = 0;
    FFileLength = 0;
    FDamaged = FWideContainer = FMetaTail = FFragmented = false;
    FIlstBytes.clear();
    FStack.clear();
  }
  if (bTagFields) FExists = false;
}

bool TMp4file::Valid() const { return FmetaSize > 0 && FudtaSize > 0 && FmoovSize > 0 && FmdatSize >= 1; }

double TMp4file::DurationSeconds() const { return FScale && FDuration ? double(FDuration) / FScale : 0.0; }

QString TMp4file::Mode() const {
  if (!Valid()) return {};
  if (FChannels == 1) return QStringLiteral("Mono");
  if (FChannels == 2) return QStringLiteral("Stereo");
  return QStringLiteral("Multi Channel");
}

// Reads go to the source's windows, then to the movie atom held by Hold(), then to the file.
struct TMp4file::TReader {
  explicit TReader(TFileSource& s) : source(s) {}

  // The bytes [pos, pos + length) when they are all in the held atom, else null.
  const char* Held(std::int64_t pos, std::int64_t length) const {
    if (pos < heldPos || length > held.size() || pos - heldPos > held.size() - length) return nullptr;
    return held.constData() + (pos - heldPos);
  }
  // The bytes [pos, pos + length) clipped to the file, valid until the next call; empty on an error.
  QByteArrayView Bytes(std::int64_t pos, std::int64_t length) {
    if (const char* p = Held(pos, length)) return QByteArrayView(p, qsizetype(length));
    return source.Bytes(pos, length, holder);
  }
  // The same bytes as an array of their own, read straight into it when they are not in memory.
  QByteArray Copy(std::int64_t pos, std::int64_t length) {
    if (Held(pos, length) || source.Window(pos, length)) return Bytes(pos, length).toByteArray();
    QByteArray out;
    source.Bytes(pos, length, out);
    return out;
  }
  // Keeps the atom [pos, pos + length) in memory when it lies outside the windows and is not large,
  // so walking its children costs one read.
  void Hold(std::int64_t pos, std::int64_t length) {
    if (length > kMaxMoovHold || source.Window(pos, length)) return;
    held.resize(qsizetype(length));
    const std::int64_t got = source.Read(pos, length, held.data());
    held.truncate(got < 0 ? 0 : qsizetype(got));
    heldPos = pos;
  }

  TFileSource& source;
  QByteArray held, holder;
  std::int64_t heldPos = 0;
};

int TMp4file::ReadAtom(TReader& f, std::int64_t pos, std::int64_t limit, bool topLevel, TAtom& a) {
  if (limit - pos < 8) return 0;
  // A 64-bit size needs 16 bytes; reading no further than limit keeps the read inside a held parent.
  const QByteArrayView h = f.Bytes(pos, std::min<std::int64_t>(16, limit - pos));
  if (h.size() < 8) return 0;
  std::uint64_t size = BE32(h.data());
  a.pos = pos;
  a.header = 8;
  a.type = h.sliced(4, 4).toByteArray();
  if (size == 1) {
    if (h.size() < 16) {  // the 64-bit size is cut off: the file (or parent) ends inside the header
      FDamaged = true;
      a.header = int(h.size());
      a.size = h.size();
      return 1;
    }
    size = BE64(h.data() + 8);
    a.header = 16;
  } else if (size == 0) {
    if (!topLevel) return -1;           // only the last top-level atom may leave its size open
    size = std::uint64_t(limit - pos);  // it runs to the end of the file
  }
  if (size < std::uint64_t(a.header)) return -1;
  if (size > std::uint64_t(limit - pos)) {
    // Cut short (a truncated file, or a size past its parent): what is there is read, nothing is
    // written back.
    FDamaged = true;
    size = std::uint64_t(limit - pos);
  }
  a.size = std::int64_t(size);
  return 1;
}

std::int64_t TMp4file::Resync(TReader& f, std::int64_t from, std::int64_t end) {
  constexpr std::int64_t kMaxScan = std::int64_t(1) << 20;
  const QByteArray b = f.Bytes(from, std::min(end - from, kMaxScan)).toByteArray();
  for (qsizetype i = 1; i + 8 <= b.size(); ++i) {
    const std::uint32_t size = BE32(b.constData() + i);
    if (size >= 8 && size <= std::uint64_t(end - from - i) && IsResyncType(QByteArrayView(b).sliced(i + 4, 4)))
      return from + i;
  }
  return -1;
}

int TMp4file::NextAtom(TReader& f, std::int64_t pos, std::int64_t end, bool topLevel, TAtom& a) {
  int r = ReadAtom(f, pos, end, topLevel, a);
  while (r < 0) {
    // A size of 0 inside a container or below the header would stop (or loop) a plain walk; the
    // atoms behind it are found again by their types.
    FDamaged = true;
    pos = Resync(f, pos, end);
    if (pos < 0) return 0;
    r = ReadAtom(f, pos, end, topLevel, a);
  }
  return r;
}

void TMp4file::Walk(TReader& f, std::int64_t start, std::int64_t end, int depth) {
  std::int64_t pos = start;
  for (;;) {
    TAtom a;
    if (NextAtom(f, pos, end, depth == 0, a) <= 0) return;
    pos = a.End();
    const QByteArrayView t(a.type);
    const bool inMoov = !FStack.empty() && FStack.front().type == "moov";
    if (depth == 0 && t == "mdat") {
      if (a.size > FmdatSize) {
        FmdatSize = a.size;
        FmdatPos = a.pos;
      }
    } else if (depth == 0 && t == "moof") {
      FFragmented = true;
    } else if (t == "mvex" && inMoov) {
      FFragmented = true;
    } else if (t == "mdhd") {
      ReadMdhd(f, a);
    } else if (t == "stsd") {
      ReadStsd(f, a);
    } else if ((t == "stco" || t == "co64") && a.size >= a.header + 8) {
      FaSTCO.push_back({a.Body() + 4, a.End(), t == "co64"});
    } else if (t == "meta") {
      // The movie's item list: moov/udta/meta. Metadata of single tracks is not the file's tag.
      if (FmetaSize == 0 && FStack.size() == 2 && FStack[0].type == "moov" && FStack[1].type == "udta") {
        FmoovPos = FStack[0].pos;
        FmoovSize = FStack[0].size;
        FudaPos = FStack[1].pos;
        FudtaSize = FStack[1].size;
        FWideContainer = FStack[0].header != 8 || FStack[1].header != 8 || a.header != 8;
        ReadMeta(f, a);
      }
    } else if (IsContainer(t) && depth < kMaxDepth) {
      if (FmetaSize == 0) {
        if (depth == 0 && t == "moov") {
          FmoovPos = a.pos;
          FmoovSize = a.size;
        } else if (depth == 1 && inMoov && t == "udta") {
          FudaPos = a.pos;
          FudtaSize = a.size;
        }
      }
      if (depth > 0 || t == "moov") {
        if (depth == 0) f.Hold(a.pos, a.size);
        FStack.push_back(a);
        Walk(f, a.Body(), a.End(), depth + 1);
        FStack.pop_back();
      }
    }
  }
}

void TMp4file::ReadMdhd(TReader& f, const TAtom& a) {
  const QByteArrayView b = f.Bytes(a.Body(), std::min<std::int64_t>(a.size - a.header, 64));
  if (b.size() >= 24 && b[0] == 0) {
    FScale = BE32(b.data() + 12);
    FDuration = BE32(b.data() + 16);
  } else if (b.size() >= 36 && b[0] == 1) {  // version 1: 64-bit times and duration
    FScale = BE32(b.data() + 20);
    FDuration = BE64(b.data() + 24);
  }
}

void TMp4file::ReadStsd(TReader& f, const TAtom& a) {
  const QByteArrayView v = f.Bytes(a.Body(), std::min(a.size - a.header, kMaxBoxRead));
  // Parsed in place: nothing else is read until this function returns.
  const QByteArray b = QByteArray::fromRawData(v.data(), v.size());
  if (b.size() < 8) return;
  const std::uint32_t count = BE32(b.constData() + 4);
  qsizetype p = 8;
  for (std::uint32_t i = 0; i < count && b.size() - p >= 24; ++i) {
    const std::uint32_t size = BE32(b.constData() + p);
    if (size < 24 || size > std::uint64_t(b.size() - p)) return;
    const QByteArray format = b.mid(p + 4, 4);
    if (format == "mp4a" && size >= 36) {
      FChannels = std::uint8_t(BE16(b.constData() + p + 24));
      FBitsPerSample = std::uint8_t(BE16(b.constData() + p + 26));
      FSampleRate = BE16(b.constData() + p + 32);
      FEncoder = QStringLiteral("MPEG-4 AAC");
      // The sample entry's channel count is often a fixed 2; the decoder configuration in the
      // esds child knows the real one.
      const std::uint16_t version = BE16(b.constData() + p + 16);
      qsizetype child = p + 36 + (version == 1 ? 16 : version == 2 ? 36 : 0);
      qsizetype header = 0, csize = 0;
      QByteArray type;
      while (BufferBox(b, child, p + size, header, csize, type)) {
        if (type == "esds" && csize >= header + 4) {
          if (const int ch = EsdsChannels(QByteArrayView(b).sliced(child + header + 4, csize - header - 4)))
            FChannels = std::uint8_t(ch);
          break;
        }
        child += csize;
      }
    } else if (FEncoder.isEmpty()) {
      FEncoder = TrimControl(DecodeAnsi(QByteArrayView(b).sliced(p + 20, 4)));
    }
    p += size;
  }
}

void TMp4file::ReadMeta(TReader& f, const TAtom& meta) {
  FmetaPos = meta.pos;
  FmetaSize = meta.size;
  std::vector<TAtom> kids;
  for (std::int64_t pos = meta.Body() + 4;;) {
    TAtom a;
    if (NextAtom(f, pos, meta.End(), false, a) <= 0) break;
    kids.push_back(a);
    pos = a.End();
  }
  const std::int64_t kidsEnd = kids.empty() ? meta.Body() + 4 : kids.back().End();
  auto ilst = std::find_if(kids.begin(), kids.end(), [](const TAtom& a) { return a.type == "ilst"; });
  auto freeRun = ilst;  // first atom of the reserve
  if (ilst != kids.end()) {
    FilstPos = ilst->pos;
    FIlstSize = ilst->size;
    FExists = true;
    FmetaChunkPos = ilst->pos;
    freeRun = ilst + 1;
  } else {
    // Without an item list the reserve is the run of free atoms that ends meta's list.
    freeRun = kids.end();
    while (freeRun != kids.begin() && (freeRun - 1)->type == "free") --freeRun;
    FmetaChunkPos = freeRun == kids.end() ? kidsEnd : freeRun->pos;
  }
  auto after = freeRun;
  while (after != kids.end() && after->type == "free") ++after;
  FregionEnd = after == freeRun ? (ilst != kids.end() ? ilst->End() : FmetaChunkPos) : (after - 1)->End();
  if (after != freeRun) {
    FfreePos = freeRun->pos;
    FfreeSize = FregionEnd - FfreePos - 8;
  }
  FMetaTail = after != kids.end();

  if (ilst != kids.end() && FWantItems) {
    if (ilst->size - ilst->header > kMaxIlst) {
      FDamaged = true;
    } else {
      FIlstBytes = f.Copy(ilst->Body(), ilst->size - ilst->header);
    }
  }
}

void TMp4file::ReadItems(const QByteArray& ilst, TTagData* tg) {
  qsizetype header = 0, size = 0;
  QByteArray name;
  for (qsizetype pos = 0; BufferBox(ilst, pos, ilst.size(), header, size, name); pos += size) {
    if (size < 24) continue;
    QByteArray freeName;
    qsizetype ch = 0, csize = 0;
    QByteArray ctype;
    for (qsizetype c = pos + header; BufferBox(ilst, c, pos + size, ch, csize, ctype); c += csize) {
      if (ctype == "name" && csize >= ch + 4) freeName = ilst.mid(c + ch + 4, csize - ch - 4);
      if (ctype != "data" || csize < ch + 8) continue;
      const auto type = std::uint8_t(ilst[c + ch + 3]);
      const QByteArray value = ilst.mid(c + ch + 8, csize - ch - 8);
      const QString text = type == 1 ? QString::fromUtf8(value) : DecodeAnsi(value);
      auto& fields = tg->Fields;
      auto byte = [&value](qsizetype i) { return i < value.size() ? int(std::uint8_t(value[i])) : 0; };

      if (name == "----") {
        const int field = FreeFormField(freeName);
        if (type != 1)
          tg->ExtraFieldsUnknown.push_back({DecodeAnsi(freeName), text, false, char(type)});
        else if (field > 0)
          SetText(tg, field, text);
        else
          tg->ExtraFields.push_back({DecodeAnsi(freeName), text, false, 1});
      } else if (name == "covr") {
        TPictureInfo pic;
        pic.Data = value;
        pic.ptype = 3;
        if (type == 13 || (type != 14 && value.startsWith('\xFF')))
          pic.mime = "image/jpg";
        else if (type == 14 || value.startsWith('\x89'))
          pic.mime = "image/png";
        else
          pic.mime = "image/bmp";
        tg->Pictures.push_back(std::move(pic));
      } else if (name == "trkn" || name == "disk") {
        if (name == "trkn" ? value.size() != 8 : value.size() <= 5) continue;
        const int num = (byte(2) << 8) | byte(3), total = (byte(4) << 8) | byte(5);
        QString v;
        if (byte(2) < 0x80 && num != 0) v = QString::number(num);
        if (byte(4) < 0x80 && total != 0) v += '/' + QString::number(total);
        SetText(tg, name == "trkn" ? fldTrack : fldDiscNumber, v);
      } else if (name == "gnre") {
        const int g = value.size() == 2 ? byte(1) : 0;
        if (fields[fldGenre].isEmpty() && g >= 1 && g <= kGenreCount) SetText(tg, fldGenre, GenreFromIndex(g - 1));
      } else if (name == "tmpo") {
        if (value.size() >= 2) {
          const int bpm = (byte(0) << 8) | byte(1);
          SetText(tg, fldBPM, bpm ? QString::number(bpm) : QString());
        }
      } else if (name == "cpil") {
        if (byte(0) == 1) SetText(tg, fldCompilation, QStringLiteral("1"));
      } else if (name == "\xA9gen") {
        if (!text.isEmpty()) SetText(tg, fldGenre, text);
      } else {
        const auto known = std::find_if(std::begin(kTextItems), std::end(kTextItems),
                                        [&](const TFixedItem& i) { return name == i.name; });
        if (known == std::end(kTextItems))
          tg->UnknownFields.push_back({DecodeAnsi(name), text, false, char(type)});
        else if (!known->onlyIntoEmpty || fields[known->field].isEmpty())
          SetText(tg, known->field, text);
      }
    }
  }
}

bool TMp4file::Probe(const QString& sFile, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TFileSource source(sFile);
  return Probe(source, sFile, tgData);
}

bool TMp4file::Probe(TFileSource& source, const QString& sFile, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  ResetData(true, true);
  FFileName = sFile;
  FWantItems = tgData != nullptr;
  if (!source.IsOpen()) {
    TagLastError() = source.ErrorString();
    return false;
  }
  FFileLength = source.Size();
  TReader f(source);
  TAtom ftyp;
  if (ReadAtom(f, 0, FFileLength, true, ftyp) <= 0 || ftyp.type != "ftyp") {
    TagLastError() = QStringLiteral("Not an MP4 file: it does not begin with an ftyp atom");
    return false;
  }
  Walk(f, ftyp.End(), FFileLength, 0);
  if (!Valid()) {
    TagLastError() = QStringLiteral("Not a taggable MP4 file: moov/udta/meta or mdat is missing");
    FIlstBytes.clear();
    return false;
  }
  if (const int seconds = RoundToInt(DurationSeconds()); seconds > 0)
    FBitrate = RoundToInt(double(FmdatSize) * 8.0 / seconds / 1000.0);
  if (tgData) ReadItems(FIlstBytes, tgData);
  FIlstBytes.clear();
  return true;
}

bool TMp4file::ReadFromFile(const QString& sFile, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TFileSource source(sFile);
  return ReadFromSource(source, sFile, tgData);
}

bool TMp4file::ReadFromSource(TFileSource& source, const QString& sFile, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TagLastError().clear();
  if (!Probe(source, sFile, tgData)) return false;
  if (tgData) {
    tgData->TagExists = FExists;
    tgData->Bitrate = QString::number(FBitrate);
    tgData->Mode = Mode();
    tgData->SampleRate = QString::number(FSampleRate);
    tgData->EncoderUsed = FEncoder;
    tgData->Duration = RoundToInt(DurationSeconds());
    tgData->FileSize = FFileLength;
    tgData->TagSize = TagSize();
    tgData->AudioStart = FmdatPos;
    tgData->AudioEnd = FmdatPos + FmdatSize;
    tgData->TagCaption2 = FExists ? QStringLiteral("MP4") : QString();
  }
  return true;
}

QByteArray TMp4file::BuildItemList(const TTagData* tgData) {
  QByteArray items;
  if (!BuildItems(tgData, items) || items.isEmpty()) return {};
  QByteArray list;
  return AppendAtom(list, "ilst", items) ? list : QByteArray();
}

QString TMp4file::RewriteRefusal(std::int64_t delta) const {
  if (FDamaged)
    return QStringLiteral("The MP4 file is damaged (an atom is cut short or its size is wrong): its tags are "
                          "read, but it is not written");
  if (FFragmented)
    return QStringLiteral("Fragmented MP4 files are not rewritten: the tag does not fit the free space of the file");
  if (FWideContainer) return QStringLiteral("MP4 files with 64-bit moov, udta or meta sizes are not rewritten");
  if (FMetaTail) return QStringLiteral("The MP4 meta atom holds atoms after the item list; the file is not rewritten");
  constexpr std::int64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  if (FmoovSize + delta > kMax32) return QStringLiteral("The MP4 moov atom would outgrow its 32-bit size");
  return {};
}

bool TMp4file::WriteInPlace(const QString& sFile, const QByteArray& region) {
  QString error;
  if (!WriteFileInPlace(sFile, FmetaChunkPos, region, FFileLength, &error)) {
    TagLastError() = error;
    return false;
  }
  FLastInPlace = true;
  return true;
}

bool TMp4file::Rewrite(const QString& sFile, const QByteArray& block, std::int64_t delta) {
  QFile in(sFile);
  if (!in.open(QIODevice::ReadOnly)) {
    TagLastError() = in.errorString();
    return false;
  }
  auto fail = [](const QString& error) {
    TagLastError() = error;
    return false;
  };
  // Bytes to change in the old file's coordinates: the three container sizes and every chunk
  // offset table, whose entries behind the region move with it.
  std::vector<std::pair<std::int64_t, QByteArray>> patches;
  patches.emplace_back(FmoovPos, PutBE32(std::uint32_t(FmoovSize + delta)));
  patches.emplace_back(FudaPos, PutBE32(std::uint32_t(FudtaSize + delta)));
  patches.emplace_back(FmetaPos, PutBE32(std::uint32_t(FmetaSize + delta)));
  for (const TChunkTable& t : FaSTCO) {
    if (!in.seek(t.pos)) return fail(in.errorString());
    const QByteArray countBytes = in.read(4);
    if (countBytes.size() != 4) return fail(QStringLiteral("Damaged MP4 chunk offset table"));
    const int width = t.wide ? 8 : 4;
    const std::int64_t count = BE32(countBytes.constData());
    if (count > (t.bodyEnd - t.pos - 4) / width) return fail(QStringLiteral("Damaged MP4 chunk offset table"));
    QByteArray entries = in.read(count * width);
    if (entries.size() != count * width) return fail(QStringLiteral("Damaged MP4 chunk offset table"));
    for (qsizetype i = 0; i < entries.size(); i += width) {
      const std::uint64_t off = t.wide ? BE64(entries.constData() + i) : BE32(entries.constData() + i);
      if (off <= std::uint64_t(FmetaChunkPos)) continue;
      const std::int64_t moved = std::int64_t(off) + delta;
      if (moved < 0 || (!t.wide && moved > std::int64_t(std::numeric_limits<std::uint32_t>::max())))
        return fail(QStringLiteral("MP4 chunk offsets would outgrow their 32-bit table (stco)"));
      entries.replace(i, width, t.wide ? PutBE64(std::uint64_t(moved)) : PutBE32(std::uint32_t(moved)));
    }
    patches.emplace_back(t.pos + 4, entries);
  }
  std::sort(patches.begin(), patches.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  TSafeFileWriter out(sFile);
  if (!out.Open()) return fail(out.ErrorString());
  auto copy = [&](std::int64_t from, std::int64_t to) {
    if (!in.seek(from)) return false;
    for (std::int64_t pos = from; pos < to;) {
      QByteArray chunk = in.read(std::min(kCopyChunk, to - pos));
      if (chunk.isEmpty()) return false;
      const std::int64_t end = pos + chunk.size();
      for (const auto& [at, bytes] : patches) {
        const std::int64_t a = std::max(at, pos), b = std::min(at + std::int64_t(bytes.size()), end);
        if (a < b) chunk.replace(a - pos, b - a, bytes.constData() + (a - at), b - a);
      }
      if (!out.Write(chunk)) return false;
      pos = end;
    }
    return true;
  };
  if (!copy(0, FmetaChunkPos) || !out.Write(block) || !copy(FregionEnd, FFileLength)) {
    const QString error = out.ErrorString().isEmpty() ? in.errorString() : out.ErrorString();
    out.Abandon();
    return fail(error.isEmpty() ? QStringLiteral("The file could not be read to its end") : error);
  }
  in.close();
  if (!out.Commit()) return fail(out.ErrorString());
  return true;
}

bool TMp4file::SaveToFile(const QString& sFile, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TagLastError().clear();
  FLastInPlace = false;
  QByteArray items;
  if (!BuildItems(tgData, items)) {
    TagLastError() = QStringLiteral("The MP4 item list is too large");
    return false;
  }
  QByteArray list;
  if (!items.isEmpty() && !AppendAtom(list, "ilst", items)) {
    TagLastError() = QStringLiteral("The MP4 item list is too large");
    return false;
  }
  if (!Probe(sFile, nullptr)) return false;
  if (FDamaged) {
    TagLastError() = RewriteRefusal(0);
    return false;
  }

  TKeepDate keep(sFile);
  const std::int64_t growth = list.size() - FIlstSize;
  bool ok = false;
  if (FfreeSize > 0 && FfreeSize > growth) {
    // With growth 0 only the list is written and the old free atoms stay as they are.
    QByteArray region = list;
    if (growth != 0) AppendAtom(region, "free", QByteArray(FfreeSize - growth, '\0'));
    const std::int64_t expected = growth != 0 ? FregionEnd - FmetaChunkPos : FIlstSize;
    if (region.size() != expected)
      TagLastError() = QStringLiteral("Internal error: the new MP4 item list does not fit its place");
    else
      ok = WriteInPlace(sFile, region);
  } else {
    // The old file continues after meta: leave reserve space so later writes stay in place.
    QByteArray block = list;
    if (FmetaPos + FmetaSize < FFileLength) AppendAtom(block, "free", QByteArray(kReserve, '\0'));
    const std::int64_t delta = block.size() - (FregionEnd - FmetaChunkPos);
    if (const QString refusal = RewriteRefusal(delta); !refusal.isEmpty())
      TagLastError() = refusal;
    else
      ok = Rewrite(sFile, block, delta);
  }
  if (!ok) return false;
  keep.Restore();

  FExists = !list.isEmpty();
  if (tgData) {
    tgData->TagExists = FExists;
    tgData->FileSize = QFile(sFile).size();
    tgData->TagSize = list.isEmpty() ? 0 : list.size() + 8;
    tgData->TagCaption2 = FExists ? QStringLiteral("MP4") : QString();
  }
  return true;
}

bool TMp4file::RemoveFromFile(const QString& sFile, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  FExists = false;
  if (!SaveToFile(sFile, nullptr)) return false;
  if (tgData) {
    tgData->TagExists = false;
    tgData->FileSize = QFile(sFile).size();
    tgData->TagSize = 0;
    tgData->TagCaption2.clear();
  }
  return true;
}

}  // namespace zeb
