#pragma once
// The library page: the tree (volumes and folders, the user's views, playlists, saved queries) on the
// left, the grid of the tracks meeting the selected node on the right, with the tree and grid filters,
// the search bar, the row limit, the totals bar and the back/forward history. The SQL lives in
// library/lib_tree, lib_query and lib_grid; this class builds the widgets and wires them.
#include <QWidget>

#include <functional>
#include <vector>

#include "library/lib_grid.h"
#include "library/lib_tree.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QScrollArea;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QSplitter;
class QTableView;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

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

  // ---- row commands of the grid (frm_lib_rows.cpp) ----
  // Shows the tracks whose column has value, captioned "caption:value", recorded in the history.
  void FindMoreOf(const QString& column, const QVariant& value, const QString& caption);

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

 private:
  enum TNodeKind { nkTop = 1, nkVolume, nkFolder, nkView, nkQuery, nkPlaylist };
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

  // ---- row commands: private members ----

  // ---- property pages: private members ----
  void BuildPropPages(QHBoxLayout* bar);
  TfrmLIBProps* props_ = nullptr;
  QCheckBox* chkProps_ = nullptr;
  QToolButton* btnOnline_ = nullptr;
  QScrollArea* propsScroll_ = nullptr;
  TWebSourcePage* web_ = nullptr;
};

}  // namespace zeb
