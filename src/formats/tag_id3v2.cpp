#include "formats/tag_id3v2.h"
#include "formats/format_utils.h"

#include "app/base/journal.h"
#include "app/base/codec.h"
#include "app/base/safe_file.h"
#include "app/base/tag_globals.h"
#include "formats/file_source.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace zeb {
namespace {

constexpr int kHeaderSize = 10;
constexpr std::int64_t kMaxTagBody = 0x0FFFFFFF;   // largest size a syncsafe header can state
constexpr std::int64_t kMaxInflated = 64 << 20;    // bound for the body of one compressed frame
constexpr std::int64_t kCopyChunk = 1 << 20;


// Frame identifier <-> field slot, in the order the writer emits the frames. "TXXX:NAME" is a user
// text frame with that description.
struct TFrameField {
  const char* id;
  int field;
};
const TFrameField kFrameFields[] = {
    {"TIT2", fldTitle}, {"TPE1", fldArtist}, {"TALB", fldAlbum}, {"TRCK", fldTrack}, {"TYER", fldYear},
    {"TCON", fldGenre}, {"COMM", fldComment}, {"TCOM", fldComposer}, {"TENC", fldEncodedBy},
    {"TCOP", fldCopyright}, {"TLAN", fldLanguage}, {"TPE2", fldAlbumArtist}, {"TOPE", fldOrigArtist},
    {"TPUB", fldPublisher}, {"TPOS", fldDiscNumber}, {"TBPM", fldBPM}, {"TOAL", fldOrigAlbum},
    {"TORY", fldOrigYear}, {"TPE4", fldMixArtist}, {"WXXX", fldURL}, {"TXXX:TONES", fldTones},
    {"TXXX:STYLES", fldStyles}, {"TXXX:MOOD", fldMood}, {"TXXX:SITUATION", fldSituation},
    {"TXXX:RATING", fldRating}, {"TXXX:QUALITY", fldQuality}, {"TXXX:TEMPO", fldTempo},
    {"TXXX:TYPE", fldType}, {"TCMP", fldCompilation}, {"USLT", fldLyrics}, {"TIT1", fldContentGroup},
    {"TIT3", fldSubtitle}, {"TEXT", fldLyricist}, {"TOLY", fldOrigLyricist},
    {"TOFN", fldOriginalFilename}, {"TSRC", fldISRC}, {"TOWN", fldFileOwner}, {"TPE3", fldConductor},
    {"TRSN", fldRadioStationName}, {"TRSO", fldRadioStationOwner}, {"TSSE", fldEncoderSettings},
    {"TMED", fldMediaType}, {"TKEY", fldInitialKey}, {"IPLS", fldInvolvedPeople},
    {"WCOM", fldWWWCommercialInfo}, {"WCOP", fldWWWCopyright}, {"WOAF", fldWWWAudioFile},
    {"WOAR", fldWWWArtist}, {"WOAS", fldWWWAudioSource}, {"WORS", fldWWWRadioPage},
    {"WPAY", fldWWWPayment}, {"WPUB", fldWWWPublisher}, {"TSOP", fldSortArtist}, {"TSOA", fldSortAlbum},
    {"TSO2", fldSortAlbumArtist}, {"TSOT", fldSortTitle}, {"TSOC", fldSortComposer}};

// Frames of version 2.4 that the reader also takes into a field.
const TFrameField kFrameFieldsV24[] = {
    {"TDRC", fldYear}, {"TDOR", fldOrigYear}, {"TIPL", fldInvolvedPeople}, {"TMCL", fldInvolvedPeople}};

// Version 2.2 identifiers and their version 2.3 names. LNK and CRM have no 2.3 form of the same layout.
const char* const kV22Names[][2] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"}, {"EQU", "EQUA"},
    {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"PIC", "APIC"}, {"POP", "POPM"},
    {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"},
    {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"},
    {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"},
    {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"},
    {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"},
    {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"},
    {"TSI", "TSIZ"}, {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"},
    {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"},
    {"WXX", "WXXX"}};

// Version 2.4 frames without a version 2.3 form: never kept for a 2.3 tag.
const char* const kV24Only[] = {"ASPI", "EQU2", "RVA2", "SEIS", "SIGN", "TDEN", "TDRL", "TDTG",
                                "TMOO", "TPRO", "TSST", "TDRC", "TDOR", "TIPL", "TMCL"};
// Frames without a field that carry an encoding byte in front of more than plain text, and their
// layout after that byte: a digit is that many fixed bytes, L a Latin-1 string ending in a zero byte,
// T a string in the frame's encoding ending in its terminator, X such a string running to the end,
// S the synchronised entries of SYLT (T and a 4-byte time stamp each) to the end, R raw bytes to the
// end. Version 2.4 writes them in UTF-8 as often as not, which version 2.3 does not know.
struct TEncodedLayout {
  const char* id;
  const char* layout;
};
const TEncodedLayout kEncodedLayouts[] = {
    {"GEOB", "LTTR"}, {"SYLT", "311TS"}, {"USER", "3X"}, {"OWNE", "L8X"}, {"COMR", "L8L1TTLR"}};

bool InList(const QByteArray& id, const char* const* list, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (id == list[i]) return true;
  return false;
}
template <std::size_t N>
bool InList(const QByteArray& id, const char* const (&list)[N]) {
  return InList(id, list, N);
}

const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
std::uint32_t Syncsafe(const char* p) { return SyncsafeDecode(Bytes(p)); }
bool IsSyncsafe(const char* p) {
  for (int i = 0; i < 4; ++i)
    if (static_cast<unsigned char>(p[i]) & 0x80) return false;
  return true;
}
void PutBigEndian(QByteArray& out, std::uint32_t v) {
  out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// Undoes unsynchronisation: every 0x00 that follows a 0xFF is dropped.
QByteArray RemoveUnsync(QByteArrayView in) {
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    out.append(in[i]);
    if (static_cast<unsigned char>(in[i]) == 0xFF && i + 1 < in.size() && in[i + 1] == 0) ++i;
  }
  return out;
}

// Inflates a zlib stream, never producing more than kMaxInflated bytes.
bool Inflate(QByteArrayView in, QByteArray* out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  QByteArray result;
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof(buf);
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    result.append(buf, qsizetype(sizeof(buf) - zs.avail_out));
    if (result.size() > kMaxInflated) {
      rc = Z_MEM_ERROR;
      break;
    }
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {  // input ended before the stream did
      rc = Z_DATA_ERROR;
      break;
    }
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return false;
  *out = result;
  return true;
}

// --- Text of frames --------------------------------------------------------------------------------

int TerminatorSize(int enc) { return enc == 1 || enc == 2 ? 2 : 1; }

// Position of the terminator of the string starting at from, or -1. UTF-16 terminators are two zero
// bytes on a code-unit boundary.
qsizetype FindTerminator(QByteArrayView b, qsizetype from, int enc) {
  if (TerminatorSize(enc) == 1) {
    for (qsizetype i = from; i < b.size(); ++i)
      if (b[i] == 0) return i;
    return -1;
  }
  for (qsizetype i = from; i + 1 < b.size(); i += 2)
    if (b[i] == 0 && b[i + 1] == 0) return i;
  return -1;
}

// Decodes one string (without terminator). UTF-16 of encoding 1 follows its own byte-order mark;
// without one it keeps the order of the string before it in the frame (*order), little-endian for
// the first; encoding 2 is big-endian.
QString DecodeString(QByteArrayView b, int enc, bool* order = nullptr) {
  switch (enc) {
    case 1:
    case 2: {
      bool little = enc == 1 && (!order || *order);
      qsizetype i = 0;
      if (b.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(b[0]), b1 = static_cast<unsigned char>(b[1]);
        if (b0 == 0xFF && b1 == 0xFE) little = true, i = 2;
        else if (b0 == 0xFE && b1 == 0xFF) little = false, i = 2;
      }
      if (order) *order = little;
      QString s;
      s.reserve((b.size() - i) / 2);
      for (; i + 1 < b.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(b[little ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(b[little ? i + 1 : i]);
        s.append(QChar(char16_t((hi << 8) | lo)));
      }
      return s;
    }
    case 3:
      return QString::fromUtf8(b);
    default:
      return DecodeAnsi(b);
  }
}

// Decodes every terminated string of b and joins them with NUL characters; trailing NULs go, so a
// terminator after the last string makes no empty value.
QString DecodeStrings(QByteArrayView b, int enc) {
  QString out;
  qsizetype pos = 0;
  bool first = true;
  bool little = true;
  while (pos < b.size()) {
    qsizetype end = FindTerminator(b, pos, enc);
    if (end < 0) end = b.size();
    if (!first) out.append(QChar(0));
    out.append(DecodeString(b.sliced(pos, end - pos), enc, &little));
    first = false;
    pos = std::min<qsizetype>(b.size(), end + TerminatorSize(enc));
  }
  while (out.endsWith(QChar(0))) out.chop(1);
  return out;
}

// The values of a text frame (NUL-separated since version 2.4, and so written by some taggers into
// version 2.3 frames too) shown as one text joined with ";", the way repeated Vorbis comment entries
// are; empty values are dropped. A ";" inside a value stays as it is: nothing splits the text again,
// since version 2.3, which is written, takes the joined text as one value.
QString JoinValues(const QString& text, QString (*clean)(QString) = nullptr) {
  if (!text.contains(QChar(0))) return clean ? clean(text) : text;
  QStringList values;
  for (const QString& v : text.split(QChar(0))) {
    const QString value = clean ? clean(v) : v;
    if (!value.isEmpty()) values.append(value);
  }
  return values.join(u';');
}

// Encodes text in the given encoding byte; for UTF-16 each NUL-separated piece gets its own mark.
QByteArray EncodeText(const QString& s, int enc) {
  if (enc == 3) return s.toUtf8();
  if (enc != 1) return EncodeAnsi(s);
  QByteArray out;
  const QStringList pieces = s.split(QChar(0));
  for (qsizetype p = 0; p < pieces.size(); ++p) {
    if (p > 0) out.append(2, '\0');
    if (pieces[p].isEmpty()) continue;
    out.append("\xFF\xFE", 2);
    for (QChar c : pieces[p]) out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  }
  return out;
}

// True when text survives the 8-bit encoding: Latin-1 characters that the program's code page also
// holds (U+0080..U+009F other than the five undefined bytes do not).
bool FitsLatin1(const QString& s) {
  for (QChar c : s)
    if (c.unicode() > 0xFF) return false;
  return FitsAnsi(s);
}

bool IsUrlFrame(const QByteArray& id) { return id.size() == 4 && id[0] == 'W' && id != "WXXX"; }

bool ValidId(QByteArrayView id) {
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return !id.isEmpty();
}

// The body size stated in the frame header at h. Version 2.4 sizes are syncsafe, unless the bytes
// cannot be (a set high bit) or the tag was found to use plain sizes throughout.
std::int64_t FrameSize(const char* h, int version, bool plainSizes) {
  if (version == 2) return ReadBE24(Bytes(h + 3));
  if (version == 3 || plainSizes || !IsSyncsafe(h + 4)) return ReadBE32(Bytes(h + 4));
  return Syncsafe(h + 4);
}

// True when the frames from pos on, with sizes read one way, end exactly at the end of the body or
// at its padding (a zero byte where the next identifier would start).
bool FramesWalkToEnd(QByteArrayView body, qsizetype pos, int version, bool plainSizes) {
  const int headerLen = version == 2 ? 6 : 10;
  while (pos < body.size()) {
    if (body[pos] == 0) return true;
    if (body.size() - pos < headerLen || !ValidId(body.sliced(pos, version == 2 ? 3 : 4))) return false;
    const std::int64_t size = FrameSize(body.data() + pos, version, plainSizes);
    if (size > body.size() - pos - headerLen) return false;
    pos += headerLen + qsizetype(size);
  }
  return true;
}

QString* ViewOf(TTagData* d, int field) {
  switch (field) {
    case fldTrack: return &d->Track2;
    case fldArtist: return &d->Artist2;
    case fldAlbum: return &d->Album2;
    case fldTitle: return &d->Title2;
    case fldYear: return &d->Year2;
    case fldGenre: return &d->Genre2;
    case fldComment: return &d->Comment2;
    case fldLyrics: return &d->Lyrics2;
    case fldLyricist: return &d->Lyricist2;
    default: return nullptr;
  }
}

int FieldOfFrame(const QByteArray& id) {
  for (const auto& f : kFrameFields)
    if (id == f.id) return f.field;
  for (const auto& f : kFrameFieldsV24)
    if (id == f.id) return f.field;
  return -1;
}

// "(17)" alone gives the genre name, "(17)Name" gives Name, anything else stays as it is.
QString CleanGenre(QString s) {
  s = s.trimmed();
  const qsizetype close = s.indexOf(')');
  if (close < 0) return s;
  const QString after = s.mid(close + 1);
  if (!after.isEmpty()) return after;
  if (s.startsWith('(')) {
    bool ok = false;
    const int n = s.mid(1, close - 1).toInt(&ok);
    if (ok && !GenreFromIndex(n).isEmpty()) return GenreFromIndex(n);
  }
  return s;
}

void AppendJoined(QString& field, const QString& value) {
  if (!field.isEmpty()) field += ',';
  field += value;
}

bool IsSingleValueField(int field) {
  switch (field) {
    case fldTrack: case fldDiscNumber: case fldYear: case fldOrigYear: case fldBPM: case fldCompilation:
      return true;
    default:
      return false;
  }
}

// The values of a frame (joined with ";") added to a field that a frame of the same kind filled
// before: several frames of one kind (written by some taggers instead of one frame with several
// values) keep every value, joined as several values of one frame are. A value the field holds
// already adds nothing: repeated frames of the same text are one value written several times.
void AddValue(QString& field, const QString& values) {
  if (values.isEmpty()) return;
  if (field.isEmpty()) {
    field = values;
    return;
  }
  QStringList have = field.split(u';');
  for (const QString& v : values.split(u';')) {
    if (have.contains(v)) continue;
    field += u';';
    field += v;
    have.append(v);
  }
}

void StoreUserText(TTagData* d, const QString& text) {
  const qsizetype nul = text.indexOf(QChar(0));
  const QString desc = (nul < 0 ? text : text.left(nul)).toUpper();
  const QString value = nul < 0 ? QString() : JoinValues(text.mid(nul + 1));
  static const struct { const char* name; int field; } kSet[] = {
      {"TONES", fldTones}, {"MOOD", fldMood}, {"RATING", fldRating}, {"QUALITY", fldQuality},
      {"TEMPO", fldTempo}, {"TYPE", fldType}};
  for (const auto& s : kSet)
    if (desc == QLatin1String(s.name)) {
      // A second frame of one description adds its values, except to the rating, a single number.
      if (s.field == fldRating) d->Fields[s.field].clear();
      AddValue(d->Fields[s.field], value);
      return;
    }
  if (desc == "STYLES" || desc == "STYLE") return AppendJoined(d->Fields[fldStyles], value);
  if (desc == "SITUATION" || desc == "THEME") return AppendJoined(d->Fields[fldSituation], value);
  if ((desc == "ALBUMARTIST" || desc == "ALBUM ARTIST") && TagGlobals().txxaa2band) {
    if (d->Fields[fldAlbumArtist].isEmpty()) d->Fields[fldAlbumArtist] = value;
    return;
  }
  d->ExtraFields.push_back({desc, value, false, 0});
}

void StoreComment(TTagData* d, const QString& text) {
  const qsizetype nul = text.indexOf(QChar(0));
  const QString desc = nul < 0 ? QString() : text.left(nul);
  const QString value = JoinValues(nul < 0 ? text : text.mid(nul + 1));
  if (!desc.isEmpty())
    d->ExtraFields.push_back({QStringLiteral("COMMENT/") + desc, value, true, 0});
  else
    d->Comment2 = value;
}

bool HasImageSignature(QByteArrayView b) {
  return b.startsWith("\xFF\xD8") || b.startsWith("\x89PNG") || b.startsWith("GIF8") || b.startsWith("BM");
}

// Parses an APIC (or version 2.2 PIC) body into a picture; false when it is malformed.
bool ReadPicture(QByteArrayView b, bool v22, TPictureInfo* pic) {
  if (b.size() < 2) return false;
  const int enc = static_cast<unsigned char>(b[0]);
  qsizetype pos = 1;
  if (v22) {
    if (b.size() < 5) return false;
    pic->mime = "image/" + b.sliced(1, 3).toByteArray().toLower();
    pos = 4;
  } else {
    const qsizetype end = FindTerminator(b, pos, 0);
    if (end < 0) return false;
    pic->mime = b.sliced(pos, end - pos).toByteArray();
    pos = end + 1;
  }
  if (pos >= b.size()) return false;
  pic->ptype = static_cast<unsigned char>(b[pos++]);
  const qsizetype end = FindTerminator(b, pos, enc);
  if (end < 0) return false;
  pic->Description = DecodeString(b.sliced(pos, end - pos), enc);
  pic->encoding = char(enc);
  pos = end + TerminatorSize(enc);
  // Some writers put one zero byte too many after the description; drop it only when an image
  // signature follows it, so that pictures that really begin with 0 stay whole.
  if (pos < b.size() && b[pos] == 0 && !HasImageSignature(b.sliced(pos)) &&
      HasImageSignature(b.sliced(pos + 1)))
    ++pos;
  pic->Data = b.sliced(pos).toByteArray();
  return true;
}

// A version 2.4 text frame in version 2.3 form: several values joined with ";" into one (as the
// frames read into fields are), UTF-8 and big-endian UTF-16 as UTF-16 with marks. A frame with one
// value in an encoding version 2.3 knows stays byte for byte.
QByteArray TextBody23(const QByteArray& body) {
  const int enc = static_cast<unsigned char>(body[0]);
  if (enc > 3) return body;  // no encoding to convert from: left as found
  const QString text = DecodeStrings(QByteArrayView(body).sliced(1), enc);
  if (enc <= 1 && !text.contains(QChar(0))) return body;
  const int e = enc <= 1 ? enc : 1;
  return QByteArray(1, char(e)) + EncodeText(JoinValues(text), e);
}

// A version 2.4 frame of an encoded layout (kEncodedLayouts) with its strings in UTF-16 with marks;
// empty when the body does not follow the layout.
QByteArray EncodedBody23(QByteArrayView body, const char* layout) {
  const int enc = static_cast<unsigned char>(body[0]);
  QByteArray out(1, '\1');
  qsizetype pos = 1;
  auto string = [&](bool toEnd) {
    const qsizetype end = toEnd ? body.size() : FindTerminator(body, pos, enc);
    if (end < 0) return false;
    const QByteArrayView piece = body.sliced(pos, end - pos);
    out += EncodeText(toEnd ? DecodeStrings(piece, enc) : DecodeString(piece, enc), 1);
    if (!toEnd) out.append(2, '\0');
    pos = std::min(body.size(), end + TerminatorSize(enc));
    return true;
  };
  auto bytes = [&](qsizetype n) {
    if (n > body.size() - pos) return false;
    out.append(body.sliced(pos, n));
    pos += n;
    return true;
  };
  for (const char* f = layout; *f; ++f) {
    bool ok = true;
    if (*f >= '1' && *f <= '9') {
      ok = bytes(*f - '0');
    } else if (*f == 'L') {
      const qsizetype end = FindTerminator(body, pos, 0);
      ok = end >= 0 && bytes(end + 1 - pos);
    } else if (*f == 'T' || *f == 'X') {
      ok = string(*f == 'X');
    } else if (*f == 'S') {
      while (ok && pos < body.size()) ok = string(false) && bytes(4);
    } else if (*f == 'R') {
      ok = bytes(body.size() - pos);
    }
    if (!ok) return {};
  }
  return out;
}

// The body of a frame kept for write-back in its version 2.3 form, or empty when it has none.
QByteArray KeptFrameBody(const QByteArray& id, const QByteArray& body, int version) {
  if (version != 4) return body;
  if (InList(id, kV24Only)) return {};
  if (body.isEmpty()) return body;
  if (id[0] == 'T') return TextBody23(body);
  const auto enc = static_cast<unsigned char>(body[0]);
  for (const auto& l : kEncodedLayouts)
    if (id == l.id) return enc == 2 || enc == 3 ? EncodedBody23(body, l.layout) : body;
  return body;
}

// --- Writing -------------------------------------------------------------------------------------

void AppendFrame(QByteArray& tag, const QByteArray& id, const QByteArray& body) {
  tag.append(id);
  PutBigEndian(tag, std::uint32_t(body.size()));
  tag.append(2, '\0');
  tag.append(body);
}

QByteArray LanguageBytes() {
  QByteArray lang = TagGlobals().id3lngdescr.left(3);
  while (lang.size() < 3) lang.append('X');
  return lang;
}

// A frame of text, with description and language where the frame has them. The encoding byte is
// the configured one, except that 8-bit text that cannot hold the content goes as UTF-16.
void AppendTextFrame(QByteArray& tag, const QByteArray& id, const QString& desc, const QString& value,
                     int e) {
  if (IsUrlFrame(id)) {
    if (!value.isEmpty()) AppendFrame(tag, id, EncodeAnsi(value));
    return;
  }
  const bool hasDesc = id == "TXXX" || id == "COMM" || id == "USLT" || id == "WXXX";
  if (desc.isEmpty() && value.isEmpty()) return;
  const bool urlValue = id == "WXXX";
  if (e == 0 && !(FitsLatin1(desc) && (urlValue || FitsLatin1(value)))) e = 1;
  QByteArray body(1, char(e));
  if (id == "COMM" || id == "USLT") body.append(LanguageBytes());
  if (hasDesc) {
    body.append(EncodeText(desc, e));
    body.append(TerminatorSize(e), '\0');
  }
  body.append(urlValue ? EncodeAnsi(value) : EncodeText(value, e));
  AppendFrame(tag, id, body);
}

void AppendPicture(QByteArray& tag, const TPictureInfo& pic) {
  const int e = FitsLatin1(pic.Description) ? 0 : 1;
  QByteArray body(1, char(e));
  body.append(pic.mime).append('\0').append(char(pic.ptype));
  body.append(EncodeText(pic.Description, e)).append(TerminatorSize(e), '\0');
  body.append(pic.Data);
  AppendFrame(tag, "APIC", body);
}

int WriteEncoding() {
  switch (TagGlobals().id3v2encoding) {
    case 1: return 1;
    case 2:  // UTF-16 big-endian has no place in version 2.3; the setting's second choice is UTF-8
    case 3: return 3;
    default: return 0;
  }
}

}  // namespace

// --- TID3v2 --------------------------------------------------------------------------------------

void TID3v2::ResetData() {
  FID = "   ";
  FExists = false;
  FVersionID = 0;
  FSize = 0;
  FFileSize = 0;
  FSyncsafe = false;
  FFlags = 0;
  FEncoding = 0;
}

bool TID3v2::ProbeHeader(const QString& sFileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TFileSource source;
  if (!source.Open(sFileName)) {
    ResetData();
    TagLastError() = source.Error() == ENOENT ? QStringLiteral("File does not exist") : source.ErrorString();
    return false;
  }
  return ProbeHeader(source, sFileName, tgData);
}

bool TID3v2::ProbeHeader(TFileSource& source, const QString& sFileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  ResetData();
  TagLastError().clear();
  FFileName = sFileName;
  FFileSize = source.Size();
  QByteArray holder;
  const QByteArrayView h = source.Bytes(0, kHeaderSize, holder);
  if (h.size() < kHeaderSize) {
    if (source.Error()) TagLastError() = source.ErrorString();
    return false;
  }
  const auto flags = static_cast<unsigned char>(h[5]);
  const int version = static_cast<unsigned char>(h[3]);
  const bool footer = version == 4 && (flags & 0x10);
  std::int64_t size = std::int64_t(Syncsafe(h.constData() + 6)) + (footer ? 20 : 10);
  if (size > FFileSize) size = 0;
  FExists = h.startsWith("ID3") && size > 0 && version >= 2 && version <= 4 && IsSyncsafe(h.constData() + 6);
  if (FExists) {
    FID = "ID3";
    FVersionID = version;
    FSize = size;
    FSyncsafe = flags & 0x80;
    FFlags = flags;
  }
  if (tgData) {
    tgData->TagCaption2 = FExists ? QStringLiteral("ID3 v2.%1").arg(FVersionID) : QString();
    tgData->TagExists = FExists || tgData->TagExists1;
    tgData->TagExists2 = FExists;
    tgData->TagSize2 = FSize;
    tgData->TagSize = FSize + tgData->TagSize1;
  }
  return true;
}

bool TID3v2::ReadFromFile(const QString& sFileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TFileSource source;
  if (!source.Open(sFileName)) {
    ResetData();
    TagLastError() = source.Error() == ENOENT ? QStringLiteral("File does not exist") : source.ErrorString();
    return false;
  }
  return ReadFromSource(source, sFileName, tgData);
}

bool TID3v2::ReadFromSource(TFileSource& source, const QString& sFileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  if (!ProbeHeader(source, sFileName, tgData)) return false;
  if (!FExists || !tgData) return true;
  QByteArray holder;
  const QByteArrayView tag = source.Bytes(0, FSize, holder);
  if (tag.size() < FSize) TagLastError() = source.Error() ? source.ErrorString() : QStringLiteral("Read error");
  ParseFrames(tag, tgData);
  return true;
}

void TID3v2::ParseFrames(QByteArrayView tag, TTagData* d) {
  const int version = FVersionID;
  if (tag.size() < kHeaderSize) return;
  const std::int64_t bodySize = std::min<std::int64_t>(Syncsafe(tag.data() + 6), tag.size() - kHeaderSize);
  QByteArrayView body = tag.sliced(kHeaderSize, qsizetype(bodySize));
  QByteArray resynchronised;
  if (version < 4 && FSyncsafe) {  // the whole tag is unsynchronised
    resynchronised = RemoveUnsync(body);
    body = resynchronised;
  }
  if (version == 2 && (FFlags & 0x40)) return;              // a compressed 2.2 tag has no known scheme

  qsizetype pos = 0;
  if (version >= 3 && (FFlags & 0x40)) {  // extended header
    if (body.size() < 4) return;
    const std::int64_t ext = version == 3 ? std::int64_t(ReadBE32(Bytes(body.data()))) + 4
                                          : std::int64_t(Syncsafe(body.data()));
    if (ext < 4 || ext > body.size()) return;
    pos = qsizetype(ext);
  }

  const int idLen = version == 2 ? 3 : 4;
  const int headerLen = version == 2 ? 6 : 10;
  // Some encoders write the frame sizes of version 2.4 tags as plain integers. Both readings agree
  // on sizes below 128; where they differ, the one whose frames lead to the padding or the end of
  // the tag is right, and the syncsafe one is kept when both or neither do.
  const bool plainSizes = version == 4 && !FramesWalkToEnd(body, pos, version, false) &&
                          FramesWalkToEnd(body, pos, version, true);
  const bool keepAll = TagGlobals().keepid3all;
  std::array<QByteArray, kFieldCount> lastFrame;
  while (pos + headerLen <= body.size()) {
    const char* h = body.data() + pos;
    QByteArray id(h, idLen);
    if (!ValidId(id)) break;  // padding or garbage
    const std::int64_t size = FrameSize(h, version, plainSizes);
    const auto status = version == 2 ? 0u : static_cast<unsigned char>(h[8]);
    const auto format = version == 2 ? 0u : static_cast<unsigned char>(h[9]);
    pos += headerLen;
    // A size past the end of the tag leaves no way to a next frame; what the tag holds of this one
    // is read as the last frame (writers that miscount a text frame leave the text whole).
    const qsizetype frameSize = qsizetype(std::min<std::int64_t>(size, body.size() - pos));
    QByteArray frame = body.sliced(pos, frameSize).toByteArray();
    pos = size > frameSize ? body.size() : pos + frameSize;

    // Bring the frame to its plain version 2.3 form: 2.3 name, no compression, grouping or
    // unsynchronisation, version 2.3 status flags.
    std::uint8_t status23 = 0;
    if (version == 2) {
      QByteArray mapped;
      for (const auto& m : kV22Names)
        if (id == m[0]) mapped = m[1];
      if (mapped.isEmpty()) continue;
      if (mapped == "APIC") {
        TPictureInfo pic;
        if (ReadPicture(frame, true, &pic)) d->Pictures.push_back(std::move(pic));
        continue;
      }
      id = mapped;
    } else if (version == 3) {
      qsizetype skip = 0;
      if (format & 0x80) skip += 4;
      if (format & 0x40) continue;  // encrypted: nothing to read, nothing 2.3 can take unchanged
      if (format & 0x20) skip += 1;
      if (skip > frame.size()) continue;
      frame.remove(0, skip);
      if ((format & 0x80) && !Inflate(frame, &frame)) continue;
      status23 = status & 0xE0;
    } else {
      qsizetype skip = 0;
      if (format & 0x40) skip += 1;
      if (format & 0x01) skip += 4;
      if (skip > frame.size()) continue;
      frame.remove(0, skip);
      if ((format & 0x02) || FSyncsafe) frame = RemoveUnsync(frame);
      if (format & 0x04) continue;
      if ((format & 0x08) && !Inflate(frame, &frame)) continue;
      status23 = (status & 0x70) << 1;
    }

    if (id == "APIC") {
      TPictureInfo pic;
      if (ReadPicture(frame, false, &pic)) d->Pictures.push_back(std::move(pic));
      continue;
    }

    const int field = FieldOfFrame(id);
    const bool userText = id == "TXXX";
    if (field < 0 && !userText) {
      if (!keepAll) continue;
      const QByteArray kept = KeptFrameBody(id, frame, version);
      if (kept.isEmpty()) continue;
      QByteArray data(1, char(status23));
      data.append('\0').append(kept);
      d->OtherFrames.push_back({id, data});
      continue;
    }

    QString text;
    if (IsUrlFrame(id)) {
      text = DecodeAnsi(frame);
      while (text.endsWith(QChar(0))) text.chop(1);
      text = text.trimmed();
    } else {
      if (frame.isEmpty()) continue;
      const int enc = static_cast<unsigned char>(frame[0]);
      if (enc > 3) continue;
      if (enc != 0) FEncoding = char(enc);
      QByteArrayView rest = QByteArrayView(frame).sliced(1);
      if (id == "COMM" || id == "USLT") {
        if (rest.size() < 3) continue;
        rest = rest.sliced(3);
      }
      if (id == "WXXX") {
        const qsizetype end = FindTerminator(rest, 0, enc);  // the description ends here
        text = DecodeAnsi(end < 0 ? rest : rest.sliced(end + TerminatorSize(enc)));
        while (text.endsWith(QChar(0))) text.chop(1);
      } else {
        text = DecodeStrings(rest, enc);
      }
    }

    // A frame of the kind that filled the field before adds its values; a frame of another kind
    // with the same field (TDRC after TYER) replaces them.
    // Numbers and flags hold one value: there the last frame holds too.
    bool again = false;
    if (field >= 0 && !userText) {
      again = lastFrame[field] == id && !IsSingleValueField(field);
      lastFrame[field] = id;
    }
    if (userText) {
      StoreUserText(d, text);
    } else if (field == fldComment) {
      StoreComment(d, text);
    } else if (field == fldLyrics) {
      const qsizetype nul = text.indexOf(QChar(0));
      d->Lyrics2 = JoinValues(nul < 0 ? text : text.mid(nul + 1));
    } else if (field == fldGenre) {
      if (!again) d->Genre2.clear();
      AddValue(d->Genre2, JoinValues(text, CleanGenre));
    } else if (field == fldInvolvedPeople) {
      // Role and name pairs keep their separators; TIPL and TMCL beside each other give all pairs.
      QString& people = d->Fields[field];
      if (!people.isEmpty() && !text.isEmpty()) people += QChar(0);
      people += text;
    } else {
      QString& target = ViewOf(d, field) ? *ViewOf(d, field) : d->Fields[field];
      if (!again) target.clear();
      AddValue(target, JoinValues(text));
    }
  }

  const int viewFields[] = {fldTrack, fldTitle, fldArtist, fldAlbum, fldYear,
                            fldGenre, fldComment, fldLyrics, fldLyricist};
  for (int f : viewFields)
    if (!ViewOf(d, f)->isEmpty()) d->Fields[f] = *ViewOf(d, f);
  d->Id3v2Encoding = FEncoding;
}

QByteArray TID3v2::BuildFrames(const TTagData& d, char* encoding) {
  const int e = WriteEncoding();
  if (encoding) *encoding = char(e);
  QByteArray tag;
  for (const auto& f : kFrameFields) {
    const QString& value = d.Fields[f.field];
    if (value.isEmpty()) continue;
    const QByteArray id(f.id);
    if (id.startsWith("TXXX:")) {
      AppendTextFrame(tag, "TXXX", QString::fromLatin1(id.mid(5)), value, e);
    } else if (f.field == fldCompilation) {
      if (value == "1") AppendTextFrame(tag, id, {}, value, e);
    } else {
      AppendTextFrame(tag, id, {}, value, e);
    }
  }
  for (const auto& x : d.ExtraFields) {
    if (x.ID.trimmed().isEmpty()) continue;
    if (x.IsComment) AppendTextFrame(tag, "COMM", x.ID.mid(8), x.Data, e);
    else AppendTextFrame(tag, "TXXX", x.ID.toUpper(), x.Data, e);
  }
  for (const auto& pic : d.Pictures) AppendPicture(tag, pic);
  if (TagGlobals().keepid3all) {
    for (const auto& o : d.OtherFrames) {
      // Only frames in plain version 2.3 form: a 2.3 reader would misread anything else.
      if (o.ID.size() != 4 || !ValidId(o.ID) || o.Data.size() < 3) continue;
      if ((o.Data[0] & 0x1F) != 0 || o.Data[1] != 0) continue;
      if (o.ID == "APIC" || o.ID == "TXXX" || FieldOfFrame(o.ID) >= 0) continue;
      tag.append(o.ID);
      PutBigEndian(tag, std::uint32_t(o.Data.size() - 2));
      tag.append(o.Data);
    }
  }
  return tag;
}

bool TID3v2::SaveToFile(const QString& FileName, TTagData* tgData, std::int64_t iPadding, bool bResetPadding) {
  const TTagErrorScope errors(FLastError);
  // The size of the tag now in the file decides between in-place write and rewrite, so it is taken
  // from the file itself rather than from an earlier read.
  if (!ProbeHeader(FileName, nullptr) || !tgData) return false;
  if (iPadding < 0) iPadding = std::max(0, TagGlobals().paddingBytes);
  char e = 0;
  QByteArray tag(kHeaderSize, '\0');
  tag.append(BuildFrames(*tgData, &e));
  const std::int64_t n = tag.size(), s = FSize;
  bool inPlace;
  std::int64_t padding;
  if (!bResetPadding) {
    inPlace = s >= n;
    padding = inPlace ? s - n : iPadding;
  } else {
    inPlace = s - n == iPadding;
    padding = iPadding;
  }
  if (n + padding - kHeaderSize > kMaxTagBody) {
    TagLastError() = QStringLiteral("ID3v2 tag too large");
    return false;
  }
  tag.append(qsizetype(padding), '\0');
  tag[0] = 'I', tag[1] = 'D', tag[2] = '3', tag[3] = 3, tag[4] = 0, tag[5] = 0;
  tag.replace(6, 4, SyncsafeEncode(std::uint32_t(tag.size() - kHeaderSize)));

  const QDateTime mtime = QFileInfo(FileName).lastModified();
  std::int64_t newSize = FFileSize;
  const bool ok = inPlace ? WriteInPlace(tag) : Rewrite(tag, &newSize);
  if (!ok) return false;
  if (TagGlobals().keepdate) SetFileTime(FileName, mtime);

  FID = "ID3";
  FExists = true;
  FVersionID = 3;
  FSize = tag.size();
  FFileSize = newSize;
  FSyncsafe = false;
  FFlags = 0;
  tgData->TagCaption2 = QStringLiteral("ID3 v2.3");
  tgData->TagExists2 = tgData->TagExists = true;
  tgData->TagSize2 = FSize;
  tgData->TagSize = FSize + tgData->TagSize1;
  tgData->FileSize = newSize;
  tgData->Id3v2Encoding = e;
  return true;
}

bool TID3v2::WriteInPlace(const QByteArray& tag) {
  QString error;
  if (!WriteFileInPlace(FFileName, 0, tag, -1, &error)) {
    TagLastError() = error;
    return false;
  }
  return true;
}

bool TID3v2::Rewrite(const QByteArray& tag, std::int64_t* newSize, std::int64_t keepFrom) {
  QFile src(FFileName);
  if (!src.open(QIODevice::ReadOnly)) {
    TagLastError() = src.errorString();
    return false;
  }
  TSafeFileWriter w(FFileName);
  if (!w.Open() || !w.Write(tag)) {
    TagLastError() = w.ErrorString();
    return false;
  }
  if (!src.seek(keepFrom < 0 ? FSize : keepFrom)) {
    TagLastError() = src.errorString();
    return false;
  }
  std::int64_t copied = 0;
  while (!src.atEnd()) {
    const QByteArray chunk = src.read(kCopyChunk);
    if (chunk.isEmpty()) {
      if (src.error() != QFileDevice::NoError) {
        TagLastError() = src.errorString();
        return false;
      }
      break;
    }
    if (!w.Write(chunk)) {
      TagLastError() = w.ErrorString();
      return false;
    }
    copied += chunk.size();
  }
  src.close();
  if (!w.Commit()) {
    TagLastError() = w.ErrorString();
    return false;
  }
  *newSize = tag.size() + copied;
  return true;
}

// The end of the ID3v2 tags one after the other from the start of the file (the first one is this
// object's); a tag whose header is damaged or that runs past the file ends the chain.
std::int64_t TID3v2::EndOfLeadingTags(const QString& sFileName) const {
  constexpr int kMaxLeadingTags = 16;
  std::int64_t end = FSize;
  TFileSource source;
  if (!source.Open(sFileName)) return end;
  for (int n = 1; n < kMaxLeadingTags; ++n) {
    QByteArray holder;
    const QByteArrayView h = source.Bytes(end, kHeaderSize, holder);
    if (h.size() < kHeaderSize || !h.startsWith("ID3") || !IsSyncsafe(h.data() + 6)) break;
    const int version = static_cast<unsigned char>(h[3]);
    if (version < 2 || version > 4) break;
    const bool footer = version == 4 && (static_cast<unsigned char>(h[5]) & 0x10);
    const std::int64_t size = std::int64_t(Syncsafe(h.data() + 6)) + (footer ? 20 : 10);
    if (size > source.Size() - end) break;
    end += size;
  }
  return end;
}

// Removes every ID3v2 tag at the start, so that no older tag behind the first one takes its place.
bool TID3v2::RemoveFromFile(const QString& sFileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  if (!ProbeHeader(sFileName, nullptr) || !FExists) return false;
  const QDateTime mtime = QFileInfo(sFileName).lastModified();
  std::int64_t newSize = 0;
  if (!Rewrite({}, &newSize, EndOfLeadingTags(sFileName))) return false;
  if (TagGlobals().keepdate) SetFileTime(sFileName, mtime);
  FID = "   ";
  FExists = false;
  FVersionID = 0;
  FSize = 0;
  FFileSize = newSize;
  if (tgData) {
    tgData->TagCaption2.clear();
    tgData->TagExists2 = false;
    tgData->TagExists = tgData->TagExists1;
    tgData->FileSize = newSize;
    tgData->TagSize2 = 0;
    tgData->TagSize = tgData->TagSize1;
  }
  return true;
}

}  // namespace zeb
