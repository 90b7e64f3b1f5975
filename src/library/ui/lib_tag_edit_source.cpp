/*
 * Lets the tag editor walk the library grid: each call reads the page's current row and model,
 * moves the grid's selection, or reloads one row from the model after a save.
 */
#include "library/ui/lib_tag_edit_source.h"

#include <QItemSelectionModel>
#include <QTableView>

#include "library/ui/frm_lib.h"

namespace zeb {

QString TLibTagEditSource::CurrentFile() {
  const int row = page_.CurrentRow();
  if (row < 0) return QString();
  const QString found = page_.Model().FileNameEx(row);
  return found.isEmpty() ? page_.Model().FileName(row) : found;
}

bool TLibTagEditSource::Step(int delta) {
  const int row = page_.CurrentRow();
  const int next = row + delta;
  // Fails without moving when no row is current or the step leaves the model's rows, e.g. row 0
  // with delta -1.
  if (row < 0 || next < 0 || next >= page_.Model().rowCount()) return false;
  QTableView* grid = page_.Grid();
  grid->selectionModel()->setCurrentIndex(page_.Model().index(next, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  grid->scrollTo(page_.Model().index(next, 0));
  return true;
}

void TLibTagEditSource::Saved(TUNItag& tag) {
  Q_UNUSED(tag);
  const int row = page_.CurrentRow();
  if (row < 0) return;
  page_.Model().RefreshRow(row);
  page_.RefreshProps();
}

}  // namespace zeb
