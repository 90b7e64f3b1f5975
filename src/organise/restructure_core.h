#pragma once
// Restructure: rebuilding a folder tree from tag values, without widgets. A scan expands the level
// templates for every audio file into a scan list, a tree is built from the list (and may be edited),
// a plan turns the tree into source/target pairs checked against each other and the disk, and saving
// performs the plan as one journalled batch, so that undo puts every file back.
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace zeb {

class TUNItag;

enum TRestructureMethod : int { rsCopy = 0, rsMove = 1, rsLink = 2 };
enum TRestructureProcess : int { rpAll = 0, rpCorrect = 1, rpNA = 2 };

struct TRestructureOptions {
  QString root;              // target root folder
  QStringList levels;        // one template per folder level; empty ones are skipped
  int method = rsMove;
  bool caseSensitive = false;
  int process = rpAll;
  bool overwrite = false;
  bool removeEmpty = false;  // with rsMove only
  QString include;           // "Include other files...": masks separated by ";", "\name" for folders
  bool subfolders = true;    // walk the subfolders of the scanned folders
  bool useScript = false;
  QString scriptFile;        // a restructure script (.scu), run over the scan list
};

// ---- names and masks --------------------------------------------------------------------------------

// A folder-level value made safe as one folder name: illegal characters (the separators among them)
// replaced, trimmed, trailing points dropped. Empty when nothing usable is left (".", "..", points).
QString CleanLevelName(const QString& value);

// The "Include other files..." masks, sorted and without duplicates; masks that would take along
// audio files (or everything) are dropped and listed in *refused.
QStringList CheckMasks(const QString& include, QStringList* refused = nullptr);

// The templates a restructure script brings along: its home line (the first line, without "{" and
// "}", a leading "//" and surrounding blanks) may start with "!"; the rest of that line, cut at every
// "+", is then one template per level and replaces the page's own. *given tells whether it did.
QStringList ScriptHomeTemplates(const QString& scriptFile, bool* given);

// ---- scan -------------------------------------------------------------------------------------------

struct TScanLine {
  QString path;
  QStringList levels;
};

// The scan-list text of a line (what restructure scripts see): the quoted path, then for each level
// a vertical tab and the quoted value; and back.
QString ScanLineText(const TScanLine& line);
TScanLine ParseScanLine(const QString& text);

struct TRestructureScan {
  std::vector<TScanLine> lines;
  QStringList refusedMasks;
  int filesRead = 0;
  bool cancelled = false;
  QStringList scriptErrors;
};

// Progress of a scan or save: called per file; false stops the run after the current file.
using TRestructureProgress = std::function<bool(int done, int total, const QString& path)>;

// Scans the folders (or single files) of paths: every supported audio file gets a line with its
// expanded levels; then the files and folders matching the masks are added beside the audio files
// of their folder. filter, when given, rejects files (the tag is bound to the file). With a script
// whose home line holds templates, those templates are expanded instead of options.levels.
TRestructureScan ScanRestructure(const QStringList& paths, const TRestructureOptions& options, TUNItag& tag,
                                 const TRestructureProgress& progress = {},
                                 const std::function<bool(TUNItag&)>& filter = {});

// ---- target tree ------------------------------------------------------------------------------------

enum TReNodeKind : int { rkTop = 0, rkFolder, rkAudio, rkOtherFile, rkOtherFolder };

struct TReNode {
  QString text;  // a folder name, a source path, or the caption of a top node
  TReNodeKind kind = rkFolder;
  TReNode* parent = nullptr;
  std::vector<std::unique_ptr<TReNode>> children;
  bool IsLeaf() const { return kind == rkAudio || kind == rkOtherFile || kind == rkOtherFolder; }
};

class TRestructureTree {
 public:
  TRestructureTree();
  void Clear(const QString& root = QString());
  // Builds the tree from the scan list; caseSensitive decides whether "Beatles" and "BEATLES" are one
  // folder. masksGiven: leaves that are no audio files become other files or other folders.
  void Build(const std::vector<TScanLine>& lines, bool caseSensitive, bool masksGiven);
  void Sort();
  TReNode* Root() { return root_.get(); }
  TReNode* NA() { return na_.get(); }
  const TReNode* Root() const { return root_.get(); }
  const TReNode* NA() const { return na_.get(); }
  bool IsTop(const TReNode* n) const { return n == root_.get() || n == na_.get(); }
  int LeafCount() const;
  bool Empty() const { return root_->children.empty() && na_->children.empty(); }

  // Editing. Names are cleaned like level values; "." , ".." and empty names are refused (false with
  // *error). A folder name already present among the siblings is refused too.
  TReNode* NewFolder(TReNode* parent, const QString& name, QString* error = nullptr);
  bool RenameFolder(TReNode* node, const QString& name, QString* error = nullptr);
  // A node may be dropped on a folder or top node that is neither the node, its parent nor one of its
  // descendants; the top nodes themselves never move.
  bool CanDrop(const TReNode* node, const TReNode* target) const;
  bool Move(TReNode* node, TReNode* target);
  bool Remove(TReNode* node);

 private:
  std::unique_ptr<TReNode> root_, na_;
  bool caseSensitive_ = false;
};

// ---- plan and save ----------------------------------------------------------------------------------

enum TReItemState : int { riPlanned = 0, riSame, riRefused };

struct TReItem {
  QString source;
  QString target;   // empty when refused
  TReNodeKind kind = rkAudio;
  bool na = false;  // from the N/A branch
  int state = riPlanned;
  bool replace = false;  // an existing target that the user allowed to be replaced
  QString note;          // why refused, or that the name got a number
};

// The source/target pairs of the branches the options choose, in tree order. Every folder name is
// cleaned again; every target must lie inside the root. Targets are checked against each other
// (exactly, as the file system compares them): a second file for one target gets " (2)" ...; a
// target that exists already is replaced only with overwrite, otherwise the item is refused.
std::vector<TReItem> PlanRestructure(const TRestructureTree& tree, const TRestructureOptions& options);

struct TRestructureResult {
  int ok = 0, failed = 0, skipped = 0;
  bool cancelled = false;
  QStringList log;        // the steps ("source -> target"), and "! Removed folder"
  QStringList errors;     // failures, with the system's text and the path
  std::vector<int> itemResult;  // per plan item: 0 not done, 1 done, 2 failed, 3 nothing to do
  QString rootError;      // the root folder does not exist
};

// Performs the plan as one journalled batch ("Undo last batch" reverts it). Other files and folders
// taken along on a move are copied, and their sources removed only after every copy of them
// succeeded. scanFolders: where "Remove empty folders" starts. progress may stop the run between
// files; what was done stays done and every file is at its old or its new place.
TRestructureResult SaveRestructure(const std::vector<TReItem>& plan, const TRestructureOptions& options,
                                   const QStringList& scanFolders, const TRestructureProgress& progress = {});

}  // namespace zeb
