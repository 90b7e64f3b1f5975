// libFuzzer entry: the target is chosen by ZEB_FUZZ_TARGET at build time.
#include "fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zeb::fuzz::TFuzzTarget* target = zeb::fuzz::FindTarget(ZEB_FUZZ_TARGET);
  if (!target) {
    std::fprintf(stderr, "unknown fuzz target %s\n", ZEB_FUZZ_TARGET);
    std::abort();
  }
  zeb::fuzz::RunOnBytes(*target, data, size);
  return 0;
}
