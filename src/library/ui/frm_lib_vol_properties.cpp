/*
 * Edits one row of the vol table. The constructor builds the form and loads the name, drive,
 * serial, volume label, type and notes for volId. OK stays disabled when the library is closed or
 * the row is not found. OK calls Save, and the dialog closes only when Save reports exactly one
 * updated row. NodeCaption formats the edited name with the lib_volumelabeling setting.
 */
#include "library/ui/frm_lib_vol_properties.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>

#include "app/base/event_log.h"
#include "app/base/settings.h"
#include "library/lib_db.h"

namespace zeb {

TfrmLIBVolProperties::TfrmLIBVolProperties(TdmLIB& lib, int volId, QWidget* parent)
    : QDialog(parent), lib_(lib), volId_(volId) {
  setObjectName(QStringLiteral("frmLIBVolProperties"));
  setWindowTitle(QStringLiteral("Volume properties"));
  auto* form = new QFormLayout(this);
  auto line = [&](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    return e;
  };
  edName_ = line("edName");
  edDrive_ = line("edDrive");
  edSerial_ = line("edSerial");
  edLabel_ = line("edLabel");
  cbType_ = new QComboBox(this);
  cbType_->setObjectName(QStringLiteral("cbType"));
  // The combo is editable, so a stored type outside the four listed still shows and is saved as
  // typed.
  cbType_->setEditable(true);
  cbType_->addItems({QStringLiteral("Fixed"), QStringLiteral("CD/DVD-ROM"), QStringLiteral("Network"),
                     QStringLiteral("Removable")});
  edOther_ = new QPlainTextEdit(this);
  edOther_->setObjectName(QStringLiteral("edOther"));
  form->addRow(QStringLiteral("Name"), edName_);
  form->addRow(QStringLiteral("Drive"), edDrive_);
  form->addRow(QStringLiteral("Serial"), edSerial_);
  form->addRow(QStringLiteral("Label"), edLabel_);
  form->addRow(QStringLiteral("Type"), cbType_);
  form->addRow(QStringLiteral("Notes"), edOther_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  btnOk_ = buttons->button(QDialogButtonBox::Ok);
  btnOk_->setObjectName(QStringLiteral("btnOk"));
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Save()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  QSqlQuery q(lib_.Db());
  q.prepare(QStringLiteral("SELECT name, drive, serial, volume, type, other FROM vol WHERE id=?"));
  q.addBindValue(volId_);
  // The row counts as existing only when the library is open, the query runs and a row comes back;
  // otherwise the fields stay empty.
  const bool exists = lib_.IsOpen() && q.exec() && q.next();
  btnOk_->setEnabled(exists);
  if (!exists) return;
  edName_->setText(q.value(0).toString());
  edDrive_->setText(q.value(1).toString());
  edSerial_->setText(q.value(2).toString());
  edLabel_->setText(q.value(3).toString());
  cbType_->setCurrentText(q.value(4).toString());
  edOther_->setPlainText(q.value(5).toString());
}

bool TfrmLIBVolProperties::Save() {
  QSqlQuery q(lib_.Db());
  q.prepare(QStringLiteral("UPDATE vol SET name=?, other=?, drive=?, serial=?, volume=?, type=? WHERE id=?"));
  // The bind order follows the UPDATE's placeholders, not the form's order. Null text is bound as
  // "" so the columns get empty text rather than NULL.
  for (const QString& v : {edName_->text(), edOther_->toPlainText(), edDrive_->text(), edSerial_->text(),
                           edLabel_->text(), cbType_->currentText()})
    q.addBindValue(v.isNull() ? QStringLiteral("") : v);
  q.addBindValue(volId_);
  if (!q.exec()) {
    Log(q.lastError().text(), edDrive_->text(), lkError);
    return false;
  }
  // When no row matched the id, false keeps the dialog open; a failed exec is logged with the
  // drive text.
  return q.numRowsAffected() == 1;
}

QString TfrmLIBVolProperties::NodeCaption() const {
  const QString form = gVars().lib_volumelabeling;
  // For example, the form "Vol %1" with the name "Music" gives "Vol Music"; a form without "%1"
  // gives the name alone.
  return form.contains(QLatin1String("%1")) ? form.arg(edName_->text()) : edName_->text();
}

}  // namespace zeb
