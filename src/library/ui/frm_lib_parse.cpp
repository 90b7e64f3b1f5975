/*
 * Lists the fields from the saved TLibParseSettings, one row each. A row shows the field's caption
 * with a check box and its editable separator characters. Settings reads the grid back into a
 * TLibParseSettings. Start passes those settings to LibParseLists and records how many values were
 * stored. reject writes the settings, so ticks and separators edited here persist after closing.
 * busy_ blocks both Start and closing while a run is in progress.
 */
#include "library/ui/frm_lib_parse.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/base/messages.h"
#include "library/lib_fields.h"
#include "library/lib_jobs.h"
#include "library/ui/frm_lib_job_parts.h"

#include <algorithm>

namespace zeb {

namespace {

// The field's pos and column ride on the caption item under these custom roles, so Settings can
// rebuild each TLibParseField from the grid alone.
constexpr int rolePos = Qt::UserRole + 1;
constexpr int roleColumn = Qt::UserRole + 2;

}  // namespace

TfrmLIBParse::TfrmLIBParse(TdmLIB& lib, QWidget* parent) : QDialog(parent), lib_(lib) {
  setObjectName(QStringLiteral("frmLIBParse"));
  setWindowTitle(QStringLiteral("Parse lists"));
  showMessage = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Fill the value lists of the ticked fields from the library's values.\n"
                                              "Each value is split at every separator character."),
                               this));
  grdFields_ = new QTableWidget(0, 2, this);
  grdFields_->setObjectName(QStringLiteral("grdFields"));
  grdFields_->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Separators")});
  grdFields_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  grdFields_->verticalHeader()->hide();
  for (const TLibParseField& f : TLibParseSettings::Read().fields) {
    const int row = grdFields_->rowCount();
    grdFields_->insertRow(row);
    auto* item = new QTableWidgetItem(LibFieldCaption(f.pos));
    // The caption cell has no ItemIsEditable flag, so only its tick changes. The separators cell
    // keeps default flags and can be edited.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(f.checked ? Qt::Checked : Qt::Unchecked);
    item->setData(rolePos, f.pos);
    item->setData(roleColumn, f.column);
    grdFields_->setItem(row, 0, item);
    grdFields_->setItem(row, 1, new QTableWidgetItem(f.delims));
  }
  layout->addWidget(grdFields_, 1);
  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  layout->addWidget(lblStatus_);
  layout->addLayout(StartCloseButtons(this, &btnStart_, &btnClose_));
  connect(btnStart_, &QPushButton::clicked, this, &TfrmLIBParse::Start);
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::reject);
  resize(420, 320);
}

TLibParseSettings TfrmLIBParse::Settings() const {
  TLibParseSettings s;
  for (int row = 0; row < grdFields_->rowCount(); ++row) {
    TLibParseField f;
    f.pos = grdFields_->item(row, 0)->data(rolePos).toInt();
    f.column = grdFields_->item(row, 0)->data(roleColumn).toString();
    f.checked = grdFields_->item(row, 0)->checkState() == Qt::Checked;
    // A missing separators cell yields empty separators instead of a null dereference.
    f.delims = grdFields_->item(row, 1) ? grdFields_->item(row, 1)->text() : QString();
    s.fields.push_back(f);
  }
  return s;
}

void TfrmLIBParse::SetBusy(bool busy) {
  busy_ = busy;
  grdFields_->setEnabled(!busy);
  btnStart_->setEnabled(!busy);
  btnClose_->setEnabled(!busy);
}

bool TfrmLIBParse::Start() {
  if (busy_) return false;
  const TLibParseSettings s = Settings();
  const bool any = std::any_of(s.fields.begin(), s.fields.end(), [](const TLibParseField& f) { return f.checked; });
  // Reset before the checks, so ValuesStored reads 0 after a refused Start as well.
  stored_ = 0;
  if (!any) {
    showMessage(GetMsg(QStringLiteral("msgNODO")));
    return false;
  }
  const QString wait = GetMsg(QStringLiteral("msgWAIT"));
  lblStatus_->setText(wait);
  SetBusy(true);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QString error;
  // The progress callback appends each step's caption to the wait text and pumps events. It always
  // returns true, so the work is never cancelled.
  const bool ok = LibParseLists(
      lib_, s,
      [&](int, int, const QString& caption) {
        lblStatus_->setText(wait + QStringLiteral(" -> ") + caption);
        QApplication::processEvents();
        return true;
      },
      &error, &stored_);
  QApplication::restoreOverrideCursor();
  SetBusy(false);
  // The status keeps msgMTAGU on success; on failure it keeps the error, which is also shown as a
  // message.
  lblStatus_->setText(ok ? GetMsg(QStringLiteral("msgMTAGU")) : error);
  if (!ok) showMessage(error);
  return ok;
}

// Ignored while busy. Otherwise the current grid settings are written even if Start never ran.
void TfrmLIBParse::reject() {
  if (busy_) return;
  Settings().Write();
  QDialog::reject();
}

}  // namespace zeb
