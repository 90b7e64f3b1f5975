#include "cli/json_out.h"

#include <unistd.h>

namespace zeb::cli {

// interactive_ is true when the stream is a terminal. It decides whether EndItem writes each item
// out at once.
TJsonStream::TJsonStream(std::FILE* file)
    : Base(file, buffer_, sizeof buffer_), file_(file), interactive_(::isatty(::fileno(file)) != 0) {}

namespace {

const char kHex[] = "0123456789abcdef";

void PutUnicodeEscape(TJsonStream& os, unsigned u) {
  os.Put('\\');
  os.Put('u');
  os.Put(kHex[(u >> 12) & 0xF]);
  os.Put(kHex[(u >> 8) & 0xF]);
  os.Put(kHex[(u >> 4) & 0xF]);
  os.Put(kHex[u & 0xF]);
}

// A character below 0x80 as it appears inside a JSON string.
inline void PutAscii(TJsonStream& os, unsigned c) {
  // Printable ASCII other than quote and backslash goes out unchanged.
  if (c >= 0x20 && c != '"' && c != '\\') {
    os.Put(char(c));
    return;
  }
  os.Put('\\');
  switch (c) {
    case '"': os.Put('"'); break;
    case '\\': os.Put('\\'); break;
    case '\b': os.Put('b'); break;
    case '\f': os.Put('f'); break;
    case '\n': os.Put('n'); break;
    case '\r': os.Put('r'); break;
    case '\t': os.Put('t'); break;
    default:
      os.Put('u');
      os.Put('0');
      os.Put('0');
      os.Put(kHex[c >> 4]);
      os.Put(kHex[c & 0xF]);
  }
}

// Two, three or four bytes for code points below 0x800, below 0x10000 and above. The last
// continuation byte is shared: U+00E9 gives C3 then A9.
inline void PutUtf8(TJsonStream& os, char32_t u) {
  if (u < 0x800) {
    os.Put(char(0xC0 | (u >> 6)));
  } else if (u < 0x10000) {
    os.Put(char(0xE0 | (u >> 12)));
    os.Put(char(0x80 | ((u >> 6) & 0x3F)));
  } else {
    os.Put(char(0xF0 | (u >> 18)));
    os.Put(char(0x80 | ((u >> 12) & 0x3F)));
    os.Put(char(0x80 | ((u >> 6) & 0x3F)));
  }
  os.Put(char(0x80 | (u & 0x3F)));
}

}  // namespace

void PutEscaped(TJsonStream& os, QStringView s) {
  const char16_t* p = s.utf16();
  const char16_t* const end = p + s.size();
  while (p < end) {
    const char16_t c = *p++;
    if (c < 0x80) {
      PutAscii(os, c);
    } else if (c < 0xD800 || c > 0xDFFF) {
      PutUtf8(os, c);
    } else if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
      // A high half followed by a low half is one code point. For example, D83D DE00 gives 0x1F600
      // and four UTF-8 bytes.
      PutUtf8(os, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (*p++ - 0xDC00));
    } else {
      PutUnicodeEscape(os, c);  // half a pair: no UTF-8 exists for it
    }
  }
}

void PutEscapedLatin1(TJsonStream& os, const QByteArray& s) {
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // A Latin-1 byte of 0x80 or more is its own code point, so it becomes two UTF-8 bytes: 0xE9
    // gives C3 A9.
    if (c < 0x80) PutAscii(os, c);
    else PutUtf8(os, c);
  }
}

}  // namespace zeb::cli
