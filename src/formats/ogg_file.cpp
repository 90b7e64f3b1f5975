/*
 * Reads and rewrites the Vorbis comment that Ogg codecs share. Probe reads the first page, which
 * must hold the codec's identification packet, then collects the header packets that follow. It
 * passes the first of them to vbc as the comment and reads the last granule position for the
 * sample count. While probing, FRewritable records whether the header layout can be reproduced.
 * Rewrite probes again, builds a new comment packet and paginates it with the other header
 * packets. It then copies the first page verbatim, writes the new pages and copies the audio
 * through a TSafeFileWriter, which is committed only when every write succeeded.
 */
#include "formats/ogg_file.h"
#include "formats/format_utils.h"

#include "app/base/safe_file.h"
#include "app/base/tag_globals.h"
#include "formats/file_source.h"

#include <QDateTime>
#include <QFileInfo>

#include <cmath>

namespace zeb {

namespace {


// Stores v little-endian. It is used to patch the page sequence number of a copied page.
void PutLE32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

// nearbyint follows the current rounding mode, so 2.5 gives 2 and 3.5 gives 4 under the default
// mode. The 2e9 bound keeps the result within int.
int TOggFile::RoundToInt(double v) {
  if (!std::isfinite(v) || v <= 0 || v > 2e9) return 0;
  return int(std::nearbyint(v));
}

// ResetCodec clears the subclass state as well, so nothing of a previously read file survives a
// failed probe.
void TOggFile::Reset() {
  FFileSize = 0;
  FSamples = 0;
  FVendor.clear();
  FValid = false;
  FRewritable = false;
  FIdentEnd = 0;
  FAudioStart = 0;
  FSerial = 0;
  FFirstSequence = 0;
  FSecondPageVersion = 0;
  FComment.clear();
  FOtherPackets.clear();
  FCommentTail.clear();
  vbc.ResetData();
  ResetCodec();
}

// Gathers the header packets after the identification packet by their lacing values, so that a
// comment spread over several pages and pages shared by two packets are both read right. The first
// audio page is the page after the one that ends the last header packet.
void TOggFile::ReadHeaderPackets(TFileSource& source) {
  const std::size_t wanted = std::size_t(HeaderPacketCount());
  std::vector<QByteArray> packets;
  QByteArray partial;
  bool inPacket = false;
  // The first page of our serial after the identification page supplies the page version that the
  // rewritten header pages use.
  bool secondPage = true;
  std::int64_t pos = FIdentEnd;
  QByteArray holder;
  while (packets.size() < wanted) {
    TOggPage page;
    if (!ReadOggPageHeader(source, pos, &page)) break;
    const QByteArrayView body = source.Bytes(pos + page.HeaderSize(), page.bodySize, holder);
    if (body.size() < page.bodySize) break;
    pos += page.Size();
    if (page.serial != FSerial) {  // another stream interleaved with ours: read, but not rewritten
      FRewritable = false;
      continue;
    }
    if (secondPage) FSecondPageVersion = page.version;
    secondPage = false;
    // A page that continues a packet we never saw the start of has its leading segments dropped
    // until that packet ends.
    bool skipping = page.Continued() && !inPacket;  // the start of that packet is lost
    // The continuation flag disagrees with whether the previous page left a packet open, so the
    // layout cannot be reproduced.
    if (page.Continued() != inPacket) {
      FRewritable = false;
      partial.clear();
    }
    std::int64_t offset = 0;
    for (qsizetype k = 0; k < page.lacing.size(); ++k) {
      const int v = static_cast<unsigned char>(page.lacing[k]);
      if (!skipping) partial.append(body.constData() + offset, v);
      offset += v;
      // A lacing value of 255 means the packet goes on in the next segment. Lacing 255, 255, 10
      // gives one packet of 520 bytes.
      if (v == 255) continue;
      if (!skipping) {
        packets.push_back(partial);
        // Audio data sharing the page of the last header packet would not survive a rewrite.
        if (packets.size() == wanted && k + 1 < page.lacing.size()) FRewritable = false;
      }
      partial.clear();
      skipping = false;
      if (packets.size() == wanted) break;
    }
    // The last packet spills onto the next page when the page's final lacing value is 255.
    inPacket = !page.lacing.isEmpty() && static_cast<unsigned char>(page.lacing.back()) == 255;
    // pos has already been advanced past this page, so audio starts at the next page.
    if (packets.size() == wanted) FAudioStart = pos;
  }
  // The stream ended or broke before every header packet was read.
  if (packets.size() < wanted) {
    FRewritable = false;
    FAudioStart = pos;
    if (packets.empty()) packets.push_back(partial);  // a comment cut short is read as far as it goes
  }
  // The first header packet is taken as the comment. The rest are kept so they can be written back
  // unchanged.
  FComment = packets.front();
  FOtherPackets.assign(packets.begin() + 1, packets.end());
}

bool TOggFile::Probe(TFileSource& source, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  Reset();
  TagLastError().clear();
  if (!source.IsOpen()) {
    TagLastError() = source.ErrorString();
    return false;
  }
  FFileSize = source.Size();
  TOggPage first;
  if (!ReadOggPageHeader(source, 0, &first)) {
    TagLastError() = QStringLiteral("Not an Ogg file");
    return false;
  }
  QByteArray holder;
  const QByteArrayView body = source.Bytes(first.HeaderSize(), first.bodySize, holder);
  std::int64_t identLength = 0;
  qsizetype k = 0;
  bool complete = false;
  // Sums lacing values up to the first one below 255, giving the identification packet's length.
  // For example, 255 then 5 gives 260.
  for (; k < first.lacing.size(); ++k) {
    const int v = static_cast<unsigned char>(first.lacing[k]);
    identLength += v;
    if (v < 255) {
      complete = true;
      break;
    }
  }
  if (!complete || body.size() < identLength ||
      !ParseIdentification(body.first(identLength))) {
    ResetCodec();
    TagLastError() = QStringLiteral("Invalid stream header");
    return false;
  }
  // The first page is copied as it stands, so it must hold the identification packet alone.
  FRewritable = k + 1 == first.lacing.size() && !first.Continued();
  FSerial = first.serial;
  FFirstSequence = first.sequence;
  FIdentEnd = first.Size();
  // This version is kept when no later page of our serial is found.
  FSecondPageVersion = first.version;
  ReadHeaderPackets(source);

  if (const qsizetype start = CommentStart(FComment); start >= 0) {
    const QByteArrayView list = QByteArrayView(FComment).sliced(start);
    const std::int64_t end = vbc.ParseComment(list, tgData, &FVendor);
    // For codecs without a framing byte, the bytes after the entry list are kept in FCommentTail
    // and appended again on rewrite.
    if (end >= 0 && !FramingByte()) FCommentTail = list.sliced(end).toByteArray();
  } else {
    FRewritable = false;  // not a comment packet: nothing this writer may replace
  }
  // The sample count comes from the last granule position of our serial only.
  FSamples = ReadLastGranule(source, FSerial);
  FValid = true;
  return true;
}

bool TOggFile::ReadFromFile(const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TFileSource source(FileName);
  return ReadFromSource(source, tgData);
}

bool TOggFile::ReadFromSource(TFileSource& source, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  if (!Probe(source, tgData)) {
    // The message is saved across Reset so the caller still sees it while every property is
    // emptied.
    const QString error = TagLastError();
    Reset();
    TagLastError() = error;
    return false;
  }
  if (!tgData) return true;
  FillRecord(tgData);
  tgData->TagExists = vbc.FieldCount() > 0;
  tgData->EncoderUsed = QString::fromUtf8(FVendor);
  tgData->FileSize = FFileSize;
  tgData->TagSize = vbc.Size();
  tgData->AudioStart = FAudioStart;
  tgData->TagCaption2 = tgData->TagExists ? QStringLiteral("Vorbis Comment") : QString();
  return true;
}

bool TOggFile::CopyAudio(QFile& src, TSafeFileWriter& w, std::uint32_t nextSequence) {
  TOggPage page;
  QByteArray raw;
  if (!src.seek(FAudioStart)) {
    TagLastError() = src.errorString();
    return false;
  }
  // Audio pages already numbered right (the header page count did not change) are copied untouched.
  if (!ReadOggPageHeader(src, &page) || page.serial != FSerial || page.sequence == nextSequence)
    return src.seek(FAudioStart) && CopyRest(src, w);
  std::int64_t pos = FAudioStart;
  while (pos < FFileSize) {
    if (!src.seek(pos)) {
      TagLastError() = src.errorString();
      return false;
    }
    // Bytes that are not a page (damage) are carried over as they are.
    if (!ReadOggPageHeader(src, &page, &raw)) return src.seek(pos) && CopyRest(src, w);
    // raw holds the page header read above; the body is appended to it.
    raw.append(src.read(page.bodySize));
    if (page.serial == FSerial) {
      // Offset 18 is the page sequence field. Changing it invalidates the CRC, so the checksum is
      // stamped again.
      PutLE32(raw.data() + 18, nextSequence++);
      StampOggChecksum(raw);
    }
    if (!w.Write(raw)) {
      TagLastError() = w.ErrorString();
      return false;
    }
    pos += raw.size();
    // A short read means the file ended inside this page, so copying stops.
    if (raw.size() < page.Size()) break;  // a last page cut short by the end of the file
  }
  return true;
}

bool TOggFile::Rewrite(const QString& FileName, const TTagData* tgData, bool bPictures) {
  {
    // The source is scoped so it closes before the file is reopened for writing.
    TFileSource source(FileName);
    if (!Probe(source, nullptr)) return false;
  }
  if (const QString why = WriteRefusal(); !why.isEmpty()) {
    TagLastError() = why;
    return false;
  }
  if (!FRewritable) {
    TagLastError() = QStringLiteral("Unsupported Ogg page layout: the comment cannot be rewritten");
    return false;
  }
  QByteArray comment;
  // With a framing byte, the comment header goes through SaveToStream. Otherwise it is prepended
  // and the saved tail appended here.
  if (FramingByte()) {
    vbc.SaveToStream(comment, tgData, CommentHeader(), FVendor, bPictures, vbc.RepeatedFields());
  } else {
    vbc.SaveToStream(comment, tgData, {}, FVendor, bPictures, vbc.RepeatedFields());
    comment.prepend(CommentHeader().toByteArray());
    comment.append(FCommentTail);
  }
  std::vector<QByteArray> packets{comment};
  packets.insert(packets.end(), FOtherPackets.begin(), FOtherPackets.end());
  // The header pages are numbered from FFirstSequence + 1, right after the identification page,
  // and use our serial.
  const std::vector<QByteArray> pages = PaginatePackets(packets, FSecondPageVersion, FSerial, FFirstSequence + 1);

  // The modification time is taken before writing so it can be restored when keepdate is set.
  const QDateTime mtime = QFileInfo(FileName).lastModified();
  QFile src(FileName);
  if (!src.open(QIODevice::ReadOnly)) {
    TagLastError() = src.errorString();
    return false;
  }
  TSafeFileWriter w(FileName);
  if (!w.Open()) {
    TagLastError() = w.ErrorString();
    return false;
  }
  // The first page is copied byte for byte, FIdentEnd bytes long.
  const QByteArray firstPage = src.read(FIdentEnd);
  if (firstPage.size() != FIdentEnd) {
    TagLastError() = src.errorString();
    return false;
  }
  bool ok = w.Write(firstPage);
  for (const QByteArray& page : pages) ok = ok && w.Write(page);
  if (!ok) {
    TagLastError() = w.ErrorString();
    return false;
  }
  // Audio numbering continues after the new header pages. With 2 header pages and a first sequence
  // of 0, the audio starts at 3.
  if (!CopyAudio(src, w, FFirstSequence + 1 + std::uint32_t(pages.size()))) return false;
  src.close();
  if (!w.Commit()) {
    TagLastError() = w.ErrorString();
    return false;
  }
  if (TagGlobals().keepdate) SetFileTime(FileName, mtime);
  // The size is read again after Commit, because the comment length may have changed it.
  FFileSize = QFileInfo(FileName).size();
  return true;
}

bool TOggFile::SaveTag(const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  // Pictures are written here. ClearTag passes no record and no pictures, leaving only the vendor
  // string.
  if (!Rewrite(FileName, tgData, true)) return false;
  if (tgData) {
    tgData->TagExists = vbc.FieldCount() > 0;
    tgData->FileSize = FFileSize;
    tgData->TagSize = vbc.Size();
    tgData->TagCaption2 = tgData->TagExists ? QStringLiteral("Vorbis Comment") : QString();
  }
  return true;
}

bool TOggFile::ClearTag(const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  if (!Rewrite(FileName, nullptr, false)) return false;
  if (tgData) {
    tgData->TagExists = false;
    tgData->FileSize = FFileSize;
    tgData->TagSize = 0;
    tgData->TagCaption2.clear();
  }
  return true;
}

}  // namespace zeb
