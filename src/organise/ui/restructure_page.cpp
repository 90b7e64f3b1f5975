/*
 * Implements the Restructure page. On the left is a scrolling options column with presets, root
 * folder, a grid of one template per folder level, method, filters and script. On the right is the
 * tree of the planned layout over a hidden log. Scan reads the host's current folder through
 * ScanRestructure and builds tree_. The user can then edit tree_ through the context menu and drag
 * and drop, and each edit rebuilds the view from tree_. Save plans moves from tree_ and the
 * options, runs SaveRestructure, and clears the tree. Every host callback is tested before it is
 * called, and the options round-trip through one key map shared by the ini file and the presets.
 */
#include "organise/ui/restructure_page.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/base/comma_text.h"
#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "app/base/ini_file.h"
#include "formats/tag_uni.h"
#include "script/host/script_host.h"
#include "workbench/presets.h"
#include "organise/ui/preset_bar.h"
#include "workbench/ui/template_page.h"

namespace zeb {

namespace {

// This is the ini section that holds the page's stored options.
const QString kOrganize = QStringLiteral("Organize");
// This data role holds a raw pointer from each view item to its node in tree_.
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr int kExpandAllLeaves = 500;

QString Msg(const char* id) { return GetMsg(QString::fromLatin1(id)); }

}  // namespace

TfrmRestructure::TfrmRestructure(TOrganiseHost host, QWidget* parent) : QSplitter(Qt::Horizontal, parent), host_(std::move(host)) {
  setObjectName(QStringLiteral("tsRestructureSplit"));
  Build();
  // LoadState must run before the tree is cleared, because Clear takes the root from the loaded
  // root field.
  LoadState();
  tree_.Clear(edtRoot_->text());
  RefreshTree();
}

TfrmRestructure::~TfrmRestructure() = default;

void TfrmRestructure::Build() {
  auto* options = new QWidget;
  options->setObjectName(QStringLiteral("pnlRestructureOptions"));
  auto* ol = new QVBoxLayout(options);

  presetBar_ = new TPresetBar(
      pmRestructure, [this] { return StateKeys(); }, [this](const TKeyValues& k) { ApplyStateKeys(k); },
      [this] { ClearOptions(); });
  // Without host_.askText the prompt returns empty, so "Save as..." does nothing.
  presetBar_->askName = [this] { return host_.askText ? host_.askText(QStringLiteral("Name"), QString()) : QString(); };
  presetBar_->showMessage = [this](const QString& t) {
    if (host_.showText) host_.showText(QStringLiteral("Presets"), t);
  };
  ol->addWidget(presetBar_);

  auto* rootRow = new QHBoxLayout;
  edtRoot_ = new QLineEdit;
  edtRoot_->setObjectName(QStringLiteral("edtRoot"));
  auto* btnRoot = new QToolButton;
  btnRoot->setText(QStringLiteral("..."));
  btnRoot->setObjectName(QStringLiteral("btnRoot"));
  rootRow->addWidget(edtRoot_, 1);
  rootRow->addWidget(btnRoot);
  auto* rootBox = new QGroupBox(QStringLiteral("Root folder"));
  rootBox->setLayout(rootRow);
  ol->addWidget(rootBox);

  auto* structBox = new QGroupBox(QStringLiteral("Directory structure"));
  auto* sl = new QVBoxLayout(structBox);
  grdStruct_ = new QTableWidget(1, 1);
  grdStruct_->setObjectName(QStringLiteral("grdStruct"));
  grdStruct_->horizontalHeader()->hide();
  grdStruct_->horizontalHeader()->setStretchLastSection(true);
  grdStruct_->setMinimumHeight(110);
  sl->addWidget(grdStruct_);
  auto* rowButtons = new QHBoxLayout;
  auto* btnAdd = new QToolButton;
  btnAdd->setText(QStringLiteral("+"));
  btnAdd->setObjectName(QStringLiteral("btnStructAdd"));
  auto* btnDel = new QToolButton;
  btnDel->setText(QStringLiteral("-"));
  btnDel->setObjectName(QStringLiteral("btnStructDel"));
  auto* btnVars = new QToolButton;
  btnVars->setText(QStringLiteral("%"));
  btnVars->setToolTip(QStringLiteral("Variables"));
  btnVars->setObjectName(QStringLiteral("btnStructVars"));
  btnVars->setPopupMode(QToolButton::InstantPopup);
  auto* varMenu = new QMenu(btnVars);
  BuildVariableMenu(varMenu, [this](const QString& v) {
    // A variable is appended to the current row's template, or to row 0 when no row is current. A
    // missing cell item is created first.
    int row = grdStruct_->currentRow();
    if (row < 0) row = 0;
    QTableWidgetItem* it = grdStruct_->item(row, 0);
    if (!it) grdStruct_->setItem(row, 0, it = new QTableWidgetItem);
    it->setText(it->text() + v);
  });
  btnVars->setMenu(varMenu);
  rowButtons->addWidget(btnAdd);
  rowButtons->addWidget(btnDel);
  rowButtons->addWidget(btnVars);
  rowButtons->addStretch(1);
  sl->addLayout(rowButtons);
  ol->addWidget(structBox);

  auto* methodBox = new QGroupBox(QStringLiteral("Method"));
  auto* ml = new QHBoxLayout(methodBox);
  rbCopy_ = new QRadioButton(QStringLiteral("Copy"));
  rbCopy_->setObjectName(QStringLiteral("rbCopy"));
  rbMove_ = new QRadioButton(QStringLiteral("Move"));
  rbMove_->setObjectName(QStringLiteral("rbMove"));
  rbLink_ = new QRadioButton(QStringLiteral("Create shortcuts"));
  rbLink_->setObjectName(QStringLiteral("rbLink"));
  ml->addWidget(rbCopy_);
  ml->addWidget(rbMove_);
  ml->addWidget(rbLink_);
  ol->addWidget(methodBox);

  auto* form = new QFormLayout;
  chkCase_ = new QCheckBox(QStringLiteral("Case sensitive"));
  chkCase_->setObjectName(QStringLiteral("chkCase"));
  cbProcess_ = new QComboBox;
  cbProcess_->setObjectName(QStringLiteral("cbProcess"));
  cbProcess_->addItems({QStringLiteral("All files"), QStringLiteral("Correct only"), QStringLiteral("N/A only")});
  chkLog_ = new QCheckBox(QStringLiteral("Create log"));
  chkLog_->setObjectName(QStringLiteral("chkLog"));
  chkOverwrite_ = new QCheckBox(QStringLiteral("Overwrite existing files"));
  chkOverwrite_->setObjectName(QStringLiteral("chkOverwrite"));
  chkRemoveEmpty_ = new QCheckBox(QStringLiteral("Remove empty folders"));
  chkRemoveEmpty_->setObjectName(QStringLiteral("chkRemoveEmpty"));
  edtInclude_ = new QLineEdit;
  edtInclude_->setObjectName(QStringLiteral("edtInclude"));
  edtInclude_->setPlaceholderText(QStringLiteral("use wildcards like *.jpg separated by ;"));
  edtInclude_->setToolTip(edtInclude_->placeholderText());
  form->addRow(chkCase_);
  form->addRow(QStringLiteral("Process"), cbProcess_);
  form->addRow(chkLog_);
  form->addRow(chkOverwrite_);
  form->addRow(chkRemoveEmpty_);
  form->addRow(QStringLiteral("Include other files..."), edtInclude_);
  ol->addLayout(form);

  auto* scriptRow = new QHBoxLayout;
  chkScript_ = new QCheckBox(QStringLiteral("Use script"));
  chkScript_->setObjectName(QStringLiteral("chkScript"));
  cbScript_ = new QComboBox;
  cbScript_->setObjectName(QStringLiteral("cbScript"));
  scriptRow->addWidget(chkScript_);
  scriptRow->addWidget(cbScript_, 1);
  ol->addLayout(scriptRow);

  auto* buttons = new QHBoxLayout;
  btnScan_ = new QPushButton(QStringLiteral("Scan"));
  btnScan_->setObjectName(QStringLiteral("btnScan"));
  btnScan_->setToolTip(QStringLiteral("F7"));
  btnSave_ = new QPushButton(ExpandPlaceholders("_fld_save_"));
  // If the expanded label still begins with an underscore, a plain "Save" label is used instead.
  if (btnSave_->text().startsWith(u'_')) btnSave_->setText(QStringLiteral("Save"));
  btnSave_->setObjectName(QStringLiteral("btnSave"));
  buttons->addWidget(btnScan_);
  buttons->addWidget(btnSave_);
  ol->addLayout(buttons);
  ol->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("tsRestructureOptions"));
  scroll->setWidgetResizable(true);
  scroll->setWidget(options);
  addWidget(scroll);

  auto* right = new QSplitter(Qt::Vertical);
  tvStruct_ = new TRestructureTreeView(this);
  right->addWidget(tvStruct_);
  memLog_ = new QPlainTextEdit;
  memLog_->setObjectName(QStringLiteral("memRestructureLog"));
  memLog_->setReadOnly(true);
  memLog_->hide();
  right->addWidget(memLog_);
  addWidget(right);
  setStretchFactor(1, 1);

  connect(btnRoot, &QToolButton::clicked, this, [this] {
    if (!host_.chooseFolder) return;
    const QString f = host_.chooseFolder(edtRoot_->text());
    if (!f.isEmpty()) edtRoot_->setText(f);
  });
  connect(btnAdd, &QToolButton::clicked, this, [this] { grdStruct_->insertRow(grdStruct_->rowCount()); });
  connect(btnDel, &QToolButton::clicked, this, [this] {
    const int row = grdStruct_->currentRow();
    // At least one template row always stays.
    if (grdStruct_->rowCount() > 1 && row >= 0) grdStruct_->removeRow(row);
  });
  for (QRadioButton* rb : {rbCopy_, rbMove_, rbLink_})
    connect(rb, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(btnScan_, &QPushButton::clicked, this, &TfrmRestructure::Scan);
  connect(btnSave_, &QPushButton::clicked, this, &TfrmRestructure::Save);
  // The shortcut fires only while focus is inside this page.
  auto* f7 = new QShortcut(QKeySequence(Qt::Key_F7), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(f7, &QShortcut::activated, this, &TfrmRestructure::Scan);

  tvStruct_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tvStruct_, &QTreeWidget::customContextMenuRequested, this, &TfrmRestructure::ContextMenu);
  connect(tvStruct_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    const TReNode* n = NodeOf(item);
    // Only leaves open, and the node text is used as the local file path.
    if (n && n->IsLeaf()) QDesktopServices::openUrl(QUrl::fromLocalFile(n->text));
  });
  ReloadScripts();
}

void TfrmRestructure::ReloadScripts() {
  cbScript_->clear();
  // Options later builds the script path from the chosen name, so this list holds names of
  // restructure-kind scripts.
  cbScript_->addItems(ListScripts(skRestructure));
}

void TfrmRestructure::ClearOptions() {
  TRestructureOptions o;
  o.levels = {QString()};
  o.overwrite = true;
  // The root becomes the file-system root of the current root's folder. For example, "/music/a"
  // gives absoluteDir "/music" and then rootPath "/".
  o.root = QFileInfo(edtRoot_->text()).absoluteDir().rootPath();
  // The method is read back from the radios before SetOptions, so Clear keeps the chosen method.
  o.method = Options().method;
  SetOptions(o);
  chkLog_->setChecked(false);
}

void TfrmRestructure::UpdateEnabled() { chkRemoveEmpty_->setEnabled(rbMove_->isChecked()); }

TRestructureOptions TfrmRestructure::Options() const {
  TRestructureOptions o;
  o.root = edtRoot_->text().trimmed();
  for (int r = 0; r < grdStruct_->rowCount(); ++r) {
    const QTableWidgetItem* it = grdStruct_->item(r, 0);
    // Blank template rows are skipped, so an all-empty grid gives no levels.
    if (it && !it->text().trimmed().isEmpty()) o.levels << it->text();
  }
  // Move is the fallback when neither Copy nor Link is checked.
  o.method = rbCopy_->isChecked() ? rsCopy : rbLink_->isChecked() ? rsLink : rsMove;
  o.caseSensitive = chkCase_->isChecked();
  o.process = cbProcess_->currentIndex();
  o.overwrite = chkOverwrite_->isChecked();
  // Removing empty folders only counts for Move, whatever the checkbox shows.
  o.removeEmpty = chkRemoveEmpty_->isChecked() && o.method == rsMove;
  o.include = edtInclude_->text();
  // Without a host callback, subfolders are always included.
  o.subfolders = host_.includeSubfolders ? host_.includeSubfolders() : true;
  o.useScript = chkScript_->isChecked() && cbScript_->currentIndex() >= 0;
  if (o.useScript) o.scriptFile = ScriptFolder() + cbScript_->currentText();
  return o;
}

void TfrmRestructure::SetOptions(const TRestructureOptions& o) {
  edtRoot_->setText(o.root);
  QStringList levels = o.levels;
  // An empty level list still leaves one editable row, because the grid needs at least one.
  if (levels.isEmpty()) levels << QString();
  grdStruct_->setRowCount(int(levels.size()));
  for (int r = 0; r < levels.size(); ++r) grdStruct_->setItem(r, 0, new QTableWidgetItem(levels[r]));
  (o.method == rsCopy ? rbCopy_ : o.method == rsLink ? rbLink_ : rbMove_)->setChecked(true);
  chkCase_->setChecked(o.caseSensitive);
  // The process index is clamped to the three entries of cbProcess_.
  cbProcess_->setCurrentIndex(std::clamp(o.process, 0, 2));
  chkOverwrite_->setChecked(o.overwrite);
  chkRemoveEmpty_->setChecked(o.removeEmpty);
  edtInclude_->setText(o.include);
  chkScript_->setChecked(o.useScript);
  UpdateEnabled();
}

QMap<QString, QString> TfrmRestructure::StateKeys() const {
  const TRestructureOptions o = Options();
  QMap<QString, QString> k;
  // The level list is stored as comma text wrapped in double quotes, and ApplyStateKeys strips
  // them again.
  k[QStringLiteral("struct1")] = u'"' + ToCommaText(o.levels) + u'"';
  k[QStringLiteral("structscript")] = chkScript_->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
  // A missing script selection (-1) is stored as 0.
  k[QStringLiteral("scriptidx")] = QString::number(std::max(0, cbScript_->currentIndex()));
  k[QStringLiteral("root")] = o.root;
  k[QStringLiteral("structcase")] = o.caseSensitive ? QStringLiteral("1") : QStringLiteral("0");
  k[QStringLiteral("ovrfiles")] = o.overwrite ? QStringLiteral("1") : QStringLiteral("0");
  k[QStringLiteral("structlog")] = chkLog_->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
  k[QStringLiteral("rememptydirs")] = chkRemoveEmpty_->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
  k[QStringLiteral("structother")] = o.include;
  k[QStringLiteral("structprocess")] = QString::number(o.process);
  return k;
}

void TfrmRestructure::ApplyStateKeys(const QMap<QString, QString>& k) {
  // The state starts from the current options, so the method and subfolder choice, which have no
  // key here, stay as they are.
  TRestructureOptions o = Options();
  QString s = k.value(QStringLiteral("struct1"));
  // The quotes are stripped only when both ends carry one and the value has at least two
  // characters.
  if (s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"')) s = s.mid(1, s.size() - 2);
  o.levels = FromCommaText(s);
  o.useScript = k.value(QStringLiteral("structscript")) == QLatin1String("1");
  // A missing root key keeps the current root, while an empty stored value replaces it.
  o.root = k.value(QStringLiteral("root"), o.root);
  o.caseSensitive = k.value(QStringLiteral("structcase")) == QLatin1String("1");
  o.overwrite = k.value(QStringLiteral("ovrfiles")) == QLatin1String("1");
  o.removeEmpty = k.value(QStringLiteral("rememptydirs")) == QLatin1String("1");
  o.include = k.value(QStringLiteral("structother"));
  o.process = k.value(QStringLiteral("structprocess")).toInt();
  SetOptions(o);
  chkLog_->setChecked(k.value(QStringLiteral("structlog")) == QLatin1String("1"));
  const int idx = k.value(QStringLiteral("scriptidx")).toInt();
  // An out-of-range index falls back to the first script, or to no selection when the list is
  // empty.
  cbScript_->setCurrentIndex(idx >= 0 && idx < cbScript_->count() ? idx : (cbScript_->count() ? 0 : -1));
}

void TfrmRestructure::LoadState() {
  TIniFile& ini = ZebIni();
  QMap<QString, QString> k;
  for (const QString& key : ModuleKeys(pmRestructure)) k[key] = ini.ReadString(kOrganize, key, QString());
  // With no stored root, the home folder is used.
  if (k.value(QStringLiteral("root")).isEmpty()) k[QStringLiteral("root")] = QDir::homePath();
  ApplyStateKeys(k);
  const bool copy = ini.ReadBool(kOrganize, QStringLiteral("structcopy"), false);
  const bool link = ini.ReadBool(kOrganize, QStringLiteral("structlink"), false);
  (copy ? rbCopy_ : link ? rbLink_ : rbMove_)->setChecked(true);
  UpdateEnabled();
}

void TfrmRestructure::SaveState() const {
  TIniFile& ini = ZebIni();
  const QMap<QString, QString> k = StateKeys();
  for (auto it = k.cbegin(); it != k.cend(); ++it) ini.WriteString(kOrganize, it.key(), it.value());
  ini.WriteBool(kOrganize, QStringLiteral("structcopy"), rbCopy_->isChecked());
  ini.WriteBool(kOrganize, QStringLiteral("structmove"), rbMove_->isChecked());
  // structmove is written, but LoadState infers Move from the other two flags.
  ini.WriteBool(kOrganize, QStringLiteral("structlink"), rbLink_->isChecked());
}

// ---- scan and save ----------------------------------------------------------------------------------

bool TfrmRestructure::TakeScriptTemplates() {
  // Nothing changes unless a script is on and one is selected.
  if (!chkScript_->isChecked() || cbScript_->currentIndex() < 0) return false;
  bool given = false;
  const QStringList templates = ScriptHomeTemplates(ScriptFolder() + cbScript_->currentText(), &given);
  // The grid is only replaced when the script reports templates of its own.
  if (!given) return false;
  // The grid's own templates stay within reach on the clipboard.
  QStringList previous;
  for (int r = 0; r < grdStruct_->rowCount(); ++r)
    previous << (grdStruct_->item(r, 0) ? grdStruct_->item(r, 0)->text() : QString());
  QGuiApplication::clipboard()->setText(previous.join(u'\n'));
  // The grid takes exactly the script's templates, which may be zero rows.
  grdStruct_->setRowCount(int(templates.size()));
  for (int r = 0; r < templates.size(); ++r) grdStruct_->setItem(r, 0, new QTableWidgetItem(templates[r]));
  return true;
}

void TfrmRestructure::Scan() {
  const QString folder = host_.currentFolder ? host_.currentFolder() : QString();
  // Without a current folder that exists as a directory, Scan returns before touching anything.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  // This runs before Options, so the scan uses the script's templates, not those typed in the
  // grid.
  TakeScriptTemplates();
  const TRestructureOptions o = Options();
  // A refused task leaves the old tree in place.
  if (host_.beginTask && !host_.beginTask(5)) return;
  tree_.Clear(o.root);
  // The tree is cleared and shown empty first, so no stale nodes remain visible during the scan.
  RefreshTree();
  if (host_.status) host_.status(1, Msg("msgSCAN") + u' ' + Msg("msgWAIT") + u' ' + Msg("msgESC"));
  TUNItag tag;
  scanFolders_ = {folder};
  const TRestructureScan scan = ScanRestructure(scanFolders_, o, tag, [this](int taken, int read, const QString& path) {
    if (host_.status) host_.status(2, QStringLiteral("%1 / %2  %3").arg(taken).arg(read).arg(QFileInfo(path).path()));
    // The scan stops when the host reports that the task no longer continues.
    return !host_.taskContinues || host_.taskContinues();
  }, host_.filter);
  // Include masks that the scan refused are listed to the user, one per line.
  if (!scan.refusedMasks.isEmpty() && host_.showText)
    host_.showText(QStringLiteral("Restructure"), Msg("msgINVM") + QStringLiteral("\r\n") + scan.refusedMasks.join(QStringLiteral("\r\n")));
  if (host_.status) host_.status(1, Msg("msgRBTR") + u' ' + Msg("msgWAIT") + u' ' + Msg("msgESC"));
  // The third argument says whether the include field yields any masks at all.
  tree_.Build(scan.lines, o.caseSensitive, !CheckMasks(o.include).isEmpty());
  RefreshTree();
  if (host_.status) host_.status(2, QStringLiteral("File(s) %1").arg(scan.lines.size()));
  if (host_.endTask) host_.endTask();
}

void TfrmRestructure::Save() {
  const TRestructureOptions o = Options();
  // A root that is empty or not a directory aborts before any confirmation.
  if (o.root.isEmpty() || !QFileInfo(o.root).isDir()) {
    if (host_.showText) host_.showText(QStringLiteral("Restructure"), Msg("msgINVD") + QStringLiteral("\r\n") + o.root);
    return;
  }
  if (host_.confirm && !host_.confirm(Msg("msgRDO"))) return;
  // The plan is computed from the current tree before the task begins.
  const std::vector<TReItem> plan = PlanRestructure(tree_, o);
  if (host_.beginTask && !host_.beginTask(5)) return;
  if (host_.status) host_.status(1, Msg("msgSAV") + u' ' + Msg("msgWAIT") + u' ' + Msg("msgESC"));
  lastResult_ = SaveRestructure(plan, o, scanFolders_, [this](int done, int total, const QString& path) {
    // done is zero-based, so the status shows 1 / total for the first file.
    if (host_.status) host_.status(2, QStringLiteral("%1 / %2  %3").arg(done + 1).arg(total).arg(path));
    return !host_.taskContinues || host_.taskContinues();
  });
  for (const QString& e : lastResult_.errors) {
    const qsizetype nl = e.indexOf(u'\n');
    // Only the first newline of an error becomes "\r\n". For example, "a\nb\nc" is logged as
    // "a\r\nb\nc".
    Log(Msg("msgERR"), nl < 0 ? e : e.left(nl) + QStringLiteral("\r\n") + e.mid(nl + 1), lkError);
  }
  if (host_.endTask) host_.endTask();
  if (host_.status)
    host_.status(2, QStringLiteral("%1: %2 - %3: %4").arg(Msg("msgSUCS")).arg(lastResult_.ok).arg(Msg("msgERR")).arg(lastResult_.failed + lastResult_.skipped));
  if (chkLog_->isChecked()) {
    // The log pane is shown only when "Create log" is checked; otherwise it keeps its earlier
    // state.
    memLog_->setPlainText(lastResult_.log.join(u'\n'));
    memLog_->show();
  }
  // The tree showed sources that have moved now: scan again to see the new state.
  tree_.Clear(o.root);
  RefreshTree();
}

// ---- the tree view ----------------------------------------------------------------------------------

QTreeWidget* TfrmRestructure::TreeView() const { return tvStruct_; }

TReNode* TfrmRestructure::NodeOf(QTreeWidgetItem* item) const {
  // The stored pointer is valid only while tree_ still owns that node, which is why every change
  // to tree_ is followed by RefreshTree.
  return item ? static_cast<TReNode*>(item->data(0, kNodeRole).value<void*>()) : nullptr;
}

// Child items are built depth-first, and each item points at its model node. Folder kinds get a
// folder icon, and every other kind gets a file icon.
void TfrmRestructure::FillTree(QTreeWidgetItem* item, const TReNode* node) {
  for (const auto& c : node->children) {
    auto* child = new QTreeWidgetItem(item, {c->text});
    child->setData(0, kNodeRole, QVariant::fromValue<void*>(c.get()));
    child->setIcon(0, style()->standardIcon(c->kind == rkFolder || c->kind == rkOtherFolder ? QStyle::SP_DirIcon
                                                                                          : QStyle::SP_FileIcon));
    FillTree(child, c.get());
  }
}

void TfrmRestructure::RefreshTree() {
  tvStruct_->clear();
  // The view always has two top items, the root and the N/A branch.
  for (TReNode* top : {tree_.Root(), tree_.NA()}) {
    auto* item = new QTreeWidgetItem(tvStruct_, {top->text});
    item->setData(0, kNodeRole, QVariant::fromValue<void*>(top));
    item->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
    FillTree(item, top);
  }
  // A tree of a few albums is shown whole; a collection only down to its first folder level.
  if (tree_.LeafCount() <= kExpandAllLeaves) tvStruct_->expandAll();
  else tvStruct_->expandToDepth(1);
  // Save is enabled only when the tree holds something to plan.
  btnSave_->setEnabled(!tree_.Empty());
}

bool TfrmRestructure::NewFolder(QTreeWidgetItem* item) {
  TReNode* n = NodeOf(item);
  if (!n || !host_.askText) return false;
  const QString name = host_.askText(QStringLiteral("Name"), QString());
  if (name.isEmpty()) return false;
  QString error;
  if (!tree_.NewFolder(n, name, &error)) {
    if (host_.showText) host_.showText(QStringLiteral("New folder..."), error);
    return false;
  }
  RefreshTree();
  return true;
}

bool TfrmRestructure::RenameFolder(QTreeWidgetItem* item) {
  TReNode* n = NodeOf(item);
  // Only plain folder nodes can be renamed, never the top items or other folder kinds.
  if (!n || n->kind != rkFolder || !host_.askText) return false;
  const QString name = host_.askText(QStringLiteral("New name"), n->text);
  if (name.isEmpty()) return false;
  QString error;
  if (!tree_.RenameFolder(n, name, &error)) {
    if (host_.showText) host_.showText(QStringLiteral("Rename folder..."), error);
    return false;
  }
  RefreshTree();
  return true;
}

bool TfrmRestructure::RemoveFromTree(QTreeWidgetItem* item) {
  TReNode* n = NodeOf(item);
  // The two top items can never be removed.
  if (!n || tree_.IsTop(n)) return false;
  if (host_.confirm && !host_.confirm(Msg("msgBTAGD"))) return false;
  tree_.Remove(n);
  RefreshTree();
  return true;
}

bool TfrmRestructure::DropOn(QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
  // tree_.Move decides whether the move is allowed; the view is rebuilt only on success.
  if (!tree_.Move(NodeOf(dragged), NodeOf(target))) return false;
  RefreshTree();
  return true;
}

void TfrmRestructure::ContextMenu(const QPoint& pos) {
  QTreeWidgetItem* item = tvStruct_->itemAt(pos);
  const TReNode* n = NodeOf(item);
  QMenu menu(this);
  // Menu actions depend on the node: Open for leaves, New folder for folders and the root, Rename
  // only for folders, and Remove for everything below the top items.
  if (n && n->IsLeaf())
    menu.addAction(QStringLiteral("Open"), this, [n] { QDesktopServices::openUrl(QUrl::fromLocalFile(n->text)); });
  if (n && (n->kind == rkFolder || n == tree_.Root()))
    menu.addAction(QStringLiteral("New folder..."), this, [this, item] { NewFolder(item); });
  if (n && n->kind == rkFolder) menu.addAction(QStringLiteral("Rename folder..."), this, [this, item] { RenameFolder(item); });
  if (n && !tree_.IsTop(n)) menu.addAction(QStringLiteral("Remove from tree"), this, [this, item] { RemoveFromTree(item); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("Expand All"), tvStruct_, &QTreeWidget::expandAll);
  menu.addAction(QStringLiteral("Collapse All"), tvStruct_, &QTreeWidget::collapseAll);
  menu.addAction(QStringLiteral("Clear tree"), this, [this] {
    tree_.Clear(edtRoot_->text());
    RefreshTree();
  });
  // The point is mapped from viewport coordinates, which is where customContextMenuRequested gives
  // it.
  menu.exec(tvStruct_->viewport()->mapToGlobal(pos));
}

TRestructureTreeView::TRestructureTreeView(TfrmRestructure* page) : page_(page) {
  setObjectName(QStringLiteral("tvStruct"));
  setHeaderHidden(true);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::InternalMove);
}

void TRestructureTreeView::dragMoveEvent(QDragMoveEvent* event) {
  QTreeWidgetItem* target = itemAt(event->position().toPoint());
  // The dragged node is taken as the current item's node.
  const TReNode* from = page_->NodeOf(currentItem());
  // The drop is accepted only where the model says the node may go.
  if (target && page_->Tree().CanDrop(from, page_->NodeOf(target))) event->acceptProposedAction();
  else event->ignore();
}

void TRestructureTreeView::dropEvent(QDropEvent* event) {
  // The model moves the node; the view is rebuilt from it, never moved by the widget itself.
  QTreeWidgetItem* target = itemAt(event->position().toPoint());
  // Reporting no action keeps the widget's internal move from changing its own items.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  page_->DropOn(currentItem(), target);
}

}  // namespace zeb
