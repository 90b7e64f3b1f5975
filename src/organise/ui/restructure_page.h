#pragma once
// The Restructure page: the options (root folder, level templates with the variable picker, method,
// case, process, log, overwrite, empty folders, other files, script, presets), the target tree with
// its N/A branch and its editing commands, and Save with progress and Escape.
#include <QSplitter>
#include <QTreeWidget>

#include "organise/restructure_core.h"
#include "organise/ui/organise_host.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace zeb {

class TPresetBar;
class TRestructureTreeView;

class TfrmRestructure : public QSplitter {
  Q_OBJECT

 public:
  explicit TfrmRestructure(TOrganiseHost host, QWidget* parent = nullptr);
  ~TfrmRestructure() override;

  TRestructureOptions Options() const;
  void SetOptions(const TRestructureOptions& o);
  // Scan (F7) and Save.
  void Scan();
  void Save();
  TRestructureTree& Tree() { return tree_; }
  QTreeWidget* TreeView() const;
  // Shows the tree again after a change of the model.
  void RefreshTree();
  // Tree commands on the node of an item.
  bool NewFolder(QTreeWidgetItem* item);
  bool RenameFolder(QTreeWidgetItem* item);
  bool RemoveFromTree(QTreeWidgetItem* item);
  bool DropOn(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
  TReNode* NodeOf(QTreeWidgetItem* item) const;
  const TRestructureResult& LastResult() const { return lastResult_; }
  TPresetBar* PresetBar() const { return presetBar_; }

  // The page state as the presets (module 3) keep it.
  QMap<QString, QString> StateKeys() const;
  void ApplyStateKeys(const QMap<QString, QString>& keys);
  void LoadState();   // the default section "Organize" and the method keys
  void SaveState() const;

 private:
  void Build();
  void FillTree(QTreeWidgetItem* item, const TReNode* node);
  void ContextMenu(const QPoint& pos);
  void ReloadScripts();
  void ClearOptions();
  // With "Use script": a script whose home line starts with "!" replaces the template grid (the old
  // rows go to the clipboard). True when it did.
  bool TakeScriptTemplates();
  void UpdateEnabled();

  TOrganiseHost host_;
  TPresetBar* presetBar_ = nullptr;
  TRestructureTree tree_;
  QStringList scanFolders_;
  TRestructureResult lastResult_;
  QLineEdit* edtRoot_ = nullptr;
  QTableWidget* grdStruct_ = nullptr;
  QRadioButton* rbCopy_ = nullptr;
  QRadioButton* rbMove_ = nullptr;
  QRadioButton* rbLink_ = nullptr;
  QCheckBox* chkCase_ = nullptr;
  QComboBox* cbProcess_ = nullptr;
  QCheckBox* chkLog_ = nullptr;
  QCheckBox* chkOverwrite_ = nullptr;
  QCheckBox* chkRemoveEmpty_ = nullptr;
  QLineEdit* edtInclude_ = nullptr;
  QCheckBox* chkScript_ = nullptr;
  QComboBox* cbScript_ = nullptr;
  QPushButton* btnScan_ = nullptr;
  QPushButton* btnSave_ = nullptr;
  TRestructureTreeView* tvStruct_ = nullptr;
  QPlainTextEdit* memLog_ = nullptr;
};

// The target tree's view: drag and drop of nodes goes through the page, which checks and performs it.
class TRestructureTreeView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TRestructureTreeView(TfrmRestructure* page);

 protected:
  void dropEvent(QDropEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;

 private:
  TfrmRestructure* page_;
};

}  // namespace zeb
