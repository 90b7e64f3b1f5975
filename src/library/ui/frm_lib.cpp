/*
 * The library page: a tree on the left with volumes and folders, user views, playlists and saved
 * queries, and a grid of track rows on the right fed by TLibGridModel. Selecting a tree node turns
 * it into a TLibWhere through NodeCondition. RefreshGridData then combines that condition with the
 * grid filter, the row limit and the random pick, hands it to the model, and can record it in the
 * history that Back and Forward replay. Tree children are fetched the first time a node expands,
 * and the tree filter's condition narrows the user-view nodes. BeforeGridTask and AfterGridTask
 * bracket grid work and keep the selection by track id across a refetch.
 */
#include "library/ui/frm_lib.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSpinBox>
#include <QSplitter>
#include <QScrollBar>
#include <QSet>
#include <QSqlQuery>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"
#include "library/ui/frm_lib_config_tree.h"
#include "library/ui/frm_lib_query.h"
#include "workbench/presets.h"

namespace zeb {

namespace {

// The tooltip falls back to the caption when none is given.
QToolButton* ToolButton(const char* name, const QString& text, const QString& tip = QString()) {
  auto* b = new QToolButton;
  b->setObjectName(QLatin1String(name));
  b->setText(text);
  b->setToolTip(tip.isEmpty() ? text : tip);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

}  // namespace

TfrmLIB::TfrmLIB(TdmLIB& lib, QWidget* parent) : QWidget(parent), lib_(lib) {
  setObjectName(QStringLiteral("frmLIB"));
  model_ = new TLibGridModel(lib_, this);
  // A replaceable hook that QueryCondition calls so the user can fill in a saved query's prompts;
  // when it is empty, queries run without prompting.
  askValues = [this](TSavedQuery& q) { return TfrmLIBQueryBuild::AskValues(lib_, q, this); };
  BuildWidgets();
  BuildRowCommands();
  FillFilterLists();
  RebuildTree();
}

TfrmLIB::~TfrmLIB() = default;

void TfrmLIB::BuildWidgets() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  // Two rows above the tree and grid: the commands, then the switches (so the page fits 1000 pixels).
  auto* commands = new QHBoxLayout;
  auto* bar = new QHBoxLayout;
  btnEdit_ = ToolButton("btnEditPage", QStringLiteral("\u2190 ") + ExpandPlaceholders(QStringLiteral("_fld_EDIT_")),
                        QStringLiteral("Back to the Edit page"));
  btnBack_ = ToolButton("btnHistBack", QStringLiteral("Back"));
  btnForward_ = ToolButton("btnHistForth", QStringLiteral("Forward"));
  mnuBack_ = new QMenu(btnBack_);
  mnuForward_ = new QMenu(btnForward_);
  btnBack_->setMenu(mnuBack_);
  btnForward_->setMenu(mnuForward_);
  btnBack_->setPopupMode(QToolButton::MenuButtonPopup);
  btnForward_->setPopupMode(QToolButton::MenuButtonPopup);
  btnClearHist_ = ToolButton("btnHistClear", QStringLiteral("Clear history"));
  btnRefresh_ = ToolButton("btnRefresh", QStringLiteral("Refresh"));
  btnConfigTree_ = ToolButton("btnConfigTree", QStringLiteral("Configure Tree"));
  btnQuery_ = ToolButton("btnQueryBuilder", QStringLiteral("Query builder"));
  btnColumns_ = ToolButton("btnColumns", ExpandPlaceholders(QStringLiteral("_fld_columns_")));
  for (QToolButton* b : {btnEdit_, btnBack_, btnForward_, btnClearHist_, btnRefresh_, btnConfigTree_, btnQuery_, btnColumns_})
    commands->addWidget(b);
  commands->addStretch(1);
  layout->addLayout(commands);
  chkSubfolders_ = new QCheckBox(QStringLiteral("Volume Subfolders"));
  chkSubfolders_->setObjectName(QStringLiteral("chkSubfolders"));
  chkSubfolders_->setChecked(LibIni().ReadBool(QStringLiteral("main"), QStringLiteral("subfolders"), true));
  bar->addWidget(chkSubfolders_);
  bar->addStretch(1);
  layout->addLayout(bar);

  split_ = new QSplitter(Qt::Horizontal);
  split_->setObjectName(QStringLiteral("splLib"));
  auto* left = new QWidget;
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  auto* treeFilter = new QHBoxLayout;
  chkTreeFilter_ = new QCheckBox(QStringLiteral("Tree filter"));
  chkTreeFilter_->setObjectName(QStringLiteral("chkTreeFilter"));
  cbTreeFilter_ = new QComboBox;
  cbTreeFilter_->setObjectName(QStringLiteral("cbTreeFilter"));
  cbTreeFilter_->setMinimumContentsLength(8);
  cbTreeFilter_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  treeFilter->addWidget(chkTreeFilter_);
  treeFilter->addWidget(cbTreeFilter_, 1);
  leftLayout->addLayout(treeFilter);
  tree_ = new QTreeWidget;
  tree_->setObjectName(QStringLiteral("tvLib"));
  tree_->setHeaderHidden(true);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  leftLayout->addWidget(tree_, 1);
  split_->addWidget(left);

  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  auto* gridBar = new QHBoxLayout;
  chkGridFilter_ = new QCheckBox(QStringLiteral("Grid filter"));
  chkGridFilter_->setObjectName(QStringLiteral("chkGridFilter"));
  cbGridFilter_ = new QComboBox;
  cbGridFilter_->setObjectName(QStringLiteral("cbGridFilter"));
  cbGridFilter_->setMinimumContentsLength(8);
  cbGridFilter_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  gridBar->addWidget(chkGridFilter_);
  gridBar->addWidget(cbGridFilter_, 1);
  gridBar->addSpacing(12);
  gridBar->addWidget(new QLabel(QStringLiteral("Search")));
  edSearch_ = new QLineEdit;
  edSearch_->setObjectName(QStringLiteral("edSearch"));
  edSearch_->setClearButtonEnabled(true);
  edSearch_->setMinimumWidth(80);
  edSearch_->setVisible(LibIni().ReadBool(QStringLiteral("main"), QStringLiteral("gsearch_vis"), true));
  gridBar->addWidget(edSearch_, 2);
  gridBar->addSpacing(8);
  gridBar->addWidget(new QLabel(QStringLiteral("Top")));
  spTopN_ = new QSpinBox;
  spTopN_->setObjectName(QStringLiteral("spTopN"));
  spTopN_->setRange(0, 1000000);
  spTopN_->setSpecialValueText(QStringLiteral("all"));
  gridBar->addWidget(spTopN_);
  chkRandom_ = new QCheckBox(QStringLiteral("Random"));
  chkRandom_->setObjectName(QStringLiteral("chkRandom"));
  gridBar->addWidget(chkRandom_);
  rightLayout->addLayout(gridBar);
  grid_ = new QTableView;
  grid_->setObjectName(QStringLiteral("grdLib"));
  grid_->setModel(model_);
  grid_->setSortingEnabled(true);
  // No column starts marked as sorted, so rows first appear in the order the model delivers them.
  grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 4);
  grid_->horizontalHeader()->setSectionsMovable(true);
  // The grid stays disabled until a query returns rows.
  grid_->setEnabled(false);
  rightLayout->addWidget(grid_, 1);
  auto* foot = new QHBoxLayout;
  lblStatus_ = new QLabel;
  lblStatus_->setObjectName(QStringLiteral("lblLibStatus"));
  lblTotals_ = new QLabel;
  lblTotals_->setObjectName(QStringLiteral("lblTotals"));
  lblTotals_->setVisible(LibIni().ReadBool(QStringLiteral("main"), QStringLiteral("prop_vis_totals"), true));
  foot->addWidget(lblStatus_, 1);
  foot->addWidget(lblTotals_);
  rightLayout->addLayout(foot);
  split_->addWidget(right);
  split_->setStretchFactor(1, 1);
  // The stretch factor lets only the grid side grow when the page is resized.
  split_->setSizes({240, 760});
  layout->addWidget(split_, 1);
  // BuildPropPages and BuildPlaylistWidgets put their controls on the switches row.
  BuildPropPages(bar);

  connect(btnEdit_, &QToolButton::clicked, this, &TfrmLIB::editPageRequested);
  connect(btnBack_, &QToolButton::clicked, this, &TfrmLIB::HistClickBackClick);
  connect(btnForward_, &QToolButton::clicked, this, &TfrmLIB::HistClickForthClick);
  connect(btnClearHist_, &QToolButton::clicked, this, [this] {
    history_.Clear();
    AdjustHistoryMenus();
  });
  connect(btnRefresh_, &QToolButton::clicked, this, [this] {
    // A selected child node is run again from scratch, so a query may prompt anew. Otherwise,
    // including for a top-level node, the grid's current query is repeated without a new history
    // entry.
    QTreeWidgetItem* item = tree_->currentItem();
    if (item && item->parent()) SelectNode(item);
    else if (model_->Active()) RefreshGridData(caption_, false);
  });
  connect(btnConfigTree_, &QToolButton::clicked, this, &TfrmLIB::ConfigureTree);
  connect(btnQuery_, &QToolButton::clicked, this, [this] { EditQuery(-1); });
  connect(btnColumns_, &QToolButton::clicked, this, &TfrmLIB::ShowColumnsMenu);
  connect(tree_, &QTreeWidget::itemExpanded, this, &TfrmLIB::ExpandNode);
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // TreeMenu sets bMakeTreeViewIdle while it makes the right-clicked item current, so opening a
    // context menu does not load the grid.
    if (!bMakeTreeViewIdle && item) SelectNode(item);
  });
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // A double-click runs a query node again even when it is already current, when
    // currentItemChanged would not fire.
    if (item->data(0, roleKind).toInt() == nkQuery) SelectNode(item);
  });
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, &TfrmLIB::TreeMenu);
  // The choices are kept as they are made: the page lives as long as the main window.
  connect(chkSubfolders_, &QCheckBox::toggled, this,
          [](bool on) { LibIni().WriteBool(QStringLiteral("main"), QStringLiteral("subfolders"), on); });
  connect(cbTreeFilter_, &QComboBox::activated, this,
          [](int i) { LibIni().WriteInteger(QStringLiteral("main"), QStringLiteral("tree-filter-idx"), i); });
  connect(cbGridFilter_, &QComboBox::activated, this,
          [](int i) { LibIni().WriteInteger(QStringLiteral("main"), QStringLiteral("grid-filter-idx"), i); });
  connect(chkTreeFilter_, &QCheckBox::toggled, this, &TfrmLIB::ApplyTreeFilter);
  connect(cbTreeFilter_, &QComboBox::currentIndexChanged, this, [this] {
    if (chkTreeFilter_->isChecked()) ApplyTreeFilter();
  });
  connect(chkGridFilter_, &QCheckBox::toggled, this, &TfrmLIB::ApplyGridFilter);
  connect(cbGridFilter_, &QComboBox::currentIndexChanged, this, [this] {
    if (chkGridFilter_->isChecked()) ApplyGridFilter();
  });
  connect(edSearch_, &QLineEdit::textChanged, this, [this](const QString& text) {
    QString error;
    // The model reports a search it cannot use through the status line; the totals follow the
    // search either way.
    if (!model_->SetSearch(text, &error)) SetStatus(error);
    UpdateTotalsInfo();
  });
  // The row limit and the random pick apply to the grid shown as soon as they change.
  auto applyLimit = [this] {
    if (model_->Active()) RefreshGridData(caption_, false);
  };
  connect(spTopN_, &QSpinBox::valueChanged, this, applyLimit);
  connect(chkRandom_, &QCheckBox::toggled, this, applyLimit);
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    // After any reset, an empty grid is disabled and listeners are told there is no current row
    // (-1).
    grid_->setEnabled(model_->rowCount() > 0);
    if (model_->rowCount() == 0) emit currentRowChanged(-1);
  });
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { emit currentRowChanged(current.isValid() ? current.row() : -1); });
  BuildPlaylistWidgets(bar);
  AdjustHistoryMenus();
}

void TfrmLIB::SetStatus(const QString& text) { lblStatus_->setText(text); }

int TfrmLIB::CurrentRow() const {
  const QModelIndex i = grid_->currentIndex();
  return i.isValid() ? i.row() : -1;
}

// A row covered by overlapping ranges is listed once. With no selection, the current row alone is
// returned; the result is empty when there is neither.
QList<int> TfrmLIB::SelectedRows() const {
  QList<int> rows;
  QSet<int> seen;
  // The selection's ranges in the order they were made; rows of one range top to bottom.
  for (const QItemSelectionRange& r : grid_->selectionModel()->selection())
    for (int row = r.top(); row <= r.bottom(); ++row) {
      const qsizetype before = seen.size();
      seen.insert(row);
      // A changed set size means the row was new, which saves a separate lookup.
      if (seen.size() != before) rows << row;
    }
  if (rows.isEmpty() && CurrentRow() >= 0) rows << CurrentRow();
  return rows;
}

// Remembers the selected and current rows by track id rather than row number, since a refetch may
// reorder or drop rows. It also stores the scroll position, blocks this widget's signals and stops
// grid painting; AfterGridTask must follow to undo all of this and restore the cursor.
void TfrmLIB::BeforeGridTask() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  taskSelected_.clear();
  for (int row : SelectedRows()) taskSelected_ << model_->TrackId(row);
  taskCurrent_ = model_->TrackId(CurrentRow());
  taskScroll_ = grid_->verticalScrollBar()->value();
  // The earlier block state is kept so AfterGridTask restores it rather than always unblocking.
  taskSignalsBlocked_ = signalsBlocked();
  blockSignals(true);
  grid_->setUpdatesEnabled(false);
}

void TfrmLIB::AfterGridTask(bool bRefreshdata) {
  if (bRefreshdata) {
    QString error;
    if (!model_->Refetch(&error)) SetStatus(error);
  }
  grid_->setUpdatesEnabled(true);
  grid_->clearSelection();
  // One pass over the rows finds the first row of each remembered track and the current one; runs of
  // adjacent rows become one range.
  QSet<qint64> wanted(taskSelected_.begin(), taskSelected_.end());
  QItemSelection selection;
  const int lastColumn = model_->columnCount() - 1;
  int current = -1, runFirst = -1, runLast = -2;
  auto flush = [&] {
    if (runFirst >= 0) selection.select(model_->index(runFirst, 0), model_->index(runLast, lastColumn));
  };
  // The loop stops early once every wanted id is found and the current row is known. For example,
  // wanted tracks at rows 3, 4, 5 and 9: row 3 starts a run (runLast is -2), rows 4 and 5 extend
  // it, and row 9 is not 6, so 3–5 is flushed and 9 starts a new run, which the flush after the
  // loop adds.
  for (int row = 0, rows = model_->rowCount(); row < rows && (!wanted.isEmpty() || current < 0); ++row) {
    const qint64 id = model_->TrackId(row);
    if (current < 0 && id == taskCurrent_) current = row;
    // Removing the id means a track shown on several rows is reselected only on its first row.
    if (!wanted.remove(id)) continue;
    if (row != runLast + 1) {
      flush();
      runFirst = row;
    }
    runLast = row;
  }
  flush();
  // NoUpdate moves the current index without disturbing the selection built above.
  if (current >= 0) grid_->selectionModel()->setCurrentIndex(model_->index(current, 0), QItemSelectionModel::NoUpdate);
  grid_->selectionModel()->select(selection, QItemSelectionModel::Select);
  grid_->verticalScrollBar()->setValue(taskScroll_);
  // Signals are unblocked again before the emit below, so currentRowChanged reaches its listeners.
  blockSignals(taskSignalsBlocked_);
  grid_->setEnabled(model_->rowCount() > 0);
  UpdateTotalsInfo();
  QApplication::restoreOverrideCursor();
  emit currentRowChanged(CurrentRow());
}

// Action 2 exports, and 3 to 6 pass their number on to RunJob; any other value is ignored.
void TfrmLIB::menuActions(int iAction) {
  if (iAction == 2) ExportGrid();
  else if (iAction >= 3 && iAction <= 6) RunJob(iAction);
}

void TfrmLIB::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The tree is where a visit starts: the arrow keys walk it at once.
  tree_->setFocus();
}

// The children flag only sets the expand arrow; the content is filled later by ExpandNode.
QTreeWidgetItem* TfrmLIB::AddNode(QTreeWidgetItem* parent, const QString& caption, int kind, bool children) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
  item->setText(0, caption);
  item->setData(0, roleKind, kind);
  item->setChildIndicatorPolicy(children ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
  // Only playlists are dragged (moved below another playlist).
  if (kind != nkPlaylist) item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
  return item;
}

// The top-level order is fixed: volumes at index 0, one node per user view, then playlists, then
// queries last. BranchOf, ExpandNode and NodeCondition rely on these indices. The grid is emptied
// too, because the node it came from is gone.
void TfrmLIB::RebuildTree() {
  // Blocked so that clearing does not send currentItemChanged to SelectNode for items being
  // deleted.
  const QSignalBlocker block(tree_);
  tree_->clear();
  views_ = LoadTreeViews(LibIni());
  AddNode(nullptr, GetMsg(QStringLiteral("msgLVOL")), nkTop, true);
  for (const TLIBTreeUserViews& v : views_) AddNode(nullptr, v.sLabel, nkTop, true);
  AddNode(nullptr, GetMsg(QStringLiteral("msgLPLS")), nkTop, true);
  AddNode(nullptr, GetMsg(QStringLiteral("msgLQRY")), nkTop, true);
  model_->Clear();
  grid_->setEnabled(false);
  UpdateTotalsInfo();
}

int TfrmLIB::BranchOf(QTreeWidgetItem* item) const {
  while (item && item->parent()) item = item->parent();
  // -1 for a null item.
  return item ? tree_->indexOfTopLevelItem(item) : -1;
}

// Captions from the top-level node's child down to the item, the top-level caption left out. For
// example, item "B" under "A" in a view gives ["A", "B"].
QStringList TfrmLIB::ViewValues(QTreeWidgetItem* item) const {
  QStringList values;
  for (; item && item->parent(); item = item->parent()) values.prepend(item->text(0));
  return values;
}

void TfrmLIB::ExpandNode(QTreeWidgetItem* item) {
  // Each node is filled once; EditQuery clears roleFilled to force a refill. Existing children are
  // dropped first.
  if (item->data(0, roleFilled).toBool()) return;
  item->setData(0, roleFilled, true);
  SetStatus(GetMsg(QStringLiteral("msgLPTR")));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QSignalBlocker block(tree_);
  qDeleteAll(item->takeChildren());
  const int branch = BranchOf(item);
  const int views = int(views_.size());
  const int kind = item->data(0, roleKind).toInt();
  if (branch == 0) {
    if (kind == nkTop) {
      // A format for volume captions, "[%1]" unless set.
      const QString label = LibIni().ReadString(QStringLiteral("Misc"), QStringLiteral("vollabel"), QStringLiteral("[%1]"));
      for (const TLibTreeChild& c : VolumeNodes(lib_, label)) {
        QTreeWidgetItem* n = AddNode(item, c.caption, nkVolume, true);
        n->setData(0, roleId, c.id);
        n->setData(0, rolePath, QString());
      }
    } else {
      for (const TLibTreeChild& c : FolderNodes(lib_, item->data(0, roleId).toInt(), item->data(0, rolePath).toString())) {
        QTreeWidgetItem* n = AddNode(item, c.caption, nkFolder, true);
        n->setData(0, roleId, c.id);
        n->setData(0, rolePath, c.path);
      }
    }
  } else if (branch >= 1 && branch <= views) {
    const TLIBTreeUserViews& view = views_[std::size_t(branch - 1)];
    const QStringList values = ViewValues(item);
    QString error;
    for (const QString& caption : UserViewNodes(lib_, view, values, sTreeWHERE, &error))
      AddNode(item, caption, nkView, values.size() + 1 < view.asLevels.size());
    if (!error.isEmpty()) QMessageBox::warning(this, windowTitle(), error);
  } else if (branch == views + 2) {
    for (const TLibTreeChild& c : QueryNodes(lib_)) {
      QTreeWidgetItem* n = AddNode(item, c.caption, nkQuery, false);
      n->setData(0, roleId, c.id);
      // The tooltip is built from two bits of the query's kind.
      n->setToolTip(0, QStringLiteral("%1%2").arg(c.kind & 2 ? QStringLiteral("random ") : QString(),
                                                 c.kind & 4 ? QStringLiteral("asks values") : QString()));
    }
  } else if (branch == views + 1) {
    ExpandPlaylistNode(item);
  }
  // An expansion that finds nothing removes the arrow.
  if (item->childCount() == 0) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  QApplication::restoreOverrideCursor();
  SetStatus(GetMsg(QStringLiteral("msgIDLE")));
}

// Volume and folder nodes give a file-system path: the stored root plus the stored path below it.
// Other nodes join captions with '/'. For example, root "/mnt/m/" and path "Rock/" give
// "/mnt/m/Rock" without the separator. The size > 1 test keeps a lone "/".
QString TfrmLIB::GetTreePath(QTreeWidgetItem* node, bool bSeparatorAfter, bool bIncludeRoot) const {
  if (!node) return QString();
  const int kind = node->data(0, roleKind).toInt();
  if (kind == nkVolume || kind == nkFolder) {
    // The volume's stored root, not its caption: a mount point may hold blanks.
    QString path = VolumeRoot(lib_, node->data(0, roleId).toInt()) + node->data(0, rolePath).toString();
    if (!bSeparatorAfter && path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    // The prefix is the caption of the volumes branch, the first top-level node.
    return bIncludeRoot ? tree_->topLevelItem(0)->text(0) + u'/' + path : path;
  }
  QStringList parts;
  for (QTreeWidgetItem* i = node; i; i = i->parent())
    if (i->parent() || bIncludeRoot) parts.prepend(i->text(0));
  QString path = parts.join(u'/');
  if (bSeparatorAfter) path += u'/';
  return path;
}

// Returns false without touching the outputs when the query cannot be loaded, the prompts are
// cancelled or the condition fails (with a warning shown). top is -1 when the query sets no limit.
bool TfrmLIB::QueryCondition(int id, TLibWhere* where, int* top, bool* random) {
  TSavedQuery q;
  if (!LoadSavedQuery(lib_, id, &q)) return false;
  if (askValues && !askValues(q)) return false;
  const TQueryFilter f = BuildQueryCondition(q.lines);
  if (!f.ok) {
    QMessageBox::warning(this, q.name, f.error);
    return false;
  }
  *where = f.where;
  if (top) *top = q.is_limit ? q.topn : -1;
  if (random) *random = q.is_limit && q.is_random;
  return true;
}

bool TfrmLIB::NodeCondition(QTreeWidgetItem* item, TLibWhere* where) {
  const int kind = item->data(0, roleKind).toInt();
  // Reset first, so only a query node carries its own limit; SelectNode puts the old values back
  // if this fails.
  iTOPN = -1;
  bRandom = false;
  switch (kind) {
    case nkVolume:
    case nkFolder:
      *where = FolderCondition(item->data(0, roleId).toInt(), item->data(0, rolePath).toString(),
                               chkSubfolders_->isChecked());
      return true;
    case nkView: {
      const int branch = BranchOf(item);
      *where = UserViewCondition(views_[std::size_t(branch - 1)], ViewValues(item), sTreeWHERE);
      return true;
    }
    case nkQuery:
      return QueryCondition(item->data(0, roleId).toInt(), where, &iTOPN, &bRandom);
    case nkPlaylist:
      return PlaylistNodeCondition(item, where);
    default:
      return false;
  }
}

void TfrmLIB::SelectNode(QTreeWidgetItem* item) {
  // Top-level nodes never load the grid; the 1stlevelclear setting decides whether they empty it.
  if (!item->parent()) {
    if (LibIni().ReadBool(QStringLiteral("Misc"), QStringLiteral("1stlevelclear"), false)) {
      model_->Clear();
      UpdateTotalsInfo();
    }
    return;
  }
  TLibWhere where;
  // Saved so that a cancelled or failed query leaves the previous grid's limit in force for
  // Refresh.
  const int savedTop = iTOPN;
  const bool savedRandom = bRandom;
  if (!NodeCondition(item, &where)) {
    iTOPN = savedTop;
    bRandom = savedRandom;
    return;
  }
  iCurrentBranch = BranchOf(item);
  sBasicWHERE = where;
  const int kind = item->data(0, roleKind).toInt();
  // Volume and folder nodes pass a file-system path with a trailing separator and no branch
  // caption; other nodes pass their caption path including the top-level caption.
  RefreshGridData(GetTreePath(item, kind == nkVolume || kind == nkFolder, kind != nkVolume && kind != nkFolder), true);
}

bool TfrmLIB::RefreshGridData(const QString& sStatusText, bool bAddHist) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  sCurrentWHERE = TLibWhere::And(sBasicWHERE, sGridWHERE);
  // The row limit typed in the bar applies when the node itself sets none.
  int top = iTOPN > 0 ? iTOPN : spTopN_->value() > 0 ? spTopN_->value() : -1;
  const bool random = iTOPN > 0 ? bRandom : chkRandom_->isChecked() && top > 0;
  TLibWhere run = sCurrentWHERE;
  if (random && top > 0) {
    // The random restriction already limits the rows, so the model receives no separate limit. For
    // example, spin box 50 with Random checked gives a condition picking 50 random rows and top
    // -1.
    run = AddRandomRestriction(lib_, sCurrentWHERE, top, iCurrentBranch == PlaylistBranch());
    top = -1;
  }
  QString error;
  const bool ok = model_->SetQuery(run, top, iCurrentBranch == PlaylistBranch(), &error);
  QApplication::restoreOverrideCursor();
  if (!ok) {
    QMessageBox::warning(this, windowTitle(), error);
    return false;
  }
  if (bAddHist) {
    TLibHistory h;
    // The history keeps the node's condition without the grid filter, so a replay uses whatever
    // grid filter is set at that time.
    h.sWhere = sBasicWHERE;
    h.iTOPN = iTOPN;
    h.bRandom = bRandom;
    h.sStatusText = sStatusText;
    h.iBranchPos = iCurrentBranch;
    history_.Add(h);
  }
  if (model_->rowCount() > 0) {
    grid_->setEnabled(true);
    grid_->selectRow(0);
    // The caption changes only when rows were found; an empty result keeps the old caption, which
    // later refreshes reuse.
    caption_ = sStatusText;
    emit captionChanged(caption_);
  } else {
    grid_->setEnabled(false);
  }
  SetStatus(GetMsg(QStringLiteral("msgIDLE")));
  UpdateTotalsInfo();
  AdjustHistoryMenus();
  return true;
}

void TfrmLIB::UpdateTotalsInfo() {
  lblTotals_->setText(model_->Active() ? TotalsText(model_->Totals()) : QString());
}

void TfrmLIB::RestoreHistory(const TLibHistory* h) {
  // Restoring detaches the tree from the grid: no node stays current, and the signals are blocked
  // so nothing reacts to the change. Refresh then repeats the grid query.
  if (!h) return;
  sBasicWHERE = h->sWhere;
  iTOPN = h->iTOPN;
  bRandom = h->bRandom;
  iCurrentBranch = h->iBranchPos;
  {
    const QSignalBlocker block(tree_);
    tree_->setCurrentItem(nullptr);
    tree_->clearSelection();
  }
  RefreshGridData(h->sStatusText, false);
}

void TfrmLIB::HistClickBackClick() { RestoreHistory(history_.Back()); }

void TfrmLIB::HistClickForthClick() { RestoreHistory(history_.Forward()); }

void TfrmLIB::AdjustHistoryMenus() {
  mnuBack_->clear();
  mnuForward_->clear();
  const auto& back = history_.BackList();
  // Restoring refills these menus, deleting the action that runs: the entry is copied out first.
  auto add = [this](QMenu* menu, const TLibHistory& h) {
    menu->addAction(h.sStatusText, this, [this, h] {
      const TLibHistory entry = h;
      RestoreHistory(&entry);
    });
  };
  // The last back entry is left out of the Back menu.
  for (qsizetype i = 0; i + 1 < back.size(); ++i) add(mnuBack_, back[i]);
  for (const TLibHistory& h : history_.ForwardList()) add(mnuForward_, h);
  btnBack_->setEnabled(!mnuBack_->isEmpty());
  btnForward_->setEnabled(!mnuForward_->isEmpty());
  // Clear is enabled while either menu has entries.
  btnClearHist_->setEnabled(btnBack_->isEnabled() || btnForward_->isEnabled());
}

void TfrmLIB::FillFilterLists() {
  // Blocked so that refilling neither writes indices back to the settings nor applies a filter. A
  // query can appear in both lists.
  const QSignalBlocker b1(cbTreeFilter_), b2(cbGridFilter_), b3(chkTreeFilter_), b4(chkGridFilter_);
  cbTreeFilter_->clear();
  cbGridFilter_->clear();
  treeFilters_.clear();
  gridFilters_.clear();
  for (const TSavedQuery& q : ListSavedQueries(lib_)) {
    if (q.is_tree) {
      treeFilters_.push_back(q);
      cbTreeFilter_->addItem(q.name, q.id);
    }
    if (q.is_grid) {
      gridFilters_.push_back(q);
      cbGridFilter_->addItem(q.name, q.id);
    }
  }
  chkTreeFilter_->setChecked(false);
  chkGridFilter_->setChecked(false);
  // Every condition is reset together with the switches.
  sTreeWHERE = sGridWHERE = sBasicWHERE = sCurrentWHERE = TLibWhere();
  // The filters chosen last time are offered again (switched off).
  cbTreeFilter_->setCurrentIndex(LibIni().ReadInteger(QStringLiteral("main"), QStringLiteral("tree-filter-idx"), -1));
  cbGridFilter_->setCurrentIndex(LibIni().ReadInteger(QStringLiteral("main"), QStringLiteral("grid-filter-idx"), -1));
}

void TfrmLIB::ApplyTreeFilter() {
  if (chkTreeFilter_->isChecked()) {
    // Checking the box with no query chosen unchecks it again silently.
    if (cbTreeFilter_->currentIndex() < 0) {
      const QSignalBlocker block(chkTreeFilter_);
      chkTreeFilter_->setChecked(false);
      return;
    }
    TLibWhere w;
    // A failed or cancelled query leaves the box checked and the previous condition in place.
    if (!QueryCondition(cbTreeFilter_->currentData().toInt(), &w, nullptr, nullptr)) return;
    sTreeWHERE = w;
  } else {
    sTreeWHERE = TLibWhere();
  }
  // Rebuilt because view nodes depend on the tree filter; this also empties the grid.
  RebuildTree();
}

void TfrmLIB::ApplyGridFilter() {
  if (chkGridFilter_->isChecked()) {
    if (cbGridFilter_->currentIndex() < 0) {
      const QSignalBlocker block(chkGridFilter_);
      chkGridFilter_->setChecked(false);
      return;
    }
    TLibWhere w;
    if (!QueryCondition(cbGridFilter_->currentData().toInt(), &w, nullptr, nullptr)) return;
    sGridWHERE = w;
  } else {
    sGridWHERE = TLibWhere();
  }
  // Refreshed while a grid is shown or when a new filter is set; unchecking with no grid shown
  // does nothing.
  if (model_->Active() || !sGridWHERE.isEmpty()) RefreshGridData(caption_, false);
}

void TfrmLIB::ConfigureTree() {
  TfrmLIBConfigTree dialog(LibIni(), this);
  if (dialog.exec() == QDialog::Accepted) RebuildTree();
}

void TfrmLIB::EditQuery(int id) {
  TfrmLIBQuery dialog(lib_, id, this);
  dialog.exec();
  // Nothing changes unless the dialog reports an update. The filter lists are refilled since the
  // query may be a filter. The queries branch, which is always the last top-level node, is marked
  // unfilled so its next expansion reloads it.
  if (!dialog.bUpdated) return;
  FillFilterLists();
  QTreeWidgetItem* queries = tree_->topLevelItem(tree_->topLevelItemCount() - 1);
  queries->setData(0, roleFilled, false);
  queries->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  // An already expanded node emits no itemExpanded, so it is refilled directly; otherwise
  // expanding it triggers ExpandNode.
  if (queries->isExpanded()) ExpandNode(queries);
  else queries->setExpanded(true);
}

void TfrmLIB::TreeMenu(const QPoint& pos) {
  QTreeWidgetItem* item = tree_->itemAt(pos);
  bMakeTreeViewIdle = true;
  if (item) tree_->setCurrentItem(item);
  bMakeTreeViewIdle = false;
  QMenu menu(this);
  const int kind = item ? item->data(0, roleKind).toInt() : 0;
  // Query commands appear only in the last branch, the queries.
  const bool queries = item && BranchOf(item) == tree_->topLevelItemCount() - 1;
  if (queries) {
    menu.addAction(QStringLiteral("New query ..."), this, [this] { EditQuery(-1); });
    if (kind == nkQuery) {
      const int id = item->data(0, roleId).toInt();
      menu.addAction(QStringLiteral("Edit query ..."), this, [this, id] { EditQuery(id); });
      menu.addAction(QStringLiteral("Delete query"), this, [this, id, item] {
        if (QMessageBox::question(this, windowTitle(), GetMsg(QStringLiteral("msgBTAGD"))) != QMessageBox::Yes) return;
        DeleteSavedQuery(lib_, id);
        delete item;
        // The deleted query may have been a filter, so the filter lists are rebuilt.
        FillFilterLists();
      });
    }
  }
  if (item && BranchOf(item) == PlaylistBranch()) AddPlaylistTreeCommands(menu, item);
  if (kind == nkVolume) {
    const int id = item->data(0, roleId).toInt();
    menu.addAction(QStringLiteral("Delete volume"), this, [this, id, item] {
      if (QMessageBox::question(this, windowTitle(), GetMsg(QStringLiteral("msgBTAGD"))) != QMessageBox::Yes) return;
      QSqlQuery q(lib_.Db());
      q.prepare(QStringLiteral("DELETE FROM vol WHERE id=?"));
      q.addBindValue(id);
      q.exec();
      // Deleting the current item makes another one current, which would otherwise load the grid.
      bMakeTreeViewIdle = true;
      delete item;
      bMakeTreeViewIdle = false;
      // The grid is refreshed since its rows may belong to the deleted volume.
      if (model_->Active()) RefreshGridData(caption_, false);
    });
  }
  menu.addAction(QStringLiteral("Configure Tree ..."), this, &TfrmLIB::ConfigureTree);
  menu.addAction(QStringLiteral("Rebuild tree"), this, &TfrmLIB::RebuildTree);
  menu.exec(tree_->viewport()->mapToGlobal(pos));
}

// ---- columns and their presets ------------------------------------------------------------------------

void TfrmLIB::ShowColumnsMenu() {
  QMenu menu(this);
  // The preset list is read afresh each time the menu opens.
  TPresets presets(pmLibraryGrid);
  presets.Read();
  const QStringList names = presets.Names();
  menu.addAction(QStringLiteral("Save preset as ..."), this, &TfrmLIB::SaveColumnPreset);
  menu.addSeparator();
  for (int i = 0; i < names.size(); ++i) menu.addAction(names[i], this, [this, i] { ApplyColumnPreset(i); });
  menu.addSeparator();
  QMenu* columns = menu.addMenu(QStringLiteral("Select/Configure columns"));
  for (int f = 0; f < kLibFieldCount; ++f) {
    // Only visible fields with a caption are offered; a newly checked column is appended at the
    // end.
    if (!GetTag4Visible(f) || LibFieldCaption(f).isEmpty()) continue;
    const QString column = QString::fromLatin1(LibFieldCatalogue()[std::size_t(f)].column);
    QAction* a = columns->addAction(LibFieldCaption(f));
    a->setCheckable(true);
    a->setChecked(model_->Columns().contains(column));
    connect(a, &QAction::toggled, this, [this, column](bool on) {
      QStringList c = model_->Columns();
      if (on) c << column;
      else c.removeAll(column);
      model_->SetColumns(c);
    });
  }
  menu.exec(btnColumns_->mapToGlobal(QPoint(0, btnColumns_->height())));
}

namespace {

TKeyValues CaptureGrid(const TLibGridModel& model, const QTableView& grid) {
  TKeyValues k;
  QStringList fields, widths;
  const QHeaderView* h = grid.horizontalHeader();
  // Fields and widths are stored in visual order, as the user arranged them, with the sort column
  // given by name. Grouping is always written empty.
  for (int visual = 0; visual < h->count(); ++visual) {
    const int logical = h->logicalIndex(visual);
    fields << model.Columns().value(logical);
    widths << QString::number(h->sectionSize(logical));
  }
  k["fields"] = fields.join(u',');
  k["widths"] = widths.join(u',');
  k["sorting"] = model.SortColumn() >= 0 ? model.Columns().value(model.SortColumn()) : QString();
  k["grouping"] = QString();
  k["rowheight"] = QString::number(grid.verticalHeader()->defaultSectionSize());
  return k;
}

}  // namespace

void TfrmLIB::SaveColumnPreset() {
  bool ok = false;
  const QString name = QInputDialog::getText(this, QStringLiteral("Save as..."), QStringLiteral("Enter new name"),
                                             QLineEdit::Normal, QString(), &ok);
  // The name is trimmed; an existing preset of that name is overwritten in place, otherwise a new
  // one is appended.
  if (!ok || name.trimmed().isEmpty()) return;
  TPresets presets(pmLibraryGrid);
  presets.Read();
  int index = presets.IndexOf(name.trimmed());
  if (index < 0) {
    TPresetsInfo p;
    p.sName = name.trimmed();
    presets.aPresets.push_back(p);
    index = int(presets.aPresets.size()) - 1;
  }
  // When saving, only the capture side is used; the apply side does nothing.
  TKeyValuesTarget target(pmLibraryGrid, [this] { return CaptureGrid(*model_, *grid_); }, [](const TKeyValues&) {});
  presets.SaveToIniDefault(index, target);
  presets.Write();
}

void TfrmLIB::ApplyColumnPreset(int index) {
  TPresets presets(pmLibraryGrid);
  presets.Read();
  TKeyValuesTarget target(pmLibraryGrid, [this] { return CaptureGrid(*model_, *grid_); }, [this](const TKeyValues& k) {
    const QStringList fields = k.value("fields").split(u',', Qt::SkipEmptyParts);
    // An empty field list keeps the current columns.
    if (!fields.isEmpty()) model_->SetColumns(fields);
    const QStringList widths = k.value("widths").split(u',');
    for (int c = 0; c < model_->columnCount() && c < widths.size(); ++c) {
      bool ok = false;
      const int w = widths[c].toInt(&ok);
      // Widths are applied by position, and entries that are not numbers or not positive are
      // skipped.
      if (ok && w > 0) grid_->setColumnWidth(c, w);
    }
    const int sort = int(model_->Columns().indexOf(k.value("sorting")));
    // Sorting is always ascending, and only when the saved sort column is among the columns.
    if (sort >= 0) grid_->sortByColumn(sort, Qt::AscendingOrder);
  });
  presets.ApplyPreset(index, target);
}

}  // namespace zeb
