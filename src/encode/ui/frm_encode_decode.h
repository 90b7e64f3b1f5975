#pragma once
// The encode/decode job window: the job kind and its configuration list (with the preset dialogs of
// LAME and Ogg Vorbis), what becomes of the sources, where the new files go, Start/Abort/Close, a
// bar for the files and one for the current file with their times, and the Queue and Log pages.
// The work itself is TEncodeJob's; this window only sets it up and shows what it reports.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "encode/encode_job.h"
#include "encode/encode_presets.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace zeb {

class TWorkingList;

class TfrmEncodeDecode : public QWidget {
  Q_OBJECT

 public:
  // files: the processable files of the working list; list (optional): rows whose file is gone are
  // removed from it when the window closes.
  TfrmEncodeDecode(const QStringList& files, int jobKind, TWorkingList* list = nullptr, QWidget* parent = nullptr);
  ~TfrmEncodeDecode() override;

  int JobKind() const { return iMode; }
  void SetJobKind(int kind);
  QStringList QueuedFiles() const;
  bool Running() const { return job_ && job_->Running(); }

  // Start, Abort and Close as the buttons run them. Start returns false when nothing started.
  bool StartJob();
  void AbortJob();
  bool CloseJob();

  // Questions and messages of the window; tests replace them.
  std::function<bool(const QString& question)> confirm;
  std::function<void(const QString& text)> showMessage;
  // Opens the preset dialog of the job kind (modal unless replaced); true when it was saved.
  std::function<bool(int jobKind)> editPresets;

 signals:
  void JobFinished();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildUi();
  void FillConfigurations();
  void FillQueue();
  void EnableControls(bool idle);
  void ResetProgress();
  void ShowProgress(const TEncodeProgress& p);
  void AddLog(const QString& line);
  void SaveChoices();
  void UpdateSizes();

  int iMode = jkLame;
  QStringList files_;
  TWorkingList* list_ = nullptr;
  std::unique_ptr<TEncodeJob> job_;
  TJobSettings settings_;
  std::vector<TConfigEntry> entries_;
  qint64 iTotalSize = 0;

  QComboBox *cbJob_, *cbConfig_, *cbSource_, *cbLocation_;
  QPushButton *btnEdit_, *btnStart_, *btnAbort_, *btnClose_;
  QLineEdit* edLocation_;
  QToolButton* btnBrowse_;
  QProgressBar *pbFiles_, *pbFile_;
  QLabel *lblFiles_, *lblCurrent_, *lblElapsed_, *lblEstimated_, *lblRemaining_, *lblCurRemaining_, *lblSizes_;
  QTabWidget* pages_;
  QListWidget* lbQueue_;
  QPlainTextEdit* mmLog_;
};

// Tools > Encode/Decode: the window over the processable files of the list (selected rows in row
// mode), of the kind chosen last.
TfrmEncodeDecode* ShowEncodeDecode(TWorkingList& list, const std::function<bool(int row)>& processable, QWidget* parent);

}  // namespace zeb
