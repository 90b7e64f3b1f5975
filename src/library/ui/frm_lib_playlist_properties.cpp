/*
 * Loads playlist plsId when constructed. If it is not found, OK stays disabled and the fields stay
 * empty. OK calls Save and closes only when Save succeeds, so a failed write keeps the dialog open
 * after its warning. The OK button also tracks the name: it is disabled while the trimmed name is
 * empty.
 */
#include "library/ui/frm_lib_playlist_properties.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "library/lib_playlists.h"

namespace zeb {

TfrmLIBPlaylistProperties::TfrmLIBPlaylistProperties(TdmLIB& lib, int plsId, QWidget* parent)
    : QDialog(parent), lib_(lib), plsId_(plsId) {
  setObjectName(QStringLiteral("frmLIBPlaylistProperties"));
  setWindowTitle(QStringLiteral("Playlist properties"));
  auto* form = new QFormLayout(this);
  edName_ = new QLineEdit(this);
  edName_->setObjectName(QStringLiteral("edName"));
  edOther_ = new QPlainTextEdit(this);
  edOther_->setObjectName(QStringLiteral("edOther"));
  form->addRow(QStringLiteral("Name"), edName_);
  form->addRow(QStringLiteral("Notes"), edOther_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  btnOk_ = buttons->button(QDialogButtonBox::Ok);
  btnOk_->setObjectName(QStringLiteral("btnOk"));
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Save()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Connected before the loaded name is set, so filling edName_ below runs this check too.
  connect(edName_, &QLineEdit::textChanged, this,
          [this](const QString& text) { btnOk_->setEnabled(found_ && !text.trimmed().isEmpty()); });

  TLibPlaylist p;
  found_ = LoadPlaylist(lib_, plsId_, &p);
  // Found is enough here; a loaded non-empty name then keeps OK enabled through textChanged.
  btnOk_->setEnabled(found_);
  if (!found_) return;
  edName_->setText(p.name);
  edOther_->setPlainText(p.other);
}

// Trimmed, while Save passes the untrimmed text on to SetPlaylistProperties.
QString TfrmLIBPlaylistProperties::Name() const { return edName_->text().trimmed(); }

bool TfrmLIBPlaylistProperties::Save() {
  QString error;
  // The error text comes from SetPlaylistProperties and is shown unchanged.
  if (SetPlaylistProperties(lib_, plsId_, edName_->text(), edOther_->toPlainText(), &error)) return true;
  QMessageBox::warning(this, windowTitle(), error);
  return false;
}

}  // namespace zeb
