// The library page's property pages (track, album, artist) as the page drives them.
#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "library/ui/frm_lib.h"
#include "library/ui/frm_lib_props.h"
#include "online/ui/web_source.h"

namespace zeb {

// The properties pane sits in a scroll area as the splitter's third widget, so the pages scroll
// instead of widening the splitter. The checkbox shows or hides the pane, and the web button is
// inserted just before the checkbox. The order matters: props_ must exist before webPage is set,
// and chkProps_ must already be in the bar before btnOnline_ is inserted at its index.
void TfrmLIB::BuildPropPages(QHBoxLayout* bar) {
  props_ = new TfrmLIBProps(lib_, *this);
  // The pages scroll rather than forcing their width on the splitter.
  propsScroll_ = new QScrollArea;
  propsScroll_->setObjectName(QStringLiteral("frLibPropsScroll"));
  propsScroll_->setWidget(props_);
  propsScroll_->setWidgetResizable(true);
  propsScroll_->setFrameShape(QFrame::NoFrame);
  propsScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  split_->addWidget(propsScroll_);
  // Index 2 is the properties pane; a stretch factor of 0 keeps it from taking extra width when
  // the window grows.
  split_->setStretchFactor(2, 0);
  // The stored width is kept within 120..2000, so a stored 50 becomes 120 and 5000 becomes 2000;
  // with nothing stored, the width is 420.
  const int width = std::clamp(LibIni().ReadInteger(QStringLiteral("main"), QStringLiteral("propwidth"), 420), 120, 2000);
  split_->setSizes({200, 440, width});
  connect(split_, &QSplitter::splitterMoved, this, [this] {
    // The width is saved only while the pane is visible, because a hidden splitter widget reports
    // a size of 0, which would overwrite the stored width.
    if (propsScroll_->isVisible())
      LibIni().WriteInteger(QStringLiteral("main"), QStringLiteral("propwidth"), split_->sizes().value(2));
  });
  chkProps_ = new QCheckBox(QStringLiteral("Properties"));
  chkProps_->setObjectName(QStringLiteral("chkProps"));
  chkProps_->setToolTip(QStringLiteral("Show the track, album and artist pages beside the grid"));
  const bool visible = LibIni().ReadBool(QStringLiteral("main"), QStringLiteral("prop_vis"), true);
  chkProps_->setChecked(visible);
  propsScroll_->setVisible(visible);
  bar->addWidget(chkProps_);
  connect(chkProps_, &QCheckBox::toggled, this, [this](bool on) {
    LibIni().WriteBool(QStringLiteral("main"), QStringLiteral("prop_vis"), on);
    propsScroll_->setVisible(on);
    // Hidden pages do not follow the grid; shown again they catch up with the current row.
    if (on) props_->RefreshProps();
  });
  // The pages follow the grid only while the checkbox is on; while it is off, row changes are
  // ignored until RefreshProps catches up.
  connect(this, &TfrmLIB::currentRowChanged, props_, [this](int row) {
    if (chkProps_->isChecked()) props_->ShowRow(row);
  });

  // The web view above the grid: the custom web source's page, searching for the row's artist or
  // album; its "Grab..." fills the pages beside the grid.
  btnOnline_ = new QToolButton;
  btnOnline_->setObjectName(QStringLiteral("btnLibOnline"));
  btnOnline_->setText(QStringLiteral("Web"));
  btnOnline_->setToolTip(QStringLiteral("Show the web page above the grid; its menu searches for the row's artist or album"));
  btnOnline_->setCheckable(true);
  btnOnline_->setPopupMode(QToolButton::MenuButtonPopup);
  auto* menu = new QMenu(btnOnline_);
  // ShowWebPage(true) runs first so that web_ exists before Search is called; with no current row,
  // the search text is empty.
  const auto searchFor = [this](const QString& key, const QString& column) {
    ShowWebPage(true);
    const int row = CurrentRow();
    web_->Search(key, row >= 0 ? model_->Value(row, column).toString() : QString());
  };
  menu->addAction(QStringLiteral("Search artist"), this, [searchFor] { searchFor(QStringLiteral("ARTIST"), QStringLiteral("art.name")); })
      ->setObjectName(QStringLiteral("miLibWebArtist"));
  menu->addAction(QStringLiteral("Search album"), this, [searchFor] { searchFor(QStringLiteral("ALBUM"), QStringLiteral("alb.name")); })
      ->setObjectName(QStringLiteral("miLibWebAlbum"));
  btnOnline_->setMenu(menu);
  bar->insertWidget(bar->indexOf(chkProps_), btnOnline_);
  connect(btnOnline_, &QToolButton::toggled, this, [this](bool on) {
    LibIni().WriteBool(QStringLiteral("main"), QStringLiteral("online-down"), on);
    ShowWebPage(on);
  });
  // The lambda reads web_ each time it is called, so the pages see a web page made later; it
  // returns null until the page is first shown.
  props_->webPage = [this] { return web_; };
  // setChecked emits toggled, which runs ShowWebPage(true) and writes the same setting back.
  if (LibIni().ReadBool(QStringLiteral("main"), QStringLiteral("online-down"), false)) btnOnline_->setChecked(true);
}

void TfrmLIB::ShowWebPage(bool on) {
  // The web page and its vertical splitter are made only once; after that, calls just show or hide
  // the page.
  if (on && !web_) {
    // Made on first need: the web engine is heavy to start.
    web_ = new TWebSourcePage(this);
    web_->setObjectName(QStringLiteral("frLibWebSource"));
    web_->setMinimumHeight(120);
    connect(web_, &TWebSourcePage::message, this, [this](const QString& text) { SetStatus(text); });
    // This step needs the grid's parent layout to be a QVBoxLayout: the grid is swapped for a
    // splitter holding the web page above the grid.
    auto* column = qobject_cast<QVBoxLayout*>(grid_->parentWidget()->layout());
    auto* split = new QSplitter(Qt::Vertical);
    split->setObjectName(QStringLiteral("splLibWeb"));
    column->replaceWidget(grid_, split);
    split->addWidget(web_);
    split->addWidget(grid_);
    // The grid (index 1) takes any extra height; the web page keeps its share.
    split->setStretchFactor(1, 1);
    split->setSizes({260, 300});
  }
  // When called from the search menu, setChecked emits toggled, which calls back with the same
  // value; that second call finds the button already matching, so there is no loop.
  if (btnOnline_->isChecked() != on) btnOnline_->setChecked(on);  // comes back here through the button
  // Turning the page off only hides it, so its loaded page is kept for the next time.
  if (web_) web_->setVisible(on);
}

// This forwards to the pages, and does nothing when it runs before BuildPropPages has made them.
void TfrmLIB::ResetPropDisplay() {
  if (props_) props_->ResetPropDisplay();
}

void TfrmLIB::RefreshProps() {
  if (props_) props_->RefreshProps();
}

// Null when the pages have not been built, so callers must check before filling them.
IOnlineScriptTarget* TfrmLIB::PropsScriptTarget() const { return props_ ? props_->ScriptTarget() : nullptr; }

}  // namespace zeb
