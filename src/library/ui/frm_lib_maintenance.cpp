/*
 * Four check boxes choose the maintenance tasks. Start packs them into a TLibMaintenanceJob, runs
 * LibMaintenance and shows the job's log in a read-only box. While a run is in progress, busy_ and
 * the disabled controls stop a second Start, and reject ignores attempts to close. The library
 * page, when given, is told before and after the run so it can read its grid again. showMessage is
 * a public callback with an information box as its default, so it can be replaced.
 */
#include "library/ui/frm_lib_maintenance.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/base/messages.h"
#include "library/lib_jobs.h"
#include "library/ui/frm_lib.h"
#include "library/ui/frm_lib_job_parts.h"

namespace zeb {

TfrmLIBMaintenance::TfrmLIBMaintenance(TdmLIB& lib, TfrmLIB* page, QWidget* parent)
    : QDialog(parent), lib_(lib), page_(page) {
  setObjectName(QStringLiteral("frmLIBMaintenance"));
  setWindowTitle(QStringLiteral("Maintenance"));
  showMessage = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
  auto* layout = new QVBoxLayout(this);
  // The lambda captures layout by reference, which holds only because it is called inside this
  // constructor.
  auto check = [&](const char* name, const QString& text, bool on) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(QLatin1String(name));
    c->setChecked(on);
    layout->addWidget(c);
    return c;
  };
  chkAlbums_ = check("chkAlbums", QStringLiteral("Remove obsolete albums"), true);
  chkArtists_ = check("chkArtists", QStringLiteral("Remove obsolete artists"), true);
  chkVolumes_ = check("chkVolumes", QStringLiteral("Remove obsolete volumes"), false);
  chkCompact_ = check("chkCompact", QStringLiteral("Compact database"), true);
  chkAlbums_->setToolTip(QStringLiteral("Albums without tracks"));
  chkArtists_->setToolTip(QStringLiteral("Artists without tracks and without albums"));
  chkVolumes_->setToolTip(QStringLiteral("Volumes without tracks"));
  memLog_ = new QPlainTextEdit(this);
  memLog_->setObjectName(QStringLiteral("memLog"));
  memLog_->setReadOnly(true);
  QFont mono = memLog_->font();
  mono.setFamily(QStringLiteral("monospace"));
  memLog_->setFont(mono);
  layout->addWidget(memLog_, 1);
  layout->addLayout(StartCloseButtons(this, &btnStart_, &btnClose_));
  connect(btnStart_, &QPushButton::clicked, this, &TfrmLIBMaintenance::Start);
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::reject);
  resize(460, 360);
}

QString TfrmLIBMaintenance::LogText() const { return memLog_->toPlainText(); }

bool TfrmLIBMaintenance::Start() {
  if (busy_) return false;
  TLibMaintenanceJob job;
  job.albums = chkAlbums_->isChecked();
  job.artists = chkArtists_->isChecked();
  job.volumes = chkVolumes_->isChecked();
  job.compact = chkCompact_->isChecked();
  // Nothing ticked: msgNODO is shown and false returned, with the log left as it was.
  if (!(job.albums || job.artists || job.volumes || job.compact)) {
    showMessage(GetMsg(QStringLiteral("msgNODO")));
    return false;
  }
  busy_ = true;
  // Every control, Close included, is disabled for the run; together with busy_ this keeps events
  // pumped by processEvents from starting or closing anything.
  for (QWidget* w : std::initializer_list<QWidget*>{chkAlbums_, chkArtists_, chkVolumes_, chkCompact_, btnStart_, btnClose_})
    w->setEnabled(false);
  memLog_->clear();
  if (page_) page_->BeforeGridTask();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // The progress callback logs each task's caption and pumps events so the log repaints during the
  // run. It always returns true, so it never asks the job to stop.
  const TLibMaintenanceResult r = LibMaintenance(lib_, job, [this](int, int, const QString& caption) {
    memLog_->appendPlainText(caption + QStringLiteral(" ..."));
    QApplication::processEvents();
    return true;
  });
  QApplication::restoreOverrideCursor();
  // The progress lines are replaced by the job's own log, with the error appended when the job
  // failed.
  memLog_->clear();
  for (const QString& line : r.log) memLog_->appendPlainText(line);
  if (!r.ok) memLog_->appendPlainText(r.error);
  // The library's rows are read again (the connection stayed open).
  if (page_) page_->AfterGridTask(true);
  for (QWidget* w : std::initializer_list<QWidget*>{chkAlbums_, chkArtists_, chkVolumes_, chkCompact_, btnStart_, btnClose_})
    w->setEnabled(true);
  busy_ = false;
  // Controls are re-enabled and busy_ is cleared before the message box, so the dialog is usable
  // again when the message appears.
  if (!r.ok) showMessage(r.error);
  return r.ok;
}

// Escape and the title-bar close both arrive here, and both are ignored while a run is in
// progress.
void TfrmLIBMaintenance::reject() {
  if (busy_) return;
  QDialog::reject();
}

}  // namespace zeb
