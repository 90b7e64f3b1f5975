/*
 * Builds a dialog listing the Edit grid's columns in their current display order, each checked
 * when its header section is visible. Each item stores its logical column under kColumnRole, so
 * the list order and the header's logical order need not agree. The grid is changed only in
 * AcceptChoice, which writes the checks back to the header.
 */
#include "workbench/ui/column_chooser.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "workbench/ui/edit_grid.h"
#include "workbench/working_list.h"

namespace zeb {

namespace {
// Role one past Qt::UserRole, holding an item's logical column number.
constexpr int kColumnRole = Qt::UserRole + 1;
}

TfrmColumnChooser::TfrmColumnChooser(TEditGrid& grid, QWidget* parent) : QDialog(parent), grid_(grid) {
  setObjectName(QStringLiteral("frmColumnChooser"));
  setWindowTitle(tr("Columns"));
  list_ = new QListWidget(this);
  const QHeaderView* h = grid.horizontalHeader();
  // Visual positions are walked so the list shows the columns as the grid does; "#" is left out.
  for (int visual = 0; visual < h->count(); ++visual) {
    const int c = h->logicalIndex(visual);
    if (c < 0 || c == col::Number) continue;
    auto* item = new QListWidgetItem(ColumnCaption(c), list_);
    item->setData(kColumnRole, c);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // An item starts checked when its header section is visible.
    item->setCheckState(h->isSectionHidden(c) ? Qt::Unchecked : Qt::Checked);
  }
  auto* all = new QPushButton(tr("All"), this);
  auto* none = new QPushButton(tr("None"), this);
  auto* invert = new QPushButton(tr("Invert"), this);
  auto* accept = new QPushButton(tr("Accept"), this);
  accept->setObjectName(QStringLiteral("btnAccept"));
  accept->setDefault(true);
  connect(all, &QPushButton::clicked, this, &TfrmColumnChooser::SelectAll);
  connect(none, &QPushButton::clicked, this, &TfrmColumnChooser::SelectNone);
  connect(invert, &QPushButton::clicked, this, &TfrmColumnChooser::Invert);
  connect(accept, &QPushButton::clicked, this, &TfrmColumnChooser::AcceptChoice);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(all);
  buttons->addWidget(none);
  buttons->addWidget(invert);
  buttons->addStretch(1);
  buttons->addWidget(accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(buttons);
}

void TfrmColumnChooser::SetAll(int mode) {
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    // Mode 2 flips each check, 1 sets all and 0 clears all.
    const bool on = mode == 2 ? item->checkState() != Qt::Checked : mode == 1;
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

void TfrmColumnChooser::SelectAll() { SetAll(1); }
void TfrmColumnChooser::SelectNone() { SetAll(0); }
void TfrmColumnChooser::Invert() { SetAll(2); }

bool TfrmColumnChooser::AcceptChoice() {
  bool any = false;
  // At least one checked column is needed before the header is touched.
  for (int i = 0; i < list_->count(); ++i) any = any || list_->item(i)->checkState() == Qt::Checked;
  if (!any) return false;
  QHeaderView* h = grid_.horizontalHeader();
  // Every section is shown first and then the unchecked ones hidden, so columns not in the list,
  // such as "#", end visible.
  for (int c = 0; c < h->count(); ++c) h->setSectionHidden(c, false);
  for (int i = 0; i < list_->count(); ++i) {
    const QListWidgetItem* item = list_->item(i);
    if (item->checkState() != Qt::Checked) h->setSectionHidden(item->data(kColumnRole).toInt(), true);
  }
  // These two rules override the checks: the colour-flag column is hidden even when checked.
  h->setSectionHidden(col::ClrFlg, true);
  h->setSectionHidden(col::Number, false);
  accept();
  return true;
}

void TfrmColumnChooser::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter goes through the same check as the button; with nothing checked the dialog stays open.
    AcceptChoice();
    return;
  }
  QDialog::keyPressEvent(event);  // Esc rejects
}

}  // namespace zeb
