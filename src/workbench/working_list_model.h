#pragma once
// The table model of the working list for the Edit page's grid: one model row per list row (model row
// i is list row i + 1), the columns of WorkingListColumns(). Colours are handed out as settings colour
// values under the roles below; the grid's delegate turns them into brushes and fonts.
#include <QAbstractTableModel>

#include "workbench/working_list.h"

namespace zeb {

class TWorkingListModel : public QAbstractTableModel, public IWorkingListView {
  Q_OBJECT
 public:
  enum TRoles {
    BackColorRole = Qt::UserRole + 1,  // TColor of the row background (no value: none)
    TextColorRole,                     // TColor of the row text
    FontStyleRole,                     // TFontStyleCode
    ModifiedRole,                      // bool: the row holds changes made by hand or script, not written
    NameClashRole,                     // TNameClash of the row, on the new-name column only
  };

  explicit TWorkingListModel(TWorkingList& list, QObject* parent = nullptr);
  ~TWorkingListModel() override;

  TWorkingList& List() { return list_; }
  // TColorCoding of the "Color coding" menu.
  int ColorCoding() const { return coding_; }
  void SetColorCoding(int coding);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // IWorkingListView
  void BeginRowsUpdate() override;
  void EndRowsUpdate() override;
  void RowChanged(int row) override;

 private:
  TWorkingList& list_;
  int coding_ = 0;  // ccTag
};

}  // namespace zeb
