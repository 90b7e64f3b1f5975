#include "formats/tag_flac.h"
#include "formats/format_utils.h"

#include "app/base/safe_file.h"
#include "app/base/journal.h"
#include "app/base/tag_globals.h"
#include "formats/file_source.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

namespace zeb {

namespace {

constexpr std::int64_t kHeaderSize = 42;      // "fLaC" + STREAMINFO header + 34-byte body
constexpr std::uint32_t kStreamInfoLength = 34;
// No real file comes near this many blocks; a damaged one full of empty headers stops here.
constexpr int kMaxBlocks = 100000;
const char kDefaultVendor[] = "reference libFLAC 1.1.0 20030126";
const char kID3Message[] = "Flac file contains ID3v2.x TAG!\r\nPlease Use Tools/Delete/ID3v2";
const char kDamagedMessage[] = "The FLAC metadata is damaged: the size of a block does not match its content. "
                               "The tags are read, but the file is not written";
// Zero bytes some writers leave between an ID3v2 tag and "fLaC", outside the tag's own size.
constexpr std::int64_t kMaxGapAfterID3 = 64 * 1024;

// Bytes a comment or picture body of the given block type really takes from the start of b, or -1
// when its own lengths run past b (other types: -1).
std::int64_t ContentLength(int type, QByteArrayView b) {
  if (type == TFLACfile::btVorbisComment) return TVorbisComment::CommentLength(b);
  if (type != TFLACfile::btPicture) return -1;
  const auto* u = reinterpret_cast<const unsigned char*>(b.data());
  std::int64_t pos = 4;  // picture type
  for (int field = 0; field < 3; ++field) {  // MIME type, description, then the picture data
    if (b.size() - pos < 4) return -1;
    const std::int64_t n = ReadBE32(u + pos);
    pos += 4 + n + (field == 1 ? 16 : 0);  // width, height, depth and colours follow the description
    if (pos > b.size()) return -1;
  }
  return pos;
}

// A FLAC frame begins with the sync code 0xFFF8 (fixed block size) or 0xFFF9 (variable).
bool IsFrameSync(QByteArrayView two) {
  return two.size() == 2 && static_cast<unsigned char>(two[0]) == 0xFF &&
         (static_cast<unsigned char>(two[1]) & 0xFE) == 0xF8;
}

QByteArray BlockHeader(int type, std::uint32_t length) {
  QByteArray h(4, '\0');
  h[0] = char(type);
  SetBlockLength24(reinterpret_cast<unsigned char*>(h.data()), length);
  return h;
}

}  // namespace

void TFLACfile::Reset() {
  FHeader = TFlacHeader();
  FStreamStart = 0;
  FFileName.clear();
  FAudioOffset = 0;
  FChannels = 0;
  FSampleRate = 0;
  FBitsPerSample = 0;
  FBitrate = 0;
  FFileLength = 0;
  FSamples = 0;
  FVendor.clear();
  FTagSize = 0;
  FPictureCount = 0;
  FCommentEntries = 0;
  aMetaBlockOther.clear();
  FWriteRefusal.clear();
  FRepeatedFields.reset();
}

bool TFLACfile::Valid() const {
  return std::memcmp(FHeader.StreamMarker.data(), "fLaC", 4) == 0 && FChannels > 0 && FSampleRate > 0 &&
         FBitsPerSample > 0 && FSamples > 0;
}

double TFLACfile::Duration() const { return Valid() ? double(FSamples) / FSampleRate : 0.0; }

double TFLACfile::Ratio() const {
  if (!Valid()) return 0.0;
  return double(FFileLength) / (double(FSamples) * FChannels * FBitsPerSample / 8) * 100;
}

QString FlacChannelMode(int channels) {
  switch (channels) {
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    default: return QStringLiteral("Multi Channel");
  }
}

QString TFLACfile::ChannelMode() const { return Valid() ? FlacChannelMode(FChannels) : QString(); }

QByteArray TFLACfile::MD5Sum() const {
  return QByteArray(reinterpret_cast<const char*>(FHeader.MD5Sum.data()), int(FHeader.MD5Sum.size()));
}

TFlacStreamInfo DecodeFlacStreamInfo(const unsigned char* body) {
  const unsigned char* b = body + 10;
  TFlacStreamInfo info;
  info.sampleRate = int((std::uint32_t(b[0]) << 12) | (std::uint32_t(b[1]) << 4) | (b[2] >> 4));
  info.channels = ((b[2] >> 1) & 7) + 1;
  info.bitsPerSample = (((b[2] & 1) << 4) | (b[3] >> 4)) + 1;
  info.samples = (std::int64_t(b[3] & 0x0F) << 32) | ReadBE32(b + 4);
  return info;
}

void TFLACfile::DecodeStreamInfo() {
  const TFlacStreamInfo info = DecodeFlacStreamInfo(FHeader.Info.data());
  FSampleRate = info.sampleRate;
  FChannels = info.channels;
  FBitsPerSample = info.bitsPerSample;
  FSamples = info.samples;
}

std::int64_t TFLACfile::FindStreamStart(TFileSource& f) const {
  char h[10] = {};
  const std::int64_t got = f.Read(0, 10, h);
  if (got >= 4 && std::memcmp(h, "fLaC", 4) == 0) return 0;
  if (got < 10 || std::memcmp(h, "ID3", 3) != 0) return -1;
  // The ID3v2 header: version, revision, flags (0x10: a footer follows), syncsafe body size.
  const auto* u = reinterpret_cast<const unsigned char*>(h);
  if ((u[6] | u[7] | u[8] | u[9]) & 0x80) return -1;
  const std::int64_t end = 10 + std::int64_t(SyncsafeDecode(u + 6)) + ((u[5] & 0x10) ? 10 : 0);
  if (end >= FFileLength) return -1;
  QByteArray holder;
  const QByteArrayView after = f.Bytes(end, std::min(FFileLength - end, kMaxGapAfterID3 + 4), holder);
  qsizetype gap = 0;
  while (gap < after.size() && after[gap] == '\0') ++gap;
  return after.sliced(gap).startsWith("fLaC") ? end + gap : -1;
}

bool TFLACfile::Probe(TFileSource& f, const QString& sFile, TTagData* tgData, bool bParse) {
  const TTagErrorScope errors(FLastError);
  TagLastError().clear();
  if (!f.IsOpen()) {
    TagLastError() = f.ErrorString();
    return false;
  }
  FFileName = sFile;
  FFileLength = f.Size();
  FStreamStart = FindStreamStart(f);
  if (FStreamStart < 0) {
    char h[3] = {};
    f.Read(0, 3, h);
    TagLastError() = std::memcmp(h, "ID3", 3) == 0 ? QString::fromLatin1(kID3Message) : QStringLiteral("Not a FLAC file");
    FStreamStart = 0;
    return false;
  }
  char h[kHeaderSize] = {};
  const std::int64_t got = std::max<std::int64_t>(0, f.Read(FStreamStart, kHeaderSize, h));
  std::memcpy(FHeader.StreamMarker.data(), h, 4);
  std::memcpy(FHeader.MetaDataBlockHeader.data(), h + 4, 4);
  std::memcpy(FHeader.Info.data(), h + 8, 18);
  std::memcpy(FHeader.MD5Sum.data(), h + 26, 16);
  const unsigned char* first = FHeader.MetaDataBlockHeader.data();
  // The walk starts right after a 34-byte STREAMINFO; any other first block would misplace it.
  if (got < kHeaderSize || (first[0] & 0x7F) != btStreamInfo || ReadBE24(first + 1) != kStreamInfoLength) {
    TagLastError() = QStringLiteral("Invalid FLAC stream: damaged STREAMINFO block");
    return false;
  }
  DecodeStreamInfo();

  std::vector<TBlockRef> blocks;
  FindBlocks(f, (first[0] & 0x80) != 0, blocks);
  // The values of a stream behind an ID3v2 tag are shown, but the tag has to go before a write.
  if (FStreamStart > 0) FWriteRefusal = QString::fromLatin1(kID3Message);

  std::int64_t pos = FStreamStart + kHeaderSize;
  int commentEntries = 0;
  QByteArray holder;
  for (const TBlockRef& ref : blocks) {
    const int type = ref.type;
    const std::int64_t length = ref.length;
    pos = ref.pos + 4;
    const bool needBody = type == btVorbisComment || (type == btPicture && bParse && tgData) ||
                          (type != btPicture && type != btPadding);
    QByteArrayView body;
    if (needBody && (body = f.Bytes(pos, length, holder)).size() != length) {
      TagLastError() = f.ErrorString();
      return false;
    }
    switch (type) {
      case btVorbisComment:
        FTagSize += length;
        vbc.ParseComment(body, bParse ? tgData : nullptr, &FVendor);  // a cut comment keeps its first entries
        commentEntries += vbc.FieldCount();
        FRepeatedFields |= vbc.RepeatedFields();
        break;
      case btPicture:
        FTagSize += length;
        if (bParse && tgData) {
          TPictureInfo pic;
          if (TVorbisComment::ParsePictureBlock(body, &pic)) {
            tgData->Pictures.push_back(std::move(pic));
            ++FPictureCount;
          }
        } else {
          ++FPictureCount;
        }
        break;
      case btPadding:
        FTagSize += length;
        break;
      default: {
        TMetaData block;
        block.Header[0] = static_cast<unsigned char>(type);
        SetBlockLength24(block.Header.data(), std::uint32_t(length));
        block.Data = body.toByteArray();
        aMetaBlockOther.push_back(std::move(block));
        break;
      }
    }
    pos += length;
  }
  if (!Valid()) {
    TagLastError() = QStringLiteral("Invalid FLAC stream: empty STREAMINFO values");
    return false;
  }
  FAudioOffset = pos;
  FBitrate = RoundToInt(double(FFileLength - FAudioOffset) / 1000 * 8 / Duration());
  FCommentEntries = commentEntries;
  return true;
}

bool TFLACfile::WalkBlocks(TFileSource& f, std::int64_t pos, bool strict, std::vector<TBlockRef>& blocks,
                           std::int64_t* failPos) const {
  for (int count = 0;; ++count) {
    unsigned char bh[4];
    *failPos = pos;
    if (count >= kMaxBlocks || FFileLength - pos < 4 || f.Read(pos, 4, reinterpret_cast<char*>(bh)) != 4)
      return false;
    const TBlockRef ref{pos, bh[0] & 0x7F, std::int64_t(ReadBE24(bh + 1)), (bh[0] & 0x80) != 0};
    // 127 is no block type; a resynced chain also takes no second STREAMINFO and no reserved type.
    if (ref.type == 127 || ref.length > FFileLength - pos - 4) return false;
    if (strict && (ref.type == btStreamInfo || ref.type > btPicture)) return false;
    blocks.push_back(ref);
    pos += 4 + ref.length;
    if (ref.last) return true;
  }
}

bool TFLACfile::ValidChainAt(TFileSource& f, std::int64_t pos, std::vector<TBlockRef>& chain) const {
  chain.clear();
  std::int64_t failPos = 0;
  if (!WalkBlocks(f, pos, true, chain, &failPos)) return false;
  const std::int64_t audio = chain.back().pos + 4 + chain.back().length;
  QByteArray holder;
  if (!IsFrameSync(f.Bytes(audio, 2, holder))) return false;
  for (const TBlockRef& b : chain) {
    if (b.type != btVorbisComment && b.type != btPicture) continue;
    const QByteArrayView body = f.Bytes(b.pos + 4, b.length, holder);
    if (body.size() != b.length || ContentLength(b.type, body) < 0) return false;
  }
  return true;
}

std::int64_t TFLACfile::ContentExtent(TFileSource& f, int type, std::int64_t pos) const {
  if (type == btPicture) {
    // Picture type, then MIME type, description (with width, height, depth and colours behind it) and
    // the picture data, each after its length: only the lengths are read.
    std::int64_t at = pos + 4;
    for (int field = 0; field < 3; ++field) {
      unsigned char n[4];
      if (FFileLength - at < 4 || f.Read(at, 4, reinterpret_cast<char*>(n)) != 4) return -1;
      at += 4 + std::int64_t(ReadBE32(n)) + (field == 1 ? 16 : 0);
      if (at > FFileLength) return -1;
    }
    return at - pos;
  }
  if (type != btVorbisComment) return -1;
  // A comment is walked entry by entry in a window that grows until the list ends in it.
  const std::int64_t room = FFileLength - pos;
  QByteArray holder;
  for (std::int64_t want = 64 * 1024;; want *= 4) {
    const std::int64_t size = std::min(room, want);
    const QByteArrayView body = f.Bytes(pos, size, holder);
    const std::int64_t n = TVorbisComment::CommentLength(body);
    if (n >= 0) return n;
    if (body.size() < size || size == room || want > kMaxBlockLength) return -1;
  }
}

bool TFLACfile::WalkByContent(TFileSource& f, std::int64_t pos, std::vector<TBlockRef>& chain) const {
  chain.clear();
  for (int count = 0; count < kMaxBlocks; ++count) {
    unsigned char bh[4];
    if (FFileLength - pos < 4 || f.Read(pos, 4, reinterpret_cast<char*>(bh)) != 4) return false;
    TBlockRef ref{pos, bh[0] & 0x7F, std::int64_t(ReadBE24(bh + 1)), (bh[0] & 0x80) != 0};
    if (ref.type == 127) return false;
    if (ref.type == btVorbisComment || ref.type == btPicture) {
      const std::int64_t content = ContentExtent(f, ref.type, pos + 4);
      if (content >= 0) ref.length = content;
    }
    if (ref.length > FFileLength - pos - 4) return false;
    chain.push_back(ref);
    pos += 4 + ref.length;
    if (ref.last) {
      QByteArray holder;
      return IsFrameSync(f.Bytes(pos, 2, holder));
    }
  }
  return false;
}

void TFLACfile::FindBlocks(TFileSource& f, bool streamInfoLast, std::vector<TBlockRef>& blocks) {
  FWriteRefusal.clear();
  if (streamInfoLast) return;
  const std::int64_t start = FStreamStart + kHeaderSize;
  std::int64_t failPos = 0;
  const bool complete = WalkBlocks(f, start, false, blocks, &failPos);
  // A block whose declared size is wrong sends the walk into the middle of a block or past the end
  // of the file: the walk fails there, or a comment's own lengths run past its block.
  std::int64_t landing = complete ? -1 : failPos;
  QByteArray holder;
  if (complete) {
    for (const TBlockRef& b : blocks) {
      if (b.type != btVorbisComment) continue;
      const QByteArrayView body = f.Bytes(b.pos + 4, b.length, holder);
      if (body.size() == b.length && ContentLength(b.type, body) < 0) {
        landing = b.pos + 4 + b.length;
        break;
      }
    }
  }
  if (landing < 0) return;

  // Writers that get the size of a comment or picture block wrong (too short, zero, too long) still
  // write its content right: measured by their content, the blocks lead on to the first audio frame.
  // Those blocks are written anew from the record, so the file stays writable.
  std::vector<TBlockRef> byContent;
  if (WalkByContent(f, start, byContent)) {
    blocks = std::move(byContent);
    return;
  }

  // Otherwise the list is picked up again at the next place from which a chain of plausible blocks
  // leads to the first audio frame. The gap goes to the block whose size is wrong: the one the walk
  // failed at when its header names a block type and it fits into the gap (its size runs too far),
  // else the one before it (its size falls short and the walk landed in its content).
  const std::vector<TBlockRef> declared = blocks;
  while (!blocks.empty() && blocks.back().pos + 4 + blocks.back().length > landing) blocks.pop_back();
  constexpr std::int64_t kMaxScan = std::int64_t(1) << 20;
  std::vector<TBlockRef> chain;
  std::int64_t found = -1;
  {
    QByteArray windowHolder;  // the chains tried below read through holder
    const QByteArrayView window = f.Bytes(landing, std::min(FFileLength - landing, kMaxScan + 4), windowHolder);
    const auto* w = reinterpret_cast<const unsigned char*>(window.data());
    for (qsizetype i = 1; i + 4 <= window.size() && found < 0; ++i) {
      const int type = w[i] & 0x7F;
      if (type < btPadding || type > btPicture || ReadBE24(w + i + 1) > FFileLength - landing - i - 4) continue;
      if (ValidChainAt(f, landing + i, chain)) found = landing + i;
    }
  }
  if (found >= 0 && !complete && found - failPos >= 4) {
    unsigned char bh[4];
    const int type = f.Read(failPos, 4, reinterpret_cast<char*>(bh)) == 4 ? bh[0] & 0x7F : 127;
    if (type != 127 && (blocks.empty() || (type >= btPadding && type <= btPicture)))
      blocks.push_back({failPos, type, found - failPos - 4, false});
  }
  if (found >= 0 && !blocks.empty()) {
    TBlockRef& broken = blocks.back();
    broken.length = found - broken.pos - 4;
    broken.last = false;
    std::int64_t content = -1;
    if (broken.length <= kMaxBlockLength) {
      const QByteArrayView body = f.Bytes(broken.pos + 4, broken.length, holder);
      if (body.size() == broken.length) content = ContentLength(broken.type, body);
    }
    // Only a comment or picture that fills the block exactly is certain: it is written anew from
    // the record. Any other block's true end is a guess the writer must not build on.
    if (content != broken.length) FWriteRefusal = QString::fromLatin1(kDamagedMessage);
    blocks.insert(blocks.end(), chain.begin(), chain.end());
    return;
  }

  // No chain leads to the audio (a file cut short, a size running past its end, no last block): the
  // blocks in front of the damage are read, measured by their content where that gets further, and
  // the file is not written.
  const auto reach = [](const std::vector<TBlockRef>& list) {
    return list.empty() ? std::int64_t(0) : list.back().pos + 4 + list.back().length;
  };
  blocks = !complete && reach(byContent) > reach(declared) ? byContent : declared;
  FWriteRefusal = QString::fromLatin1(kDamagedMessage);
}

bool TFLACfile::ReadFromFile(const QString& sFile, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  TFileSource source(sFile);
  return ReadFromSource(source, sFile, tgData);
}

bool TFLACfile::ReadFromSource(TFileSource& source, const QString& sFile, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  Reset();
  vbc.ResetData();
  if (!Probe(source, sFile, tgData, true)) {
    const QString error = TagLastError();
    Reset();
    TagLastError() = error;
    return false;
  }
  if (!tgData) return true;
  tgData->Bitrate = QString::number(FBitrate);
  tgData->Mode = ChannelMode();
  tgData->SampleRate = QString::number(FSampleRate);
  tgData->EncoderUsed = QString::fromUtf8(FVendor);
  tgData->Duration = RoundToInt(Duration());
  tgData->FileSize = FFileLength;
  tgData->TagSize = FTagSize;
  tgData->TagExists = FCommentEntries > 0 || FPictureCount > 0;
  tgData->AudioStart = FAudioOffset;
  tgData->Bits = FBitsPerSample;
  tgData->CompressionRatio = RoundToInt(Ratio());
  tgData->TagCaption2 = tgData->TagExists ? QStringLiteral("FLAC") : QString();
  return true;
}

QByteArray TFLACfile::BuildMetadata(const QByteArray& comment, const std::vector<QByteArray>& pictures,
                                    std::int64_t padding) const {
  QByteArray out;
  out.append(FHeader.StreamMarker.data(), 4);
  QByteArray streamInfo(reinterpret_cast<const char*>(FHeader.MetaDataBlockHeader.data()), 4);
  streamInfo[0] = char(streamInfo[0] & 0x7F);  // blocks follow now
  out.append(streamInfo);
  out.append(reinterpret_cast<const char*>(FHeader.Info.data()), int(FHeader.Info.size()));
  out.append(reinterpret_cast<const char*>(FHeader.MD5Sum.data()), int(FHeader.MD5Sum.size()));
  for (const TMetaData& block : aMetaBlockOther) {
    out.append(reinterpret_cast<const char*>(block.Header.data()), 4);
    out.append(block.Data);
  }
  out.append(BlockHeader(btVorbisComment, std::uint32_t(comment.size())));
  out.append(comment);
  for (const QByteArray& pic : pictures) {
    out.append(BlockHeader(btPicture, std::uint32_t(pic.size())));
    out.append(pic);
  }
  out.append(BlockHeader(0x80 | btPadding, std::uint32_t(padding)));
  out.append(QByteArray(qsizetype(padding), '\0'));
  return out;
}

bool TFLACfile::Write(const QString& sFile, TTagData* tgData) {
  if (!FWriteRefusal.isEmpty()) {
    TagLastError() = FWriteRefusal;
    return false;
  }
  if (FVendor.isEmpty()) FVendor = kDefaultVendor;
  QByteArray comment;
  vbc.SaveToStream(comment, tgData, {}, FVendor, false, FRepeatedFields);
  std::vector<QByteArray> pictures;
  if (tgData)
    for (const TPictureInfo& pic : tgData->Pictures) pictures.push_back(TVorbisComment::BuildPictureBlock(pic));

  std::int64_t needed = kHeaderSize + 4 + comment.size();
  bool fits = comment.size() <= kMaxBlockLength;
  for (const QByteArray& pic : pictures) {
    needed += 4 + pic.size();
    fits = fits && pic.size() <= kMaxBlockLength;
  }
  if (!fits) {
    TagLastError() = QStringLiteral("A FLAC metadata block cannot hold more than 16 MiB");
    return false;
  }
  for (const TMetaData& block : aMetaBlockOther) needed += 4 + block.Data.size();
  // In place the padding takes up what is left before the audio, at least one byte.
  const bool inPlace = FAudioOffset >= needed + 5 && FAudioOffset - needed - 4 <= kMaxBlockLength;
  const std::int64_t padding = inPlace ? FAudioOffset - needed - 4 : kRewritePadding;
  const QByteArray meta = BuildMetadata(comment, pictures, padding);

  const bool keepDate = TagGlobals().keepdate;
  const QDateTime mtime = QFileInfo(sFile).lastModified();
  if (inPlace) {
    QString error;
    if (!WriteFileInPlace(sFile, 0, meta, FFileLength, &error)) {
      TagLastError() = error;
      return false;
    }
  } else {
    QFile src(sFile);
    if (!src.open(QIODevice::ReadOnly)) {
      TagLastError() = src.errorString();
      return false;
    }
    TSafeFileWriter w(sFile);
    if (!w.Open() || !w.Write(meta)) {
      TagLastError() = w.ErrorString();
      return false;
    }
    if (!src.seek(FAudioOffset)) {
      TagLastError() = src.errorString();
      return false;
    }
    if (!CopyRest(src, w)) return false;
    src.close();
    if (!w.Commit()) {
      TagLastError() = w.ErrorString();
      return false;
    }
  }
  if (keepDate) SetFileTime(sFile, mtime);
  FAudioOffset = meta.size();
  FFileLength = QFileInfo(sFile).size();

  if (tgData) {
    std::int64_t tagSize = padding + comment.size();
    for (const QByteArray& pic : pictures) tagSize += pic.size();
    tgData->FileSize = FFileLength;
    tgData->TagSize = tagSize;
    tgData->AudioStart = FAudioOffset;
    tgData->TagExists = vbc.FieldCount() > 0 || !pictures.empty();
    tgData->TagCaption2 = tgData->TagExists ? QStringLiteral("FLAC") : QString();
  }
  return true;
}

bool TFLACfile::SaveToFile(const QString& sFile, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  Reset();
  bool probed = false;
  {
    TFileSource source(sFile);
    probed = Probe(source, sFile, nullptr, false);
  }
  if (!probed) {
    const QString error = TagLastError();
    Reset();
    TagLastError() = error;
    return false;
  }
  return Write(sFile, tgData);
}

bool TFLACfile::RemoveFromFile(const QString& sFile, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  Reset();
  vbc.ResetData();
  if (!SaveToFile(sFile, nullptr)) return false;
  if (tgData) {
    tgData->FileSize = FFileLength;
    tgData->TagSize = FTagSize;
    tgData->AudioStart = FAudioOffset;
    tgData->TagExists = false;
    tgData->TagCaption2.clear();
  }
  return true;
}

}  // namespace zeb
