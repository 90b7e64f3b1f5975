#pragma once
// "Paste tag": writes chosen fields, the user fields and the pictures of a source file (the one "Copy
// tag" remembered, or another chosen here) into every other processable file of the working list.
#include <QDialog>

#include <functional>

#include "workbench/batch_jobs.h"
#include "workbench/tag_paste.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace zeb {

class TWorkingList;

class TfrmPasteTag : public QDialog, public IBatchProgress {
  Q_OBJECT
 public:
  // processable: whether a row takes part (row mode's selection, `skip`).
  TfrmPasteTag(TWorkingList& list, const QString& source, std::function<bool(int row)> processable,
               QWidget* parent = nullptr);

  // Hooks; tests replace them. showMessage: a message box; confirm: the question before the run
  // (Yes: true); confirmAbort: the Escape question; rowDone: after each row; finished: after a run;
  // editSource: opens the source in the full tag editor.
  std::function<void(const QString& text)> showMessage;
  std::function<bool(const QString& question)> confirm;
  std::function<bool(const QString& question)> confirmAbort;
  std::function<void(int row)> rowDone;
  std::function<void()> finished;
  std::function<void(const QString& file)> editSource;

  QString Source() const;
  void SetSource(const QString& file);
  TPasteTagOptions Options() const;
  void SetOptions(const TPasteTagOptions& o);
  void SelectFields(int how);  // 0 none, 1 all, 2 invert
  QListWidget* Fields() const { return lbFields_; }
  QString StatusText() const;

  // Start: false when nothing ran (nothing to do, no source, not confirmed).
  bool Start();
  bool Running() const { return running_; }
  const TPasteTags& Job() const { return job_; }

  void BatchStart(int count) override;
  void BatchStep(int position, const QString& file) override;
  bool BatchContinues() override;
  void BatchEnd() override;

 public slots:
  void reject() override;  // Esc: asks to abort while running, else closes

 protected:
  void done(int r) override;

 private:
  void Message(const QString& text);
  void SetBusy(bool busy);

  TWorkingList& list_;
  std::function<bool(int row)> processable_;
  TPasteTags job_;
  QLineEdit* edSource_;
  QListWidget* lbFields_;
  QCheckBox* chkAll_;
  QCheckBox* chkRemove_;
  QLabel* lblStatus_;
  QProgressBar* progress_;
  QPushButton* btnStart_;
  QWidget* controls_;
  bool running_ = false, aborted_ = false, asking_ = false;
};

}  // namespace zeb
