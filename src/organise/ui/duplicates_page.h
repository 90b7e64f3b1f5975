#pragma once
// The Duplicates page: the comparison options, the grid of file sets (a bold group row per set, a
// member row with a tick box per file; each row keeps the file's full path whatever the display
// shows), and Delete, Copy and Move of the ticked files.
#include <QSplitter>

#include <vector>

#include "organise/duplicates_core.h"
#include "organise/ui/organise_host.h"

class QCheckBox;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace zeb {

class TPresetBar;

class TfrmDuplicates : public QSplitter {
  Q_OBJECT

 public:
  explicit TfrmDuplicates(TOrganiseHost host, QWidget* parent = nullptr);
  ~TfrmDuplicates() override;

  TDupOptions Options() const;
  void SetOptions(const TDupOptions& o);
  void Scan();
  // Acts on the ticked member rows; false when nothing was done (nothing ticked, or not confirmed).
  bool Act(TDupAction action);
  void InvertSelection();
  void Clear();
  QTreeWidget* Grid() const { return grid_; }
  // The full path of a member row (empty for a group row).
  static QString RowPath(const QTreeWidgetItem* item);
  const TDupActionResult& LastResult() const { return lastResult_; }
  TPresetBar* PresetBar() const { return presetBar_; }

 private:
  void Build();
  void Populate(const std::vector<TDuplicates>& entries, const std::vector<std::vector<int>>& groups);
  void UpdateEnabled();

  TOrganiseHost host_;
  TPresetBar* presetBar_ = nullptr;
  TDupActionResult lastResult_;
  QCheckBox* chkFiles_ = nullptr;
  QCheckBox* chkFilesEx_ = nullptr;
  QCheckBox* chkTags_ = nullptr;
  QCheckBox* chkTagsEx_ = nullptr;
  QCheckBox* chkIgAlb_ = nullptr;
  QCheckBox* chkAggr_ = nullptr;
  QCheckBox* chkIgArt_ = nullptr;
  QCheckBox* chkMd5_ = nullptr;
  QCheckBox* chkDur_ = nullptr;
  QSpinBox* seDur_ = nullptr;
  QCheckBox* chkPrint_ = nullptr;
  QTreeWidget* grid_ = nullptr;
  QPushButton* btnScan_ = nullptr;
};

}  // namespace zeb
