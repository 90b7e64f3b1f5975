// The token engine: expansion of "%...%" format strings against the file a TUNItag holds.
//
// A string is cut into literal runs and tokens (a token runs from a '%' to the next '%'); the tokens
// are evaluated left to right and each result is put in its token's place by position, so a value may
// hold any character (even '%' or control characters) and passes through as it is. Expansion only
// produces text: values that end up in file or folder names are cleaned by the code that renames.
#include "formats/tag_tokens.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <limits>

#include "app/base/tag_globals.h"
#include "app/base/text_transforms.h"
#include "formats/tag_uni.h"

namespace zeb {

namespace {

IUserVarScripts* gUserVarScripts = nullptr;
// The counter of %#% is the window's; atomic so that a token expanded on a worker never tears it.
std::atomic<int> gTokenCounter = 1;
QString gCounterFolder;
bool gCounterFolderSeen = false;

// The current number, and the counter one on (it stops at the largest int).
int NextTokenNumber() {
  int n = gTokenCounter.load();
  while (!gTokenCounter.compare_exchange_weak(n, n < std::numeric_limits<int>::max() ? n + 1 : n)) {
  }
  return n;
}

// Nested tokens ("%?...%", "%#...%", "%*...%", "%!...%") deeper than this stay as written, so a
// pathological string cannot exhaust the stack.
constexpr int kMaxTokenDepth = 32;

constexpr int kFileSlot = 0, kFileParts = 9;
constexpr int kFolderSlot = 10, kFolderParts = 5;
constexpr int kUpperSlot = 16, kUpperSlots = 5;

// Codes of the fixed tokens; field tokens use their field index (1..57) instead.
enum TFixedToken : int {
  tkTrack = 100, tkDisc, tkGenre, tkArtistEx, tkBitrate, tkMode, tkVBR, tkSampleRate, tkEncoder,
  tkDuration, tkFileDate, tkFileTime, tkFileExt, tkFileSize, tkTagSize, tkPictures, tkLyrics, tkUserFields,
  tkTE1, tkTE2, tkTE3, tkTE4, tkTE5, tkTE6, tkFullName, tkPath, tkFolder, tkFolder1, tkFolder2, tkFolder3,
  tkFolder4, tkFolder5, tkUpper1, tkUpper2, tkUpper3, tkUpper4, tkUpper5
};

// Token body ("A", "XT", "TE1" ...) to field index or fixed-token code.
const QHash<QString, int>& TokenTable() {
  static const QHash<QString, int> table = [] {
    QHash<QString, int> t;
    for (const TFieldInfo& f : FieldCatalogue()) {
      if (!f.token || f.index == fldTrack || f.index == fldGenre || f.index == fldDiscNumber) continue;
      const QString token = QString::fromLatin1(f.token);
      t.insert(token.mid(1, token.size() - 2), f.index);
    }
    const std::pair<const char*, int> fixed[] = {
        {"R", tkTrack},        {"DI", tkDisc},        {"G", tkGenre},        {"AR", tkArtistEx},
        {"B", tkBitrate},      {"M", tkMode},         {"V", tkVBR},          {"ER", tkSampleRate},
        {"I", tkEncoder},      {"H", tkDuration},     {"S1", tkFileDate},    {"S2", tkFileTime},
        {"Z", tkFileExt},      {"FS", tkFileSize},    {"TS", tkTagSize},     {"PT", tkPictures},
        {"LR", tkLyrics},      {"UF", tkUserFields},  {"TE1", tkTE1},        {"TE2", tkTE2},
        {"TE3", tkTE3},        {"TE4", tkTE4},        {"TE5", tkTE5},        {"TE6", tkTE6},
        {"FF", tkFullName},    {"FP", tkPath},        {"D", tkFolder},       {"D1", tkFolder1},
        {"D2", tkFolder2},     {"D3", tkFolder3},     {"D4", tkFolder4},     {"D5", tkFolder5},
        {"U1", tkUpper1},      {"U2", tkUpper2},      {"U3", tkUpper3},      {"U4", tkUpper4},
        {"U5", tkUpper5},
    };
    for (const auto& [body, code] : fixed) t.insert(QString::fromLatin1(body), code);
    return t;
  }();
  return table;
}

QString Flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

// Integer value of a token argument: 0 for text that is no number.
int ArgInt(const QString& s) {
  bool ok = false;
  const int v = TrimControl(s).toInt(&ok);
  return ok ? v : 0;
}

// The folder the folder tokens describe: the file's folder, or the one above it when the folder's
// name is listed in vars_folder_except.
QString TokenFolderPath(const QString& fileName) {
  const qsizetype slash = fileName.lastIndexOf(u'/');
  QString path = slash < 0 ? QString() : fileName.left(slash);
  const QString& except = TagGlobals().vars_folder_except;
  if (!except.isEmpty()) {
    const qsizetype up = path.lastIndexOf(u'/');
    const QString name = path.mid(up + 1);
    if (!name.isEmpty() && except.toUpper().contains(name.toUpper())) path = up < 0 ? QString() : path.left(up);
  }
  return path;
}

}  // namespace

void SetUserVarScripts(IUserVarScripts* scripts) { gUserVarScripts = scripts; }
IUserVarScripts* UserVarScripts() { return gUserVarScripts; }

int TokenCounter() { return gTokenCounter; }
void SetTokenCounter(int value) { gTokenCounter = value; }

void ResetTokenCounter() {
  gTokenCounter = TagGlobals().vars_num_start;
  gCounterFolder.clear();
  gCounterFolderSeen = false;
}

void TokenCounterFolder(const QString& folder) {
  if (gCounterFolderSeen && folder != gCounterFolder && TagGlobals().vars_num_reset) gTokenCounter = TagGlobals().vars_num_start;
  gCounterFolder = folder;
  gCounterFolderSeen = true;
}

bool MatchTokenMask(const QString& text, const QString& mask, QStringList* parts) {
  parts->clear();
  const qsizetype first = mask.indexOf(u'#');
  if (first < 0 || first == mask.size() - 1) return false;
  // The literal runs between the '#' signs after the first one.
  QStringList separators;
  for (qsizetype i = first + 1; i < mask.size();) {
    const qsizetype next = mask.indexOf(u'#', i);
    const qsizetype end = next < 0 ? mask.size() : next;
    if (end > i) separators.append(mask.mid(i, end - i));
    i = end + 1;
  }
  qsizetype pos = std::min(first, text.size());
  QStringList found;
  for (const QString& sep : separators) {
    const qsizetype at = text.indexOf(sep, pos);
    if (at < 0) return false;
    found.append(text.mid(pos, at - pos));
    pos = at + sep.size();
  }
  found.append(text.mid(pos));
  *parts = found;
  return true;
}

QStringList SplitBySeparators(const QString& text, const std::vector<QString>& separators, bool consecutiveAsOne) {
  if (text.isEmpty()) return {};
  // Each separator in turn splits the pieces the earlier ones left, so a later separator never
  // matches across a place an earlier one already split.
  QStringList pieces{text};
  for (const QString& sep : separators) {
    if (sep.isEmpty()) continue;
    QStringList next;
    for (const QString& piece : pieces) next.append(piece.split(sep));
    pieces = next;
  }
  if (consecutiveAsOne) {
    QStringList merged;
    for (qsizetype i = 0; i < pieces.size(); ++i)
      if (!pieces[i].isEmpty() || i == 0 || i == pieces.size() - 1) merged.append(pieces[i]);
    pieces = merged;
  }
  // A separator at the very end closes the last part instead of starting an empty one.
  if (pieces.size() > 1 && pieces.last().isEmpty()) pieces.removeLast();
  return pieces;
}

QStringList SplitTokenParts(const QString& text, const QString& mask) {
  const TTagGlobals& g = TagGlobals();
  auto bySeparators = [&] { return SplitBySeparators(text, g.tokens_aSeparators, g.tokens_cons_separ); };
  if (g.tokens_use_separ) return bySeparators();
  QStringList parts;
  if (g.tokens_use_mask) {
    MatchTokenMask(text, mask, &parts);
    return parts;
  }
  if (mask.isEmpty() || !MatchTokenMask(text, mask, &parts)) return bySeparators();
  return parts;
}

// ---------------------------------------------------------------------------------------------------

QString TUNItag::ParseValue(const QString& sText, bool bAutoInc, bool bRename) {
  if (!sText.contains(u'%')) return sText;
  QString out;
  out.reserve(sText.size() * 2);
  qsizetype pos = 0;
  while (pos < sText.size()) {
    const qsizetype open = sText.indexOf(u'%', pos);
    const qsizetype close = open < 0 ? -1 : sText.indexOf(u'%', open + 1);
    if (close < 0) {
      out += QStringView(sText).mid(pos);
      break;
    }
    out += QStringView(sText).mid(pos, open - pos);
    out += TokenValue(sText.mid(open, close - open + 1), bAutoInc, bRename, 0);
    pos = close + 1;
  }
  return out;
}

QString TUNItag::TokenValue(const QString& token, bool bAutoInc, bool bRename, int depth) {
  QString value;
  if (depth > kMaxTokenDepth)
    value = token;
  else if (token.size() >= 3 && QStringView(u"?#*!@").contains(token[1]))
    value = SpecialTokenValue(token, bAutoInc, bRename, depth);
  else
    value = FixedTokenValue(token, bRename);
  return TagGlobals().vars_trim ? TrimControl(value) : value;
}

QString TUNItag::SpecialTokenValue(const QString& token, bool bAutoInc, bool bRename, int depth) {
  const QString body = token.mid(1, token.size() - 2);
  const QString rest = body.mid(1);
  auto inner = [&](const QString& name) {
    return TokenValue(u'%' + name + u'%', bAutoInc, bRename, depth + 1);
  };
  switch (body[0].unicode()) {
    case u'#': {
      if (rest.isEmpty()) {  // the incremental number
        const int n = bAutoInc ? NextTokenNumber() : gTokenCounter.load();
        const QString digits = QString::number(n < 0 ? -qint64(n) : qint64(n))
                                   .rightJustified(std::clamp(TagGlobals().vars_num_pad, 0, 1000) + 1, u'0');
        return n < 0 ? u'-' + digits : digits;
      }
      const QStringList args = rest.split(u'|');  // tok|n|mask
      if (args.size() != 3) return token;
      const QString value = inner(args[0]);
      bool ok = false;
      const int n = args[1].toInt(&ok);
      QStringList parts;
      if (!ok || n < 1 || !MatchTokenMask(value, args[2], &parts) || n > parts.size()) return QString();
      return parts[n - 1];
    }
    case u'?': {
      for (const QString& alt : rest.split(u';')) {
        const QString value = inner(alt);
        if (!value.isEmpty()) return value;
      }
      return QString();
    }
    case u'*': {
      const QStringList args = rest.split(u',');  // tok,i,n
      if (args.size() != 3) return token;
      const QString v = inner(args[0]);
      const int i = ArgInt(args[1]), n = ArgInt(args[2]);
      // Positions count from 1; a start before the text begins at its first character.
      auto copy = [&v](qint64 start, qint64 count) {
        start = std::max<qint64>(start, 1);
        if (count < 0 || start > v.size()) return QString();
        return v.mid(start - 1, std::min<qint64>(count, v.size()));
      };
      if (i >= 1) return n == 0 ? copy(i, v.size()) : copy(i, n);
      if (n != 0) return copy(qint64(v.size()) + i + 1, n);
      return v.right(std::min<qint64>(-qint64(i), v.size()));
    }
    case u'!': {
      if (rest.isEmpty()) return token;
      const QString value = inner(rest.mid(1));
      const int mode = QStringView(u"ulpfs").indexOf(rest[0]);
      return mode < 0 ? value : ConvertCase(value, mode, false);
    }
    case u'@': {
      QString result;
      if (!gUserVarScripts || !gUserVarScripts->Run(rest, *this, &result)) return token;
      return result;
    }
    default:
      return token;
  }
}

QString TUNItag::FixedTokenValue(const QString& token, bool bRename) {
  const QStringView body = QStringView(token).mid(1, token.size() - 2);
  if (body.startsWith(u'$')) return ExtraFieldGet(body.mid(1).toString());
  const auto& table = TokenTable();
  const auto it = table.constFind(body.toString());
  if (it == table.cend()) {
    // "%F%" and "%F" + one character: file-name slot (a non-digit means slot 0).
    if (body == u"F" || (body.size() == 2 && body[0] == u'F')) {
      const int slot = body.size() == 2 && body[1] >= u'1' && body[1] <= u'9' ? body[1].unicode() - u'0' : 0;
      return TokenSlot(kFileSlot + slot);
    }
    return token;
  }
  const int code = *it;
  if (code >= fldTrack && code <= kLastTagField) return FTagData.Fields[code];
  const TTagData& d = FTagData;
  switch (code) {
    case tkTrack: return bRename ? TrackFRen() : TrackF();
    case tkDisc: return bRename ? DiscNumberFren() : DiscNumberF();
    case tkGenre: return Genre();
    case tkArtistEx: return ArtistEx();
    case tkBitrate: return d.Bitrate;
    case tkMode: return d.Mode;
    case tkVBR: return d.VBR ? QStringLiteral("VBR") : QString();
    case tkSampleRate: return d.SampleRate;
    case tkEncoder: return d.EncoderUsed;
    case tkDuration: return DurationF();
    case tkFileDate: return FileDate();
    case tkFileTime: return FileTime();
    case tkFileExt: return FFileExt;
    case tkFileSize: return FormatThousands(d.FileSize);
    case tkTagSize: return FormatThousands(d.TagSize);
    case tkPictures: return QString::number(PicCount());
    case tkLyrics: return Flag(HasLyrics());
    case tkUserFields: return QString::number(ExtraFieldsCount());
    case tkTE1: return FTagFamily == tfID3 ? Flag(d.TagExists1) : QStringLiteral("2");
    case tkTE2: return FTagFamily == tfID3 ? Flag(d.TagExists1LYR) : QStringLiteral("2");
    case tkTE3: return FTagFamily == tfID3 ? Flag(d.TagExists2) : QStringLiteral("2");
    case tkTE4: return FTagFamily == tfVorbis ? Flag(d.TagExists) : QStringLiteral("2");
    case tkTE5: return FTagFamily == tfAPE ? Flag(d.TagExists) : QStringLiteral("2");
    case tkTE6: return FTagFamily == tfMP4 ? Flag(d.TagExists) : QStringLiteral("2");
    case tkFullName: return FFileName;
    case tkPath: return FFileName.left(FFileName.lastIndexOf(u'/') + 1);
    default: break;
  }
  if (code >= tkFolder && code <= tkFolder5) return TokenSlot(kFolderSlot + (code - tkFolder));
  if (code >= tkUpper1 && code <= tkUpper5) return TokenSlot(kUpperSlot + (code - tkUpper1));
  return token;
}

const QString& TUNItag::TokenSlot(int slot) {
  if (slot < kFolderSlot) {
    if (!FFileTokensReady) PrepareFileTokens();
  } else if (slot < kUpperSlot) {
    if (!FFolderTokensReady) PrepareFolderTokens();
  } else if (!FUpperTokensReady) {
    PrepareUpperTokens();
  }
  return FTokens[std::size_t(slot)];
}

void TUNItag::PrepareFileTokens() {
  const QString name = FFileName.mid(FFileName.lastIndexOf(u'/') + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString base = dot < 0 ? name : name.left(dot);
  const QStringList parts = SplitTokenParts(base, TagGlobals().tokens_file_mask);
  FTokens[kFileSlot] = base;
  for (int i = 1; i <= kFileParts; ++i) FTokens[std::size_t(kFileSlot + i)] = i <= parts.size() ? parts[i - 1] : QString();
  FFileTokensReady = true;
}

void TUNItag::PrepareFolderTokens() {
  const QString path = TokenFolderPath(FFileName);
  const QString folder = path.mid(path.lastIndexOf(u'/') + 1);
  const QStringList parts = SplitTokenParts(folder, TagGlobals().tokens_folder_mask);
  FTokens[kFolderSlot] = folder;
  for (int i = 1; i <= kFolderParts; ++i)
    FTokens[std::size_t(kFolderSlot + i)] = i <= parts.size() ? parts[i - 1] : QString();
  FFolderTokensReady = true;
}

void TUNItag::PrepareUpperTokens() {
  // Element 0 is the root (empty before the leading '/'), the counterpart of a drive: never used.
  const QStringList elements = TokenFolderPath(FFileName).split(u'/');
  for (int j = 0; j < kUpperSlots; ++j) {
    const qsizetype at = elements.size() - 2 - j;
    FTokens[std::size_t(kUpperSlot + j)] = at >= 1 ? elements[at] : QString();
  }
  FUpperTokensReady = true;
}

// One rule for every "#,###" text (the grid's sizes, %FS% and %TS%, the Info job's total): digits
// grouped by the locale's thousands separator, as the system shows numbers; 0 gives an empty text.
QString FormatThousands(std::int64_t n) {
  if (n == 0) return QString();
  const QString digits = QString::number(n).remove(u'-');
  const QString sep = QLocale().groupSeparator();
  QString out;
  out.reserve(digits.size() + digits.size() / 3 * sep.size() + 1);
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return n < 0 ? u'-' + out : out;
}

}  // namespace zeb
