/*
 * The Add/Update files dialog: a folder is chosen, its drive is described and matched to a stored
 * volume (or a new volume is named), then Scan collects the files of the checked types and hands
 * each to a TLIBUpdater, commits, and optionally parses value lists. The choices are read from and
 * written to the Update section of the library ini, the parse flag through LibParseAfterScan. The
 * scan runs on the GUI thread and pumps events so the counters repaint and Escape can reach
 * reject. reject clears scanning_, which both the walk callback and the import loop read to stop.
 */
#include "library/ui/frm_lib_add.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QVBoxLayout>

#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "library/lib_db.h"
#include "library/lib_jobs.h"
#include "library/lib_updater.h"
#include "library/ui/frm_lib_vol_properties.h"

namespace zeb {

namespace {

const QString kUpdate = QStringLiteral("Update");

// Integer division truncates, so 1572864 bytes (1.5 MiB) shows as "1 MB"; the locale adds digit
// grouping to large values.
QString Megabytes(qint64 bytes) {
  return QLocale().toString(bytes / (1024 * 1024)) + QStringLiteral(" MB");
}

// The first words, then a comma, msgWAIT, a space and msgESC.
QString TaskLine(const QString& first) {
  return first + u',' + GetMsg(QStringLiteral("msgWAIT")) + u' ' + GetMsg(QStringLiteral("msgESC"));
}

}  // namespace

TfrmLIBAdd::TfrmLIBAdd(TdmLIB& lib, QWidget* parent) : QDialog(parent), lib_(lib) {
  setObjectName(QStringLiteral("frmLIBAdd"));
  setWindowTitle(QStringLiteral("Add/Update files"));
  // The default abort question; reject consults this hook during a scan, and only a Yes stops it.
  askAbort = [this] {
    return QMessageBox::question(this, windowTitle(), GetMsg(QStringLiteral("msgABORT"))) == QMessageBox::Yes;
  };
  auto* main = new QVBoxLayout(this);

  auto* folderRow = new QHBoxLayout;
  edFolder_ = new QLineEdit(this);
  edFolder_->setObjectName(QStringLiteral("edFolder"));
  btnBrowse_ = new QPushButton(QStringLiteral("..."), this);
  btnBrowse_->setObjectName(QStringLiteral("btnBrowse"));
  folderRow->addWidget(new QLabel(QStringLiteral("Location"), this));
  folderRow->addWidget(edFolder_, 1);
  folderRow->addWidget(btnBrowse_);
  main->addLayout(folderRow);

  auto* driveBox = new QGroupBox(QStringLiteral("Drive information"), this);
  auto* driveGrid = new QGridLayout(driveBox);
  // Each caption goes in column col*2 with its value label right of it, so col 0 fills grid
  // columns 0 and 1 and col 1 fills 2 and 3. The value label is returned and is selectable with
  // the mouse.
  auto info = [&](const char* caption, const char* name, int row, int col) {
    auto* l = new QLabel(driveBox);
    l->setObjectName(QLatin1String(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    driveGrid->addWidget(new QLabel(QLatin1String(caption), driveBox), row, col * 2);
    driveGrid->addWidget(l, row, col * 2 + 1);
    return l;
  };
  lblDrive_ = info("Drive:", "lblDrive", 0, 0);
  lblLabel_ = info("Label:", "lblLabel", 1, 0);
  lblSerial_ = info("Serial:", "lblSerial", 2, 0);
  lblFileSystem_ = info("File system:", "lblFileSystem", 3, 0);
  lblType_ = info("Type:", "lblType", 0, 1);
  lblSize_ = info("Size:", "lblSize", 1, 1);
  lblFree_ = info("Free:", "lblFree", 2, 1);
  lblCluster_ = info("Cluster:", "lblCluster", 3, 1);
  main->addWidget(driveBox);

  auto* volBox = new QGroupBox(QStringLiteral("Volume"), this);
  auto* volGrid = new QGridLayout(volBox);
  rbSelect_ = new QRadioButton(QStringLiteral("Select volume"), volBox);
  rbSelect_->setObjectName(QStringLiteral("rbSelectVolume"));
  rbNew_ = new QRadioButton(QStringLiteral("Create new volume"), volBox);
  rbNew_->setObjectName(QStringLiteral("rbNewVolume"));
  cbVolumes_ = new QComboBox(volBox);
  cbVolumes_->setObjectName(QStringLiteral("cbVolumes"));
  btnVolProps_ = new QPushButton(QStringLiteral("Volume properties..."), volBox);
  btnVolProps_->setObjectName(QStringLiteral("btnVolumeProperties"));
  edVolName_ = new QLineEdit(volBox);
  edVolName_->setObjectName(QStringLiteral("edVolName"));
  edVolName_->setPlaceholderText(QStringLiteral("Name"));
  edVolNotes_ = new QPlainTextEdit(volBox);
  edVolNotes_->setObjectName(QStringLiteral("edVolNotes"));
  edVolNotes_->setPlaceholderText(QStringLiteral("Notes"));
  edVolNotes_->setMaximumHeight(48);
  volGrid->addWidget(rbSelect_, 0, 0);
  volGrid->addWidget(cbVolumes_, 0, 1);
  volGrid->addWidget(btnVolProps_, 0, 2);
  volGrid->addWidget(rbNew_, 1, 0);
  volGrid->addWidget(edVolName_, 1, 1, 1, 2);
  volGrid->addWidget(edVolNotes_, 2, 1, 1, 2);
  main->addWidget(volBox);

  auto* optRow = new QHBoxLayout;
  auto* typeBox = new QGroupBox(QStringLiteral("File types"), this);
  auto* typeGrid = new QGridLayout(typeBox);
  // Four boxes per row: i=5 lands in row 1, column 1. Each box is named after its type key and
  // captioned with the trimmed caption.
  for (int i = 0; i < kLibFileTypeCount; ++i) {
    auto* c = new QCheckBox(QString::fromLatin1(LibFileTypeCaptions()[std::size_t(i)]).trimmed(), typeBox);
    c->setObjectName(QStringLiteral("cbType_") + QLatin1String(LibFileTypeKeys()[std::size_t(i)]));
    cbTypes_[std::size_t(i)] = c;
    typeGrid->addWidget(c, i / 4, i % 4);
  }
  optRow->addWidget(typeBox, 1);
  auto* methodBox = new QGroupBox(QStringLiteral("Import method"), this);
  auto* methodCol = new QVBoxLayout(methodBox);
  rbInsert_ = new QRadioButton(QStringLiteral("Insert"), methodBox);
  rbInsert_->setObjectName(QStringLiteral("rbInsert"));
  rbUpdate_ = new QRadioButton(QStringLiteral("Update"), methodBox);
  rbUpdate_->setObjectName(QStringLiteral("rbUpdate"));
  rbBoth_ = new QRadioButton(QStringLiteral("Both"), methodBox);
  rbBoth_->setObjectName(QStringLiteral("rbBoth"));
  methodCol->addWidget(rbInsert_);
  methodCol->addWidget(rbUpdate_);
  methodCol->addWidget(rbBoth_);
  cbSubFolders_ = new QCheckBox(QStringLiteral("Include sub folders"), methodBox);
  cbSubFolders_->setObjectName(QStringLiteral("cbSubFolders"));
  methodCol->addWidget(cbSubFolders_);
  cbParse_ = new QCheckBox(QStringLiteral("Parse value lists ..."), methodBox);
  cbParse_->setObjectName(QStringLiteral("cbParse"));
  methodCol->addWidget(cbParse_);
  optRow->addWidget(methodBox);
  main->addLayout(optRow);

  lblTask_ = new QLabel(this);
  lblTask_->setObjectName(QStringLiteral("lblTask"));
  lblFile_ = new QLabel(this);
  lblFile_->setObjectName(QStringLiteral("lblFile"));
  // Plain text, so a file name is never read as rich text.
  lblFile_->setTextFormat(Qt::PlainText);
  lblCount_ = new QLabel(this);
  lblCount_->setObjectName(QStringLiteral("lblCount"));
  pbProgress_ = new QProgressBar(this);
  pbProgress_->setObjectName(QStringLiteral("pbProgress"));
  pbProgress_->setValue(0);
  lblSummary_ = new QLabel(this);
  lblSummary_->setObjectName(QStringLiteral("lblSummary"));
  lblSummary_->setTextFormat(Qt::PlainText);
  QFont mono = lblSummary_->font();
  mono.setFamily(QStringLiteral("monospace"));
  lblSummary_->setFont(mono);
  main->addWidget(lblTask_);
  main->addWidget(lblFile_);
  main->addWidget(lblCount_);
  main->addWidget(pbProgress_);
  main->addWidget(lblSummary_);

  auto* buttons = new QHBoxLayout;
  btnScan_ = new QPushButton(QStringLiteral("Scan"), this);
  btnScan_->setObjectName(QStringLiteral("btnScan"));
  btnClose_ = new QPushButton(QStringLiteral("Close"), this);
  btnClose_->setObjectName(QStringLiteral("btnClose"));
  buttons->addStretch(1);
  buttons->addWidget(btnScan_);
  buttons->addWidget(btnClose_);
  main->addLayout(buttons);

  // The dialog opens at the current location; a cancelled dialog returns an empty string and
  // leaves the folder as it is.
  connect(btnBrowse_, &QPushButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Location"), edFolder_->text());
    if (!folder.isEmpty()) SetFolder(folder);
  });
  // A typed path is identified and matched the same way as a browsed one.
  connect(edFolder_, &QLineEdit::editingFinished, this, [this] { ShowDriveInfo(); });
  connect(btnScan_, &QPushButton::clicked, this, &TfrmLIBAdd::Scan);
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::close);
  connect(btnVolProps_, &QPushButton::clicked, this, &TfrmLIBAdd::ShowVolumeProperties);
  // Only a user click warns; clicked is not emitted by MatchVolume's setChecked. The choice is not
  // switched back when the drive already matches a stored volume.
  connect(rbNew_, &QRadioButton::clicked, this, [this] {
    if (LibVolumeMatching(lib_, drive_.root, drive_.serial) >= 0)
      QMessageBox::warning(this, windowTitle(), GetMsg(QStringLiteral("msgLVOW")));
  });
  // The two buttons share volBox, so they are exclusive and rbSelect_'s toggle covers both states:
  // the stored-volume list or the new volume's name and notes.
  connect(rbSelect_, &QRadioButton::toggled, this, [this](bool on) {
    cbVolumes_->setEnabled(on);
    btnVolProps_->setEnabled(on && cbVolumes_->count() > 0);
    edVolName_->setEnabled(!on);
    edVolNotes_->setEnabled(!on);
  });

  // Order matters: the folder must be loaded and the list filled before ShowDriveInfo, whose
  // MatchVolume looks the matched id up in the list.
  LoadSettings();
  FillVolumes();
  ShowDriveInfo();
}

TfrmLIBAdd::~TfrmLIBAdd() = default;

void TfrmLIBAdd::LoadSettings() {
  TIniFile& ini = LibIni();
  // Defaults when absent: the home folder, sub folders on, method 2 (Both), every file type on.
  edFolder_->setText(ini.ReadString(kUpdate, QStringLiteral("location"), QDir::homePath()));
  cbSubFolders_->setChecked(ini.ReadBool(kUpdate, QStringLiteral("sub-folders"), true));
  cbParse_->setChecked(LibParseAfterScan());
  // 0 selects Insert, 1 Update, any other value Both.
  const int method = ini.ReadInteger(kUpdate, QStringLiteral("method"), 2);
  (method == 0 ? rbInsert_ : method == 1 ? rbUpdate_ : rbBoth_)->setChecked(true);
  for (int i = 0; i < kLibFileTypeCount; ++i)
    cbTypes_[std::size_t(i)]->setChecked(ini.ReadBool(kUpdate, QLatin1String(LibFileTypeKeys()[std::size_t(i)]), true));
}

void TfrmLIBAdd::SaveSettings() {
  TIniFile& ini = LibIni();
  ini.WriteString(kUpdate, QStringLiteral("location"), edFolder_->text());
  ini.WriteBool(kUpdate, QStringLiteral("sub-folders"), cbSubFolders_->isChecked());
  SetLibParseAfterScan(cbParse_->isChecked());
  // The inverse of LoadSettings' mapping: Insert 0, Update 1, Both 2.
  ini.WriteInteger(kUpdate, QStringLiteral("method"), rbInsert_->isChecked() ? 0 : rbUpdate_->isChecked() ? 1 : 2);
  for (int i = 0; i < kLibFileTypeCount; ++i)
    ini.WriteBool(kUpdate, QLatin1String(LibFileTypeKeys()[std::size_t(i)]), cbTypes_[std::size_t(i)]->isChecked());
}

void TfrmLIBAdd::SetFolder(const QString& folder) {
  edFolder_->setText(folder);
  ShowDriveInfo();
}

// Items read "drive name serial" with the volume id as data, in id order. The list stays empty
// when the library is closed or the query fails.
void TfrmLIBAdd::FillVolumes() {
  cbVolumes_->clear();
  QSqlQuery q(lib_.Db());
  if (lib_.IsOpen() && q.exec(QStringLiteral("SELECT id, drive, name, serial FROM vol ORDER BY id")))
    while (q.next())
      cbVolumes_->addItem(q.value(1).toString() + u' ' + q.value(2).toString() + u' ' + q.value(3).toString(),
                          q.value(0).toInt());
}

// drive_ is kept for Scan and for the volume match. Size, free space and cluster stay blank when
// the drive info is not valid.
void TfrmLIBAdd::ShowDriveInfo() {
  drive_ = LibDriveInfo(edFolder_->text());
  lblDrive_->setText(drive_.root);
  lblLabel_->setText(drive_.label);
  lblSerial_->setText(drive_.serial);
  lblFileSystem_->setText(drive_.fileSystem);
  lblType_->setText(drive_.type);
  lblSize_->setText(drive_.valid ? Megabytes(drive_.totalBytes) : QString());
  lblFree_->setText(drive_.valid ? Megabytes(drive_.freeBytes) : QString());
  lblCluster_->setText(drive_.valid ? QString::number(drive_.blockSize) + QStringLiteral(" bytes") : QString());
  MatchVolume();
}

// A non-negative id counts as a match, but only when the list holds it. The enabled states are set
// here directly, because setChecked on a button already checked emits no toggled.
void TfrmLIBAdd::MatchVolume() {
  const int id = LibVolumeMatching(lib_, drive_.root, drive_.serial);
  const int index = id >= 0 ? cbVolumes_->findData(id) : -1;
  if (index >= 0) {
    cbVolumes_->setCurrentIndex(index);
    rbSelect_->setChecked(true);
  } else {
    rbNew_->setChecked(true);
  }
  cbVolumes_->setEnabled(rbSelect_->isChecked());
  btnVolProps_->setEnabled(rbSelect_->isChecked() && cbVolumes_->count() > 0);
  edVolName_->setEnabled(rbNew_->isChecked());
  edVolNotes_->setEnabled(rbNew_->isChecked());
}

// The volume may be renamed, so the list is refilled. Refilling clears the selection, so the drive
// is matched again.
void TfrmLIBAdd::ShowVolumeProperties() {
  if (cbVolumes_->currentIndex() < 0) return;
  TfrmLIBVolProperties props(lib_, cbVolumes_->currentData().toInt(), this);
  if (props.exec() == QDialog::Accepted) {
    FillVolumes();
    MatchVolume();
  }
}

TLibFileTypes TfrmLIBAdd::CheckedTypes() const {
  TLibFileTypes types;
  for (int i = 0; i < kLibFileTypeCount; ++i) types[std::size_t(i)] = cbTypes_[std::size_t(i)]->isChecked();
  return types;
}

// Every input, Close included, is locked during a scan. The override cursor is pushed and popped,
// so each SetBusy(true) needs exactly one SetBusy(false); Scan makes one of each.
void TfrmLIBAdd::SetBusy(bool busy) {
  for (QWidget* w : std::initializer_list<QWidget*>{edFolder_, btnBrowse_, btnScan_, btnClose_, btnVolProps_, rbSelect_, rbNew_,
                                                    cbVolumes_, edVolName_, edVolNotes_, rbInsert_, rbUpdate_, rbBoth_,
                                                    cbSubFolders_, cbParse_})
    w->setEnabled(!busy);
  for (QCheckBox* c : cbTypes_) c->setEnabled(!busy);
  if (busy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TfrmLIBAdd::Scan() {
  const QString folder = edFolder_->text();
  // Nothing to do when the location is empty, is not a directory, or the library is closed.
  if (folder.isEmpty() || !QFileInfo(folder).isDir() || !lib_.IsOpen()) {
    QMessageBox::information(this, windowTitle(), GetMsg(QStringLiteral("msgNODO")));
    return;
  }
  // Another medium in the drive since the folder was shown: identify it again.
  if (LibDriveInfo(folder).serial != drive_.serial) ShowDriveInfo();
  TLIBUpdater updater(lib_);
  // Insert only adds, Update only updates, Both does both.
  updater.bAdd = !rbUpdate_->isChecked();
  updater.bUpd = !rbInsert_->isChecked();
  scanning_ = true;
  summary_.clear();
  lblSummary_->clear();
  SetBusy(true);
  // -999 asks for a new volume; it is also used when Select is on but the list is empty. The name,
  // label, type and notes go with it for that case.
  const bool selected = rbSelect_->isChecked() && cbVolumes_->currentIndex() >= 0;
  const int volId = selected ? cbVolumes_->currentData().toInt() : -999;
  const TLibFileTypes types = CheckedTypes();
  const bool subfolders = cbSubFolders_->isChecked();
  // When Init or SetVolume fails, nothing is walked, but the summary is still built and the
  // volumes refilled below.
  bool ok = updater.Init() && updater.SetVolume(volId, drive_.root, drive_.serial, edVolName_->text(), drive_.label,
                                               drive_.type, edVolNotes_->toPlainText());
  if (ok) {
    lblTask_->setText(TaskLine(GetMsg(QStringLiteral("msgLUCF"))));
    // One walk collects the files, so the import knows its total and reads each folder once.
    QStringList files;
    // Returning scanning_ lets a cancel stop the walk. processEvents lets the count repaint and
    // lets Escape reach reject.
    WalkLibFolder(folder, subfolders, types, [&](const QString& file) {
      files << file;
      lblCount_->setText(QString::number(files.size()));
      QApplication::processEvents();
      return scanning_;
    });
    // A cancel during the walk skips the import, but Commit below still runs.
    if (scanning_) {
      lblTask_->setText(TaskLine(QStringLiteral("Importing files")));
      const int total = int(files.size());
      // With no files the maximum stays 1, not 0; a bar whose minimum and maximum are both 0 shows
      // a busy indicator instead of progress.
      pbProgress_->setMaximum(std::max(total, 1));
      int done = 0;
      for (const QString& file : std::as_const(files)) {
        lblFile_->setText(file);
        updater.Add(file);
        ++done;
        lblCount_->setText(QString::number(done) + u'/' + QString::number(total));
        pbProgress_->setValue(done);
        QApplication::processEvents();
        // The flag is checked after each Add, so the file in hand is always finished before the
        // loop stops.
        if (!scanning_) break;
      }
    }
    ok = updater.Commit();
    // Parsing runs only after a successful commit and only when its box is checked.
    if (ok && cbParse_->isChecked()) {
      lblTask_->setText(cbParse_->text() + QStringLiteral("   ") + GetMsg(QStringLiteral("msgWAIT")));
      QApplication::processEvents();
      DoParse(lib_);
    }
  }
  // The run is over, cancelled or not. The summary comes from the updater even when Init,
  // SetVolume or Commit failed.
  scanning_ = false;
  lblTask_->clear();
  lblFile_->clear();
  lblCount_->clear();
  pbProgress_->setValue(0);
  SetBusy(false);
  summary_ = LibSummary(updater);
  lblSummary_->setText(summary_);
  // A new volume may now exist, and SetBusy(false) enabled every volume widget. Refilling and
  // matching restore both the selection and the enabled states.
  FillVolumes();
  MatchVolume();
}

// Escape lands here. During a scan it only asks (nothing happens when askAbort is unset) and never
// closes the dialog; otherwise the settings are saved first.
void TfrmLIBAdd::reject() {
  if (scanning_) {
    // Escape during a scan: the walk stops after the current file.
    if (askAbort && askAbort()) scanning_ = false;
    return;
  }
  SaveSettings();
  QDialog::reject();
}

// The window's close button and btnClose_ both come here. The close is refused while scanning;
// otherwise the settings are saved.
void TfrmLIBAdd::closeEvent(QCloseEvent* event) {
  if (scanning_) {
    event->ignore();
    return;
  }
  SaveSettings();
  QDialog::closeEvent(event);
}

}  // namespace zeb
