#pragma once
// Column presets of the Edit grid: the grid's layout captured as a TColumnLayout and a layout applied
// to the grid. The switches a preset may carry besides the layout (auto scan, sub folders, online
// panel, colour coding, update mode) belong to the main window: they reach it through the hooks below,
// which are not called for a "leave" value.
#include <QString>

#include <functional>

#include "workbench/presets.h"

class QMenu;

namespace zeb {

class TEditGrid;

struct TColumnPresetHooks {
  std::function<void(bool on)> setAutoScan;
  std::function<void(bool on)> setSubfolders;
  std::function<void(bool on)> setOnline;
  // 0 tag, 1 bit rate, 2 none; without a hook the grid's model takes it directly.
  std::function<void(int coding)> setColorCoding;
  std::function<void(int mode)> setUpdateMode;  // 0 tags, 1 file names, 2 both
};

// The default row height of the grid: a stored height more than 4 below it is replaced by it.
int DefaultGridRowHeight(const TEditGrid& grid);

// Every column in display order with name, width and hidden flag; the sort order; word wrap (0 on,
// 1 off); the row height and the header row height. The other switches stay on "leave".
TColumnLayout CaptureColumnLayout(const TEditGrid& grid);

// Applies a layout: row heights, word wrap, column order, visibility and widths (columns not listed
// are hidden, "#" is always shown first), the sort (or no sort), then the switches through hooks.
void ApplyColumnLayout(TEditGrid& grid, const TColumnLayout& layout, const TColumnPresetHooks& hooks = {});

// The column presets menu of the header and the column button: `_fld_presets_` (manage), a separator,
// then one entry per preset name carrying its index.
void BuildColumnPresetMenu(QMenu* menu, const QStringList& names, const std::function<void()>& manage,
                           const std::function<void(int index)>& chosen);

// The column button's hint after preset `name` was applied: its first line, a line break, the name.
QString ColumnButtonHint(const QString& hint, const QString& name);

}  // namespace zeb
