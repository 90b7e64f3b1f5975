/*
 * A window that runs an encode or decode job over files taken from a working list. The user picks
 * the job kind, a preset, what happens to the sources and where new files go; Start then hands the
 * queued files to a TEncodeJob, and the window follows its signals. SetJobKind refills the
 * presets, queue and progress, and does nothing while a job runs. The queue keeps only the files
 * RefusalReason accepts for the current kind. settings_ is loaded at construction and written back
 * on Start and Close. Close is refused while running; otherwise it drops working-list rows whose
 * files are gone, then hides the window and deletes it later.
 */
#include "encode/ui/frm_encode_decode.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include "encode/ui/frm_encoder_presets.h"
#include "workbench/working_list.h"

namespace zeb {

namespace {

// The combo items follow this order and carry the kind as item data, so findData maps a kind back
// to its row.
const int kKinds[] = {jkLame, jkOgg, jkMpc, jkDecode};

QString KindCaption(int kind) {
  switch (kind) {
    case jkLame: return QStringLiteral("Encode with L.A.M.E");
    case jkOgg: return QStringLiteral("Encode with Ogg Vorbis");
    case jkMpc: return QStringLiteral("Encode with MPC encoder");
    default: return QStringLiteral("Decode to wav");
  }
}

// Uses the C locale, so byte counts read the same whatever the user's locale.
QString Bytes(qint64 n) { return QLocale::c().toString(qlonglong(n)); }

// Returns the same pointer so that creating and naming a widget fit in one expression.
template <typename T>
T* Named(T* w, const char* name) {
  w->setObjectName(QLatin1String(name));
  return w;
}

}  // namespace

TfrmEncodeDecode::TfrmEncodeDecode(const QStringList& files, int jobKind, TWorkingList* list, QWidget* parent)
    : QWidget(parent, Qt::Window), files_(files), list_(list), settings_(LoadJobSettings()) {
  setObjectName(QStringLiteral("frmEncodeDecode"));
  // Closing does not destroy the window; CloseJob deletes it with deleteLater once the checks
  // pass.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Only a Yes answer counts as confirmation; every other button, including closing the box, means
  // no.
  confirm = [this](const QString& q) { return QMessageBox::question(this, windowTitle(), q) == QMessageBox::Yes; };
  showMessage = [this](const QString& t) { QMessageBox::warning(this, windowTitle(), t); };
  editPresets = [this](int kind) {
    if (kind == jkLame) return TfrmLAMEOptions(this).exec() == QDialog::Accepted;
    if (kind == jkOgg) return TfrmOggVorbisOptions(this).exec() == QDialog::Accepted;
    return false;
  };
  BuildUi();
  // Must follow BuildUi, since it fills the combos and the queue that BuildUi creates.
  SetJobKind(jobKind);
  resize(720, 560);
}

TfrmEncodeDecode::~TfrmEncodeDecode() = default;

void TfrmEncodeDecode::BuildUi() {
  cbJob_ = Named(new QComboBox, "cbJob");
  for (int k : kKinds) cbJob_->addItem(KindCaption(k), k);
  cbConfig_ = Named(new QComboBox, "cbConfig");
  btnEdit_ = Named(new QPushButton(QStringLiteral("Edit...")), "btnEdit");
  cbSource_ = Named(new QComboBox, "cbSource");
  cbSource_->addItems({QStringLiteral("Delete"), QStringLiteral("Rename ( prefix with bitrate )"),
                       QStringLiteral("Rename ( suffix with bitrate )"), QStringLiteral("Leave them alone")});
  cbLocation_ = Named(new QComboBox, "cbLocation");
  cbLocation_->addItems({QStringLiteral("Same as source"), QStringLiteral("Specify")});
  edLocation_ = Named(new QLineEdit, "edLocation");
  btnBrowse_ = Named(new QToolButton, "btnBrowse");
  btnBrowse_->setText(QStringLiteral("..."));

  auto* setup = new QGroupBox(QStringLiteral("Settings"));
  auto* form = new QFormLayout(setup);
  form->addRow(QStringLiteral("Job"), cbJob_);
  auto* conf = new QHBoxLayout;
  conf->addWidget(cbConfig_, 1);
  conf->addWidget(btnEdit_);
  form->addRow(QStringLiteral("Configuration"), conf);
  form->addRow(QStringLiteral("Source files"), cbSource_);
  auto* loc = new QHBoxLayout;
  loc->addWidget(cbLocation_);
  loc->addWidget(edLocation_, 1);
  loc->addWidget(btnBrowse_);
  form->addRow(QStringLiteral("New files location"), loc);

  pbFiles_ = Named(new QProgressBar, "pbFiles");
  pbFile_ = Named(new QProgressBar, "pbFile");
  pbFile_->setRange(0, 100);
  lblFiles_ = Named(new QLabel, "lblFiles");
  lblCurrent_ = Named(new QLabel, "lblCurrent");
  lblCurrent_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblElapsed_ = Named(new QLabel, "lblElapsed");
  lblEstimated_ = Named(new QLabel, "lblEstimated");
  lblRemaining_ = Named(new QLabel, "lblRemaining");
  lblCurRemaining_ = Named(new QLabel, "lblCurRemaining");
  lblSizes_ = Named(new QLabel, "lblSizes");
  auto* progress = new QGroupBox(QStringLiteral("Progress"));
  auto* grid = new QGridLayout(progress);
  grid->addWidget(pbFiles_, 0, 0, 1, 3);
  grid->addWidget(lblFiles_, 0, 3);
  grid->addWidget(lblCurrent_, 1, 0, 1, 4);
  grid->addWidget(pbFile_, 2, 0, 1, 3);
  grid->addWidget(lblCurRemaining_, 2, 3);
  grid->addWidget(lblElapsed_, 3, 0);
  grid->addWidget(lblEstimated_, 3, 1);
  grid->addWidget(lblRemaining_, 3, 2);
  grid->addWidget(lblSizes_, 4, 0, 1, 4);

  pages_ = Named(new QTabWidget, "pgcEncode");
  lbQueue_ = Named(new QListWidget, "lbQueue");
  mmLog_ = Named(new QPlainTextEdit, "mmLog");
  mmLog_->setReadOnly(true);
  mmLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
  pages_->addTab(lbQueue_, QStringLiteral("Queue"));
  pages_->addTab(mmLog_, QStringLiteral("Log"));

  btnStart_ = Named(new QPushButton(QStringLiteral("Start")), "btnStart");
  btnAbort_ = Named(new QPushButton(QStringLiteral("Abort")), "btnAbort");
  btnClose_ = Named(new QPushButton(QStringLiteral("Close")), "btnClose");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnStart_);
  buttons->addWidget(btnAbort_);
  buttons->addWidget(btnClose_);

  auto* all = new QVBoxLayout(this);
  all->addWidget(setup);
  all->addWidget(progress);
  all->addWidget(pages_, 1);
  all->addLayout(buttons);

  cbSource_->setCurrentIndex(settings_.src);
  cbLocation_->setCurrentIndex(settings_.loc);
  edLocation_->setText(settings_.loc_spec);
  // Also checks Running(), so a change of location choice during a job cannot enable the folder
  // controls.
  auto locationState = [this] {
    const bool specify = cbLocation_->currentIndex() == 1;
    edLocation_->setEnabled(specify && !Running());
    btnBrowse_->setEnabled(specify && !Running());
  };
  locationState();
  connect(cbLocation_, &QComboBox::currentIndexChanged, this, locationState);
  connect(btnBrowse_, &QToolButton::clicked, this, [this] {
    const QString d = QFileDialog::getExistingDirectory(this, QStringLiteral("New files location"), edLocation_->text());
    if (!d.isEmpty()) edLocation_->setText(d);
  });
  connect(cbJob_, &QComboBox::currentIndexChanged, this, [this](int i) { SetJobKind(cbJob_->itemData(i).toInt()); });
  connect(btnEdit_, &QPushButton::clicked, this, [this] {
    // Only an accepted dialog refills the list. For job kinds other than lame and ogg, editPresets
    // returns false.
    if (editPresets(iMode)) FillConfigurations();
  });
  connect(btnStart_, &QPushButton::clicked, this, &TfrmEncodeDecode::StartJob);
  connect(btnAbort_, &QPushButton::clicked, this, &TfrmEncodeDecode::AbortJob);
  connect(btnClose_, &QPushButton::clicked, this, &TfrmEncodeDecode::CloseJob);
  // Escape stops a running job after the question, as it stops the other long tasks.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &TfrmEncodeDecode::AbortJob);
}

void TfrmEncodeDecode::SetJobKind(int kind) {
  // While a job runs, its presets, queue and progress must not be replaced.
  if (Running()) return;
  // Any kind other than the three named becomes jkLame, so an unknown stored kind such as 7 opens
  // the lame job.
  iMode = kind == jkOgg || kind == jkMpc || kind == jkDecode ? kind : jkLame;
  setWindowTitle(KindCaption(iMode));
  {
    // Blocked so that setting the index does not fire currentIndexChanged and re-enter SetJobKind.
    const QSignalBlocker block(cbJob_);
    cbJob_->setCurrentIndex(cbJob_->findData(iMode));
  }
  FillConfigurations();
  FillQueue();
  ResetProgress();
}

void TfrmEncodeDecode::FillConfigurations() {
  entries_ = ConfigEntries(iMode);
  const QSignalBlocker block(cbConfig_);
  cbConfig_->clear();
  for (const TConfigEntry& e : entries_) cbConfig_->addItem(e.sCaption);
  // Each encoder keeps its own stored choice. The decode job falls to the last branch and shares
  // conf2 with mpc.
  const int stored = iMode == jkLame ? settings_.conf : iMode == jkOgg ? settings_.conf1 : settings_.conf2;
  // A stored choice outside the list (a preset deleted meanwhile) selects the first entry.
  cbConfig_->setCurrentIndex(stored >= 0 && stored < int(entries_.size()) ? stored : 0);
  cbConfig_->setEnabled(!entries_.empty());
  // Presets can be edited only for lame and ogg, the kinds editPresets has dialogs for.
  btnEdit_->setEnabled(iMode == jkLame || iMode == jkOgg);
}

void TfrmEncodeDecode::FillQueue() {
  lbQueue_->clear();
  iTotalSize = 0;
  for (const QString& f : files_) {
    const QString why = RefusalReason(iMode, SourceKind(f));
    // Refused files are dropped from the queue without a message and add nothing to the total
    // size.
    if (!why.isEmpty()) continue;
    lbQueue_->addItem(f);
    iTotalSize += QFileInfo(f).size();
  }
  UpdateSizes();
  // Treats the window as idle; SetJobKind reaches here only when no job runs.
  EnableControls(true);
}

QStringList TfrmEncodeDecode::QueuedFiles() const {
  QStringList l;
  for (int i = 0; i < lbQueue_->count(); ++i) l << lbQueue_->item(i)->text();
  return l;
}

void TfrmEncodeDecode::UpdateSizes() {
  lblSizes_->setText(QStringLiteral("%1 file(s), total size : %2").arg(lbQueue_->count()).arg(Bytes(iTotalSize)));
}

void TfrmEncodeDecode::EnableControls(bool idle) {
  cbJob_->setEnabled(idle);
  cbConfig_->setEnabled(idle && !entries_.empty());
  btnEdit_->setEnabled(idle && (iMode == jkLame || iMode == jkOgg));
  cbSource_->setEnabled(idle);
  cbLocation_->setEnabled(idle);
  edLocation_->setEnabled(idle && cbLocation_->currentIndex() == 1);
  btnBrowse_->setEnabled(idle && cbLocation_->currentIndex() == 1);
  // Start needs at least one queued file.
  btnStart_->setEnabled(idle && lbQueue_->count() > 0);
  btnAbort_->setEnabled(!idle);
  btnClose_->setEnabled(idle);
}

void TfrmEncodeDecode::ResetProgress() {
  // With an empty queue the range stays 0..1, since a 0..0 range would make QProgressBar show a
  // busy indicator.
  pbFiles_->setRange(0, std::max(1, int(lbQueue_->count())));
  pbFiles_->setValue(0);
  pbFile_->setValue(0);
  for (QLabel* l : {lblFiles_, lblCurrent_, lblElapsed_, lblEstimated_, lblRemaining_, lblCurRemaining_}) l->clear();
}

void TfrmEncodeDecode::AddLog(const QString& line) { mmLog_->appendPlainText(line); }

bool TfrmEncodeDecode::StartJob() {
  if (Running() || lbQueue_->count() == 0) return false;
  TEncodeOptions o;
  o.iJobKind = iMode;
  const int conf = cbConfig_->currentIndex();
  // An index outside the entries, as with no entries at all, gives empty switches.
  o.sSwitches = conf >= 0 && conf < int(entries_.size()) ? entries_[std::size_t(conf)].sSwitches : QString();
  o.iSource = cbSource_->currentIndex();
  if (cbLocation_->currentIndex() == 1) {
    const QString folder = edLocation_->text().trimmed();
    // A specified folder must exist as a directory; otherwise nothing starts.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
      showMessage(folder.isEmpty() ? QStringLiteral("INVALID output folder!")
                                   : QStringLiteral("INVALID output folder!\n") + folder);
      return false;
    }
    o.sOutFolder = folder;
  }
  // The job asks through this for each target file that already exists.
  o.fReplaceExisting = [this](const QString& target) {
    return confirm(QStringLiteral("The file exists already. Replace it ?\n") + target);
  };
  // Saved before starting, so the choices are kept even when the start fails.
  SaveChoices();

  // A new job replaces, and destroys, the job of a previous run.
  job_ = std::make_unique<TEncodeJob>();
  job_->SetOptions(o);
  connect(job_.get(), &TEncodeJob::LogLine, this, &TfrmEncodeDecode::AddLog);
  connect(job_.get(), &TEncodeJob::FileStarted, this, [this](int i, int n, const QString& s) {
    pbFiles_->setRange(0, n);
    pbFiles_->setValue(i);
    lblFiles_->setText(QStringLiteral("%1/%2").arg(i).arg(n));
    lblCurrent_->setText(s);
    pbFile_->setValue(0);
  });
  connect(job_.get(), &TEncodeJob::Progress, this, &TfrmEncodeDecode::ShowProgress);
  // A finished source leaves the queue, matched by exact text, so after an abort a new Start
  // processes only what remains.
  connect(job_.get(), &TEncodeJob::FileDone, this, [this](const QString& s, const QString&, const QString&) {
    const auto found = lbQueue_->findItems(s, Qt::MatchExactly);
    for (QListWidgetItem* it : found) delete it;
    pbFile_->setValue(100);
  });
  connect(job_.get(), &TEncodeJob::Finished, this, [this] {
    const bool aborted = job_->Aborted();
    // Size totals are shown only for encode jobs that ran to their end.
    if (iMode != jkDecode && !aborted) {
      // The totals go to the top of the log.
      const QString totals = job_->SizeTotalsText();
      // The cursor at the document start puts the totals above the lines already logged.
      QTextCursor c(mmLog_->document());
      c.movePosition(QTextCursor::Start);
      c.insertText(totals + QStringLiteral("\n"));
      lblSizes_->setText(QStringLiteral("Total size before : %1   after : %2")
                             .arg(Bytes(job_->TotalSize()), Bytes(job_->TotalSizeAfter())));
    }
    ResetProgress();
    EnableControls(true);
    btnStart_->setEnabled(lbQueue_->count() > 0);
    emit JobFinished();
  });
  // The sources are added before the controls are locked and the job starts.
  job_->AddSources(QueuedFiles());
  EnableControls(false);
  pages_->setCurrentWidget(mmLog_);
  // When Start fails, the controls are unlocked again; the job object stays until the next Start
  // or Close.
  if (!job_->Start()) {
    EnableControls(true);
    return false;
  }
  return true;
}

void TfrmEncodeDecode::ShowProgress(const TEncodeProgress& p) {
  // The percentage is truncated, so 99.9 shows as 99.
  pbFile_->setValue(int(p.dFilePercent));
  lblElapsed_->setText(QStringLiteral("Elapsed : ") + FormatSeconds(p.dElapsed));
  lblEstimated_->setText(QStringLiteral("Estimated time : ") + FormatSeconds(p.times.dEstimatedTotal));
  lblRemaining_->setText(QStringLiteral("Est. time remaining : ") + FormatSeconds(p.times.dRemainingTotal));
  lblCurRemaining_->setText(FormatSeconds(p.times.dRemainingCurrent));
}

void TfrmEncodeDecode::AbortJob() {
  if (!Running()) return;
  // Reached both from the Abort button and from Escape, so each asks first.
  if (!confirm(QStringLiteral("Abort operation ?"))) return;
  job_->Abort();
}

void TfrmEncodeDecode::SaveChoices() {
  const int conf = cbConfig_->currentIndex();
  // The decode job has no preset, so no choice is stored for it.
  if (iMode == jkLame) settings_.conf = conf;
  if (iMode == jkOgg) settings_.conf1 = conf;
  if (iMode == jkMpc) settings_.conf2 = conf;
  settings_.src = cbSource_->currentIndex();
  settings_.loc = cbLocation_->currentIndex();
  settings_.loc_spec = edLocation_->text();
  settings_.job = iMode;
  SaveJobSettings(settings_);
}

bool TfrmEncodeDecode::CloseJob() {
  if (Running()) return false;  // refused while a tool runs
  SaveChoices();
  job_.reset();
  if (list_) {
    std::vector<int> gone;
    // Rows are numbered from 1. The vanished rows are gathered first and removed in one call, so
    // the numbers do not shift while the loop runs.
    for (int r = 1; r <= list_->RowCount(); ++r) {
      const QString f = list_->RowFile(r);
      if (!f.isEmpty() && !QFileInfo::exists(f)) gone.push_back(r);
    }
    if (!gone.empty()) list_->RemoveRows(gone);
  }
  hide();
  // Deferred deletion, because the window does not delete itself on close.
  deleteLater();
  return true;
}

void TfrmEncodeDecode::closeEvent(QCloseEvent* e) {
  // During a job the close is ignored. A window that is already hidden, as after CloseJob, is
  // closed without asking CloseJob again.
  if (Running() || !isVisible()) {
    if (Running()) e->ignore();
    return;
  }
  // Closing is ignored here and left to CloseJob, which saves the choices, prunes the list, hides
  // the window and deletes it.
  e->ignore();
  CloseJob();
}

TfrmEncodeDecode* ShowEncodeDecode(TWorkingList& list, const std::function<bool(int row)>& processable, QWidget* parent) {
  QStringList files;
  // Takes only the rows that processable accepts and that have a file name; the job kind comes
  // from the last saved settings.
  for (int r = 1; r <= list.RowCount(); ++r)
    if (processable(r) && !list.RowFile(r).isEmpty()) files << list.RowFile(r);
  auto* w = new TfrmEncodeDecode(files, LoadJobSettings().job, &list, parent);
  w->show();
  return w;
}

}  // namespace zeb
