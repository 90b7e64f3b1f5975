/*
 * Turns an embedded picture's MIME type into a file extension through a fixed table, and falls
 * back to the data's leading bytes when the type is not in that table. IsPictureFormat checks an
 * extension text against the formats these functions can give.
 */
#include "workbench/picture_format.h"

#include <array>
#include <utility>

namespace zeb {

namespace {

// Picks the format from the file signature alone. Data that is too short or starts with anything
// else gives an empty string. A BMP needs more than 14 bytes, so a bare "BM" is not taken for one.
QString FormatFromBytes(const QByteArray& b) {
  if (b.size() >= 3 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xD8 && uchar(b[2]) == 0xFF) return QStringLiteral("jpg");
  if (b.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n"))) return QStringLiteral("png");
  if (b.startsWith("GIF87a") || b.startsWith("GIF89a")) return QStringLiteral("gif");
  if (b.startsWith("BM") && b.size() > 14) return QStringLiteral("bmp");
  if (b.size() >= 12 && b.startsWith("RIFF") && b.mid(8, 4) == "WEBP") return QStringLiteral("webp");
  if (b.startsWith("II*\0") || b.startsWith(QByteArrayLiteral("MM\0*"))) return QStringLiteral("tif");
  return QString();
}

}  // namespace

QString PictureFormat(const QByteArray& mime, const QByteArray& data) {
  static const std::array<std::pair<const char*, const char*>, 11> kTypes{{
      {"image/jpeg", "jpg"}, {"image/jpg", "jpg"}, {"image/pjpeg", "jpg"}, {"image/png", "png"},
      {"image/gif", "gif"}, {"image/bmp", "bmp"}, {"image/x-bmp", "bmp"}, {"image/x-ms-bmp", "bmp"},
      {"image/webp", "webp"}, {"image/tiff", "tif"}, {"image/tif", "tif"}}};
  // Trimming and lower-casing make " Image/PNG " match "image/png". A type outside the table, even
  // one naming an image, falls through to the byte check.
  const QByteArray m = mime.trimmed().toLower();
  for (const auto& t : kTypes)
    if (m == t.first) return QString::fromLatin1(t.second);
  return FormatFromBytes(data);
}

bool IsPictureFormat(const QString& format) {
  static const char* kFormats[] = {"jpg", "jpeg", "png", "gif", "bmp", "webp", "tif"};
  for (const char* f : kFormats)
    if (format.compare(QLatin1String(f), Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace zeb
