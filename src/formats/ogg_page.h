#pragma once
// The Ogg container: page headers, the page checksum, laying packets out as pages, and finding the
// granule position of the last page. Shared by the Ogg Vorbis, Opus and Speex reader-writers.
#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

#include <cstdint>
#include <vector>

namespace zeb {

class TFileSource;

constexpr int kOggHeaderSize = 27;                 // without the segment table
constexpr int kOggMaxHeaderSize = kOggHeaderSize + 255;

struct TOggPage {
  std::int64_t offset = 0;         // in the file
  std::uint8_t version = 0;
  std::uint8_t headerType = 0;     // bit 0 continued packet, bit 1 first page, bit 2 last page
  std::int64_t granule = 0;
  std::uint32_t serial = 0;
  std::uint32_t sequence = 0;
  std::uint32_t checksum = 0;
  QByteArray lacing;               // the segment table
  std::int64_t bodySize = 0;       // sum of the lacing values

  std::int64_t HeaderSize() const { return kOggHeaderSize + lacing.size(); }
  std::int64_t Size() const { return HeaderSize() + bodySize; }
  bool Continued() const { return headerType & 1; }
};

// CRC-32 of Ogg pages: polynomial 0x04C11DB7, initial value 0, most significant bit first, no final
// inversion.
std::uint32_t OggCrc(QByteArrayView bytes);
// Zeroes the checksum field of a complete page, computes the checksum and stores it little-endian.
void StampOggChecksum(QByteArray& page);

// Parses "OggS" and the header fields from bytes; false when they are not a page header or the
// segment table is cut short.
bool ParseOggPageHeader(QByteArrayView bytes, TOggPage* page);
// Reads a page header at the device's position; afterwards the device stands at the page body. The
// header bytes as read go to *raw when given.
bool ReadOggPageHeader(QIODevice& f, TOggPage* page, QByteArray* raw = nullptr);
// The same for the page header at offset at of source.
bool ReadOggPageHeader(TFileSource& source, std::int64_t at, TOggPage* page);

// Lays packets out as pages numbered from firstSequence, each with its checksum. The first packet
// takes at most firstPacketSegments lacing values per page (51000 bytes with the default); the
// packets after it continue on the page where it ends and spill onto further pages as needed. A
// page on which a packet ends gets granule position 0, any other -1.
std::vector<QByteArray> PaginatePackets(const std::vector<QByteArray>& packets, std::uint8_t version,
                                        std::uint32_t serial, std::uint32_t firstSequence,
                                        int firstPacketSegments = 200);

// The granule position of the last page of stream serial, found by scanning the last 32896 bytes of
// the file backwards; 0 when there is none. The end of the file the source already holds is scanned
// first, so a last page that lies there costs no read.
std::int64_t ReadLastGranule(TFileSource& source, std::uint32_t serial);

}  // namespace zeb
