#pragma once
// The main window: menus, the four pages, the status bar of five panels, the folder tree, the
// window-layout keys, the first-idle work, the page switch, the keyboard commands that apply on
// every page and the cooperative cancellation of long tasks.
#include <QMainWindow>
#include <QPointer>

#include "app/ui/frm_log.h"
#include "workbench/working_list.h"
#include "workbench/tag_filter.h"
#include "workbench/workflow.h"
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QToolButton;
class QTreeView;
class QUrl;

namespace zeb {

class TEditGrid;
class TFreedb;
class TOnlinePanel;
class TTagFilterPanel;
class TQuickView;
class TScriptMenu;
class TTemplatePage;
class TWorkingListModel;


// Numbers of the long tasks that set TfrmMain::iCurrentTask.
enum TTaskNumber : int {
  taskNone = 0,
  taskScan = 1,
  taskApply = 2,
  taskUpdate = 3,
  taskBatch = 4,
  taskRestructure = 5,
  taskDuplicates = 6,
  taskOnline = 7,
  taskLibrary = 8,
  taskEncode = 9,
};

class TfrmMain : public QMainWindow, private IScanProgress {
  Q_OBJECT

 public:
  // folderArg: the first command-line argument when it names an existing folder (else empty).
  explicit TfrmMain(const QString& folderArg = QString(), QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Page indexes of the page control.
  enum TPage { pgEdit = 0, pgRestructure = 1, pgDuplicates = 2, pgLibrary = 3 };

  // State other windows read and write.
  int iCurrentTask = 0;
  // The CDDB client of the online look-ups; its progress shows in the status bar, Escape cancels it.
  TFreedb* Freedb() const { return freedb_; }
  bool bRestart = false;
  int iLastColumnPreset = -1;
  bool bApplyPresetToTagRow = false;
  int iCustomSort = -1;
  QString sCopyTagsFilename;
  int iGDefaultHeight = 0;
  int iGDefaultFHeight = 0;
  std::array<bool, 11> bOnlUpd{};   // artist, album, year, genre, track, title, composer, comment,
                                    // picture, credits, extra
  std::array<bool, 9> bOnlLock{};   // picture, comment, credits, extra, artist, album, year, genre, tracks

  // Enables (true) or disables (false) the pages, the left panel and the four main menus.
  void ED(bool enable);

  // Runs a long task on the interface thread: step(i) is called for i = 0..count-1 with pending
  // events processed after each; Esc (after "Abort operation ?") or stop sets iCurrentTask to 0
  // and ends the loop. Returns true when every item ran.
  bool RunLongTask(int task, int count, const std::function<void(int)>& step);
  // One turn of a long loop written by hand: processes pending events and says whether to go on.
  bool TaskContinues();

  void SetGridsAttributes();
  void SetPopMenusDefault();
  void SetTabVisibility();
  void PopulateGenreCombos();
  void PopulateUserVarMenu();

  void SetStatusText(int panel, const QString& text);
  QString StatusText(int panel) const;
  void SwitchPage(int index);
  int CurrentPage() const;
  QString SelectedFolder() const;
  bool SelectFolder(const QString& path);
  TfrmLog* LogWindow() const { return frmLog_; }
  QAction* MenuAction(const QString& objectName) const;

  // Asks the yes/no question of a long task's abort; tests replace it.
  std::function<bool(const QString& question)> confirmAbort;
  // Asks a yes/no question and a line of text; tests replace them.
  std::function<bool(const QString& question)> confirm;
  std::function<QString(const QString& prompt, const QString& current)> askText;
  // Shows the Info summary (a message box unless replaced).
  std::function<void(const QString& text)> showInfo;
  // Asks whether rows with unwritten changes may go; *dontAskAgain receives the box's check box
  // (a message box unless replaced).
  std::function<bool(const QString& question, bool* dontAskAgain)> confirmDiscard;
  // Before rows with changes made by hand or script are dropped (Exit, a scan, a folder change):
  // true when there are none among `which` (every row when empty), the question is switched off, or
  // the user agrees.
  bool DiscardModifiedRows(const std::function<bool(int row)>& which = {});
  // Help > Index: the help page shipped beside the program, opened in the desktop's browser
  // through openUrl; a missing page is reported through showMessage. Tests replace all three.
  QString helpFile;
  std::function<bool(const QUrl& url)> openUrl;
  std::function<void(const QString& text)> showMessage;

  // The Edit page.
  TWorkingList& WorkingList() { return *list_; }
  TTagFilterPanel* FilterPanel() const { return filterPanel_; }
  // Presets: a template preset into the templates; a column preset onto the grid (index into the
  // stored list); "Update column preset" saves the grid into the last applied one.
  bool ApplyTemplatePreset(int index);
  bool ApplyColumnPreset(int index);
  bool UpdateColumnPreset();
  // Told when the script editor is shown (tests drive it from here).
  std::function<void(class TfrmScript& editor)> scriptEditorShown;
  // The full tag editor and the properties of the current row (Ctrl+G, Ctrl+P, double-click by
  // griddialog), Tools > "Copy tag" and "Paste tag ...". tagWindowShown, when set, is told of each
  // window, shown without a modal loop, instead of it being run (tests drive it from there).
  void ShowTagEditorForRow();
  void ShowPropertiesForRow();
  // The same windows on a file of the library page, stepping through its grid.
  void ShowLibraryTagWindow(class ITagEditSource& source, bool properties);
  void CopyTag();
  void ShowPasteTag();
  std::function<void(class QDialog& window)> tagWindowShown;
  // The tag-script menu (Tools > Tag scripts): "Manage scripts...", then one entry per script.
  TScriptMenu* TagScriptMenu() const { return mnuTagScripts_; }
  // Opens the presets window of a module (1 templates, 4 rename formats, 6 favourites, 8 columns).
  void ManagePresets(int module);
  TWorkflow& Workflow() { return workflow_; }
  TEditGrid* Grid() const { return sgTags_; }
  TTemplatePage* TemplatePage() const { return tplPage_; }
  TQuickView* QuickView() const { return quickView_; }
  // F7: scans the selected folder into the working list.
  void ScanFolder();
  // F5: recomputes every processable row from its file with templates, rename format and workflow.
  void Apply();
  // F8 and the Sync, Delete and Info commands: runs batch job `job` on the processable rows, or on
  // row singleRow only. updMode (-1: the Update button's mode) sets the update mode for this run.
  bool RunBatchJob(int job, int singleRow = 0, int updMode = -1);
  // Edit menu "Undo last batch".
  void UndoBatch();
  // The Update button's mode (0 tags, 1 file names, 2 both).
  void SetUpdateMode(int mode);
  // F6: row mode on or off.
  void SetRowMode(bool on);
  bool RowMode() const { return selectMode_; }
  // Refreshes the quick view from the row (0: the current row) when it is the visible page, and
  // the details panel below the grid, which folds away while there is no row to describe.
  void UpdateDetails(int row = 0);
  // The online panel below the templates: hidden until the online switch turns it on, so that an
  // empty panel takes no room from the templates.
  void SetOnlinePanelVisible(bool on);
  // The "Online" switch: the online album panel instead of the templates; Apply then applies the
  // online album and Update writes its picture.
  void SetOnlineMode(bool on);
  bool OnlineMode() const;
  TOnlinePanel* OnlinePanel() const { return onlinePanel_; }
  TScriptMenu* AlbumScriptMenu() const { return mnuAlbumScripts_; }
  // Adds files (and the supported files of folders) to the list, as a drop does.
  void AddPaths(const QStringList& paths);
  // The folder tree's commands, also for tests.
  bool RenameFolder(const QString& folder, const QString& newName);
  QStringList FolderRenameChoices();
  void AddFavoriteFolder(const QString& folder);
  QStringList FavoriteFolders() const;
  void MakeRoot(const QString& folder);
  QString RootFolder() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildPages();
  void BuildStatusBar();
  void LayoutStatusBar();
  void RestoreLayout();
  void SaveLayout();
  void RestoreFolderTree(const QString& folderArg);
  void FirstIdle();
  void UpdateTitle();
  bool HandleKey(int key);
  TFreedb* freedb_ = nullptr;
  // The online album panel inside pnlOnline_, its switch and its album-script menu.
  void BuildOnlinePanel();
  void ApplyOnline();
  TOnlinePanel* onlinePanel_ = nullptr;
  QAction* acOnline_ = nullptr;
  TScriptMenu* mnuAlbumScripts_ = nullptr;
  void ShowFromTray();
  void OnFolderSelected();
  void BuildEditPage(QWidget* page);
  void BuildFolderMenu();
  void ShowFolderMenu(const QPoint& pos);
  void OnGridRow(int row);
  void OnGridActivated(int row);
  void AfterListChange();
  void BuildBatchCommands();
  void BuildTagEditCommands();
  void BuildPresetCommands();
  void BuildScriptCommands();
  // Tag scripts: the editor on a script (empty: a new one), and a run of the selected script.
  void OpenScriptEditor(class TScriptHost& host);
  void RunTagScript();
  void FillRenameFormats();
  // The "Current selection" entries of the grid: one row outside row mode, the selection in it.
  void RunOnSelection(int job, int updMode);
  // Layout keys of the Edit page kept in members: into the widgets (true) or back from them.
  void SyncEditSwitches(bool toWidgets);
  // Shows or folds away a pane of a splitter; height keeps its size while it is away.
  void ShowPane(QSplitter* split, QWidget* pane, bool on, int& height);
  // IScanProgress: status panels and Escape during a scan or Apply.
  void ScanStatus(int panel, const QString& text) override;
  bool ScanContinues() override;
  void ToggleLog();
  void About();
  void HelpIndex();
  void ExitRequested();
  // File > "Add files to library": the add dialog on the selected folder.
  void ShowLibraryAdd();
  QAction* AddAction(QMenu* menu, const QString& name, const QString& text, bool available = true);

  QTabWidget* pgcMain_ = nullptr;
  QSplitter* splMain_ = nullptr;      // folder tree | pages
  QWidget* pnlLeft_ = nullptr;
  QTreeView* tvFolders_ = nullptr;
  QFileSystemModel* fsModel_ = nullptr;
  QSplitter* splEdit_ = nullptr;      // grid area | right-hand edit panel
  QWidget* pnlEditRight_ = nullptr;
  QSplitter* splEditLeft_ = nullptr;  // tag filters over the grid, details below
  QWidget* pnlFilters_ = nullptr;
  QWidget* pnlDetails_ = nullptr;
  QSplitter* splRight_ = nullptr;     // edit panel: templates over the online panel
  QWidget* pnlOnline_ = nullptr;
  QWidget* pnlOnlineGrid_ = nullptr;
  QSplitter* splRest_ = nullptr;
  class TfrmRestructure* frmRestructure_ = nullptr;
  class TfrmDuplicates* frmDuplicates_ = nullptr;
  QSplitter* splDupt_ = nullptr;
  QComboBox* cbFileFormat_ = nullptr;
  QCheckBox* chkScanSub_ = nullptr;
  QCheckBox* chkAutoScan_ = nullptr;
  QLineEdit* edFileMask_ = nullptr;
  QCheckBox* chkRenameFormat_ = nullptr;
  QComboBox* cbRenameFormat_ = nullptr;
  // The commands of the options bar; the bar's extension menu lists them when the window is narrow.
  QAction* acRowMode_ = nullptr;
  QAction* acIgnoreCorrect_ = nullptr;
  QAction* acColumns_ = nullptr;
  QAction* acUpdate_ = nullptr;
  QAction* acScript_ = nullptr;
  QTabWidget* pgcEditRight_ = nullptr;
  QMenu* mnuFolders_ = nullptr;
  QMenu* mnuFavorites_ = nullptr;
  std::unique_ptr<TWorkingList> list_;
  TWorkingListModel* model_ = nullptr;
  TWorkflow workflow_;
  TTagFilter tagFilter_;
  TTagFilterPanel* filterPanel_ = nullptr;
  QToolButton* btnColumns_ = nullptr;
  QMenu* mnuColumnPresets_ = nullptr;
  TEditGrid* sgTags_ = nullptr;
  TTemplatePage* tplPage_ = nullptr;
  TQuickView* quickView_ = nullptr;
  qint64 lastEventsMs_ = 0;
  QMenu* mnuFile_ = nullptr;
  QMenu* mnuView_ = nullptr;
  QMenu* mnuTools_ = nullptr;
  QMenu* mnuHelp_ = nullptr;
  QMenu* mnuUserVars_ = nullptr;
  QMenu* mnuEdit_ = nullptr;
  TScriptMenu* mnuTagScripts_ = nullptr;
  QToolButton* btnScript_ = nullptr;
  QToolButton* btnUpdate_ = nullptr;
  std::array<QLabel*, 5> panels_{};
  QLabel* lblDetails_ = nullptr;
  // The heights the details and online panels come back with after they were folded away.
  int detailsHeight_ = 0, onlineHeight_ = 0;
  QPointer<TfrmLog> frmLog_;
  QSystemTrayIcon* tray_ = nullptr;
  QString selectedFolder_;  // the folder of the tree's selection, as the user or a restore chose it
  QStringList editOnlyActions_;
  QStringList libraryActions_;
  class TfrmLIB* frmLIB_ = nullptr;  // created with the library page's first showing

  // Values of the layout keys whose widgets come with later pages; kept so that they survive.
  int pageOnlServ_ = 0;
  bool gridSearch_ = false, gridSearchCurCol_ = false;
  bool plsAppend_ = false, autoSizePreview_ = false, selectMode_ = false, ignorePreview_ = false;
  int clrCoding_ = 0, updMode_ = 0;
  bool structCopy_ = false, structMove_ = true, structLink_ = false;
  bool methodFileId_ = false, methodCdId_ = false;
  int remoteSrv_ = 0, cdrom_ = 0;
  bool dblBuf_ = false;
  QString favFolders_;
  std::array<bool, 5> libPanels_{{true, true, true, true, true}};

  bool handlingKey_ = false;
  bool firstIdleDone_ = false;
  bool closing_ = false;
};

// The one main window of the running program (null before it exists and after it is gone).
TfrmMain* MainForm();

}  // namespace zeb
