#pragma once
// The script editor window: edit, open and save a script of one kind, compile it and run it.
//
// The window knows nothing of the engine: the script host sets the hooks below (compile, run, stop)
// and the completion lists. File dialogs and the save question go through replaceable callbacks so
// that tests can answer them.
#include <QMainWindow>
#include <QMessageBox>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QWidget;

namespace zeb {

class TCodeEditor;
class TIniFile;

class TfrmScript : public QMainWindow {
  Q_OBJECT
 public:
  // mode: the script kind (1 tag, 2 online page, 3 restructure, 4 online album, 6 user variable).
  explicit TfrmScript(int mode = 1, QWidget* parent = nullptr);
  ~TfrmScript() override;

  // ---- hooks set by the script host ----
  // Compiles source; fills *messages with the compiler's messages, each possibly holding "(row:col)".
  std::function<bool(const QString& source, QStringList* messages)> compile;
  // Runs the script compiled last; on failure *error holds the run-time error text.
  std::function<bool(const QString& source, QString* error)> run;
  // Asks the running script to stop.
  std::function<void()> stop;
  // "Scan ( Edit panel )" (tag scripts only) and F1.
  std::function<void()> scan;
  std::function<void()> help;

  // ---- replaceable dialogs (default: the standard Qt dialogs) ----
  std::function<QString(const QString& filter, const QString& folder)> openFileName;
  std::function<QString(const QString& filter, const QString& suggested)> saveFileName;
  std::function<QMessageBox::StandardButton(const QString& question)> askSave;
  std::function<void(const QString& text)> showError;

  // Script kind, its file extension (without dot, empty for an unknown kind) and its caption.
  int Mode() const { return mode_; }
  static QString KindExtension(int mode);
  static QString KindCaption(int mode);

  // Folder of the script files; defaults to the program folder's "Scripts/".
  void SetScriptFolder(const QString& folder);
  QString ScriptFolder() const { return folder_; }

  // Declarations of the routines registered for the kind and of the members of gTag.
  void SetCompletions(const QStringList& routines, const QStringList& members);

  // Silent: compiles and runs without asking anything on close; messages of a failed compile go to
  // showError.
  void SetSilent(bool silent) { silent_ = silent; }
  bool Silent() const { return silent_; }

  // Loads the text (UTF-8; text that is not valid UTF-8 is read as Windows-1252), shows the file
  // name and clears the dirty flag. False when the file cannot be read.
  bool LoadFile(const QString& file);
  QString FileName() const { return fileName_; }
  bool Dirty() const;

  // Compiles the text and, with bExec, runs it; true when the compile succeeded.
  bool CompileScript(bool bExec);
  bool Running() const { return running_; }
  void StopScript();

  // Editor commands; each returns false when cancelled or failed.
  bool NewScript();
  bool OpenScript();
  bool SaveScript();
  bool SaveScriptAs();
  // Writes the text to file (UTF-8) through the safe writer and makes it the current file.
  bool SaveToFile(const QString& file);

  // Find and replace. Find searches from the cursor and wraps around once; the found text is
  // selected. ReplaceCurrent replaces the selection when it matches, then finds the next one.
  bool Find(const QString& text, bool caseSensitive = false, bool backwards = false);
  bool FindNext();  // F3: the last searched text again
  bool ReplaceCurrent(const QString& text, const QString& replacement, bool caseSensitive = false);
  int ReplaceAll(const QString& text, const QString& replacement, bool caseSensitive = false);
  void ShowFindBar(bool withReplace);
  bool FindBarVisible() const;
  bool ReplaceBarVisible() const;

  // Window position and size in section "Script" of the settings file.
  void LoadLayout(const TIniFile& ini);
  void SaveLayout(TIniFile& ini) const;

  TCodeEditor* Editor() const { return editor_; }
  QListWidget* Messages() const { return messages_; }
  QAction* StopAction() const { return actStop_; }
  QAction* RunAction() const { return actRun_; }
  QAction* CompileAction() const { return actCompile_; }
  QString PositionText() const;
  QString FileText() const;

  // Moves the cursor to the "(row:col)" a message holds; false when it holds none.
  bool GoToMessage(const QString& message);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildActions();
  void BuildFindBar();
  void AddMessage(const QString& text);
  bool ConfirmDiscard();
  void UpdateTitle();
  void UpdateStatus();
  void SetRunning(bool running);
  QString Filter() const;

  int mode_;
  bool silent_ = false;
  bool running_ = false;
  QString folder_;
  QString fileName_;
  QString lastFind_;
  bool lastFindCase_ = false;

  TCodeEditor* editor_;
  QListWidget* messages_;
  QLabel* fileLabel_;
  QLabel* positionLabel_;
  QLabel* modeLabel_;
  QWidget* findBar_;
  QLineEdit* findEdit_;
  QLineEdit* replaceEdit_;
  QCheckBox* caseBox_;
  QWidget* replaceRow_;
  QAction* actRun_ = nullptr;
  QAction* actCompile_ = nullptr;
  QAction* actStop_ = nullptr;
};

}  // namespace zeb
