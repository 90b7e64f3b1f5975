/*
 * Decides which options record a thread sees: the copy made current by the innermost live scope on
 * that thread, else the registered program record, else a static record of defaults.
 */
#include "app/base/tag_globals.h"

#include <utility>

namespace zeb {
namespace {

TTagGlobals* gProgram = nullptr;
thread_local TTagGlobals* tCurrent = nullptr;

TTagGlobals& Program() {
  static TTagGlobals defaults;
  return gProgram ? *gProgram : defaults;
}

}  // namespace

TTagGlobals& TagGlobals() { return tCurrent ? *tCurrent : Program(); }

TTagGlobals TagOptionsSnapshot() { return TagGlobals(); }

void SetProgramTagGlobals(TTagGlobals* record) { gProgram = record; }

// previous_ lets the destructor bring back the enclosing scope, so scopes must end in reverse
// order.
TTagOptionsScope::TTagOptionsScope(TTagGlobals options) : options_(std::move(options)), previous_(tCurrent) {
  tCurrent = &options_;
}

TTagOptionsScope::~TTagOptionsScope() { tCurrent = previous_; }

}  // namespace zeb
