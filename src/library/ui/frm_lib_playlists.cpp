// The library page's playlists: the playlists branch of the tree (new, properties, delete, import,
// nesting by drag and drop), the active playlist, the grid's playlist commands, play and enqueue, the
// grid's export.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QMimeData>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include "app/base/event_log.h"
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "library/lib_db.h"
#include "library/lib_player.h"
#include "library/lib_playlists.h"
#include "library/ui/frm_lib.h"
#include "library/ui/frm_lib_playlist_properties.h"
#include "organise/lib_playlist_io.h"

namespace zeb {

namespace {

// The LibIni() section holding the "subplaylists" flag and the active playlist's combo index
// "pls-idx".
const QString kMain = QStringLiteral("main");

// A task over the library: the window disabled, the busy cursor, the status saying what runs.
class TBusy {
 public:
  // Remembers whether the window was enabled and restores exactly that, so a window already
  // disabled stays disabled. The status is repainted at once because no events are processed while
  // the task blocks.
  TBusy(QWidget* window, QLabel* status, const QString& text) : window_(window), enabled_(window->isEnabled()) {
    window_->setEnabled(false);
    status->setText(text);
    status->repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  // Restores the cursor and enabled state; the status text is left for the caller to replace.
  ~TBusy() {
    QApplication::restoreOverrideCursor();
    window_->setEnabled(enabled_);
  }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  QWidget* window_;
  bool enabled_;
};

}  // namespace

// Drags over the tree's viewport go to the page.
class TLibPlaylistDropFilter : public QObject {
 public:
  explicit TLibPlaylistDropFilter(TfrmLIB* page) : QObject(page), page_(page) {}
  // Sees every event on the tree's viewport. A true result consumes the event; false lets the tree
  // handle it as usual.
  bool eventFilter(QObject*, QEvent* event) override { return page_->PlaylistDragEvent(event); }

 private:
  TfrmLIB* page_;
};

// Puts the nested-playlists box and the active-playlist combo into bar right after chkSubfolders_,
// then sets up drag and drop. If chkSubfolders_ is not in bar, indexOf gives -1 and the widgets go
// to the front.
void TfrmLIB::BuildPlaylistWidgets(QHBoxLayout* bar) {
  chkSubplaylists_ = new QCheckBox(QStringLiteral("Nested Playlists"));
  chkSubplaylists_->setObjectName(QStringLiteral("chkSubplaylists"));
  chkSubplaylists_->setChecked(LibIni().ReadBool(kMain, QStringLiteral("subplaylists"), true));
  cbPlaylists_ = new QComboBox;
  cbPlaylists_->setObjectName(QStringLiteral("cbPlaylists"));
  cbPlaylists_->setPlaceholderText(QStringLiteral("(none)"));
  cbPlaylists_->setMinimumContentsLength(12);
  cbPlaylists_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbPlaylists_->setToolTip(QStringLiteral("The playlist \"Add to active Playlist\" adds to"));
  int at = bar->indexOf(chkSubfolders_) + 1;
  bar->insertWidget(at++, chkSubplaylists_);
  bar->insertSpacing(at++, 8);
  bar->insertWidget(at++, new QLabel(QStringLiteral("Active playlist")));
  bar->insertWidget(at++, cbPlaylists_);

  // Besides saving the flag, re-selects a current playlist node so its grid is read again with or
  // without nested playlists.
  connect(chkSubplaylists_, &QCheckBox::toggled, this, [this](bool on) {
    LibIni().WriteBool(kMain, QStringLiteral("subplaylists"), on);
    QTreeWidgetItem* item = tree_->currentItem();
    if (item && item->data(0, roleKind).toInt() == nkPlaylist) SelectNode(item);
  });
  connect(cbPlaylists_, &QComboBox::currentIndexChanged, this, [this](int i) {
    // The combo index maps to a slPlaylists entry. Outside that range, including -1 for no choice,
    // the active id becomes -1. The index, not the id, is saved.
    iActivePlsID = i >= 0 && std::size_t(i) < slPlaylists.size() ? slPlaylists[std::size_t(i)].id : -1;
    LibIni().WriteInteger(kMain, QStringLiteral("pls-idx"), i);
  });

  // Playlist nodes move by drag and drop; grid rows dropped on a playlist node are added to it.
  tree_->setDragEnabled(true);
  tree_->setAcceptDrops(true);
  tree_->setDragDropMode(QAbstractItemView::DragDrop);
  tree_->setDefaultDropAction(Qt::CopyAction);
  // The filter's QObject parent is the page, which owns it.
  tree_->viewport()->installEventFilter(new TLibPlaylistDropFilter(this));
  grid_->setDragEnabled(true);
  grid_->setDragDropMode(QAbstractItemView::DragOnly);
  grid_->setDefaultDropAction(Qt::CopyAction);
  // During a drag, resting 600 ms over a collapsed node expands it, so deeper playlists can be
  // reached.
  plsHoverTimer_ = new QTimer(this);
  plsHoverTimer_->setSingleShot(true);
  plsHoverTimer_->setInterval(600);
  connect(plsHoverTimer_, &QTimer::timeout, this, [this] {
    QTreeWidgetItem* item = tree_->itemAt(plsHoverPos_);
    if (item && item == plsHover_ && !item->isExpanded()) item->setExpanded(true);
  });

  FillPlaylistList();
  const int saved = LibIni().ReadInteger(kMain, QStringLiteral("pls-idx"), -1);
  // Only a saved index inside the new list is applied. This goes through currentIndexChanged,
  // which sets iActivePlsID and saves the index again.
  if (saved >= 0 && saved < cbPlaylists_->count()) cbPlaylists_->setCurrentIndex(saved);
}

// Reloads the combo and keeps the active playlist by id, not by position. Signals are blocked so
// clearing the combo neither resets iActivePlsID nor saves -1.
void TfrmLIB::FillPlaylistList() {
  const int keep = iActivePlsID;
  slPlaylists = ActivePlaylistList(lib_);
  int index = -1;
  {
    const QSignalBlocker block(cbPlaylists_);
    cbPlaylists_->clear();
    for (std::size_t i = 0; i < slPlaylists.size(); ++i) {
      cbPlaylists_->addItem(slPlaylists[i].caption, slPlaylists[i].id);
      if (slPlaylists[i].id == keep) index = int(i);
    }
    cbPlaylists_->setCurrentIndex(index);
  }
  // If the active playlist is gone, keep matched nothing and the active id becomes -1.
  iActivePlsID = index >= 0 ? keep : -1;
  // The active playlist may have moved in the list.
  if (keep >= 0) LibIni().WriteInteger(kMain, QStringLiteral("pls-idx"), index);
}

// Not signal-blocked, so currentIndexChanged updates iActivePlsID and the saved index. An unknown
// id selects -1 and clears the active playlist.
void TfrmLIB::SetActivePlaylist(int id) {
  int index = -1;
  for (std::size_t i = 0; i < slPlaylists.size(); ++i)
    if (slPlaylists[i].id == id) index = int(i);
  cbPlaylists_->setCurrentIndex(index);
}

// Breadth-first search from the playlist branch root, which is itself skipped. Only loaded nodes
// are visited, so a playlist under a never-expanded node yields nullptr.
QTreeWidgetItem* TfrmLIB::PlaylistNode(int id) const {
  QTreeWidgetItem* top = tree_->topLevelItem(PlaylistBranch());
  QList<QTreeWidgetItem*> todo = {top};
  while (!todo.isEmpty()) {
    QTreeWidgetItem* item = todo.takeFirst();
    if (!item) continue;
    if (item != top && item->data(0, roleId).toInt() == id) return item;
    for (int i = 0; i < item->childCount(); ++i) todo << item->child(i);
  }
  return nullptr;
}

// -1 when there is no current node or it is not a playlist node.
int TfrmLIB::SelectedPlaylistId() const {
  QTreeWidgetItem* item = tree_->currentItem();
  return item && item->data(0, roleKind).toInt() == nkPlaylist ? item->data(0, roleId).toInt() : -1;
}

void TfrmLIB::ExpandPlaylistNode(QTreeWidgetItem* item) {
  // A non-playlist node here is the branch root, and parent id 0 lists the top-level playlists.
  const int parent = item->data(0, roleKind).toInt() == nkPlaylist ? item->data(0, roleId).toInt() : 0;
  for (const TLibPlaylist& p : PlaylistChildren(lib_, parent)) {
    QTreeWidgetItem* n = AddNode(item, p.name, nkPlaylist, true);
    n->setData(0, roleId, p.id);
    n->setData(0, roleParentId, p.parent_id);
  }
}

bool TfrmLIB::PlaylistNodeCondition(QTreeWidgetItem* item, TLibWhere* where) {
  *where = PlaylistCondition(lib_, item->data(0, roleId).toInt(), chkSubplaylists_->isChecked());
  return true;
}

void TfrmLIB::AddPlaylistTreeCommands(QMenu& menu, QTreeWidgetItem* item) {
  // Properties, delete and import need a playlist node; a new playlist can also go under the
  // branch root.
  const bool below = item->data(0, roleKind).toInt() == nkPlaylist;
  auto add = [&](const char* name, const QString& text, void (TfrmLIB::*slot)(), bool enabled) {
    QAction* a = menu.addAction(text, this, slot);
    a->setObjectName(QLatin1String(name));
    a->setEnabled(enabled);
  };
  add("actPlsNew", QStringLiteral("New playlist ..."), &TfrmLIB::NewPlaylist, true);
  add("actPlsEdit", QStringLiteral("Playlist properties ..."), &TfrmLIB::EditPlaylist, below);
  add("actPlsDelete", QStringLiteral("Delete playlist"), &TfrmLIB::DeletePlaylist, below);
  add("actPlsImport", QStringLiteral("Import playlist file ..."), &TfrmLIB::ImportPlaylist, below);
  menu.addSeparator();
}

// ---- the tree menu's commands ---------------------------------------------------------------------

void TfrmLIB::NewPlaylist() {
  QTreeWidgetItem* node = tree_->currentItem();
  // With no current node, or one outside the playlist branch, the playlist goes to the top level
  // under the branch root.
  if (!node || BranchOf(node) != PlaylistBranch()) node = tree_->topLevelItem(PlaylistBranch());
  bool ok = false;
  const QString name = QInputDialog::getText(this, GetMsg(QStringLiteral("msgLAPL")), GetMsg(QStringLiteral("msgLPTN")),
                                             QLineEdit::Normal, QString(), &ok);
  if (!ok || name.trimmed().isEmpty()) return;
  // Parent 0 means top level, as in ExpandPlaylistNode.
  const int parent = node->data(0, roleKind).toInt() == nkPlaylist ? node->data(0, roleId).toInt() : 0;
  QString error;
  const int id = CreatePlaylist(lib_, name, parent, &error);
  if (id < 0) {
    QMessageBox::warning(this, windowTitle(), error);
    return;
  }
  bMakeTreeViewIdle = true;
  // A node is added only when the parent's children are already loaded. Otherwise expanding it
  // reads them from the database, the new one included, and adding it here as well would show it
  // twice.
  if (node->data(0, roleFilled).toBool()) {
    QTreeWidgetItem* n = AddNode(node, name.trimmed(), nkPlaylist, true);
    n->setData(0, roleId, id);
    n->setData(0, roleParentId, parent);
  }
  node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  node->setExpanded(true);
  bMakeTreeViewIdle = false;
  // The new playlist must also appear in the active-playlist combo.
  FillPlaylistList();
}

void TfrmLIB::EditPlaylist() {
  QTreeWidgetItem* node = tree_->currentItem();
  const int id = SelectedPlaylistId();
  if (id < 0) return;
  TfrmLIBPlaylistProperties dialog(lib_, id, this);
  if (!dialog.Found()) {
    QMessageBox::warning(this, windowTitle(), GetMsg(QStringLiteral("msgLLER")));
    return;
  }
  if (dialog.exec() != QDialog::Accepted) return;
  TLibPlaylist p;
  // The tree shows the name read back from the database, not the dialog's text.
  if (LoadPlaylist(lib_, id, &p)) node->setText(0, p.name);
  FillPlaylistList();
}

void TfrmLIB::DeletePlaylist() {
  QTreeWidgetItem* node = tree_->currentItem();
  const int id = SelectedPlaylistId();
  if (id < 0) return;
  if (QMessageBox::question(this, windowTitle(), GetMsg(QStringLiteral("msgBTAGD"))) != QMessageBox::Yes) return;
  QString error;
  // Qualified because the member DeletePlaylist hides the library function of the same name.
  if (::zeb::DeletePlaylist(lib_, id, &error) < 0) {
    QMessageBox::warning(this, windowTitle(), error);
    return;
  }
  bMakeTreeViewIdle = true;
  QTreeWidgetItem* parent = node->parent();
  delete node;
  // A parent left without children loses its expand indicator.
  if (parent && parent->childCount() == 0) parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  bMakeTreeViewIdle = false;
  // The grid may have listed the deleted playlist's tracks, so it is read again when active.
  if (model_->Active()) RefreshGridData(caption_, false);
  FillPlaylistList();
}

void TfrmLIB::ImportPlaylist() {
  const int id = SelectedPlaylistId();
  if (id < 0) {
    QMessageBox::warning(this, windowTitle(), GetMsg(QStringLiteral("msgLLER")));
    return;
  }
  QFileDialog dialog(this, QStringLiteral("Import playlist file"));
  dialog.setObjectName(QStringLiteral("dlgPlsImport"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(LibraryImportFilters());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString file = dialog.selectedFiles().first();
  TLibPlaylistImport result;
  QString error;
  bool ok;
  {
    // Scoped to the import alone, so the window is enabled again before any message box.
    TBusy busy(window(), lblStatus_, GetMsg(QStringLiteral("msgWAIT")));
    ok = ImportPlaylistFile(lib_, id, file, &result, &error);
  }
  if (!ok) {
    SetStatus(QString());
    QMessageBox::warning(this, windowTitle(), error);
    return;
  }
  if (model_->Active()) {
    BeforeGridTask();
    AfterGridTask(true);
  }
  // Example: 10 entries with 6 new, 3 already listed and 1 unknown give "6 added, 3 already in the
  // playlist, 1 not in the library".
  SetStatus(QStringLiteral("%1 added, %2 already in the playlist, %3 not in the library")
                .arg(result.added)
                .arg(result.present)
                .arg(result.notFound.size()));
}

// ---- drag and drop over the tree ------------------------------------------------------------------

bool TfrmLIB::PlaylistDragEvent(QEvent* event) {
  const QEvent::Type type = event->type();
  // DragLeave stops the hover timer but returns false, so the tree still handles the event.
  if (type == QEvent::DragLeave) {
    plsHoverTimer_->stop();
    return false;
  }
  // Any event other than enter, move and drop passes to the tree untouched.
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* drop = static_cast<QDropEvent*>(event);
  const QMimeData* mime = drop->mimeData();
  // A playlist node dragged within the tree carries its kind and id in the item data.
  int dragged = -1;
  // Qt's item-view drag format holds, for each dragged cell, its row, column and role map. Reading
  // stops at the first playlist entry or at a stream error.
  const QString itemFormat = QStringLiteral("application/x-qabstractitemmodeldatalist");
  if (mime && mime->hasFormat(itemFormat)) {
    QByteArray encoded = mime->data(itemFormat);
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    while (!stream.atEnd() && dragged < 0) {
      int row = 0, column = 0;
      QMap<int, QVariant> roles;
      stream >> row >> column >> roles;
      if (stream.status() != QDataStream::Ok) break;
      if (roles.value(roleKind).toInt() == nkPlaylist) dragged = roles.value(roleId).toInt();
    }
  }
  const QList<qint64> tracks = TLibGridModel::TrackIdsFromMime(mime);
  // A drag carrying neither a playlist node nor grid tracks is refused and consumed, so the tree
  // cannot take it either.
  if (dragged < 0 && tracks.isEmpty()) {
    drop->ignore();
    return true;
  }
  if (type == QEvent::DragEnter) {
    // Whether a node takes it is decided as the drag moves over the nodes.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    return true;
  }
  QTreeWidgetItem* target = tree_->itemAt(drop->position().toPoint());
  const bool inBranch = target && BranchOf(target) == PlaylistBranch();
  const bool targetIsPlaylist = inBranch && target->data(0, roleKind).toInt() == nkPlaylist;
  // Dropping on the branch root gives target id 0, which means the top level.
  const int targetId = targetIsPlaylist ? target->data(0, roleId).toInt() : 0;
  QTreeWidgetItem* node = dragged >= 0 ? PlaylistNode(dragged) : nullptr;
  // Moving a playlist needs its node loaded, a target in the playlist branch, and
  // CanMovePlaylist's consent. Tracks may only land on a playlist node.
  const bool allowed = dragged >= 0 ? node && inBranch && CanMovePlaylist(lib_, dragged, targetId)
                                    : targetIsPlaylist;
  if (type == QEvent::DragMove) {
    // DragMove arrives repeatedly, so the timer restarts only when the node or position changes.
    // Holding still lets the 600 ms run out.
    if (target != plsHover_ || drop->position().toPoint() != plsHoverPos_) {
      plsHover_ = target;
      plsHoverPos_ = drop->position().toPoint();
      // inBranch implies a target exists, so target is not null here.
      if (inBranch && !target->isExpanded()) plsHoverTimer_->start();
      else plsHoverTimer_->stop();
    }
    if (allowed) {
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
    } else {
      drop->ignore();
    }
    return true;
  }
  // The drop.
  plsHoverTimer_->stop();
  if (!allowed) {
    drop->ignore();
    return true;
  }
  drop->setDropAction(Qt::CopyAction);
  // The drop is consumed here and never reaches the tree's own drop handling; nodes are moved by
  // MovePlaylistNode instead.
  drop->accept();
  if (dragged >= 0) {
    MovePlaylistNode(node, target);
    return true;
  }
  QString error;
  const int added = AddPlaylistTracks(lib_, targetId, tracks, &error);
  if (added < 0) {
    QMessageBox::warning(this, windowTitle(), error);
    return true;
  }
  // Re-read only when the grid shows a playlist, which may be the one that just grew.
  if (model_->FromPlaylist()) {
    BeforeGridTask();
    AfterGridTask(true);
  }
  SetStatus(QStringLiteral("%1 track(s) added to %2").arg(added).arg(target->text(0)));
  return true;
}

void TfrmLIB::MovePlaylistNode(QTreeWidgetItem* node, QTreeWidgetItem* target) {
  const int id = node->data(0, roleId).toInt();
  const int newParent = target->data(0, roleKind).toInt() == nkPlaylist ? target->data(0, roleId).toInt() : 0;
  QString error;
  // The database moves first; on failure the error goes to the status bar and the tree is left
  // unchanged.
  if (!MovePlaylist(lib_, id, newParent, &error)) {
    SetStatus(error);
    return;
  }
  bMakeTreeViewIdle = true;
  {
    // The node's own expansion state and loaded children go with it.
    const QSignalBlocker block(tree_);
    QTreeWidgetItem* oldParent = node->parent();
    // A loaded target receives the same item, so its expansion and loaded children survive the
    // move. An unloaded one gets it back from the database when it opens.
    if (target->data(0, roleFilled).toBool()) {
      oldParent->removeChild(node);
      target->addChild(node);
      node->setData(0, roleParentId, newParent);
    } else {
      // The target reads its children, this one among them, when it opens.
      delete node;
    }
    // The branch root has no parent and keeps its indicator even when empty.
    if (oldParent->childCount() == 0 && oldParent->parent())
      oldParent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    target->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  // An expanded target is read again through ExpandNode; a collapsed one is expanded.
  if (target->isExpanded()) ExpandNode(target);
  else target->setExpanded(true);
  bMakeTreeViewIdle = false;
  // The active-playlist list is read again after the move.
  FillPlaylistList();
}

// ---- the grid's commands -----------------------------------------------------------------------------

bool TfrmLIB::AskSimple(const QString& msgId) {
  // With lib_NoConfirmation4Simple set, no question is asked and the answer is yes.
  return gVars().lib_NoConfirmation4Simple || RowConfirmed(GetMsg(msgId));
}

// Keeps selection order and drops non-positive and repeated ids; for example, rows with ids 5, 5,
// 0 and 9 give [5, 9].
QList<qint64> TfrmLIB::SelectedTrackIds() const {
  QList<qint64> ids;
  QSet<qint64> seen;
  for (int row : SelectedRows()) {
    const qint64 id = model_->TrackId(row);
    if (id <= 0 || seen.contains(id)) continue;
    seen.insert(id);
    ids << id;
  }
  return ids;
}

bool TfrmLIB::ActivePlaylistForSelection(TLibPlaylist* active) {
  // Shows msgNODO and returns false when no playlist is active, the active one no longer loads, or
  // the selection has no track ids.
  if (iActivePlsID >= 0 && LoadPlaylist(lib_, iActivePlsID, active) && !SelectedTrackIds().isEmpty()) return true;
  QMessageBox::information(this, windowTitle(), GetMsg(QStringLiteral("msgNODO")));
  return false;
}

void TfrmLIB::AddToActivePlaylist() {
  TLibPlaylist active;
  if (!ActivePlaylistForSelection(&active)) return;
  if (!AskSimple(QStringLiteral("msgLBTX"))) return;
  const QList<qint64> ids = SelectedTrackIds();
  // A playlist grid may show the active playlist (or one above it).
  const int added = PlaylistTask(GetMsg(QStringLiteral("msgWAIT")), model_->FromPlaylist(),
                                 [&](QString* error) { return AddPlaylistTracks(lib_, active.id, ids, error); });
  // A negative count was already reported by PlaylistTask, so only success updates the status.
  if (added >= 0) SetStatus(QStringLiteral("%1 track(s) added to %2").arg(added).arg(active.name));
}

// Brackets task with BeforeGridTask and AfterGridTask(refresh), even when task fails. The busy
// state ends before the warning, so the box shows over an enabled window. A negative result means
// failure and is returned as is.
int TfrmLIB::PlaylistTask(const QString& status, bool refresh, const std::function<int(QString*)>& task) {
  QString error;
  int done;
  BeforeGridTask();
  {
    TBusy busy(window(), lblStatus_, status);
    done = task(&error);
  }
  AfterGridTask(refresh);
  if (done < 0) QMessageBox::warning(this, windowTitle(), error);
  return done;
}

void TfrmLIB::MoveToActivePlaylist() {
  // Returns silently outside the playlist branch or when the grid is not a playlist's.
  if (iCurrentBranch != PlaylistBranch() || !model_->FromPlaylist()) return;
  const int from = SelectedPlaylistId();
  if (from < 0) {
    QMessageBox::warning(this, windowTitle(), GetMsg(QStringLiteral("msgLLER")));
    return;
  }
  TLibPlaylist active;
  if (!ActivePlaylistForSelection(&active)) return;
  if (!AskSimple(QStringLiteral("msgLBTX"))) return;
  const QList<qint64> ids = SelectedTrackIds();
  const int moved = PlaylistTask(GetMsg(QStringLiteral("msgWAIT")), true,
                                 [&](QString* error) { return MovePlaylistTracks(lib_, from, active.id, ids, error); });
  // Reports the count of ids sent, not the value MovePlaylistTracks returned.
  if (moved >= 0) SetStatus(QStringLiteral("%1 track(s) moved to %2").arg(ids.size()).arg(active.name));
}

void TfrmLIB::DeleteFromPlaylist() {
  const int from = SelectedPlaylistId();
  // The current node must be a playlist and the page must be in the playlist branch.
  if (from < 0 || iCurrentBranch != PlaylistBranch()) {
    QMessageBox::warning(this, windowTitle(), GetMsg(QStringLiteral("msgLLER")));
    return;
  }
  if (!AskSimple(QStringLiteral("msgLREM"))) return;
  const QList<qint64> ids = SelectedTrackIds();
  const int removed = PlaylistTask(QStringLiteral("Removing record(s)... ") + GetMsg(QStringLiteral("msgWAIT")), true,
                                   [&](QString* error) { return RemovePlaylistTracks(lib_, from, ids, error); });
  if (removed >= 0) SetStatus(QStringLiteral("%1 track(s) removed from the playlist").arg(removed));
}

void TfrmLIB::PlayRows(bool enqueue) {
  QStringList files, missing;
  // An empty FileNameEx means the file is on no mounted volume, and its stored name is kept for
  // the log.
  for (int row : SelectedRows()) {
    const QString f = model_->FileNameEx(row);
    if (f.isEmpty()) missing << model_->FileName(row);
    else files << f;
  }
  // A file on no mounted volume is left out and logged.
  for (const QString& m : missing) Log(m, GetMsg(QStringLiteral("msgFNEX")), lkWarning);
  if (files.isEmpty()) {
    // A warning for the first missing file appears only when nothing at all can be played.
    if (!missing.isEmpty())
      QMessageBox::warning(this, windowTitle(), missing.first() + QStringLiteral("\r\n") + GetMsg(QStringLiteral("msgFNEX")));
    return;
  }
  QString error;
  if (!(enqueue ? LibPlayer().Enqueue(files, &error) : LibPlayer().Play(files, &error)))
    QMessageBox::warning(this, windowTitle(), error);
}

void TfrmLIB::AddPlaylistGridCommands(QMenu& menu) {
  const bool rows = model_->rowCount() > 0;
  const bool inPlaylists = iCurrentBranch == PlaylistBranch() && model_->FromPlaylist();
  auto add = [&](const char* name, const QString& text, auto slot, bool enabled) {
    QAction* a = menu.addAction(text, this, slot);
    a->setObjectName(QLatin1String(name));
    a->setEnabled(enabled);
    return a;
  };
  QAction* play = add("actPlay", QStringLiteral("Play"), [this] { PlayRows(false); }, rows);
  QAction* enqueue = add("actEnqueue", QStringLiteral("Enqueue"), [this] { PlayRows(true); }, rows);
  // The player's default action is used only when the menu has none yet; defAction 1 picks
  // Enqueue, any other value Play.
  if (!menu.defaultAction()) menu.setDefaultAction(TLibPlayerSettings::Read().defAction == 1 ? enqueue : play);
  menu.addSeparator();
  // Adding needs an active playlist. Moving also needs the grid to show a playlist, the tracks'
  // source.
  add("actPlsAdd", QStringLiteral("Add to active Playlist"), &TfrmLIB::AddToActivePlaylist, rows && iActivePlsID >= 0);
  add("actPlsMove", QStringLiteral("Move to active Playlist"), &TfrmLIB::MoveToActivePlaylist,
      rows && inPlaylists && iActivePlsID >= 0);
  if (inPlaylists) add("actPlsRemove", QStringLiteral("Delete from playlist only"), &TfrmLIB::DeleteFromPlaylist, rows);
}

// ---- export --------------------------------------------------------------------------------------------

void TfrmLIB::ExportGrid() {
  // An inactive or empty grid gets msgNODO and no file dialog.
  if (!model_->Active() || model_->rowCount() == 0) {
    QMessageBox::information(this, windowTitle(), GetMsg(QStringLiteral("msgNODO")));
    return;
  }
  QFileDialog dialog(this, ExpandPlaceholders(QStringLiteral("_fld_EXPORT_")));
  dialog.setObjectName(QStringLiteral("dlgLibExport"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const QStringList filters = LibraryExportFilters();
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters[1]);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const qsizetype at = filters.indexOf(dialog.selectedNameFilter());
  // The chosen filter's position is added to efM3U, so LibraryExportFilters must list formats in
  // TExportFormat order. For example, the third filter gives efM3U + 2, and an unmatched -1 falls
  // back to efM3U.
  const TExportFormat format = TExportFormat(efM3U + std::max<qsizetype>(at, 0));
  QStringList files;
  TExportTable table;
  QString written, error;
  int n;
  {
    TBusy busy(window(), lblStatus_, GetMsg(QStringLiteral("msgWAIT")));
    // Playlist formats receive every row's stored file name; other formats receive a table.
    if (IsPlaylistExport(format)) {
      // Every row from the first, in grid order, by its stored name.
      for (int r = 0; r < model_->rowCount(); ++r) files << model_->FileName(r);
    } else {
      // The visible columns in the order shown.
      const QHeaderView* h = grid_->horizontalHeader();
      QList<int> columns;
      for (int visual = 0; visual < h->count(); ++visual) {
        // Visual order is mapped to model columns, so moved columns export where they are shown
        // and hidden ones are left out.
        const int logical = h->logicalIndex(visual);
        if (h->isSectionHidden(logical)) continue;
        columns << logical;
        table.headers << model_->headerData(logical, Qt::Horizontal).toString();
      }
      for (int r = 0; r < model_->rowCount(); ++r) {
        QStringList cells;
        for (int c : columns) cells << model_->data(model_->index(r, c)).toString();
        table.rows.push_back(cells);
      }
    }
    // On failure, written is shown before the error.
    n = ExportLibraryRows(dialog.selectedFiles().first(), format, files, table, &written, &error);
  }
  // A negative result is an error, zero means nothing was written (msgFNF), and a positive count
  // sets the idle status.
  if (n < 0) {
    SetStatus(QString());
    QMessageBox::warning(this, windowTitle(), written + QStringLiteral("\r\n") + error);
  } else if (n == 0) {
    SetStatus(QString());
    QMessageBox::information(this, windowTitle(), GetMsg(QStringLiteral("msgFNF")));
  } else {
    SetStatus(GetMsg(QStringLiteral("msgIDLE")));
  }
}

}  // namespace zeb
