// The library page's property pages (track, album, artist) as the page drives them.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QSplitter>

#include "app/base/ini_file.h"
#include "app/base/settings.h"
#include "library/ui/frm_lib.h"
#include "library/ui/frm_lib_props.h"

namespace zeb {

void TfrmLIB::BuildPropPages(QHBoxLayout* bar) {
  props_ = new TfrmLIBProps(lib_, *this);
  split_->addWidget(props_);
  split_->setStretchFactor(2, 0);
  split_->setSizes({220, 560, 340});
  chkProps_ = new QCheckBox(QStringLiteral("Properties"));
  chkProps_->setObjectName(QStringLiteral("chkProps"));
  chkProps_->setToolTip(QStringLiteral("Show the track, album and artist pages beside the grid"));
  const bool visible = LibIni().ReadBool(QStringLiteral("main"), QStringLiteral("prop_vis"), true);
  chkProps_->setChecked(visible);
  props_->setVisible(visible);
  bar->addWidget(chkProps_);
  connect(chkProps_, &QCheckBox::toggled, this, [this](bool on) {
    LibIni().WriteBool(QStringLiteral("main"), QStringLiteral("prop_vis"), on);
    props_->setVisible(on);
    // Hidden pages do not follow the grid; shown again they catch up with the current row.
    if (on) props_->RefreshProps();
  });
  connect(this, &TfrmLIB::currentRowChanged, props_, [this](int row) {
    if (chkProps_->isChecked()) props_->ShowRow(row);
  });
}

void TfrmLIB::ResetPropDisplay() {
  if (props_) props_->ResetPropDisplay();
}

void TfrmLIB::RefreshProps() {
  if (props_) props_->RefreshProps();
}

IOnlineScriptTarget* TfrmLIB::PropsScriptTarget() const { return props_ ? props_->ScriptTarget() : nullptr; }

}  // namespace zeb
