/*
 * Runs PCRE2 directly on QString's UTF-16 buffer, with no conversion. Every entry point fetches
 * its compiled pattern from one process-wide, mutex-guarded cache. TMatch holds a cache entry, the
 * match data sized from it and a copy of the subject for one first-match run; Group then reads
 * group offsets from that data. RegexReplace does not use TMatch: it calls the engine's substitute
 * function and retries once with a larger output buffer. Failures in compiling, matching or
 * substituting all surface as TRegexError carrying the engine's text.
 */
#include "app/base/regex.h"

// This must precede pcre2.h, because it selects the _16 function names and the 16-bit types used
// throughout.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QVariant>

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zeb {

namespace {

// Units depends on this: a QString's UTF-16 storage is handed to the engine as its code units.
static_assert(sizeof(PCRE2_UCHAR16) == sizeof(QChar));

PCRE2_SPTR16 Units(const QString& s) { return reinterpret_cast<PCRE2_SPTR16>(s.utf16()); }

QString EngineMessage(int code) {
  PCRE2_UCHAR16 buffer[256];
  // The length is given in code units, not bytes. A negative result falls back to a fixed text
  // that carries the numeric code.
  const int n = pcre2_get_error_message_16(code, buffer, sizeof buffer / sizeof buffer[0]);
  if (n < 0) return QStringLiteral("regular expression error %1").arg(code);
  return QString(reinterpret_cast<const QChar*>(buffer), n);
}

using TCodePtr = std::shared_ptr<pcre2_code_16>;

// Most-recently-used cache of compiled patterns.
class TPatternCache {
 public:
  // This is a linear search over at most 48 entries. A hit is spliced to the front, so the back is
  // always the least recently used entry. Compile runs under the lock and throws before anything
  // is inserted, so an invalid pattern is never cached and is compiled again on every call.
  TCodePtr Get(const QString& pattern) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == pattern) {
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().second;
      }
    }
    TCodePtr code = Compile(pattern);
    // Callers hold their own shared_ptr. A pattern evicted here therefore stays alive for any
    // match still using it.
    entries_.emplace_front(pattern, code);
    if (entries_.size() > kCapacity) entries_.pop_back();
    return code;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  static constexpr std::size_t kCapacity = 48;

  static TCodePtr Compile(const QString& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2_MATCH_INVALID_UTF lets subjects containing invalid UTF-16, such as unpaired
    // surrogates, be matched instead of being rejected.
    pcre2_code_16* code = pcre2_compile_16(Units(pattern), static_cast<PCRE2_SIZE>(pattern.size()),
                                           PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (!code) throw TRegexError(EngineMessage(error) + QStringLiteral(" at offset %1").arg(offset));
    pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);  // optional speed-up; the interpreter serves otherwise
    return TCodePtr(code, pcre2_code_free_16);
  }

  std::mutex mutex_;
  std::list<std::pair<QString, TCodePtr>> entries_;
};

TPatternCache& Cache() {
  static TPatternCache cache;
  return cache;
}

// One match run of a compiled pattern over a subject.
class TMatch {
 public:
  TMatch(const QString& subject, const QString& pattern)
      : subject_(subject), code_(Cache().Get(pattern)), data_(pcre2_match_data_create_from_pattern_16(code_.get(), nullptr)) {
    if (!data_) throw TRegexError(EngineMessage(PCRE2_ERROR_NOMEMORY));
    const int rc = pcre2_match_16(code_.get(), Units(subject_), static_cast<PCRE2_SIZE>(subject_.size()), 0, 0,
                                  data_, nullptr);
    // A miss only leaves matched_ false. Any other negative code, such as a hit match limit,
    // throws.
    if (rc == PCRE2_ERROR_NOMATCH) return;
    if (rc < 0) throw TRegexError(EngineMessage(rc));
    matched_ = true;
  }
  ~TMatch() { pcre2_match_data_free_16(data_); }
  TMatch(const TMatch&) = delete;
  TMatch& operator=(const TMatch&) = delete;

  bool Matched() const { return matched_; }
  // Start and end of group index, or false when it does not exist or did not take part.
  bool Group(int index, qsizetype* start, qsizetype* end) const {
    if (!matched_ || index < 0 || static_cast<uint32_t>(index) >= pcre2_get_ovector_count_16(data_)) return false;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_16(data_);
    // An unset group, or one whose end lies before its start, is reported as not taking part.
    if (ov[2 * index] == PCRE2_UNSET || ov[2 * index + 1] < ov[2 * index]) return false;
    *start = static_cast<qsizetype>(ov[2 * index]);
    *end = static_cast<qsizetype>(ov[2 * index + 1]);
    return true;
  }

 private:
  QString subject_;  // kept alive: the match data points into it
  TCodePtr code_;
  pcre2_match_data_16* data_;
  bool matched_ = false;
};

}  // namespace

bool RegexMatch(const QString& subject, const QString& pattern) { return TMatch(subject, pattern).Matched(); }

QString RegexReplace(const QString& subject, const QString& pattern, const QString& replacement, bool all) {
  const TCodePtr code = Cache().Get(pattern);
  uint32_t options = PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNKNOWN_UNSET | PCRE2_SUBSTITUTE_UNSET_EMPTY;
  if (all) options |= PCRE2_SUBSTITUTE_GLOBAL;
  // The first guess is twice the subject length plus 64 units; a 10-unit subject starts with 84.
  // With OVERFLOW_LENGTH set, a buffer that is too small makes the call return NOMEMORY and put
  // the needed size in length, so the second attempt is sized exactly.
  std::vector<PCRE2_UCHAR16> out(static_cast<std::size_t>(subject.size()) * 2 + 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute_16(code.get(), Units(subject), static_cast<PCRE2_SIZE>(subject.size()), 0, options,
                                       nullptr, nullptr, Units(replacement),
                                       static_cast<PCRE2_SIZE>(replacement.size()), out.data(), &length);
    if (rc == PCRE2_ERROR_NOMEMORY && attempt == 0) {
      out.resize(length + 1);  // length now holds the size needed
      continue;
    }
    if (rc < 0) throw TRegexError(EngineMessage(rc));
    // rc counts the substitutions made. Zero means the pattern did not match, and the subject is
    // returned as it was.
    if (rc == 0) return subject;
    return QString(reinterpret_cast<const QChar*>(out.data()), static_cast<qsizetype>(length));
  }
  // This is reached only when the second, resized attempt also reports NOMEMORY.
  throw TRegexError(EngineMessage(PCRE2_ERROR_NOMEMORY));
}

QString RegexGroup(const QString& subject, const QString& pattern, int index) {
  const TMatch match(subject, pattern);
  // Unlike RegexReplaceGroups, a subject that does not match is an error here.
  if (!match.Matched()) throw TRegexError(QString::fromLatin1(kRegexNoMatch));
  qsizetype start = 0, end = 0;
  if (!match.Group(index, &start, &end)) return QString();
  return subject.mid(start, end - start);
}

QString RegexReplaceGroups(const QString& subject, const QString& pattern, const QVariantList& args) {
  // Every argument is checked before the pattern is compiled or run, so a malformed list throws
  // even for a subject that would not match.
  if (args.size() % 2 != 0) throw TRegexError(QString::fromLatin1(kRegexOddArgs));
  struct TEdit {
    int group;
    QString text;
  };
  std::vector<TEdit> edits;
  for (qsizetype i = 0; i < args.size(); i += 2) {
    const QVariant& index = args[i];
    const QVariant& text = args[i + 1];
    const int indexType = index.typeId();
    // Only integral variant types count as group numbers; a double or a numeric string is
    // rejected. QChar is accepted as replacement text alongside QString.
    const bool integral = indexType == QMetaType::Int || indexType == QMetaType::LongLong ||
                          indexType == QMetaType::UInt || indexType == QMetaType::ULongLong ||
                          indexType == QMetaType::Short || indexType == QMetaType::UShort;
    const int textType = text.typeId();
    if (!integral || (textType != QMetaType::QString && textType != QMetaType::QChar))
      throw TRegexError(QString::fromLatin1(kRegexInvalidFormat));
    edits.push_back({index.toInt(), text.toString()});
  }

  const TMatch match(subject, pattern);
  if (!match.Matched()) return subject;
  struct TSpan {
    qsizetype start, end;
    QString text;
  };
  std::vector<TSpan> spans;
  for (const TEdit& edit : edits) {
    TSpan span{0, 0, edit.text};
    // Edits whose group does not exist or did not take part are dropped here, before sorting.
    if (match.Group(edit.group, &span.start, &span.end)) spans.push_back(std::move(span));
  }
  // Apply from the right so every span keeps the offsets the match gave it, whatever the order of the
  // pairs; a span overlapping one already applied is skipped.
  std::stable_sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.start > b.start; });
  QString result = subject;
  qsizetype limit = subject.size();
  for (const TSpan& span : spans) {
    // Example: subject "abcdef" with spans 3..5 and 2..4. After sorting, 3..5 is applied first and
    // limit becomes 3. The span 2..4 ends at 4, which is past 3, so it is skipped. The stable sort
    // keeps argument order for equal starts, so a repeated non-empty group takes the first
    // replacement given for it.
    if (span.end > limit) continue;
    result.replace(span.start, span.end - span.start, span.text);
    limit = span.start;
  }
  return result;
}

void ClearRegexCache() { Cache().Clear(); }

}  // namespace zeb
