/*
 * Builds and runs the "Delete" dialog. The constructor decides whether the grid's current set can
 * be offered, lays out the two choices and the zap boxes, and connects them to Enable and Start.
 * Start asks for two confirmations through the askYesNo hook. It then either runs LibZap and
 * rebuilds the page's tree, or removes the tracks matching the grid's condition between
 * BeforeGridTask and AfterGridTask. askYesNo and showMessage default to message boxes but are
 * public members, so a caller can replace them before Start runs.
 */
#include "library/ui/frm_lib_remove.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/base/messages.h"
#include "library/lib_jobs.h"
#include "library/ui/frm_lib.h"
#include "library/ui/frm_lib_job_parts.h"

namespace zeb {

TfrmLIBRemove::TfrmLIBRemove(TdmLIB& lib, TfrmLIB& page, QWidget* parent) : QDialog(parent), lib_(lib), page_(page) {
  setObjectName(QStringLiteral("frmLIBRemove"));
  setWindowTitle(QStringLiteral("Delete"));
  // The hooks are set before anything else, so Start and the error path always have something to
  // call.
  askYesNo = [this](const QString& q) { return QMessageBox::question(this, windowTitle(), q) == QMessageBox::Yes; };
  showMessage = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };

  // The current set can be removed only as the grid shows it whole: no row limit, no random draw, no
  // search narrowing it, not a playlist (the removal is by the grid's condition, not by its rows).
  const TLibGridModel& model = page_.Model();
  if (model.Active() && !model.FromPlaylist() && model.rowCount() > 0 && page_.iTOPN <= 0 && !page_.bRandom && model.Search().isEmpty()) {
    QList<qint64> ids;
    // The set is offered only when LibTrackIds succeeds and finds exactly as many ids as the grid
    // has rows. For example, 120 grid rows but 130 matching ids means the condition reaches tracks
    // the grid does not show, so the choice stays off.
    currentSetOffered_ = LibTrackIds(lib_, model.Where(), &ids) && ids.size() == model.rowCount();
  }

  auto* layout = new QVBoxLayout(this);
  rbCurrent_ = new QRadioButton(QStringLiteral("Remove current result set"), this);
  rbCurrent_->setObjectName(QStringLiteral("rbCurrent"));
  if (currentSetOffered_)
    rbCurrent_->setText(rbCurrent_->text() + QStringLiteral(" (%1 tracks)").arg(model.rowCount()));
  rbZap_ = new QRadioButton(QStringLiteral("Zap database!"), this);
  rbZap_->setObjectName(QStringLiteral("rbZap"));
  layout->addWidget(rbCurrent_);
  layout->addWidget(rbZap_);
  auto* zap = new QGroupBox(this);
  auto* zapCol = new QVBoxLayout(zap);
  chkAlbums_ = new QCheckBox(QStringLiteral("Remove albums"), zap);
  chkAlbums_->setObjectName(QStringLiteral("chkAlbums"));
  chkArtists_ = new QCheckBox(QStringLiteral("Remove artists"), zap);
  chkArtists_->setObjectName(QStringLiteral("chkArtists"));
  chkVolumes_ = new QCheckBox(QStringLiteral("Remove volumes"), zap);
  chkVolumes_->setObjectName(QStringLiteral("chkVolumes"));
  zapCol->addWidget(chkAlbums_);
  zapCol->addWidget(chkArtists_);
  zapCol->addWidget(chkVolumes_);
  layout->addWidget(zap);
  auto* note = new QLabel(QStringLiteral("Only the library's rows are removed; the files stay where they are."), this);
  note->setWordWrap(true);
  layout->addWidget(note);
  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  layout->addWidget(lblStatus_);
  layout->addLayout(StartCloseButtons(this, &btnStart_, &btnClose_));

  // When the set is not offered, its button is disabled and "Zap database!" starts checked.
  rbCurrent_->setEnabled(currentSetOffered_);
  (currentSetOffered_ ? rbCurrent_ : rbZap_)->setChecked(true);
  connect(rbZap_, &QRadioButton::toggled, this, &TfrmLIBRemove::Enable);
  connect(chkAlbums_, &QCheckBox::toggled, this, &TfrmLIBRemove::Enable);
  connect(btnStart_, &QPushButton::clicked, this, &TfrmLIBRemove::Start);
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::reject);
  Enable();
}

void TfrmLIBRemove::Enable() {
  const bool zap = rbZap_->isChecked();
  chkAlbums_->setEnabled(zap);
  chkVolumes_->setEnabled(zap);
  // The artists go with their albums only.
  chkArtists_->setEnabled(zap && chkAlbums_->isChecked());
  // Unticking albums also unticks artists, so the artists box never stays ticked while it is
  // disabled.
  if (!chkAlbums_->isChecked()) chkArtists_->setChecked(false);
}

bool TfrmLIBRemove::Start() {
  // The first "no" returns false before any button is disabled or anything is removed.
  if (!askYesNo(GetMsg(QStringLiteral("msgLREM"))) || !askYesNo(GetMsg(QStringLiteral("msgBTAGD")))) return false;
  // The zap is also chosen whenever the current set was not offered, whatever rbCurrent_ shows.
  const bool zap = rbZap_->isChecked() || !currentSetOffered_;
  btnStart_->setEnabled(false);
  btnClose_->setEnabled(false);
  QString error;
  bool ok;
  // Reset here so Removed() reports -1 after a zap or a failed removal.
  removed_ = -1;
  if (zap) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    TLibZapJob job;
    job.albums = chkAlbums_->isChecked();
    job.artists = job.albums && chkArtists_->isChecked();
    job.volumes = chkVolumes_->isChecked();
    ok = LibZap(lib_, job, &error);
    QApplication::restoreOverrideCursor();
    // Volumes, views and playlists may all be gone: the tree is built anew (the grid emptied).
    page_.RebuildTree();
  } else {
    // The condition is copied out of the model before the grid task starts. AfterGridTask(true)
    // then runs whether or not the removal succeeded.
    const TLibWhere where = page_.Model().Where();
    page_.BeforeGridTask();
    int removed = 0;
    ok = LibRemoveTracks(lib_, where, &removed, &error);
    if (ok) removed_ = removed;
    page_.AfterGridTask(true);
  }
  // The buttons come back on both paths, so a failed run leaves the dialog usable with the error
  // in lblStatus_.
  btnStart_->setEnabled(true);
  btnClose_->setEnabled(true);
  if (!ok) {
    lblStatus_->setText(error);
    showMessage(error);
    return false;
  }
  // A count is shown only after a current-set removal; a zap closes the dialog without one.
  if (removed_ >= 0) showMessage(GetMsg(QStringLiteral("msgLEAF")) + QString::number(removed_));
  accept();
  return true;
}

}  // namespace zeb
