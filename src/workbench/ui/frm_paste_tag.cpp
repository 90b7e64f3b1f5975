/*
 * Builds the "Paste tag" dialog and runs the paste as a batch job that reports its progress back
 * to the dialog itself. The user picks a source file and the fields to paste; Start builds the
 * queue of target rows from the working list, checks the source, asks for confirmation, then calls
 * job_.Run between SetBusy(true) and SetBusy(false), while the dialog, as the job's
 * IBatchProgress, moves the bar and pumps events between files. Escape during a run goes through
 * reject, which only sets aborted_ for BatchContinues to report, and done refuses to close while
 * running_ is set. The field options are loaded at construction and saved on a confirmed run and
 * on closing.
 */
#include "workbench/ui/frm_paste_tag.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/base/messages.h"
#include "app/ui/translate.h"
#include "formats/tag_uni.h"
#include "workbench/ui/frm_tag_edit.h"
#include "workbench/working_list.h"

namespace zeb {

namespace {

QString Msg(const char* id) { return CaretToLineBreaks(GetMsg(QString::fromLatin1(id))); }

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  // Every button made here has autoDefault off, so none of them becomes the dialog's default
  // button on receiving focus.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

TfrmPasteTag::TfrmPasteTag(TWorkingList& list, const QString& source, std::function<bool(int row)> processable,
                           QWidget* parent)
    : QDialog(parent), list_(list), processable_(std::move(processable)), job_(list) {
  setObjectName(QStringLiteral("frmPasteTag"));
  setWindowTitle(QStringLiteral("Paste tag"));
  controls_ = new QWidget(this);
  edSource_ = new QLineEdit(source, controls_);
  edSource_->setObjectName(QStringLiteral("edSource"));
  auto* browse = Button(controls_, "btnSourceBrowse", QStringLiteral("..."));
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), QFileInfo(Source()).absolutePath(),
        QStringLiteral("Audio files (*.mp3 *.ogg *.oga *.mpc *.fla* *.aac *.ape *.apl *.mp4 *.m4? *.wv *.spx *.tta *.of? *.opus)"));
    if (!file.isEmpty()) SetSource(file);
  });
  auto* edit = Button(controls_, "btnSourceEdit", QStringLiteral("Full tag edit ..."));
  connect(edit, &QPushButton::clicked, this, [this] {
    const QString file = Source();
    // The source must be an existing file, or only a message is shown; with editSource set, that
    // hook replaces the built-in path, which otherwise calls ShowTagEditor with a fresh TUNItag
    // and the file name.
    if (!QFileInfo(file).isFile()) return Message(Msg("msgFNEX") + u'\n' + file);
    if (editSource) return editSource(file);
    TUNItag tag;
    ShowTagEditor(tag, 0, nullptr, file, this);
  });
  auto* sourceRow = new QHBoxLayout;
  sourceRow->addWidget(new QLabel(QStringLiteral("Source:"), controls_));
  sourceRow->addWidget(edSource_, 1);
  sourceRow->addWidget(browse);
  sourceRow->addWidget(edit);

  lbFields_ = new QListWidget(controls_);
  lbFields_->setObjectName(QStringLiteral("clbFields"));
  // One checkable row per paste entry, indexed 0 to kPasteEntryCount - 1 in the same order that
  // Options and SetOptions use.
  for (int i = 0; i < kPasteEntryCount; ++i) {
    auto* item = new QListWidgetItem(PasteEntryCaption(i), lbFields_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
  }
  chkAll_ = new QCheckBox(QStringLiteral("Paste all fields"), controls_);
  chkAll_->setObjectName(QStringLiteral("chkAll"));
  // While "Paste all fields" is ticked the field list is disabled; its ticks are kept and still
  // read by Options.
  connect(chkAll_, &QCheckBox::toggled, lbFields_, &QWidget::setDisabled);
  chkRemove_ = new QCheckBox(QStringLiteral("Remove tag first"), controls_);
  chkRemove_->setObjectName(QStringLiteral("chkRemove"));
  auto* all = Button(controls_, "btnSelAll", QStringLiteral("Select all"));
  auto* none = Button(controls_, "btnSelNone", QStringLiteral("Select none"));
  auto* invert = Button(controls_, "btnSelInvert", QStringLiteral("Invert selection"));
  connect(none, &QPushButton::clicked, this, [this] { SelectFields(0); });
  connect(all, &QPushButton::clicked, this, [this] { SelectFields(1); });
  connect(invert, &QPushButton::clicked, this, [this] { SelectFields(2); });
  auto* side = new QVBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{chkAll_, chkRemove_, all, none, invert}) side->addWidget(w);
  side->addStretch();
  auto* middle = new QHBoxLayout;
  middle->addWidget(lbFields_, 1);
  middle->addLayout(side);
  auto* cv = new QVBoxLayout(controls_);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->addLayout(sourceRow);
  cv->addLayout(middle, 1);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("pbProgress"));
  progress_->setValue(0);
  lblStatus_ = new QLabel(Msg("msgIDLE"), this);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  btnStart_ = Button(this, "btnStart", ExpandPlaceholders(QStringLiteral("_fld_start_")));
  connect(btnStart_, &QPushButton::clicked, this, [this] { Start(); });
  auto* close = Button(this, "btnClose", ExpandPlaceholders(QStringLiteral("_fld_close_")));
  connect(close, &QPushButton::clicked, this, &TfrmPasteTag::reject);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lblStatus_, 1);
  bottom->addWidget(btnStart_);
  bottom->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(controls_, 1);
  layout->addWidget(progress_);
  layout->addLayout(bottom);
  resize(560, 520);
  // Options are applied only after the list and check boxes exist, because SetOptions touches
  // every field item.
  SetOptions(LoadPasteTagOptions());
  job_.progress = this;
  // The job reports finished rows through this wrapper, which reads the rowDone hook at call time,
  // so a hook set after construction is still used.
  job_.rowDone = [this](int row) {
    if (rowDone) rowDone(row);
  };
  TranslateWindow(this);
}

QString TfrmPasteTag::Source() const { return edSource_->text().trimmed(); }
void TfrmPasteTag::SetSource(const QString& file) { edSource_->setText(file); }

TPasteTagOptions TfrmPasteTag::Options() const {
  TPasteTagOptions o;
  // Tick i is read as field i, which holds because items are added only in the constructor.
  for (int i = 0; i < kPasteEntryCount; ++i) o.SetChecked(i, lbFields_->item(i)->checkState() == Qt::Checked);
  o.all = chkAll_->isChecked();
  o.remove = chkRemove_->isChecked();
  return o;
}

void TfrmPasteTag::SetOptions(const TPasteTagOptions& o) {
  for (int i = 0; i < kPasteEntryCount; ++i)
    lbFields_->item(i)->setCheckState(i < o.flds.size() && o.flds[i] == u'1' ? Qt::Checked : Qt::Unchecked);
  chkAll_->setChecked(o.all);
  // setChecked emits toggled only when the state changes, so the list is disabled here explicitly
  // rather than through the connection.
  lbFields_->setDisabled(o.all);
  chkRemove_->setChecked(o.remove);
}

void TfrmPasteTag::SelectFields(int how) {
  for (int i = 0; i < lbFields_->count(); ++i) {
    QListWidgetItem* item = lbFields_->item(i);
    // how 2 flips each tick, 1 ticks all, and any other value, 0 included, clears all.
    const bool on = how == 2 ? item->checkState() != Qt::Checked : how == 1;
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

QString TfrmPasteTag::StatusText() const { return lblStatus_->text(); }

void TfrmPasteTag::Message(const QString& text) {
  if (showMessage)
    showMessage(text);
  else
    QMessageBox::information(this, windowTitle(), text);
}

bool TfrmPasteTag::Start() {
  if (running_) return false;
  const QString source = Source();
  // The queue is made now, from the source as it stands: the source itself is never written.
  const std::vector<TPasteQueueItem> queue = BuildPasteQueue(list_, source, processable_);
  // The checks go in this order: an empty queue, a missing source file, then a source whose tag
  // cannot be read; each shows its message and returns false before anything is asked or saved.
  if (queue.empty()) {
    Message(Msg("msgNODO"));
    return false;
  }
  if (!QFileInfo(source).isFile()) {
    Message(Msg("msgFNEX") + u'\n' + source);
    return false;
  }
  {
    TUNItag probe;
    if (!probe.ReadFromFile(source)) {
      Message(Msg("msgINVF") + u'\n' + source);
      return false;
    }
  }
  const TPasteTagOptions options = Options();
  // The count is the queue's length, e.g. three queued rows give "into 3 file(s)?".
  QString question = QStringLiteral("Paste the tag of \"%1\" into %2 file(s)?").arg(QFileInfo(source).fileName()).arg(queue.size());
  if (options.remove) question += QStringLiteral("\nTheir tags are removed first: only the pasted values remain.");
  const bool yes = confirm ? confirm(question)
                           : QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
  if (!yes) return false;
  // Options are saved only once the run is confirmed; declining leaves the stored options as they
  // were.
  SavePasteTagOptions(options);
  SetBusy(true);
  QString error;
  // The controls and Start stay disabled for the whole call to Run and are enabled again whatever
  // it returns; on failure its error text is shown, and finished is called in both cases.
  const bool ran = job_.Run(source, queue, options, &error);
  SetBusy(false);
  if (!ran) Message(error);
  if (finished) finished();
  return ran;
}

void TfrmPasteTag::SetBusy(bool busy) {
  running_ = busy;
  // aborted_ is cleared both on entry and on exit, so an abort asked for in one run never carries
  // over into the next.
  aborted_ = false;
  controls_->setEnabled(!busy);
  btnStart_->setEnabled(!busy);
  lblStatus_->setText(busy ? Msg("msgWAIT") + u' ' + Msg("msgESC") : Msg("msgIDLE"));
  // Start always pairs SetBusy(true) with SetBusy(false), which keeps the override cursor's set
  // and restore calls balanced.
  if (busy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TfrmPasteTag::BatchStart(int count) {
  progress_->setRange(0, count);
  progress_->setValue(0);
}

void TfrmPasteTag::BatchStep(int position, const QString& file) {
  progress_->setValue(position);
  // The bar text is the current file's name followed by the percentage, e.g. "song.mp3  40%" at
  // position 2 of 5.
  progress_->setFormat(QFileInfo(file).fileName() + QStringLiteral("  %p%"));
}

bool TfrmPasteTag::BatchContinues() {
  // Pumping events here is what lets Escape reach reject during the run; aborted_ is read after
  // those events are handled.
  QApplication::processEvents();
  return !aborted_;
}

void TfrmPasteTag::BatchEnd() { progress_->setFormat(QStringLiteral("%p%")); }

void TfrmPasteTag::reject() {
  if (!running_) return QDialog::reject();
  // A second Escape arriving while the question is open does not open another one; after Yes the
  // run goes on until the job next calls BatchContinues.
  if (asking_) return;
  asking_ = true;
  const QString q = Msg("msgABORT");
  const bool yes = confirmAbort ? confirmAbort(q) : QMessageBox::question(this, windowTitle(), q) == QMessageBox::Yes;
  asking_ = false;
  if (yes) aborted_ = true;
}

void TfrmPasteTag::done(int r) {
  if (running_) return;
  // Closing while running is ignored; otherwise the current ticks are saved on every close, also
  // when Start was never pressed.
  SavePasteTagOptions(Options());
  QDialog::done(r);
}

}  // namespace zeb
