#pragma once
// The token engine's process-wide parts and its text helpers. The expansion itself is
// TUNItag::ParseValue (tag_uni.h, implemented in tag_tokens.cpp): a format string such as
// "%A% - %T%" becomes the text of the bound file's values.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace zeb {

class TUNItag;

// Runs the user-variable script named by a "%@name%" token. The script subsystem implements it and
// registers it at start-up; until then every "%@name%" stays as written.
class IUserVarScripts {
 public:
  virtual ~IUserVarScripts() = default;
  // name: the token body after '@' (a script file name with its ".scv" extension, any letter case).
  // Returns false when no user-variable script has that name; otherwise runs it with tag as the tag
  // it sees and puts the script's result text into *result.
  virtual bool Run(const QString& name, TUNItag& tag, QString* result) = 0;
};
// Installs the implementation (nullptr: none). The caller keeps ownership and resets it before
// destroying it.
void SetUserVarScripts(IUserVarScripts* scripts);
IUserVarScripts* UserVarScripts();

// The incremental number of "%#%", shared by every TUNItag of the process.
int TokenCounter();
void SetTokenCounter(int value);
// Back to the setting vars_num_start; batch operations call it when they begin. Also forgets the
// folder TokenCounterFolder last saw.
void ResetTokenCounter();
// Batch operations call it for each file: when vars_num_reset is on and folder differs from the
// folder of the previous call, the counter restarts at vars_num_start.
void TokenCounterFolder(const QString& folder);

// Mask matching of the token engine: '#' stands for a part, every run of other characters after the
// first '#' is a literal separator, the characters before the first '#' skip as many characters of the
// text unchecked. False (and no parts) when the mask has no '#', its first '#' is its last character,
// or a separator is missing from the text.
bool MatchTokenMask(const QString& text, const QString& mask, QStringList* parts);
// Splits text at every separator (in list order; empty separators are ignored). consecutiveAsOne
// merges runs of separators; a separator at the very end starts no part; empty text gives no parts.
QStringList SplitBySeparators(const QString& text, const std::vector<QString>& separators, bool consecutiveAsOne);
// Parts of a file or folder name by the token settings (tokens_use_separ, tokens_use_mask, the
// separators in use, tokens_cons_separ) with the given mask.
QStringList SplitTokenParts(const QString& text, const QString& mask);

// A number in the pattern "#,###": digits grouped by the locale's thousands separator; 0 gives an
// empty text. The grid's sizes and the %FS%/%TS% tokens both use it.
QString FormatThousands(std::int64_t value);

}  // namespace zeb
