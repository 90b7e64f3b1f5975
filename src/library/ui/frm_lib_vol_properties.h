#pragma once
// "Volume properties": a volume's name, drive, serial, label, type and notes, written back on OK.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zeb {

class TdmLIB;

class TfrmLIBVolProperties : public QDialog {
  Q_OBJECT
 public:
  TfrmLIBVolProperties(TdmLIB& lib, int volId, QWidget* parent = nullptr);
  // Writes the fields into the volume's row; false when it is gone or the write failed.
  bool Save();
  // How the tree names a volume node: the label setting's form with the volume's name.
  QString NodeCaption() const;

 private:
  TdmLIB& lib_;
  int volId_;
  QLineEdit *edName_, *edDrive_, *edSerial_, *edLabel_;
  QComboBox* cbType_;
  QPlainTextEdit* edOther_;
  QPushButton* btnOk_;
};

}  // namespace zeb
