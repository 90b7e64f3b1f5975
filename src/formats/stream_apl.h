#pragma once
// Monkey's Audio image link files (.apl): a short INI-style text naming an image file (.ape) and
// the block range of one track in it, followed by the link file's own APE tag.
#include <QString>

#include <cstdint>

#include "formats/stream_monkey.h"
#include "formats/tag_ape.h"

#include "formats/tag_common.h"

namespace zeb {

class TFileSource;
struct TTagData;

class TAPLfile : public TTagErrorHolder {
 public:
  // Reads the link, then the image's stream properties into tgData (through TMonkey, without the
  // image's tag), sets Duration of tgData to the linked range's, and reads the link file's own APE
  // tag into tgData. Returns the image's validity. When the image is found neither at the named path
  // nor under its bare name next to the link file, TagLastError() holds the "Image File" value and
  // the read fails.
  bool ReadFromFile(const QString& FileName, TTagData* tgData);
  // The same through a source the caller opened (and closes).
  bool ReadFromSource(TFileSource& source, const QString& FileName, TTagData* tgData);
  void ResetData();

  bool Valid() const { return FValid; }
  QString MonkeyFile() const { return FMonkeyFile; }  // the image file actually read
  std::int64_t StartBlock() const { return FStartBlock; }
  std::int64_t FinishBlock() const { return FFinishBlock; }
  std::int64_t TotalSamples() const { return FTotalSamples; }
  double Duration() const { return FDuration; }        // seconds of the linked range
  std::int64_t FileSize() const { return FFileSize; }  // the .apl file
  std::int64_t FileSizeEstimate() const { return FFileSizeEstimate; }  // of the range in the image
  const TMonkey& Monkey() const { return FMonkey; }
  TAPEtag& APEtag() { return FAPEtag; }

 private:
  bool FValid = false;
  QString FMonkeyFile;
  std::int64_t FStartBlock = 0;
  std::int64_t FFinishBlock = -1;
  std::int64_t FTotalSamples = 0;
  double FDuration = 0;
  TMonkey FMonkey;
  TAPEtag FAPEtag;
  std::int64_t FFileSize = 0;
  std::int64_t FFileSizeEstimate = 0;
};

}  // namespace zeb
