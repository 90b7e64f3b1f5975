#pragma once
// "Delete": removes the grid's current set of tracks from the library, or empties the library ("Zap
// database!") with, as ticked, its albums, artists and volumes. The files are never touched.
#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace zeb {

class TdmLIB;
class TfrmLIB;

class TfrmLIBRemove : public QDialog {
  Q_OBJECT
 public:
  TfrmLIBRemove(TdmLIB& lib, TfrmLIB& page, QWidget* parent = nullptr);

  // Asks twice, then removes; true when the removal ran (the dialog then closes).
  bool Start();
  // Tracks removed by the current-set removal (-1: a zap or nothing ran).
  int Removed() const { return removed_; }

  std::function<bool(const QString& question)> askYesNo;
  std::function<void(const QString& text)> showMessage;

 private:
  void Enable();

  TdmLIB& lib_;
  TfrmLIB& page_;
  bool currentSetOffered_ = false;
  int removed_ = -1;
  QRadioButton *rbCurrent_, *rbZap_;
  QCheckBox *chkAlbums_, *chkArtists_, *chkVolumes_;
  QLabel* lblStatus_;
  QPushButton *btnStart_, *btnClose_;
};

}  // namespace zeb
