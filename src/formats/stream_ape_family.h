#pragma once
// The opening every reader of an APE-family stream shares (Musepack, Monkey's Audio, APL, WavPack,
// OptimFROG, TTA): one open file for the tags and the stream, and where the audio lies between an
// ID3v2 tag at the start and the APE tag, Lyrics3 block and ID3v1 tag at the end.
#include <QByteArray>
#include <QString>

#include <cstdint>

#include "formats/tag_ape.h"

namespace zeb {

class TFileSource;
struct TTagData;

struct TAPEFamilyFile {
  TFileSource* Source = nullptr;  // the open file; its tags and the stream head are read through it
  std::int64_t FileSize = 0;
  std::int64_t AudioStart = 0;   // after an ID3v2 tag
  std::int64_t AudioEnd = 0;     // where the first tag at the end begins
  QByteArray Head;               // the first bytes of the audio
  std::int64_t AudioSize() const { return AudioEnd - AudioStart; }
};

// Reads the file open in source (which the caller keeps open and closes) into file, and up to
// headSize bytes from the start of the audio into Head. With readTags, reads the APE tag into tgData
// (when not null) through ape and sets the record's AudioStart and AudioEnd. A file without an APE
// tag shows the values of its ID3v2 tag, else of its ID3v1 tag and Lyrics3 block; the tag presence
// stays the APE tag's, so these are read-only and the next write puts them into a new APE tag,
// leaving the ID3 tags as they are. False (TagLastError() set) when the file is not open or cannot
// be read.
bool OpenAPEFamily(TFileSource& source, const QString& FileName, TAPEtag& ape, TTagData* tgData,
                   std::int64_t headSize, TAPEFamilyFile& file, bool readTags = true);

}  // namespace zeb
