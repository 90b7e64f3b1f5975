/*
 * Edits a TTagFilter through a four-column table, with filter_ as the only store. Reload rewrites
 * the table from filter_ after Normalize while loading_ is set, and edits flow back through
 * ItemChanged into filter_.lines, each emitting filterChanged. The buttons and presets change
 * filter_ first and then call Reload. The operator and Next columns edit through combo boxes of
 * fixed choices, and the field column takes variables from a menu.
 */
#include "workbench/ui/tag_filter_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/base/messages.h"
#include "app/base/settings.h"
#include "workbench/presets.h"
#include "workbench/tag_filter.h"
#include "workbench/ui/template_page.h"

namespace zeb {

namespace {

// The operator and combination columns edit through a list of their fixed choices.
class TChoiceDelegate : public QStyledItemDelegate {
 public:
  TChoiceDelegate(QStringList choices, QObject* parent) : QStyledItemDelegate(parent), choices_(std::move(choices)) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    box->addItems(choices_);
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* box = static_cast<QComboBox*>(editor);
    // Text that is not among the choices selects the first one: "xyz" gives indexOf -1, which is
    // raised to 0.
    box->setCurrentIndex(std::max<qsizetype>(0, choices_.indexOf(index.data().toString())));
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // The chosen text, not its index, goes back to the cell.
    model->setData(index, static_cast<QComboBox*>(editor)->currentText());
  }

 private:
  QStringList choices_;
};

}  // namespace

TTagFilterPanel::TTagFilterPanel(TTagFilter& filter, QWidget* parent) : QWidget(parent), filter_(filter) {
  setObjectName(QStringLiteral("pnlTagFilter"));
  table_ = new QTableWidget(0, 4, this);
  table_->setHorizontalHeaderLabels({tr("Field"), tr("Op."), tr("Value"), tr("Next")});
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(false);
  table_->horizontalHeader()->setSectionResizeMode(colValue, QHeaderView::Stretch);
  table_->setItemDelegateForColumn(colOperator, new TChoiceDelegate(FilterOperators(), table_));
  table_->setItemDelegateForColumn(colNext, new TChoiceDelegate({QStringLiteral("and"), QStringLiteral("or")}, table_));
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  // cellChanged also fires when the panel sets text itself, which is why ItemChanged checks
  // loading_.
  connect(table_, &QTableWidget::cellChanged, this, &TTagFilterPanel::ItemChanged);

  // The field column offers the variable menu (right-click or the "%" button).
  mnuVariables_ = new QMenu(this);
  BuildVariableMenu(mnuVariables_, [this](const QString& v) { InsertVariable(v); });
  connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex index = table_->indexAt(pos);
    if (index.isValid() && index.column() == colField) {
      // The cell is made current first, so the chosen variable goes into the row that was clicked.
      table_->setCurrentCell(index.row(), colField);
      mnuVariables_->popup(table_->viewport()->mapToGlobal(pos));
    }
  });

  auto* btnAdd = new QPushButton(tr("Add line"), this);
  auto* btnDelete = new QPushButton(tr("Delete line"), this);
  auto* btnClear = new QPushButton(tr("Clear"), this);
  auto* btnVariables = new QToolButton(this);
  btnVariables->setText(QStringLiteral("%"));
  btnVariables->setMenu(mnuVariables_);
  btnVariables->setPopupMode(QToolButton::InstantPopup);
  chkUse_ = new QCheckBox(QStringLiteral("Use"), this);
  btnPresets_ = new QToolButton(this);
  btnPresets_->setText(ExpandPlaceholders(QStringLiteral("_fld_presets_")));
  mnuPresets_ = new QMenu(this);
  btnPresets_->setMenu(mnuPresets_);
  btnPresets_->setPopupMode(QToolButton::InstantPopup);
  connect(btnAdd, &QPushButton::clicked, this, &TTagFilterPanel::AddLine);
  connect(btnDelete, &QPushButton::clicked, this, &TTagFilterPanel::DeleteLine);
  connect(btnClear, &QPushButton::clicked, this, &TTagFilterPanel::ClearFilter);
  connect(chkUse_, &QCheckBox::toggled, this, [this](bool on) {
    filter_.bUse = on;
    // Reload sets the box while loading_ is on, so only the user's toggles and SetUse announce a
    // change.
    if (!loading_) Q_EMIT filterChanged();
  });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(chkUse_);
  buttons->addWidget(btnAdd);
  buttons->addWidget(btnDelete);
  buttons->addWidget(btnClear);
  buttons->addWidget(btnVariables);
  buttons->addStretch(1);
  buttons->addWidget(btnPresets_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  layout->addLayout(buttons);

  TTagFilterTarget target(filter_);
  // Index -1 is the default preset, the same index SaveDefault writes to; the setting then decides
  // "Use" whatever the preset held, and Reload shows the result.
  TPresets(pmFilters).ApplyPreset(-1, target);
  filter_.bUse = !gVars().gen_ClearAllFilters;
  RebuildPresetsMenu();
  Reload();
}

void TTagFilterPanel::Reload() {
  loading_ = true;
  filter_.Normalize();
  table_->setRowCount(int(filter_.lines.size()));
  for (int r = 0; r < table_->rowCount(); ++r) FillRow(r);
  chkUse_->setChecked(filter_.bUse);
  loading_ = false;
}

void TTagFilterPanel::FillRow(int row) {
  // The previous value is restored rather than cleared, so calling this inside Reload keeps
  // Reload's guard on.
  const bool was = loading_;
  loading_ = true;
  const TFilterLine& line = filter_.lines[std::size_t(row)];
  const QString texts[4] = {line.sField, line.sOperator, line.sValue, line.sNext};
  for (int c = 0; c < 4; ++c) {
    QTableWidgetItem* item = table_->item(row, c);
    if (!item) table_->setItem(row, c, item = new QTableWidgetItem);
    item->setText(texts[c]);
  }
  UpdateRowFlags(row);
  loading_ = was;
}

void TTagFilterPanel::UpdateRowFlags(int row) {
  const bool hasField = !filter_.lines[std::size_t(row)].sField.isEmpty();
  const bool last = row == table_->rowCount() - 1;
  for (int c = colOperator; c <= colNext; ++c) {
    QTableWidgetItem* item = table_->item(row, c);
    if (!item) continue;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Operator, value and Next accept edits only when the line has a field, and Next of the last
    // row never does. With 3 rows, row 2 with a field gets an editable operator and value but a
    // fixed Next. The flags of the field cell are left alone.
    if (hasField && !(c == colNext && last)) f |= Qt::ItemIsEditable;
    item->setFlags(f);
  }
}

void TTagFilterPanel::ItemChanged(int row, int column) {
  if (loading_ || row < 0 || row >= int(filter_.lines.size())) return;
  TFilterLine& line = filter_.lines[std::size_t(row)];
  const QString text = table_->item(row, column)->text();
  switch (column) {
    case colField: line.sField = text; break;
    case colOperator: line.sOperator = text; break;
    case colValue: line.sValue = text; break;
    case colNext: line.sNext = text; break;
    default: break;
  }
  // A new or cleared field changes which of the row's other cells are editable.
  if (column == colField) UpdateRowFlags(row);
  Q_EMIT filterChanged();
}

void TTagFilterPanel::SetCell(int line, int column, const QString& text) {
  if (line < 0 || line >= table_->rowCount() || column < colField || column > colNext) return;
  QTableWidgetItem* item = table_->item(line, column);
  // A cell the user could not edit is skipped without notice; otherwise setText goes through
  // cellChanged and ItemChanged like a typed edit.
  if (!item || (column != colField && !(item->flags() & Qt::ItemIsEditable))) return;
  item->setText(text);
}

void TTagFilterPanel::InsertVariable(const QString& variable) {
  // With no current row the first row is used; the bound check also covers an empty table.
  const int row = std::max(0, table_->currentRow());
  if (row >= table_->rowCount()) return;
  SetCell(row, colField, table_->item(row, colField)->text() + variable);
}

void TTagFilterPanel::AddLine() {
  filter_.lines.emplace_back();
  // Reload refills every row, so the former last row's Next becomes editable once that row is no
  // longer last.
  Reload();
  table_->setCurrentCell(table_->rowCount() - 1, colField);
  Q_EMIT filterChanged();
}

void TTagFilterPanel::DeleteLine() {
  const int row = table_->currentRow();
  // With one line or none, the filter is reset to one empty line whatever is selected. Otherwise
  // only a valid current row is erased, and no current row changes nothing.
  if (filter_.lines.size() <= 1) {
    filter_.lines.assign(1, TFilterLine{});
  } else if (row >= 0 && row < int(filter_.lines.size())) {
    filter_.lines.erase(filter_.lines.begin() + row);
  } else {
    return;
  }
  Reload();
  // The current cell is kept in range: deleting row 3 of 4 leaves 3 rows and selects row 2, and
  // after a reset with no selection it is row 0.
  table_->setCurrentCell(std::min(std::max(row, 0), table_->rowCount() - 1), colField);
  Q_EMIT filterChanged();
}

void TTagFilterPanel::ClearFilter() {
  filter_.Clear();
  Reload();
  Q_EMIT filterChanged();
}

// This goes through the toggled handler, so bUse and filterChanged follow only when the state
// actually changes.
void TTagFilterPanel::SetUse(bool on) { chkUse_->setChecked(on); }

void TTagFilterPanel::RebuildPresetsMenu() {
  mnuPresets_->clear();
  TPresets presets(pmFilters);
  // Presets are read again each time, so the menu shows what is stored now.
  presets.Read();
  const QStringList names = presets.Names();
  for (int i = 0; i < names.size(); ++i) {
    QString caption = names[i];
    // Ampersands are doubled so Qt shows them instead of taking them as mnemonics: "Rock & Roll"
    // becomes "Rock && Roll".
    QAction* a = mnuPresets_->addAction(caption.replace(u'&', QStringLiteral("&&")));
    a->setData(i);
    connect(a, &QAction::triggered, this, [this, i] { ApplyFilterPreset(i); });
  }
  if (!names.isEmpty()) mnuPresets_->addSeparator();
  QAction* manage = mnuPresets_->addAction(ExpandPlaceholders(QStringLiteral("_fld_presets_")));
  connect(manage, &QAction::triggered, this, [this] {
    // managePresets may be unset; the menu is rebuilt either way.
    if (managePresets) managePresets();
    RebuildPresetsMenu();
  });
}

bool TTagFilterPanel::ApplyFilterPreset(int index) {
  TPresets presets(pmFilters);
  presets.Read();
  TTagFilterTarget target(filter_);
  // When the preset cannot be applied, nothing is reloaded or announced.
  if (!presets.ApplyPreset(index, target)) return false;
  Reload();
  Q_EMIT filterChanged();
  return true;
}

bool TTagFilterPanel::SaveDefault() {
  TTagFilterTarget target(filter_);
  return TPresets(pmFilters).SaveToIniDefault(-1, target);
}

}  // namespace zeb
