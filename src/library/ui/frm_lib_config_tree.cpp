/*
 * Edits the tree view definitions read from the ini file: the upper table lists views (active,
 * name, icon) and the lower one the levels of the current view. defs_ holds the data and shown_
 * the index whose levels are displayed. StoreLevels copies the level table into defs_[shown_]
 * before the shown view changes, then ShowLevels loads the new one. On OK, Views copies the view
 * table into defs_, WriteTreeViewDefs writes them, and the geometry is saved. A failed write keeps
 * the dialog open.
 */
#include "library/ui/frm_lib_config_tree.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/base/ini_file.h"
#include "library/lib_fields.h"

namespace zeb {

namespace {

// The item is checkable and selectable but leaves out ItemIsEditable, so the Active cell's text
// cannot be edited.
QTableWidgetItem* Check(bool on) {
  auto* item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return item;
}

}  // namespace

TfrmLIBConfigTree::TfrmLIBConfigTree(TIniFile& ini, QWidget* parent) : QDialog(parent), ini_(ini) {
  setObjectName(QStringLiteral("frmLIBConfigTree"));
  setWindowTitle(QStringLiteral("Configure Tree"));
  defs_ = ReadTreeViewDefs(ini_);
  auto* layout = new QVBoxLayout(this);
  views_ = new QTableWidget(0, 3);
  views_->setObjectName(QStringLiteral("grdViews"));
  views_->setHorizontalHeaderLabels({QStringLiteral("Active"), QStringLiteral("Name"), QStringLiteral("Icon")});
  views_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  views_->verticalHeader()->hide();
  views_->setSelectionBehavior(QAbstractItemView::SelectRows);
  for (const TLibTreeViewDef& d : defs_) {
    const int row = views_->rowCount();
    views_->insertRow(row);
    views_->setItem(row, 0, Check(d.active));
    views_->setItem(row, 1, new QTableWidgetItem(d.name));
    views_->setItem(row, 2, new QTableWidgetItem(QString::number(d.image)));
  }
  layout->addWidget(views_);
  auto* viewButtons = new QHBoxLayout;
  // Creates a button with auto-default off (Enter does not press it) and connects it to any
  // callable slot.
  auto button = [this](QHBoxLayout* box, const char* name, const QString& text, auto slot) {
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    box->addWidget(b);
    return b;
  };
  button(viewButtons, "btnAddView", QStringLiteral("Add view"), [this] { AddView(QStringLiteral("New view")); });
  // Levels are stored before the view is removed. shown_ is then set to -1, so the row change that
  // removeRow signals stores nothing, and the deleted view's levels never land in the view that
  // moves into its index.
  button(viewButtons, "btnDeleteView", QStringLiteral("Delete view"), [this] {
    const int row = views_->currentRow();
    if (row < 0) return;
    StoreLevels();
    shown_ = -1;
    defs_.erase(defs_.begin() + row);
    views_->removeRow(row);
    ShowLevels();
  });
  viewButtons->addStretch(1);
  layout->addLayout(viewButtons);

  levels_ = new QTableWidget(0, 2);
  levels_->setObjectName(QStringLiteral("grdLevels"));
  levels_->setHorizontalHeaderLabels({QStringLiteral("Level"), QStringLiteral("Icon")});
  levels_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  levels_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(levels_);
  auto* levelButtons = new QHBoxLayout;
  button(levelButtons, "btnAddLevel", QStringLiteral("Add level"), [this] { AddLevel(); });
  button(levelButtons, "btnDeleteLevel", QStringLiteral("Delete level"), [this] {
    // Level deletions stay in the table only; they reach defs_ at the next StoreLevels.
    if (levels_->currentRow() >= 0) levels_->removeRow(levels_->currentRow());
  });
  button(levelButtons, "btnLevelUp", QStringLiteral("Up"), [this] { MoveLevel(-1); });
  button(levelButtons, "btnLevelDown", QStringLiteral("Down"), [this] { MoveLevel(1); });
  // The button's slot does nothing; clicking it opens the attached field menu.
  QPushButton* fields = button(levelButtons, "btnFields", QStringLiteral("Fields"), [] {});
  auto* fieldMenu = new QMenu(fields);
  // Only fields for which GetTag4Tree is true are offered. Each menu action appends that field's
  // %column% to the current level.
  for (int f = 0; f < kLibFieldCount; ++f) {
    if (!GetTag4Tree(f)) continue;
    const QString column = QString::fromLatin1(LibFieldCatalogue()[std::size_t(f)].column);
    fieldMenu->addAction(LibFieldCaption(f), this, [this, column] { AppendField(column); });
  }
  fields->setMenu(fieldMenu);
  levelButtons->addStretch(1);
  layout->addLayout(levelButtons);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(box);
  // Order matters: StoreLevels still sees the previous shown_, and ShowLevels then moves shown_ to
  // the new current row.
  connect(views_, &QTableWidget::currentCellChanged, this, [this] {
    StoreLevels();
    ShowLevels();
  });
  if (!defs_.empty()) views_->setCurrentCell(0, 1);
  const QByteArray geometry = ini_.ReadString(QStringLiteral("tree_config"), QStringLiteral("geometry"), QString()).toLatin1();
  // The geometry is stored as Base64 text; when none is stored, a default size is used.
  if (!geometry.isEmpty()) restoreGeometry(QByteArray::fromBase64(geometry));
  else resize(560, 480);
}

void TfrmLIBConfigTree::AddView(const QString& name) {
  StoreLevels();
  TLibTreeViewDef d;
  d.name = name;
  d.active = true;
  defs_.push_back(d);
  const int row = views_->rowCount();
  views_->insertRow(row);
  views_->setItem(row, 0, Check(true));
  views_->setItem(row, 1, new QTableWidgetItem(name));
  // The new view's icon cell is "-1", and Views reads it back as image -1.
  views_->setItem(row, 2, new QTableWidgetItem(QStringLiteral("-1")));
  views_->setCurrentCell(row, 1);
}

void TfrmLIBConfigTree::AddLevel(const QString& tpl) {
  // Levels can only be added while a view is shown.
  if (shown_ < 0) return;
  const int row = levels_->rowCount();
  levels_->insertRow(row);
  levels_->setItem(row, 0, new QTableWidgetItem(tpl));
  levels_->setItem(row, 1, new QTableWidgetItem(QStringLiteral("-1")));
  levels_->setCurrentCell(row, 0);
}

void TfrmLIBConfigTree::AppendField(const QString& column) {
  if (shown_ < 0) return;
  if (levels_->currentRow() < 0) AddLevel();
  QTableWidgetItem* item = levels_->item(levels_->currentRow(), 0);
  // Example: level text "A" with column "year" becomes "A %year%". An empty level becomes "
  // %year%", which is trimmed to "%year%".
  item->setText((item->text() + QStringLiteral(" %") + column + u'%').trimmed());
}

// Example: row 2 with delta -1 swaps rows 2 and 1. A move above the top or below the bottom does
// nothing.
void TfrmLIBConfigTree::MoveLevel(int delta) {
  const int row = levels_->currentRow();
  const int to = row + delta;
  if (row < 0 || to < 0 || to >= levels_->rowCount()) return;
  for (int c = 0; c < 2; ++c) {
    // takeItem passes ownership out of the table, so both cells can be swapped without either one
    // being deleted.
    QTableWidgetItem* a = levels_->takeItem(row, c);
    QTableWidgetItem* b = levels_->takeItem(to, c);
    levels_->setItem(row, c, b);
    levels_->setItem(to, c, a);
  }
  levels_->setCurrentCell(to, 0);
}

// The shown view's fields and images are replaced wholesale by the table's trimmed texts, one pair
// per row.
void TfrmLIBConfigTree::StoreLevels() {
  if (shown_ < 0 || std::size_t(shown_) >= defs_.size()) return;
  TLibTreeViewDef& d = defs_[std::size_t(shown_)];
  d.fields.clear();
  d.images.clear();
  for (int r = 0; r < levels_->rowCount(); ++r) {
    d.fields << levels_->item(r, 0)->text().trimmed();
    d.images << levels_->item(r, 1)->text().trimmed();
  }
}

void TfrmLIBConfigTree::ShowLevels() {
  shown_ = views_->currentRow();
  levels_->setRowCount(0);
  if (shown_ < 0 || std::size_t(shown_) >= defs_.size()) return;
  const TLibTreeViewDef& d = defs_[std::size_t(shown_)];
  for (qsizetype i = 0; i < d.fields.size(); ++i) {
    levels_->insertRow(int(i));
    levels_->setItem(int(i), 0, new QTableWidgetItem(d.fields[i]));
    // A level with no stored icon is shown with "-1".
    levels_->setItem(int(i), 1, new QTableWidgetItem(i < d.images.size() ? d.images[i] : QStringLiteral("-1")));
  }
}

// Copies the view table into defs_ and returns a copy. An icon cell that is not a number is stored
// as -1.
std::vector<TLibTreeViewDef> TfrmLIBConfigTree::Views() {
  StoreLevels();
  for (int r = 0; r < views_->rowCount() && std::size_t(r) < defs_.size(); ++r) {
    defs_[std::size_t(r)].active = views_->item(r, 0)->checkState() == Qt::Checked;
    defs_[std::size_t(r)].name = views_->item(r, 1)->text().trimmed();
    bool ok = false;
    const int image = views_->item(r, 2)->text().toInt(&ok);
    defs_[std::size_t(r)].image = ok ? image : -1;
  }
  return defs_;
}

// A failed write shows the error and leaves the dialog open. The geometry is saved only after a
// successful write.
void TfrmLIBConfigTree::accept() {
  QString error;
  if (!WriteTreeViewDefs(ini_, Views(), &error)) {
    QMessageBox::warning(this, windowTitle(), error);
    return;
  }
  ini_.WriteString(QStringLiteral("tree_config"), QStringLiteral("geometry"), QString::fromLatin1(saveGeometry().toBase64()));
  QDialog::accept();
}

}  // namespace zeb
