// The library grid's row commands: find more of a value, open folder, favourite, rate, delete,
// physically delete, send to the Edit page, full tag edit and properties.
#include "library/ui/frm_lib.h"

namespace zeb {

void TfrmLIB::FindMoreOf(const QString& column, const QVariant& value, const QString& caption) {
  Q_UNUSED(column);
  Q_UNUSED(value);
  Q_UNUSED(caption);
}

}  // namespace zeb
