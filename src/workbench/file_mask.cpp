#include "workbench/file_mask.h"

#include <QFileInfo>

#include <array>

namespace zeb {

namespace {

// Patterns appended to the mask under "[*.*]".
constexpr std::array<const char16_t*, 15> kAllPatterns = {
    u"*.mp3", u"*.aac", u"*.ogg", u"*.oga", u"*.mp[cp+]", u"*.ap[el]", u"*.fla", u"*.flac",
    u"*.wv",  u"*.mp4", u"*.m4[ab]", u"*.of?",  u"*.spx",    u"*.tta", u"*.opus"};

struct TTypeChoice {
  const char16_t* caption;
  std::array<const char16_t*, 3> patterns;  // appended to the mask; nullptr ends the list
};
constexpr std::array<TTypeChoice, 15> kChoices = {{
    {u"[*.*]", {nullptr, nullptr, nullptr}},
    {u".mp3", {u".mp3", nullptr, nullptr}},
    {u".ogg/.oga", {u".ogg", u".oga", nullptr}},
    {u".mpc/.mp+/.mpp", {u".mpc", u".mp+", u".mpp"}},
    {u".ape", {u".ape", nullptr, nullptr}},
    {u".flac", {u".flac", u".fla", nullptr}},
    {u".aac", {u".aac", nullptr, nullptr}},
    {u".apl", {u".apl", nullptr, nullptr}},
    {u".wv", {u".wv", nullptr, nullptr}},
    {u".mp4/.m4a/.m4b", {u".mp4", u".m4a", u".m4b"}},
    {u".ofr/.ofs", {u".of?", nullptr, nullptr}},
    {u".spx", {u".spx", nullptr, nullptr}},
    {u".tta", {u".tta", nullptr, nullptr}},
    {u".opus", {u".opus", nullptr, nullptr}},
    {u".wav ( Readonly! )", {u".wav", nullptr, nullptr}},
}};

QChar Fold(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80) return QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
  return c.toCaseFolded();
}

// Matches one pattern element at mask[j] against c; *next receives the index after the element.
bool MatchOne(QStringView mask, qsizetype j, QChar c, qsizetype* next) {
  const QChar m = mask[j];
  if (m == u'?') {
    *next = j + 1;
    return true;
  }
  if (m == u'[') {
    qsizetype k = j + 1;
    bool negate = false;
    if (k < mask.size() && (mask[k] == u'!' || mask[k] == u'^')) {
      negate = true;
      ++k;
    }
    // A "]" right after the opening bracket is a member of the set.
    const qsizetype from = (k < mask.size() && mask[k] == u']') ? k + 1 : k;
    const qsizetype end = from < mask.size() ? mask.indexOf(u']', from) : -1;
    if (end > k) {
      const QChar fc = Fold(c);
      bool in = false;
      for (qsizetype p = k; p < end; ++p) {
        if (p + 2 < end && mask[p + 1] == u'-') {
          if (fc >= Fold(mask[p]) && fc <= Fold(mask[p + 2])) in = true;
          p += 2;
        } else if (Fold(mask[p]) == fc) {
          in = true;
        }
      }
      *next = end + 1;
      return in != negate;
    }
    // No closing bracket: a literal "[".
  }
  *next = j + 1;
  return Fold(m) == Fold(c);
}

}  // namespace

QStringList FileTypeChoices() {
  QStringList list;
  for (const TTypeChoice& c : kChoices) list << QString::fromUtf16(c.caption);
  return list;
}

bool MatchesMask(QStringView name, QStringView mask) {
  // "*" and then no other star, as in every file-type mask: the rest matches one character per
  // element, so only the end of the name can match it.
  if (mask.size() > 1 && mask[0] == u'*' && !mask.mid(1).contains(u'*')) {
    qsizetype elements = 0, next = 0;
    for (qsizetype j = 1; j < mask.size(); j = next, ++elements) MatchOne(mask, j, u' ', &next);
    if (elements > name.size()) return false;
    qsizetype i = name.size() - elements;
    for (qsizetype j = 1; j < mask.size(); j = next)
      if (!MatchOne(mask, j, name[i++], &next)) return false;
    return true;
  }
  qsizetype i = 0, j = 0, starJ = -1, starI = 0;
  while (i < name.size()) {
    qsizetype next = 0;
    if (j < mask.size() && mask[j] == u'*') {
      starJ = j++;
      starI = i;
    } else if (j < mask.size() && MatchOne(mask, j, name[i], &next)) {
      ++i;
      j = next;
    } else if (starJ >= 0) {
      j = starJ + 1;
      i = ++starI;
    } else {
      return false;
    }
  }
  while (j < mask.size() && mask[j] == u'*') ++j;
  return j == mask.size();
}

namespace {

// The whole masks of one file-type choice and mask box, built once for the many files of a scan.
const QStringList& CombinedMasks(int fileTypeChoice, const QString& mask) {
  thread_local int cachedChoice = -1;
  thread_local QString cachedMask;
  thread_local QStringList masks;
  if (cachedChoice == fileTypeChoice && cachedMask == mask && !masks.isEmpty()) return masks;
  masks.clear();
  if (fileTypeChoice == kFileTypeAll) {
    for (const char16_t* p : kAllPatterns) masks << mask + QString::fromUtf16(p);
  } else {
    const QString base = mask.isEmpty() ? QStringLiteral("*") : mask;
    for (const char16_t* p : kChoices[std::size_t(fileTypeChoice)].patterns)
      if (p) masks << base + QString::fromUtf16(p);
  }
  cachedChoice = fileTypeChoice;
  cachedMask = mask;
  return masks;
}

}  // namespace

bool SupportedFile(const QString& fileName, int fileTypeChoice, const QString& mask, bool acceptWav) {
  if (fileTypeChoice < 0 || fileTypeChoice >= int(kChoices.size())) return false;
  if (fileTypeChoice == kFileTypeWav && !acceptWav) return false;
  const QStringView name = QStringView(fileName).mid(fileName.lastIndexOf(u'/') + 1);
  for (const QString& m : CombinedMasks(fileTypeChoice, mask))
    if (MatchesMask(name, m)) return true;
  return false;
}

}  // namespace zeb
