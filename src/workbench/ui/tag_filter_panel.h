#pragma once
// The tag-filter panel of the Edit page: the table of filter lines ("Field", "Op.", "Value", "Next")
// with their editors, "Add line", "Delete line", "Clear", the "Use" switch and the filter presets
// menu. It edits a TTagFilter, which the working list asks during a scan. At creation the default
// filter preset is applied and "Use" starts on unless clearfilters is set; SaveDefault() stores the
// current filter as the default preset when the main window shuts down.
#include <QWidget>

#include <functional>

class QCheckBox;
class QMenu;
class QTableWidget;
class QToolButton;

namespace zeb {

class TTagFilter;

class TTagFilterPanel : public QWidget {
  Q_OBJECT
 public:
  enum TColumn { colField = 0, colOperator = 1, colValue = 2, colNext = 3 };

  explicit TTagFilterPanel(TTagFilter& filter, QWidget* parent = nullptr);

  TTagFilter& Filter() { return filter_; }
  QTableWidget* Table() const { return table_; }
  QCheckBox* UseBox() const { return chkUse_; }
  QMenu* PresetsMenu() const { return mnuPresets_; }

  // Rebuilds the table from the filter (after it was changed elsewhere).
  void Reload();
  // Appends an empty line and makes it current.
  void AddLine();
  // Deletes the current line; the only line is emptied instead.
  void DeleteLine();
  // One empty line, "Use" off.
  void ClearFilter();
  void SetUse(bool on);
  // Sets one cell as the user would; cells other than the field take a value only when the line has a
  // field.
  void SetCell(int line, int column, const QString& text);

  // Refills the presets menu from the stored filter presets: one entry per preset, then "Presets...".
  void RebuildPresetsMenu();
  // Clears the table, applies stored preset index and switches "Use" on.
  bool ApplyFilterPreset(int index);
  // Stores the current filter as the default preset.
  bool SaveDefault();

  // Opens the presets window for the filters (set by the host); the menu is rebuilt afterwards.
  std::function<void()> managePresets;

 Q_SIGNALS:
  void filterChanged();

 private:
  void FillRow(int row);
  void UpdateRowFlags(int row);
  void ItemChanged(int row, int column);
  void InsertVariable(const QString& variable);

  TTagFilter& filter_;
  QTableWidget* table_ = nullptr;
  QCheckBox* chkUse_ = nullptr;
  QToolButton* btnPresets_ = nullptr;
  QMenu* mnuPresets_ = nullptr;
  QMenu* mnuVariables_ = nullptr;
  bool loading_ = false;
};

}  // namespace zeb
