#pragma once
// "Parse lists": the value lists (genres, styles, tones, situations, composers) filled again from the
// values stored in the library, each value split at the field's separator characters.
#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace zeb {

class TdmLIB;
struct TLibParseSettings;

class TfrmLIBParse : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmLIBParse(TdmLIB& lib, QWidget* parent = nullptr);

  // Fills the lists of the ticked fields; false when nothing was ticked or the work failed.
  bool Start();
  // Values stored by the last Start.
  int ValuesStored() const { return stored_; }
  std::function<void(const QString& text)> showMessage;

 protected:
  void reject() override;

 private:
  TLibParseSettings Settings() const;
  void SetBusy(bool busy);

  TdmLIB& lib_;
  bool busy_ = false;
  int stored_ = 0;
  QTableWidget* grdFields_;
  QLabel* lblStatus_;
  QPushButton *btnStart_, *btnClose_;
};

}  // namespace zeb
