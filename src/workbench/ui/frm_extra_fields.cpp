/*
 * Shows every non-blank entry of a combo box as a row with a tick, lets the user tick or untick
 * rows (also through "Select all" and "Select none"), and on OK or Enter writes the ticked entries
 * back as the box's text. The constructor reads the box once to build the grid, SelectedText reads
 * only the grid, and accept joins the two by writing into the box before closing. SelectValues is
 * the modal entry point, and a null box opens nothing.
 */
#include "workbench/ui/frm_extra_fields.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/ui/translate.h"

namespace zeb {

TfrmExtraFields::TfrmExtraFields(QComboBox* box, QWidget* parent) : QDialog(parent), cboCtrl(box) {
  setObjectName(QStringLiteral("frmExtraFields"));
  setWindowTitle(QStringLiteral("Select values"));
  grid_ = new QTableWidget(0, 2, this);
  grid_->setObjectName(QStringLiteral("sgValues"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("Sel."), QStringLiteral("Value")});
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->verticalHeader()->hide();
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  const QString current = box ? box->currentText().toUpper() : QString();
  for (int i = 0; box && i < box->count(); ++i) {
    const QString entry = box->itemText(i);
    if (entry.isEmpty()) continue;  // a blank entry ticks nothing
    const int row = grid_->rowCount();
    grid_->insertRow(row);
    auto* tick = new QTableWidgetItem;
    tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    // Ticking is a case-insensitive substring test against the whole current text: with the text
    // "Rock,Jazz", the entries "rock" and "Jazz" are ticked, and so is an entry "Roc", since "ROC"
    // occurs inside "ROCK".
    tick->setCheckState(current.contains(entry.toUpper()) ? Qt::Checked : Qt::Unchecked);
    grid_->setItem(row, 0, tick);
    auto* value = new QTableWidgetItem(entry);
    value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid_->setItem(row, 1, value);
  }
  grid_->resizeColumnToContents(0);
  // With no entries to show, the grid is disabled, and OK then writes an empty text into the box.
  grid_->setEnabled(grid_->rowCount() > 0);

  auto* all = new QPushButton(QStringLiteral("Select all"), this);
  all->setObjectName(QStringLiteral("btnSelAll"));
  connect(all, &QPushButton::clicked, this, [this] { SelectAll(true); });
  auto* none = new QPushButton(QStringLiteral("Select none"), this);
  none->setObjectName(QStringLiteral("btnSelNone"));
  connect(none, &QPushButton::clicked, this, [this] { SelectAll(false); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("bbButtons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmExtraFields::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addWidget(all);
  row->addWidget(none);
  row->addStretch();
  row->addWidget(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_);
  layout->addLayout(row);
  resize(320, 360);
  TranslateWindow(this);
}

void TfrmExtraFields::SelectAll(bool on) {
  // The constructor gives every row an item in column 0, so item(r, 0) is never null here.
  for (int r = 0; r < grid_->rowCount(); ++r) grid_->item(r, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

QString TfrmExtraFields::SelectedText() const {
  QStringList picked;
  for (int r = 0; r < grid_->rowCount(); ++r)
    if (grid_->item(r, 0)->checkState() == Qt::Checked) picked << grid_->item(r, 1)->text();
  // Rows follow the box's order with blank entries dropped; when nothing is ticked the result is
  // an empty string.
  return picked.join(u',');
}

void TfrmExtraFields::accept() {
  if (cboCtrl) cboCtrl->setCurrentText(SelectedText());
  QDialog::accept();
}

void TfrmExtraFields::keyPressEvent(QKeyEvent* event) {
  // Only the tick column can change, and it has no cell editor: Enter always accepts.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void SelectValues(QComboBox* box, QWidget* owner) {
  if (!box) return;
  // The dialog lives on the stack and exec blocks until it closes; the box changes only through
  // accept, never on Cancel or Escape.
  TfrmExtraFields window(box, owner);
  window.exec();
}

}  // namespace zeb
