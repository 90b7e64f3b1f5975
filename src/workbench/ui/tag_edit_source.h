#pragma once
// Where the full tag editor and the properties window take their file from, and how they step to the
// next or previous one: the Edit grid's current row, the library's current track, or one file named by
// the caller (no stepping).
#include <QString>

#include <functional>

namespace zeb {

class TEditGrid;
class TUNItag;

class ITagEditSource {
 public:
  virtual ~ITagEditSource() = default;
  // The file now current (empty: none).
  virtual QString CurrentFile() = 0;
  // Moves by delta (-1 or 1); false when there is nothing in that direction (nothing moved).
  virtual bool Step(int delta) = 0;
  // A write of the current file succeeded; tag holds the file as read again.
  virtual void Saved(TUNItag& tag) = 0;
};

// The Edit grid: its current row, moved in the same column; row mode's selection is cleared on each
// step. After a save the row is rewritten from the tag and details (when set) refreshes the panels.
class TGridTagEditSource : public ITagEditSource {
 public:
  explicit TGridTagEditSource(TEditGrid& grid, std::function<void(int row)> details = {});
  QString CurrentFile() override;
  bool Step(int delta) override;
  void Saved(TUNItag& tag) override;

 private:
  TEditGrid& grid_;
  std::function<void(int row)> details_;
};

}  // namespace zeb
