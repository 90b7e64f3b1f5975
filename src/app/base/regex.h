#pragma once
// Perl-compatible regular expressions (PCRE2, 16-bit code units straight on QString data) for the
// replace lists, the tag filters and the script routines. Patterns are case-sensitive and compiled
// without options (UTF-16 mode only, so a character outside the BMP is one character). Compiled
// patterns are kept in a small most-recently-used cache: the workflow applies the same rows to
// thousands of values.
//
// Replacements (RegexReplace) use PCRE2's substitution syntax: "$1" or "${1}" for a group, "${name}"
// for a named group, "$0" for the whole match, "$$" for a literal "$". A group that
// did not take part in the match, or does not exist, gives empty text. A "$" not followed by one of
// those forms is an error ("invalid replacement string").
#include <QString>
#include <QVariantList>

#include <stdexcept>

namespace zeb {

// Raised for an invalid pattern (the engine's message and the offset), a failed match run (the
// engine's message, e.g. a match limit), a bad replacement string, and the fixed texts below.
class TRegexError : public std::runtime_error {
 public:
  explicit TRegexError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  QString Message() const { return message_; }

 private:
  QString message_;
};

// The fixed error texts.
inline constexpr char kRegexNoMatch[] = "Successful match required";
inline constexpr char kRegexOddArgs[] = "Args[] has odd members!";
inline constexpr char kRegexInvalidFormat[] = "Invalid format";

// True when pattern matches somewhere in subject.
bool RegexMatch(const QString& subject, const QString& pattern);
// subject with every match (all) or only the first match of pattern replaced by replacement.
QString RegexReplace(const QString& subject, const QString& pattern, const QString& replacement, bool all);
// The text of group index (0 the whole match) of the first match; empty when the group did not take
// part or does not exist. Raises "Successful match required" when pattern does not match.
QString RegexGroup(const QString& subject, const QString& pattern, int index);
// Replaces groups of the first match: args holds pairs (group index as an integer, replacement text).
// Raises "Args[] has odd members!" for an odd count and "Invalid format" when an index is not an
// integer or a replacement is not text. Groups that did not take part, do not exist or overlap a group
// already replaced are left alone; no match returns subject unchanged.
QString RegexReplaceGroups(const QString& subject, const QString& pattern, const QVariantList& args);

// Drops every cached pattern (tests).
void ClearRegexCache();

}  // namespace zeb
