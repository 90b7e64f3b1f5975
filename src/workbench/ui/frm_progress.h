#pragma once
// The small modal window of a batch run: "Press ESC to abort", the current file's name and a bar from
// 1 to the number of rows. Esc asks "Abort operation ?"; Yes stops the run after the current file.
// While the run lasts the window cannot be closed otherwise.
#include <QDialog>

#include <functional>

#include "workbench/batch_jobs.h"

class QLabel;
class QProgressBar;

namespace zeb {

class TfrmProgress : public QDialog, public IBatchProgress {
  Q_OBJECT
 public:
  explicit TfrmProgress(QWidget* parent = nullptr);

  // The Esc question (Yes: true). Unset: a message box with Yes and No.
  std::function<bool(const QString& question)> confirm;
  // Told of the running task number: 2 at the start of a run, 0 at its end.
  std::function<void(int task)> setRunningTask;

  void BatchStart(int count) override;
  void BatchStep(int position, const QString& file) override;
  bool BatchContinues() override;
  void BatchEnd() override;

  bool Running() const { return running_; }
  bool Cancelled() const { return cancelled_; }
  QString FileText() const;
  int Position() const;

 public slots:
  void reject() override;  // Esc

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* file_;
  QProgressBar* bar_;
  bool running_ = false;
  bool cancelled_ = false;
  bool asking_ = false;
};

// JPEG bytes of any image Qt can read (empty when it cannot), for the pictures of an Update run.
QByteArray ImageToJpeg(const QByteArray& image);
// Installs ImageToJpeg as the batch runner's converter; the main window calls it once at start-up.
void InstallBatchImageConverter();

}  // namespace zeb
