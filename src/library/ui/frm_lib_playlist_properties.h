#pragma once
// "Playlist properties": a library playlist's name and notes, written back on OK.
#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zeb {

class TdmLIB;

class TfrmLIBPlaylistProperties : public QDialog {
  Q_OBJECT
 public:
  TfrmLIBPlaylistProperties(TdmLIB& lib, int plsId, QWidget* parent = nullptr);
  // Whether the playlist was found (the dialog is worth showing).
  bool Found() const { return found_; }
  // Writes name and notes; false (with a message) when the name is empty or the playlist is gone.
  bool Save();
  QString Name() const;

 private:
  TdmLIB& lib_;
  int plsId_;
  bool found_ = false;
  QLineEdit* edName_;
  QPlainTextEdit* edOther_;
  QPushButton* btnOk_;
};

}  // namespace zeb
