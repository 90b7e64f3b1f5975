// The main window's side of the online album panel: placing it, the "Online" switch, Apply while
// the switch is on, the album-script menu and the panel's entries in the grid's menu.
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "gui/frm_main.h"
#include "online/freedb.h"
#include "online/ui/online_panel.h"
#include "script/host/script_host.h"
#include "script/ui/script_menu.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/working_list.h"

#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zeb {

void TfrmMain::BuildOnlinePanel() {
  if (!freedb_) freedb_ = new TFreedb(this);
  TOnlinePanelHost host;
  host.list = list_.get();
  host.freedb = freedb_;
  host.use = &bOnlUpd;
  host.lock = &bOnlLock;
  host.currentRow = [this] { return sgTags_->CurrentRow(); };
  host.selectRow = [this](int row) {
    if (row >= 1 && row <= list_->RowCount()) sgTags_->SetCurrentRow(row);
  };
  host.rowMode = [this] { return sgTags_->RowMode(); };
  host.isSelected = [this](int row) { return sgTags_->RowSelected(row); };
  host.folder = [this] {
    const QString folder = SelectedFolder();
    return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
  };
  host.status = [this](int panel, const QString& text) { SetStatusText(panel, text); };
  host.task = [this] { return iCurrentTask; };
  host.setTask = [this](int task) { iCurrentTask = task; };
  host.enableWindow = [this](bool on) { ED(on); };
  host.rowsChanged = [this] {
    sgTags_->viewport()->update();
    sgTags_->setEnabled(list_->RowCount() > 0);
    UpdateDetails();
  };
  host.focusList = [this] { sgTags_->setFocus(); };
  onlinePanel_ = new TOnlinePanel(host);
  auto* layout = new QVBoxLayout(pnlOnlineGrid_);
  layout->setContentsMargins(0, 0, 0, 0);
  // The panel scrolls rather than forcing its height on the splitter.
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("frOnlineScroll"));
  scroll->setWidget(onlinePanel_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMinimumHeight(0);
  layout->addWidget(scroll);

  // Album scripts ("scl"): the panel's "Execute script" button drops their menu down.
  mnuAlbumScripts_ = new TScriptMenu(skOnlineAlbum, &gVars().script_OnlineAlbIdx, QStringLiteral("Album scripts"), this);
  mnuAlbumScripts_->menuAction()->setObjectName(QStringLiteral("miAlbumScripts"));
  mnuAlbumScripts_->onRun = [this] {
    if (iCurrentTask != 0) return;
    ED(false);
    iCurrentTask = taskBatch;
    mnuAlbumScripts_->RunChecked(list_.get());
    iCurrentTask = 0;
    ED(true);
  };
  mnuAlbumScripts_->AttachButton(onlinePanel_->ScriptButton(), QStringLiteral("Execute script"));

  // The panel's commands in the grid's menu, usable while the panel is on.
  if (QMenu* menu = sgTags_->ContextMenu()) {
    menu->addSeparator();
    menu->addMenu(onlinePanel_->ListMenu());
  }
  onlinePanel_->ListMenu()->menuAction()->setEnabled(false);
}

bool TfrmMain::OnlineMode() const { return acOnline_ && acOnline_->isChecked(); }

void TfrmMain::SetOnlineMode(bool on) {
  if (acOnline_ && acOnline_->isChecked() != on) {
    acOnline_->setChecked(on);  // comes back here through the switch
    return;
  }
  workflow_.bOnlineActive = on;
  pgcEditRight_->setVisible(!on);
  SetOnlinePanelVisible(on);
  if (onlinePanel_) {
    onlinePanel_->ListMenu()->menuAction()->setEnabled(on);
    onlinePanel_->UpdateFlagButtons();
  }
}

void TfrmMain::ApplyOnline() {
  if (QWidget* editor = QApplication::focusWidget(); editor && sgTags_->isAncestorOf(editor))
    sgTags_->setFocus();  // commits a cell being edited
  ED(false);
  iCurrentTask = taskApply;
  workflow_.iOnlineTrackCount = onlinePanel_->AlbumTrackCount();
  list_->bIgnoreCorrect = false;
  list_->iUpdMode = updMode_;
  const int current = std::max(1, sgTags_->CurrentRow());
  onlinePanel_->ApplyAll();
  iCurrentTask = 0;
  ED(true);
  if (list_->RowCount() > 0) sgTags_->SetCurrentRow(std::min(current, list_->RowCount()));
  UpdateDetails();
}

}  // namespace zeb
