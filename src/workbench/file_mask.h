#pragma once
// Which files a scan of the Edit page lists: the file-type choice and the file-name mask.
#include <QString>
#include <QStringList>
#include <QStringView>

namespace zeb {

// The entries of the file-type choice, in order: 0 "[*.*]" (every supported type except WAV), then one
// entry per type; the last, ".wav ( Readonly! )", is offered only where WAV files are accepted.
QStringList FileTypeChoices();
constexpr int kFileTypeAll = 0;
constexpr int kFileTypeWav = 14;

// Wildcard match of a whole name: "*" any run, "?" one character, "[...]" one character of a set
// ("a-z" ranges, a leading "!" or "^" negates); letter case is ignored. A "[" without its "]" is an
// ordinary character.
bool MatchesMask(QStringView name, QStringView mask);

// True when the file name (the folder part is ignored) is listed under the file-type choice and the
// mask typed in the file-name mask box. "[*.*]" matches mask + "*.mp3", mask + "*.aac" ... (never
// WAV); a single type matches mask + its extension(s); an empty mask stands for "*" there.
bool SupportedFile(const QString& fileName, int fileTypeChoice, const QString& mask, bool acceptWav);

}  // namespace zeb
