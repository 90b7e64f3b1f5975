#pragma once
// The places where users pick the script of a kind: a menu for tag, online-page and online-album
// scripts ("Manage scripts...", a separator, one radio entry per script file) and a drop-down list
// for restructure scripts. Both keep the choice in the setting they are given.
#include <QComboBox>
#include <QMenu>
#include <QPointer>

#include <functional>

class QActionGroup;
class QToolButton;

namespace zeb {

class TWorkingList;

class TScriptMenu : public QMenu {
  Q_OBJECT
 public:
  // kind: 1, 2 or 4. stored: the setting holding the checked entry's menu position (2 is the first
  // script); it is updated whenever the user checks an entry.
  TScriptMenu(int kind, int* stored, const QString& title, QWidget* parent = nullptr);

  int Kind() const { return kind_; }
  // Lists the kind's scripts again. The script checked before stays checked while its file is
  // listed; otherwise the stored position decides (below 2 or beyond the list: the first script).
  void Rebuild();
  // The checked entry's file name and full path; empty when no entry is checked.
  QString CheckedScript() const;
  QString CheckedPath() const;
  // Runs the checked script without the editor: "Nothing to do!!" when none is checked, the
  // missing-file message when its file is gone.
  bool RunChecked(TWorkingList* list = nullptr, QStringList* sl = nullptr);
  // "Manage scripts...": the editor with the checked script, then the menu is rebuilt.
  void Manage();

  // The tool button that runs the checked script: the menu drops down from it and its hint is
  // hint followed by the checked script's file name on a line of its own.
  void AttachButton(QToolButton* button, const QString& hint);
  // What the button does; by default RunChecked().
  std::function<void()> onRun;

 private:
  void UpdateHint();

  int kind_;
  int* stored_;
  QActionGroup* group_ = nullptr;
  QString checked_;
  QPointer<QToolButton> button_;
  QString hint_;
};

// The restructure scripts as a drop-down list; the stored value is the index in the list.
class TScriptComboBox : public QComboBox {
  Q_OBJECT
 public:
  TScriptComboBox(int kind, int* stored, QWidget* parent = nullptr);
  // Lists the scripts again and selects the stored index (the first script when it is not listed).
  void Rebuild();
  QString SelectedPath() const;

 private:
  int kind_;
  int* stored_;
};

}  // namespace zeb
