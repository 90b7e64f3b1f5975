#pragma once
// The library page: the tree (volumes and folders, the user's views, playlists, saved queries) on the
// left, the grid of the tracks meeting the selected node on the right, with the tree and grid filters,
// the search bar, the row limit, the totals bar and the back/forward history. The SQL lives in
// library/lib_tree, lib_query and lib_grid; this class builds the widgets and wires them.
#include <QWidget>

#include <functional>
#include <vector>

#include "library/lib_grid.h"
#include "library/lib_playlists.h"
#include "library/lib_tree.h"
#include "workbench/ui/tag_edit_source.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QHBoxLayout;
class QScrollArea;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

namespace zeb {

class TdmLIB;
class TfrmLIBProps;
class TWebSourcePage;
class IOnlineScriptTarget;

class TfrmLIB : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmLIB(TdmLIB& lib, QWidget* parent = nullptr);
  ~TfrmLIB() override;

  // Builds the tree: volumes, the active user views, playlists, queries; empties the grid.
  void RebuildTree();
  // Fetches the grid for the current conditions; records a history entry when bAddHist.
  bool RefreshGridData(const QString& sStatusText, bool bAddHist);
  void HistClickBackClick();
  void HistClickForthClick();
  void AdjustHistoryMenus();
  void UpdateTotalsInfo();
  // The captions from the top node (bIncludeRoot) or depth 1 down to the node; a volume or folder node
  // gives the folder's full path, its root taken from the stored volume.
  QString GetTreePath(QTreeWidgetItem* node, bool bSeparatorAfter, bool bIncludeRoot) const;
  void FillFilterLists();
  void ConfigureTree();
  // The query builder for a new query (-1) or the given one.
  void EditQuery(int id);
  // Asks the asking values of a query (the value dialog); false when cancelled. Replaceable by tests
  // and scripts; the default shows TfrmLIBQueryBuild.
  std::function<bool(TSavedQuery&)> askValues;

  TLibGridModel& Model() { return *model_; }
  QTreeWidget* Tree() const { return tree_; }
  QTableView* Grid() const { return grid_; }
  // The grid's current row (-1: none) and the selected rows in the order they were selected (the
  // current row alone when nothing is selected).
  int CurrentRow() const;
  QList<int> SelectedRows() const;
  // Bracket every command over the selected rows: before, the busy cursor, no row-change signals, the
  // selected and current tracks remembered; after, the set fetched again when bRefreshdata, the
  // remembered tracks still present selected again, the current row and the scroll position restored.
  void BeforeGridTask();
  void AfterGridTask(bool bRefreshdata);
  // The library commands of the main menu: 2 export (the grid as a playlist or table), 3 batch jobs,
  // 4 parse lists, 5 remove, 6 maintenance.
  void menuActions(int iAction);
  QString Caption() const { return caption_; }
  const TLibHistoryList& History() const { return history_; }

  TLibWhere sBasicWHERE, sTreeWHERE, sGridWHERE, sCurrentWHERE;
  int iTOPN = -1;
  bool bRandom = false;
  int iCurrentBranch = 0;
  bool bMakeTreeViewIdle = false;

 protected:
  void showEvent(QShowEvent* event) override;

 signals:
  // The visible way back while the other pages' tabs are hidden.
  void editPageRequested();
  // The main window's caption: the current grid's tree path or history caption.
  void captionChanged(const QString& caption);
  // The grid's current row changed (-1: no rows).
  void currentRowChanged(int row);

 public:
  // ---- playlists (frm_lib_playlists.cpp) ----
  // Play (or enqueue) the selected rows' files, in selection order, in the external player.
  void PlayRows(bool enqueue);
  // The playlist commands of the grid's menu ("Add to active Playlist", "Move to active Playlist",
  // "Delete from playlist only", play and enqueue).
  void AddPlaylistGridCommands(QMenu& menu);
  // The grid as a playlist or table file (menuActions 2).
  void ExportGrid();
  // The tree menu's playlist commands on the selected node: a new playlist (below the selected one),
  // its properties, its removal with every playlist below it, a playlist file imported into it.
  void NewPlaylist();
  void EditPlaylist();
  void DeletePlaylist();
  void ImportPlaylist();
  // The grid's playlist commands on the selected rows.
  void AddToActivePlaylist();
  void MoveToActivePlaylist();
  void DeleteFromPlaylist();
  // The active-playlist list filled again from the database; the active playlist stays when it still
  // exists.
  void FillPlaylistList();
  // The playlist the grid commands add to (-1: none), and choosing it.
  int ActivePlaylistId() const { return iActivePlsID; }
  void SetActivePlaylist(int id);
  const std::vector<TLibPlaylistItem>& PlaylistItems() const { return slPlaylists; }
  // The playlist node of that id in the tree (loaded nodes only), nullptr when none.
  QTreeWidgetItem* PlaylistNode(int id) const;

  // ---- row commands of the grid (frm_lib_rows.cpp) ----
  // Shows the tracks whose column has value, captioned "caption:value", recorded in the history.
  // column is a column of the track table ("art_id", "genre", "type" ...); the value is bound.
  void FindMoreOf(const QString& column, const QVariant& value, const QString& caption);
  // The grid's menu as the right click opens it (also for tests, without showing it).
  void BuildGridMenu(QMenu& menu);
  // The commands over the selected rows (the current row selected first). Each returns the number of
  // rows it did; the deletes ask msgLREM, favourite, rate and send ask msgLBTX unless noconfsimple.
  // Removes the selected rows; physically also their files (to the trash when the options say so),
  // after a question of its own naming the number of files and where they go.
  int DeleteRows(bool physically);
  int ToggleArtistFavorite();
  int RateRows(const QString& rating);
  int SendRowsToEdit();
  // The current row's folder in the desktop's file browser; its file in the main window's full tag
  // editor or properties (the tag-save hook on meanwhile). False when the file was not found.
  bool OpenRowFolder();
  bool FullTagEditRow(bool properties);
  // The ratings the "Rate" menu offers: xtra_rating of [General] in zeb.ini.
  static QStringList RatingChoices();
  // Hooks; the main window and tests set them. confirmRows asks a yes/no question, showRowMessage
  // shows a message, openRowUrl opens a folder, mainTaskRunning says whether the main window runs a
  // task (then "Send to edit" is disabled).
  std::function<bool(const QString& question)> confirmRows;
  std::function<void(const QString& text)> showRowMessage;
  std::function<bool(const QUrl& url)> openRowUrl;
  std::function<bool()> mainTaskRunning;
  // The files to add to the Edit page's working list.
  Q_SIGNAL void sendToEditRequested(const QStringList& files);
  // Open the full tag editor (properties false) or the properties window on source's file; the
  // source steps through the grid's rows and lives until the window is closed.
  Q_SIGNAL void tagWindowRequested(zeb::ITagEditSource* source, bool properties);

  // ---- property pages (frm_lib_props_link.cpp) ----
  // Every page marked not loaded: the next row change reloads them all.
  void ResetPropDisplay();
  // The visible page follows the current row again (after its track changed).
  void RefreshProps();
  // The pages beside the grid (shown or hidden by the "Properties" box of the bar), and the target of
  // the web-source scripts' album and artist routines while the library page is shown.
  TfrmLIBProps* PropPages() const { return props_; }
  IOnlineScriptTarget* PropsScriptTarget() const;
  // The web page above the grid ([main] online-down of lib.ini), made on first showing.
  void ShowWebPage(bool on);
  TWebSourcePage* WebPage() const { return web_; }

  // ---- library jobs (frm_lib_jobs.cpp) ----
  // Batch jobs, parse lists, remove, maintenance (menuActions 3 to 6).
  void RunJob(int iAction);
  // The jobs' commands of the grid's menu ("Modify key fields...").
  void AddJobGridCommands(QMenu& menu);
  // "Modify key fields..." for the selected rows.
  void ModifyKeyFields();
  // Called with each job window before it is shown (tests answer its questions here).
  std::function<void(QDialog& window)> jobWindowShown;

 private:
  enum TNodeKind { nkTop = 1, nkVolume, nkFolder, nkView, nkQuery, nkPlaylist };
  // The data of a tree node (column 0).
  enum TRole { roleKind = Qt::UserRole + 1, roleId, rolePath, roleView, roleFilled, roleParentId };
  void BuildWidgets();
  void ExpandNode(QTreeWidgetItem* item);
  void SelectNode(QTreeWidgetItem* item);
  bool NodeCondition(QTreeWidgetItem* item, TLibWhere* where);
  bool QueryCondition(int id, TLibWhere* where, int* top, bool* random);
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& caption, int kind, bool children);
  int BranchOf(QTreeWidgetItem* item) const;
  QStringList ViewValues(QTreeWidgetItem* item) const;
  void ApplyTreeFilter();
  void ApplyGridFilter();
  void RestoreHistory(const TLibHistory* h);
  void SetStatus(const QString& text);
  void ShowColumnsMenu();
  void SaveColumnPreset();
  void ApplyColumnPreset(int index);
  void TreeMenu(const QPoint& pos);

  TdmLIB& lib_;
  TLibGridModel* model_;
  TLibHistoryList history_;
  std::vector<TLIBTreeUserViews> views_;
  std::vector<TSavedQuery> treeFilters_, gridFilters_;
  QString caption_;

  QTreeWidget* tree_;
  QTableView* grid_;
  QSplitter* split_;
  QToolButton *btnBack_, *btnForward_, *btnClearHist_, *btnRefresh_, *btnEdit_, *btnConfigTree_, *btnQuery_,
      *btnColumns_;
  QMenu *mnuBack_, *mnuForward_;
  QCheckBox *chkTreeFilter_, *chkGridFilter_, *chkSubfolders_, *chkRandom_;
  QComboBox *cbTreeFilter_, *cbGridFilter_;
  QSpinBox* spTopN_;
  QLineEdit* edSearch_;
  QLabel *lblTotals_, *lblStatus_;
  // BeforeGridTask's memory.
  QList<qint64> taskSelected_;
  qint64 taskCurrent_ = -1;
  int taskScroll_ = 0;
  bool taskSignalsBlocked_ = false;

  // ---- playlists: private members ----
  friend class TLibPlaylistDropFilter;
  int PlaylistBranch() const { return int(views_.size()) + 1; }
  int SelectedPlaylistId() const;
  void BuildPlaylistWidgets(QHBoxLayout* bar);
  void ExpandPlaylistNode(QTreeWidgetItem* item);
  bool PlaylistNodeCondition(QTreeWidgetItem* item, TLibWhere* where);
  void AddPlaylistTreeCommands(QMenu& menu, QTreeWidgetItem* item);
  // Drags over the tree: playlist nodes moved, grid rows added to a playlist. True when handled.
  bool PlaylistDragEvent(QEvent* event);
  void MovePlaylistNode(QTreeWidgetItem* node, QTreeWidgetItem* target);
  // Asks msgId's question unless noconfsimple is on (the same question hook as the row commands).
  bool AskSimple(const QString& msgId);
  // The active playlist into *active when there is one and rows are selected; else "Nothing to do!!".
  bool ActivePlaylistForSelection(TLibPlaylist* active);
  // Runs task (its result: rows done, negative with *error on failure) inside BeforeGridTask /
  // AfterGridTask(refresh) with status shown; a failure is shown. Returns the task's result.
  int PlaylistTask(const QString& status, bool refresh, const std::function<int(QString*)>& task);
  QList<qint64> SelectedTrackIds() const;
  int iActivePlsID = -1;
  std::vector<TLibPlaylistItem> slPlaylists;
  QComboBox* cbPlaylists_ = nullptr;
  QCheckBox* chkSubplaylists_ = nullptr;
  // A collapsed playlist node a drag rests on opens after a moment.
  QTimer* plsHoverTimer_ = nullptr;
  QTreeWidgetItem* plsHover_ = nullptr;
  QPoint plsHoverPos_;

  // ---- row commands: private members ----
  void BuildRowCommands();
  void GridMenu(const QPoint& pos);
  void SelectOnlyCurrentRow();
  bool RowConfirmed(const QString& question);
  void RowMessage(const QString& text);
  QString MissingFileText(int row) const;

  // ---- property pages: private members ----
  void BuildPropPages(QHBoxLayout* bar);
  TfrmLIBProps* props_ = nullptr;
  QCheckBox* chkProps_ = nullptr;
  QToolButton* btnOnline_ = nullptr;
  QScrollArea* propsScroll_ = nullptr;
  TWebSourcePage* web_ = nullptr;
};

// The question "Physically delete" asks: the number of files and whether they go to the trash.
QString PhysicalDeleteQuestion(int files, bool toTrash);

}  // namespace zeb
