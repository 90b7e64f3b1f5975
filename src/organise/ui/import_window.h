#pragma once
// "Import from file": the delimited file, its delimiter and text qualifier, and the mapping of its
// header fields onto the working list's columns. "Parse" fills the rows; nothing is written to files.
#include <QDialog>

#include <functional>
#include <vector>

#include "organise/import_tag_list.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zeb {

class TWorkingList;

class TfrmImportTagList : public QDialog {
  Q_OBJECT
 public:
  TfrmImportTagList(TWorkingList& list, QWidget* parent = nullptr);

  // Reads the header of the file named in the window and maps it. False (and the error shown) when
  // the file or the delimiter is missing.
  bool ReadHeader();
  // Empties the list and imports the file's lines (after the mapping was found usable). Returns the
  // rows added, -1 when nothing was done.
  int Parse();

  QLineEdit* FileEdit() const { return edFile_; }
  QLineEdit* DelimiterEdit() const { return edDelim_; }
  QTableWidget* MappingGrid() const { return grid_; }
  // The source chosen for a working-list column (kImportKeep, kImportBlank or a header index).
  void SetSource(int column, int source);

  // Messages and questions; tests replace them.
  std::function<void(const QString& text)> showError;
  // Asked before rows with unwritten changes are replaced.
  std::function<bool(const QString& question)> confirm;
  std::function<QString()> chooseFile;

 private:
  std::vector<TImportMapRow> Mapping() const;
  void Error(const QString& text);

  TWorkingList& list_;
  TTagListImport import_;
  std::vector<TImportMapRow> rows_;
  QLineEdit* edFile_;
  QLineEdit* edDelim_;
  QLineEdit* edQuote_;
  QTableWidget* grid_;
  QPushButton* btnParse_;
};

}  // namespace zeb
