// The library page's jobs: batch jobs, parse lists, remove, maintenance and modify key fields.
#include <QMenu>

#include "library/ui/frm_lib.h"

namespace zeb {

void TfrmLIB::RunJob(int iAction) { Q_UNUSED(iAction); }

void TfrmLIB::AddJobGridCommands(QMenu& menu) { Q_UNUSED(menu); }

}  // namespace zeb
