/*
 * Moves, copies or links audio files into a tree of folders named from their tags, in steps the
 * caller runs in order. ScanRestructure reads each supported file's tag into level names, may pass
 * the lines through a script as quoted text, then adds lines for files and folders matched by the
 * take-along masks. TRestructureTree::Build turns the lines into an editable, sorted folder tree
 * with a separate N/A branch for lines lacking a usable level. PlanRestructure walks that tree to
 * give every leaf a target under the root or a refusal. SaveRestructure carries the plan out in
 * one journal batch, then removes moved take-along sources and emptied folders.
 */
#include "organise/restructure_core.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>

#include "app/base/journal.h"
#include "app/base/file_rename.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"
#include "organise/restructure_fileops.h"
#include "script/host/script_host.h"
#include "workbench/file_mask.h"

namespace zeb {

namespace {

// Separates the quoted path and levels in a scan line's text; CleanLevelName blanks every
// character below 32, so no cleaned level holds it.
const QChar kLevelSep(0x0B);

// Strips one pair of enclosing quotes and halves the doubled quotes inside, the inverse of Quote;
// text that does not both start and end with a quote comes back unchanged.
QString Unquote(QString s) {
  if (s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"')) {
    s = s.mid(1, s.size() - 2);
    s.replace(QStringLiteral("\"\""), QStringLiteral("\""));
  }
  return s;
}

QString Quote(const QString& s) {
  QString q = s;
  q.replace(u'"', QStringLiteral("\"\""));
  return u'"' + q + u'"';
}

// A relative path is resolved against the current directory before . and .. are removed.
QString Clean(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// A path that cleaning would leave as it is: no empty, "." or ".." element and no slash at the end.
bool IsCleanPath(const QString& p) {
  if (p.isEmpty()) return false;
  qsizetype start = 0;  // where the current element begins
  // Each element is checked when its closing slash or the end of the text is reached: "/m/./a"
  // fails at ".", "/m//a" fails at the empty element, and "/m/a.mp3" passes.
  for (qsizetype i = 0; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != u'/') continue;
    const qsizetype len = i - start;
    if (len == 0 && i > 0) return false;  // "//" or a slash at the end
    if (len == 1 && p[start] == u'.') return false;
    if (len == 2 && p[start] == u'.' && p[start + 1] == u'.') return false;
    start = i + 1;
  }
  return p.size() == 1 || !p.endsWith(u'/');
}

// Skips QDir::cleanPath for the common path that is already clean; the result is the same either
// way.
QString CleanPathFast(const QString& p) { return IsCleanPath(p) ? p : QDir::cleanPath(p); }

// True only strictly below folder: ("/m/ab", "/m/a") is false, ("/m/a/b", "/m/a") is true, and the
// folder itself never counts; under "/" any longer absolute path does.
bool Inside(const QString& path, const QString& folder) {
  return folder == QLatin1String("/") ? path.startsWith(u'/') && path.size() > 1 : path.startsWith(folder + u'/');
}

// A folder that is the root or holds it: never taken along, never removed.
bool HoldsRoot(const QString& folder, const QString& root) {
  if (root.isEmpty()) return false;
  const QString f = Clean(folder), r = Clean(root);
  if (f == r || Inside(r, f)) return true;
  // A second check through resolved links catches a linked path to the root or above it;
  // canonicalFilePath is empty for a path that does not exist, and this check then gives false.
  const QString cf = QFileInfo(f).canonicalFilePath(), cr = QFileInfo(r).canonicalFilePath();
  return !cf.isEmpty() && !cr.isEmpty() && (cf == cr || Inside(cr, cf));
}

// A line goes to the N/A branch when it has no level, or when any level is empty or ends with a
// dot.
bool IsNA(const QStringList& levels) {
  if (levels.isEmpty()) return true;
  for (const QString& l : levels)
    if (l.isEmpty() || l.endsWith(u'.')) return true;
  return false;
}

}  // namespace

// ---- names and masks --------------------------------------------------------------------------------

QString CleanLevelName(const QString& value) {
  // Most values need nothing: no character to replace, nothing to trim.
  bool plain = !value.isEmpty() && !value.front().isSpace() && !value.back().isSpace() && value.back() != u'.';
  // Fast path: characters below 32 and the listed ones cannot stand in a file name, and one of
  // them, an empty value or an edge blank or dot sends the value through full cleaning.
  for (qsizetype i = 0; plain && i < value.size(); ++i) {
    const char16_t c = value[i].unicode();
    plain = c >= 32 && !QStringView(u"/\\:*?<>|\"").contains(QChar(c));
  }
  if (plain) return value;
  // The replacement itself must not bring a separator back.
  QString v = CleanFileName(value, CleanFileName(IllegalCharReplacement(), QString()));
  // Characters below 32 still present become blanks, so a tab or line break in a tag cannot reach
  // a folder name.
  for (QChar& c : v)
    if (c.unicode() < 32) c = u' ';
  // Until nothing changes: ".. .." must not end as "..".
  for (QString last; last != v;) {
    // Example: " ab. ." becomes "ab. .", then "ab. ", then "ab.", then "ab". "..." ends empty,
    // which callers treat as invalid.
    last = v;
    v = v.trimmed();
    while (v.endsWith(u'.')) v.chop(1);
  }
  return v;
}

// Splits on ';', drops blanks and exact duplicates, sorts, and returns the accepted masks as
// written; a leading backslash marks a folder mask and is ignored when checking. Example:
// "*.jpg;\Scans;*.MP3" keeps "*.jpg" and "\Scans" and refuses "*.MP3" (compared lower-cased); a
// mask holding '/' is refused too.
QStringList CheckMasks(const QString& include, QStringList* refused) {
  static const QSet<QString> kRefused = {
      QStringLiteral("."),      QStringLiteral(".."),    QStringLiteral("*.*"),   QStringLiteral("*.???"),
      QStringLiteral("*.??"),   QStringLiteral("*.?"),   QStringLiteral("*.mp3"), QStringLiteral("*.mp4"),
      QStringLiteral("*.m4a"),  QStringLiteral("*.m4b"), QStringLiteral("*.ogg"), QStringLiteral("*.flac"),
      QStringLiteral("*.mpc"),  QStringLiteral("*.ape"), QStringLiteral("*.apl"), QStringLiteral("*.ap?"),
      QStringLiteral("*.aac"),  QStringLiteral("*.wv"),  QStringLiteral("*.mp?"), QStringLiteral("*.m4?"),
      QStringLiteral("*.of?"),  QStringLiteral("*.spx"), QStringLiteral("*.tta"), QStringLiteral("*.opus"),
      QStringLiteral("*.oga")};
  QStringList masks;
  for (const QString& raw : include.split(u';')) {
    const QString m = raw.trimmed();
    if (m.isEmpty() || masks.contains(m)) continue;
    masks << m;
  }
  masks.sort();
  QStringList kept;
  for (const QString& m : masks) {
    QString bare = m.toLower();
    if (bare.startsWith(u'\\')) bare.remove(0, 1);
    if (bare.isEmpty() || kRefused.contains(bare) || bare.contains(u'/')) {
      if (refused) *refused << m;
    } else {
      kept << m;
    }
  }
  return kept;
}

// Reads only the script's first line. Braces are removed, the line is trimmed and a leading // is
// stripped; only a line then starting with '!' sets *given, with the rest split on '+'. Example:
// "// {!%A%+%L%}" gives "%A%" and "%L%". An unreadable file gives none.
QStringList ScriptHomeTemplates(const QString& scriptFile, bool* given) {
  *given = false;
  QFile f(scriptFile);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QString home = QString::fromUtf8(f.readLine(64 * 1024));
  home.remove(u'{').remove(u'}');
  home = home.trimmed();
  if (home.startsWith(QLatin1String("//"))) home = home.mid(2).trimmed();
  if (!home.startsWith(u'!')) return {};
  *given = true;
  return home.mid(1).split(u'+');
}

// ---- scan -------------------------------------------------------------------------------------------

QString ScanLineText(const TScanLine& line) {
  // Example: /a/x.mp3 with levels Abba and Gold gives the three fields "/a/x.mp3", "Abba" and
  // "Gold", each quoted and joined by kLevelSep.
  QString s = Quote(line.path);
  for (const QString& l : line.levels) s += kLevelSep + Quote(l);
  return s;
}

// Tolerates edited text: each part is trimmed before unquoting and a level again after; part 0 is
// the path, so a line without a separator has no levels.
TScanLine ParseScanLine(const QString& text) {
  const QStringList parts = text.split(kLevelSep);
  TScanLine line;
  line.path = Unquote(parts.value(0).trimmed());
  for (qsizetype i = 1; i < parts.size(); ++i) line.levels << Unquote(parts[i].trimmed()).trimmed();
  return line;
}

namespace {

// Walks the chosen paths and turns each accepted audio file into a scan line. ScanRestructure
// fills masks_, fileMasks_ and folderMasks_ before any walk. It holds references to the caller's
// options, tag, progress and filter, so it must not outlive the ScanRestructure call.
class TScanner {
 public:
  TScanner(const TRestructureOptions& o, TUNItag& tag, const TRestructureProgress& p,
           const std::function<bool(TUNItag&)>& filter)
      : o_(o), tag_(tag), progress_(p), filter_(filter) {
    bool fromScript = false;
    QStringList levels;
    // A script whose first line names templates overrides the levels of the options; blank
    // templates are dropped either way.
    if (o.useScript && !o.scriptFile.isEmpty()) levels = ScriptHomeTemplates(o.scriptFile, &fromScript);
    if (!fromScript) levels = o.levels;
    for (const QString& l : levels)
      if (!l.trimmed().isEmpty()) templates_ << l;
  }
  QStringList masks_;
  QStringList fileMasks_, folderMasks_;
  TRestructureScan out;

  void File(const QString& path) {
    if (stop_) return;
    if (IsWavName(path) || !IsSupportedAudioName(path)) return;
    TokenCounterFolder(path.left(path.lastIndexOf(u'/')));
    tag_.ReadFromFile(path);
    ++out.filesRead;
    // progress gets the line count so far, the files read and the path; false cancels the rest of
    // the scan, but this file is still finished.
    if (progress_ && !progress_(int(out.lines.size()), out.filesRead, path)) {
      stop_ = true;
      out.cancelled = true;
    }
    if (filter_ && !filter_(tag_)) return;
    TScanLine line;
    line.path = path;
    line.levels.reserve(templates_.size());
    // One level per template, each cleaned into a folder name that may be empty, which sends the
    // line to N/A.
    for (const QString& t : templates_) line.levels << CleanLevelName(tag_.ParseValue(t, true, false));
    out.lines.push_back(std::move(line));
  }

  void Folder(const QString& folder, bool recurse) {
    // Avoids a double slash when the folder is "/".
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    for (const TFolderEntry& e : ListFolder(folder, true)) {
      if (stop_) return;
      if (e.dir) {
        // Linked folders are never entered. A folder matching a folder mask is not scanned, since
        // TakeAlong may carry it whole.
        if (!recurse || e.link) continue;
        bool skip = false;
        for (const QString& m : folderMasks_) skip = skip || MatchesMask(e.name, m);
        if (!skip) Folder(prefix + e.name, true);
      } else {
        File(prefix + e.name);
      }
    }
  }

  // Other files and folders go beside the audio files of their folder, once per distinct level part.
  void TakeAlong() {
    if (masks_.isEmpty()) return;
    // For each source folder, the distinct level lists its audio lines received; the std::map
    // keeps folders in path order.
    std::map<QString, std::vector<QStringList>> byFolder;
    for (const TScanLine& l : out.lines) {
      auto& parts = byFolder[QFileInfo(l.path).absolutePath()];
      if (std::find(parts.begin(), parts.end(), l.levels) == parts.end()) parts.push_back(l.levels);
    }
    for (const auto& [folder, parts] : byFolder) {
      const QFileInfoList entries =
          QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
      for (const QFileInfo& e : entries) {
        bool take = false;
        if (e.isDir()) {
          for (const QString& m : folderMasks_) take = take || MatchesMask(e.fileName(), m);
          // A folder that is or holds the root would be copied into itself, then deleted.
          if (take && HoldsRoot(e.absoluteFilePath(), o_.root)) take = false;
        } else {
          for (const QString& m : fileMasks_) take = take || MatchesMask(e.fileName(), m);
          // An audio file belongs to its own album, never to whichever album its folder shares.
          if (take && IsSupportedAudioName(e.fileName())) take = false;
        }
        if (!take) continue;
        // One line per distinct level list: a folder holding tracks of albums A and B gives
        // cover.jpg two lines, one into each album's folder.
        for (const QStringList& levels : parts) out.lines.push_back({e.absoluteFilePath(), levels});
      }
    }
  }

 private:
  const TRestructureOptions& o_;
  TUNItag& tag_;
  const TRestructureProgress& progress_;
  const std::function<bool(TUNItag&)>& filter_;
  // Non-blank templates in order; level i of a line comes from templates_[i].
  QStringList templates_;
  // Set on cancel and checked at every file and folder entry.
  bool stop_ = false;
};

}  // namespace

// Masks are checked and split, the token counter is reset, the paths are scanned and the script is
// applied before take-along lines are added, so the script never sees them.
TRestructureScan ScanRestructure(const QStringList& paths, const TRestructureOptions& options, TUNItag& tag,
                                 const TRestructureProgress& progress, const std::function<bool(TUNItag&)>& filter) {
  TScanner s(options, tag, progress, filter);
  s.masks_ = CheckMasks(options.include, &s.out.refusedMasks);
  // The leading backslash of a folder mask is stripped for matching.
  for (const QString& m : s.masks_)
    if (m.startsWith(u'\\')) s.folderMasks_ << m.mid(1);
    else s.fileMasks_ << m;
  ResetTokenCounter();
  for (const QString& p : paths) {
    const QFileInfo info(p);
    // A top-level folder always lists its own files, and its subfolders only with
    // options.subfolders; paths that are neither folder nor file are ignored.
    if (info.isDir()) s.Folder(info.absoluteFilePath(), options.subfolders);
    else if (info.isFile()) s.File(info.absoluteFilePath());
  }
  // The script gets every line as text and may edit, add, drop or reorder lines. Only when it
  // loads and compiles are the lines replaced by what it leaves; otherwise the scanned lines stay
  // and its messages go to scriptErrors.
  if (options.useScript && QFileInfo(options.scriptFile).isFile() && !s.out.lines.empty()) {
    QStringList text;
    for (const TScanLine& l : s.out.lines) text << ScanLineText(l);
    TScriptHost host(skRestructure, &tag);
    host.bSilent = true;
    host.SetStringList(&text);
    if (host.LoadFile(options.scriptFile) && host.CompileScript(true)) {
      s.out.lines.clear();
      for (const QString& t : text) {
        TScanLine l = ParseScanLine(t);
        // A script may set any text: the levels are cleaned like expanded ones.
        for (QString& v : l.levels) v = CleanLevelName(v);
        s.out.lines.push_back(l);
      }
    } else {
      s.out.scriptErrors = host.Results();
    }
  }
  s.TakeAlong();
  return std::move(s.out);
}

// ---- target tree ------------------------------------------------------------------------------------

TRestructureTree::TRestructureTree() { Clear(); }

// Replaces both branches, destroying every node, so pointers into the old tree dangle. The root's
// text is the root path with one blank on each side.
void TRestructureTree::Clear(const QString& root) {
  root_ = std::make_unique<TReNode>();
  root_->kind = rkTop;
  root_->text = u' ' + root + u' ';
  na_ = std::make_unique<TReNode>();
  na_->kind = rkTop;
  na_->text = GetMsg(QStringLiteral("msgRNA"));
}

// Adds leaves to the existing tree without clearing it; caseSensitive is kept for the name checks
// of NewFolder and RenameFolder.
void TRestructureTree::Build(const std::vector<TScanLine>& lines, bool caseSensitive, bool masksGiven) {
  caseSensitive_ = caseSensitive;
  QSet<QString> naPaths;
  // The folders below each node by their compared name: a collection has thousands of siblings.
  QHash<const TReNode*, QHash<QString, TReNode*>> index;
  // Case-insensitive keys are upper-cased, so "Abba" and "ABBA" share one folder, named as first
  // met.
  auto key = [caseSensitive](const QString& s) { return caseSensitive ? s : s.toUpper(); };
  for (const TScanLine& raw : lines) {
    QStringList levels;
    for (const QString& l : raw.levels) levels << l.trimmed();
    const bool na = IsNA(levels);
    TReNode* at = root_.get();
    bool toNA = false;
    for (const QString& level : levels) {
      // A node's index is built on first use from the folders it already has, so folders present
      // before this call are found too.
      auto folders = index.find(at);
      if (folders == index.end()) {
        folders = index.insert(at, {});
        for (auto& c : at->children)
          if (c->kind == rkFolder) folders->insert(key(c->text), c.get());
      }
      TReNode* found = folders->value(key(level), nullptr);
      if (found) {
        at = found;
        continue;
      }
      // An N/A line never creates folders.
      if (na) {
        toNA = true;
        break;
      }
      auto n = std::make_unique<TReNode>();
      n->text = level;
      n->kind = rkFolder;
      n->parent = at;
      folders->insert(key(level), n.get());
      at->children.push_back(std::move(n));
      at = at->children.back().get();
    }
    Q_UNUSED(toNA);
    // Every N/A leaf hangs directly under the N/A branch, once per path even if several lines name
    // it.
    if (na) {
      at = na_.get();
      if (naPaths.contains(raw.path)) continue;
      naPaths.insert(raw.path);
    }
    auto leaf = std::make_unique<TReNode>();
    leaf->text = raw.path;
    leaf->parent = at;
    // Without take-along masks every leaf counts as audio; with them, the kind follows the name
    // and, for other entries, whether the path is a folder on disk.
    if (!masksGiven || IsSupportedAudioName(raw.path)) leaf->kind = rkAudio;
    else if (QFileInfo(raw.path).isDir()) leaf->kind = rkOtherFolder;
    else leaf->kind = rkOtherFile;
    at->children.push_back(std::move(leaf));
  }
  Sort();
}

namespace {

// Folders first, then audio files and take-along folders, then other files; 3 is reached only by a
// value outside the enum.
int Rank(TReNodeKind k) {
  switch (k) {
    case rkTop: return 0;
    case rkFolder: return 0;
    case rkAudio:
    case rkOtherFolder: return 1;
    case rkOtherFile: return 2;
  }
  return 3;
}

// Texts without regard to case. Sibling paths share long beginnings: those are skipped as they
// are, and only the rest is compared case-folded (from a whole character on).
int CompareNoCase(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  qsizetype i = 0;
  while (i < n && a[i] == b[i]) ++i;
  // Example: "/m/Abba/a.mp3" against "/m/Abba/B.mp3" compares only "a.mp3" with "B.mp3".
  if (i > 0 && a[i - 1].isHighSurrogate()) --i;
  return QStringView(a).mid(i).compare(QStringView(b).mid(i), Qt::CaseInsensitive);
}

// The sort is stable, so equal names keep their insertion order, and recursion sorts every level
// below.
void SortNode(TReNode* n) {
  std::stable_sort(n->children.begin(), n->children.end(), [](const auto& a, const auto& b) {
    if (Rank(a->kind) != Rank(b->kind)) return Rank(a->kind) < Rank(b->kind);
    return CompareNoCase(a->text, b->text) < 0;
  });
  for (auto& c : n->children) SortNode(c.get());
}

// Counts the nodes whose IsLeaf holds in the subtree, n included.
int Leaves(const TReNode* n) {
  int count = n->IsLeaf() ? 1 : 0;
  for (const auto& c : n->children) count += Leaves(c.get());
  return count;
}

}  // namespace

void TRestructureTree::Sort() {
  SortNode(root_.get());
  SortNode(na_.get());
}

int TRestructureTree::LeafCount() const { return Leaves(root_.get()) + Leaves(na_.get()); }

namespace {

// A name is valid when cleaning leaves something; *cleaned gets the cleaned form, e.g. "Gold."
// becomes "Gold".
bool ValidFolderName(const QString& name, QString* cleaned, QString* error) {
  *cleaned = CleanLevelName(name);
  if (cleaned->isEmpty()) {
    if (error) *error = QStringLiteral("Invalid folder name");
    return false;
  }
  return true;
}

// Only folder siblings count, and self is excluded, so renaming a folder to its own name or
// another case of it passes.
bool SiblingNamed(const TReNode* parent, const TReNode* self, const QString& name, bool caseSensitive) {
  for (const auto& c : parent->children)
    if (c.get() != self && c->kind == rkFolder &&
        c->text.compare(name, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

}  // namespace

// parent must be a top node or a folder, never the N/A branch; the new folder is sorted into place
// and owned by parent, so the returned pointer lives as long as parent does.
TReNode* TRestructureTree::NewFolder(TReNode* parent, const QString& name, QString* error) {
  if (!parent || parent->IsLeaf() || parent == na_.get()) {
    if (error) *error = QStringLiteral("Not a folder");
    return nullptr;
  }
  QString cleaned;
  if (!ValidFolderName(name, &cleaned, error)) return nullptr;
  if (SiblingNamed(parent, nullptr, cleaned, caseSensitive_)) {
    if (error) *error = QStringLiteral("Folder exists");
    return nullptr;
  }
  auto n = std::make_unique<TReNode>();
  n->text = cleaned;
  n->kind = rkFolder;
  n->parent = parent;
  TReNode* raw = n.get();
  parent->children.push_back(std::move(n));
  SortNode(parent);
  return raw;
}

// Top nodes are refused too, since their kind is rkTop.
bool TRestructureTree::RenameFolder(TReNode* node, const QString& name, QString* error) {
  if (!node || node->kind != rkFolder) {
    if (error) *error = QStringLiteral("Not a folder");
    return false;
  }
  QString cleaned;
  if (!ValidFolderName(name, &cleaned, error)) return false;
  if (SiblingNamed(node->parent, node, cleaned, caseSensitive_)) {
    if (error) *error = QStringLiteral("Folder exists");
    return false;
  }
  node->text = cleaned;
  SortNode(node->parent);
  return true;
}

// Refuses no-op drops (onto itself or its own parent), top nodes, leaves as targets, whole folders
// onto the N/A branch, and any target inside node: Abba dropped onto Abba/Gold walks up from Gold
// and meets Abba.
bool TRestructureTree::CanDrop(const TReNode* node, const TReNode* target) const {
  if (!node || !target || IsTop(node) || node == target || node->parent == target) return false;
  if (target->kind != rkFolder && target->kind != rkTop) return false;
  // A folder dropped on the N/A branch would give its files no folder there: only leaves go there.
  if (target == na_.get() && !node->IsLeaf()) return false;
  for (const TReNode* p = target; p; p = p->parent)
    if (p == node) return false;
  return true;
}

bool TRestructureTree::Move(TReNode* node, TReNode* target) {
  if (!CanDrop(node, target)) return false;
  auto& from = node->parent->children;
  auto it = std::find_if(from.begin(), from.end(), [&](const auto& c) { return c.get() == node; });
  if (it == from.end()) return false;
  // Ownership passes to target's list while node keeps its address, so pointers to it stay valid.
  std::unique_ptr<TReNode> owned = std::move(*it);
  from.erase(it);
  owned->parent = target;
  target->children.push_back(std::move(owned));
  SortNode(target);
  return true;
}

// Erasing destroys node and its whole subtree; their files drop out of any later plan and are left
// where they are.
bool TRestructureTree::Remove(TReNode* node) {
  if (!node || IsTop(node) || !node->parent) return false;
  auto& from = node->parent->children;
  auto it = std::find_if(from.begin(), from.end(), [&](const auto& c) { return c.get() == node; });
  if (it == from.end()) return false;
  from.erase(it);
  return true;
}

// ---- plan -------------------------------------------------------------------------------------------

namespace {

// Turns tree leaves into plan items in walk order; an earlier leaf claims its target in planned,
// so a later leaf with the same name gets a numbered one.
struct TPlanner {
  const TRestructureOptions& o;
  QString root;
  std::vector<TReItem> items;
  QSet<QString> planned;  // exact paths, as the file system compares them

  QHash<QString, bool> folderMissing;  // target folders that do not exist: nothing in them can

  // lstat: a link counts as existing even when it points nowhere.
  static bool Exists(const QString& p) {
    struct stat st;
    return ::lstat(QFile::encodeName(p).constData(), &st) == 0;
  }

  // One look at the disk per target folder instead of two per file: most folders of a new tree do
  // not exist yet, and then no file in them exists either.
  bool FolderMissing(const QString& folder) {
    auto it = folderMissing.constFind(folder);
    if (it != folderMissing.cend()) return *it;
    struct stat st;
    // stat follows links, so a folder reached through a link counts as present; the cache is never
    // cleared, as planning creates nothing on disk.
    const bool missing = ::stat(QFile::encodeName(folder).constData(), &st) != 0;
    folderMissing.insert(folder, missing);
    return missing;
  }

  void Leaf(const TReNode* leaf, const QString& folder, bool na, bool folderOk) {
    TReItem it;
    // A leaf's text is its source path, e.g. "/a/b/" is cleaned to "/a/b" and gives the name "b".
    it.source = CleanPathFast(leaf->text.trimmed());
    it.kind = leaf->kind;
    it.na = na;
    if (!folderOk) {
      it.state = riRefused;
      it.note = QStringLiteral("Invalid folder name");
      items.push_back(it);
      return;
    }
    const QString name = it.source.mid(it.source.lastIndexOf(u'/') + 1);
    const QString target0 = folder + u'/' + name;
    QString target = CleanPathFast(target0);
    // Example: root /m, folder /m/Abba and source /x/y.mp3 give target /m/Abba/y.mp3.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || !Inside(target, root)) {
      it.state = riRefused;
      it.note = QStringLiteral("Target outside the root folder");
      items.push_back(it);
      return;
    }
    // In a folder that does not exist the target is neither there nor the source itself.
    const bool missing = FolderMissing(folder);
    // Not checked for the link method: there, a target at the source's own place falls to the
    // exists check below and is refused as "Target exists".
    if (o.method != rsLink && !missing && SamePath(it.source, target)) {
      it.target = target;
      it.state = riSame;
      items.push_back(it);
      return;
    }
    if (it.kind == rkOtherFolder) {
      // A folder taken along merges into its target; its files are checked one by one on save.
      it.target = target;
      items.push_back(it);
      return;
    }
    if (planned.contains(target)) {
      // Two files of this run for one name: the later one gets a number, never the first's place.
      target = NumberedFreeName(target, [&](const QString& c) { return planned.contains(c) || (!missing && Exists(c)); });
      it.note = QStringLiteral("renamed: name taken by another file of this run");
    } else if (!missing && Exists(target)) {
      // Replacing needs overwrite, a method other than link and a target that is not a folder;
      // otherwise the item is refused and keeps its target for the message.
      if (o.overwrite && o.method != rsLink && !QFileInfo(target).isDir()) {
        it.replace = true;
      } else {
        it.state = riRefused;
        it.target = target;
        it.note = QStringLiteral("Target exists");
        items.push_back(it);
        return;
      }
    }
    planned.insert(target);
    it.target = target;
    items.push_back(it);
  }

  void Walk(const TReNode* n, const QString& folder, bool na, bool folderOk) {
    for (const auto& c : n->children) {
      if (c->IsLeaf()) {
        Leaf(c.get(), folder, na, folderOk);
      } else {
        const QString clean = CleanLevelName(c->text);
        // Names are cleaned again because the tree may hold hand-edited text; one that cleans to
        // empty makes every leaf below it refused rather than placed in the parent folder.
        Walk(c.get(), folder + u'/' + clean, na, folderOk && !clean.isEmpty());
      }
    }
  }
};

}  // namespace

// The main tree is walked first, so its leaves claim names before N/A leaves, which may then be
// numbered. rpNA plans only the N/A branch, rpCorrect only the main tree, and other values both.
std::vector<TReItem> PlanRestructure(const TRestructureTree& tree, const TRestructureOptions& options) {
  TPlanner p{options, Clean(options.root), {}, {}};
  if (options.process != rpNA) p.Walk(tree.Root(), p.root, false, true);
  // The N/A branch goes to the root itself; its folders (made by hand) are ignored as such.
  if (options.process != rpCorrect) {
    // Leaves at any depth below the N/A branch go flat into the root.
    std::function<void(const TReNode*)> flat = [&](const TReNode* n) {
      for (const auto& c : n->children)
        if (c->IsLeaf()) p.Leaf(c.get(), p.root, true, true);
        else flat(c.get());
    };
    flat(tree.NA());
  }
  return std::move(p.items);
}

// ---- save -------------------------------------------------------------------------------------------

namespace {

// Carries out a plan item by item, counting in r. itemResult per item is 0 when not reached after
// a cancel, 1 when done, 2 when refused or failed and 3 when already in place. taken_ tracks
// take-along sources, and created_ holds every path this run made.
class TSaver {
 public:
  TSaver(const std::vector<TReItem>& plan, const TRestructureOptions& o, const TRestructureProgress& progress)
      : plan_(plan), o_(o), progress_(progress) {
    r.itemResult.assign(plan.size(), 0);
  }
  TRestructureResult r;

  void Run(const QStringList& scanFolders) {
    // total counts the non-refused items, matching how done advances.
    int total = 0;
    for (const TReItem& it : plan_) {
      if (it.state != riRefused) ++total;
      // Only the move method removes sources, so only then are take-along items tallied.
      if (o_.method != rsMove || (it.kind != rkOtherFile && it.kind != rkOtherFolder)) continue;
      // Every place a taken-along source should reach counts, refused ones too; one that is its own
      // target is never removed.
      TTaken& t = taken_[it.source];
      // Example: cover.jpg planned into two albums with one target refused gives planned 2 and
      // copied at most 1, so it stays.
      ++t.planned;
      if (it.state == riSame) t.failed = true;
    }
    int done = 0;
    for (std::size_t i = 0; i < plan_.size(); ++i) {
      const TReItem& it = plan_[i];
      if (it.state == riRefused) {
        ++r.skipped;
        r.itemResult[i] = 2;
        r.errors << it.note + u'\n' + it.source;
        continue;
      }
      // Asked before each item with done and total; false stops the loop and leaves the later
      // itemResult values at 0.
      if (progress_ && !progress_(done, total, it.source)) {
        r.cancelled = true;
        break;
      }
      ++done;
      r.itemResult[i] = Item(it) ? 1 : 2;
      if (it.state == riSame) r.itemResult[i] = 3;
    }
    // Taken-along sources go only when every copy of them is there, also after an abort: a source
    // of which a copy is missing (not made, or failed) stays.
    if (o_.method == rsMove) RemoveTakenAlong();
    // Empty scan folders go only after an uncancelled move with removeEmpty; below them, only with
    // subfolders set (see RemoveEmpty).
    if (o_.method == rsMove && o_.removeEmpty && !r.cancelled)
      for (const QString& f : scanFolders) RemoveEmpty(Clean(f), true);
  }

 private:
  struct TTaken {
    int planned = 0, copied = 0;
    bool failed = false;
    QStringList files;  // for a folder: the files copied out of it
  };

  bool Fail(const QString& text, const QString& path) {
    ++r.failed;
    r.errors << text + u'\n' + path;
    return false;
  }

  bool Item(const TReItem& it) {
    const QString& src = it.source;
    if (it.state == riSame) {
      r.log << src + QStringLiteral(" -> ");
      ++r.ok;
      return true;
    }
    const QFileInfo si(src);
    // A link pointing nowhere is still a source; any other missing source fails with msgFNEX.
    if (!si.exists() && !si.isSymLink()) return Fail(GetMsg(QStringLiteral("msgFNEX")), src);
    QString error;
    const QString folder = QFileInfo(it.target).path();
    // The target's folder is created through the journal first, and failing that fails the item.
    if (!MakeFoldersJournalled(folder, &error)) return Fail(error, folder);
    const bool takeAlong = it.kind == rkOtherFile || it.kind == rkOtherFolder;
    bool ok = false;
    // The link method links every kind, take-along folders included; take-along items are copied
    // even when moving, and RemoveTakenAlong removes their sources once every copy exists.
    if (o_.method == rsLink) {
      ok = MakeLinkJournalled(src, it.target, &error);
    } else if (it.kind == rkOtherFolder) {
      ok = CopyFolder(src, it.target, &error);
    } else if (o_.method == rsCopy || takeAlong) {
      // A file this run created is never replaced, whatever the overwrite switch says.
      const bool replace = it.replace && !created_.contains(it.target);
      ok = CopyFileJournalled(src, it.target, replace, &error);
      if (ok && takeAlong) taken_[src].copied++;
    } else {
      const bool replace = it.replace && !created_.contains(it.target);
      ok = MoveFileJournalled(src, it.target, replace, &error);
    }
    if (!ok) {
      // One failed copy keeps a take-along source in place.
      if (takeAlong) taken_[src].failed = true;
      return Fail(GetMsg(QStringLiteral("msgERR")) + QStringLiteral(" ") + error, src);
    }
    // Recorded so that no later item or folder copy of this run replaces it.
    created_.insert(it.target);
    r.log << src + QStringLiteral(" -> ") + it.target;
    ++r.ok;
    return true;
  }

  // Recreates src below target as QDirIterator walks it, without entering linked folders, and
  // recreates links as links. Example: src /a/Scans and target /m/Abba/Scans send /a/Scans/p/1.jpg
  // to /m/Abba/Scans/p/1.jpg. Stops at the first failure.
  bool CopyFolder(const QString& src, const QString& target, QString* error) {
    TTaken& t = taken_[src];
    bool ok = MakeFoldersJournalled(target, error);
    QDirIterator walk(src, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (ok && walk.hasNext()) {
      const QString from = walk.next();
      const QFileInfo info = walk.fileInfo();
      const QString to = target + from.mid(src.size());
      if (info.isDir() && !info.isSymLink()) {
        ok = MakeFoldersJournalled(to, error);
        continue;
      }
      QString dest = to;
      const bool exists = QFileInfo(to).exists() || QFileInfo(to).isSymLink();
      // An existing file is replaced only with overwrite and when this run did not make it;
      // otherwise the copy takes a numbered free name.
      const bool replace = exists && o_.overwrite && !created_.contains(to);
      if (exists && !replace)
        dest = NumberedFreeName(to, [](const QString& c) { return QFileInfo(c).exists() || QFileInfo(c).isSymLink(); });
      if (info.isSymLink()) {
        ok = MakeLinkJournalled(info.symLinkTarget(), dest, error);
      } else {
        ok = CopyFileJournalled(from, dest, replace, error);
      }
      if (ok) {
        created_.insert(dest);
        // The source files recorded here are the ones RemoveTakenAlong later deletes.
        t.files << from;
      }
    }
    // A folder counts as copied only when the whole walk succeeded.
    if (ok) t.copied++;
    return ok;
  }

  void RemoveTakenAlong() {
    for (auto& [src, t] : taken_) {
      // A source goes only when every planned copy was made and none failed.
      if (t.failed || t.copied != t.planned || t.planned == 0) continue;
      QString error;
      if (!QFileInfo(src).isDir()) {
        if (!RemoveListedFile(src, false, &error)) r.errors << error + u'\n' + src;
        continue;
      }
      t.files.removeDuplicates();  // a folder taken to two albums was copied out twice
      for (const QString& f : t.files)
        if (!RemoveListedFile(f, false, &error)) r.errors << error + u'\n' + f;
      // Only the files copied out are deleted, then the folders they emptied, deepest first and
      // without log lines; anything left keeps its folder.
      RemoveEmpty(src, true, false);
    }
  }

  // Deepest first; only folders that are really empty go (rmdir), never the root or a folder
  // holding it.
  void RemoveEmpty(const QString& folder, bool recurse, bool logIt = true) {
    const QFileInfo info(folder);
    // A linked folder is never entered or removed.
    if (!info.isDir() || info.isSymLink()) return;
    if (recurse) {
      const QFileInfoList subs = QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
      for (const QFileInfo& s : subs)
        if (!s.isSymLink() && (o_.subfolders || !logIt)) RemoveEmpty(s.absoluteFilePath(), true, logIt);
    }
    if (HoldsRoot(folder, o_.root)) return;
    // A folder that still holds anything stays.
    if (RemoveEmptyFolderJournalled(folder) && logIt) r.log << QStringLiteral("! Removed ") + folder;
  }

  const std::vector<TReItem>& plan_;
  const TRestructureOptions& o_;
  const TRestructureProgress& progress_;
  std::map<QString, TTaken> taken_;
  QSet<QString> created_;
};

}  // namespace

TRestructureResult SaveRestructure(const std::vector<TReItem>& plan, const TRestructureOptions& options,
                                   const QStringList& scanFolders, const TRestructureProgress& progress) {
  TRestructureResult result;
  // Nothing is done without an existing root folder.
  if (options.root.isEmpty() || !QFileInfo(options.root).isDir()) {
    result.rootError = GetMsg(QStringLiteral("msgINVD")) + QStringLiteral("\r\n") + options.root;
    return result;
  }
  // Joins a batch the caller already opened, otherwise opens and closes its own, so everything
  // this call changes falls in one journal batch.
  const bool own = !BatchActive();
  if (own) BeginBatch(QStringLiteral("Restructure"));
  TSaver saver(plan, options, progress);
  saver.Run(scanFolders);
  if (own) EndBatch();
  return std::move(saver.r);
}

}  // namespace zeb
