/*
 * A small application-modal window that shows batch progress as the current file name above a bar,
 * acting as an IBatchProgress: BatchStart shows it, BatchStep updates it, BatchContinues pumps
 * events and reports whether the user cancelled, and BatchEnd hides it. Escape during a run asks
 * before cancelling, and the window cannot be closed while running. ImageToJpeg re-encodes picture
 * data as JPEG, and InstallBatchImageConverter registers it through SetImageToJpegConverter.
 */
#include "workbench/ui/frm_progress.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/base/messages.h"

namespace zeb {

TfrmProgress::TfrmProgress(QWidget* parent) : QDialog(parent) {
  setWindowTitle(GetMsg(QStringLiteral("msgESC")));
  setWindowModality(Qt::ApplicationModal);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  file_ = new QLabel(this);
  file_->setMinimumWidth(360);
  file_->setTextFormat(Qt::PlainText);
  bar_ = new QProgressBar(this);
  bar_->setTextVisible(false);
  layout->addWidget(file_);
  layout->addWidget(bar_);
}

void TfrmProgress::BatchStart(int count) {
  running_ = true;
  cancelled_ = false;
  // The range starts at 1 and its top is at least 1, so a count of 0 still gives the valid range 1
  // to 1; BatchStep clamps positions into it.
  bar_->setRange(1, std::max(count, 1));
  bar_->setValue(1);
  file_->clear();
  // The hook receives 2 when a batch starts and 0 when it ends.
  if (setRunningTask) setRunningTask(2);
  show();
}

void TfrmProgress::BatchStep(int position, const QString& file) {
  file_->setText(QFileInfo(file).fileName());
  bar_->setValue(std::clamp(position, bar_->minimum(), bar_->maximum()));
}

bool TfrmProgress::BatchContinues() {
  QCoreApplication::processEvents();
  return !cancelled_;
}

void TfrmProgress::BatchEnd() {
  running_ = false;
  if (setRunningTask) setRunningTask(0);
  hide();
}

QString TfrmProgress::FileText() const { return file_->text(); }
int TfrmProgress::Position() const { return bar_->value(); }

void TfrmProgress::reject() {
  if (!running_) {
    QDialog::reject();
    return;
  }
  // A second Esc while the question is open is not asked again.
  if (asking_ || cancelled_) return;
  asking_ = true;
  const QString question = GetMsg(QStringLiteral("msgABORT"));
  const bool yes = confirm ? confirm(question)
                           : QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                                   QMessageBox::No) == QMessageBox::Yes;
  asking_ = false;
  // Yes only sets cancelled_; the job stops when it next calls BatchContinues, and further Escapes
  // are ignored until the next BatchStart.
  if (yes) cancelled_ = true;
}

void TfrmProgress::closeEvent(QCloseEvent* event) {
  if (running_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

QByteArray ImageToJpeg(const QByteArray& image) {
  QImage img;
  // Empty output means the data could not be decoded or the JPEG could not be written; the image
  // is converted to RGB32 and saved at quality 90.
  if (!img.loadFromData(image)) return QByteArray();
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  if (!img.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 90)) return QByteArray();
  return out;
}

void InstallBatchImageConverter() { SetImageToJpegConverter(&ImageToJpeg); }

}  // namespace zeb
