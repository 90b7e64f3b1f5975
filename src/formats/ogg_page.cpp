/*
 * Reads and writes the Ogg page layer. Page headers are parsed either from bytes or by reading
 * them from a device or a TFileSource. PaginatePackets splits packets into 255-byte segments,
 * groups them into pages and stamps each page's CRC through OggCrc. ReadLastGranule searches the
 * file tail backwards for the stream's last granule, trying the bytes the source already holds
 * before reading more.
 */
#include "formats/ogg_page.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/file_source.h"

namespace zeb {

namespace {

// The table is built once on first use; entry i is byte i shifted to the top and divided bit by
// bit by the polynomial.
const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  return table;
}

std::uint32_t LE32(const unsigned char* b) {
  return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
         (std::uint32_t(b[3]) << 24);
}

void PutLE32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}

constexpr std::int64_t kTailWindow = 128 * 257;

}  // namespace

std::uint32_t OggCrc(QByteArrayView bytes) {
  const auto& table = CrcTable();
  std::uint32_t crc = 0;
  // Each step feeds the top byte of the running CRC, XORed with the next input byte, through the
  // table.
  for (char c : bytes) crc = (crc << 8) ^ table[((crc >> 24) ^ static_cast<unsigned char>(c)) & 0xFF];
  return crc;
}

void StampOggChecksum(QByteArray& page) {
  if (page.size() < kOggHeaderSize) return;
  // The checksum is defined over the page with its own field zeroed, so the field is cleared
  // before the CRC is taken.
  PutLE32(page.data() + 22, 0);
  PutLE32(page.data() + 22, OggCrc(page));
}

bool ParseOggPageHeader(QByteArrayView bytes, TOggPage* page) {
  if (bytes.size() < kOggHeaderSize || !bytes.startsWith("OggS")) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const int n = b[26];
  if (bytes.size() < kOggHeaderSize + n) return false;
  page->version = b[4];
  page->headerType = b[5];
  // The granule is two little-endian halves joined into 64 bits; all ones reads back as -1.
  page->granule = std::int64_t(std::uint64_t(LE32(b + 6)) | (std::uint64_t(LE32(b + 10)) << 32));
  page->serial = LE32(b + 14);
  page->sequence = LE32(b + 18);
  page->checksum = LE32(b + 22);
  page->lacing = bytes.sliced(kOggHeaderSize, n).toByteArray();
  page->bodySize = 0;
  // The body size is the sum of the lacing values: 255, 255, 10 gives 520.
  for (char c : page->lacing) page->bodySize += static_cast<unsigned char>(c);
  return true;
}

bool ReadOggPageHeader(QIODevice& f, TOggPage* page, QByteArray* raw) {
  // The start offset is taken before reading so that page->offset points at "OggS" and not at the
  // body.
  const std::int64_t at = f.pos();
  QByteArray head = f.read(kOggHeaderSize);
  if (head.size() < kOggHeaderSize || !head.startsWith("OggS")) return false;
  const int n = static_cast<unsigned char>(head[26]);
  head.append(f.read(n));
  if (!ParseOggPageHeader(head, page)) return false;
  page->offset = at;
  if (raw) *raw = std::move(head);
  return true;
}

std::vector<QByteArray> PaginatePackets(const std::vector<QByteArray>& packets, std::uint8_t version,
                                        std::uint32_t serial, std::uint32_t firstSequence,
                                        int firstPacketSegments) {
  struct TSegment {
    std::size_t packet;
    std::int64_t start;
    int length;
    bool first, last;
  };
  std::vector<TSegment> segments;
  // Splitting examples: a 300-byte packet gives 255 and 45, a 510-byte packet gives 255, 255 and
  // 0, and an empty packet gives one 0-length segment.
  for (std::size_t p = 0; p < packets.size(); ++p) {
    const std::int64_t size = packets[p].size();
    std::int64_t start = 0;
    // A packet is 255-byte segments and one shorter final segment (0 when the size divides by 255).
    for (;;) {
      const int length = int(std::min<std::int64_t>(255, size - start));
      segments.push_back({p, start, length, start == 0, length < 255});
      start += length;
      if (length < 255) break;
    }
  }

  std::vector<QByteArray> pages;
  std::uint32_t sequence = firstSequence;
  std::size_t i = 0;
  while (i < segments.size()) {
    const std::size_t pageStart = i;
    const bool firstPacketPage = segments[i].packet == 0;
    // Worked case, firstPacketSegments 200, packets of 60000 and 100 bytes: the first packet has
    // 236 segments. Page one takes 200 of them and gets granule -1. Page two takes the other 36
    // plus the second packet's single segment, and gets the continued flag and granule 0.
    const std::size_t limit = firstPacketPage ? std::size_t(std::clamp(firstPacketSegments, 1, 255)) : 255;
    std::size_t firstPacketCount = 0;
    bool packetEnds = false;
    while (i < segments.size() && i - pageStart < 255) {
      // The first packet's segments come first, so reaching its limit closes the page; a page that
      // starts after it has a limit of 255 and never reaches this break.
      if (segments[i].packet == 0 && firstPacketCount == limit) break;
      if (segments[i].packet == 0) ++firstPacketCount;
      packetEnds = packetEnds || segments[i].last;
      ++i;
    }
    QByteArray page(kOggHeaderSize, '\0');
    page[0] = 'O', page[1] = 'g', page[2] = 'g', page[3] = 'S';
    page[4] = char(version);
    // Only the continued bit is ever set; the first-page and last-page bits stay clear.
    page[5] = segments[pageStart].first ? 0 : 1;
    const std::int64_t granule = packetEnds ? 0 : -1;
    PutLE32(page.data() + 6, std::uint32_t(std::uint64_t(granule) & 0xFFFFFFFFu));
    PutLE32(page.data() + 10, std::uint32_t(std::uint64_t(granule) >> 32));
    PutLE32(page.data() + 14, serial);
    PutLE32(page.data() + 18, sequence++);
    page[26] = char(i - pageStart);
    for (std::size_t k = pageStart; k < i; ++k) page.append(char(segments[k].length));
    for (std::size_t k = pageStart; k < i; ++k)
      page.append(QByteArrayView(packets[segments[k].packet]).sliced(segments[k].start, segments[k].length));
    StampOggChecksum(page);
    pages.push_back(std::move(page));
  }
  return pages;
}

namespace {

// The granule of the last page of stream serial among the page headers that begin in tail (the
// last bytes of the file) and end inside it, searched from the end; -1 when there is none.
std::int64_t LastGranuleIn(QByteArrayView tail, std::uint32_t serial) {
  const auto* b = reinterpret_cast<const unsigned char*>(tail.data());
  // Candidates are the places of an 'O' that leave room for a whole header, last first.
  std::int64_t end = std::int64_t(tail.size()) - kOggHeaderSize + 1;
  while (end > 0) {
    const void* hit = memrchr(b, 'O', std::size_t(end));
    if (!hit) break;
    const std::int64_t p = static_cast<const unsigned char*>(hit) - b;
    // The next search ends before this hit, so each 'O' is tried once.
    end = p;
    if (b[p + 1] != 'g' || b[p + 2] != 'g' || b[p + 3] != 'S') continue;
    if (b[p + 4] != 0 || LE32(b + p + 14) != serial) continue;
    const std::int64_t granule =
        std::int64_t(std::uint64_t(LE32(b + p + 6)) | (std::uint64_t(LE32(b + p + 10)) << 32));
    if (granule == -1) continue;  // no packet ends on that page
    // Negative granules other than -1 are reported as 0.
    return granule < 0 ? 0 : granule;
  }
  return -1;
}

}  // namespace

bool ReadOggPageHeader(TFileSource& source, std::int64_t at, TOggPage* page) {
  // One read of the longest header; ParseOggPageHeader checks its segment table is all there.
  QByteArray holder;
  // At the end of the file fewer bytes may come back; ParseOggPageHeader rejects a segment table
  // that is cut short.
  if (!ParseOggPageHeader(source.Bytes(at, kOggMaxHeaderSize, holder), page)) return false;
  page->offset = at;
  return true;
}

std::int64_t ReadLastGranule(TFileSource& source, std::uint32_t serial) {
  const std::int64_t fileSize = source.Size();
  const std::int64_t window = std::min(fileSize, kTailWindow);
  // A file shorter than one page header has no granule and gives 0.
  if (window < kOggHeaderSize) return 0;
  // The scan goes backwards, so a page found in the part already in memory is the one the whole
  // window would give.
  const std::int64_t held = std::min(window, TFileSource::kTailWindow);
  if (const char* near = source.Window(fileSize - held, held)) {
    const std::int64_t granule = LastGranuleIn(QByteArrayView(near, held), serial);
    // If the held bytes are the whole window, a miss there is final; otherwise a miss falls
    // through to a read of the full window.
    if (granule >= 0 || held == window) return std::max<std::int64_t>(granule, 0);
  }
  QByteArray holder;
  // The max turns the -1 of "no page found" into 0.
  return std::max<std::int64_t>(LastGranuleIn(source.Bytes(fileSize - window, window, holder), serial), 0);
}

}  // namespace zeb
