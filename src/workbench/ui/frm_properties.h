#pragma once
// The properties window: a read-only summary of a file's seven basic fields and of its audio stream,
// with stepping through the list it was opened from.
#include <QDialog>

#include <functional>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace zeb {

class ITagEditSource;
class TUNItag;

class TfrmProperties : public QDialog {
  Q_OBJECT
 public:
  // igrdCode: 0 single file, 1 Edit grid, 2 duplicates grid, 3 library; source steps (none for 0).
  TfrmProperties(TUNItag& tag, const QString& file, int igrdCode, ITagEditSource* source, QWidget* parent = nullptr);

  // Fills the window from sFileName; false when the file is missing or cannot be read.
  bool FillInfo();
  // Previous (-1) and Next (1).
  void Step(int delta);

  QString sFileName;
  int igrdCode = 0;

  QString InfoText() const;
  QString TagGroupCaption() const;
  QString InfoGroupCaption() const;
  QString TagValue(int row) const;  // rows 0..6: Track ... Comment

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TUNItag& tag_;
  ITagEditSource* source_;
  bool bNoEvent = false;
  QTableWidget* grid_;
  QGroupBox* gbTag_;
  QGroupBox* gbInfo_;
  QPlainTextEdit* info_;
  QPushButton* btnID3v1_;
  QPushButton* btnPrev_;
  QPushButton* btnNext_;
};

// Opens the properties of file, or shows "INVALID file" when it cannot be read. showError replaces the
// error box (tests).
void ShowProperties(TUNItag& tag, const QString& file, int igrdCode, ITagEditSource* source, QWidget* owner,
                    const std::function<void(const QString&)>& showError = {});

}  // namespace zeb
