// Weak stand-ins for the grid's virtual functions while edit_grid.cpp does not define them yet: the
// library's moc object holds the grid's vtable, so every program that links this library needs them.
// The real definitions in edit_grid.cpp take precedence; delete this file once they exist.
#include "workbench/ui/edit_grid.h"

namespace zeb {

__attribute__((weak)) TEditGrid::~TEditGrid() = default;
__attribute__((weak)) void TEditGrid::contextMenuEvent(QContextMenuEvent* event) { QTableView::contextMenuEvent(event); }
__attribute__((weak)) void TEditGrid::keyPressEvent(QKeyEvent* event) { QTableView::keyPressEvent(event); }
__attribute__((weak)) void TEditGrid::dragEnterEvent(QDragEnterEvent* event) { QTableView::dragEnterEvent(event); }
__attribute__((weak)) void TEditGrid::dragMoveEvent(QDragMoveEvent* event) { QTableView::dragMoveEvent(event); }
__attribute__((weak)) void TEditGrid::dropEvent(QDropEvent* event) { QTableView::dropEvent(event); }
__attribute__((weak)) void TEditGrid::mouseDoubleClickEvent(QMouseEvent* event) { QTableView::mouseDoubleClickEvent(event); }
__attribute__((weak)) void TEditGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
}

}  // namespace zeb
