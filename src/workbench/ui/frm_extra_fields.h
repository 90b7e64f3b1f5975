#pragma once
// "Select values": ticks several entries of a drop-down list and writes them, comma-separated, into
// that list's text (the Tones and Styles boxes of the full tag editor).
#include <QDialog>

class QComboBox;
class QTableWidget;

namespace zeb {

class TfrmExtraFields : public QDialog {
  Q_OBJECT
 public:
  // One row per entry of box's list, ticked when its text occurs in the box's current text (letter
  // case ignored).
  explicit TfrmExtraFields(QComboBox* box, QWidget* parent = nullptr);

  void SelectAll(bool on);
  // The ticked entries in row order, joined by ",".
  QString SelectedText() const;
  // Writes SelectedText into the box and closes.
  void accept() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QComboBox* cboCtrl;
  QTableWidget* grid_;
};

// Opens "Select values" modally for box.
void SelectValues(QComboBox* box, QWidget* owner);

}  // namespace zeb
