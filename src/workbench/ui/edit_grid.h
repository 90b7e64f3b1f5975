#pragma once
// The grid of the Edit page: a QTableView over TWorkingListModel with the row colours, the cell
// editors (genre, language and extra-field lists, a multi-line editor for comment, lyrics and
// involved people), row mode, the quick-search bar, the context-menu commands of the working list,
// the file operations, and drops of files and folders.
#include <QKeySequence>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QMenu;
class QAction;
class QUrl;

namespace zeb {

class TWorkingList;
class TWorkingListModel;

class TEditGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TEditGrid(TWorkingListModel& model, QWidget* parent = nullptr);
  ~TEditGrid() override;

  TWorkingListModel& Model() { return model_; }
  TWorkingList& List();

  // Row mode (F6): rows are selected by clicking, several at once; the grid's own clipboard keys are
  // off. Batch mode selects cells.
  bool RowMode() const { return rowMode_; }
  void SetRowMode(bool on);
  // Selected list rows (1-based, ascending); in batch mode the current row alone.
  std::vector<int> SelectedRows() const;
  bool RowSelected(int row) const;
  // The current list row (1-based), 0 when none.
  int CurrentRow() const;
  void SetCurrentRow(int row);

  // "Autosize": fit the column widths to their content (after each scan when checked).
  bool AutoSize() const;
  void SetAutoSize(bool on);
  void AutoSizeColumns();

  // The grid's context menu; other parts add their entries to it. Entries of later features are
  // present and disabled.
  QMenu* ContextMenu() const { return menu_; }
  QAction* MenuAction(const QString& objectName) const;

  // The quick-search bar (a line edit with "find next" and "current column only"); the main window
  // places it above the grid and shows or hides it.
  QWidget* SearchBar() const { return searchBar_; }
  // Finds the next row containing text from the current row on and makes it current. False: none.
  bool FindNext(const QString& text);

  // The hooks of the host window: a long task (file operations) runs through runTask, which gets a
  // task number, a count and one step per item and returns true when every item ran; confirm asks a
  // yes/no question; chooseFolder asks for a target folder. Tests replace them.
  std::function<bool(int task, int count, const std::function<void(int)>& step)> runTask;
  std::function<bool(const QString& question)> confirm;
  std::function<QString(const QString& start)> chooseFolder;
  // Opens a file, a folder or the row-mode playlist with the system (QDesktopServices by default).
  std::function<bool(const QUrl& url)> openUrl;

  // The commands of the context menu, also reachable through their shortcuts. The row commands do
  // nothing while a cell is being edited.
  enum TFileOp { foCopy, foMove, foDelete };
  // Copies, moves or deletes the files of the processable selected rows; false when nothing ran
  // (no rows, no folder, not confirmed) or a file failed. Moved and deleted rows leave the list.
  bool FileOperation(TFileOp op);
  // "Open": the current file, or in row mode the playlist of the selected rows.
  bool OpenRows();
  void MoveCurrentRow(int delta);
  void SkipRows(int command);  // TWorkingList::TSkipCommand
  void RemoveSelectedRows();
  void ClearRows();
  void RemoveSort();
  // Sorts by a column as a header click does (a second click on the same column reverses).
  void SortByColumn(int col);
  // The name of the row-mode playlist in the temporary folder.
  static QString PlaylistPath();

 Q_SIGNALS:
  // The current row changed (list row, 0 when none).
  void currentRowChanged(int row);
  // A cell was edited (after the list recomputed the row).
  void rowEdited(int row);
  // Files and folders were dropped on the grid.
  void pathsDropped(const QStringList& paths);
  // Double-click on a data cell: the host opens the properties, the full tag editor or the file by
  // griddialog.
  void rowActivated(int row);
  // Status texts for the main window's status bar (panel, text).
  void statusText(int panel, const QString& text);
  // Right-click on the column header: the host opens the column presets menu at globalPos.
  void headerMenuRequested(const QPoint& globalPos);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  void BuildMenu();
  void BuildSearchBar();
  QAction* AddAction(QMenu* menu, const char* objectName, const QString& caption, const QKeySequence& key = {});
  bool Editing() const;
  bool CopyOrMoveFile(TFileOp op, const QString& source, const QString& folder, QString* error) const;
  void AfterReset();
  bool SearchFrom(const QString& text, int fromRow);
  void SelectListRows(const std::vector<int>& rows);

  TWorkingListModel& model_;
  bool rowMode_ = false;
  QMenu* menu_ = nullptr;
  QPointer<QWidget> searchBar_;  // owned by the host once placed, else deleted with the grid
  QLineEdit* searchEdit_ = nullptr;
  QCheckBox* searchColumnOnly_ = nullptr;
  QAction* autoSize_ = nullptr;
  int shownRow_ = 0;  // the row last reported through currentRowChanged
};

}  // namespace zeb
