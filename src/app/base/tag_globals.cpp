#include "app/base/tag_globals.h"

namespace zeb {
TTagGlobals& TagGlobals() {
  static TTagGlobals g;
  return g;
}
std::vector<TFieldMapping>& FieldMappings() {
  static std::vector<TFieldMapping> m;
  return m;
}
}  // namespace zeb
