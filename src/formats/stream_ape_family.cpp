#include "formats/stream_ape_family.h"

#include <algorithm>

#include "formats/file_source.h"
#include "formats/format_utils.h"
#include "formats/tag_common.h"
#include "formats/tag_id3v1.h"
#include "formats/tag_id3v2.h"

namespace zeb {

namespace {

// The values of an ID3 tag, for a record whose file has no APE tag. Only values move; sizes and
// presence stay the APE tag's.
void TakeID3Values(TTagData& id3, TTagData& d) {
  for (int i = 1; i <= kLastTagField; ++i) d.Fields[i] = id3.Fields[i];
  d.Pictures = std::move(id3.Pictures);
  d.ExtraFields = std::move(id3.ExtraFields);
}

}  // namespace

bool OpenAPEFamily(const QString& FileName, TAPEtag& ape, TTagData* tgData, std::int64_t headSize,
                   TAPEFamilyFile& file, bool readTags) {
  QFile& f = file.File;
  f.setFileName(FileName);
  if (!OpenForBufferedReading(f)) return false;
  file.FileSize = f.size();
  TAPEtag::TLayout layout;
  if (readTags) {
    ape.ReadFromFile(f, tgData);  // a file too short for a tag simply has none
    layout = ape.Layout();
  } else if (TAPEtag::TagInfo footer; !TAPEtag::Locate(f, layout, footer)) {
    TagLastError() = f.errorString();
    return false;
  }
  file.AudioEnd = file.FileSize >= TAPEtag::kBlockSize ? layout.TailStart() : file.FileSize;

  QByteArray start;
  if (!ReadHead(f, 10, &start)) return false;
  const bool id3v2 = start.startsWith("ID3");
  const bool id3v1 = layout.TrailerStart < layout.TrailerEnd && layout.TrailerEnd == file.FileSize;
  const bool fallback = readTags && tgData && !ape.Exists() && (id3v2 || id3v1);
  if (id3v2 || fallback) {
    TFileSource source;
    if (!source.Attach(f.handle())) {
      TagLastError() = source.ErrorString();
      return false;
    }
    // One read of the ID3v2 tag gives both where the audio starts and, without an APE tag, the values
    // to show; the ID3v1 tag (with its Lyrics3 block) serves when there is no ID3v2 tag.
    TTagData id3;
    bool found = false;
    if (id3v2) {
      TID3v2 tag;
      if (tag.ReadFromSource(source, FileName, fallback ? &id3 : nullptr) && tag.Exists()) {
        file.AudioStart = std::min(tag.Size(), file.AudioEnd);
        found = fallback;
      }
    }
    if (fallback && !found && id3v1) {
      TID3v1 tag;
      found = tag.ReadFromSource(source, &id3) && (tag.Exists() || tag.Exists2());
    }
    if (found) TakeID3Values(id3, *tgData);
  }
  if (readTags && tgData) {
    tgData->AudioStart = file.AudioStart;
    tgData->AudioEnd = file.AudioEnd;
  }
  const std::int64_t want = std::max<std::int64_t>(0, std::min(headSize, file.FileSize - file.AudioStart));
  if (!f.seek(file.AudioStart)) {
    TagLastError() = f.errorString();
    return false;
  }
  file.Head = f.read(want);
  if (file.Head.size() == want) return true;
  TagLastError() = f.errorString();
  return false;
}

}  // namespace zeb
