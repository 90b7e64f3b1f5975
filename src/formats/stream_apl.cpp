/*
 * Reads a Monkey's Audio image link file. OpenAPEFamily reads the link's own APE tag into the
 * record and gives up to kLinkTextMax bytes from the file's start. ParseLink takes the image name
 * and block range from those bytes, FindImage resolves the image, and TMonkey reads the image's
 * stream properties without its tag. The range then sets the sample count, the duration and a size
 * estimate.
 */
#include "formats/stream_apl.h"
#include "formats/format_utils.h"
#include "formats/stream_ape_family.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>

#include "app/base/codec.h"
#include "formats/file_source.h"
#include "formats/tag_common.h"

namespace zeb {

namespace {

// The link text is a few lines; the tags after it are not read as text.
constexpr int kLinkTextMax = 16384;
// Lines count only after a section header with this name; any other header stops them until the
// next match.
const QLatin1String kSection("Monkey's Audio Image Link File");

struct TLinkValues {
  QString image;
  QString start;
  QString finish;
};

QString DecodeLine(QByteArrayView line) {
  QString s;
  if (!DecodeUtf8Strict(line, &s)) s = DecodeAnsi(line);
  return s;
}

// The values of the link section; keys and the section name compare without regard to case.
TLinkValues ParseLink(const QByteArray& text) {
  TLinkValues v;
  bool inSection = false;
  // trimmed() also drops the '\r' of CRLF lines.
  for (const QByteArray& raw : text.split('\n')) {
    const QString line = DecodeLine(raw).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      const qsizetype close = line.indexOf(QLatin1Char(']'));
      // The name inside the brackets is trimmed, so "[ monkey's audio image link file ]" matches;
      // a line with no ']' turns reading off.
      inSection = close > 0 && line.mid(1, close - 1).trimmed().compare(kSection, Qt::CaseInsensitive) == 0;
      continue;
    }
    if (!inSection) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips lines without '=' and lines with an empty key.
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    QString value = line.mid(eq + 1).trimmed();
    // Only one enclosing pair of quotes is removed; a lone '"' stays.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2);
    QString* slot = nullptr;
    if (key.compare(QLatin1String("Image File"), Qt::CaseInsensitive) == 0) slot = &v.image;
    else if (key.compare(QLatin1String("Start Block"), Qt::CaseInsensitive) == 0) slot = &v.start;
    else if (key.compare(QLatin1String("Finish Block"), Qt::CaseInsensitive) == 0) slot = &v.finish;
    // The first non-empty value of a key wins; later repeats are ignored.
    if (slot && slot->isEmpty()) *slot = value;
  }
  return v;
}

// The image as named (a relative name counts from the link's folder), else its bare name next to
// the link file; empty when neither exists. Link files made elsewhere may use "\" separators.
QString FindImage(const QString& named, const QString& linkFolder) {
  if (named.isEmpty()) return {};
  const QDir dir(linkFolder);
  const QString asNamed = QDir::isAbsolutePath(named) ? named : dir.filePath(named);
  if (QFileInfo(asNamed).isFile()) return asNamed;
  // With no separator, cut is -1 and bare is the whole name.
  const qsizetype cut = std::max(named.lastIndexOf(QLatin1Char('/')), named.lastIndexOf(QLatin1Char('\\')));
  const QString bare = named.mid(cut + 1);
  // These would name a folder, not a file.
  if (bare.isEmpty() || bare == QLatin1String(".") || bare == QLatin1String("..")) return {};
  const QString nextTo = dir.filePath(bare);
  return QFileInfo(nextTo).isFile() ? nextTo : QString();
}

std::int64_t ToInt64(const QString& s, std::int64_t def) {
  bool ok = false;
  const qlonglong v = s.toLongLong(&ok);
  // Empty or non-numeric text gives def.
  return ok ? std::int64_t(v) : def;
}

}  // namespace

void TAPLfile::ResetData() {
  FValid = false;
  FMonkeyFile.clear();
  FStartBlock = 0;
  // -1 means the range runs to the image's end.
  FFinishBlock = -1;
  FTotalSamples = 0;
  FDuration = 0;
  FMonkey.ResetData();
  FAPEtag.ResetData();
  FFileSize = 0;
  FFileSizeEstimate = 0;
}

bool TAPLfile::ReadFromFile(const QString& FileName, TTagData* tgData) {
  TFileSource source(FileName);
  return ReadFromSource(source, FileName, tgData);
}

bool TAPLfile::ReadFromSource(TFileSource& source, const QString& FileName, TTagData* tgData) {
  const TTagErrorScope errors(FLastError);
  ResetData();
  TagLastError().clear();
  TAPEFamilyFile file;
  // The link's APE tag goes into tgData here, before the image's properties.
  if (!OpenAPEFamily(source, FileName, FAPEtag, tgData, kLinkTextMax, file)) return false;
  FFileSize = file.FileSize;
  // Only the text before the end tags is parsed. The clamp covers link text longer than Head and a
  // negative size.
  const TLinkValues link = ParseLink(file.Head.first(std::clamp<std::int64_t>(file.AudioSize(), 0, file.Head.size())));

  FMonkeyFile = FindImage(link.image, QFileInfo(FileName).absolutePath());
  if (FMonkeyFile.isEmpty()) {
    // The "Image File" value, even an empty one, becomes the error text.
    TagLastError() = link.image;
    return false;
  }
  // Passing false keeps the link's tag values in tgData; the image fills only the stream
  // properties.
  FValid = FMonkey.ReadFromFile(FMonkeyFile, tgData, false);

  FStartBlock = ToInt64(link.start, 0);
  FFinishBlock = ToInt64(link.finish, -1);
  // Example: start 44100, no finish, image 441000 samples, so total is 396900.
  const std::int64_t finish = FFinishBlock == -1 ? FMonkey.TotalSamples() : FFinishBlock;
  std::int64_t total = 0;
  // A finish before the start, or an overflow, gives 0 samples.
  if (__builtin_sub_overflow(finish, FStartBlock, &total) || total < 0) total = 0;
  FTotalSamples = total;
  if (FMonkey.SampleRate() > 0) FDuration = double(FTotalSamples) / FMonkey.SampleRate();
  const double imageSeconds = std::trunc(FMonkey.Duration());
  if (imageSeconds > 0)
    FFileSizeEstimate = RoundEven(double(RoundEven(FDuration)) * double(FMonkey.FileSize()) / imageSeconds);
  if (tgData) {
    const std::int64_t seconds = RoundEven(FDuration);
    // Overrides the image's Duration, which TMonkey wrote into tgData.
    tgData->Duration = seconds > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(seconds);
  }
  return FValid;
}

}  // namespace zeb
