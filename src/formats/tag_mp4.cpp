#include "formats/tag_mp4.h"
#include "formats/format_utils.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "app/base/journal.h"
#include "app/base/codec.h"
#include "app/base/safe_file.h"
#include "formats/file_source.h"
#include "formats/mpeg_audio.h"
#include "formats/stream_aac.h"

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

// Big-endian bit fields; reads past the end give 0 and leave Left() negative.
class TBits {
 public:
  explicit TBits(QByteArrayView b) : b_(b) {}
  std::uint32_t Get(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) {
      if (pos_ / 8 >= b_.size()) {
        pos_ += n - i;
        return 0;
      }
      v = (v << 1) | ((std::uint8_t(b_[pos_ / 8]) >> (7 - pos_ % 8)) & 1u);
    }
    return v;
  }
  std::int64_t Left() const { return std::int64_t(b_.size()) * 8 - pos_; }
  void Align() { pos_ = (pos_ + 7) / 8 * 8; }
  qsizetype BytePos() const { return qsizetype(pos_ / 8); }

 private:
  QByteArrayView b_;
  std::int64_t pos_ = 0;
};

// What a sample entry and its codec box tell about the audio.
struct TAudioFacts {
  QString codec;    // short name for the caption: "AAC", "ALAC", "AC-3", ...
  QString encoder;  // the name shown as the compression: "MPEG-4 AAC", "Apple Lossless", ...
  int sampleRate = 0, channels = 0, bits = 0;
  int bitrate = 0;  // kbit/s as the codec configuration declares it; 0 when it does not
};

int AscObjectType(TBits& bits) {
  const int type = int(bits.Get(5));
  return type == 31 ? 32 + int(bits.Get(6)) : type;
}
int AscRate(TBits& bits) {
  const unsigned index = bits.Get(4);
  return index == 15 ? int(bits.Get(24)) : TAACfile::SampleRateOfIndex(index);
}

// An MPEG-4 AudioSpecificConfig. With SBR (HE-AAC, signalled by object type 5 or 29, or by the sync
// extension after the AAC configuration) the output rate is the extension rate, twice the core rate
// when the configuration names none. Parametric stereo makes one coded channel two; unless the
// configuration says it is absent, one channel with SBR may carry it unsignalled, and decoders
// put out two channels for it.
void ReadAsc(QByteArrayView asc, TAudioFacts& a) {
  TBits bits(asc);
  int type = AscObjectType(bits);
  const int coreRate = AscRate(bits);
  const int config = int(bits.Get(4));
  int outRate = coreRate;
  bool sbr = false;
  int ps = -1;  // parametric stereo: 1 signalled, 0 signalled absent, -1 not said
  if (type == 5 || type == 29) {
    sbr = true;
    if (type == 29) ps = 1;
    outRate = AscRate(bits);
    type = AscObjectType(bits);
  }
  if (bits.Left() < 0) return;
  a.sampleRate = outRate > 0 ? outRate : coreRate;
  if (config >= 1 && config <= 6) a.channels = config;
  else if (config == 7) a.channels = 8;

  if (type == 36) {  // ALS: its own configuration, byte-aligned behind the header
    bits.Get(5);
    const qsizetype at = bits.BytePos();
    if (asc.size() - at >= 15 && asc.sliced(at, 4) == QByteArrayView("ALS\0", 4)) {
      const auto* c = reinterpret_cast<const unsigned char*>(asc.data() + at);
      a.sampleRate = int(std::min<std::uint32_t>(ReadBE32(c + 4), INT_MAX));
      a.channels = ((c[12] << 8) | c[13]) + 1;
      const bool floating = c[14] & 0x02;
      a.bits = floating ? 32 : (((c[14] >> 2) & 7) + 1) * 8;
    }
    a.codec = QStringLiteral("ALS");
    a.encoder = QStringLiteral("MPEG-4 ALS");
    return;
  }
  static const int kGeneralAudio[] = {1, 2, 3, 4, 6, 7, 17, 19, 20, 21, 22, 23};
  if (!sbr && config != 0 && std::find(std::begin(kGeneralAudio), std::end(kGeneralAudio), type) != std::end(kGeneralAudio)) {
    // The AAC configuration, then possibly the backward-compatible SBR signal.
    bits.Get(1);                   // frame length flag
    if (bits.Get(1)) bits.Get(14);  // core coder delay
    const bool extension = bits.Get(1);
    if (type == 6 || type == 20) bits.Get(3);
    if (extension) {
      if (type == 22) bits.Get(16);
      if (type == 17 || type == 19 || type == 20 || type == 23) bits.Get(3);
      bits.Get(1);
    }
    if (bits.Left() >= 16 && bits.Get(11) == 0x2B7 && AscObjectType(bits) == 5 && bits.Get(1)) {
      const int ext = AscRate(bits);
      if (bits.Left() >= 12 && bits.Get(11) == 0x548) ps = int(bits.Get(1));
      if (bits.Left() >= 0) {
        sbr = true;
        a.sampleRate = ext > 0 ? ext : coreRate * 2;
      }
    }
  } else if (sbr && outRate <= 0) {
    a.sampleRate = coreRate * 2;
  }
  if (sbr && a.channels == 1 && ps != 0) a.channels = 2;
  a.codec = QStringLiteral("AAC");
  a.encoder = ps == 1 ? QStringLiteral("MPEG-4 HE-AAC v2") : sbr ? QStringLiteral("MPEG-4 HE-AAC") : QStringLiteral("MPEG-4 AAC");
}

// The decoder configuration in an esds body (after its version/flags): the object type picks the
// codec, the average bit rate is kept, and an MPEG-4 audio configuration is read.
void ReadEsds(QByteArrayView d, TAudioFacts& a, int depth = 0) {
  qsizetype p = 0;
  while (depth < 4 && p + 2 <= d.size()) {
    const std::uint8_t tag = std::uint8_t(d[p++]);
    std::uint32_t len = 0;
    for (int i = 0; i < 4 && p < d.size(); ++i) {
      const std::uint8_t c = std::uint8_t(d[p++]);
      len = (len << 7) | (c & 0x7F);
      if (!(c & 0x80)) break;
    }
    if (len > std::uint64_t(d.size() - p)) return;
    const QByteArrayView body = d.sliced(p, len);
    if (tag == 3 && body.size() >= 3) {  // ES descriptor: id, flags, optional parts, then children
      const std::uint8_t flags = std::uint8_t(body[2]);
      qsizetype q = 3;
      if (flags & 0x80) q += 2;
      if ((flags & 0x40) && q < body.size()) q += 1 + std::uint8_t(body[q]);
      if (flags & 0x20) q += 2;
      if (q < body.size()) ReadEsds(body.sliced(q), a, depth + 1);
      return;
    }
    if (tag == 4 && body.size() >= 13) {  // decoder configuration
      const std::uint8_t object = std::uint8_t(body[0]);
      const std::uint32_t average = ReadBE32(reinterpret_cast<const unsigned char*>(body.data() + 9));
      if (average > 0) a.bitrate = RoundToInt(average / 1000.0);
      if (object == 0x69 || object == 0x6B) {  // MPEG-2 / MPEG-1 audio
        a.codec = QStringLiteral("MP3");
        a.encoder = QStringLiteral("MPEG Audio Layer 3");
        return;
      }
      if (object >= 0x66 && object <= 0x68) {
        a.codec = QStringLiteral("AAC");
        a.encoder = QStringLiteral("MPEG-2 AAC");
        return;
      }
      if (object != 0x40) return;
      ReadEsds(body.sliced(13), a, depth + 1);
      return;
    }
    if (tag == 5) {
      ReadAsc(body, a);
      return;
    }
    p += len;
  }
}

// The AC-3 configuration (dac3): sample rate code, coding mode and the nominal bit rate.
void ReadDac3(QByteArrayView d, TAudioFacts& a) {
  if (d.size() < 3) return;
  static const int kRates[] = {48000, 44100, 32000};
  static const int kChannels[] = {2, 1, 2, 3, 3, 4, 4, 5};
  static const int kBitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
  TBits bits(d);
  const unsigned fscod = bits.Get(2);
  bits.Get(5 + 3);  // bsid, bsmod
  const unsigned acmod = bits.Get(3), lfe = bits.Get(1), rate = bits.Get(5);
  if (fscod < 3) a.sampleRate = kRates[fscod];
  a.channels = kChannels[acmod] + int(lfe);
  if (rate < std::size(kBitrates)) a.bitrate = kBitrates[rate];
}

// The E-AC-3 configuration (dec3): the data rate and the first independent substream's rate code
// and coding mode (channels of dependent substreams are not counted).
void ReadDec3(QByteArrayView d, TAudioFacts& a) {
  if (d.size() < 5) return;
  static const int kRates[] = {48000, 44100, 32000};
  static const int kChannels[] = {2, 1, 2, 3, 3, 4, 4, 5};
  TBits bits(d);
  a.bitrate = int(bits.Get(13));
  bits.Get(3);
  const unsigned fscod = bits.Get(2);
  bits.Get(5 + 1 + 1 + 3);  // bsid, reserved, asvc, bsmod
  const unsigned acmod = bits.Get(3), lfe = bits.Get(1);
  if (fscod < 3) a.sampleRate = kRates[fscod];
  a.channels = kChannels[acmod] + int(lfe);
}

// FLAC in MP4 (dfLa): version/flags, then metadata blocks of which STREAMINFO comes first.
void ReadDfla(QByteArrayView d, TAudioFacts& a) {
  if (d.size() < 4 + 4 + 18 || (std::uint8_t(d[4]) & 0x7F) != 0) return;
  const auto* s = reinterpret_cast<const unsigned char*>(d.data() + 8);
  a.sampleRate = int((std::uint32_t(s[10]) << 12) | (s[11] << 4) | (s[12] >> 4));
  a.channels = ((s[12] >> 1) & 7) + 1;
  a.bits = (((s[12] & 1) << 4) | (s[13] >> 4)) + 1;
}

// The ALAC configuration (the alac box inside the alac sample entry): the real sample rate as 32
// bits (the sample entry's 16.16 field cannot hold rates above 65535 Hz), depth, channels, bit rate.
void ReadAlacConfig(QByteArrayView d, TAudioFacts& a) {
  if (d.size() >= 28) d = d.sliced(4);  // version/flags in front of the 24 bytes
  if (d.size() < 24) return;
  const auto* c = reinterpret_cast<const unsigned char*>(d.data());
  if (c[5]) a.bits = c[5];
  if (c[9]) a.channels = c[9];
  if (const std::uint32_t average = ReadBE32(c + 16)) a.bitrate = RoundToInt(average / 1000.0);
  if (const std::uint32_t rate = ReadBE32(c + 20)) a.sampleRate = int(std::min<std::uint32_t>(rate, INT_MAX));
}

// Reads one audio sample entry (header included) whose format is known; false for other formats.
bool ReadAudioEntry(QByteArrayView e, const QByteArray& format, TAudioFacts& a) {
  struct TKnown {
    const char* format;
    const char* codec;
    const char* encoder;
  };
  static const TKnown kKnown[] = {
      {"mp4a", "AAC", "MPEG-4 AAC"}, {"alac", "ALAC", "Apple Lossless"}, {"ac-3", "AC-3", "AC-3"},
      {"ec-3", "E-AC-3", "E-AC-3"},  {"fLaC", "FLAC", "FLAC"},             {"Opus", "Opus", "Opus"},
      {".mp3", "MP3", "MPEG Audio Layer 3"},
  };
  const auto known = std::find_if(std::begin(kKnown), std::end(kKnown),
                                  [&](const TKnown& k) { return format == QByteArrayView(k.format, 4); });
  if (known == std::end(kKnown) || e.size() < 36) return false;
  a = {};
  a.codec = QString::fromLatin1(known->codec);
  a.encoder = QString::fromLatin1(known->encoder);
  const char* p = e.data();
  const std::uint16_t version = BE16(p + 16);
  a.channels = BE16(p + 24);
  a.bits = BE16(p + 26);
  a.sampleRate = BE16(p + 32);  // the integer part of 16.16
  qsizetype child = 36;
  if (version == 1) {
    child += 16;
  } else if (version == 2 && e.size() >= 72) {  // QuickTime: a double rate and 32-bit counts
    const double rate = std::bit_cast<double>(BE64(p + 40));
    a.sampleRate = rate > 0 && rate < INT_MAX ? RoundToInt(rate) : 0;
    a.channels = int(std::min<std::uint32_t>(BE32(p + 48), 255));
    a.bits = int(std::min<std::uint32_t>(BE32(p + 56), 255));
    child += 36;
  }
  if (format == "Opus") {
    a.sampleRate = 48000;  // Opus always decodes at 48 kHz
    a.bits = 0;
  }
  // The codec box, directly in the entry or (QuickTime) inside a wave atom.
  const QByteArray b = QByteArray::fromRawData(e.data(), e.size());
  for (int level = 0; level < 2; ++level) {
    qsizetype header = 0, size = 0, wave = -1;
    QByteArray type;
    for (qsizetype c = child; BufferBox(b, c, b.size(), header, size, type); c += size) {
      const QByteArrayView body = QByteArrayView(b).sliced(c + header, size - header);
      if (type == "esds" && format != "alac" && body.size() >= 4) ReadEsds(body.sliced(4), a);
      else if (type == "alac" && format == "alac") ReadAlacConfig(body, a);
      else if (type == "dac3") ReadDac3(body, a);
      else if (type == "dec3") ReadDec3(body, a);
      else if (type == "dfLa") ReadDfla(body, a);
      else if (type == "dOps" && body.size() >= 2 && std::uint8_t(body[1])) a.channels = std::uint8_t(body[1]);
      else if (type == "wave") wave = c + header;
      else continue;
      if (type != "wave") return true;
    }
    if (wave < 0) break;
    child = wave;
  }
  return true;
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

// A text item with one data atom per value.
bool AppendTextItem(QByteArray& out, QByteArrayView name, const QStringList& values) {
  QByteArray data;
  for (const QString& v : values)
    if (!AppendAtom(data, "data", DataAtomBody(1, v.toUtf8()))) return false;
  return AppendAtom(out, name, data);
}

bool AppendFreeForm(QByteArray& out, const QByteArray& name, std::uint8_t dataType, const QList<QByteArray>& values) {
  QByteArray body;
  if (!AppendAtom(body, "mean", QByteArray(4, '\0') + "com.apple.iTunes") ||
      !AppendAtom(body, "name", QByteArray(4, '\0') + name))
    return false;
  for (const QByteArray& v : values)
    if (!AppendAtom(body, "data", DataAtomBody(dataType, v))) return false;
  return AppendAtom(out, "----", body);
}

// Fields whose ";"-separated values are written as one data atom each, the way other taggers store
// several artists or genres (and read them back as a list): names and genre-like words, never prose
// such as a comment, where a ";" is punctuation and players showing only the first value would cut it.
bool SplitsIntoValues(int field) {
  switch (field) {
    case fldArtist: case fldAlbumArtist: case fldComposer: case fldGenre: case fldConductor:
    case fldLyricist: case fldOrigLyricist: case fldStyles: case fldMood: case fldContentGroup:
      return true;
    default:
      return false;
  }
}

// The values a field is written as: split at ";" for the fields above (empty parts dropped), else
// the whole text.
QStringList FieldValues(int field, const QString& text) {
  if (!SplitsIntoValues(field) || !text.contains(u';')) return {text};
  QStringList values;
  for (const QString& part : text.split(u';'))
    if (!part.trimmed().isEmpty()) values.append(part);
  return values.isEmpty() ? QStringList{text} : values;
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
    if (!f[field].isEmpty()) ok = ok && AppendTextItem(items, name, FieldValues(field, f[field]));
  };
  auto freeForm = [&](std::initializer_list<int> fields) {
    for (int field : fields) {
      if (f[field].isEmpty()) continue;
      QList<QByteArray> values;
      for (const QString& v : FieldValues(field, f[field])) values.append(v.toUtf8());
      ok = ok && AppendFreeForm(items, FreeFormName(field), 1, values);
    }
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
    if (!e.ID.trimmed().isEmpty()) ok = ok && AppendFreeForm(items, EncodeAnsi(e.ID), 1, {e.Data.toUtf8()});
  for (const TExtraFields& e : tg->ExtraFieldsUnknown) {
    const auto type = std::uint8_t(e.flag);
    if (!e.ID.trimmed().isEmpty()) ok = ok && AppendFreeForm(items, EncodeAnsi(e.ID), type, {ValueBytes(e.Data, type)});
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
    FCodec.clear();
    FChannels = FBitsPerSample = 0;
    FSampleRate = FBitrate = FCodecBitrate = 0;
    FAudio = false;
    FAudioTable = FFirstChunk = -1;
    FFileLength = 0;
    FDamaged = FWideContainer = FMetaTail = FFragmented = false;
    FIlstBytes.clear();
    FStack.clear();
  }
  if (bTagFields) FExists = false;
}

bool TMp4file::Valid() const { return FmoovSize > 0 && (FAudio || HasItemPlace()); }

bool TMp4file::HasItemPlace() const { return FmetaSize > 0 && FudtaSize > 0 && FmoovSize > 0; }

double TMp4file::DurationSeconds() const { return FScale && FDuration ? double(FDuration) / FScale : 0.0; }

QString TMp4file::Mode() const {
  if (!Valid() || FChannels == 0) return {};  // no audio track, or one that does not say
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
      if (FFirstChunk < 0 && !FStack.empty() && FStack.back().pos == FAudioTable) {
        // The first chunk of the audio track, where an MP3 stream's first frame header is.
        const int width = t == "co64" ? 8 : 4;
        const QByteArrayView b = f.Bytes(a.Body(), std::min<std::int64_t>(a.size - a.header, 8 + width));
        if (b.size() == 8 + width && BE32(b.data() + 4) > 0)
          FFirstChunk = std::int64_t(width == 8 ? BE64(b.data() + 8) & 0x7FFFFFFFFFFFFFFF : BE32(b.data() + 8));
      }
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
    TAudioFacts facts;
    // The first audio track is the file's; another track's entry only names the encoder when
    // nothing else does.
    if (!FAudio && ReadAudioEntry(QByteArrayView(b).sliced(p, size), format, facts)) {
      FAudio = true;
      FAudioTable = FStack.empty() ? -1 : FStack.back().pos;
      FCodec = facts.codec;
      FEncoder = facts.encoder;
      FSampleRate = facts.sampleRate;
      FChannels = std::uint8_t(std::clamp(facts.channels, 0, 255));
      FBitsPerSample = std::uint8_t(std::clamp(facts.bits, 0, 255));
      FCodecBitrate = facts.bitrate;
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
    // An item may hold several data atoms (several artists, say): the first value replaces what an
    // earlier item of the field left, the others join it with ";" as repeated Vorbis comments do.
    int placed = 0;
    auto putText = [&](int field, const QString& text) {
      QString& f = tg->Fields[field];
      if (placed++ == 0) f = text;
      else if (!text.isEmpty()) f = f.isEmpty() ? text : f + u';' + text;
    };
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
          putText(field, text);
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
        if (!text.isEmpty()) putText(fldGenre, text);
      } else {
        const auto known = std::find_if(std::begin(kTextItems), std::end(kTextItems),
                                        [&](const TFixedItem& i) { return name == i.name; });
        if (known == std::end(kTextItems))
          tg->UnknownFields.push_back({DecodeAnsi(name), text, false, char(type)});
        else if (!known->onlyIntoEmpty || placed > 0 || fields[known->field].isEmpty())
          putText(known->field, text);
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
  if (FCodec == QLatin1String("MP3") && FFirstChunk >= 0) {
    // MP3 has no decoder configuration and the sample entry's channel count is often a fixed 2:
    // the first frame header tells.
    const QByteArrayView h = f.Bytes(FFirstChunk, 4);
    const auto* u = reinterpret_cast<const std::uint8_t*>(h.data());
    if (h.size() == 4 && TMPEGaudio::IsFrameHeader(u)) {
      const FrameData frame = TMPEGaudio::DecodeFrameHeader(u);
      FChannels = frame.ModeID == 3 ? 1 : 2;
      if (const int rate = TMPEGaudio::TableSampleRate(frame)) FSampleRate = rate;
    }
  }
  if (!Valid()) {
    TagLastError() = QStringLiteral("Not an MP4 audio file: no moov atom with an audio track or an item list");
    FIlstBytes.clear();
    return false;
  }
  // The media data over the duration; without media data (a file cut off after moov) the rate the
  // codec configuration declares.
  if (FmdatSize == 0)
    FBitrate = FCodecBitrate;
  else if (const int seconds = RoundToInt(DurationSeconds()); seconds > 0)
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
    tgData->Bits = FBitsPerSample;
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

QString TMp4file::WriteRefusal() const {
  if (FDamaged)
    return QStringLiteral("The MP4 file is damaged (an atom is cut short or its size is wrong): its tags are "
                          "read, but it is not written");
  if (FmdatSize == 0)
    return QStringLiteral("The MP4 file is damaged (it holds no media data: it may be cut off after the moov "
                          "atom): its tags are read, but it is not written");
  if (!HasItemPlace())
    return QStringLiteral("The MP4 file has no moov/udta/meta atoms for an item list; it is not written");
  return {};
}

QString TMp4file::RewriteRefusal(std::int64_t delta) const {
  if (const QString refusal = WriteRefusal(); !refusal.isEmpty()) return refusal;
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
  if (const QString refusal = WriteRefusal(); !refusal.isEmpty()) {
    TagLastError() = refusal;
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
