#pragma once
// The library grid as the file source of the full tag editor and the properties window: the file of
// the grid's current row (found on any mounted volume), stepping through the grid's rows, and the row
// read again after a save.
#include "workbench/ui/tag_edit_source.h"

namespace zeb {

class TfrmLIB;

class TLibTagEditSource : public ITagEditSource {
 public:
  explicit TLibTagEditSource(TfrmLIB& page) : page_(page) {}
  // The current row's file where it is found now; its stored name when it is found nowhere (the
  // window then shows that the file does not exist).
  QString CurrentFile() override;
  // Moves the grid's current row (and its selection) by delta.
  bool Step(int delta) override;
  // The row shows the database again (the tag-save hook rewrote it from the saved tag).
  void Saved(TUNItag& tag) override;

 private:
  TfrmLIB& page_;
};

}  // namespace zeb
