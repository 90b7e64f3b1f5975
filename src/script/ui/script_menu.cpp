/*
 * Builds the widgets that choose a script, on top of the script host functions. ListScripts
 * supplies a kind's file names, SelectedScriptPosition turns the stored setting into a choice, and
 * RunSelectedScript and OpenScript do the work. TScriptMenu tracks the choice by file name in
 * checked_ and mirrors it into *stored_ as a menu position. The first script is at position 2,
 * because the Manage entry and the separator sit at 0 and 1. TScriptComboBox stores a plain list
 * index instead. Both rebuild their entries from the script folder on request.
 */
#include "script/ui/script_menu.h"

#include "script/host/script_host.h"

#include <QActionGroup>
#include <QFileInfo>
#include <QToolButton>

namespace zeb {

TScriptMenu::TScriptMenu(int kind, int* stored, const QString& title, QWidget* parent)
    : QMenu(title, parent), kind_(kind), stored_(stored) {
  // The object name carries the kind, so menus of different kinds get distinct names.
  setObjectName(QStringLiteral("mnuScripts%1").arg(kind));
  setToolTipsVisible(true);
  // The fixed entries stay for the menu's life: Manage rebuilds the menu from its own entry.
  QAction* manage = addAction(QStringLiteral("Manage scripts..."));
  manage->setObjectName(QStringLiteral("miManageScripts"));
  connect(manage, &QAction::triggered, this, &TScriptMenu::Manage);
  addSeparator();
  // Only script entries join this group. That lets Rebuild delete exactly those entries and leave
  // Manage and the separator in place, and it makes the entries mutually exclusive.
  group_ = new QActionGroup(this);
  Rebuild();
}

void TScriptMenu::Rebuild() {
  const QStringList scripts = ListScripts(kind_);
  // The script checked before keeps its check when files were added or removed around it.
  int pos = checked_.isEmpty() ? -1 : int(scripts.indexOf(checked_)) + 2;
  if (pos >= 2 && stored_) *stored_ = pos;
  // Without a setting, 2 is passed as the stored position.
  if (pos < 2) pos = SelectedScriptPosition(kind_, stored_ ? *stored_ : 2, int(scripts.size()));
  // Deleting the old actions also drops their triggered connections.
  for (QAction* a : group_->actions()) {
    removeAction(a);
    delete a;
  }
  checked_.clear();
  for (int i = 0; i < scripts.size(); ++i) {
    // Doubling each & shows a name like "Rock & Roll" literally instead of turning the next letter
    // into a mnemonic.
    QAction* a = addAction(QString(scripts[i]).replace(u'&', QStringLiteral("&&")));  // no mnemonics
    a->setCheckable(true);
    a->setToolTip(ScriptFileDescription(ScriptFolder() + scripts[i]));
    group_->addAction(a);
    if (i + 2 == pos) {
      a->setChecked(true);
      checked_ = scripts[i];
    }
    // Captures the name and the position this entry has in this build; a later Rebuild replaces
    // the action together with its captures.
    connect(a, &QAction::triggered, this, [this, i, name = scripts[i]] {
      checked_ = name;
      if (stored_) *stored_ = i + 2;
      UpdateHint();
    });
  }
  UpdateHint();
}

QString TScriptMenu::CheckedScript() const { return checked_; }

QString TScriptMenu::CheckedPath() const { return checked_.isEmpty() ? QString() : ScriptFolder() + checked_; }

bool TScriptMenu::RunChecked(TWorkingList* list, QStringList* sl) {
  // checked_ is passed as it stands, including when it is empty.
  return RunSelectedScript(kind_, checked_, list, sl);
}

void TScriptMenu::Manage() {
  const QString path = CheckedPath();
  // When the checked script's file no longer exists, the editor is opened with no file rather than
  // with a missing path.
  OpenScript(QFileInfo::exists(path) ? path : QString(), kind_, false);
  // Rebuilding after the editor call lets the list show the folder as it now stands.
  Rebuild();
}

void TScriptMenu::AttachButton(QToolButton* button, const QString& hint) {
  button_ = button;
  hint_ = hint;
  button->setMenu(this);
  // With MenuButtonPopup, a click on the main part of the button runs the script and the arrow
  // drops the menu down.
  button->setPopupMode(QToolButton::MenuButtonPopup);
  // onRun is read at click time, so it may be set after AttachButton.
  connect(button, &QToolButton::clicked, this, [this] {
    if (onRun) onRun();
    else RunChecked();
  });
  UpdateHint();
}

void TScriptMenu::UpdateHint() {
  // button_ is a QPointer, so a destroyed button reads as null here.
  if (!button_) return;
  button_->setToolTip(checked_.isEmpty() ? hint_ : hint_ + QChar('\n') + checked_);
}

// ---- restructure scripts -----------------------------------------------------------------------------

TScriptComboBox::TScriptComboBox(int kind, int* stored, QWidget* parent)
    : QComboBox(parent), kind_(kind), stored_(stored) {
  setObjectName(QStringLiteral("cbScripts%1").arg(kind));
  // activated is emitted only when the user picks an item, not for the setCurrentIndex call in
  // Rebuild, so rebuilding never overwrites the setting.
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (stored_ && index >= 0) *stored_ = index;
  });
  Rebuild();
}

void TScriptComboBox::Rebuild() {
  const QStringList scripts = ListScripts(kind_);
  clear();
  for (const QString& name : scripts) {
    addItem(name);
    setItemData(count() - 1, ScriptFileDescription(ScriptFolder() + name), Qt::ToolTipRole);
  }
  // With no scripts the list stays empty and currentIndex is -1, which SelectedPath turns into an
  // empty path.
  if (!scripts.isEmpty()) setCurrentIndex(SelectedScriptPosition(kind_, stored_ ? *stored_ : 0, int(scripts.size())));
}

QString TScriptComboBox::SelectedPath() const {
  return currentIndex() < 0 ? QString() : ScriptFolder() + currentText();
}

}  // namespace zeb
