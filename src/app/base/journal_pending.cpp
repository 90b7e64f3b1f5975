// Stand-in definitions of the batch journal until its implementation lands: every report is ignored
// and there is nothing to undo.
#include "app/base/journal.h"

namespace zeb {

void BeginBatch(const QString&) {}
void EndBatch() {}
bool BatchActive() { return false; }
void JournalBeforeReplace(const QString&, const QString&) {}
void JournalBeforeWrite(const QString&, std::int64_t, std::int64_t) {}
void JournalBeforeResize(const QString&, std::int64_t) {}
void JournalRenamed(const QString&, const QString&) {}
QString LastBatchCaption() { return QString(); }
bool UndoLastBatch(QStringList* problems) {
  if (problems) problems->clear();
  return false;
}
int RecoverJournal() { return 0; }

}  // namespace zeb
