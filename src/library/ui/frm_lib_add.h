#pragma once
// "Add/Update files": picks a folder, identifies its volume, and adds the audio files of the checked
// types to the library with a progress bar; Escape ends a scan after the current file.
#include <QDialog>

#include <array>
#include <functional>

#include "library/lib_scan.h"
#include "library/lib_volume.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace zeb {

class TdmLIB;

class TfrmLIBAdd : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmLIBAdd(TdmLIB& lib, QWidget* parent = nullptr);
  ~TfrmLIBAdd() override;

  void SetFolder(const QString& folder);
  // Runs the scan (count, then import); returns when it ends or is aborted.
  void Scan();
  bool Scanning() const { return scanning_; }
  QString Summary() const { return summary_; }
  // Asked when Escape is pressed during a scan; true ends it. The default asks "Abort operation ?".
  std::function<bool()> askAbort;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowDriveInfo();
  void FillVolumes();
  void MatchVolume();
  void SetBusy(bool busy);
  void LoadSettings();
  void SaveSettings();
  void ShowVolumeProperties();
  TLibFileTypes CheckedTypes() const;

  TdmLIB& lib_;
  TLibDriveInfo drive_;
  bool scanning_ = false;
  QString summary_;

  QLineEdit* edFolder_;
  QPushButton *btnBrowse_, *btnScan_, *btnClose_, *btnVolProps_;
  QLabel *lblDrive_, *lblLabel_, *lblSerial_, *lblFileSystem_, *lblType_, *lblSize_, *lblFree_, *lblCluster_;
  QRadioButton *rbSelect_, *rbNew_;
  QComboBox* cbVolumes_;
  QLineEdit* edVolName_;
  QPlainTextEdit* edVolNotes_;
  std::array<QCheckBox*, kLibFileTypeCount> cbTypes_{};
  QRadioButton *rbInsert_, *rbUpdate_, *rbBoth_;
  QCheckBox* cbSubFolders_;
  QCheckBox* cbParse_;  // parse the value lists after the scan
  QLabel *lblTask_, *lblFile_, *lblCount_, *lblSummary_;
  QProgressBar* pbProgress_;
};

}  // namespace zeb
