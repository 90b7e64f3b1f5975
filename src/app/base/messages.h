#pragma once
// The message table, the field-caption table and the loaded language file.
//
// Every text the user sees has an English default compiled in here and may be replaced by an entry
// of a language file (UTF-8 INI text with the sections "Messages", "FIELDS" and one section per
// window). Code refers to messages by identifier (GetMsg("msgIDLE")) and to field names by caption
// placeholder ("_fld_A_"). The tables are filled once at start-up by InitMessages and are read-only
// afterwards, so the look-ups may be used from any thread.
//
// In every text "^" stands for a line break. On Linux that line break is "\n" (a single LF), not
// the CR LF of the Windows builds: Qt widgets, clipboard text and saved text files all use LF here.
#include <QString>

#include <utility>
#include <vector>

namespace zeb {

// Reads a language file into memory (the file is not kept open). Returns false, and leaves no
// language loaded, when the file does not exist or cannot be read. Loading replaces the previous one.
bool LoadLanguageFile(const QString& path);
// Forgets the loaded language file.
void UnloadLanguageFile();
bool LanguageLoaded();
// The value of key in section of the loaded language file (names compared without regard to case,
// one pair of surrounding double quotes dropped), or def when there is no such entry or no file.
// "^" is returned as it stands.
QString LanguageValue(const QString& section, const QString& key, const QString& def);

// Empties both tables, loads languageFile when useLanguage is set (otherwise no language is loaded),
// then registers every message and field caption with its English default, in the fixed order.
void InitMessages(bool useLanguage, const QString& languageFile);

// Appends an identifier; its text is the non-empty "Messages" entry of the language file, else def.
void RegisterMessage(const QString& id, const QString& def);
// Appends a placeholder (such as "_fld_XT_"); its caption is the non-empty "FIELDS" entry, else def.
void RegisterFieldCaption(const QString& placeholder, const QString& def);

// The registered text of id (letter case ignored) with "^" turned into line breaks. An identifier
// that was never registered is returned unchanged, so callers may pass a literal sentence.
QString GetMsg(const QString& id);
// Replaces the caption placeholders in text by their captions; an unknown placeholder "_fld_X_"
// becomes "?_X_".
QString ExpandPlaceholders(const QString& text);
// Turns every "^" of a stored text into a line break.
QString CaretToLineBreaks(const QString& text);

// The tables in registration order (identifier or placeholder, text as registered).
const std::vector<std::pair<QString, QString>>& MessageTable();
const std::vector<std::pair<QString, QString>>& FieldCaptionTable();

}  // namespace zeb
