#include "formats/stream_ape_family.h"

#include <algorithm>
#include <cstring>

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

bool OpenAPEFamily(TFileSource& source, const QString& FileName, TAPEtag& ape, TTagData* tgData,
                   std::int64_t headSize, TAPEFamilyFile& file, bool readTags) {
  file.Source = &source;
  if (!source.IsOpen()) {
    TagLastError() = source.ErrorString();
    return false;
  }
  file.FileSize = source.Size();
  TAPEtag::TLayout layout;
  if (readTags) {
    ape.ReadFromSource(source, tgData);  // a file too short for a tag simply has none
    layout = ape.Layout();
  } else if (TAPEtag::TagInfo footer; !TAPEtag::Locate(source, layout, footer)) {
    TagLastError() = source.ErrorString();
    return false;
  }
  file.AudioEnd = file.FileSize >= TAPEtag::kBlockSize ? layout.TailStart() : file.FileSize;

  char start[3];
  const std::int64_t startSize = std::min<std::int64_t>(file.FileSize, 3);
  if (source.Read(0, startSize, start) != startSize) {
    TagLastError() = source.ErrorString();
    return false;
  }
  const bool id3v2 = startSize == 3 && std::memcmp(start, "ID3", 3) == 0;
  const bool id3v1 = layout.TrailerStart < layout.TrailerEnd && layout.TrailerEnd == file.FileSize;
  const bool fallback = readTags && tgData && !ape.Exists() && (id3v2 || id3v1);
  if (id3v2 || fallback) {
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
  QByteArray holder;
  const QByteArrayView head = source.Bytes(file.AudioStart, want, holder);
  file.Head = head.toByteArray();
  if (file.Head.size() == want) return true;
  TagLastError() = source.ErrorString();
  return false;
}

}  // namespace zeb
