#pragma once
// The file extension ("format") of an embedded picture. A picture's MIME type comes from the file it
// was read from and may say anything; only a short list of image types is turned into an extension,
// and a picture of no known type is recognised by its first bytes, or has no format at all.
#include <QByteArray>
#include <QString>

namespace zeb {

// "jpg", "png", "gif", "bmp", "webp" or "tif" for an image MIME type of that kind (any letter case),
// else the kind the data's first bytes show, else empty.
QString PictureFormat(const QByteArray& mime, const QByteArray& data);
// True for one of the formats PictureFormat gives, and for "jpeg".
bool IsPictureFormat(const QString& format);

}  // namespace zeb
