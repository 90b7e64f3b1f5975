#pragma once
// "Configure Tree": the user's tree views (active, name, icon) and the levels of the selected one (a
// template of field tokens and an icon each), saved to lib.ini.
#include <QDialog>

#include <vector>

#include "library/lib_tree.h"

class QTableWidget;

namespace zeb {

class TIniFile;

class TfrmLIBConfigTree : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmLIBConfigTree(TIniFile& ini, QWidget* parent = nullptr);
  // The views as the dialog shows them.
  std::vector<TLibTreeViewDef> Views();
  // Appends " %column%" to the current level's template.
  void AppendField(const QString& column);
  void AddView(const QString& name);
  void AddLevel(const QString& tpl = QString());
  // OK: writes the views (a repeated name is refused with a message).
  void accept() override;

 private:
  void StoreLevels();
  void ShowLevels();
  void MoveLevel(int delta);

  TIniFile& ini_;
  std::vector<TLibTreeViewDef> defs_;
  int shown_ = -1;
  QTableWidget *views_, *levels_;
};

}  // namespace zeb
