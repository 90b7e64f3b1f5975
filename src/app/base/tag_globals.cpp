#include "app/base/tag_globals.h"

namespace zeb {
TTagGlobals& TagGlobals() {
  static TTagGlobals g;
  return g;
}
}  // namespace zeb
