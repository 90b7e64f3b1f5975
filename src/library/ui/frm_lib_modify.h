#pragma once
// "Modify key fields...": moves the grid's selected tracks to another artist and album or volume
// ("Modify"), or to an artist and album made for them ("New").
#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zeb {

class TdmLIB;
class TfrmLIB;

class TfrmLIBModify : public QDialog {
  Q_OBJECT
 public:
  TfrmLIBModify(TdmLIB& lib, TfrmLIB& page, QWidget* parent = nullptr);

  // Asks, then changes the selected tracks; true when done (the dialog then closes).
  bool Start();
  std::function<bool(const QString& question)> askYesNo;
  std::function<void(const QString& text)> showMessage;

 private:
  void FillAlbums(int selectId);
  void Enable();

  TdmLIB& lib_;
  TfrmLIB& page_;
  int ownerArtist_ = -1;
  QRadioButton *rbModify_, *rbNew_;
  QCheckBox *chkArtAlb_, *chkVolume_;
  QComboBox *cbArtist_, *cbAlbum_, *cbVolume_;
  QLineEdit *edNewArtist_, *edNewAlbum_;
  QPushButton *btnStart_, *btnClose_;
};

}  // namespace zeb
