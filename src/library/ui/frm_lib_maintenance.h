#pragma once
// "Maintenance": removes the albums, artists and volumes no track refers to any more and compacts the
// database file, logging what each task did.
#include <QDialog>

#include <functional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace zeb {

class TdmLIB;
class TfrmLIB;

class TfrmLIBMaintenance : public QDialog {
  Q_OBJECT
 public:
  // page: the library page whose grid is fetched again afterwards (may be null).
  TfrmLIBMaintenance(TdmLIB& lib, TfrmLIB* page, QWidget* parent = nullptr);

  // Runs the ticked tasks; false when nothing was ticked or a task failed.
  bool Start();
  QString LogText() const;
  std::function<void(const QString& text)> showMessage;

 protected:
  void reject() override;

 private:
  TdmLIB& lib_;
  TfrmLIB* page_;
  bool busy_ = false;
  QCheckBox *chkAlbums_, *chkArtists_, *chkVolumes_, *chkCompact_;
  QPlainTextEdit* memLog_;
  QPushButton *btnStart_, *btnClose_;
};

}  // namespace zeb
