/*
 * Builds four job pages in a tab widget, restores their options from the stored settings, and on
 * Start turns the shown page's options into one job. Start takes the grid's track ids (all rows or
 * only the selected ones), asks for confirmation, then hands ids and job to a TLibBatchRunner. The
 * runner reports through Progress, which pumps events so that the Abort button or Escape can set
 * abort_ while the job runs. working_ blocks a second start and closing during the job. When the
 * job ends, the runner's result becomes a summary message, and the options are saved again when
 * the dialog closes.
 */
#include "library/ui/frm_lib_batch.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/base/messages.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"
#include "library/ui/frm_lib.h"

#include <algorithm>

namespace zeb {

namespace {

// Data role in which each replace-grid caption item keeps its database column and each tag-list
// item keeps its tag code; Assignments reads the column back from here.
constexpr int roleColumn = Qt::UserRole + 1;

// The value editor of a look-up field: any text, or one of the field's values, read when the list is
// first opened (a large library's distinct values cost a query each).
class TLookupCombo : public QComboBox {
 public:
  // The editor is editable so that any text can be typed. NoInsert keeps typed text out of the
  // item list, and EditorText still reads it through currentText.
  TLookupCombo(TdmLIB& lib, QString column) : lib_(lib), column_(std::move(column)) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
  }
  // The values are fetched once, on the first opening. Adding items to an empty editable combo can
  // make the first item current and replace the edit text, so the typed text is saved and put back
  // afterwards.
  void showPopup() override {
    if (!filled_) {
      filled_ = true;
      const QString text = currentText();
      addItems(LookUpValues(lib_, column_));
      setEditText(text);
    }
    QComboBox::showPopup();
  }

 private:
  TdmLIB& lib_;
  QString column_;
  bool filled_ = false;
};

// Reads the value cell of a replace row. A combo gives its edit text, whether typed or picked, and
// a line edit gives its text. Any other widget yields an empty string.
QString EditorText(QWidget* w) {
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return QString();
}

// Sets an object name on each check box so that it can be found by name.
QCheckBox* Check(const char* name, const QString& text, QWidget* parent) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(QLatin1String(name));
  return c;
}

}  // namespace

// The tabs are added in TPage order. Start and the switch below compare currentIndex with
// pgReplace..pgCopy, so reordering the addTab calls would run the wrong job.
TfrmLibbatchJobs::TfrmLibbatchJobs(TdmLIB& lib, TfrmLIB& page, QWidget* parent)
    : QDialog(parent), lib_(lib), page_(page) {
  setObjectName(QStringLiteral("frmLibbatchJobs"));
  setWindowTitle(QStringLiteral("Batch job"));
  askYesNo = [this](const QString& q) {
    return QMessageBox::question(this, windowTitle(), q) == QMessageBox::Yes;
  };
  showMessage = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };

  auto* main = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("pcJobs"));
  pages_->addTab(BuildReplacePage(), QStringLiteral("Replace"));
  pages_->addTab(BuildUpdateTagPage(), QStringLiteral("Update tag"));
  pages_->addTab(BuildCleanPage(), QStringLiteral("Clean"));
  pages_->addTab(BuildCopyPage(), QStringLiteral("Copy"));
  main->addWidget(pages_, 1);

  chkSelectedOnly_ = Check("chkSelectedOnly", QStringLiteral("Selected rows only"), this);
  main->addWidget(chkSelectedOnly_);
  pbProgress_ = new QProgressBar(this);
  pbProgress_->setObjectName(QStringLiteral("pbProgress"));
  pbProgress_->setValue(0);
  main->addWidget(pbProgress_);
  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  lblStatus_->setTextFormat(Qt::PlainText);
  // Ignored horizontal sizing keeps a long status text from widening the dialog. The minimum width
  // keeps the label from collapsing to nothing.
  lblStatus_->setMinimumWidth(100);
  lblStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  main->addWidget(lblStatus_);

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    // With auto-default off, Enter in a page's editor does not press Start or Close.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  buttons->addStretch(1);
  btnStart_ = button("btnStart", QStringLiteral("Start"));
  btnAbort_ = button("btnAbort", QStringLiteral("Abort"));
  btnClose_ = button("btnClose", QStringLiteral("Close"));
  btnAbort_->setEnabled(false);
  main->addLayout(buttons);

  connect(btnStart_, &QPushButton::clicked, this, &TfrmLibbatchJobs::Start);
  connect(btnAbort_, &QPushButton::clicked, this, &TfrmLibbatchJobs::Abort);
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::close);

  // Settings are loaded only now, because LoadSettings writes into the widgets of every page and
  // into the check boxes built above.
  LoadSettings();
  // A selection of several rows is what the job keeps to, unless the user says otherwise.
  const int selected = int(page_.SelectedRows().size());
  // Example: with 3 rows selected the box starts checked; with 0 or 1 row selected it starts
  // unchecked, and every row of the grid is used.
  chkSelectedOnly_->setChecked(selected > 1);
  // `selected` is captured once, so the hint shows the selection as it was when the dialog opened.
  // Unchecked, it shows the model's row count instead.
  auto rowsHint = [this, selected] {
    const int rows = chkSelectedOnly_->isChecked() ? selected : page_.Model().rowCount();
    lblStatus_->setText(QStringLiteral("%1 row(s) of the library grid").arg(rows));
  };
  connect(chkSelectedOnly_, &QCheckBox::toggled, this, rowsHint);
  rowsHint();
}

TfrmLibbatchJobs::~TfrmLibbatchJobs() = default;

QWidget* TfrmLibbatchJobs::BuildReplacePage() {
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  grdReplace_ = new QTableWidget(0, 2, w);
  grdReplace_->setObjectName(QStringLiteral("grdReplace"));
  grdReplace_->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
  grdReplace_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  grdReplace_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  grdReplace_->verticalHeader()->hide();
  // Rows are made taller than the plain text height so that the combo and line-edit cell widgets
  // fit.
  grdReplace_->verticalHeader()->setDefaultSectionSize(grdReplace_->fontMetrics().height() + 10);
  grdReplace_->setSelectionMode(QAbstractItemView::NoSelection);
  // Each replaceable field gets a checkable caption item, with its column kept under roleColumn,
  // and an editor cell widget. Only checked rows become assignments.
  for (int fld : LibReplaceColumns()) {
    const QString column = QString::fromLatin1(LibFieldCatalogue()[std::size_t(fld)].column);
    const int row = grdReplace_->rowCount();
    grdReplace_->insertRow(row);
    auto* item = new QTableWidgetItem(LibFieldCaption(fld));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(roleColumn, column);
    // An empty tag code from LibReplaceTagCode means the column has no tag counterpart.
    item->setToolTip(LibReplaceTagCode(column).isEmpty() ? QStringLiteral("Changes the library only")
                                                         : QStringLiteral("Also written into the tag"));
    grdReplace_->setItem(row, 0, item);
    QWidget* editor;
    if (GetTag4Edit(fld) == lfkLookup) {
      auto* combo = new TLookupCombo(lib_, column);
      // Typing into or picking from the editor checks its row. The line edit listens to
      // textEdited, so only user edits check it and setText calls do not.
      connect(combo, &QComboBox::editTextChanged, this, [item] { item->setCheckState(Qt::Checked); });
      editor = combo;
    } else {
      auto* edit = new QLineEdit;
      connect(edit, &QLineEdit::textEdited, this, [item] { item->setCheckState(Qt::Checked); });
      editor = edit;
    }
    editor->setObjectName(QStringLiteral("edReplace_") + column);
    grdReplace_->setCellWidget(row, 1, editor);
  }
  layout->addWidget(grdReplace_, 1);
  chkReplUpdTags_ = Check("chkReplUpdTags", QStringLiteral("Update tag"), w);
  layout->addWidget(chkReplUpdTags_);
  return w;
}

QWidget* TfrmLibbatchJobs::BuildUpdateTagPage() {
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  lstTagItems_ = new QListWidget(w);
  lstTagItems_->setObjectName(QStringLiteral("lstTagItems"));
  lstTagItems_->setFlow(QListView::TopToBottom);
  lstTagItems_->setWrapping(true);
  lstTagItems_->setResizeMode(QListView::Adjust);
  // Item i stands for tag item i. LoadSettings, SaveSettings and Start rely on this index match
  // with tag.items.
  for (int i = 0; i < kLibTagItemCount; ++i) {
    auto* item = new QListWidgetItem(LibTagItemCaption(i), lstTagItems_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(roleColumn, QString::fromLatin1(LibTagItemCodes()[std::size_t(i)]));
  }
  layout->addWidget(lstTagItems_, 1);
  auto* row = new QHBoxLayout;
  auto* all = new QPushButton(QStringLiteral("Check all"), w);
  all->setObjectName(QStringLiteral("btnCheckAll"));
  all->setAutoDefault(false);
  auto* none = new QPushButton(QStringLiteral("Uncheck all"), w);
  none->setObjectName(QStringLiteral("btnUncheckAll"));
  none->setAutoDefault(false);
  auto setAll = [this](Qt::CheckState state) {
    for (int i = 0; i < lstTagItems_->count(); ++i) lstTagItems_->item(i)->setCheckState(state);
  };
  connect(all, &QPushButton::clicked, this, [setAll] { setAll(Qt::Checked); });
  connect(none, &QPushButton::clicked, this, [setAll] { setAll(Qt::Unchecked); });
  chkUseAlb_ = Check("chkUseAlb", QStringLiteral("Prefer album fields"), w);
  chkUseAlb_->setToolTip(ExpandPlaceholders(QStringLiteral("_fld_C_, _fld_XS_ and _fld_XT_ from the album")));
  chkUseAlbOnEmpty_ = Check("chkUseAlbOnEmpty", QStringLiteral("When value is empty"), w);
  chkUseAlbOnEmpty_->setToolTip(QStringLiteral("The album's value only where the track has none"));
  // The "when empty" option only means something when album fields are preferred. toggled fires
  // only on a change, so LoadSettings sets the enabled state itself.
  connect(chkUseAlb_, &QCheckBox::toggled, chkUseAlbOnEmpty_, &QWidget::setEnabled);
  row->addWidget(all);
  row->addWidget(none);
  row->addSpacing(16);
  row->addWidget(chkUseAlb_);
  row->addWidget(chkUseAlbOnEmpty_);
  row->addStretch(1);
  layout->addLayout(row);
  return w;
}

QWidget* TfrmLibbatchJobs::BuildCleanPage() {
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(new QLabel(QStringLiteral("Rows whose file is missing, on volumes of these drive types:"), w));
  auto* types = new QGroupBox(QStringLiteral("Drive types"), w);
  auto* typeCol = new QVBoxLayout(types);
  chkFixed_ = Check("chkFixed", QStringLiteral("Fixed"), types);
  chkNetwork_ = Check("chkNetwork", QStringLiteral("Network"), types);
  chkRemovable_ = Check("chkRemovable", QStringLiteral("Removable"), types);
  chkCdDvd_ = Check("chkCdDvd", QStringLiteral("CD/DVD-ROM"), types);
  chkOther_ = Check("chkOther", QStringLiteral("Unknown / Other"), types);
  for (QCheckBox* c : {chkFixed_, chkNetwork_, chkRemovable_, chkCdDvd_, chkOther_}) typeCol->addWidget(c);
  layout->addWidget(types);
  auto* action = new QGroupBox(QStringLiteral("Action"), w);
  auto* actionGrid = new QGridLayout(action);
  rbDelete_ = new QRadioButton(QStringLiteral("Delete"), action);
  rbDelete_->setObjectName(QStringLiteral("rbDelete"));
  rbFlag_ = new QRadioButton(QStringLiteral("Flag with value..."), action);
  rbFlag_->setObjectName(QStringLiteral("rbFlag"));
  edFlagText_ = new QLineEdit(action);
  edFlagText_->setObjectName(QStringLiteral("edFlagText"));
  // The flag text is only editable while Flag is the chosen action; LoadSettings sets its starting
  // state.
  connect(rbFlag_, &QRadioButton::toggled, edFlagText_, &QWidget::setEnabled);
  actionGrid->addWidget(rbDelete_, 0, 0);
  actionGrid->addWidget(rbFlag_, 1, 0);
  actionGrid->addWidget(edFlagText_, 1, 1);
  actionGrid->setColumnStretch(1, 1);
  layout->addWidget(action);
  auto* note = new QLabel(QStringLiteral("Rows on volumes that are not mounted now are left alone."), w);
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch(1);
  return w;
}

QWidget* TfrmLibbatchJobs::BuildCopyPage() {
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  auto* folderRow = new QHBoxLayout;
  edFolder_ = new QLineEdit(w);
  edFolder_->setObjectName(QStringLiteral("edCopyFolder"));
  btnBrowse_ = new QPushButton(QStringLiteral("..."), w);
  btnBrowse_->setObjectName(QStringLiteral("btnCopyBrowse"));
  btnBrowse_->setAutoDefault(false);
  folderRow->addWidget(new QLabel(QStringLiteral("Copy the files to"), w));
  folderRow->addWidget(edFolder_, 1);
  folderRow->addWidget(btnBrowse_);
  layout->addLayout(folderRow);
  chkOverwrite_ = Check("chkOverwrite", QStringLiteral("Overwrite existing files"), w);
  chkForceDirs_ = Check("chkForceDirs", QStringLiteral("Recreate directory structure"), w);
  layout->addWidget(chkOverwrite_);
  layout->addWidget(chkForceDirs_);
  layout->addStretch(1);
  connect(btnBrowse_, &QPushButton::clicked, this, [this] {
    // The chooser opens at the folder already typed. A cancelled chooser returns an empty string,
    // and the text is then kept.
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Copy the files to"), edFolder_->text());
    if (!folder.isEmpty()) edFolder_->setText(folder);
  });
  return w;
}

void TfrmLibbatchJobs::LoadSettings() {
  const TLibBatchSettings s = TLibBatchSettings::Read();
  // A stored size that is not positive on either side falls back to 620×520. The position is
  // applied only when both coordinates are non-negative.
  if (s.width > 0 && s.height > 0) resize(s.width, s.height);
  else resize(620, 520);
  if (s.top >= 0 && s.left >= 0) move(s.left, s.top);
  chkReplUpdTags_->setChecked(s.replUpdTags);
  // The loop is bounded by both counts, so a list and a stored array of different lengths never
  // index past either one.
  for (int i = 0; i < kLibTagItemCount && i < lstTagItems_->count(); ++i)
    lstTagItems_->item(i)->setCheckState(s.tag.items[std::size_t(i)] ? Qt::Checked : Qt::Unchecked);
  chkUseAlb_->setChecked(s.tag.preferAlbum);
  chkUseAlbOnEmpty_->setChecked(s.tag.whenEmpty);
  chkUseAlbOnEmpty_->setEnabled(s.tag.preferAlbum);
  chkFixed_->setChecked(s.clean.fixed);
  chkNetwork_->setChecked(s.clean.network);
  chkRemovable_->setChecked(s.clean.removable);
  chkCdDvd_->setChecked(s.clean.cddvd);
  chkOther_->setChecked(s.clean.other);
  (s.clean.flag ? rbFlag_ : rbDelete_)->setChecked(true);
  edFlagText_->setText(s.clean.flagText);
  edFlagText_->setEnabled(s.clean.flag);
  edFolder_->setText(s.copy.folder);
  chkOverwrite_->setChecked(s.copy.overwrite);
  chkForceDirs_->setChecked(s.copy.forceDirs);
}

void TfrmLibbatchJobs::SaveSettings() {
  // The stored settings are read first and every field written below is overwritten before Write.
  TLibBatchSettings s = TLibBatchSettings::Read();
  s.top = y();
  s.left = x();
  s.height = height();
  s.width = width();
  s.replUpdTags = chkReplUpdTags_->isChecked();
  for (int i = 0; i < kLibTagItemCount && i < lstTagItems_->count(); ++i)
    s.tag.items[std::size_t(i)] = lstTagItems_->item(i)->checkState() == Qt::Checked;
  s.tag.preferAlbum = chkUseAlb_->isChecked();
  s.tag.whenEmpty = chkUseAlbOnEmpty_->isChecked();
  s.clean.fixed = chkFixed_->isChecked();
  s.clean.network = chkNetwork_->isChecked();
  s.clean.removable = chkRemovable_->isChecked();
  s.clean.cddvd = chkCdDvd_->isChecked();
  s.clean.other = chkOther_->isChecked();
  s.clean.flag = rbFlag_->isChecked();
  s.clean.flagText = edFlagText_->text();
  s.copy.folder = edFolder_->text();
  s.copy.overwrite = chkOverwrite_->isChecked();
  s.copy.forceDirs = chkForceDirs_->isChecked();
  s.Write();
}

// Only checked rows are returned, in grid order. An empty editor still gives an assignment with an
// empty value. Example: a checked row for column c whose editor holds "X" gives {c, "X"}.
std::vector<TLibAssignment> TfrmLibbatchJobs::Assignments() const {
  std::vector<TLibAssignment> list;
  for (int row = 0; row < grdReplace_->rowCount(); ++row) {
    const QTableWidgetItem* item = grdReplace_->item(row, 0);
    if (item->checkState() != Qt::Checked) continue;
    list.push_back({item->data(roleColumn).toString(), EditorText(grdReplace_->cellWidget(row, 1))});
  }
  return list;
}

// Grid rows are turned into track ids through the model. With "Selected rows only" checked and
// nothing selected, the list is empty, and Start refuses to run.
QList<qint64> TfrmLibbatchJobs::Rows() const {
  QList<qint64> ids;
  const TLibGridModel& model = page_.Model();
  if (chkSelectedOnly_->isChecked()) {
    for (int row : page_.SelectedRows()) ids << model.TrackId(row);
  } else {
    ids.reserve(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row) ids << model.TrackId(row);
  }
  return ids;
}

// Pages and the row-scope box are disabled so the options cannot change mid-job. Abort is the only
// enabled button and takes focus.
void TfrmLibbatchJobs::SetWorking(bool working) {
  working_ = working;
  pages_->setEnabled(!working);
  chkSelectedOnly_->setEnabled(!working);
  btnStart_->setEnabled(!working);
  btnClose_->setEnabled(!working);
  btnAbort_->setEnabled(working);
  if (working) btnAbort_->setFocus();
}

bool TfrmLibbatchJobs::Progress(int index, int count, const QString& text) {
  // The window repaints and takes clicks and keys a few dozen times a second, not for every row of a
  // large job.
  if (index == 0 || index + 1 == count || !repaint_.isValid() || repaint_.elapsed() >= 30) {
    // Example: with count 500, calls for index 0 and index 499 always repaint; calls in between
    // repaint only once 30 ms have passed since the last repaint. The maximum is kept at 1 or more
    // so the bar never gets a zero range.
    if (pbProgress_->maximum() != count) pbProgress_->setMaximum(std::max(count, 1));
    pbProgress_->setValue(index + 1);
    lblStatus_->setText(text);
    // Processing events here is what delivers an Abort click or Escape (reject) during the job.
    // Returning false then tells the runner to stop.
    QApplication::processEvents();
    repaint_.start();
  }
  return !abort_;
}

void TfrmLibbatchJobs::Start() {
  // processEvents during a job can deliver events, so a second Start is refused while one runs.
  if (working_) return;
  const int page = pages_->currentIndex();
  // Only the shown page's job is filled in and checked; the other three stay default-constructed
  // and unused. msgNODO is shown when the page asks for nothing to be done.
  TLibReplaceJob replace;
  if (page == pgReplace) {
    replace.assignments = Assignments();
    replace.updateTag = chkReplUpdTags_->isChecked();
    if (replace.assignments.empty()) {
      showMessage(GetMsg(QStringLiteral("msgNODO")));
      return;
    }
  }
  TLibUpdateTagJob tag;
  if (page == pgUpdateTag) {
    for (int i = 0; i < kLibTagItemCount && i < lstTagItems_->count(); ++i)
      tag.items[std::size_t(i)] = lstTagItems_->item(i)->checkState() == Qt::Checked;
    tag.preferAlbum = chkUseAlb_->isChecked();
    tag.whenEmpty = chkUseAlbOnEmpty_->isChecked();
    // At least one tag item must be checked, or the update-tag job does nothing.
    if (std::none_of(tag.items.begin(), tag.items.end(), [](bool b) { return b; })) {
      showMessage(GetMsg(QStringLiteral("msgNODO")));
      return;
    }
  }
  TLibCleanJob clean;
  if (page == pgClean) {
    clean.fixed = chkFixed_->isChecked();
    clean.network = chkNetwork_->isChecked();
    clean.removable = chkRemovable_->isChecked();
    clean.cddvd = chkCdDvd_->isChecked();
    clean.other = chkOther_->isChecked();
    clean.flag = rbFlag_->isChecked();
    clean.flagText = edFlagText_->text();
    if (!(clean.fixed || clean.network || clean.removable || clean.cddvd || clean.other)) {
      showMessage(GetMsg(QStringLiteral("msgNODO")));
      return;
    }
  }
  TLibCopyJob copy;
  if (page == pgCopy) {
    // The folder is trimmed, so a folder of only spaces counts as empty.
    copy.folder = edFolder_->text().trimmed();
    copy.overwrite = chkOverwrite_->isChecked();
    copy.forceDirs = chkForceDirs_->isChecked();
    if (copy.folder.isEmpty()) {
      showMessage(QStringLiteral("Choose the folder to copy the files to."));
      edFolder_->setFocus();
      return;
    }
  }
  const QList<qint64> ids = Rows();
  if (ids.isEmpty()) {
    showMessage(GetMsg(QStringLiteral("msgNODO")));
    return;
  }
  // Declining the confirmation returns before any state is reset or the grid is touched.
  if (!askYesNo(GetMsg(QStringLiteral("msgLBTX")))) return;

  abort_ = false;
  // With the timer invalidated, the first Progress call of this run always repaints.
  repaint_.invalidate();
  summary_.clear();
  SetWorking(true);
  pbProgress_->setMaximum(int(ids.size()));
  pbProgress_->setValue(0);
  // BeforeGridTask here and AfterGridTask after the run bracket the job on the grid page.
  page_.BeforeGridTask();
  // The window still takes the abort button and Escape.
  QApplication::changeOverrideCursor(Qt::BusyCursor);
  TLibBatchRunner runner(lib_);
  runner.progress = [this](int index, int count, const QString& text) { return Progress(index, count, text); };
  // The hook runs after the progress callback is set and before the job starts, so it sees the
  // runner as it will run.
  if (prepareRunner) prepareRunner(runner);
  switch (page) {
    case pgReplace: result_ = runner.Replace(ids, replace); break;
    case pgUpdateTag: result_ = runner.UpdateTags(ids, tag); break;
    case pgClean: result_ = runner.Clean(ids, clean); break;
    // The default branch is the copy page, the only index left after the three above.
    default: result_ = runner.Copy(ids, copy); break;
  }
  // The replace and clean jobs change rows (or remove them): the grid is fetched again.
  page_.AfterGridTask(page == pgReplace || page == pgClean);
  // The bar stays where the job ended.
  SetWorking(false);

  // Example: done 10 and failed 2 give "<msgLEAF>10" and "Failed : 2 (see the event log)". The
  // lines are joined with newlines for the message box and with ", " for the status line.
  QStringList lines{GetMsg(QStringLiteral("msgLEAF")) + QString::number(result_.done)};
  if (!result_.ok) lines << result_.error;
  if (result_.failed > 0) lines << QStringLiteral("Failed : %1 (see the event log)").arg(result_.failed);
  if (result_.unmounted > 0) lines << QStringLiteral("Skipped, volume not mounted : %1").arg(result_.unmounted);
  // The row count reported as processed before the abort is the size of result_.rows.
  if (result_.aborted) lines << QStringLiteral("Aborted after %1 of %2 rows").arg(result_.rows.size()).arg(ids.size());
  summary_ = lines.join(u'\n');
  lblStatus_->setText(lines.join(QStringLiteral(", ")));
  showMessage(summary_);
}

// Escape lands here. During a job, the question is asked and the dialog stays open either way;
// otherwise settings are saved and the dialog closes.
void TfrmLibbatchJobs::reject() {
  if (working_) {
    // Escape during a job: the job ends after the current row.
    if (askYesNo(GetMsg(QStringLiteral("msgABORT")))) abort_ = true;
    return;
  }
  SaveSettings();
  QDialog::reject();
}

void TfrmLibbatchJobs::closeEvent(QCloseEvent* event) {
  if (working_) {
    // The Close button is disabled during a job, but the window's own close is refused here as
    // well, because the job is still running inside Start.
    event->ignore();
    return;
  }
  SaveSettings();
  QDialog::closeEvent(event);
}

}  // namespace zeb
