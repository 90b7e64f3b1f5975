#pragma once
// "Lyrics & Pictures Processing": the options of the lyrics and pictures batch, Start, the counts
// and a progress bar. The batch runs over the working list's processable rows.
#include <QDialog>

#include <functional>

#include "organise/lyrics_pictures.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace zeb {

class TWorkingList;

class TfrmLyricsPictures : public QDialog {
  Q_OBJECT
 public:
  // selected: in row mode, whether a row is selected (empty outside row mode).
  TfrmLyricsPictures(TWorkingList& list, std::function<bool(int row)> selected, QWidget* parent = nullptr);

  TLyricsPicturesOptions Options() const;
  void SetOptions(const TLyricsPicturesOptions& o);
  // Runs the batch with the window's options (kept in the settings). False when there was nothing to do.
  bool Start();
  QString CountsText() const;

  // Messages and the abort question; tests replace them.
  std::function<void(const QString& text)> showMessage;
  std::function<bool(const QString& question)> confirmAbort;
  // Told after each row (the Edit grid repaints it).
  std::function<void(int row)> rowDone;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct TSide {
    QComboBox* action;
    QRadioButton* fileFolder;
    QRadioButton* thisFolder;
    QLineEdit* folder;
    QLineEdit* format;
  };
  QWidget* BuildSide(const QString& title, TSide& side, QWidget* extra);

  TWorkingList& list_;
  std::function<bool(int row)> selected_;
  TSide lyr_{}, pic_{};
  QComboBox* cbField_;
  QCheckBox* chkDescription_;
  QCheckBox* chkResetPadding_;
  QLabel* lbCounts_;
  QProgressBar* progress_;
  QPushButton* btnStart_;
  bool running_ = false, aborted_ = false;
  TLyrPicCounts counts_;
};

}  // namespace zeb
