#include "formats/tag_common.h"

namespace zeb {

const std::array<TFieldInfo, kFieldCount>& FieldCatalogue() {
  static const std::array<TFieldInfo, kFieldCount> table{};
  return table;
}

}  // namespace zeb
