#pragma once
// "Batch job": four pages of work over the library grid's rows (all of them, or the selected ones) -
// replace column values, write the library's values into the files' tags, clean the rows of missing
// files, copy the files elsewhere - with a progress bar, a status line and an abort button. Escape
// during a job asks "Abort operation ?"; either way the job ends after the current row.
#include <QDialog>
#include <QElapsedTimer>

#include <functional>

#include "library/lib_jobs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

namespace zeb {

class TdmLIB;
class TfrmLIB;

class TfrmLibbatchJobs : public QDialog {
  Q_OBJECT
 public:
  enum TPage { pgReplace = 0, pgUpdateTag, pgClean, pgCopy };

  TfrmLibbatchJobs(TdmLIB& lib, TfrmLIB& page, QWidget* parent = nullptr);
  ~TfrmLibbatchJobs() override;

  // Runs the shown page's job over the rows; returns when it ends or is aborted.
  void Start();
  void Abort() { abort_ = true; }
  bool Working() const { return working_; }
  // The last job's result and the summary shown for it.
  const TLibJobResult& Result() const { return result_; }
  QString Summary() const { return summary_; }

  // The questions and messages of the window; replaceable by tests. The defaults show message boxes.
  std::function<bool(const QString& question)> askYesNo;
  std::function<void(const QString& text)> showMessage;
  // Lets the runner of a job be set up (tests point the clean job's mount check at their folders).
  std::function<void(TLibBatchRunner& runner)> prepareRunner;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* BuildReplacePage();
  QWidget* BuildUpdateTagPage();
  QWidget* BuildCleanPage();
  QWidget* BuildCopyPage();
  void LoadSettings();
  void SaveSettings();
  void SetWorking(bool working);
  std::vector<TLibAssignment> Assignments() const;
  QList<qint64> Rows() const;
  bool Progress(int index, int count, const QString& text);

  TdmLIB& lib_;
  TfrmLIB& page_;
  bool working_ = false;
  bool abort_ = false;
  QElapsedTimer repaint_;
  TLibJobResult result_;
  QString summary_;

  QTabWidget* pages_;
  QTableWidget* grdReplace_;
  QCheckBox* chkReplUpdTags_;
  QListWidget* lstTagItems_;
  QCheckBox *chkUseAlb_, *chkUseAlbOnEmpty_;
  QCheckBox *chkFixed_, *chkNetwork_, *chkRemovable_, *chkCdDvd_, *chkOther_;
  QRadioButton *rbDelete_, *rbFlag_;
  QLineEdit* edFlagText_;
  QLineEdit* edFolder_;
  QPushButton* btnBrowse_;
  QCheckBox *chkOverwrite_, *chkForceDirs_;
  QCheckBox* chkSelectedOnly_;
  QProgressBar* pbProgress_;
  QLabel* lblStatus_;
  QPushButton *btnStart_, *btnAbort_, *btnClose_;
};

}  // namespace zeb
