#pragma once
// MP4 audio files (.mp4, .m4a, .m4b): stream properties from the movie atoms (the first audio
// track's sample entry and its codec configuration: AAC and HE-AAC, ALS, ALAC, FLAC, AC-3, E-AC-3,
// Opus, MP3) and the iTunes-style item list moov/udta/meta/ilst, whose items may hold several values. The list is written back in place over the old list and the `free`
// atoms that follow it when the new list fits, or else by rewriting the whole file (through a "~"
// file renamed over the original) with the enclosing container sizes and every chunk offset table
// (stco and co64) corrected. Layouts the rewrite cannot carry over safely are refused untouched.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

#include "formats/tag_common.h"

namespace zeb {

class TFileSource;

class TMp4file : public TTagErrorHolder {
 public:
  TMp4file() { ResetData(true, true); }

  // Reads stream properties and items into tgData (which may be null for a probe). False when the
  // file does not begin with ftyp, has no moov holding an audio track or an item list
  // (moov/udta/meta), or on a file error (TagLastError()). A file without media data (cut off after
  // moov) or without moov/udta/meta is read as far as it goes, but not written.
  bool ReadFromFile(const QString& sFile, TTagData* tgData);
  // The same through a source the caller opened on sFile (and closes); the atoms are read from its
  // windows, and a movie atom outside them is read whole with one read.
  bool ReadFromSource(TFileSource& source, const QString& sFile, TTagData* tgData);
  // Replaces the item list by one built from tgData; a null tgData writes an empty list.
  bool SaveToFile(const QString& sFile, TTagData* tgData);
  // Drops every item (the old list becomes reserve space, or disappears in a rewrite).
  bool RemoveFromFile(const QString& sFile, TTagData* tgData);
  void ResetData(bool bHeaderInfo, bool bTagFields);

  // The `ilst` atom SaveToFile writes for tgData (null: none); empty when no item would be written.
  static QByteArray BuildItemList(const TTagData* tgData);

  bool Valid() const;
  bool Exists() const { return FExists; }
  double DurationSeconds() const;
  QString Mode() const;
  std::int64_t TagSize() const { return FIlstSize > 0 ? FIlstSize + 8 : 0; }
  int Bitrate() const { return FBitrate; }
  int SampleRate() const { return FSampleRate; }
  int Channels() const { return FChannels; }
  int BitsPerSample() const { return FBitsPerSample; }
  // The codec as the compression is shown ("MPEG-4 AAC", "Apple Lossless", "AC-3", ...) and its short
  // name ("AAC", "ALAC", "AC-3", "E-AC-3", "FLAC", "Opus", "ALS", "MP3"; empty for other formats).
  QString Encoder() const { return FEncoder; }
  QString Codec() const { return FCodec; }
  std::int64_t FileLength() const { return FFileLength; }
  // True when the last write went into the reserve without moving any byte of the file.
  bool LastWriteInPlace() const { return FLastInPlace; }

 private:
  struct TAtom {
    std::int64_t pos = 0, size = 0;
    int header = 8;          // 16 for a 64-bit size
    QByteArray type;
    std::int64_t End() const { return pos + size; }
    std::int64_t Body() const { return pos + header; }
  };
  struct TChunkTable {
    std::int64_t pos = 0;    // file offset of the entry count
    std::int64_t bodyEnd = 0;
    bool wide = false;       // co64
  };

  // The file as the walk reads it: a TFileSource and the movie atom held in memory.
  struct TReader;

  bool Probe(const QString& sFile, TTagData* tgData);
  bool Probe(TFileSource& source, const QString& sFile, TTagData* tgData);
  // Reads one atom header at pos that must end by limit. 1: read (an atom that runs past limit is
  // cut to it and the file marked damaged); 0: the level ends here quietly; -1: the header cannot
  // be an atom's (a size below the header, or 0 inside a container).
  int ReadAtom(TReader& f, std::int64_t pos, std::int64_t limit, bool topLevel, TAtom& a);
  // ReadAtom that looks behind a header that cannot be an atom's for the next plausible one.
  int NextAtom(TReader& f, std::int64_t pos, std::int64_t end, bool topLevel, TAtom& a);
  // The first position after from (within 1 MiB and before end) that holds a known atom type behind
  // a size that fits; -1 when there is none.
  std::int64_t Resync(TReader& f, std::int64_t from, std::int64_t end);
  void Walk(TReader& f, std::int64_t start, std::int64_t end, int depth);
  void ReadMdhd(TReader& f, const TAtom& a);
  void ReadStsd(TReader& f, const TAtom& a);
  void ReadMeta(TReader& f, const TAtom& a);
  void ReadItems(const QByteArray& ilst, TTagData* tgData);
  // moov/udta/meta exist: the place an item list is written to.
  bool HasItemPlace() const;
  // Why the file cannot be written at all (damaged, no media data, no moov/udta/meta), or empty.
  QString WriteRefusal() const;
  // Why the file cannot take a rewrite, or empty.
  QString RewriteRefusal(std::int64_t delta) const;
  bool WriteInPlace(const QString& sFile, const QByteArray& region);
  bool Rewrite(const QString& sFile, const QByteArray& block, std::int64_t delta);

  std::int64_t FmdatSize = 0, FmdatPos = 0;
  std::int64_t FmoovPos = 0, FmoovSize = 0;
  std::int64_t FudaPos = 0, FudtaSize = 0;
  std::int64_t FmetaPos = 0, FmetaSize = 0;
  std::int64_t FmetaChunkPos = 0;   // start of the replaceable part of meta
  std::int64_t FregionEnd = 0;      // its end: after the ilst and the free atoms that follow it
  std::int64_t FilstPos = 0, FIlstSize = 0;
  std::int64_t FfreeSize = 0, FfreePos = 0;
  std::vector<TChunkTable> FaSTCO;
  std::uint32_t FScale = 0;
  std::uint64_t FDuration = 0;
  QString FFileName;
  QString FEncoder, FCodec;
  std::uint8_t FChannels = 0, FBitsPerSample = 0;
  int FSampleRate = 0;
  int FBitrate = 0;
  int FCodecBitrate = 0;            // kbit/s the codec configuration declares
  bool FAudio = false;              // an audio sample entry was read
  std::int64_t FAudioTable = -1;    // position of the sample table (stbl) of that entry
  std::int64_t FFirstChunk = -1;    // file offset of the audio track's first chunk
  std::int64_t FFileLength = 0;
  bool FExists = false;
  bool FLastInPlace = false;

  // Layout facts the writer checks before it moves anything.
  bool FDamaged = false;           // an atom was cut short or a header had to be skipped
  bool FWideContainer = false;     // moov, udta or meta has a 64-bit size
  bool FMetaTail = false;          // meta holds atoms after the ilst and its free atoms
  bool FFragmented = false;        // moof or mvex present
  bool FWantItems = false;          // the probe reads the item list too
  std::vector<TAtom> FStack;        // containers around the atom being walked
  QByteArray FIlstBytes;           // the ilst body, kept while reading
};

}  // namespace zeb
