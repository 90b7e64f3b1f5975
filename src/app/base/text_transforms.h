#pragma once
// Free text routines shared by the token engine, the workflow, the scripts, the online clients and the
// file-organisation code. None keeps state between calls; those that depend on options read gVars()
// at the moment of the call.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace zeb {

// Case conversion modes, in the order of the token letters "u", "l", "p", "f", "s".
enum TCaseMode { caseUpper = 0, caseLower = 1, caseProper = 2, caseFirstUpper = 3, caseSentence = 4 };

// Converts text by mode (0 UPPER, 1 lower, 2 Proper, 3 First Letter Upper, 4 Sentence). With isFileName
// and case_opt_bProperExtLower on, Proper writes the extension (from the last ".") in lower case.
// Another mode returns the text unchanged.
QString ConvertCase(const QString& text, int mode, bool isFileName = false);

// Applies the rows of gVars().matrix_list[listIndex] to text in order. May throw TRegexError for a
// row with an invalid pattern.
QString ApplyReplaceList(int listIndex, const QString& text);

// Removes bracketed text: complete groups open..close and/or an unclosed group to the end.
QString RemoveBrackets(const QString& text, QChar open, QChar close, bool removeIncomplete, bool removeComplete);
// Appends every complete group open..close to groups and replaces it by placeholder, repeatedly from
// the start, until no complete group remains.
QString CutBracketGroups(const QString& text, QChar open, QChar close, QStringList& groups, QChar placeholder);

// Replaces "/", "\", ":", "*", "?", "<", ">", "|", '"' and every CR LF pair by replacement.
QString CleanFileName(const QString& text, const QString& replacement);
// CleanFileName, then drops every trailing ".".
QString CleanFileNameEx(const QString& text, const QString& replacement);
// The replacement of illegal file-name characters from ren_illegal_action / ren_illegal_repl:
// 0 nothing, 1 a space, 2 ren_illegal_repl.
QString IllegalCharReplacement();

// paddingIndex 0..4: an integer text rewritten with paddingIndex + 1 digits at least; 5 keeps the text.
QString PadNumber(const QString& text, int paddingIndex);
// A track or disc value "n" or "n/m", padded; with clean only the part before the first "/" is kept.
QString FormatTrackValue(const QString& text, int paddingIndex, bool clean);

// "mm:ss", or "h:mm:ss" above one hour.
QString DurationText(std::int64_t seconds);
// DurationText of the whole seconds plus ":ff", ff the cue-sheet frames (75 per second).
QString DurationTextMs(std::int64_t ms);
// "h:m:s" or "m:s" to seconds; anything else 0.
std::int64_t DurationValue(const QString& text);

QString HtmlDecode(const QString& text, bool stripTags);
QString HtmlEncode(const QString& text);
// HtmlEncode plus "'" to "&apos;" and "-" to "&mdash;".
QString HtmlEncodeEx(const QString& text);
// Percent-encodes the reserved ASCII marks and U+00A1..U+00FF plus the Windows-1252 extras as UTF-8.
QByteArray UrlEncode(const QString& text);
// Removes line breaks (a space keeps two words apart), then wraps at width with "\n" line breaks.
QString WrapText(const QString& text, int width);

// Trims and upper-cases *name in place; true when it is a valid Vorbis comment field name.
bool IsValidVorbisName(QString* name);
// Trims *key in place; true when it is a valid APE item key.
bool IsValidApeKey(QString* key);

// The last path component (trailing "/" ignored); empty for the root "/".
QString LastFolder(const QString& path);
// The path's file name without its extension; with keepFolder the folder part stays in front.
QString FileNameWithoutExt(const QString& path, bool keepFolder);
// 1-based position of the last occurrence of sub in text, 0 when absent.
int LastPos(const QString& sub, const QString& text);

// The Soundex code of text with `length` characters: the first character (an ASCII letter in capitals)
// followed by the digits of the later consonants, padded with "0". Empty text gives an empty code.
QString Soundex(const QString& text, int length);

}  // namespace zeb
