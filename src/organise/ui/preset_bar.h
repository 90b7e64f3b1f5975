#pragma once
// The presets row of the Restructure and Duplicates pages: the module's presets to choose from,
// "Save as..." (the page's state under a new name), "Manage..." (the presets window of the module:
// rename order, replace, remove) and "Clear" (the page's own defaults).
#include <QWidget>

#include <functional>

#include "workbench/presets.h"

class QComboBox;
class QToolButton;

namespace zeb {

class TfrmPresets;

class TPresetBar : public QWidget {
  Q_OBJECT
 public:
  TPresetBar(int module, std::function<TKeyValues()> capture, std::function<void(const TKeyValues&)> apply,
             std::function<void()> clear, QWidget* parent = nullptr);

  // Fills the list again from the settings (after another window changed them).
  void Reload();
  QComboBox* Combo() const { return combo_; }
  // Applies preset index of the list; false when there is none.
  bool Choose(int index);
  // Stores the page's state as a new preset; false (with the reason shown) for an empty or a
  // repeated name.
  bool SaveAs(const QString& name);
  void Manage();
  void Clear();

  // The dialogs, replaceable for tests: the name of a new preset (empty: cancelled), a message, and
  // the run of the presets window (by default modal).
  std::function<QString()> askName;
  std::function<void(const QString& text)> showMessage;
  std::function<void(TfrmPresets& window)> runWindow;

 private:
  TKeyValuesTarget Target() const;

  int module_;
  std::function<TKeyValues()> capture_;
  std::function<void(const TKeyValues&)> apply_;
  std::function<void()> clear_;
  QComboBox* combo_ = nullptr;
};

}  // namespace zeb
