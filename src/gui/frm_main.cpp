/*
 * Builds and runs the program's main window. The constructor builds the menus, the four tabbed
 * pages (Edit, Restructure, Find Duplicates, Library) and a five-panel status bar, then restores
 * the layout and switches from the settings file. FirstIdle runs from the event loop to pick the
 * start page and only then connects folder and tab changes. Long work is serialised through
 * iCurrentTask: ED disables the window, TaskContinues pumps events so Escape can clear the task
 * through the application-wide eventFilter, and ED re-enables the window. closeEvent saves
 * settings and layout, and SaveLayout writes back the same keys RestoreLayout reads.
 */
#include "gui/frm_main.h"
#include "gui/options/frm_options.h"
#include "encode/ui/frm_encode_decode.h"
#include "library/lib_db.h"
#include "library/ui/frm_lib.h"
#include "library/ui/frm_lib_add.h"
#include "organise/ui/duplicates_page.h"
#include "organise/ui/restructure_page.h"

#include "app/base/event_log.h"
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "app/ui/frm_log.h"
#include "app/ui/translate.h"
#include "formats/tag_common.h"
#include "formats/tag_tokens.h"
#include "online/freedb.h"
#include "online/ui/online_panel.h"
#include "organise/ui/import_window.h"
#include "organise/ui/lyrics_pictures_window.h"
#include "organise/ui/playlist_windows.h"
#include "script/host/online_script_target.h"
#include "script/host/script_host.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/ui/tag_filter_panel.h"
#include "workbench/ui/template_page.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace zeb {

namespace {

// Set by the constructor and returned by MainForm(); the destructor clears it only while it still
// points at that window.
TfrmMain* gMainForm = nullptr;

const char kGeneral[] = "General";
const char kTag[] = "Tag";

// Defaults used when the settings file holds no stored size for the window or a pane.
constexpr int kDesignWidth = 1000;
constexpr int kDesignHeight = 700;
constexpr int kDesignTreeWidth = 180;
constexpr int kDesignFiltersHeight = 90;
constexpr int kDesignRightWidth = 380;
constexpr int kDesignOnlineHeight = 260;
constexpr int kDesignDetailsHeight = 120;
constexpr int kDesignOnlinePanelHeight = 200;
constexpr int kDesignOptionsWidth = 260;

// Index i names the switch kept in bOnlUpd[i]; RestoreLayout and SaveLayout walk the same order.
const char* const kOnlineUseKeys[11] = {"use_artist", "use_album",    "use_year",    "use_genre",
                                        "use_track",  "use_title",    "use_composer", "use_comment",
                                        "use_picture", "use_credits", "use_extra"};
// Index i matches libPanels_[i] and the View menu entries built from libViews and libNames, which
// list the panels in the same order.
const char* const kLibPanelKeys[5] = {"prop_vis", "prop_vis_totals", "gsearch_vis", "subfolders",
                                      "subplaylists"};

// Splitter sizes: one pane gets `size`, the other the rest of the splitter's extent.
void SetPaneSize(QSplitter* s, int index, int size, int total) {
  // Only the first two panes are changed, and index must be 0 or 1. With total 1000 and size 180,
  // the sizes become [180, 820]; a size at or above total leaves the other pane 1 pixel so it can
  // still be dragged open. A splitter with fewer than two panes is left as it is.
  QList<int> sizes = s->sizes();
  if (sizes.size() < 2) return;
  const int other = std::max(1, total - size);
  sizes[index] = size;
  sizes[1 - index] = other;
  s->setSizes(sizes);
}

// An index past the last pane gives 0.
int PaneSize(const QSplitter* s, int index) {
  const QList<int> sizes = s->sizes();
  return index < sizes.size() ? sizes[index] : 0;
}

QWidget* Frame(const QString& name, const QString& text) {
  auto* w = new QGroupBox(text);
  w->setObjectName(name);
  return w;
}

}  // namespace

// Null before the window is constructed and after it is destroyed.
TfrmMain* MainForm() { return gMainForm; }

TfrmMain::TfrmMain(const QString& folderArg, QWidget* parent) : QMainWindow(parent) {
  gMainForm = this;
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral(":: Zebtagger ::"));
  resize(kDesignWidth, kDesignHeight);
  helpFile = QCoreApplication::applicationDirPath() + QStringLiteral("/help/index.html");
  // Help, messages and the abort question go through these members: HelpIndex calls openUrl and
  // showMessage, and HandleKey calls confirmAbort.
  openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  showMessage = [this](const QString& text) { QMessageBox::information(this, QStringLiteral("Zebtagger"), text); };
  confirmAbort = [this](const QString& question) {
    return QMessageBox::question(this, QStringLiteral("Zebtagger"), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // An exception from building or restoring is logged and the constructor carries on with whatever
  // was built before it.
  try {
    BuildMenus();
    BuildPages();
    BuildStatusBar();
    TranslateWindow(this);
    // Tooltips stay a minute; the task state starts idle.
    for (QWidget* child : findChildren<QWidget*>()) child->setToolTipDuration(60000);
    // These flags are set before RestoreLayout, which may read or change the window's state.
    bApplyPresetToTagRow = false;
    bRestart = false;
    iCurrentTask = 0;
    iCustomSort = -1;
    // RestoreLayout reads the splitters, switches and menu actions created by the Build methods
    // above, so it has to follow them.
    RestoreLayout();
    if (chkRenameFormat_) chkRenameFormat_->setChecked(gVars().ren_use_format);
    if (cbRenameFormat_) cbRenameFormat_->setEditText(gVars().ren_format_text);
    // Runs before FirstIdle connects currentChanged, so selecting the restored folder here does
    // not start a scan.
    RestoreFolderTree(folderArg);
    PopulateGenreCombos();
    PopulateUserVarMenu();
    SetGridsAttributes();
    SetPopMenusDefault();
    SetTabVisibility();
  } catch (const std::exception& e) {
    Log(QStringLiteral("System Error"), QString::fromLocal8Bit(e.what()), lkError, false);
  }
  // Whatever happened above, the status bar is laid out and says it is ready.
  LayoutStatusBar();
  SetStatusText(0, GetMsg(QStringLiteral("msgIDLE")));

  // The CDDB client and the drives it can read disc identifiers from; its progress shows in the status
  // bar, and Escape cancels its request.
  if (!freedb_) freedb_ = new TFreedb(this);  // the online panel may have made it already
  freedb_->ApplySettings();
  freedb_->GetCDRoms();
  // An empty progress text means the request ended, and the idle message comes back.
  connect(freedb_, &TFreedb::progress, this,
          [this](const QString& text) { SetStatusText(0, text.isEmpty() ? GetMsg(QStringLiteral("msgIDLE")) : text); });

  // Log messages go to this window. Its mark is shown in status panel 4, and whether it opens by
  // itself follows misc_AutoShowLOG at each query.
  frmLog_ = new TfrmLog(&ZebIni(), this);
  frmLog_->SetStatusMark([this](const QString& mark) { SetStatusText(4, mark); });
  frmLog_->SetAutoShowQuery([] { return gVars().misc_AutoShowLOG; });
  SetLogSink(frmLog_);

  // Every key press in the application passes through eventFilter, which hands keys for this
  // window to HandleKey.
  qApp->installEventFilter(this);
  // Deferred until the event loop runs, after the constructor has returned and the window is
  // shown.
  QTimer::singleShot(0, this, [this] { FirstIdle(); });
}

// The filter and the log sink point at this window, so both are removed before its members go.
TfrmMain::~TfrmMain() {
  qApp->removeEventFilter(this);
  SetLogSink(nullptr);
  // the script routines' window services point at this window
  ScriptDialogs() = TScriptDialogs();
  if (gMainForm == this) gMainForm = nullptr;
}

// When available is false the action is disabled and both tips say so. The object name is the key
// MenuAction, SwitchPage and RestoreLayout use to find it.
QAction* TfrmMain::AddAction(QMenu* menu, const QString& name, const QString& text, bool available) {
  auto* a = menu->addAction(text);
  a->setObjectName(name);
  if (!available) {
    a->setEnabled(false);
    a->setToolTip(QStringLiteral("Not available yet"));
    a->setStatusTip(QStringLiteral("Not available yet"));
  }
  return a;
}

// Searches child objects by name and returns null when none matches.
QAction* TfrmMain::MenuAction(const QString& objectName) const {
  return findChild<QAction*>(objectName);
}

void TfrmMain::BuildMenus() {
  menuBar()->setObjectName(QStringLiteral("mmMain"));
  mnuFile_ = menuBar()->addMenu(QStringLiteral("&File"));
  mnuFile_->setObjectName(QStringLiteral("mnuFile"));
  mnuFile_->menuAction()->setObjectName(QStringLiteral("miFile"));
  mnuEdit_ = menuBar()->addMenu(QStringLiteral("&Edit"));
  mnuEdit_->setObjectName(QStringLiteral("mnuEdit"));
  mnuEdit_->menuAction()->setObjectName(QStringLiteral("miEdit"));
  mnuView_ = menuBar()->addMenu(QStringLiteral("&View"));
  mnuView_->setObjectName(QStringLiteral("mnuView"));
  mnuView_->menuAction()->setObjectName(QStringLiteral("miView"));
  mnuTools_ = menuBar()->addMenu(QStringLiteral("&Tools"));
  mnuTools_->setObjectName(QStringLiteral("mnuTools"));
  mnuTools_->menuAction()->setObjectName(QStringLiteral("miTools"));
  mnuHelp_ = menuBar()->addMenu(QStringLiteral("&Help"));
  mnuHelp_->setObjectName(QStringLiteral("mnuHelp"));
  mnuHelp_->menuAction()->setObjectName(QStringLiteral("miHelp"));

  // File
  const char* pageNames[4] = {"miPageEdit", "miPageRestructure", "miPageDuplicates", "miPageLibrary"};
  const char* pageCaptions[4] = {"_fld_EDIT_", "_fld_RESTRUCTURE_", "_fld_DUPLICATES_", "_fld_LIBRARY_"};
  // Entry i gets Ctrl+(i+1) and switches to page i, so Ctrl+1 is the Edit page and Ctrl+4 the
  // Library page.
  for (int i = 0; i < 4; ++i) {
    QAction* a = AddAction(mnuFile_, pageNames[i], ExpandPlaceholders(pageCaptions[i]));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
    connect(a, &QAction::triggered, this, [this, i] { SwitchPage(i); });
  }
  mnuFile_->addSeparator();
  QAction* libAdd = AddAction(mnuFile_, "miLibAdd", "Add files to library ...");
  connect(libAdd, &QAction::triggered, this, &TfrmMain::ShowLibraryAdd);
  // The library's own commands run on the library page (the only page that shows them).
  auto libraryCommand = [this](QAction* a, int iAction) {
    connect(a, &QAction::triggered, this, [this, iAction] {
      if (frmLIB_) frmLIB_->menuActions(iAction);
    });
  };
  libraryCommand(AddAction(mnuFile_, "miLibExport", "Export library grid ..."), 2);
  libraryCommand(AddAction(mnuFile_, "miLibDelete", "Delete from library ..."), 5);
  connect(AddAction(mnuFile_, "miExport", "Export tag list ..."), &QAction::triggered, this, [this] {
    std::vector<int> rows;
    // Rows are numbered from 1. Outside row mode the selection predicate stays empty.
    for (int r = 1; r <= list_->RowCount(); ++r) rows.push_back(r);
    std::function<bool(int)> selected;
    if (RowMode()) selected = [this](int row) { return sgTags_->RowSelected(row); };
    ExportTagListDialog(this, *list_, ShownColumns(*sgTags_), rows, SelectedFolder(), {}, {}, selected);
  });
  connect(AddAction(mnuFile_, "miImport", "Import tag list ..."), &QAction::triggered, this, [this] {
    TfrmImportTagList import(*list_, this);
    import.confirm = [this](const QString&) { return DiscardModifiedRows(); };
    import.exec();
    UpdateDetails();
  });
  mnuFile_->addSeparator();
  QAction* exitAction = AddAction(mnuFile_, "miExit", "E&xit");
  connect(exitAction, &QAction::triggered, this, &TfrmMain::ExitRequested);

  // View
  QAction* tree = AddAction(mnuView_, "miViewFolderTree", "Folder tree");
  tree->setCheckable(true);
  tree->setChecked(true);
  connect(tree, &QAction::toggled, this, [this](bool on) {
    // On the library page the tree stays hidden whatever the check says; SwitchPage applies the
    // check again on leaving it.
    if (CurrentPage() != pgLibrary) pnlLeft_->setVisible(on);
  });
  QAction* editPanel = AddAction(mnuView_, "miViewEditPanel", "Edit panel");
  editPanel->setCheckable(true);
  editPanel->setChecked(true);
  connect(editPanel, &QAction::toggled, this, [this](bool on) { pnlEditRight_->setVisible(on); });
  QAction* filters = AddAction(mnuView_, "miViewFilters", "Tag Filters");
  filters->setCheckable(true);
  filters->setChecked(true);
  connect(filters, &QAction::toggled, this, [this](bool on) { pnlFilters_->setVisible(on); });
  QAction* qs = AddAction(mnuView_, "miViewQuickSearch", "Quick search: Show");
  qs->setCheckable(true);
  qs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(qs, &QAction::toggled, this, [this](bool on) {
    // The flag is kept even before the grid exists, so RestoreLayout and SaveLayout see the
    // choice.
    gridSearch_ = on;
    if (!sgTags_) return;
    sgTags_->SearchBar()->setVisible(on);
    if (on) sgTags_->SearchBar()->findChild<QLineEdit*>(QStringLiteral("edQuickSearch"))->setFocus();
  });
  QAction* qsCol = AddAction(mnuView_, "miViewQuickSearchCol", "Quick search: Current column");
  qsCol->setCheckable(true);
  connect(qsCol, &QAction::toggled, this, [this](bool on) {
    gridSearchCurCol_ = on;
    if (auto* box = sgTags_ ? sgTags_->SearchBar()->findChild<QCheckBox*>(QStringLiteral("cbQuickSearchColumn")) : nullptr)
      box->setChecked(on);
  });
  mnuView_->addSeparator();
  const char* libViews[5][2] = {{"miLibProperties", "Properties"},
                                {"miLibTotals", "Totals"},
                                {"miLibGridSearch", "Grid Search Panel"},
                                {"miLibSubfolders", "Volume subfolders"},
                                {"miLibSubplaylists", "Nested playlists"}};
  for (int i = 0; i < 5; ++i) {
    QAction* a = AddAction(mnuView_, libViews[i][0], libViews[i][1]);
    a->setCheckable(true);
    // libPanels_[i] follows the check; SaveLayout writes it to the library settings.
    connect(a, &QAction::toggled, this, [this, i](bool on) { libPanels_[i] = on; });
  }
  mnuView_->addSeparator();
  QAction* log = AddAction(mnuView_, "miViewLog", "View log ...");
  log->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(log, &QAction::triggered, this, &TfrmMain::ToggleLog);

  // Tools
  connect(AddAction(mnuTools_, "miOptions", "Options ..."), &QAction::triggered, this, [this] { LoadOptions(0, this); });
  mnuTools_->addSeparator();
  // "Sync", "Delete" and "Info" of the batch jobs are added with the Edit page.
  const char* editTools[][2] = {{"miLyricsPictures", "Lyrics and pictures ..."},
                                {"miEncodeDecode", "&Encode / decode ..."},
                                {"miCopyTag", "Copy tag"},
                                {"miPasteTag", "Paste tag ..."}};
  // All four start disabled with a "Not available yet" tip; only encode/decode and lyrics/pictures
  // are enabled below.
  for (const auto& t : editTools) AddAction(mnuTools_, t[0], t[1], false);
  if (QAction* enc = MenuAction(QStringLiteral("miEncodeDecode"))) {
    enc->setEnabled(true);
    enc->setToolTip(QString());
    enc->setStatusTip(QString());
    connect(enc, &QAction::triggered, this, [this] {
      // A row is processed according to the grid's row mode and whether that row is selected.
      ShowEncodeDecode(*list_, [this](int r) { return list_->RowProcessable(r, sgTags_->RowMode(), sgTags_->RowSelected(r)); },
                       this);
    });
  }
  if (QAction* lp = MenuAction(QStringLiteral("miLyricsPictures"))) {
    lp->setEnabled(true);
    lp->setToolTip(QString());
    lp->setStatusTip(QString());
    connect(lp, &QAction::triggered, this, [this] {
      std::function<bool(int)> selected;
      if (RowMode()) selected = [this](int row) { return sgTags_->RowSelected(row); };
      TfrmLyricsPictures window(*list_, selected, this);
      window.exec();
      UpdateDetails();
    });
  }
  libraryCommand(AddAction(mnuTools_, "miLibBatch", "Library batch jobs ..."), 3);
  libraryCommand(AddAction(mnuTools_, "miLibParseLists", "Parse value lists ..."), 4);
  libraryCommand(AddAction(mnuTools_, "miLibMaintenance", "Library maintenance ..."), 6);
  mnuTools_->addSeparator();
  mnuUserVars_ = mnuTools_->addMenu(QStringLiteral("User variables"));
  mnuUserVars_->setObjectName(QStringLiteral("mnuUserVars"));
  mnuUserVars_->menuAction()->setObjectName(QStringLiteral("miUserVars"));

  // SwitchPage shows these only off the library page and shows libraryActions_ only on it. Names
  // with no action yet are skipped there, since MenuAction returns null for them.
  editOnlyActions_ = {"miViewFolderTree", "miViewEditPanel", "miViewFilters", "miViewQuickSearch",
                      "miViewQuickSearchCol", "miID3Sync", "miTagDelete", "miLyricsPictures",
                      "miExport", "miImport", "miEncodeDecode", "miInfo", "miCopyTag", "miPasteTag"};
  // "Add files to library" stays on every page while the library page has no grid of its own to
  // start it from.
  libraryActions_ = {"miLibBatch", "miLibParseLists", "miLibExport", "miLibDelete",
                     "miLibMaintenance", "miLibProperties", "miLibTotals", "miLibGridSearch",
                     "miLibSubfolders", "miLibSubplaylists"};

  // Help
  connect(AddAction(mnuHelp_, "miHelpIndex", "Index"), &QAction::triggered, this, &TfrmMain::HelpIndex);
  connect(AddAction(mnuHelp_, "miAbout", "About ..."), &QAction::triggered, this, &TfrmMain::About);
}

void TfrmMain::BuildPages() {
  splMain_ = new QSplitter(Qt::Horizontal, this);
  splMain_->setObjectName(QStringLiteral("splMain"));
  splMain_->setChildrenCollapsible(false);

  // Left panel: the folder tree shared by the Edit, Restructure and Find Duplicates pages.
  pnlLeft_ = new QWidget;
  pnlLeft_->setObjectName(QStringLiteral("pnlLeft"));
  auto* leftLayout = new QVBoxLayout(pnlLeft_);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  fsModel_ = new QFileSystemModel(this);
  fsModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  fsModel_->setRootPath(QStringLiteral("/"));
  tvFolders_ = new QTreeView;
  tvFolders_->setObjectName(QStringLiteral("tvFolders"));
  tvFolders_->setModel(fsModel_);
  // Column 0 holds the folder name; the model's other columns are hidden.
  for (int c = 1; c < fsModel_->columnCount(); ++c) tvFolders_->hideColumn(c);
  tvFolders_->header()->hide();
  tvFolders_->setRootIndex(fsModel_->index(QDir::rootPath()));
  leftLayout->addWidget(tvFolders_);
  splMain_->addWidget(pnlLeft_);

  pgcMain_ = new QTabWidget;
  pgcMain_->setObjectName(QStringLiteral("pgcMain"));
  splMain_->addWidget(pgcMain_);
  // Extra width goes to the page tabs, not to the folder tree.
  splMain_->setStretchFactor(1, 1);
  setCentralWidget(splMain_);

  auto* tsEdit = new QWidget;
  tsEdit->setObjectName(QStringLiteral("tsEdit"));
  BuildEditPage(tsEdit);
  pgcMain_->addTab(tsEdit, ExpandPlaceholders("_fld_EDIT_"));

  // Restructure and Find Duplicates: an options panel beside the result area.
  auto optionsPage = [this](const QString& name, const QString& caption, QSplitter*& split) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* l = new QHBoxLayout(page);
    split = new QSplitter(Qt::Horizontal);
    split->setObjectName(name + QStringLiteral("Split"));
    split->addWidget(Frame(name + QStringLiteral("Options"), QStringLiteral("Options")));
    split->addWidget(Frame(name + QStringLiteral("Result"), caption));
    split->setStretchFactor(1, 1);
    l->addWidget(split);
    pgcMain_->addTab(page, caption);
  };
  Q_UNUSED(optionsPage);
  // Restructure and Duplicates: pages of their own subsystem, given the window's services.
  auto organiseHost = [this](int task) {
    TOrganiseHost h;
    h.currentFolder = [this] { return SelectedFolder(); };
    h.includeSubfolders = [this] { return chkScanSub_ && chkScanSub_->isChecked(); };
    h.beginTask = [this, task](int) {
      if (iCurrentTask != 0) return false;
      ED(false);
      iCurrentTask = task;
      return true;
    };
    h.taskContinues = [this] { return TaskContinues(); };
    h.endTask = [this] {
      iCurrentTask = 0;
      ED(true);
    };
    h.status = [this](int panel, const QString& text) { SetStatusText(panel, text); };
    h.confirm = [this](const QString& q) { return confirm(q); };
    h.askText = [this](const QString& prompt, const QString& current) { return askText(prompt, current); };
    h.chooseFolder = [this](const QString& start) { return QFileDialog::getExistingDirectory(this, QString(), start); };
    h.showText = [this](const QString& title, const QString& text) { QMessageBox::information(this, title, text); };
    h.filter = [this](TUNItag& tag) { return tagFilter_.Check(tag); };
    return h;
  };
  auto organisePage = [this](const QString& name, const QString& caption, QSplitter* page) {
    auto* tab = new QWidget;
    tab->setObjectName(name);
    auto* l = new QHBoxLayout(tab);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(page);
    pgcMain_->addTab(tab, caption);
  };
  frmRestructure_ = new TfrmRestructure(organiseHost(taskRestructure));
  // The page is also its splitter, so RestoreLayout and SaveLayout size its options pane through
  // splRest_.
  splRest_ = frmRestructure_;
  organisePage(QStringLiteral("tsRestructure"), ExpandPlaceholders("_fld_RESTRUCTURE_"), frmRestructure_);
  frmDuplicates_ = new TfrmDuplicates(organiseHost(taskDuplicates));
  splDupt_ = frmDuplicates_;
  organisePage(QStringLiteral("tsDuplicates"), ExpandPlaceholders("_fld_DUPLICATES_"), frmDuplicates_);

  // The tab starts empty; SwitchPage adds the library form to this layout the first time the page
  // is shown.
  auto* tsLibrary = new QWidget;
  tsLibrary->setObjectName(QStringLiteral("tsLibrary"));
  auto* libLayout = new QVBoxLayout(tsLibrary);
  libLayout->setContentsMargins(0, 0, 0, 0);
  pgcMain_->addTab(tsLibrary, ExpandPlaceholders("_fld_LIBRARY_"));
}

void TfrmMain::BuildStatusBar() {
  statusBar()->setObjectName(QStringLiteral("sbMain"));
  statusBar()->setSizeGripEnabled(true);
  // Panels 0 to 4, with the two counters right-aligned. Only panel 4 takes a stretch factor, so it
  // absorbs what the fixed widths leave.
  for (int i = 0; i < 5; ++i) {
    auto* l = new QLabel;
    l->setObjectName(QStringLiteral("sbPanel%1").arg(i));
    l->setFrameShape(QFrame::StyledPanel);
    if (i == 1 || i == 2) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->addPermanentWidget(l, i == 4 ? 1 : 0);
    panels_[i] = l;
  }
}

void TfrmMain::LayoutStatusBar() {
  // Panel 0 takes 40 % of the window, the two counters 50 pixels, panel 3 the rest but 130 pixels,
  // panel 4 (the log mark) what remains.
  const int total = statusBar()->width() > 0 ? statusBar()->width() : width();
  // A 1000-pixel window gives panel 0 400 pixels, and with a 1000-pixel status bar panel 3 gets
  // 1000 - 400 - 130 = 470.
  const int p0 = int(std::lround(width() * 0.4));
  panels_[0]->setFixedWidth(std::max(0, p0));
  panels_[1]->setFixedWidth(50);
  panels_[2]->setFixedWidth(50);
  panels_[3]->setFixedWidth(std::max(0, total - p0 - 130));
}

void TfrmMain::SetStatusText(int panel, const QString& text) {
  // A panel number outside 0 to 4 is ignored.
  if (panel >= 0 && panel < 5 && panels_[panel]) panels_[panel]->setText(text);
}

QString TfrmMain::StatusText(int panel) const {
  return panel >= 0 && panel < 5 && panels_[panel] ? panels_[panel]->text() : QString();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Panel widths follow the window width, so they are recomputed on every resize.
  LayoutStatusBar();
}

void TfrmMain::RestoreLayout() {
  TIniFile& ini = ZebIni();
  iLastColumnPreset = ini.ReadInteger(kGeneral, "grd_preset", -1);
  dblBuf_ = ini.ReadBool(kGeneral, "dblbuf", false);
  const int top = ini.ReadInteger(kGeneral, "form-top", 0);
  const int left = ini.ReadInteger(kGeneral, "form-left", 0);
  const int h = ini.ReadInteger(kGeneral, "form-height", kDesignHeight);
  const int w = ini.ReadInteger(kGeneral, "form-width", kDesignWidth);
  // Stored width and height are held to at least 200 by 150.
  move(left, top);
  resize(std::max(200, w), std::max(150, h));
  const int state = ini.ReadInteger(kGeneral, "form-state", 0);
  // 2 means maximised and 1 minimised, the codes SaveLayout writes.
  if (state == 2) setWindowState(Qt::WindowMaximized);
  else if (state == 1) setWindowState(Qt::WindowMinimized);

  // Panel sizes; a stored 0 becomes 1 so that the panel can still be dragged open.
  const int treeWidth = std::max(1, ini.ReadInteger(kGeneral, "treewidth", kDesignTreeWidth));
  // Pane sizes are worked out from the stored window width w, not from the splitters' current
  // extent.
  SetPaneSize(splMain_, 0, treeWidth, w);
  const int rWidth = std::max(1, ini.ReadInteger(kTag, "r_width", kDesignRightWidth));
  SetPaneSize(splEdit_, 1, rWidth, w - treeWidth);
  // The height left for the edit area: a stored height of 700 gives 580.
  const int editHeight = h - 120;
  // The details and online panels fold away while they have nothing to show: the grid and the
  // templates get their room, and the panels come back with these heights.
  detailsHeight_ = std::max(1, ini.ReadInteger(kTag, "d_height", kDesignDetailsHeight));
  const int filtersHeight = ini.ReadInteger(kGeneral, "filterswidth", kDesignFiltersHeight);
  // Three panes: filters, grid, details. Details start at 0, so stored filters of 90 with an edit
  // height of 580 give [90, 490, 0].
  splEditLeft_->setSizes({filtersHeight, std::max(1, editHeight - filtersHeight), 0});
  int oHeight = ini.ReadInteger(kTag, "o_height", kDesignOnlineHeight);
  // A stored online height that would leave under 10 pixels is replaced by half the edit height:
  // 600 against 580 becomes 290.
  if (oHeight > editHeight - 10) oHeight = editHeight / 2;
  onlineHeight_ = std::max(1, oHeight);
  pnlOnlineGrid_->setMinimumHeight(0);
  pnlOnline_->setProperty("onl_height", ini.ReadInteger(kTag, "onl_height", kDesignOnlinePanelHeight));
  // These two keys live in section "general", where SaveLayout writes them.
  SetPaneSize(splRest_, 0, ini.ReadInteger("general", "rest_opt_w", kDesignOptionsWidth), w - treeWidth);
  SetPaneSize(splDupt_, 0, ini.ReadInteger("general", "dupt_opt_w", kDesignOptionsWidth), w - treeWidth);

  // The online subpage is restored only when gen_Subpage is set; otherwise pageOnlServ_ keeps its
  // value.
  if (gVars().gen_Subpage) pageOnlServ_ = ini.ReadInteger(kGeneral, "pageonl_serv", 0);

  // Edit page switches.
  cbFileFormat_->setCurrentIndex(std::clamp(ini.ReadInteger(kGeneral, "fileformat", 0), 0,
                                            cbFileFormat_->count() - 1));
  chkScanSub_->setChecked(ini.ReadBool(kGeneral, "scan-sub", false));
  chkAutoScan_->setChecked(ini.ReadBool(kGeneral, "auto-scan", false));
  // The file mask is restored only when gen_ClearAllFilters is off.
  if (!gVars().gen_ClearAllFilters) edFileMask_->setText(ini.ReadString(kGeneral, "file-mask", QString()));
  gridSearch_ = ini.ReadBool(kGeneral, "gridsearch", false);
  gridSearchCurCol_ = ini.ReadBool(kGeneral, "gridsearchcurcol", false);
  MenuAction("miViewQuickSearch")->setChecked(gridSearch_);
  MenuAction("miViewQuickSearchCol")->setChecked(gridSearchCurCol_);
  const char* libNames[5] = {"miLibProperties", "miLibTotals", "miLibGridSearch", "miLibSubfolders",
                             "miLibSubplaylists"};
  for (int i = 0; i < 5; ++i) {
    // These switches come from the library's settings file and default to on.
    libPanels_[i] = LibIni().ReadBool("main", kLibPanelKeys[i], true);
    MenuAction(libNames[i])->setChecked(libPanels_[i]);
  }
  plsAppend_ = ini.ReadBool(kTag, "pls_append", false);
  MenuAction("miViewFilters")->setChecked(ini.ReadBool(kGeneral, "view_filters", true));
  autoSizePreview_ = ini.ReadBool(kTag, "autosizepreview", false);
  clrCoding_ = ini.ReadInteger(kTag, "clr_coding", 0);
  updMode_ = std::clamp(ini.ReadInteger(kTag, "upd_mode", 0), 0, 2);
  selectMode_ = ini.ReadBool(kTag, "selectmode", false);
  ignorePreview_ = ini.ReadBool(kTag, "ignorepreview", false);

  // Template picture type and mode.
  workflow_.templates.picture.picType = std::clamp(ini.ReadInteger(kTag, "pictype", 0), 0, 20);
  workflow_.templates.picture.append = ini.ReadBool(kTag, "picappend", true);
  // Called with true here, after the switches were read, and with false at the start of
  // SaveLayout.
  SyncEditSwitches(true);

  // Restructure mode, disc-identifier method, online switches.
  structCopy_ = ini.ReadBool("Organize", "structcopy", false);
  structMove_ = ini.ReadBool("Organize", "structmove", true);
  structLink_ = ini.ReadBool("Organize", "structlink", false);
  methodFileId_ = ini.ReadBool("freedb", "method_fileid", false);
  // When neither method was stored as on, the disc-identifier method is chosen, so at least one of
  // the two is always set.
  methodCdId_ = ini.ReadBool("freedb", "method_cdid", false) || !methodFileId_;
  remoteSrv_ = ini.ReadInteger("freedb", "remote_srv", 0);
  cdrom_ = ini.ReadInteger("freedb", "cdrom", 0);
  // The MusicBrainz limits and the various-artists switch live in the settings record.
  gVars().onl_ForceVarious = gVars().onl_UseVariousArtists && gVars().onl_ForceVarious;
  bOnlLock.fill(false);
  for (int i = 0; i < 11; ++i) bOnlUpd[i] = ini.ReadBool("online", kOnlineUseKeys[i], true);
  if (onlinePanel_) {
    onlinePanel_->SetVariousArtists(gVars().onl_ForceVarious);
    onlinePanel_->MbLimit()->setValue(gVars().onl_MbLimit);
    onlinePanel_->MbRelevance()->setValue(gVars().onl_MbRel);
    // A stored drive number is applied only if that drive is in the list.
    if (cdrom_ >= 0 && cdrom_ < onlinePanel_->Drives()->count()) onlinePanel_->Drives()->setCurrentIndex(cdrom_);
    onlinePanel_->UpdateFlagButtons();
  }
  favFolders_ = ini.ReadString(kGeneral, "favfolders", QString());
}

void TfrmMain::SaveLayout() {
  TIniFile& ini = ZebIni();
  SyncEditSwitches(false);
  // Every write up to EndUpdate is grouped as one update of the settings file.
  ini.BeginUpdate();
  ini.WriteInteger(kGeneral, "grd_preset", iLastColumnPreset);
  ini.WriteBool(kGeneral, "dblbuf", dblBuf_);
  const Qt::WindowStates st = windowState();
  // Written with the same 2/1/0 codes RestoreLayout reads.
  ini.WriteInteger(kGeneral, "form-state", st & Qt::WindowMaximized ? 2 : st & Qt::WindowMinimized ? 1 : 0);
  // A maximised or minimised window stores its normal geometry, so a restore brings back the
  // unmaximised size.
  const QRect r = st & (Qt::WindowMaximized | Qt::WindowMinimized) ? normalGeometry() : geometry();
  // Adds the frame's offset so the stored value is the frame position that move() takes back. With
  // the frame at 100, the client area at 130 and r.top() 130, it stores 100.
  ini.WriteInteger(kGeneral, "form-top", frameGeometry().top() - geometry().top() + r.top());
  ini.WriteInteger(kGeneral, "form-left", frameGeometry().left() - geometry().left() + r.left());
  ini.WriteInteger(kGeneral, "form-height", r.height());
  ini.WriteInteger(kGeneral, "form-width", r.width());
  ini.WriteInteger(kGeneral, "treewidth", PaneSize(splMain_, 0));
  ini.WriteInteger(kGeneral, "filterswidth", PaneSize(splEditLeft_, 0));
  ini.WriteInteger(kGeneral, "pageonl_serv", pageOnlServ_);
  ini.WriteInteger(kGeneral, "fileformat", cbFileFormat_->currentIndex());
  ini.WriteBool(kGeneral, "scan-sub", chkScanSub_->isChecked());
  ini.WriteBool(kGeneral, "auto-scan", chkAutoScan_->isChecked());
  ini.WriteString(kGeneral, "file-mask", edFileMask_->text());
  ini.WriteBool(kGeneral, "gridsearch", gridSearch_);
  ini.WriteBool(kGeneral, "gridsearchcurcol", gridSearchCurCol_);
  ini.WriteBool(kGeneral, "view_filters", MenuAction("miViewFilters")->isChecked());
  ini.WriteString(kGeneral, "root", QDir(fsModel_->rootPath()).absolutePath());
  ini.WriteString(kGeneral, "path", SelectedFolder());
  ini.WriteString(kGeneral, "favfolders", favFolders_);
  ini.WriteInteger("general", "rest_opt_w", PaneSize(splRest_, 0));
  ini.WriteInteger("general", "dupt_opt_w", PaneSize(splDupt_, 0));
  ini.WriteInteger(kTag, "r_width", PaneSize(splEdit_, 1));
  // A hidden panel stores its remembered height instead of its current size of 0.
  ini.WriteInteger(kTag, "o_height", pnlOnline_->isHidden() ? onlineHeight_ : PaneSize(splRight_, 1));
  ini.WriteInteger(kTag, "d_height", pnlDetails_->isHidden() ? detailsHeight_ : PaneSize(splEditLeft_, 2));
  ini.WriteInteger(kTag, "onl_height", pnlOnline_->property("onl_height").toInt());
  ini.WriteBool(kTag, "pls_append", plsAppend_);
  ini.WriteBool(kTag, "autosizepreview", autoSizePreview_);
  ini.WriteInteger(kTag, "clr_coding", clrCoding_);
  ini.WriteInteger(kTag, "upd_mode", updMode_);
  ini.WriteBool(kTag, "selectmode", selectMode_);
  ini.WriteBool(kTag, "ignorepreview", ignorePreview_);
  ini.WriteInteger(kTag, "pictype", workflow_.templates.picture.picType);
  ini.WriteBool(kTag, "picappend", workflow_.templates.picture.append);
  ini.WriteBool("Organize", "structcopy", structCopy_);
  ini.WriteBool("Organize", "structmove", structMove_);
  ini.WriteBool("Organize", "structlink", structLink_);
  // The restructure and duplicates pages keep their own options.
  if (frmRestructure_) frmRestructure_->SaveState();
  if (frmDuplicates_) SaveDupOptions(frmDuplicates_->Options());
  if (onlinePanel_) {
    // The online panel's current controls are read back into the members, which are then written
    // below.
    methodFileId_ = onlinePanel_->FromFiles()->isChecked();
    methodCdId_ = onlinePanel_->FromCd()->isChecked();
    if (onlinePanel_->Servers()->currentIndex() >= 0) remoteSrv_ = onlinePanel_->Servers()->currentIndex();
    if (onlinePanel_->Drives()->currentIndex() >= 0) cdrom_ = onlinePanel_->Drives()->currentIndex();
    gVars().onl_ForceVarious = onlinePanel_->VariousArtists();
    gVars().onl_MbLimit = onlinePanel_->MbLimit()->value();
    gVars().onl_MbRel = onlinePanel_->MbRelevance()->value();
  }
  ini.WriteBool("freedb", "method_fileid", methodFileId_);
  ini.WriteBool("freedb", "method_cdid", methodCdId_);
  ini.WriteInteger("freedb", "remote_srv", remoteSrv_);
  ini.WriteInteger("freedb", "cdrom", cdrom_);
  for (int i = 0; i < 11; ++i) ini.WriteBool("online", kOnlineUseKeys[i], bOnlUpd[i]);
  ini.EndUpdate();

  TIniFile& lib = LibIni();
  lib.BeginUpdate();
  // The panel switches go to the library's settings file, where RestoreLayout reads them.
  for (int i = 0; i < 5; ++i) lib.WriteBool("main", kLibPanelKeys[i], libPanels_[i]);
  lib.EndUpdate();
}

void TfrmMain::RestoreFolderTree(const QString& folderArg) {
  TIniFile& ini = ZebIni();
  const QString root = ini.ReadString(kGeneral, "root", QString());
  // The stored root is used only with gen_LastRoot on and while it is still a folder.
  if (gVars().gen_LastRoot && !root.isEmpty() && QFileInfo(root).isDir()) {
    fsModel_->setRootPath(root);
    tvFolders_->setRootIndex(fsModel_->index(root));
  }
  // A folder given on the command line wins over the stored folder.
  if (!folderArg.isEmpty() && QFileInfo(folderArg).isDir()) {
    if (!SelectFolder(folderArg)) {
      // Outside the current root: the whole file system becomes the root.
      fsModel_->setRootPath(QStringLiteral("/"));
      tvFolders_->setRootIndex(fsModel_->index(QStringLiteral("/")));
      SelectFolder(folderArg);
    }
    return;
  }
  // Without a command-line folder, the stored one is selected only when gen_LastFolder is on.
  if (!gVars().gen_LastFolder) return;
  QString path = ini.ReadString(kGeneral, "path", QString());
  if (path.isEmpty()) return;
  // Walk up to the nearest folder that still exists.
  QString folder = QDir::cleanPath(QDir(path).absolutePath());
  // For a removed /music/a/b this tries /music/a, then /music, and stops at "/" at the latest.
  while (!QFileInfo(folder).isDir() && folder != QStringLiteral("/"))
    folder = QFileInfo(folder).absolutePath();
  SelectFolder(folder);
}

bool TfrmMain::SelectFolder(const QString& path) {
  const QString abs = QDir(path).absolutePath();
  const QString root = QDir(fsModel_->rootPath()).absolutePath();
  // The folder must be the root or lie under it. The separator is added so a root of /music does
  // not accept /music2.
  if (!(abs == root || abs.startsWith(root.endsWith(u'/') ? root : root + u'/'))) return false;
  const QModelIndex idx = fsModel_->index(abs);
  if (!idx.isValid()) return false;
  selectedFolder_ = abs;
  // Once FirstIdle has connected currentChanged, this also calls OnFolderSelected.
  tvFolders_->setCurrentIndex(idx);
  tvFolders_->scrollTo(idx);
  return true;
}

QString TfrmMain::SelectedFolder() const { return selectedFolder_; }

void TfrmMain::FirstIdle() {
  // Runs once, even if it is queued twice.
  if (firstIdleDone_) return;
  firstIdleDone_ = true;
  const int page = std::clamp(gVars().gen_defPage, 0, 3);
  pgcMain_->setCurrentIndex(page);
  // Called directly because currentChanged is not connected yet, so setCurrentIndex alone would
  // not lay the page out.
  SwitchPage(page);
  // Only now react to folder changes, so that restoring the folder does not start a scan.
  connect(tvFolders_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { OnFolderSelected(); });
  connect(pgcMain_, &QTabWidget::currentChanged, this, [this](int i) { SwitchPage(i); });
}

void TfrmMain::OnFolderSelected() {
  const QModelIndex idx = tvFolders_->currentIndex();
  const QString before = selectedFolder_;
  // The folder and the title are updated on every page; the rest only applies on the Edit page
  // with no task running.
  if (idx.isValid()) selectedFolder_ = QDir(fsModel_->filePath(idx)).absolutePath();
  UpdateTitle();
  if (CurrentPage() != pgEdit || iCurrentTask != 0) return;
  SetStatusText(3, QString());
  // The scan of "Auto scan" asks for itself.
  if (gVars().gen_ClearListsOnFolderChange && !DiscardModifiedRows()) return;
  if (gVars().gen_ClearListsOnFolderChange) {
    list_->Clear();
    AfterListChange();
  }
  if (gVars().tag_ClearValuesOnFolderChange) tplPage_->ClearTemplates();
  // The counter is reset only when the folder actually changed.
  if (gVars().vars_num_reset && before != selectedFolder_) ResetTokenCounter();
  if (chkAutoScan_->isChecked()) ScanFolder();
}

void TfrmMain::UpdateTitle() {
  if (CurrentPage() == pgLibrary) {
    // On the library page the title shows the library's caption instead of the folder.
    setWindowTitle(QStringLiteral(":: Zebtagger ::   [") + (frmLIB_ ? frmLIB_->Caption() : QString()) +
                   QStringLiteral("]"));
    return;
  }
  const QString folder = SelectedFolder();
  setWindowTitle(folder.isEmpty() ? QStringLiteral(":: Zebtagger ::")
                                  : QStringLiteral(":: Zebtagger ::   [") + folder + QStringLiteral("]"));
}

int TfrmMain::CurrentPage() const { return pgcMain_->currentIndex(); }

void TfrmMain::SwitchPage(int index) {
  // Indexes outside 0 to 3 are ignored.
  if (index < 0 || index > 3) return;
  const bool library = index == pgLibrary;
  if (pgcMain_->currentIndex() != index) {
    // A hidden tab cannot become current: show the target page's tab first.
    pgcMain_->setTabVisible(index, true);
    pgcMain_->setCurrentIndex(index);  // comes back here through currentChanged once connected
    // Once FirstIdle has connected currentChanged, the change above has already re-entered
    // SwitchPage with the index current, so this call stops. Before that, it carries on here.
    if (firstIdleDone_) return;
  }
  for (const QString& name : editOnlyActions_)
    if (QAction* a = MenuAction(name)) a->setVisible(!library);
  for (const QString& name : libraryActions_)
    if (QAction* a = MenuAction(name)) a->setVisible(library);
  // The library form is created the first time the page is shown and lives on after that.
  if (library && !frmLIB_) {
    // The library page hides the other tabs; its own "Edit" button is the visible way back.
    frmLIB_ = new TfrmLIB(dmLIB(), pgcMain_->widget(pgLibrary));
    pgcMain_->widget(pgLibrary)->layout()->addWidget(frmLIB_);
    connect(frmLIB_, &TfrmLIB::editPageRequested, this, [this] { SwitchPage(pgEdit); });
    connect(frmLIB_, &TfrmLIB::captionChanged, this, &TfrmMain::UpdateTitle);
    // The fourth status panel names the library's current file (empty with no rows).
    connect(frmLIB_, &TfrmLIB::currentRowChanged, this,
            [this](int row) { SetStatusText(3, row >= 0 ? frmLIB_->Model().FileName(row) : QString()); });
    connect(frmLIB_, &TfrmLIB::sendToEditRequested, this, &TfrmMain::AddPaths);
    connect(frmLIB_, &TfrmLIB::tagWindowRequested, this,
            [this](ITagEditSource* source, bool properties) { ShowLibraryTagWindow(*source, properties); });
    // The library asks through this whether a long task of the main window is running.
    frmLIB_->mainTaskRunning = [this] { return iCurrentTask != 0; };
  }
  // Pages 0 to 2 are hidden on the library page; elsewhere all show with ui_tabvis, and only the
  // current one without it.
  for (int i = 0; i < 3; ++i) pgcMain_->setTabVisible(i, !library && (gVars().ui_tabvis || i == index));
  pgcMain_->setTabVisible(pgLibrary, true);
  pnlLeft_->setVisible(!library && MenuAction("miViewFolderTree")->isChecked());
  chkAutoScan_->setEnabled(index == pgEdit);
  // The Tools menu is usable only on the Edit and Library pages; ED applies the same rule when it
  // re-enables.
  mnuTools_->menuAction()->setEnabled(index == pgEdit || index == pgLibrary);
  // Away from the Edit page the web-source scripts' album and artist routines fill the library's pages.
  SetOnlineScriptTarget(index != pgEdit && frmLIB_ ? frmLIB_->PropsScriptTarget()
                                                   : static_cast<IOnlineScriptTarget*>(onlinePanel_));
  SetTabVisibility();
  UpdateTitle();
}

void TfrmMain::SetTabVisibility() {
  for (int i = 0; i < 3; ++i)
    pgcMain_->setTabVisible(i, CurrentPage() != pgLibrary && (gVars().ui_tabvis || i == CurrentPage()));
  // With the tabs hidden the menu is the way between pages.
  pgcMain_->tabBar()->setVisible(gVars().ui_tabvis);
}

void TfrmMain::SetGridsAttributes() {
  // Applies to every table view in the window, including those the pages built.
  for (QTableView* g : findChildren<QTableView*>()) g->setShowGrid(gVars().ui_grid_lines);
}

void TfrmMain::SetPopMenusDefault() {
  // The entry a double-click runs is shown in bold in the grid's context menu.
  const char* entries[3] = {"miGridProperties", "miGridFullTagEdit", "miGridOpen"};
  // gen_GridDialog picks the bold entry, 0 to 2; any other value leaves none bold.
  for (int i = 0; i < 3; ++i) {
    QAction* a = sgTags_ ? sgTags_->MenuAction(QString::fromLatin1(entries[i])) : nullptr;
    if (!a) continue;
    QFont f = a->font();
    f.setBold(i == gVars().gen_GridDialog);
    a->setFont(f);
  }
}

void TfrmMain::PopulateGenreCombos() {
  // The genre editors of the grid and the template page read the genre lists each time they open;
  // the template page shows its lines afresh.
  if (tplPage_) tplPage_->Reload();
}

void TfrmMain::PopulateUserVarMenu() {
  mnuUserVars_->clear();
  // uservarlist: quoted items joined by commas, each "definition U+F8FB description".
  const QString list = gVars().vars_user_list;
  QStringList items;
  QString cur;
  bool quoted = false;
  // Inside quotes a doubled quote stands for one quote, and commas only split outside quotes. For
  // example, "a""b",c gives the items a"b and c.
  for (int i = 0; i < list.size(); ++i) {
    const QChar c = list[i];
    if (c == u'"') {
      if (quoted && i + 1 < list.size() && list[i + 1] == u'"') {
        cur += c;
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == u',' && !quoted) {
      items << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A final empty item is dropped, but empty items between commas are kept.
  if (!cur.isEmpty()) items << cur;
  int n = 0;
  for (const QString& item : items) {
    const int sep = item.indexOf(QChar(0xF8FB));
    const QString def = sep < 0 ? item : item.left(sep);
    // Without the separator the definition and the description are both the whole item, so the
    // caption shows it twice, split by a tab.
    const QString desc = sep < 0 ? item : item.mid(sep + 1);
    QAction* a = mnuUserVars_->addAction(desc.isEmpty() ? def : desc + QStringLiteral("\t") + def);
    a->setObjectName(QStringLiteral("miUserVar%1").arg(n++));
    // The definition is kept in the action's data; object names run miUserVar0, miUserVar1 and so
    // on.
    a->setData(def);
  }
}

void TfrmMain::ED(bool enable) {
  pgcMain_->setEnabled(enable);
  pnlLeft_->setEnabled(enable);
  // All five menu titles follow enable, and the Tools menu is then set again by page below.
  for (QMenu* m : {mnuFile_, mnuEdit_, mnuView_, mnuTools_, mnuHelp_}) m->menuAction()->setEnabled(enable);
  if (enable) {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    for (int i = 1; i <= 3; ++i) SetStatusText(i, QString());
    mnuTools_->menuAction()->setEnabled(CurrentPage() == pgEdit || CurrentPage() == pgLibrary);
  } else {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

// Processing events lets Escape reach HandleKey, which clears iCurrentTask; the loop then sees
// false.
bool TfrmMain::TaskContinues() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return iCurrentTask != 0;
}

bool TfrmMain::RunLongTask(int task, int count, const std::function<void(int)>& step) {
  // Another running task makes this return false without running a step.
  if (iCurrentTask != 0) return false;  // one long task at a time
  ED(false);
  iCurrentTask = task;
  SetStatusText(0, GetMsg(QStringLiteral("msgESC")));
  bool completed = true;
  for (int i = 0; i < count; ++i) {
    step(i);
    if (!TaskContinues()) {
      // step(i) runs before the check, so a stop seen after the last step still counts as
      // completed. With count 3, a stop after step 2 returns true and one after step 1 returns
      // false; count 0 returns true.
      completed = i == count - 1;
      break;
    }
  }
  iCurrentTask = 0;
  ED(true);
  SetStatusText(0, GetMsg(QStringLiteral("msgIDLE")));
  return completed;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // Keys reach the filter once per receiving object; take them only for our own windows.
    auto* w = qobject_cast<QWidget*>(watched);
    // Keys aimed at other top-level windows, such as dialogs, pass through untouched.
    if (w && w->window() == this) {
      const auto* ke = static_cast<QKeyEvent*>(event);
      if (HandleKey(ke->key())) return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::HandleKey(int key) {
  // Escape is still reported as handled, so it does not reach the focused widget.
  if (handlingKey_) return key == Qt::Key_Escape;  // a key while one is being handled is ignored
  handlingKey_ = true;
  bool handled = false;
  if (key == Qt::Key_Escape) {
    if (iCurrentTask != 0) {
      handled = true;
      if (confirmAbort(GetMsg(QStringLiteral("msgABORT")))) {
        const int task = iCurrentTask;
        // Clearing iCurrentTask is what stops the loop; that loop's owner re-enables the window
        // itself.
        iCurrentTask = 0;
        // An online lookup has no such loop, so it is cancelled and the window re-enabled here.
        if (task == taskOnline) {
          freedb_->Cancel();
          if (onlinePanel_) onlinePanel_->CancelLookup();
          ED(true);
          SetStatusText(0, QString());
        }
      }
    } else if (freedb_->Busy()) {
      handled = true;
      if (confirmAbort(GetMsg(QStringLiteral("msgABORT")))) freedb_->Cancel();
    }
  } else if (iCurrentTask == 0) {
    // F5 Apply, F6 row mode, F7 scan and F8 Update act on the Edit page's working list.
    handled = key == Qt::Key_F5 || key == Qt::Key_F6 || key == Qt::Key_F7 || key == Qt::Key_F8;
    if (handled && CurrentPage() == pgEdit) {
      handlingKey_ = false;  // the commands below run long loops that must see Escape
      if (key == Qt::Key_F5) Apply();
      else if (key == Qt::Key_F8) RunBatchJob(0);
      else if (key == Qt::Key_F6) SetRowMode(!selectMode_);
      else if (key == Qt::Key_F7) ScanFolder();
      return handled;
    }
    // F7 scans the current organise page.
    if (key == Qt::Key_F7 && (CurrentPage() == pgRestructure || CurrentPage() == pgDuplicates)) {
      handlingKey_ = false;
      if (CurrentPage() == pgRestructure) frmRestructure_->Scan();
      else frmDuplicates_->Scan();
      return handled;
    }
  }
  handlingKey_ = false;
  return handled;
}

void TfrmMain::ExitRequested() {
  // Ignored while a task runs; closeEvent would refuse anyway.
  if (iCurrentTask == 0) close();
}

void TfrmMain::ToggleLog() {
  if (!frmLog_) return;
  if (frmLog_->isVisible()) {
    frmLog_->close();
  } else {
    frmLog_->show();
    frmLog_->raise();
    frmLog_->activateWindow();
    // Showing the log clears its mark in panel 4.
    SetStatusText(4, QString());
  }
}

void TfrmMain::About() {
  QMessageBox::about(this, QStringLiteral("About Zebtagger"),
                     QStringLiteral("Zebtagger %1\nA tagger for collections of compressed audio files.")
                         .arg(QStringLiteral(ZEB_VERSION)));
}

void TfrmMain::HelpIndex() {
  // A missing help file is reported through showMessage instead of opening the browser.
  if (!QFileInfo(helpFile).isFile()) {
    showMessage(QStringLiteral("File %1 not found !").arg(QDir::toNativeSeparators(helpFile)));
    return;
  }
  openUrl(QUrl::fromLocalFile(QFileInfo(helpFile).absoluteFilePath()));
}

void TfrmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !gVars().gen_MinTotray) return;
  // Goes to the tray only when gen_MinTotray is set, the window was minimised and a tray exists.
  if (!(windowState() & Qt::WindowMinimized) || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  // The tray icon and its menu are created once and reused.
  if (!tray_) {
    tray_ = new QSystemTrayIcon(windowIcon().isNull() ? QApplication::windowIcon() : windowIcon(), this);
    tray_->setObjectName(QStringLiteral("trayIcon"));
    tray_->setToolTip(QStringLiteral("Zebtagger"));
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmTray"));
    auto* restore = menu->addAction(QStringLiteral("Restore"));
    restore->setObjectName(QStringLiteral("miTrayRestore"));
    connect(restore, &QAction::triggered, this, &TfrmMain::ShowFromTray);
    auto* exitAction = menu->addAction(QStringLiteral("Exit"));
    exitAction->setObjectName(QStringLiteral("miTrayExit"));
    connect(exitAction, &QAction::triggered, this, &TfrmMain::ExitRequested);
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger) ShowFromTray();
    });
  }
  // Hiding is deferred until the state change has been fully handled.
  QTimer::singleShot(0, this, [this] {
    hide();
    tray_->show();
  });
}

void TfrmMain::ShowFromTray() {
  if (tray_) tray_->hide();
  // Only the minimised bit is cleared, so a window that was maximised comes back maximised.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // A close during a task is refused unless closing has already begun.
  if (iCurrentTask != 0 && !closing_) {
    event->ignore();  // a running task must be stopped first
    return;
  }
  // Keeping modified rows cancels the close.
  if (!closing_ && !DiscardModifiedRows()) {
    event->ignore();
    return;
  }
  // Set before saving, so a second close does not ask again.
  closing_ = true;
  setAcceptDrops(false);
  if (frmLog_) frmLog_->close();
  // Settings first, then the layout; a failure here must not keep the rest from running.
  try {
    if (filterPanel_) filterPanel_->SaveDefault();
    SaveSettings();
    SaveLayout();
  } catch (...) {
  }
  if (tray_) tray_->hide();
  // Saving errors are swallowed, so the window closes even when saving fails.
  event->accept();
}

void TfrmMain::ShowLibraryAdd() {
  // Ignored while a task runs.
  if (iCurrentTask != 0) return;
  TfrmLIBAdd dialog(dmLIB(), this);
  const QString folder = SelectedFolder();
  // The dialog starts at the folder selected in the tree, if any.
  if (!folder.isEmpty()) dialog.SetFolder(folder);
  dialog.exec();
}

}  // namespace zeb
