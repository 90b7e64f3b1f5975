#pragma once
// What the Ogg Vorbis, Opus and Speex reader-writers share: finding the header packets of the
// stream, reading the Vorbis comment among them, and rewriting the header pages with a new comment
// while the audio pages are copied (renumbered only when the header page count changed).
#include <QByteArray>
#include <QFile>
#include <QString>

#include "formats/ogg_page.h"
#include "formats/tag_common.h"
#include "formats/vorbis_comment.h"

#include <cstdint>
#include <vector>

namespace zeb {

class TFileSource;
class TSafeFileWriter;

class TOggFile : public TTagErrorHolder {
 public:
  virtual ~TOggFile() = default;

  // Reads the stream properties and the comment into tgData. False (with TagLastError() set and
  // the properties empty) when the file is not an Ogg stream of this codec or cannot be read.
  bool ReadFromFile(const QString& FileName, TTagData* tgData);
  // The same through a source the caller opened (and closes).
  bool ReadFromSource(TFileSource& source, TTagData* tgData);
  // Replaces the comment with one built from tgData (its fields, extra fields and pictures),
  // keeping the vendor string.
  bool SaveTag(const QString& FileName, TTagData* tgData);
  // Replaces the comment with one that holds only the vendor string.
  bool ClearTag(const QString& FileName, TTagData* tgData);
  bool SaveToFile(const QString& FileName, TTagData* tgData) { return SaveTag(FileName, tgData); }
  bool RemoveFromFile(const QString& FileName, TTagData* tgData) { return ClearTag(FileName, tgData); }

  std::int64_t FileSize() const { return FFileSize; }
  std::int64_t Samples() const { return FSamples; }
  QByteArray Vendor() const { return FVendor; }
  std::int64_t AudioStart() const { return FAudioStart; }
  bool Valid() const { return FValid; }

  TVorbisComment vbc;

 protected:
  // Reads the identification packet into the codec's header; false when it is not this codec's.
  virtual bool ParseIdentification(QByteArrayView packet) = 0;
  // Header packets after the identification packet, the comment included.
  virtual int HeaderPacketCount() const = 0;
  // The bytes in front of the comment body ("\x03vorbis", "OpusTags", none for Speex).
  virtual QByteArrayView CommentHeader() const = 0;
  // Where the comment body starts in the first header packet after the identification packet; -1
  // when that packet is no comment. By default the packet must start with CommentHeader().
  virtual qsizetype CommentStart(QByteArrayView packet) const {
    return packet.startsWith(CommentHeader()) ? CommentHeader().size() : -1;
  }
  // Why the comment of this codec's files is not written, or empty when it is.
  virtual QString WriteRefusal() const { return {}; }
  // Vorbis ends its comment packet with a framing byte; the others keep what follows the list.
  virtual bool FramingByte() const { return false; }
  virtual void ResetCodec() = 0;
  // Audio properties into the record.
  virtual void FillRecord(TTagData* tgData) const = 0;
  // Round half to even; NaN, infinities and negatives give 0.
  static int RoundToInt(double v);

  std::int64_t FFileSize = 0;
  std::int64_t FSamples = 0;
  QByteArray FVendor;

 private:
  void Reset();
  bool Probe(TFileSource& source, TTagData* tgData);
  void ReadHeaderPackets(TFileSource& source);
  bool Rewrite(const QString& FileName, const TTagData* tgData, bool bPictures);
  bool CopyAudio(QFile& src, TSafeFileWriter& w, std::uint32_t nextSequence);

  bool FValid = false;
  bool FRewritable = false;       // the header layout is one this writer can reproduce
  std::int64_t FIdentEnd = 0;     // end of the first page (the identification packet)
  std::int64_t FAudioStart = 0;   // first page after the header pages
  std::uint32_t FSerial = 0;
  std::uint32_t FFirstSequence = 0;
  std::uint8_t FSecondPageVersion = 0;
  QByteArray FComment;            // the comment packet as read
  std::vector<QByteArray> FOtherPackets;  // setup packet (Vorbis) or extra headers (Speex)
  QByteArray FCommentTail;        // bytes after the entry list (Opus, Speex)
};

}  // namespace zeb
