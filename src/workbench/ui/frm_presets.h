#pragma once
// The presets window: the presets of one module listed by name with the module's own columns; "Add"
// (a name, or for favourite folders a folder), "Replace", "Remove", "Up", "Down" and "Save". Closing
// with unsaved changes asks whether to save. The dialogs go through replaceable callbacks so that
// tests can drive the window.
#include <QDialog>
#include <QMessageBox>

#include <functional>

#include "workbench/presets.h"

class QMenu;
class QTableWidget;

namespace zeb {

class TfrmPresets : public QDialog {
  Q_OBJECT
 public:
  // target captures the tool's state for "Add" and "Replace" (not needed for favourite folders).
  TfrmPresets(int iModule, IPresetTarget* target, QWidget* parent = nullptr, TIniFile* zeb = nullptr,
              TIniFile* lib = nullptr);

  TPresets& Presets() { return presets_; }
  QTableWidget* Table() const { return table_; }
  bool Modified() const { return modified_; }

  // The commands of the buttons; each returns false when nothing changed.
  bool Add();
  bool Replace();
  bool Remove();
  bool MoveUp();
  bool MoveDown();
  bool Save();
  int CurrentIndex() const;
  void SetCurrentIndex(int index);

  // Dialog hooks (message boxes and input dialogs by default).
  std::function<QString(const QString& prompt, const QString& value, bool* ok)> askName;
  std::function<QString()> chooseFolder;
  std::function<void(const QString& text)> showMessage;
  std::function<QMessageBox::StandardButton(const QString& question)> askSave;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  bool ConfirmClose();
  void Fill();
  void FillRow(int row);
  void CellChanged(int row, int column);
  bool NameAllowed(const QString& name, int except);

  TPresets presets_;
  IPresetTarget* target_;
  QTableWidget* table_ = nullptr;
  bool modified_ = false;
  bool loading_ = false;
};

// Fills a tool's preset menu with one entry per name carrying its index (after clearing it).
void BuildPresetMenuItems(QMenu* menu, const QStringList& names, const std::function<void(int index)>& chosen);

}  // namespace zeb
