#include "app/base/text_transforms.h"

namespace zeb {

QString ConvertCase(const QString& text, int, bool) { return text; }
QString ApplyReplaceList(int, const QString& text) { return text; }
QString RemoveBrackets(const QString& text, QChar, QChar, bool, bool) { return text; }
QString CutBracketGroups(const QString& text, QChar, QChar, QStringList&, QChar) { return text; }
QString CleanFileName(const QString& text, const QString&) { return text; }
QString CleanFileNameEx(const QString& text, const QString&) { return text; }
QString IllegalCharReplacement() { return QString(); }
QString PadNumber(const QString& text, int) { return text; }
QString FormatTrackValue(const QString& text, int, bool) { return text; }
QString DurationText(std::int64_t) { return QString(); }
QString DurationTextMs(std::int64_t) { return QString(); }
std::int64_t DurationValue(const QString&) { return 0; }
QString HtmlDecode(const QString& text, bool) { return text; }
QString HtmlEncode(const QString& text) { return text; }
QString HtmlEncodeEx(const QString& text) { return text; }
QByteArray UrlEncode(const QString& text) { return text.toUtf8(); }
QString WrapText(const QString& text, int) { return text; }
bool IsValidVorbisName(QString*) { return false; }
bool IsValidApeKey(QString*) { return false; }
QString LastFolder(const QString&) { return QString(); }
QString FileNameWithoutExt(const QString& path, bool) { return path; }
int LastPos(const QString&, const QString&) { return 0; }

}  // namespace zeb
