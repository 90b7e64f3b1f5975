// The template table's own bookkeeping: clearing it and asking whether any line is in use.
#include "workbench/workflow.h"

namespace zeb {

void TTemplates::Clear() {
  for (TTemplateLine& line : lines) {
    line.value.clear();
    line.use = false;
  }
  picture.enabled = false;
}

bool TTemplates::AnyUsed() const {
  for (int i = 1; i <= kTemplateLines; ++i)
    if (lines[std::size_t(i)].use) return true;
  return false;
}

}  // namespace zeb
