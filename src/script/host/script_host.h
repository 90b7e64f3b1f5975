#pragma once
// What the program registers into the script engine, and how scripts are compiled and run.
//
// Scripts live in ScriptFolder() as text files whose extension gives their kind. A TScriptHost is
// the editor's core for one open script: it holds the text, compiles it into its own engine with
// the routines of its kind and gTag, and runs the main block. The routines of a running script act
// on the process-wide run state (the working list's current row, the export buffers, the
// restructure lines, the user-variable result). Dialogs and window services come from
// ScriptDialogs(), which the GUI fills; without a callback a routine returns its default.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zeb {

class TScriptEngine;
class TUNItag;
class TWorkingList;

enum TScriptKind : int { skTag = 1, skOnlinePage = 2, skRestructure = 3, skOnlineAlbum = 4, skUserVar = 6 };

// ProgramFolder() + "Scripts/".
QString ScriptFolder();
// "sct", "sco", "scu", "scl", "scv"; empty for an unknown kind.
QString ScriptExtension(int kind);
// The file names (with extension, without folder) of the kind's scripts, sorted case-blind.
QStringList ListScripts(int kind);
// The menu position a stored selection stands for in a menu of count scripts after the two fixed
// items (kinds 1, 2, 4): values below 2 or beyond the list give 2. Kind 3: the index when it is in
// the list, else 0.
int SelectedScriptPosition(int kind, int stored, int count);
// The first line of text, trimmed, without "{", "}" and a leading "//", trimmed again.
QString ScriptDescription(const QString& text);
QString ScriptFileDescription(const QString& file);
// The value of NAME in the header block ("{?" ... "/?}") of text, every "%" replaced by search.
QString ScriptHeaderValue(const QString& text, const QString& name, const QString& search);

// Dialogs and window services; the GUI fills them.
struct TScriptDialogs {
  std::function<void(const QString& msg)> showMessage;
  std::function<QString(const QString& caption, const QString& prompt, const QString& def)> inputBox;
  // 0 Yes, 1 No, 2 Cancel, -1 otherwise (the default).
  std::function<int(const QString& msg, int dlgType, int buttons)> messageDlg;
  std::function<QString(const QString& filter, const QString& initialDir)> saveFileDialog;
  std::function<QString(const QString& filter, const QString& initialDir)> openFileDialog;
  std::function<void(const QString& text)> clipboardCopy;
  std::function<QString()> clipboardPaste;
  std::function<void(int panel, const QString& text)> setStatusText;
  std::function<QString(int panel)> getStatusText;
  // The folder selected in the folder tree (with a trailing "/"), and renaming it.
  std::function<QString()> currentTreeFolder;
  std::function<bool(const QString& newFolder)> renameTreeFolder;
  // The compiler messages of a silent run whose script did not compile.
  std::function<void(const QStringList& messages)> compileErrors;
  // Called now and then while a script runs, to keep the windows alive; true stops the script
  // (the user aborted the task).
  std::function<bool()> pollEvents;
  // Shows the editor of a non-silent open; it runs modally and returns when closed.
  std::function<void(class TScriptHost& host)> showEditor;
};
TScriptDialogs& ScriptDialogs();

// The state the routines of a running script work on (one run at a time).
struct TScriptRunState {
  // Tag scripts.
  TWorkingList* list = nullptr;
  bool bRowMode = false;
  std::function<bool(int row)> isSelected;
  int iRow = 0;          // the current row, 0 before tg_Init
  QString sSortText;     // tg_SortSave
  bool bExport = false;  // the export buffers exist
  QByteArray exMain, exSecondary;
  // Restructure scripts.
  QStringList* slLines = nullptr;
  int iLine = 0;
  bool bGroups = false;
  std::vector<std::pair<int, QString>> groups;  // size and level text of each run
  // User variables.
  QString sVarResult;
  // The tag gTag stands for.
  TUNItag* tag = nullptr;
  bool bOnlineWarned = false;
};
TScriptRunState& ScriptRunState();

// Registers everything scripts of kind see: the common routines, those of the kind, the class
// TUNItag and the variable gTag. Kind 0 registers the routines of every kind and "VAR_RESULT" (the
// process-wide user-variable engine). Returns the declarations the engine refused (none).
QStringList RegisterScriptRoutines(TScriptEngine& engine, int kind);
// Classes a higher layer adds to the scripts of every kind that may open windows (all but the
// user variables, kinds 6 and 0): the GUI installs the window classes scripts build dialogs with.
// RegisterScriptRoutines calls it last; an empty function removes it.
void SetScriptClassImports(std::function<void(TScriptEngine& engine, int kind)> fn);

class TScriptHost {
 public:
  // tag: what gTag stands for (the shared tag when null).
  explicit TScriptHost(int kind, TUNItag* tag = nullptr);
  ~TScriptHost();
  TScriptHost(const TScriptHost&) = delete;
  TScriptHost& operator=(const TScriptHost&) = delete;

  int Mode() const { return kind_; }
  TScriptEngine& Engine() { return *engine_; }

  // What the routines of a tag script walk.
  TWorkingList* list = nullptr;
  bool bRowMode = false;
  std::function<bool(int row)> isSelected;
  bool bSilent = false;

  // The script text and its file.
  bool LoadFile(const QString& sFile);
  void SetText(const QString& text) { text_ = text; bDirty = true; }
  QString Text() const { return text_; }
  QString FileName() const { return fileName_; }
  bool bDirty = false;
  // The restructure line list (kind 3); the caller keeps it.
  void SetStringList(QStringList* sl) { lines_ = sl; }

  // Compiles the text and, with bExec, runs its main block. True when it compiled.
  bool CompileScript(bool bExec);
  // The result pane's lines of the last compile; each line is also passed to onResult.
  const QStringList& Results() const { return results_; }
  std::function<void(const QString& line)> onResult;
  // ShowMessage and WriteLn texts when ScriptDialogs().showMessage is unset.
  std::function<void(const QString& text)> onOutput;
  // Row and column of the first compile error (0 when none).
  int ErrorRow() const { return errRow_; }
  int ErrorCol() const { return errCol_; }
  // Stops a running script (any thread).
  void Stop();
  bool Running() const { return running_; }

 private:
  void Add(const QString& line);
  void Prepare();
  void Unprepare();

  int kind_;
  TUNItag* tag_;
  std::unique_ptr<TScriptEngine> engine_;
  QString text_, fileName_;
  QStringList* lines_ = nullptr;
  QStringList results_;
  int errRow_ = 0, errCol_ = 0;
  bool running_ = false;
};

// Opens a script: a file that does not exist gives the message "File does not exist ?!", a line
// break and the path, and nothing runs. Silent: compiles and runs it without the editor; else the
// editor (ScriptDialogs().showEditor). list and sl are handed to the routines. True when it
// compiled (silent) or the editor was shown.
bool OpenScript(const QString& sFile, int kind, bool silent, QStringList* sl = nullptr, TWorkingList* list = nullptr);
// Runs the checked script of a kind's menu or list (its file name in the script folder) without the
// editor; none checked (an empty name): "Nothing to do!!".
bool RunSelectedScript(int kind, const QString& checked, TWorkingList* list = nullptr, QStringList* sl = nullptr);

// The user-variable scripts: every ".scv" file of the script folder that compiles, kept in
// gVars().vars_script_list and in the process-wide engine that runs them for "%@name%".
void LoadUserVariables();
// Runs the user variable name (any letter case) with gTag = tag; false when there is none.
bool RunUserVariable(const QString& name, TUNItag& tag, QString* result);
// First start with a new program folder: copies the scripts shipped in shippedFolder (the
// executable's "Scripts/") into ScriptFolder(). Nothing happens once ScriptFolder() exists, so
// the user's own scripts and changes are never replaced. Returns the number of files copied.
int SeedScriptFolder(const QString& shippedFolder);
// Installs the user-variable hook of the token engine and the start-up step that loads them.
void InstallScriptHost();
// Removes the hook and frees the user-variable engines.
void UninstallScriptHost();

}  // namespace zeb
