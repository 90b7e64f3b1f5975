/*
 * Two dialogs for saved library queries. TfrmLIBQueryBuild shows only the lines marked "ask" that
 * have a non-blank field, lets the user enter their values, converts each back with
 * ParseQueryField4Save and stores them with StoreQueryValues on OK. TfrmLIBQuery edits a whole
 * query in a grid of rows, each with an ask check, parenthesis columns, field, operator and
 * logical combos, and a value. Current() rebuilds a TSavedQuery from that grid, and SaveQuery
 * checks the parentheses and the name before inserting or replacing the record.
 */
#include "library/ui/frm_lib_query.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/base/messages.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"

namespace zeb {

namespace {

// Turns a line's stored value into display text for its field; for yes/no fields, *yes receives
// the flag.
QString ShownValue(const TQueryLine& l, bool* yes) {
  return TdmLIB::ParseQueryField4Load(GetFieldPosFromName(l.field_name), l.value, yes, l.operator_);
}

// Not editable by typing: the value dialog's field and operator columns, and the builder's
// parenthesis columns, which change only through the "+(", "-(", "+)", "-)" buttons.
QTableWidgetItem* ReadOnly(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

// ---- value dialog ------------------------------------------------------------------------------------

TfrmLIBQueryBuild::TfrmLIBQueryBuild(TdmLIB& lib, TSavedQuery& query, QWidget* parent)
    : QDialog(parent), lib_(lib), query_(query) {
  setObjectName(QStringLiteral("frmLIBQueryBuild"));
  setWindowTitle(QStringLiteral("Query values"));
  auto* layout = new QVBoxLayout(this);
  grid_ = new QTableWidget(0, 3);
  grid_->setObjectName(QStringLiteral("grdValues"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Operator"), QStringLiteral("Value")});
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->verticalHeader()->hide();
  for (std::size_t i = 0; i < query_.lines.size(); ++i) {
    const TQueryLine& l = query_.lines[i];
    if (!l.ask || l.field_name.trimmed().isEmpty()) continue;
    const int row = grid_->rowCount();
    grid_->insertRow(row);
    rows_.push_back(i);
    grid_->setItem(row, 0, ReadOnly(GetLabelFromField(l.field_name)));
    grid_->setItem(row, 1, ReadOnly(l.operator_));
    bool yes = false;
    const QString shown = ShownValue(l, &yes);
    auto* value = new QTableWidgetItem;
    // Yes/no fields get a checkbox and no text; accept() reads checkState for them.
    if (GetTag4Edit(GetFieldPosFromName(l.field_name)) == lfkYesNo) {
      value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
      value->setCheckState(yes ? Qt::Checked : Qt::Unchecked);
    } else {
      value->setText(shown);
    }
    grid_->setItem(row, 2, value);
  }
  layout->addWidget(grid_);
  chkSame_ = new QCheckBox(QStringLiteral("Same value for all fields"));
  chkSame_->setObjectName(QStringLiteral("chkSame"));
  layout->addWidget(chkSame_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->setObjectName(QStringLiteral("bbValues"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // itemChanged also fires on a check-state change, but CopyToAll copies only text, so checkbox
  // rows are never copied.
  connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == 2 && chkSame_->isChecked()) CopyToAll(item->row());
  });
  resize(520, 260);
}

// Copies only between compatible kinds: text and look-up fields to each other, dates to dates, and
// numbers to numbers through toInt, so "7" stays "7" while "7a" becomes "0". Yes/no rows are never
// touched.
void TfrmLIBQueryBuild::CopyToAll(int row) {
  const int kind = GetTag4Edit(GetFieldPosFromName(query_.lines[rows_[std::size_t(row)]].field_name));
  const QString text = grid_->item(row, 2)->text();
  // Blocks signals so the setText calls below do not fire itemChanged and re-enter CopyToAll for
  // every row.
  const QSignalBlocker block(grid_);
  for (int r = 0; r < grid_->rowCount(); ++r) {
    if (r == row) continue;
    const int k = GetTag4Edit(GetFieldPosFromName(query_.lines[rows_[std::size_t(r)]].field_name));
    const bool textLike = (k == lfkText || k == lfkLookup) && (kind == lfkText || kind == lfkLookup);
    if (textLike || (k == lfkDate && kind == lfkDate)) grid_->item(r, 2)->setText(text);
    if (k == lfkNumber && kind == lfkNumber) grid_->item(r, 2)->setText(QString::number(text.toInt()));
  }
}

// Writes each row back to its query line through rows_ before storing the values; the caller's
// query keeps the new values after the dialog closes.
void TfrmLIBQueryBuild::accept() {
  for (int r = 0; r < grid_->rowCount(); ++r) {
    TQueryLine& l = query_.lines[rows_[std::size_t(r)]];
    const QTableWidgetItem* item = grid_->item(r, 2);
    l.value = TdmLIB::ParseQueryField4Save(GetFieldPosFromName(l.field_name), item->text(),
                                           item->checkState() == Qt::Checked, l.operator_);
  }
  StoreQueryValues(lib_, query_.lines);
  QDialog::accept();
}

// Applies the same filter as the constructor; with no line to ask, it returns true at once so the
// caller can run the query. Cancel returns false.
bool TfrmLIBQueryBuild::AskValues(TdmLIB& lib, TSavedQuery& query, QWidget* parent) {
  const bool asks = std::any_of(query.lines.begin(), query.lines.end(),
                                [](const TQueryLine& l) { return l.ask && !l.field_name.trimmed().isEmpty(); });
  if (!asks) return true;
  TfrmLIBQueryBuild dialog(lib, query, parent);
  return dialog.exec() == QDialog::Accepted;
}

// ---- query builder -----------------------------------------------------------------------------------

namespace {

// Column indexes of the builder grid, in the same order as the header labels.
enum { colAsk, colLeft, colField, colOperator, colValue, colRight, colLogical };

// Captions of the fields that are visible and have a caption, in catalogue order; they fill the
// field combos and pick the default field for a new row.
QStringList FieldCaptions() {
  QStringList captions;
  for (int i = 0; i < kLibFieldCount; ++i)
    if (GetTag4Visible(i) && !LibFieldCaption(i).isEmpty()) captions << LibFieldCaption(i);
  return captions;
}

}  // namespace

TfrmLIBQuery::TfrmLIBQuery(TdmLIB& lib, int iQryID, QWidget* parent) : QDialog(parent), lib_(lib), id_(iQryID) {
  setObjectName(QStringLiteral("frmLIBQuery"));
  setWindowTitle(QStringLiteral("Query builder"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Name")));
  edName_ = new QLineEdit;
  edName_->setObjectName(QStringLiteral("edQueryName"));
  top->addWidget(edName_, 1);
  chkGrid_ = new QCheckBox(QStringLiteral("Available at grid"));
  chkGrid_->setObjectName(QStringLiteral("chkGrid"));
  chkTree_ = new QCheckBox(QStringLiteral("Available at treeview"));
  chkTree_->setObjectName(QStringLiteral("chkTree"));
  chkLimit_ = new QCheckBox(QStringLiteral("Limit results"));
  chkLimit_->setObjectName(QStringLiteral("chkLimit"));
  spTop_ = new QSpinBox;
  spTop_->setObjectName(QStringLiteral("spTop"));
  spTop_->setRange(1, 1000000);
  spTop_->setValue(25);
  chkRandom_ = new QCheckBox(QStringLiteral("Random"));
  chkRandom_->setObjectName(QStringLiteral("chkRandom"));
  for (QWidget* w : {static_cast<QWidget*>(chkGrid_), static_cast<QWidget*>(chkTree_), static_cast<QWidget*>(chkLimit_),
                     static_cast<QWidget*>(spTop_), static_cast<QWidget*>(chkRandom_)})
    top->addWidget(w);
  layout->addLayout(top);
  connect(chkLimit_, &QCheckBox::toggled, this, &TfrmLIBQuery::LimitToggled);

  grid_ = new QTableWidget(0, 7);
  grid_->setObjectName(QStringLiteral("grdQuery"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("Ask"), QStringLiteral("("), QStringLiteral("Field"),
                                    QStringLiteral("Operator"), QStringLiteral("Value"), QStringLiteral(")"),
                                    QStringLiteral("Logical")});
  grid_->horizontalHeader()->setSectionResizeMode(colValue, QHeaderView::Stretch);
  grid_->verticalHeader()->hide();
  layout->addWidget(grid_, 1);

  auto* buttons = new QHBoxLayout;
  // Sets autoDefault to false so that no button becomes the dialog's default and Enter does not
  // press it.
  auto button = [&](const char* name, const QString& text, auto slot) {
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    buttons->addWidget(b);
    return b;
  };
  button("btnAdd", QStringLiteral("Add"), [this] {
    TQueryLine l;
    // A new row gets the first listed caption mapped back to its column name, with "=" as
    // operator; this needs at least one visible field.
    l.field_name = QString::fromLatin1(LibFieldCatalogue()[std::size_t(GetFieldFromLabel(FieldCaptions().first()))].column);
    l.operator_ = QStringLiteral("=");
    AddRow(l);
  });
  button("btnDelete", QStringLiteral("Delete"), [this] {
    if (grid_->currentRow() >= 0) grid_->removeRow(grid_->currentRow());
  });
  button("btnClear", QStringLiteral("Clear"), [this] { grid_->setRowCount(0); });
  button("btnLeftPlus", QStringLiteral("+("), [this] { ShiftPar(colLeft, 1); });
  button("btnLeftMinus", QStringLiteral("-("), [this] { ShiftPar(colLeft, -1); });
  button("btnRightPlus", QStringLiteral("+)"), [this] { ShiftPar(colRight, 1); });
  button("btnRightMinus", QStringLiteral("-)"), [this] { ShiftPar(colRight, -1); });
  button("btnLookUp", QStringLiteral("Look-up..."), [this] { LookUp(); });
  buttons->addStretch(1);
  button("btnSave", QStringLiteral("Save"), [this] {
    if (SaveQuery(false)) accept();
  });
  button("btnSaveAs", QStringLiteral("Save as..."), [this] {
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Save as..."), QStringLiteral("Enter new name"),
                                               QLineEdit::Normal, edName_->text(), &ok);
    // Cancelling the name prompt leaves the builder open; the name is applied only inside
    // SaveQuery.
    if (ok && SaveQuery(true, name)) accept();
  });
  button("btnClose", QStringLiteral("Close"), [this] { reject(); });
  layout->addLayout(buttons);

  TSavedQuery q;
  // When the id is negative or the query cannot be loaded, id_ becomes -1 and the dialog starts
  // empty.
  if (id_ >= 0 && LoadSavedQuery(lib_, id_, &q)) {
    edName_->setText(q.name);
    chkLimit_->setChecked(q.is_limit);
    chkGrid_->setChecked(q.is_grid);
    chkTree_->setChecked(q.is_tree);
    // A stored top-n below 1 is shown as 1, the spin box's minimum.
    spTop_->setValue(std::max(1, q.topn));
    chkRandom_->setChecked(q.is_random);
    for (const TQueryLine& l : q.lines) AddRow(l);
  } else {
    id_ = -1;
  }
  // Called directly because setChecked emits toggled only on a change, so an unchecked query would
  // never set the controls' initial state.
  LimitToggled(chkLimit_->isChecked());
  resize(860, 360);
}

// A limited query cannot be offered at the grid or the tree view; Random applies only to a limit
// and is cleared when the limit is turned off.
void TfrmLIBQuery::LimitToggled(bool on) {
  chkGrid_->setEnabled(!on);
  chkTree_->setEnabled(!on);
  spTop_->setEnabled(on);
  chkRandom_->setEnabled(on);
  if (!on) chkRandom_->setChecked(false);
}

void TfrmLIBQuery::AddRow(const TQueryLine& line) {
  const int row = grid_->rowCount();
  grid_->insertRow(row);
  auto* ask = new QTableWidgetItem;
  ask->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
  ask->setCheckState(line.ask ? Qt::Checked : Qt::Unchecked);
  grid_->setItem(row, colAsk, ask);
  grid_->setItem(row, colLeft, ReadOnly(line.left_par.trimmed()));
  grid_->setItem(row, colRight, ReadOnly(line.right_par.trimmed()));
  auto* field = new QComboBox;
  field->addItems(FieldCaptions());
  field->setCurrentText(GetLabelFromField(line.field_name));
  grid_->setCellWidget(row, colField, field);
  auto* op = new QComboBox;
  // The operators offered depend on the line's field.
  op->addItems(QueryOperatorsFor(GetFieldPosFromName(line.field_name)));
  op->setCurrentText(line.operator_);
  grid_->setCellWidget(row, colOperator, op);
  bool yes = false;
  const QString shown = ShownValue(line, &yes);
  // Yes/no values are shown as "True" or "False"; Current() reads them back with a
  // case-insensitive comparison to "true".
  auto* value = new QTableWidgetItem(GetTag4Edit(GetFieldPosFromName(line.field_name)) == lfkYesNo
                                         ? (yes ? QStringLiteral("True") : QStringLiteral("False"))
                                         : shown);
  grid_->setItem(row, colValue, value);
  auto* logical = new QComboBox;
  logical->addItems({QStringLiteral("AND"), QStringLiteral("OR")});
  // An empty logical shows as AND; a lower-case stored value is uppercased to match the combo's
  // items.
  logical->setCurrentText(line.logical.isEmpty() ? QStringLiteral("AND") : line.logical.toUpper());
  grid_->setCellWidget(row, colLogical, logical);
  // The row is found by searching for its combo at the time of the change, because deleting an
  // earlier row shifts the row numbers and a captured index would go stale.
  connect(field, &QComboBox::currentTextChanged, this, [this, field] {
    for (int r = 0; r < grid_->rowCount(); ++r)
      if (grid_->cellWidget(r, colField) == field) FieldChanged(r);
  });
}

// Reloads the operators for the new field and keeps the previous one if it is still offered. The
// value is then fitted to the new kind: yes/no becomes "True"; a number field with text such as
// "abc" gets "0" and "="; a date field with non-ISO text gets today's date and "=". Text fields
// keep their value.
void TfrmLIBQuery::FieldChanged(int row) {
  const int fld = GetFieldFromLabel(static_cast<QComboBox*>(grid_->cellWidget(row, colField))->currentText());
  auto* op = static_cast<QComboBox*>(grid_->cellWidget(row, colOperator));
  const QString before = op->currentText();
  op->clear();
  op->addItems(QueryOperatorsFor(fld));
  if (op->findText(before) >= 0) op->setCurrentText(before);
  QTableWidgetItem* value = grid_->item(row, colValue);
  switch (GetTag4Edit(fld)) {
    case lfkYesNo:
      value->setText(QStringLiteral("True"));
      break;
    case lfkNumber: {
      bool ok = false;
      value->text().toInt(&ok);
      if (!ok) {
        op->setCurrentText(QStringLiteral("="));
        value->setText(QStringLiteral("0"));
      }
      break;
    }
    case lfkDate:
      if (!QDate::fromString(value->text(), Qt::ISODate).isValid()) {
        op->setCurrentText(QStringLiteral("="));
        value->setText(QDate::currentDate().toString(Qt::ISODate));
      }
      break;
    default:
      break;
  }
}

// Adds one bracket, or removes the last one: "((" with -1 becomes "(", and an empty cell stays
// empty.
void TfrmLIBQuery::ShiftPar(int column, int delta) {
  const int row = grid_->currentRow();
  if (row < 0) return;
  QString s = grid_->item(row, column)->text();
  if (delta > 0) s += column == colLeft ? u'(' : u')';
  else if (!s.isEmpty()) s.chop(1);
  grid_->item(row, column)->setText(s);
}

void TfrmLIBQuery::LookUp() {
  const int row = grid_->currentRow();
  if (row < 0) return;
  const int fld = GetFieldFromLabel(static_cast<QComboBox*>(grid_->cellWidget(row, colField))->currentText());
  if (fld < 0) return;
  const QStringList values = LookUpValues(lib_, QString::fromLatin1(LibFieldCatalogue()[std::size_t(fld)].column));
  if (values.isEmpty()) return;
  bool ok = false;
  const QString picked = QInputDialog::getItem(this, QStringLiteral("Look-up"), LibFieldCaption(fld), values, 0, false, &ok);
  if (!ok) return;
  const QString op = static_cast<QComboBox*>(grid_->cellWidget(row, colOperator))->currentText();
  QTableWidgetItem* value = grid_->item(row, colValue);
  // For IN and CONTAINS operators, the pick is appended after a comma ("a" plus "b" gives "a,b");
  // otherwise it replaces the value.
  const bool several = op == QLatin1String("IN") || op.startsWith(QLatin1String("CONTAINS"));
  value->setText(several && !value->text().isEmpty() ? value->text() + u',' + picked : picked);
}

// Rows whose caption maps to no field are dropped; each value is converted back with the yes flag
// taken from its text.
TSavedQuery TfrmLIBQuery::Current() const {
  TSavedQuery q;
  q.id = id_;
  q.name = edName_->text().trimmed();
  q.is_limit = chkLimit_->isChecked();
  q.is_grid = chkGrid_->isChecked();
  q.is_tree = chkTree_->isChecked();
  q.is_random = chkRandom_->isChecked();
  q.topn = spTop_->value();
  for (int r = 0; r < grid_->rowCount(); ++r) {
    const int fld = GetFieldFromLabel(static_cast<QComboBox*>(grid_->cellWidget(r, colField))->currentText());
    if (fld < 0) continue;
    TQueryLine l;
    l.ask = grid_->item(r, colAsk)->checkState() == Qt::Checked;
    l.left_par = grid_->item(r, colLeft)->text();
    l.right_par = grid_->item(r, colRight)->text();
    l.field_name = QString::fromLatin1(LibFieldCatalogue()[std::size_t(fld)].column);
    l.operator_ = static_cast<QComboBox*>(grid_->cellWidget(r, colOperator))->currentText();
    const QString shown = grid_->item(r, colValue)->text();
    l.value = TdmLIB::ParseQueryField4Save(fld, shown, shown.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0,
                                           l.operator_);
    l.logical = static_cast<QComboBox*>(grid_->cellWidget(r, colLogical))->currentText();
    q.lines.push_back(l);
  }
  return q;
}

// Checks that the parentheses balance, then that the name is not empty. Save as inserts a new
// record under the new name; Save replaces the record id_. On success, id_ takes the returned id
// so a later Save replaces that record, and bUpdated tells the caller that something was saved.
bool TfrmLIBQuery::SaveQuery(bool saveAs, const QString& newName) {
  TSavedQuery q = Current();
  if (!QueryParenthesesBalance(q.lines)) {
    QMessageBox::warning(this, windowTitle(), QStringLiteral("Check parenthesis!!"));
    return false;
  }
  if (saveAs) q.name = newName.trimmed();
  if (q.name.isEmpty()) {
    QMessageBox::warning(this, windowTitle(), GetMsg(QStringLiteral("msgNODESC")));
    return false;
  }
  QString error;
  const int id = saveAs ? InsertSavedQuery(lib_, q, &error) : ReplaceSavedQuery(lib_, id_, q, &error);
  if (id < 0) {
    QMessageBox::warning(this, windowTitle(), error);
    return false;
  }
  id_ = id;
  edName_->setText(q.name);
  bUpdated = true;
  return true;
}

}  // namespace zeb
