/*
 * Adapts a TWorkingList to Qt's table model: model row i reads list row i + 1, and each column's
 * kind in WorkingListColumns() decides which roles answer, whether a cell is checkable or
 * editable, and how an edit is passed on. The model installs itself as the list's view on
 * construction and removes itself on destruction, so the list's bulk changes arrive as model
 * resets and single-row changes as dataChanged over the whole row. Colours come from RowColors,
 * fed the row's clr_flg and bit cells under the chosen coding.
 */
#include "workbench/working_list_model.h"

#include "app/base/settings.h"
#include "workbench/row_colors.h"

namespace zeb {

TWorkingListModel::TWorkingListModel(TWorkingList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
  list_.SetView(this);
}

TWorkingListModel::~TWorkingListModel() { list_.SetView(nullptr); }

void TWorkingListModel::SetColorCoding(int coding) {
  coding_ = coding;
  // Every cell may change colour, so the whole table is announced; with no rows there is no valid
  // index to name.
  if (list_.RowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(list_.RowCount() - 1, ColumnCount() - 1));
}

int TWorkingListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.RowCount(); }

int TWorkingListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount(); }

QVariant TWorkingListModel::data(const QModelIndex& index, int role) const {
  // Drops requests for rows the list no longer has; past this check, c indexes
  // WorkingListColumns() directly.
  if (!index.isValid() || index.row() >= list_.RowCount() || index.column() >= ColumnCount()) return {};
  const int row = index.row() + 1, c = index.column();
  const TColumnDef& def = WorkingListColumns()[std::size_t(c)];
  const TWorkRow& r = list_.Row(row);
  // ModifiedRole answers for every column, since it describes the whole row.
  if (role == ModifiedRole) return r.Modified();
  // The clash roles and the clash tooltip come only from the new-name column of a marked row; an
  // unmarked row falls through to the ordinary tooltip case, which gives nothing for this column.
  if (c == col::NewName && r.NameClash() != ncNone) {
    if (role == NameClashRole) return int(r.NameClash());
    if (role == Qt::ToolTipRole) return NameClashText(r.NameClash());
  }
  switch (role) {
    case Qt::DisplayRole:
      if (def.kind == ckRowNumber) return row;
      if (def.kind == ckSkip || def.kind == ckCheck) return {};
      // With the option on, only the part after the last '/' is shown, e.g. "/music/a/x.mp3" shows
      // "x.mp3"; a text with no '/' gives lastIndexOf -1, so mid(0) keeps it whole. The tooltip
      // still gives the full path.
      if (c == col::File && gVars().ui_grid_ShowOnlyFileNames) {
        const QString& f = r.Cell(c);
        return f.mid(f.lastIndexOf(u'/') + 1);
      }
      return r.Cell(c);
    case Qt::EditRole: return def.kind == ckRowNumber ? QVariant(row) : QVariant(r.Cell(c));
    case Qt::ToolTipRole: return c == col::File && !r.Cell(c).isEmpty() ? QVariant(r.Cell(c)) : QVariant();
    case Qt::CheckStateRole:
      // A box is checked only when the cell is exactly kChecked ("1"); any other text shows
      // unchecked.
      if (def.kind == ckSkip || def.kind == ckCheck) return r.Checked(c) ? Qt::Checked : Qt::Unchecked;
      return {};
    case BackColorRole:
    case TextColorRole:
    case FontStyleRole: {
      // The three style roles share one RowColors call; a part the coding leaves unset returns an
      // empty QVariant, so the delegate keeps its default.
      const TRowColors colors = RowColors(r.Cell(col::ClrFlg), r.Cell(col::Bit), coding_);
      if (role == BackColorRole) return colors.bBack ? QVariant(colors.back) : QVariant();
      if (role == TextColorRole) return colors.bText ? QVariant(colors.text) : QVariant();
      return colors.fontStyle != fsNone ? QVariant(colors.fontStyle) : QVariant();
    }
    default: return {};
  }
}

bool TWorkingListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= list_.RowCount()) return false;
  const TColumnDef& def = WorkingListColumns()[std::size_t(index.column())];
  const int row = index.row() + 1;
  // Only skip boxes can be toggled here; the read-only check columns get no checkable flag in
  // flags() and fall through to false.
  if (role == Qt::CheckStateRole && def.kind == ckSkip) {
    list_.EditCell(row, index.column(), value.toInt() == Qt::Checked ? kChecked : kUnchecked);
    return true;
  }
  if (role == Qt::EditRole && (def.kind == ckField || def.kind == ckNewName)) {
    list_.EditCell(row, index.column(), value.toString());
    // A new name typed or recomputed may meet another row's: the marks follow at once.
    list_.CheckNewNames([this](int r) { return list_.RowProcessable(r, false, false); });
    return true;
  }
  return false;
}

QVariant TWorkingListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Vertical headers count from 1, the same numbers the list uses for its rows.
  if (orientation == Qt::Vertical) return section + 1;
  return ColumnCaption(section);
}

Qt::ItemFlags TWorkingListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Every valid cell can be selected and dragged; only field and new-name cells are edited in
  // place.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  switch (WorkingListColumns()[std::size_t(index.column())].kind) {
    case ckSkip: f |= Qt::ItemIsUserCheckable; break;
    case ckField:
    case ckNewName: f |= Qt::ItemIsEditable; break;
    default: break;
  }
  return f;
}

void TWorkingListModel::sort(int column, Qt::SortOrder order) { list_.Sort(column, order == Qt::AscendingOrder); }

// Bulk changes are reported as a full reset, which also covers rows added, removed or reordered.
void TWorkingListModel::BeginRowsUpdate() { beginResetModel(); }
void TWorkingListModel::EndRowsUpdate() { endResetModel(); }

void TWorkingListModel::RowChanged(int row) {
  // Turns the list's 1-based row into the model's 0-based one; a row out of range, such as one
  // just removed, is ignored.
  if (row >= 1 && row <= list_.RowCount()) Q_EMIT dataChanged(index(row - 1, 0), index(row - 1, ColumnCount() - 1));
}

}  // namespace zeb
