// The library page's jobs: batch jobs, parse lists, remove, maintenance and modify key fields.
#include <QMenu>
#include <QMessageBox>

#include <memory>

#include "app/base/messages.h"
#include "library/lib_db.h"
#include "library/ui/frm_lib.h"
#include "library/ui/frm_lib_batch.h"
#include "library/ui/frm_lib_maintenance.h"
#include "library/ui/frm_lib_modify.h"
#include "library/ui/frm_lib_parse.h"
#include "library/ui/frm_lib_remove.h"

namespace zeb {

// Opens the job window chosen by iAction as a modal dialog: 3 batch jobs, 4 parse lists, 5 remove,
// 6 maintenance. Any other value returns without showing anything. A closed library gets a warning
// instead of a window.
void TfrmLIB::RunJob(int iAction) {
  if (!lib_.IsOpen()) {
    QMessageBox::warning(this, windowTitle(), QStringLiteral("The library is not open."));
    return;
  }
  std::unique_ptr<QDialog> window;
  switch (iAction) {
    case 3: window = std::make_unique<TfrmLibbatchJobs>(lib_, *this, this); break;
    case 4: window = std::make_unique<TfrmLIBParse>(lib_, this); break;
    case 5: window = std::make_unique<TfrmLIBRemove>(lib_, *this, this); break;
    case 6: window = std::make_unique<TfrmLIBMaintenance>(lib_, this, this); break;
    default: return;
  }
  // jobWindowShown, when set, receives the window before exec blocks, so a caller can reach the
  // dialog while it is modal.
  if (jobWindowShown) jobWindowShown(*window);
  window->exec();
}

// Returns silently when the library is closed or no grid row is selected, because the dialog works
// only on the selection.
void TfrmLIB::ModifyKeyFields() {
  if (!lib_.IsOpen() || SelectedRows().isEmpty()) return;
  TfrmLIBModify window(lib_, *this, this);
  if (jobWindowShown) jobWindowShown(window);
  window.exec();
}

void TfrmLIB::AddJobGridCommands(QMenu& menu) {
  QAction* a = menu.addAction(QStringLiteral("Modify key fields..."), this, &TfrmLIB::ModifyKeyFields);
  a->setObjectName(QStringLiteral("miModifyKeyFields"));
  // Greyed out unless the grid has rows and some are selected, which is the same selection test
  // ModifyKeyFields makes before opening.
  a->setEnabled(model_->rowCount() > 0 && !SelectedRows().isEmpty());
}

}  // namespace zeb
