#pragma once
// The 8-bit code page of the program: Windows-1252, a superset of ISO-8859-1 for printable text.
// Tag formats that store "ANSI" text (ID3v1, Lyrics3, ISO-8859-1 ID3v2 frames) go through here.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zeb {

// Decodes Windows-1252 bytes; the five undefined bytes map to the C1 control of the same value.
QString DecodeAnsi(QByteArrayView bytes);
// Encodes into Windows-1252; characters the code page cannot hold become '?'.
QByteArray EncodeAnsi(const QString& text);
// True when every character of text has a Windows-1252 byte.
bool FitsAnsi(const QString& text);
// Decodes strict UTF-8, or returns false when the bytes are not valid UTF-8.
bool DecodeUtf8Strict(QByteArrayView bytes, QString* out);

}  // namespace zeb
