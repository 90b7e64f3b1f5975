/*
 * Lets the tag editor work on the Edit grid: the current file is that of the grid's current row,
 * Step moves the row within 1 to RowCount, and Saved rewrites the row from the file just written.
 */
#include "workbench/ui/tag_edit_source.h"

#include <QItemSelectionModel>

#include "formats/tag_uni.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/working_list.h"

namespace zeb {

TGridTagEditSource::TGridTagEditSource(TEditGrid& grid, std::function<void(int row)> details)
    : grid_(grid), details_(std::move(details)) {}

QString TGridTagEditSource::CurrentFile() { return grid_.List().RowFile(grid_.CurrentRow()); }

bool TGridTagEditSource::Step(int delta) {
  const int row = grid_.CurrentRow();
  const int next = row + delta;
  // Rows count from 1: at row 5 of 5 a step of 1 gives 6 and returns false, and a current row of 0
  // never moves.
  if (row < 1 || next < 1 || next > grid_.List().RowCount()) return false;
  if (grid_.RowMode()) grid_.clearSelection();
  grid_.SetCurrentRow(next);
  return true;
}

void TGridTagEditSource::Saved(TUNItag& tag) {
  const int row = grid_.CurrentRow();
  if (row < 1) return;
  TWorkingList& list = grid_.List();
  // The grid's list works through its own tag: it is given the file as it is now.
  if (&list.Tag() != &tag) list.Tag().ReadFromFile(list.RowFile(row));
  list.UpdateRowFromTag(row);
  list.SetCell(row, col::ClrFlg, list.Tag().TagExistsToString());
  list.SetRowModified(row, false);
  if (details_) details_(row);
}

}  // namespace zeb
