/*
 * Builds the lyrics and pictures dialog. It has two matching group boxes made by BuildSide, one
 * for lyrics and one for pictures, each with an action, a folder choice and a filename format,
 * plus the mp3 field choice, the picture-description switch and the padding switch. Options and
 * SetOptions map these widgets to and from TLyricsPicturesOptions. The constructor loads the saved
 * options, and Start saves them before it runs. Start hands the list, the options, counts_ and the
 * row filter to RunLyricsPictures together with two callbacks: one pumps events and says whether
 * to continue, the other updates the progress bar and counts after each row. While running_ is
 * set, Escape asks whether to abort and sets aborted_, which the continue callback reads at its
 * next call.
 */
#include "organise/ui/lyrics_pictures_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/base/messages.h"
#include "workbench/working_list.h"

namespace zeb {

TfrmLyricsPictures::TfrmLyricsPictures(TWorkingList& list, std::function<bool(int row)> selected, QWidget* parent)
    : QDialog(parent), list_(list), selected_(std::move(selected)) {
  setObjectName(QStringLiteral("frmLyricsPictures"));
  setWindowTitle(QStringLiteral("Lyrics & Pictures Processing"));
  cbField_ = new QComboBox;
  cbField_->setObjectName(QStringLiteral("cbLyrField"));
  cbField_->addItems({QStringLiteral("ID3v2"), QStringLiteral("LYRICS3"), QStringLiteral("Both")});
  auto* fieldRow = new QWidget;
  auto* fl = new QFormLayout(fieldRow);
  fl->setContentsMargins(0, 0, 0, 0);
  fl->addRow(QStringLiteral("mp3 field :"), cbField_);
  chkDescription_ = new QCheckBox(QStringLiteral("Use description if possible"));
  chkDescription_->setObjectName(QStringLiteral("chkPicDescription"));

  auto* sides = new QHBoxLayout;
  // BuildSide fills lyr_ and pic_, so their widgets exist and can be named only after these calls.
  sides->addWidget(BuildSide(ExpandPlaceholders(QStringLiteral("_fld_LY_")), lyr_, fieldRow));
  sides->addWidget(BuildSide(ExpandPlaceholders(QStringLiteral("_fld_PT_")), pic_, chkDescription_));
  lyr_.action->setObjectName(QStringLiteral("cbLyrAction"));
  pic_.action->setObjectName(QStringLiteral("cbPicAction"));
  lyr_.format->setObjectName(QStringLiteral("edLyrFormat"));
  pic_.format->setObjectName(QStringLiteral("edPicFormat"));

  chkResetPadding_ = new QCheckBox(QStringLiteral("Auto reset ID3 padding"));
  chkResetPadding_->setObjectName(QStringLiteral("chkResetPadding"));
  lbCounts_ = new QLabel;
  lbCounts_->setObjectName(QStringLiteral("lbCounts"));
  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("pbProgress"));
  btnStart_ = new QPushButton(ExpandPlaceholders(QStringLiteral("_fld_start_")));
  btnStart_->setObjectName(QStringLiteral("btnStart"));
  auto* close = new QPushButton(QStringLiteral("Close"));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chkResetPadding_);
  bottom->addStretch(1);
  bottom->addWidget(lbCounts_);
  bottom->addWidget(btnStart_);
  bottom->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(sides);
  layout->addWidget(progress_);
  layout->addLayout(bottom);

  SetOptions(LoadLyricsPicturesOptions());
  lbCounts_->setText(CountsText());
  connect(btnStart_, &QPushButton::clicked, this, [this] { Start(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Fills side in place and adds extra as the box's last row: the mp3 field row for lyrics, the
// description tick box for pictures.
QWidget* TfrmLyricsPictures::BuildSide(const QString& title, TSide& side, QWidget* extra) {
  auto* box = new QGroupBox(title);
  side.action = new QComboBox;
  side.action->addItems({QStringLiteral("Do nothing"), QStringLiteral("Remove"), QStringLiteral("Export to folder"),
                         QStringLiteral("Export and Remove")});
  side.fileFolder = new QRadioButton(QStringLiteral("Use the file's folder "));
  side.thisFolder = new QRadioButton(QStringLiteral("Use this folder "));
  side.folder = new QLineEdit;
  auto* browse = new QToolButton;
  browse->setText(QStringLiteral("..."));
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(side.folder, 1);
  folderRow->addWidget(browse);
  side.format = new QLineEdit;
  auto* form = new QFormLayout(box);
  form->addRow(QStringLiteral("Action"), side.action);
  form->addRow(side.fileFolder);
  form->addRow(side.thisFolder);
  form->addRow(folderRow);
  form->addRow(QStringLiteral("Filename format"), side.format);
  form->addRow(extra);
  // The lambda captures the widget pointers by value, so it never touches side after BuildSide
  // returns.
  QLineEdit* folder = side.folder;
  QRadioButton* thisFolder = side.thisFolder;
  connect(browse, &QToolButton::clicked, this, [this, folder, thisFolder] {
    const QString f = QFileDialog::getExistingDirectory(this, windowTitle(), folder->text());
    if (f.isEmpty()) return;
    folder->setText(f);
    // Choosing a folder also selects "Use this folder", so the chosen folder is the one used.
    thisFolder->setChecked(true);
  });
  return box;
}

// Actions are stored as combo indexes in the order Do nothing (0), Remove (1), Export to folder
// (2), Export and Remove (3).
TLyricsPicturesOptions TfrmLyricsPictures::Options() const {
  TLyricsPicturesOptions o;
  o.lyrAction = lyr_.action->currentIndex();
  o.lyrField = cbField_->currentIndex();
  o.lyrUseFileFolder = lyr_.fileFolder->isChecked();
  o.lyrFolder = lyr_.folder->text();
  o.lyrNameFormat = lyr_.format->text();
  o.picAction = pic_.action->currentIndex();
  o.picUseFileFolder = pic_.fileFolder->isChecked();
  o.picFolder = pic_.folder->text();
  o.picNameFormat = pic_.format->text();
  o.picUseDescription = chkDescription_->isChecked();
  o.resetPadding = chkResetPadding_->isChecked();
  return o;
}

void TfrmLyricsPictures::SetOptions(const TLyricsPicturesOptions& o) {
  lyr_.action->setCurrentIndex(o.lyrAction);
  cbField_->setCurrentIndex(o.lyrField);
  (o.lyrUseFileFolder ? lyr_.fileFolder : lyr_.thisFolder)->setChecked(true);
  lyr_.folder->setText(o.lyrFolder);
  lyr_.format->setText(o.lyrNameFormat);
  pic_.action->setCurrentIndex(o.picAction);
  (o.picUseFileFolder ? pic_.fileFolder : pic_.thisFolder)->setChecked(true);
  pic_.folder->setText(o.picFolder);
  pic_.format->setText(o.picNameFormat);
  chkDescription_->setChecked(o.picUseDescription);
  chkResetPadding_->setChecked(o.resetPadding);
}

QString TfrmLyricsPictures::CountsText() const {
  // Example: with 3 lyrics and 5 pictures this gives the expanded lyrics label, " : 3", three
  // spaces, then the expanded pictures label and " : 5".
  return ExpandPlaceholders(QStringLiteral("_fld_LY_ :")) + u' ' + QString::number(counts_.lyrics) + QStringLiteral("   ") +
         ExpandPlaceholders(QStringLiteral("_fld_PT_ :")) + u' ' + QString::number(counts_.pictures);
}

bool TfrmLyricsPictures::Start() {
  const TLyricsPicturesOptions o = Options();
  SaveLyricsPicturesOptions(o);
  // Counts start from zero on each run, so the label shows only this run's totals.
  counts_ = {};
  // With an empty list the range would be 0..0, which QProgressBar draws as a busy indicator; a
  // maximum of at least 1 prevents that.
  progress_->setRange(0, std::max(1, list_.RowCount()));
  progress_->setValue(0);
  // running_ lets keyPressEvent offer the abort question. aborted_ is cleared so an abort from an
  // earlier run does not stop this one.
  running_ = true;
  aborted_ = false;
  // Start is disabled because processEvents inside the batch could otherwise start a second run
  // while the first is still going.
  btnStart_->setEnabled(false);
  QString message;
  const bool ran = RunLyricsPictures(
      list_, o, &counts_, &message, selected_,
      [this] {
        // Pumping events lets the window repaint and lets Escape reach keyPressEvent during the
        // batch. This returns false once aborted_ has been set.
        QApplication::processEvents();
        return !aborted_;
      },
      [this](int row) {
        // The row number is used directly as the progress value, against the range set from the
        // row count.
        progress_->setValue(row);
        lbCounts_->setText(CountsText());
        if (rowDone) rowDone(row);
      });
  // Restored after the batch whether it finished, was aborted or had nothing to do.
  running_ = false;
  btnStart_->setEnabled(true);
  lbCounts_->setText(CountsText());
  // The message is shown only when the batch reports that it did not run.
  if (!ran) {
    if (showMessage)
      showMessage(message);
    else
      QMessageBox::information(this, windowTitle(), message);
  }
  return ran;
}

void TfrmLyricsPictures::keyPressEvent(QKeyEvent* event) {
  // During a run, Escape only asks and never reaches QDialog, so it cannot close the dialog
  // mid-batch. Outside a run it falls through to the default handling.
  if (running_ && event->key() == Qt::Key_Escape) {
    const QString q = GetMsg(QStringLiteral("msgABORT"));
    // Nothing stops at once: the batch stops when its continue callback next reads aborted_.
    if (confirmAbort ? confirmAbort(q) : QMessageBox::question(this, windowTitle(), q) == QMessageBox::Yes)
      aborted_ = true;
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace zeb
