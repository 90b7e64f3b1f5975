/*
 * Provides a presets row that lets a page apply, save, manage or reset its state under named
 * presets. The page passes capture, apply and clear callbacks. Target bundles the module number
 * with capture and apply into the object that TPresets and the presets window use. Every action
 * builds a fresh TPresets for the module and reads it from settings. Reload rebuilds the list
 * after a save or a managing session. askName, showMessage and runWindow default to Qt dialogs,
 * and a page or test may replace them.
 */
#include "organise/ui/preset_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/base/messages.h"
#include "workbench/ui/frm_presets.h"

namespace zeb {

TPresetBar::TPresetBar(int module, std::function<TKeyValues()> capture, std::function<void(const TKeyValues&)> apply,
                       std::function<void()> clear, QWidget* parent)
    : QWidget(parent), module_(module), capture_(std::move(capture)), apply_(std::move(apply)), clear_(std::move(clear)) {
  // Only two prefixes exist for the object names: pmRestructure gets "Restructure", and every
  // other module gets "Dup".
  const QString prefix = module == pmRestructure ? QStringLiteral("Restructure") : QStringLiteral("Dup");
  setObjectName(QStringLiteral("pnl%1Presets").arg(prefix));
  // Two rows, so that the narrow options column shows the list and every button whole.
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  auto* buttons = new QHBoxLayout;
  rows->addLayout(row);
  rows->addLayout(buttons);
  combo_ = new QComboBox;
  combo_->setObjectName(QStringLiteral("cb%1Presets").arg(prefix));
  combo_->setToolTip(QStringLiteral("Presets"));
  auto button = [&](const QString& text, const QString& name) {
    auto* b = new QToolButton;
    b->setText(text);
    b->setObjectName(QStringLiteral("btn%1Preset%2").arg(prefix, name));
    return b;
  };
  QToolButton* save = button(QStringLiteral("Save as..."), QStringLiteral("Save"));
  QToolButton* manage = button(QStringLiteral("Manage..."), QStringLiteral("Manage"));
  QToolButton* clearButton = button(QStringLiteral("Clear"), QStringLiteral("Clear"));
  row->addWidget(new QLabel(QStringLiteral("Presets")));
  row->addWidget(combo_, 1);
  buttons->addWidget(save);
  buttons->addWidget(manage);
  buttons->addWidget(clearButton);
  buttons->addStretch(1);

  // These are the default dialogs; the public members may be overwritten after construction.
  askName = [this] { return QInputDialog::getText(this, QStringLiteral("Presets"), QStringLiteral("Name")); };
  showMessage = [this](const QString& text) { QMessageBox::information(this, QStringLiteral("Presets"), text); };
  runWindow = [](TfrmPresets& window) { window.exec(); };

  connect(combo_, &QComboBox::activated, this, [this](int index) {
    // Item 0 is the blank entry Reload adds, so combo index n is preset n - 1. Resetting to 0
    // makes the combo act like a menu, so the same preset can be chosen again.
    if (index > 0) Choose(index - 1);
    combo_->setCurrentIndex(0);
  });
  connect(save, &QToolButton::clicked, this, [this] {
    // A missing askName, a cancelled prompt, or a name of only spaces saves nothing.
    const QString name = askName ? askName().trimmed() : QString();
    if (!name.isEmpty()) SaveAs(name);
  });
  connect(manage, &QToolButton::clicked, this, &TPresetBar::Manage);
  connect(clearButton, &QToolButton::clicked, this, &TPresetBar::Clear);
  Reload();
}

TKeyValuesTarget TPresetBar::Target() const { return TKeyValuesTarget(module_, capture_, apply_); }

void TPresetBar::Reload() {
  combo_->clear();
  // The blank first item is the resting entry that the activated handler returns to.
  combo_->addItem(QString());
  TPresets presets(module_);
  presets.Read();
  combo_->addItems(presets.Names());
}

bool TPresetBar::Choose(int index) {
  // The index counts presets in file order, without the blank combo entry.
  TPresets presets(module_);
  presets.Read();
  TKeyValuesTarget target = Target();
  return presets.ApplyPreset(index, target);
}

bool TPresetBar::SaveAs(const QString& name) {
  TPresets presets(module_);
  presets.Read();
  // CheckName returns a message id, empty when the name is acceptable; the id is turned into text
  // through GetMsg.
  const QString why = presets.CheckName(name.trimmed());
  if (!why.isEmpty()) {
    if (showMessage) showMessage(GetMsg(why));
    return false;
  }
  TPresetsInfo p;
  p.sName = name.trimmed();
  // The new preset is appended and then filled from the page's current state at its last index.
  presets.aPresets.push_back(p);
  TKeyValuesTarget target = Target();
  const bool ok = presets.SaveToIniDefault(int(presets.aPresets.size()) - 1, target);
  // The list is reloaded whether or not the save succeeded.
  Reload();
  return ok;
}

void TPresetBar::Manage() {
  TKeyValuesTarget target = Target();
  // The window works on the same capture/apply target, so it can take or apply the page's state.
  TfrmPresets window(module_, &target, this);
  if (runWindow) runWindow(window);
  // The window may have renamed, reordered or removed presets, so the list is refilled afterwards.
  Reload();
}

void TPresetBar::Clear() {
  // A page without a clear callback makes Clear do nothing.
  if (clear_) clear_();
}

}  // namespace zeb
