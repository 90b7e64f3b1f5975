/*
 * Moves a column layout between the Edit grid and a TColumnLayout. CaptureColumnLayout reads the
 * header, sort, word wrap and row heights. ApplyColumnLayout writes them back after closing any
 * open editor, keeping "#" visible in front and the colour-flag column hidden, and then hands the
 * other switches to the hooks. Column names tie a layout to the grid's columns, while the sort is
 * stored by visual position.
 */
#include "workbench/ui/column_presets.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>

#include "app/base/messages.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/working_list.h"
#include "workbench/working_list_model.h"

namespace zeb {

namespace {

// The view's commitData and closeEditor are protected slots, reached here by name, so an open
// editor's text reaches the model before the columns move.
void LeaveEditMode(TEditGrid& grid) {
  QWidget* editor = grid.indexWidget(grid.currentIndex());
  if (!editor) return;
  QMetaObject::invokeMethod(&grid, "commitData", Q_ARG(QWidget*, editor));
  QMetaObject::invokeMethod(&grid, "closeEditor", Q_ARG(QWidget*, editor),
                            Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
}

int HeaderHeight(const TEditGrid& grid) {
  const QHeaderView* h = grid.horizontalHeader();
  // A header not yet shown has no real height, so its size hint stands in.
  return h->height() > 0 && h->isVisible() ? h->height() : h->sizeHint().height();
}

}  // namespace

int DefaultGridRowHeight(const TEditGrid& grid) { return grid.fontMetrics().height() + 6; }

TColumnLayout CaptureColumnLayout(const TEditGrid& grid) {
  TColumnLayout l;
  const QHeaderView* h = grid.horizontalHeader();
  for (int visual = 0; visual < h->count(); ++visual) {
    const int logical = h->logicalIndex(visual);
    // Logical indices outside the column table are not captured.
    if (logical < 0 || logical >= ColumnCount()) continue;
    l.columns.push_back({WorkingListColumns()[std::size_t(logical)].name, h->sectionSize(logical),
                         h->isSectionHidden(logical)});
  }
  // List() is not const on the grid, though it is only read here.
  TEditGrid& g = const_cast<TEditGrid&>(grid);
  const int sortCol = g.List().SortColumn();
  // The sort is stored by visual position; ApplyColumnLayout maps it back after reordering the
  // columns.
  if (sortCol >= 0) l.sort.push_back({h->visualIndex(sortCol), g.List().SortAscending()});
  // Stored as 0 for on and 1 for off.
  l.iWrap = grid.wordWrap() ? 0 : 1;
  l.iRowHeight = grid.verticalHeader()->defaultSectionSize();
  l.iFixedRowHeight = HeaderHeight(grid);
  return l;
}

void ApplyColumnLayout(TEditGrid& grid, const TColumnLayout& l, const TColumnPresetHooks& hooks) {
  grid.setUpdatesEnabled(false);
  LeaveEditMode(grid);

  // Row heights.
  const int def = DefaultGridRowHeight(grid);
  // With a default of 22, a stored 17 becomes 22 while 18 is kept; the header height follows the
  // same rule against its size hint.
  grid.verticalHeader()->setDefaultSectionSize(l.iRowHeight < def - 4 ? def : l.iRowHeight);
  const int headerDef = grid.horizontalHeader()->sizeHint().height();
  grid.horizontalHeader()->setFixedHeight(l.iFixedRowHeight < headerDef - 4 ? headerDef : l.iFixedRowHeight);

  // Any other wrap value leaves the grid's setting as it is.
  if (l.iWrap == 0 || l.iWrap == 1) grid.setWordWrap(l.iWrap == 0);

  // Columns: listed ones placed in list order, then hidden and sized; the rest hidden.
  QHeaderView* h = grid.horizontalHeader();
  // All sections are shown first; the listed ones get their own flag below and the rest are hidden
  // at the end.
  for (int c = 0; c < h->count(); ++c) h->setSectionHidden(c, false);
  std::vector<bool> listed(std::size_t(h->count()), false);
  int position = 0;
  for (const TColumnEntry& e : l.columns) {
    const int logical = ColumnIndex(e.name);
    // Unknown names and repeated names are skipped, so each column's first entry decides its
    // place; listed columns fill positions from 0 in list order.
    if (logical < 0 || listed[std::size_t(logical)]) continue;
    listed[std::size_t(logical)] = true;
    h->moveSection(h->visualIndex(logical), position++);
  }
  for (const TColumnEntry& e : l.columns) {
    const int logical = ColumnIndex(e.name);
    if (logical < 0) continue;
    h->setSectionHidden(logical, e.hidden);
    // A width of 0 or less keeps the section's current size.
    if (e.width > 0) h->resizeSection(logical, e.width);
  }
  for (int c = 0; c < h->count(); ++c)
    if (!listed[std::size_t(c)]) h->setSectionHidden(c, true);
  h->setSectionHidden(col::Number, false);
  // "#" is moved to the front after the listed columns were placed, shifting them one place right
  // if needed.
  h->moveSection(h->visualIndex(col::Number), 0);
  h->setSectionHidden(col::ClrFlg, true);

  // Sort: the list sorts by one column, the first valid entry.
  int sortCol = -1;
  bool ascending = true;
  for (const TSortEntry& s : l.sort) {
    // Positions are read after the reordering, so they point into the preset's own column order.
    // Out-of-range positions and the "#" and colour-flag columns are passed over.
    const int logical = s.position >= 0 && s.position < h->count() ? h->logicalIndex(s.position) : -1;
    if (logical < 0 || logical == col::Number || logical == col::ClrFlg) continue;
    sortCol = logical;
    ascending = s.ascending;
    break;
  }
  if (sortCol >= 0) {
    grid.Model().sort(sortCol, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    h->setSortIndicatorShown(true);
    h->setSortIndicator(sortCol, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  } else {
    grid.RemoveSort();
  }

  // Switches of the main window.
  if (l.iAutoScan == 0 || l.iAutoScan == 1) { if (hooks.setAutoScan) hooks.setAutoScan(l.iAutoScan == 0); }
  if (l.iSubfolders == 0 || l.iSubfolders == 1) { if (hooks.setSubfolders) hooks.setSubfolders(l.iSubfolders == 0); }
  if (l.iOnline == 0 || l.iOnline == 1) { if (hooks.setOnline) hooks.setOnline(l.iOnline == 0); }
  if (l.iCCoding >= 0 && l.iCCoding <= 2) {
    // Without a hook the model's colour coding is set directly.
    if (hooks.setColorCoding) hooks.setColorCoding(l.iCCoding);
    else grid.Model().SetColorCoding(l.iCCoding);
  }
  if (l.iUpdateFlg >= 0 && l.iUpdateFlg <= 2 && hooks.setUpdateMode) hooks.setUpdateMode(l.iUpdateFlg);

  grid.setUpdatesEnabled(true);
  // The quick-search bar follows the new layout when it is shown again.
  if (QWidget* bar = grid.SearchBar(); bar && bar->isVisible()) {
    // Hiding and showing again makes the visible bar lay itself out anew.
    bar->hide();
    bar->show();
  }
}

void BuildColumnPresetMenu(QMenu* menu, const QStringList& names, const std::function<void()>& manage,
                           const std::function<void(int index)>& chosen) {
  if (!menu) return;
  // QMenu::clear deletes the actions the menu owns, so earlier entries and their connections go
  // away.
  menu->clear();
  QAction* presets = menu->addAction(ExpandPlaceholders(QStringLiteral("_fld_presets_")));
  QObject::connect(presets, &QAction::triggered, menu, [manage] { if (manage) manage(); });
  menu->addSeparator();
  for (int i = 0; i < names.size(); ++i) {
    QString caption = names[i];
    // A literal '&' is doubled so it shows as text instead of marking a shortcut letter.
    QAction* a = menu->addAction(caption.replace(u'&', QStringLiteral("&&")));
    a->setData(i);
    QObject::connect(a, &QAction::triggered, menu, [chosen, i] { if (chosen) chosen(i); });
  }
}

QString ColumnButtonHint(const QString& hint, const QString& name) {
  // With hint "Columns\nOld" and name "Mine" the result is "Columns\nMine".
  return hint.section(u'\n', 0, 0) + u'\n' + name;
}

}  // namespace zeb
