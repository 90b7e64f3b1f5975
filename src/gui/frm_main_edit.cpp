// The Edit page of the main window: the options bar, the working list's grid, the template page and
// the quick view, the scan and Apply commands, and the folder tree's context menu.
#include "gui/frm_main.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app/base/event_log.h"
#include "app/base/file_rename.h"
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"
#include "app/base/journal.h"
#include "workbench/batch_jobs.h"
#include "workbench/file_mask.h"
#include "organise/ui/playlist_windows.h"
#include "script/engine/script_engine.h"
#include "script/host/script_host.h"
#include "script/ui/frm_script.h"
#include "script/ui/script_dialogs.h"
#include "script/ui/script_menu.h"
#include "workbench/presets.h"
#include "workbench/row_details.h"
#include "workbench/ui/column_chooser.h"
#include "workbench/ui/column_presets.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/ui/frm_presets.h"
#include "workbench/ui/tag_filter_panel.h"
#include "workbench/ui/frm_progress.h"
#include "workbench/ui/quick_view.h"
#include "workbench/ui/template_page.h"
#include "workbench/working_list_model.h"
#include "online/ui/online_panel.h"

namespace zeb {

namespace {

// Favourite folders are stored one per line with a vertical tab between lines; the first line is
// always empty.
constexpr QChar kFavSep = QChar(0x0B);

// Builds a text-only tool button. The bar's switches pass checkable as true, and BarSwitch then
// links the button's check state to its menu entry.
QToolButton* ToolButton(const QString& name, const QString& text, bool checkable = false) {
  auto* b = new QToolButton;
  b->setObjectName(name);
  b->setText(text);
  b->setCheckable(checkable);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

// A panel that scrolls instead of holding the window wider than the user wants it.
QScrollArea* Scrollable(QWidget* content) {
  // The area takes the content's object name plus "Scroll", so "frFilters" becomes
  // "frFiltersScroll". With widgetResizable set, the content is stretched to the area's width and
  // scrolls only when it needs more room.
  auto* area = new QScrollArea;
  area->setObjectName(content->objectName() + QStringLiteral("Scroll"));
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  return area;
}

// An entry of the options bar. On the bar it is its widget; when the window is too narrow for it,
// the bar's extension menu lists the entry as a plain menu entry (text, check mark, submenu). A
// widget put on a bar as it is would be left out of that menu and could not be reached at all.
class TBarEntry : public QWidgetAction {
 public:
  // The widget is held through a QPointer. If the widget is destroyed elsewhere, the pointer turns
  // null, and createWidget then hands out nothing.
  TBarEntry(QWidget* widget, QObject* parent) : QWidgetAction(parent), widget_(widget) {}

 protected:
  // Returning nullptr for a menu parent leaves Qt to show the action as a plain menu entry with
  // its text, check mark and submenu. Returning nullptr when the widget already sits under the
  // asking parent stops a second placement there. For any other parent, the one widget is moved to
  // it instead of being copied.
  QWidget* createWidget(QWidget* parent) override {
    if (qobject_cast<QMenu*>(parent) || !widget_ || widget_->parent() == parent) return nullptr;
    widget_->setParent(parent);
    return widget_;
  }

 private:
  QPointer<QWidget> widget_;
};

// Puts button on the bar through an entry that carries its text and tip.
QAction* BarEntry(QToolBar* bar, QAbstractButton* button, const QString& name) {
  // The entry belongs to the bar. Text and tip are copied once, here: a later change to the
  // button's text does not reach the entry, which is why SetUpdateMode sets both.
  auto* entry = new TBarEntry(button, bar);
  entry->setObjectName(name);
  entry->setText(button->text());
  entry->setToolTip(button->toolTip());
  bar->addAction(entry);
  return entry;
}

// A command: the button and the menu entry run the same thing.
QAction* BarCommand(QToolBar* bar, QAbstractButton* button, const QString& name, const std::function<void()>& run) {
  QAction* entry = BarEntry(bar, button, name);
  // Each side calls run directly, so one click or one menu choice runs the command once.
  // Triggering the entry does not click the button. Each connection uses the other object as its
  // context and is dropped when that object goes.
  QObject::connect(button, &QAbstractButton::clicked, entry, [run] { run(); });
  QObject::connect(entry, &QAction::triggered, button, [run] { run(); });
  return entry;
}

// A switch (check box or checkable button): the entry's check mark and the widget's stay one state;
// the entry's toggled signal is the one to follow.
QAction* BarSwitch(QToolBar* bar, QAbstractButton* button, const QString& name) {
  QAction* entry = BarEntry(bar, button, name);
  entry->setCheckable(true);
  // The entry starts from the button's state, because the two links below only copy changes.
  entry->setChecked(button->isChecked());
  // Both setChecked calls emit toggled only when the state really changes, so the two-way link
  // stops after one round instead of looping.
  QObject::connect(button, &QAbstractButton::toggled, entry, &QAction::setChecked);
  QObject::connect(entry, &QAction::toggled, button, &QAbstractButton::setChecked);
  return entry;
}

// Builds a titled group box that carries an object name, as the other panels here do.
QGroupBox* Group(const QString& name, const QString& text) {
  auto* g = new QGroupBox(text);
  g->setObjectName(name);
  return g;
}

}  // namespace

// The list and its model come first, because the grid, the filter panel and the later Build calls
// all refer to list_ and model_. The working list is built on the window's shared tag.
void TfrmMain::BuildEditPage(QWidget* page) {
  list_ = std::make_unique<TWorkingList>(SharedTag());
  list_->SetWorkflow(&workflow_);
  model_ = new TWorkingListModel(*list_, this);

  // The default dialogs are installed only when no function was set before this call, so a
  // function assigned earlier is kept.
  if (!confirm)
    confirm = [this](const QString& question) {
      return QMessageBox::question(this, QStringLiteral("Zebtagger"), question,
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
  if (!confirmDiscard)
    confirmDiscard = [this](const QString& question, bool* dontAskAgain) {
      QMessageBox box(QMessageBox::Question, QStringLiteral("Zebtagger"), question, QMessageBox::Yes | QMessageBox::No,
                      this);
      // No is the default button, so pressing Enter keeps the rows. The check box's state is
      // reported whatever the answer; DiscardModifiedRows acts on it only after a Yes.
      box.setDefaultButton(QMessageBox::No);
      auto* check = new QCheckBox(QStringLiteral("Don't ask again"));
      box.setCheckBox(check);
      const bool yes = box.exec() == QMessageBox::Yes;
      if (dontAskAgain) *dontAskAgain = check->isChecked();
      return yes;
    };
  if (!askText)
    askText = [this](const QString& prompt, const QString& current) {
      // On Cancel the prompt returns the current text unchanged. The folder menu's Rename compares
      // against that text, so a cancelled dialog renames nothing.
      bool ok = false;
      const QString text = QInputDialog::getText(this, QStringLiteral("New name"), prompt, QLineEdit::Normal,
                                                 current, &ok);
      return ok ? text : current;
    };

  auto* editLayout = new QVBoxLayout(page);
  // Options bar: file type, mask, subfolders, auto scan, and the commands of the list. A tool bar,
  // so that a narrow window folds the last entries into its extension menu.
  auto* bar = new QToolBar;
  bar->setObjectName(QStringLiteral("tbEditOptions"));
  bar->setFloatable(false);
  bar->setMovable(false);
  // The combo's index is passed as iFileType to the scans, so the order of FileTypeChoices is the
  // index the scanner sees.
  cbFileFormat_ = new QComboBox;
  cbFileFormat_->setObjectName(QStringLiteral("cbFileFormat"));
  cbFileFormat_->addItems(FileTypeChoices());
  // Its text is passed as-is as the scan's sMask. An empty mask leaves only the file type to
  // choose files.
  edFileMask_ = new QLineEdit;
  edFileMask_->setObjectName(QStringLiteral("edFileMask"));
  edFileMask_->setPlaceholderText(QStringLiteral("Use Filename mask only"));
  edFileMask_->setToolTip(QStringLiteral("Extension is added automatically"));
  edFileMask_->setMinimumWidth(80);
  edFileMask_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // These two widgets are added to the bar directly, not through a TBarEntry, unlike the switches
  // and commands that follow.
  bar->addWidget(cbFileFormat_);
  bar->addWidget(edFileMask_);

  chkScanSub_ = new QCheckBox(ExpandPlaceholders("_fld_subfold_"));
  chkScanSub_->setObjectName(QStringLiteral("chkScanSub"));
  // The returned action is not kept. ScanFolder and AddPaths read chkScanSub_ itself, which
  // BarSwitch keeps equal to the entry.
  BarSwitch(bar, chkScanSub_, QStringLiteral("acScanSub"));
  chkAutoScan_ = new QCheckBox(QStringLiteral("Auto scan"));
  chkAutoScan_->setObjectName(QStringLiteral("chkAutoScan"));
  BarSwitch(bar, chkAutoScan_, QStringLiteral("acAutoScan"));

  auto* btnScan = ToolButton(QStringLiteral("btnScan"), QStringLiteral("Scan"));
  btnScan->setToolTip(QStringLiteral("Scan the selected folder (F7)"));
  BarCommand(bar, btnScan, QStringLiteral("acScan"), [this] { ScanFolder(); });

  // The playlist button opens its menu on any click. It has no command of its own.
  auto* btnPlaylist = ToolButton(QStringLiteral("btnPlaylist"), QStringLiteral("Playlist"));
  btnPlaylist->setPopupMode(QToolButton::InstantPopup);
  auto* plsMenu = new QMenu(this);
  plsMenu->setObjectName(QStringLiteral("pmPlaylist"));
  QAction* openPls = plsMenu->addAction(QStringLiteral("Open playlist ..."));
  openPls->setObjectName(QStringLiteral("miOpenPlaylist"));
  connect(openPls, &QAction::triggered, this, [this] {
    // Without Append, opening a playlist replaces the rows, so unwritten changes are offered for
    // discard first. With Append the rows stay and nothing is asked.
    if (!plsAppend_ && !DiscardModifiedRows()) return;
    OpenPlaylistDialog(this, *list_, plsAppend_, &tagFilter_, SelectedFolder());
    UpdateDetails();
  });
  QAction* append = plsMenu->addAction(QStringLiteral("Append"));
  append->setObjectName(QStringLiteral("miPlsAppend"));
  append->setCheckable(true);
  // plsAppend_ follows the check. ScanFolder reads the action's check state directly, and
  // SyncEditSwitches copies it both ways.
  connect(append, &QAction::toggled, this, [this](bool on) { plsAppend_ = on; });
  btnPlaylist->setMenu(plsMenu);
  // The bar entry carries the same menu, so in the extension menu Playlist becomes a submenu with
  // the same two entries.
  BarEntry(bar, btnPlaylist, QStringLiteral("acPlaylist"))->setMenu(plsMenu);

  auto* btnApply = ToolButton(QStringLiteral("btnApply"), QStringLiteral("Apply"));
  btnApply->setToolTip(QStringLiteral("Apply templates, rename format and workflow (F5)"));
  BarCommand(bar, btnApply, QStringLiteral("acApply"), [this] { Apply(); });

  // Update and Script run a command and drop a menu down: in the extension menu both become a
  // submenu that starts with the command (built with the menus they carry). A menu given to an
  // entry passes its enabled state on to the entry and its button, so the entries' menus belong to
  // the window, which a running task never disables.
  btnUpdate_ = ToolButton(QStringLiteral("btnUpdate"), ExpandPlaceholders("_fld_update_"));
  // With MenuButtonPopup, a click on the button's face runs Update in the current mode. Its arrow
  // opens the mode menu that BuildBatchCommands attaches.
  btnUpdate_->setPopupMode(QToolButton::MenuButtonPopup);
  connect(btnUpdate_, &QToolButton::clicked, this, [this] { RunBatchJob(bjUpdate); });
  // acUpdate_ is kept so that SetUpdateMode can rename it and BuildBatchCommands can give it the
  // run-plus-modes menu.
  acUpdate_ = BarEntry(bar, btnUpdate_, QStringLiteral("acUpdate"));
  btnScript_ = ToolButton(QStringLiteral("btnScript"), QStringLiteral("Script"));
  // No command is connected here. BuildScriptCommands attaches the tag-script menu to btnScript_
  // and gives acScript_ its menu.
  acScript_ = BarEntry(bar, btnScript_, QStringLiteral("acScript"));

  btnColumns_ = ToolButton(QStringLiteral("btnColumns"), QStringLiteral("Columns"));
  btnColumns_->setPopupMode(QToolButton::InstantPopup);
  btnColumns_->setToolTip(QStringLiteral("Column presets"));
  // acColumns_ and btnColumns_ receive the shared column-preset menu in BuildPresetCommands.
  acColumns_ = BarEntry(bar, btnColumns_, QStringLiteral("acColumns"));

  auto* btnRowMode = ToolButton(QStringLiteral("btnRowMode"), QStringLiteral("Row mode"), true);
  btnRowMode->setToolTip(QStringLiteral("Select whole rows (F6)"));
  acRowMode_ = BarSwitch(bar, btnRowMode, QStringLiteral("acRowMode"));
  // The toggle goes through SetRowMode, which compares before it sets, so the grid and this entry
  // cannot feed each other forever.
  connect(acRowMode_, &QAction::toggled, this, [this](bool on) { SetRowMode(on); });
  auto* btnIgnoreCorrect = ToolButton(QStringLiteral("btnIgnoreCorrect"), QStringLiteral("Ignore correct"), true);
  btnIgnoreCorrect->setToolTip(QStringLiteral("List only files that templates, rename or workflow would change"));
  acIgnoreCorrect_ = BarSwitch(bar, btnIgnoreCorrect, QStringLiteral("acIgnoreCorrect"));
  // Only the stored flag follows here. The scans read acIgnoreCorrect_'s own check state when they
  // start.
  connect(acIgnoreCorrect_, &QAction::toggled, this, [this](bool on) { ignorePreview_ = on; });
  // Online: the online album panel takes the place of the templates.
  auto* btnOnline = ToolButton(QStringLiteral("btnOnline"), QStringLiteral("Online"), true);
  btnOnline->setToolTip(QStringLiteral("Apply an album found online instead of the templates"));
  acOnline_ = BarSwitch(bar, btnOnline, QStringLiteral("acOnline"));
  connect(acOnline_, &QAction::toggled, this, [this](bool on) { SetOnlineMode(on); });
  editLayout->addWidget(bar);

  // splEditLeft_ holds the filters, the grid and the details, at indices 0, 1 and 2. ShowPane
  // depends on the details pane sitting right after the grid.
  splEdit_ = new QSplitter(Qt::Horizontal);
  splEdit_->setObjectName(QStringLiteral("splEdit"));
  splEditLeft_ = new QSplitter(Qt::Vertical);
  splEditLeft_->setObjectName(QStringLiteral("splEditLeft"));
  pnlFilters_ = Group(QStringLiteral("pnlFilters"), QStringLiteral("Tag Filters"));
  auto* filtersLayout = new QVBoxLayout(pnlFilters_);
  filtersLayout->setContentsMargins(2, 2, 2, 2);
  filterPanel_ = new TTagFilterPanel(tagFilter_);
  filterPanel_->setObjectName(QStringLiteral("frFilters"));
  filterPanel_->managePresets = [this] {
    // The target is built on the same tagFilter_ the panel edits. Its callback reloads the panel
    // once a preset has been applied to the filter.
    TTagFilterTarget target(tagFilter_, [this] { filterPanel_->Reload(); });
    TfrmPresets dlg(pmFilters, &target, this);
    dlg.exec();
  };
  filtersLayout->addWidget(Scrollable(filterPanel_));
  // The list filters its rows through this same tagFilter_ object, so the panel's edits and the
  // list's filtering never hold separate copies.
  list_->SetTagFilter(&tagFilter_);

  auto* gridArea = new QWidget;
  gridArea->setObjectName(QStringLiteral("pnlGrid"));
  auto* gridLayout = new QVBoxLayout(gridArea);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  sgTags_ = new TEditGrid(*model_);
  sgTags_->setObjectName(QStringLiteral("sgTags"));
  // The grid starts disabled. The first modelReset handler below enables it once the list has at
  // least one row.
  sgTags_->setEnabled(false);
  sgTags_->runTask = [this](int task, int count, const std::function<void(int)>& step) {
    return RunLongTask(task, count, step);
  };
  sgTags_->confirm = [this](const QString& q) { return confirm(q); };
  gridLayout->addWidget(sgTags_->SearchBar());
  gridLayout->addWidget(sgTags_, 1);
  sgTags_->SearchBar()->setVisible(gridSearch_);
  connect(sgTags_, &TEditGrid::currentRowChanged, this, [this](int row) { OnGridRow(row); });
  connect(sgTags_, &TEditGrid::rowEdited, this, [this](int row) { UpdateDetails(row); });
  connect(sgTags_, &TEditGrid::rowActivated, this, [this](int row) { OnGridActivated(row); });
  connect(sgTags_, &TEditGrid::pathsDropped, this, [this](const QStringList& paths) { AddPaths(paths); });
  connect(sgTags_, &TEditGrid::statusText, this, [this](int panel, const QString& t) { SetStatusText(panel, t); });
  // Connected before the status handler, so on each reset the grid's enabled state is settled
  // first.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { sgTags_->setEnabled(list_->RowCount() > 0); });
  // Rows removed after a scan: the count of the status bar follows.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    // This runs only while idle, and only when panel 0 still shows the scan result, recognised by
    // the msgFOUND prefix. The count is then rewritten, for example from 120 found to 118 when two
    // rows drop out after a reset.
    const QString found = GetMsg(QStringLiteral("msgFOUND"));
    if (iCurrentTask == 0 && StatusText(0).startsWith(found))
      SetStatusText(0, found + QString::number(list_->RowCount()) + u' ' + GetMsg(QStringLiteral("msgFILES")));
  });

  // The details pane stays hidden until UpdateDetails gets a non-empty text from RowDetails.
  pnlDetails_ = Group(QStringLiteral("pnlDetails"), QStringLiteral("Details"));
  auto* detailsLayout = new QVBoxLayout(pnlDetails_);
  detailsLayout->setContentsMargins(4, 2, 4, 2);
  lblDetails_ = new QLabel;
  lblDetails_->setObjectName(QStringLiteral("lblDetails"));
  lblDetails_->setWordWrap(true);
  // Plain text keeps tag values and file names that look like markup from being rendered.
  lblDetails_->setTextFormat(Qt::PlainText);
  lblDetails_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblDetails_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  detailsLayout->addWidget(Scrollable(lblDetails_));
  pnlDetails_->hide();  // until there is a row to describe
  splEditLeft_->addWidget(pnlFilters_);
  splEditLeft_->addWidget(gridArea);
  splEditLeft_->addWidget(pnlDetails_);
  // Only the grid, at index 1, takes the splitter's spare height. The filters and the details keep
  // their sizes.
  splEditLeft_->setStretchFactor(1, 1);

  // Right-hand panel: templates and the quick view over the online panel.
  pnlEditRight_ = new QWidget;
  pnlEditRight_->setObjectName(QStringLiteral("pnlEditRight"));
  auto* rightLayout = new QVBoxLayout(pnlEditRight_);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  // splRight_ holds the tabs at index 0 and the online panel at index 1. ShowPane grows or shrinks
  // the tabs when the online panel appears or goes.
  splRight_ = new QSplitter(Qt::Vertical);
  splRight_->setObjectName(QStringLiteral("splRight"));
  pgcEditRight_ = new QTabWidget;
  pgcEditRight_->setObjectName(QStringLiteral("pgcEditRight"));

  auto* tsTemplates = new QWidget;
  tsTemplates->setObjectName(QStringLiteral("tsTemplates"));
  auto* tplLayout = new QVBoxLayout(tsTemplates);
  tplLayout->setContentsMargins(2, 2, 2, 2);
  auto* grpFileName = Group(QStringLiteral("grpFileName"), QStringLiteral("File name"));
  auto* fnLayout = new QHBoxLayout(grpFileName);
  chkRenameFormat_ = new QCheckBox(ExpandPlaceholders("_fld_rename_"));
  chkRenameFormat_->setObjectName(QStringLiteral("chkRenameFormat"));
  cbRenameFormat_ = new QComboBox;
  cbRenameFormat_->setObjectName(QStringLiteral("cbRenameFormat"));
  cbRenameFormat_->setEditable(true);
  // NoInsert stops typed text from becoming a list item. The list holds only the saved rename
  // formats that FillRenameFormats loads.
  cbRenameFormat_->setInsertPolicy(QComboBox::NoInsert);
  cbRenameFormat_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* btnRenVars = ToolButton(QStringLiteral("btnRenameVars"), QStringLiteral("%"));
  btnRenVars->setToolTip(QStringLiteral("Insert variable"));
  btnRenVars->setPopupMode(QToolButton::InstantPopup);
  auto* renVarMenu = new QMenu(btnRenVars);
  renVarMenu->setObjectName(QStringLiteral("pmRenameVars"));
  // The variable menu is cleared and rebuilt each time it opens. This handler is connected before
  // the one BuildPresetCommands adds, and Qt calls the handlers in that order, so the presets
  // entry is appended after the clear.
  connect(renVarMenu, &QMenu::aboutToShow, this, [this, renVarMenu] {
    renVarMenu->clear();
    BuildVariableMenu(renVarMenu, [this](const QString& v) {
      // The chosen variable is appended after a space, so text "abc" plus variable v becomes "abc
      // v".
      cbRenameFormat_->setEditText(cbRenameFormat_->currentText() + u' ' + v);
    });
  });
  btnRenVars->setMenu(renVarMenu);
  fnLayout->addWidget(chkRenameFormat_);
  fnLayout->addWidget(cbRenameFormat_, 1);
  fnLayout->addWidget(btnRenVars);
  // The switch and the format are settings; a change reaches the record at once.
  connect(chkRenameFormat_, &QCheckBox::toggled, this, [](bool on) { gVars().ren_use_format = on; });
  connect(cbRenameFormat_, &QComboBox::editTextChanged, this, [](const QString& t) { gVars().ren_format_text = t; });
  // The page edits workflow_.templates in place. ApplyTemplatePreset and ManagePresets change the
  // same object and then call Reload.
  tplPage_ = new TTemplatePage(workflow_.templates);
  tplPage_->setObjectName(QStringLiteral("frTemplates"));
  tplLayout->addWidget(grpFileName);
  tplLayout->addWidget(Scrollable(tplPage_), 1);
  pgcEditRight_->addTab(tsTemplates, QStringLiteral("Templates"));
  quickView_ = new TQuickView;
  quickView_->setObjectName(QStringLiteral("frQuickView"));
  pgcEditRight_->addTab(quickView_, QStringLiteral("Quick View"));
  // A tab change refreshes the details. UpdateDetails fills the quick view only when that tab is
  // the current one, so switching to it brings it up to date.
  connect(pgcEditRight_, &QTabWidget::currentChanged, this, [this] { UpdateDetails(); });

  pnlOnline_ = Group(QStringLiteral("pnlOnline"), QStringLiteral("Online"));
  auto* onlineLayout = new QVBoxLayout(pnlOnline_);
  pnlOnlineGrid_ = new QWidget;
  pnlOnlineGrid_->setObjectName(QStringLiteral("sgOnline"));
  onlineLayout->addWidget(pnlOnlineGrid_);
  splRight_->addWidget(pgcEditRight_);
  splRight_->addWidget(pnlOnline_);
  // The online panel starts hidden. SetOnlinePanelVisible shows it through ShowPane with its last
  // height.
  pnlOnline_->hide();  // until the online switch turns it on
  BuildOnlinePanel();
  rightLayout->addWidget(splRight_);
  splEdit_->addWidget(splEditLeft_);
  splEdit_->addWidget(pnlEditRight_);
  // The left side, list and filters, takes the spare width. The right-hand panel keeps its width.
  splEdit_->setStretchFactor(0, 1);
  editLayout->addWidget(splEdit_, 1);

  // These run last because they look up widgets built above, such as the grid's actions,
  // tplPage_'s presets button, btnRenameVars, btnUpdate_, acScript_ and acColumns_.
  // BuildBatchCommands runs before BuildScriptCommands, and both insert before the same Tools
  // entry, so Sync, Delete and Info come before the tag scripts.
  BuildFolderMenu();
  BuildBatchCommands();
  BuildTagEditCommands();
  BuildPresetCommands();
  BuildScriptCommands();
}

// Copies the stored switch fields into the widgets when toWidgets is set, and reads them back
// otherwise. It does nothing before BuildEditPage has created the grid.
void TfrmMain::SyncEditSwitches(bool toWidgets) {
  if (!sgTags_) return;
  if (toWidgets) {
    MenuAction("miPlsAppend")->setChecked(plsAppend_);
    sgTags_->SetAutoSize(autoSizePreview_);
    // A stored coding outside 0 to 2 is clamped, so 5 becomes 2.
    model_->SetColorCoding(std::clamp(clrCoding_, 0, 2));
    acIgnoreCorrect_->setChecked(ignorePreview_);
    // These two setters also update their bar entry and mode menu, so the buttons follow the
    // stored values.
    SetRowMode(selectMode_);
    SetUpdateMode(updMode_);
    sgTags_->SearchBar()->setVisible(gridSearch_);
    tplPage_->Reload();
  } else {
    // The reverse direction takes each field from the widget that owns its state. The update mode
    // is not read back: SetUpdateMode already stores updMode_ on every change.
    plsAppend_ = MenuAction("miPlsAppend")->isChecked();
    autoSizePreview_ = sgTags_->AutoSize();
    clrCoding_ = model_->ColorCoding();
    ignorePreview_ = acIgnoreCorrect_->isChecked();
    selectMode_ = sgTags_->RowMode();
  }
}

// selectMode_ is always stored. The grid and the entry are set only when they differ, which ends
// the toggled-to-SetRowMode round after one pass; the null checks let it run before the widgets
// exist.
void TfrmMain::SetRowMode(bool on) {
  selectMode_ = on;
  if (sgTags_ && sgTags_->RowMode() != on) sgTags_->SetRowMode(on);
  if (acRowMode_ && acRowMode_->isChecked() != on) acRowMode_->setChecked(on);
}

// ---- scan and Apply -----------------------------------------------------------------------------

void TfrmMain::ScanStatus(int panel, const QString& text) { SetStatusText(panel, text); }

bool TfrmMain::ScanContinues() {
  // Pending events run every few milliseconds rather than after every file: a scan of cached files
  // reads thousands a second, and each turn of the event loop costs a repaint of the status bar.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Within 15 ms of the last event pass, no events are processed and only the task flag is
  // reported. Calls at 1000, 1005 and 1016 ms process events at 1000 and 1016 only. The scan's
  // start resets lastEventsMs_ to 0, so its first call always processes.
  if (now - lastEventsMs_ < 15) return iCurrentTask != 0;
  lastEventsMs_ = now;
  return TaskContinues();
}

bool TfrmMain::DiscardModifiedRows(const std::function<bool(int row)>& which) {
  // Only modified rows that the predicate accepts are counted. Without a list the count is zero.
  const int count = list_ ? list_->ModifiedRowCount(which) : 0;
  // With nothing to lose, or with asking turned off, the rows may be replaced and no dialog
  // appears.
  if (count == 0 || !gVars().gen_AskDiscard) return true;
  // The count picks the wording: 1 gives the singular sentence, and 7 gives "7 rows have changes
  // …".
  const QString question = count == 1
                               ? QStringLiteral("1 row has changes that are not written. Discard them?")
                               : QStringLiteral("%1 rows have changes that are not written. Discard them?").arg(count);
  bool dontAsk = false;
  // A No, or a closed dialog, returns false, and the caller then abandons its scan or playlist.
  if (!confirmDiscard(question, &dontAsk)) return false;
  // Only a Yes is remembered: never asking means always discarding.
  if (dontAsk) gVars().gen_AskDiscard = false;
  return true;
}

void TfrmMain::ScanFolder() {
  const QString folder = SelectedFolder();
  // Nothing happens while a task runs, without a selection, or when the selected path is no longer
  // a directory.
  if (iCurrentTask != 0 || folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  // A scan replaces every row, or with Append those of the files it lists again.
  const bool append = MenuAction("miPlsAppend")->isChecked();
  const bool subFolders = chkScanSub_->isChecked();
  // The trailing slash keeps the folder "/m/a" from matching the files of "/m/ab".
  const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
  // Without Append every row is replaced, so every modified row counts. With Append, only rows
  // whose files the scan lists again count. For prefix "/m/a/" with subfolders off, "/m/a/x.mp3"
  // counts, but "/m/a/b/y.mp3" does not, because a slash follows the prefix.
  if (!DiscardModifiedRows([&](int row) {
        if (!append) return true;
        const QString file = list_->RowFile(row);
        return file.startsWith(prefix) && (subFolders || file.indexOf(u'/', prefix.size()) < 0);
      }))
    return;
  // The current index and the selection are cleared before the rows change under the grid.
  sgTags_->setCurrentIndex(QModelIndex());
  sgTags_->clearSelection();
  ED(false);
  // A non-zero iCurrentTask marks the window busy. Apply, AddPaths, the batch jobs, Undo and the
  // scans all refuse to start while it is set.
  iCurrentTask = taskScan;
  // Resetting the timestamp makes the first ScanContinues call process events at once.
  lastEventsMs_ = 0;
  TScanOptions options;
  options.iFileType = cbFileFormat_->currentIndex();
  options.sMask = edFileMask_->text();
  options.bSubFolders = chkScanSub_->isChecked();
  options.bAppend = MenuAction("miPlsAppend")->isChecked();
  // The scan drops already-correct files only when the Ignore correct switch is on, and the list
  // takes the current update mode.
  list_->bIgnoreCorrect = acIgnoreCorrect_->isChecked();
  list_->iUpdMode = updMode_;
  try {
    list_->Scan(folder, options, this);
  } catch (const std::exception& e) {
    Log(folder, QString::fromLocal8Bit(e.what()), lkError, false);
    list_->EndUpdate();
  }
  AfterListChange();
}

void TfrmMain::AfterListChange() {
  // Panel 0's text, the scan's result, is read before the task ends and written back after
  // ED(true), so the result stays on show.
  const QString found = StatusText(0);
  iCurrentTask = 0;
  ED(true);
  SetStatusText(0, found);
  if (sgTags_->AutoSize()) sgTags_->AutoSizeColumns();
  sgTags_->setEnabled(list_->RowCount() > 0);
  sgTags_->SetRowMode(selectMode_);
  if (list_->RowCount() > 0) {
    // Rows are numbered from 1. The first row becomes current, and its file goes to panel 3.
    sgTags_->SetCurrentRow(1);
    SetStatusText(3, list_->RowFile(1));
    sgTags_->setFocus();
  }
  UpdateDetails();
}

void TfrmMain::Apply() {
  // Apply is refused while a task runs or when the list is empty.
  if (iCurrentTask != 0 || list_->RowCount() == 0) return;
  // In online mode Apply hands the work to ApplyOnline. The templates, the rename format and the
  // workflow steps below do not run.
  if (OnlineMode()) {
    ApplyOnline();
    return;
  }
  if (QWidget* editor = QApplication::focusWidget(); editor && sgTags_->isAncestorOf(editor))
    sgTags_->setFocus();  // commits a cell being edited
  ED(false);
  iCurrentTask = taskApply;
  lastEventsMs_ = 0;
  // Unlike a scan, Apply always runs with bIgnoreCorrect off.
  list_->bIgnoreCorrect = false;
  list_->iUpdMode = updMode_;
  const bool rowMode = sgTags_->RowMode();
  try {
    // The grid's row mode and its selection test decide which rows ApplyRows works on. An
    // exception is logged under "Apply" and the window is restored as usual.
    ApplyRows(*list_, this, rowMode, [this](int row) { return sgTags_->RowSelected(row); });
  } catch (const std::exception& e) {
    Log(QStringLiteral("Apply"), QString::fromLocal8Bit(e.what()), lkError, false);
  }
  // The flag is cleared after every Apply. The grid's Apply-from-preset command sets it for its
  // single-row run.
  bApplyPresetToTagRow = false;
  // The current row is kept within the new row count. With row 7 current and 5 rows left, row 5
  // becomes current; with no current row, row 1 does.
  const int current = std::max(1, sgTags_->CurrentRow());
  const QString found = StatusText(0);
  iCurrentTask = 0;
  ED(true);
  SetStatusText(0, found);
  if (list_->RowCount() > 0) sgTags_->SetCurrentRow(std::min(current, list_->RowCount()));
  UpdateDetails();
}

void TfrmMain::AddPaths(const QStringList& paths) {
  // Nothing is added while a task runs or when the drop carries no paths.
  if (iCurrentTask != 0 || paths.isEmpty()) return;
  // A single folder dropped is selected and scanned as if chosen in the tree.
  if (paths.size() == 1 && QFileInfo(paths.first()).isDir()) {
    // If the folder is not under the tree's root, the root is reset to "/" and the folder is
    // selected again. ScanFolder is called here only when Auto scan is off.
    if (SelectFolder(paths.first()) || (MakeRoot(QStringLiteral("/")), SelectFolder(paths.first()))) {
      OnFolderSelected();
      if (!chkAutoScan_->isChecked()) ScanFolder();
    }
    return;
  }
  ED(false);
  iCurrentTask = taskScan;
  lastEventsMs_ = 0;
  list_->bIgnoreCorrect = acIgnoreCorrect_->isChecked();
  list_->iUpdMode = updMode_;
  list_->BeginUpdate();
  ResetTokenCounter();
  TScanOptions options;
  options.iFileType = cbFileFormat_->currentIndex();
  options.sMask = edFileMask_->text();
  options.bSubFolders = chkScanSub_->isChecked();
  // Dropped paths always append, so rows already listed stay.
  options.bAppend = true;
  int supported = 0;
  for (const QString& path : paths) {
    const QFileInfo fi(path);
    if (fi.isDir()) {
      // A dropped folder is scanned with the same file type, mask and subfolder options as a
      // normal scan.
      list_->Scan(fi.absoluteFilePath(), options, this);
    } else if (fi.isFile() && SupportedFile(fi.fileName(), options.iFileType, options.sMask, true)) {
      ++supported;
      const QString file = fi.absoluteFilePath();
      list_->Tag().ReadFromFile(file);
      list_->TagRow(file, list_->FindFileRow(file));
      // Panel 2 counts the files added one by one. Folders scanned here are not included in this
      // count.
      SetStatusText(2, QString::number(supported));
    }
    // A stopped task ends the loop, but AfterTagAdd and AfterListChange still run for the rows
    // already added.
    if (!ScanContinues()) break;
  }
  list_->AfterTagAdd(this);
  AfterListChange();
}

// ---- presets ------------------------------------------------------------------------------------

void TfrmMain::BuildPresetCommands() {
  // Template presets: the page's presets button.
  if (auto* btn = tplPage_->findChild<QPushButton*>(QStringLiteral("btnPresets"))) {
    // The page's presets button is enabled and its tip cleared once it has a menu to open.
    btn->setEnabled(true);
    btn->setToolTip(QString());
    auto* menu = new QMenu(btn);
    menu->setObjectName(QStringLiteral("pmTemplatePresets"));
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
      // The preset file is read again each time the menu opens, so presets saved in the presets
      // window appear without a restart.
      TPresets presets(pmTemplates);
      presets.Read();
      BuildPresetMenuItems(menu, presets.Names(), [this](int i) { ApplyTemplatePreset(i); });
      menu->addSeparator();
      connect(menu->addAction(ExpandPlaceholders("_fld_presets_") + QStringLiteral(" ...")), &QAction::triggered, this,
              [this] { ManagePresets(pmTemplates); });
    });
    btn->setMenu(menu);
  }
  // "Apply from preset" of the grid: one row, recomputed at once.
  if (QAction* a = sgTags_->MenuAction(QStringLiteral("miGridApplyPreset"))) {
    a->setEnabled(true);
    a->setToolTip(QString());
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmApplyPreset"));
    a->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
      TPresets presets(pmTemplates);
      presets.Read();
      BuildPresetMenuItems(menu, presets.Names(), [this](int i) {
        const int row = sgTags_->CurrentRow();
        // Nothing happens without a current row, or when the preset cannot be applied to the
        // templates.
        if (row < 1 || !ApplyTemplatePreset(i)) return;
        bApplyPresetToTagRow = true;
        if (iCurrentTask != 0) return;
        ED(false);
        iCurrentTask = taskApply;
        // Only the current row passes the selection test: with row 4 current, rows other than 4
        // are left alone.
        ApplyRows(*list_, this, true, [row](int r) { return r == row; });
        bApplyPresetToTagRow = false;
        iCurrentTask = 0;
        ED(true);
        UpdateDetails(row);
      });
    });
  }
  // Rename formats: the list of the format box and its presets window.
  FillRenameFormats();
  // The rename-variables menu gets a second handler. It runs after the clear-and-build handler
  // from BuildEditPage, so the presets entry ends up last each time.
  if (auto* btn = findChild<QToolButton*>(QStringLiteral("btnRenameVars"))) {
    QMenu* menu = btn->menu();
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
      menu->addSeparator();
      connect(menu->addAction(ExpandPlaceholders("_fld_presets_") + QStringLiteral(" ...")), &QAction::triggered, this,
              [this] { ManagePresets(pmRenameFormats); });
    });
  }
  // Column presets: the Columns button and the header's context menu.
  mnuColumnPresets_ = new QMenu(this);
  mnuColumnPresets_->setObjectName(QStringLiteral("pmColumnPresets"));
  connect(mnuColumnPresets_, &QMenu::aboutToShow, this, [this] {
    TPresets presets(pmColumns);
    presets.Read();
    BuildColumnPresetMenu(mnuColumnPresets_, presets.Names(), [this] { ManagePresets(pmColumns); },
                          [this](int i) { ApplyColumnPreset(i); });
    mnuColumnPresets_->addSeparator();
    QAction* chooser = mnuColumnPresets_->addAction(QStringLiteral("Choose columns ..."));
    chooser->setObjectName(QStringLiteral("miChooseColumns"));
    connect(chooser, &QAction::triggered, this, [this] {
      TfrmColumnChooser dlg(*sgTags_, this);
      dlg.exec();
    });
  });
  btnColumns_->setMenu(mnuColumnPresets_);
  acColumns_->setMenu(mnuColumnPresets_);
  connect(sgTags_, &TEditGrid::headerMenuRequested, this, [this](const QPoint& pos) { mnuColumnPresets_->popup(pos); });
  // Updating a column preset is offered only after a preset has been applied, since there is
  // nothing to write back before. ApplyColumnPreset enables it.
  if (QAction* a = sgTags_->MenuAction(QStringLiteral("miGridUpdateColPreset"))) {
    a->setToolTip(QString());
    a->setEnabled(iLastColumnPreset >= 0);
    connect(a, &QAction::triggered, this, [this] { UpdateColumnPreset(); });
  }
}

void TfrmMain::FillRenameFormats() {
  TPresets formats(pmRenameFormats);
  formats.Read();
  // The typed format is kept across the refill: clear() would otherwise drop it.
  const QString current = cbRenameFormat_->currentText();
  // The blocker holds for the rest of this call, so clear and addItem do not fire editTextChanged
  // and overwrite the stored rename format.
  const QSignalBlocker block(cbRenameFormat_);
  cbRenameFormat_->clear();
  for (const TPresetsInfo& p : formats.aPresets) cbRenameFormat_->addItem(p.sName);
  cbRenameFormat_->setEditText(current);
}

// Reads the template presets and applies preset index to workflow_.templates. It returns false,
// leaving the page alone, when ApplyPreset fails; on success the page is reloaded.
bool TfrmMain::ApplyTemplatePreset(int index) {
  TPresets presets(pmTemplates);
  presets.Read();
  TTemplatesTarget target(workflow_.templates);
  if (!presets.ApplyPreset(index, target)) return false;
  tplPage_->Reload();
  return true;
}

bool TfrmMain::ApplyColumnPreset(int index) {
  TPresets presets(pmColumns);
  presets.Read();
  // An index outside the presets, such as -1 or the preset count itself, is refused before
  // anything changes.
  if (index < 0 || index >= int(presets.aPresets.size())) return false;
  // The hooks let a column preset also set the Auto scan, Subfolders and Online switches and the
  // update mode, each through the same setter the user's click would use.
  TColumnPresetHooks hooks;
  hooks.setAutoScan = [this](bool on) { chkAutoScan_->setChecked(on); };
  hooks.setSubfolders = [this](bool on) { chkScanSub_->setChecked(on); };
  hooks.setOnline = [this](bool on) { acOnline_->setChecked(on); };
  hooks.setUpdateMode = [this](int mode) { SetUpdateMode(mode); };
  TColumnLayoutTarget target([this] { return CaptureColumnLayout(*sgTags_); },
                             [this, &hooks](const TColumnLayout& layout) { ApplyColumnLayout(*sgTags_, layout, hooks); });
  if (!presets.ApplyPreset(index, target)) return false;
  // The index is remembered for UpdateColumnPreset, and the preset's name goes into the Columns
  // button's tip.
  iLastColumnPreset = index;
  btnColumns_->setToolTip(ColumnButtonHint(btnColumns_->toolTip(), presets.aPresets[std::size_t(index)].sName));
  if (QAction* a = sgTags_->MenuAction(QStringLiteral("miGridUpdateColPreset"))) a->setEnabled(true);
  // The search bar is shown again after the layout is applied whenever grid search is on.
  if (gridSearch_) sgTags_->SearchBar()->show();
  return true;
}

bool TfrmMain::UpdateColumnPreset() {
  if (iLastColumnPreset < 0) return false;
  TPresets presets(pmColumns);
  presets.Read();
  // Only the capture half is used when saving, so the apply function does nothing. The current
  // layout is written over the last applied preset, and the status bar reports success.
  TColumnLayoutTarget target([this] { return CaptureColumnLayout(*sgTags_); }, [](const TColumnLayout&) {});
  if (!presets.SaveToIniDefault(iLastColumnPreset, target)) return false;
  SetStatusText(0, GetMsg(QStringLiteral("msgMTAGU")));
  return true;
}

void TfrmMain::ManagePresets(int module) {
  std::unique_ptr<IPresetTarget> target;
  // Each module gets a target that reads and writes its own widget or setting. An unknown module
  // returns without a dialog.
  switch (module) {
    case pmTemplates:
      target = std::make_unique<TTemplatesTarget>(workflow_.templates, [this] { tplPage_->Reload(); });
      break;
    case pmRenameFormats:
      target = std::make_unique<TTextTarget>([this] { return cbRenameFormat_->currentText(); },
                                             [this](const QString& f) { cbRenameFormat_->setEditText(f); });
      break;
    case pmFavoriteFolders:
      target = std::make_unique<TTextTarget>([this] { return SelectedFolder(); }, [this](const QString& f) {
        if (QFileInfo(f).isDir() && SelectFolder(f)) OnFolderSelected();
      });
      break;
    case pmColumns:
      target = std::make_unique<TColumnLayoutTarget>([this] { return CaptureColumnLayout(*sgTags_); },
                                                     [this](const TColumnLayout& l) { ApplyColumnLayout(*sgTags_, l); });
      break;
    default: return;
  }
  // The favourites live in a key the window also keeps: write ours first, read theirs back after.
  if (module == pmFavoriteFolders) ZebIni().WriteString(QStringLiteral("General"), QStringLiteral("favfolders"), favFolders_);
  TfrmPresets dlg(module, target.get(), this);
  dlg.exec();
  if (module == pmFavoriteFolders) favFolders_ = ZebIni().ReadString(QStringLiteral("General"), QStringLiteral("favfolders"), QString());
  // The rename-format list is refilled afterwards, because the dialog may have added or removed
  // formats.
  if (module == pmRenameFormats) FillRenameFormats();
}

// ---- tag scripts --------------------------------------------------------------------------------

void TfrmMain::BuildScriptCommands() {
  ScriptDialogs().showEditor = [this](TScriptHost& host) { OpenScriptEditor(host); };
  ScriptDialogs().setStatusText = [this](int panel, const QString& text) {
    // The text is set on the status bar and then painted at once.
    SetStatusText(panel, text);
    // a long script shows its progress: paint the status bar now
    statusBar()->repaint();
  };
  ScriptDialogs().getStatusText = [this](int panel) { return StatusText(panel); };
  ScriptDialogs().currentTreeFolder = [this] {
    const QString folder = SelectedFolder();
    // A trailing slash is added to the folder unless it is empty, so "/m/a" becomes "/m/a/".
    return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
  };
  ScriptDialogs().renameTreeFolder = [this](const QString& newName) {
    const QString folder = SelectedFolder();
    // Without a selected folder this is false and nothing is renamed.
    return !folder.isEmpty() && RenameFolder(folder, newName);
  };
  // Scripts run on this thread: the poll keeps the windows painting and lets Stop and Escape in.
  ScriptDialogs().pollEvents = [this] {
    // The call reports true only when a task was running before the events ran and had ended after
    // them, for example task 3 before and 0 after. The script uses that to stop.
    const int task = iCurrentTask;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return task != 0 && iCurrentTask == 0;
  };
  InstallScriptDialogs(this);

  // One menu of tag scripts serves the "Script" button and Tools > Tag scripts.
  mnuTagScripts_ = new TScriptMenu(skTag, &gVars().script_TagIdx, QStringLiteral("Tag scripts"), this);
  mnuTagScripts_->menuAction()->setObjectName(QStringLiteral("miTagScripts"));
  mnuTagScripts_->onRun = [this] { RunTagScript(); };
  mnuTagScripts_->AttachButton(btnScript_, QStringLiteral("Run tag script"));
  // The entry of the bar's extension menu: the run command, then the entries of the script menu.
  auto* overflow = new QMenu(this);
  overflow->setObjectName(QStringLiteral("pmScriptEntry"));
  connect(overflow, &QMenu::aboutToShow, this, [this, overflow] {
    // clear() deletes only the actions this menu owns and that no other widget shows. The run
    // entry and the script entries belong to their own menus and are only listed here again.
    overflow->clear();
    // The run action is created further down in this method. The lookup happens only when the menu
    // opens, by which time it exists.
    overflow->addAction(MenuAction(QStringLiteral("miRunTagScript")));
    overflow->addSeparator();
    overflow->addActions(mnuTagScripts_->actions());
  });
  acScript_->setMenu(overflow);
  QAction* before = MenuAction(QStringLiteral("miLyricsPictures"));
  // Each insert goes just before the same entry, so Tools reads: tag scripts submenu, Run tag
  // script, separator, then that entry.
  mnuTools_->insertMenu(before, mnuTagScripts_);
  QAction* run = new QAction(QStringLiteral("Run tag script"), mnuTools_);
  run->setObjectName(QStringLiteral("miRunTagScript"));
  connect(run, &QAction::triggered, this, [this] { RunTagScript(); });
  mnuTools_->insertAction(before, run);
  mnuTools_->insertSeparator(before);
}

void TfrmMain::RunTagScript() {
  // Nothing starts while another task runs. The list is held in one update while the checked
  // scripts run, and panel 0 reads msgESC during the run and msgIDLE afterwards.
  if (iCurrentTask != 0) return;
  ED(false);
  iCurrentTask = taskBatch;
  SetStatusText(0, GetMsg(QStringLiteral("msgESC")));
  list_->BeginUpdate();
  mnuTagScripts_->RunChecked(list_.get());
  list_->EndUpdate();
  iCurrentTask = 0;
  ED(true);
  SetStatusText(0, GetMsg(QStringLiteral("msgIDLE")));
  UpdateDetails();
}

void TfrmMain::OpenScriptEditor(TScriptHost& host) {
  // The editor lives on this stack frame. Self-deletion on close is switched off because the frame
  // destroys it; a deleted stack object would be freed twice.
  TfrmScript editor(host.Mode(), this);
  editor.setAttribute(Qt::WA_DeleteOnClose, false);
  editor.SetCompletions(host.Engine().RoutineDeclarations(), host.Engine().MemberDeclarations(QStringLiteral("TUNItag")));
  if (host.Mode() == skTag) editor.scan = [this] { ScanFolder(); };
  editor.LoadLayout(ZebIni());
  if (!host.FileName().isEmpty()) editor.LoadFile(host.FileName());
  // A host without a list works on the window's working list.
  host.list = host.list ? host.list : list_.get();
  host.bRowMode = sgTags_->RowMode();
  host.isSelected = [this](int row) { return sgTags_->RowSelected(row); };
  // The editor's functions hold host by reference. They are used only while the editor runs inside
  // this call, during which host exists.
  editor.compile = [&host](const QString& source, QStringList* messages) {
    host.SetText(source);
    const bool ok = host.CompileScript(false);
    if (messages) *messages = host.Results();
    return ok;
  };
  editor.run = [this, &host](const QString& source, QString* error) {
    host.SetText(source);
    // A run compiles and executes inside one list update. On failure, the host's results are
    // joined by newlines into the error text.
    list_->BeginUpdate();
    const bool ok = host.CompileScript(true);
    list_->EndUpdate();
    if (!ok && error) *error = host.Results().join(u'\n');
    return ok;
  };
  editor.stop = [&host] { host.Stop(); };
  // The editor works on the list and the shared tag: it stays modal until the user closes it.
  editor.setWindowModality(Qt::ApplicationModal);
  editor.show();
  // The scriptEditorShown hook, when set, receives the editor after it is shown.
  if (scriptEditorShown) scriptEditorShown(editor);
  while (editor.isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  editor.SaveLayout(ZebIni());
}

// ---- batch jobs -------------------------------------------------------------------------------

void TfrmMain::BuildBatchCommands() {
  InstallBatchImageConverter();
  // The Update button's mode menu.
  auto* modes = new QMenu(btnUpdate_);
  modes->setObjectName(QStringLiteral("pmUpdateMode"));
  auto* group = new QActionGroup(modes);
  const char* modeNames[3] = {"miUpdTags", "miUpdFilename", "miUpdBoth"};
  const char* modeCaptions[3] = {"Tags", "Filename", "Both"};
  for (int i = 0; i < 3; ++i) {
    QAction* a = modes->addAction(QString::fromLatin1(modeCaptions[i]));
    a->setObjectName(QString::fromLatin1(modeNames[i]));
    a->setCheckable(true);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, i] { SetUpdateMode(i); });
  }
  btnUpdate_->setMenu(modes);
  // The entry of the bar's extension menu: the command first, then the same modes.
  auto* overflow = new QMenu(this);
  overflow->setObjectName(QStringLiteral("pmUpdateEntry"));
  // The overflow menu's first entry runs Update under the command caption from the batch-job
  // table.
  QAction* runUpdate = overflow->addAction(QString::fromLatin1(BatchJobTable()[bjUpdate].command));
  runUpdate->setObjectName(QStringLiteral("miUpdateRun"));
  connect(runUpdate, &QAction::triggered, this, [this] { RunBatchJob(bjUpdate); });
  overflow->addSeparator();
  // The same mode actions are added again, not copied, so a mode chosen in either menu shows
  // checked in both.
  overflow->addActions(group->actions());
  acUpdate_->setMenu(overflow);

  // Tools: "Sync", "Delete" and "Info".
  const auto job = [this](QMenu* menu, const char* name, int no) {
    QAction* a = menu->addAction(QString::fromLatin1(BatchJobTable()[std::size_t(no)].command));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, [this, no] { RunBatchJob(no); });
    return a;
  };
  QAction* before = MenuAction(QStringLiteral("miLyricsPictures"));
  // An entry with job -1 and a null name becomes a separator.
  struct TJobEntry {
    const char* name;
    int job;  // -1: a separator
  };
  struct TJobMenu {
    const char* caption;
    const char* menuName;
    const char* actionName;
    std::vector<TJobEntry> entries;
  };
  const TJobMenu menus[] = {
      {"Sync", "mnuSync", "miID3Sync",
       {{"miSyncCopy12", bjCopy1To2}, {"miSyncCopy21", bjCopy2To1}, {"miSyncAuto", bjAutoSync},
        {"miSyncMove12", bjMove1To2}, {"miSyncMove21", bjMove2To1}, {"miSyncFit", bjFit2To1}, {nullptr, -1},
        {"miSyncPadding", bjResetPadding}}},
      {"Delete", "mnuDelete", "miTagDelete",
       {{"miDelID3v1", bjDeleteID3v1}, {"miDelID3v2", bjDeleteID3v2}, {"miDelLyrics3", bjDeleteLyrics3},
        {"miDelVorbis", bjDeleteVorbis}, {"miDelAPE", bjDeleteAPE}, {"miDelMP4", bjDeleteMP4}, {nullptr, -1},
        {"miDelAll", bjDeleteAll}}},
  };
  // Each submenu belongs to mnuTools_ and is inserted before the same entry, so Sync comes before
  // Delete, and Info follows them.
  for (const TJobMenu& m : menus) {
    QMenu* menu = new QMenu(QString::fromLatin1(m.caption), mnuTools_);
    menu->setObjectName(QString::fromLatin1(m.menuName));
    menu->menuAction()->setObjectName(QString::fromLatin1(m.actionName));
    for (const TJobEntry& e : m.entries) {
      if (e.job < 0) menu->addSeparator();
      else job(menu, e.name, e.job);
    }
    mnuTools_->insertMenu(before, menu);
  }
  QAction* info = new QAction(QStringLiteral("Info"), mnuTools_);
  info->setObjectName(QStringLiteral("miInfo"));
  connect(info, &QAction::triggered, this, [this] { RunBatchJob(bjInfo); });
  mnuTools_->insertAction(before, info);

  // Edit: undo of the last batch.
  QAction* undo = mnuEdit_->addAction(QStringLiteral("Undo last batch"));
  undo->setObjectName(QStringLiteral("miUndoBatch"));
  undo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  connect(undo, &QAction::triggered, this, &TfrmMain::UndoBatch);
  // Each time the Edit menu opens, the undo entry takes the last batch's caption. It is disabled
  // when there is none or while a task runs.
  connect(mnuEdit_, &QMenu::aboutToShow, this, [this, undo] {
    const QString caption = LastBatchCaption();
    undo->setEnabled(!caption.isEmpty() && iCurrentTask == 0);
    undo->setText(caption.isEmpty() ? QStringLiteral("Undo last batch")
                                    : QStringLiteral("Undo last batch: ") + caption);
  });

  // The grid's "Current selection" entries.
  const auto selection = [this](const char* name, int no, int mode) {
    QAction* a = sgTags_->MenuAction(QString::fromLatin1(name));
    if (!a) return;
    a->setEnabled(true);
    a->setToolTip(QString());
    a->setStatusTip(QString());
    connect(a, &QAction::triggered, this, [this, no, mode] { RunOnSelection(no, mode); });
  };
  selection("miGridRename", bjUpdate, umFilename);
  selection("miGridTag", bjUpdate, umTags);
  selection("miGridUpdate", bjUpdate, umBoth);
  selection("miGridRemoveTags", bjDeleteAll, -1);
  // Now that the mode menu exists, the stored mode gets its check mark and its button caption.
  SetUpdateMode(updMode_);
}

void TfrmMain::SetUpdateMode(int mode) {
  // The mode is clamped to 0–2, so 7 becomes Both and -1 becomes Tags.
  updMode_ = std::clamp(mode, 0, 2);
  const char* modeNames[3] = {"miUpdTags", "miUpdFilename", "miUpdBoth"};
  if (QAction* a = findChild<QAction*>(QString::fromLatin1(modeNames[updMode_]))) {
    a->setChecked(true);
    // The button says what F8 will do.
    const QString text = ExpandPlaceholders("_fld_update_") + QStringLiteral(": ") + a->text();
    btnUpdate_->setText(text);
    btnUpdate_->setToolTip(QStringLiteral("Update (F8)\n") + a->text());
    acUpdate_->setText(text);
  }
  // The list follows at once, so a scan started next uses the new mode.
  if (list_) list_->iUpdMode = updMode_;
}

void TfrmMain::RunOnSelection(int job, int updMode) {
  const bool rowMode = sgTags_->RowMode();
  // In row mode, row 0 is passed and the grid's selection test decides the rows. Otherwise the
  // current row is used, and without one nothing runs.
  const int row = rowMode ? 0 : sgTags_->CurrentRow();
  if (!rowMode && row < 1) return;
  RunBatchJob(job, row, updMode);
}

bool TfrmMain::RunBatchJob(int job, int singleRow, int updMode) {
  // The job is refused while a task runs, on an empty list, or when job is outside the job table.
  if (iCurrentTask != 0 || list_->RowCount() == 0 || job < 0 || job >= kBatchJobCount) return false;
  if (QWidget* editor = QApplication::focusWidget(); editor && sgTags_->isAncestorOf(editor))
    sgTags_->setFocus();  // commits a cell being edited
  TBatchJobs jobs(*list_);
  jobs.confirm = [this](const QString& q) { return confirm(q); };
  jobs.showInfo = [this](const QString& text) {
    if (showInfo) showInfo(text);
    else QMessageBox::information(this, QStringLiteral("Info"), text);
  };
  jobs.workflow = &workflow_;
  jobs.templatePicture = &workflow_.templates.picture;
  jobs.bRowMode = sgTags_->RowMode();
  jobs.isSelected = [this](int row) { return sgTags_->RowSelected(row); };
  if (OnlineMode()) {
    jobs.online.bActive = true;
    jobs.online.iAlbumTracks = onlinePanel_->AlbumTrackCount();
    jobs.online.bOnlUpdPicture = bOnlUpd[8];
    jobs.online.picture = onlinePanel_->Picture();
  }
  TfrmProgress progress(this);
  progress.confirm = [this](const QString& q) { return confirmAbort(q); };
  // The progress window sets iCurrentTask itself while the job runs. It is reset to 0 here
  // afterwards, whatever happened.
  progress.setRunningTask = [this](int task) { iCurrentTask = task; };
  jobs.progress = &progress;
  const int keepMode = list_->iUpdMode;
  // The list's update mode is overridden only for this job and restored afterwards. For example, a
  // grid Rename runs in Filename mode even when Both is chosen.
  list_->iUpdMode = updMode >= 0 ? updMode : updMode_;
  ED(false);
  bool ran = false;
  try {
    ran = jobs.Run(job, singleRow);
  } catch (const std::exception& e) {
    // An exception is logged under the job's command caption, and the window is restored as after
    // a normal run.
    Log(QString::fromLatin1(BatchJobTable()[std::size_t(job)].command), QString::fromLocal8Bit(e.what()), lkError, false);
  }
  list_->iUpdMode = keepMode;
  iCurrentTask = 0;
  ED(true);
  SetStatusText(0, GetMsg(QStringLiteral("msgIDLE")));
  // Columns are resized when auto-size is on, and the viewport is repainted because the jobs
  // change rows without a model reset.
  if (sgTags_->AutoSize()) sgTags_->AutoSizeColumns();
  sgTags_->viewport()->update();
  UpdateDetails();
  return ran;
}

void TfrmMain::UndoBatch() {
  if (iCurrentTask != 0) return;
  const QString caption = LastBatchCaption();
  if (caption.isEmpty()) return;
  // Undo runs only while idle, only when a last batch exists, and only after the user agrees.
  if (!confirm(QStringLiteral("Undo \"") + caption + QStringLiteral("\" and restore every file it changed?"))) return;
  ED(false);
  QStringList problems;
  const bool ok = UndoLastBatch(&problems);
  ED(true);
  // Problems are logged as warnings when the undo as a whole succeeded, and as errors when it
  // failed.
  if (!problems.isEmpty()) Log(QStringLiteral("Undo last batch"), problems.join(u'\n'), ok ? lkWarning : lkError, false);
  SetStatusText(0, ok ? QStringLiteral("Undone: ") + caption : GetMsg(QStringLiteral("msgERR")));
  // The rows show the files as they were before the undo: list the folder again.
  if (list_->RowCount() > 0 && !SelectedFolder().isEmpty()) ScanFolder();
}

// ---- grid events --------------------------------------------------------------------------------

void TfrmMain::OnGridRow(int row) {
  // The list always learns the current row. Panel 3 shows its file only while idle, because
  // running tasks write to the status panels themselves.
  list_->iCurrentRow = row;
  if (iCurrentTask == 0) SetStatusText(3, list_->RowFile(row));
  UpdateDetails(row);
}

void TfrmMain::OnGridActivated(int row) {
  const QString file = list_->RowFile(row);
  // An activation without a file does nothing.
  if (file.isEmpty()) return;
  // griddialog: 0 the properties, 1 the full tag editor, 2 the file itself.
  if (gVars().gen_GridDialog == 0) ShowPropertiesForRow();
  if (gVars().gen_GridDialog == 1) ShowTagEditorForRow();
  if (gVars().gen_GridDialog == 2) QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void TfrmMain::UpdateDetails(int row) {
  // Nothing is refreshed before the page is built or while a task runs. Row 0 stands for the
  // grid's current row.
  if (!quickView_ || iCurrentTask != 0) return;
  if (row == 0) row = sgTags_->CurrentRow();
  const QString details = RowDetails(*list_, row);
  lblDetails_->setText(details);
  // The details pane appears when there is text to show and hides again when there is none,
  // keeping its last height.
  ShowPane(splEditLeft_, pnlDetails_, !details.isEmpty(), detailsHeight_);
  // The quick view is filled only when its tab is current and the right-hand panel is visible. The
  // tab-change handler calls this again when it becomes current.
  if (pgcEditRight_->currentWidget() != quickView_ || !pnlEditRight_->isVisible()) return;
  quickView_->ShowRow(*list_, row);
}

void TfrmMain::SetOnlinePanelVisible(bool on) { ShowPane(splRight_, pnlOnline_, on, onlineHeight_); }

// Shows or hides pane inside split while keeping its height across the change. It returns at once
// when the pane is not in the splitter or is already in the requested state.
void TfrmMain::ShowPane(QSplitter* split, QWidget* pane, bool on, int& height) {
  const int index = split->indexOf(pane);
  if (index < 0 || pane->isHidden() != on) return;
  QList<int> sizes = split->sizes();
  if (!on) {
    // A pane that was laid out leaves its height behind. A size of 0 keeps the height stored
    // earlier.
    if (sizes[index] > 0) height = sizes[index];
    pane->hide();
    return;
  }
  // The pane comes back with its last height, taken from the pane that grows with the splitter.
  const int grow = index == 0 ? 1 : index - 1;
  pane->show();
  // When no height is stored, or the neighbour is no taller than the height wanted, for example
  // 120 against 150, the splitter's own division is kept.
  if (height <= 0 || sizes[grow] <= height) return;  // not laid out yet: the splitter shares out
  sizes[grow] -= height;
  sizes[index] = height;
  split->setSizes(sizes);
}

// ---- folder tree --------------------------------------------------------------------------------

void TfrmMain::BuildFolderMenu() {
  // The menu is created once and rebuilt by ShowFolderMenu each time the tree asks for it.
  mnuFolders_ = new QMenu(this);
  mnuFolders_->setObjectName(QStringLiteral("pmFolders"));
  tvFolders_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tvFolders_, &QWidget::customContextMenuRequested, this, &TfrmMain::ShowFolderMenu);
}

// Returns the tree model's root path as an absolute path. ShowFolderMenu compares folders against
// it to keep the root from being renamed, deleted or made the root again.
QString TfrmMain::RootFolder() const { return QDir(fsModel_->rootPath()).absolutePath(); }

void TfrmMain::MakeRoot(const QString& folder) {
  // A path that is not an existing directory leaves the root as it was.
  const QString abs = QDir(folder).absolutePath();
  if (!QFileInfo(abs).isDir()) return;
  const QString keep = SelectedFolder();
  fsModel_->setRootPath(abs);
  tvFolders_->setRootIndex(fsModel_->index(abs));
  // The selection taken before the change is selected again under the new root, when it still lies
  // within it.
  if (!keep.isEmpty()) SelectFolder(keep);
}

QStringList TfrmMain::FavoriteFolders() const {
  // The leading separator gives an empty first item, and removeAll drops it along with any other
  // empty line: "\vA\vB" yields ["A", "B"].
  QStringList list = favFolders_.split(kFavSep);
  list.removeAll(QString());
  return list;
}

void TfrmMain::AddFavoriteFolder(const QString& folder) {
  if (folder.isEmpty()) return;
  QStringList list = FavoriteFolders();
  // Duplicates are found by exact text, so "/m/a" and "/m/a/" count as two folders.
  if (list.contains(folder)) return;
  list << folder;
  // The separator is put in front again, keeping the stored form's empty first line: ["A", "B"] is
  // stored as "\vA\vB".
  favFolders_ = kFavSep + list.join(kFavSep);
}

QStringList TfrmMain::FolderRenameChoices() {
  QStringList choices;
  // The current row is used, or row 1 when none is current. An empty list gives row 0, whose file
  // is empty, and so no choices.
  const int row = sgTags_->CurrentRow() > 0 ? sgTags_->CurrentRow() : (list_->RowCount() > 0 ? 1 : 0);
  const QString file = list_->RowFile(row);
  if (file.isEmpty()) return choices;
  TUNItag& tag = list_->Tag();
  // The list's shared tag is loaded from that file, replacing whatever it held before.
  tag.ReadFromFile(file);
  QString masks = gVars().gen_FolderRenameMasks;
  if (masks.trimmed().isEmpty()) masks = QStringLiteral("%Y% - %L%");
  // Each non-blank mask separated by ';' is parsed against the tag and cleaned into a file name.
  // Masks "a;;b" give at most two names, and if both parse to the same text, only one choice is
  // listed.
  for (const QString& mask : masks.split(u';')) {
    if (mask.trimmed().isEmpty()) continue;
    const QString name = CleanFileName(tag.ParseValue(mask, false, true), QString()).trimmed();
    if (!name.isEmpty() && !choices.contains(name)) choices << name;
  }
  return choices;
}

bool TfrmMain::RenameFolder(const QString& folder, const QString& newName) {
  const QFileInfo fi(folder);
  // Whatever the name holds, it stays one folder name under the same parent.
  const QString name = CleanFileName(newName, QString());
  // An empty name, one ending in a dot, or the folder's current name is refused before anything on
  // disk changes.
  if (name.isEmpty() || name.endsWith(u'.') || name == fi.fileName()) return false;
  const QString parent = fi.absolutePath();
  const QString target = QDir(parent).filePath(name);
  if (!fi.isDir()) {
    // A path that is not a directory is logged as an error with the old and new paths, and nothing
    // is renamed.
    Log(GetMsg(QStringLiteral("msgERR")), fi.absoluteFilePath() + QStringLiteral("\n=>\n") + target, lkError, false);
    return false;
  }
  // A batch of its own, so that undo gives the folder its old name; the helper never replaces an
  // existing entry and tells the library.
  BeginBatch(QStringLiteral("Rename folder"));
  const bool ok = RenameListedFile(fi.absoluteFilePath(), target);
  EndBatch();
  if (!ok) return false;
  const QString selected = SelectedFolder();
  const QString oldPath = fi.absoluteFilePath();
  // A selection inside the renamed folder is moved to the new path. With "/m/a" renamed to "/m/x",
  // a selection of "/m/a/b" becomes "/m/x/b".
  if (selected == oldPath || selected.startsWith(oldPath + u'/')) selectedFolder_ = target + selected.mid(oldPath.size());
  SelectFolder(target);
  OnFolderSelected();
  return true;
}

void TfrmMain::ShowFolderMenu(const QPoint& pos) {
  const QModelIndex idx = tvFolders_->indexAt(pos);
  // A right-click on an item makes it current. A click on empty space uses the selected folder
  // instead.
  if (idx.isValid()) tvFolders_->setCurrentIndex(idx);
  const QString folder = idx.isValid() ? QDir(fsModel_->filePath(idx)).absolutePath() : SelectedFolder();
  // A mount point stands for a drive: it is never renamed, deleted or made the root from here.
  const bool belowTop = !folder.isEmpty() && folder != RootFolder() && folder != QStringLiteral("/") &&
                        QStorageInfo(folder).rootPath() != folder;
  QMenu& m = *mnuFolders_;
  // The menu is rebuilt on every request. Each action takes the folder and index as they were when
  // the menu opened.
  m.clear();
  const auto add = [&m](const char* name, const QString& text, bool enabled = true) {
    QAction* a = m.addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    a->setEnabled(enabled);
    return a;
  };
  connect(add("miFolderRefresh", QStringLiteral("Refresh")), &QAction::triggered, this, [this, idx] {
    // Refresh collapses the item, fetches its children again, and expands it again only if it was
    // expanded before.
    if (!idx.isValid()) return;
    const bool expanded = tvFolders_->isExpanded(idx);
    tvFolders_->collapse(idx);
    fsModel_->fetchMore(idx);
    if (expanded) tvFolders_->expand(idx);
  });
  connect(add("miFolderRefreshAll", QStringLiteral("Refresh all")), &QAction::triggered, this, [this] {
    // Setting the root to empty and then back makes the model read the tree again. The root index
    // and the selection are then applied afresh.
    const QString root = fsModel_->rootPath();
    fsModel_->setRootPath(QString());
    fsModel_->setRootPath(root);
    tvFolders_->setRootIndex(fsModel_->index(root));
    SelectFolder(SelectedFolder());
  });
  m.addSeparator();
  connect(add("miFolderAddFav", QStringLiteral("Add to favorite folders"), !folder.isEmpty()), &QAction::triggered,
          this, [this, folder] { AddFavoriteFolder(folder); });
  mnuFavorites_ = m.addMenu(QStringLiteral("Favorite folders"));
  mnuFavorites_->menuAction()->setObjectName(QStringLiteral("miFolderFavorites"));
  // Each favourite is selected only if it still exists as a directory when chosen.
  for (const QString& fav : FavoriteFolders()) {
    QAction* a = mnuFavorites_->addAction(fav);
    connect(a, &QAction::triggered, this, [this, fav] {
      if (QFileInfo(fav).isDir() && SelectFolder(fav)) OnFolderSelected();
    });
  }
  mnuFavorites_->addSeparator();
  connect(mnuFavorites_->addAction(ExpandPlaceholders("_fld_presets_") + QStringLiteral(" ...")), &QAction::triggered,
          this, [this] { ManagePresets(pmFavoriteFolders); });
  m.addSeparator();
  connect(add("miFolderPlaylists", QStringLiteral("Create playlist(s)"), !folder.isEmpty()), &QAction::triggered, this,
          [this, folder] {
            // The playlist window gets the folder and the same tag filter the list uses.
            TfrmCreatePlayLists window(folder, &tagFilter_, this);
            window.exec();
          });
  connect(add("miFolderMakeRoot", QStringLiteral("Make Root"), belowTop), &QAction::triggered, this,
          [this, folder] { MakeRoot(folder); });
  connect(add("miFolderDefaultRoot", QStringLiteral("Revert to default root")), &QAction::triggered, this,
          [this] { MakeRoot(QDir::rootPath()); });
  connect(add("miFolderOpen", QStringLiteral("Open folder in explorer"), !folder.isEmpty()), &QAction::triggered,
          this, [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
  m.addSeparator();
  connect(add("miFolderDelete", QStringLiteral("Delete folder!!"), belowTop), &QAction::triggered, this, [this, folder] {
    // The folder goes to the trash only after the user agrees. On success its parent becomes the
    // selected folder; a failure is logged with the system's error text.
    if (!confirm(GetMsg(QStringLiteral("msgBTAGD")))) return;
    QFile dir(folder);
    if (dir.moveToTrash()) {
      const QString parent = QFileInfo(folder).absolutePath();
      if (SelectFolder(parent)) OnFolderSelected();
    } else {
      Log(folder, dir.errorString(), lkError, false);
    }
  });
  connect(add("miFolderRename", QStringLiteral("Rename"), belowTop), &QAction::triggered, this, [this, folder] {
    const QString current = QFileInfo(folder).fileName();
    const QString name = askText(GetMsg(QStringLiteral("msgENRN")), current);
    // askText returns the old name on Cancel, so a cancelled dialog, or the same name typed again,
    // renames nothing.
    if (name != current) RenameFolder(folder, name);
  });
  QMenu* renameTo = m.addMenu(QStringLiteral("Rename to..."));
  renameTo->menuAction()->setObjectName(QStringLiteral("miFolderRenameTo"));
  // The names are built only when renaming is allowed, which spares reading a tag otherwise. The
  // submenu is disabled when it ends up empty.
  if (belowTop)
    for (const QString& choice : FolderRenameChoices())
      connect(renameTo->addAction(choice), &QAction::triggered, this, [this, folder, choice] { RenameFolder(folder, choice); });
  renameTo->menuAction()->setEnabled(belowTop && !renameTo->isEmpty());
  // The request gives its position in the viewport's coordinates, since the tree is a scroll area,
  // so the menu is placed at the viewport's mapping of that point.
  m.popup(tvFolders_->viewport()->mapToGlobal(pos));
}

}  // namespace zeb
