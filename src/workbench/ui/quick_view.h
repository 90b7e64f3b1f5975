#pragma once
// The "Quick View" page of the Edit page's right-hand panel: the current row's pending values beside
// the file's present values (differences in bold), the file's pictures one at a time, the lyrics and
// one line of audio facts.
#include <QWidget>

#include <vector>

namespace zeb {

class TWorkingList;

class TQuickView : public QWidget {
  Q_OBJECT
 public:
  explicit TQuickView(QWidget* parent = nullptr);
  ~TQuickView() override;

  // Reads the row's file into the list's shared tag and shows it; row 0 or a row without a file
  // empties the view.
  void ShowRow(TWorkingList& list, int row);
  void ClearView();

  // What is shown, for tests: the field lines as (caption, row value, file value, differs).
  struct TLine {
    QString caption, rowValue, fileValue;
    bool differs = false;
  };
  const std::vector<TLine>& Lines() const;
  QString AudioLine() const;
  int PictureCount() const;
  QString PictureText() const;  // MIME, pixel size, "#,### bytes", type, description of the shown one
  QString Lyrics() const;
  // Shows picture index of the file (wrapping around at both ends); previous and next use it.
  void ShowPicture(int index);
  int CurrentPicture() const;

 private:
  struct TImpl;
  TImpl* d_;
};

// The hint of a value: cut to 300 characters and ended with "(...)" when longer, wrapped at 40.
QString QuickViewHint(const QString& value);

}  // namespace zeb
