#pragma once
// The column chooser of the Edit grid: every column but "#", checked when visible. "Accept" (or Enter)
// applies the choice and closes, Esc closes without a change; all, none and invert set the checks.
#include <QDialog>

class QListWidget;

namespace zeb {

class TEditGrid;

class TfrmColumnChooser : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmColumnChooser(TEditGrid& grid, QWidget* parent = nullptr);

  QListWidget* Items() const { return list_; }
  void SelectAll();
  void SelectNone();
  void Invert();
  // Shows the checked columns and hides the others ("clr_flg" always hidden, "#" always shown) and
  // closes. With nothing checked nothing changes and the window stays open; returns false then.
  bool AcceptChoice();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetAll(int mode);  // 0 none, 1 all, 2 invert
  TEditGrid& grid_;
  QListWidget* list_ = nullptr;
};

}  // namespace zeb
