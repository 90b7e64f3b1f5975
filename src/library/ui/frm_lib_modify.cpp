/*
 * Moves the page's selected tracks in one of two modes. In "Modify", the artist/album pair, the
 * volume, or both are chosen from combo boxes filled from the library. In "New", an artist name
 * and/or album name is typed and made for the tracks. The constructor preselects the current row's
 * artist, album and volume. Enable keeps only the controls of the chosen mode usable. Start builds
 * a TLibModifyJob, asks for confirmation through askYesNo and runs LibModifyKeyFields between the
 * page's BeforeGridTask and AfterGridTask. askYesNo and showMessage are public callbacks with
 * message boxes as defaults.
 */
#include "library/ui/frm_lib_modify.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/base/messages.h"
#include "library/lib_jobs.h"
#include "library/ui/frm_lib.h"
#include "library/ui/frm_lib_job_parts.h"

namespace zeb {

TfrmLIBModify::TfrmLIBModify(TdmLIB& lib, TfrmLIB& page, QWidget* parent) : QDialog(parent), lib_(lib), page_(page) {
  setObjectName(QStringLiteral("frmLIBModify"));
  setWindowTitle(QStringLiteral("Modify key fields"));
  askYesNo = [this](const QString& q) { return QMessageBox::question(this, windowTitle(), q) == QMessageBox::Yes; };
  showMessage = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };

  auto* layout = new QVBoxLayout(this);
  // Counted once, for the label and the Start button; Start reads SelectedRows again when it runs.
  const int selected = int(page_.SelectedRows().size());
  layout->addWidget(new QLabel(QStringLiteral("%1 selected track(s)").arg(selected), this));

  rbModify_ = new QRadioButton(QStringLiteral("Modify"), this);
  rbModify_->setObjectName(QStringLiteral("rbModify"));
  layout->addWidget(rbModify_);
  auto* modify = new QGroupBox(this);
  auto* modifyGrid = new QGridLayout(modify);
  chkArtAlb_ = new QCheckBox(ExpandPlaceholders(QStringLiteral("_fld_A_ / _fld_L_")), modify);
  chkArtAlb_->setObjectName(QStringLiteral("chkArtAlb"));
  cbArtist_ = new QComboBox(modify);
  cbArtist_->setObjectName(QStringLiteral("cbArtist"));
  cbAlbum_ = new QComboBox(modify);
  cbAlbum_->setObjectName(QStringLiteral("cbAlbum"));
  chkVolume_ = new QCheckBox(QStringLiteral("Volume"), modify);
  chkVolume_->setObjectName(QStringLiteral("chkVolume"));
  cbVolume_ = new QComboBox(modify);
  cbVolume_->setObjectName(QStringLiteral("cbVolume"));
  for (QComboBox* c : {cbArtist_, cbAlbum_, cbVolume_}) {
    c->setMinimumContentsLength(24);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  }
  modifyGrid->addWidget(chkArtAlb_, 0, 0);
  modifyGrid->addWidget(cbArtist_, 0, 1);
  modifyGrid->addWidget(cbAlbum_, 1, 1);
  modifyGrid->addWidget(chkVolume_, 2, 0);
  modifyGrid->addWidget(cbVolume_, 2, 1);
  modifyGrid->setColumnStretch(1, 1);
  layout->addWidget(modify);

  rbNew_ = new QRadioButton(QStringLiteral("New"), this);
  rbNew_->setObjectName(QStringLiteral("rbNew"));
  layout->addWidget(rbNew_);
  auto* create = new QGroupBox(this);
  auto* createGrid = new QGridLayout(create);
  edNewArtist_ = new QLineEdit(create);
  edNewArtist_->setObjectName(QStringLiteral("edNewArtist"));
  edNewAlbum_ = new QLineEdit(create);
  edNewAlbum_->setObjectName(QStringLiteral("edNewAlbum"));
  createGrid->addWidget(new QLabel(ExpandPlaceholders(QStringLiteral("_fld_A_")), create), 0, 0);
  createGrid->addWidget(edNewArtist_, 0, 1);
  createGrid->addWidget(new QLabel(ExpandPlaceholders(QStringLiteral("_fld_L_")), create), 1, 0);
  createGrid->addWidget(edNewAlbum_, 1, 1);
  auto* hint = new QLabel(QStringLiteral("An empty name makes nothing. A new album goes to the new artist, "
                                         "else to the current row's artist."),
                          create);
  hint->setWordWrap(true);
  createGrid->addWidget(hint, 2, 0, 1, 2);
  createGrid->setColumnStretch(1, 1);
  layout->addWidget(create);

  layout->addLayout(StartCloseButtons(this, &btnStart_, &btnClose_));

  // The pickers start at the current row's artist, album and volume.
  const int row = page_.CurrentRow();
  // With no current row, all three ids are -1. findData then finds nothing and std::max turns its
  // -1 into index 0, the first entry of each list.
  ownerArtist_ = row >= 0 ? page_.Model().Value(row, QStringLiteral("art_id")).toInt() : -1;
  const int album = row >= 0 ? page_.Model().Value(row, QStringLiteral("alb_id")).toInt() : -1;
  const int volume = row >= 0 ? page_.Model().Value(row, QStringLiteral("vol_id")).toInt() : -1;
  for (const TLibIdName& a : LibArtistList(lib_)) cbArtist_->addItem(a.name, a.id);
  cbArtist_->setCurrentIndex(std::max(0, cbArtist_->findData(ownerArtist_)));
  // Must follow cbArtist_'s setCurrentIndex, because FillAlbums reads the albums of the artist
  // selected at that moment.
  FillAlbums(album);
  for (const TLibIdName& v : LibVolumeList(lib_)) cbVolume_->addItem(v.name, v.id);
  cbVolume_->setCurrentIndex(std::max(0, cbVolume_->findData(volume)));

  rbModify_->setChecked(true);
  // A new artist refills the albums with selectId -1, so its first album is selected.
  connect(cbArtist_, &QComboBox::currentIndexChanged, this, [this] { FillAlbums(-1); });
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{rbModify_, rbNew_, chkArtAlb_, chkVolume_})
    connect(b, &QAbstractButton::toggled, this, &TfrmLIBModify::Enable);
  connect(btnStart_, &QPushButton::clicked, this, &TfrmLIBModify::Start);
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::reject);
  // With no selected tracks, Start cannot be pressed at all.
  btnStart_->setEnabled(selected > 0);
  Enable();
}

// Clears the album box and fills it with the current artist's albums, selecting selectId or else
// the first one. With no artist selected the box stays empty, which Start reads as albumId -1.
void TfrmLIBModify::FillAlbums(int selectId) {
  cbAlbum_->clear();
  if (cbArtist_->currentIndex() < 0) return;
  for (const TLibIdName& a : LibAlbumList(lib_, cbArtist_->currentData().toInt())) cbAlbum_->addItem(a.name, a.id);
  // Another artist: its first album.
  cbAlbum_->setCurrentIndex(std::max(0, cbAlbum_->findData(selectId)));
}

// Called on every toggle. Each combo box needs both the "Modify" mode and its own check box; the
// name edits need the "New" mode.
void TfrmLIBModify::Enable() {
  const bool modify = rbModify_->isChecked();
  chkArtAlb_->setEnabled(modify);
  chkVolume_->setEnabled(modify);
  cbArtist_->setEnabled(modify && chkArtAlb_->isChecked());
  cbAlbum_->setEnabled(modify && chkArtAlb_->isChecked());
  cbVolume_->setEnabled(modify && chkVolume_->isChecked());
  edNewArtist_->setEnabled(!modify);
  edNewAlbum_->setEnabled(!modify);
}

bool TfrmLIBModify::Start() {
  TLibModifyJob job;
  job.newMode = rbNew_->isChecked();
  if (job.newMode) {
    job.newArtist = edNewArtist_->text().trimmed();
    job.newAlbum = edNewAlbum_->text().trimmed();
    // ownerArtist_ is the artist of the row that was current when the dialog opened, or -1. The
    // hint says a new album without a new artist goes to that artist.
    job.ownerArtistId = ownerArtist_;
  } else {
    job.setArtistAlbum = chkArtAlb_->isChecked();
    job.artistId = cbArtist_->currentIndex() >= 0 ? cbArtist_->currentData().toInt() : -1;
    job.albumId = cbAlbum_->currentIndex() >= 0 ? cbAlbum_->currentData().toInt() : -1;
    job.setVolume = chkVolume_->isChecked();
    job.volumeId = cbVolume_->currentIndex() >= 0 ? cbVolume_->currentData().toInt() : -1;
    // An artist without albums offers nothing to move the tracks to.
    if (job.setArtistAlbum && (job.artistId < 0 || job.albumId < 0)) job.setArtistAlbum = false;
    if (job.setVolume && job.volumeId < 0) job.setVolume = false;
  }
  // "New" needs at least one non-empty trimmed name. "Modify" needs one of its changes still
  // switched on after the checks above.
  const bool anything = job.newMode ? !(job.newArtist.isEmpty() && job.newAlbum.isEmpty())
                                    : (job.setArtistAlbum || job.setVolume);
  QList<qint64> ids;
  // The selection is read at Start time; duplicate ids are not removed here.
  for (int row : page_.SelectedRows()) ids << page_.Model().TrackId(row);
  if (!anything || ids.isEmpty()) {
    showMessage(GetMsg(QStringLiteral("msgNODO")));
    return false;
  }
  if (!askYesNo(GetMsg(QStringLiteral("msgLCLR")))) return false;
  // The grid is re-fetched and the property display reset and refreshed even when the job failed,
  // since it may have changed some tracks.
  page_.BeforeGridTask();
  const TLibJobResult r = LibModifyKeyFields(lib_, ids, job);
  page_.AfterGridTask(true);
  page_.ResetPropDisplay();
  page_.RefreshProps();
  // A partial failure (ok but some failed) shows the Summary; a total failure shows the error. In
  // both cases the dialog stays open.
  if (!r.ok || r.failed > 0) {
    showMessage(r.ok ? r.Summary() : r.error);
    return false;
  }
  accept();
  return true;
}

}  // namespace zeb
