/*
 * Converts text between QString and Windows-1252 bytes, one character per byte, and checks bytes
 * as strict UTF-8. Both directions share the table for bytes 0x80..0x9F. AnsiByteOf is the single
 * reverse mapping behind EncodeAnsi and FitsAnsi, so a string FitsAnsi accepts encodes with no
 * '?'.
 */
#include "app/base/codec.h"

#include <QStringDecoder>
#include <array>

namespace zeb {
namespace {

// Code points of the bytes 0x80..0x9F; zero marks the five bytes Windows-1252 leaves undefined.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

int AnsiByteOf(char16_t c) {
  // Bytes below 0x80 and from 0xA0 up decode to the code point of the same value, so these
  // characters are their own byte, e.g. U+00E9 gives 0xE9.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  // A C1 control whose byte has no table entry can only have come from decoding that byte
  // unchanged, so it encodes back to it.
  if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] == 0) return c;  // undefined bytes round-trip
  // -1 means no byte: EncodeAnsi writes '?' and FitsAnsi returns false.
  return -1;
}

}  // namespace

QString DecodeAnsi(QByteArrayView bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  QChar* d = out.data();
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    char16_t c = b;
    if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] != 0) c = kHigh[b - 0x80];
    d[i] = QChar(c);
  }
  return out;
}

QByteArray EncodeAnsi(const QString& text) {
  QByteArray out(text.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const int b = AnsiByteOf(text[i].unicode());
    out[i] = b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

bool FitsAnsi(const QString& text) {
  for (QChar c : text)
    if (AnsiByteOf(c.unicode()) < 0) return false;
  return true;
}

bool DecodeUtf8Strict(QByteArrayView bytes, QString* out) {
  QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = dec.decode(bytes);
  // On invalid input *out is left as it was.
  if (dec.hasError()) return false;
  *out = s;
  return true;
}

}  // namespace zeb
