#pragma once
// One entry per file reader: it gets arbitrary bytes as a file of its type, reads it, and where the
// reader has a writer, writes the record back and reads the result again. The same entries serve
// libFuzzer (./zeb fuzz) and the deterministic mutation run under AddressSanitizer in CTest.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeb::fuzz {

struct TFuzzTarget {
  const char* name;     // "id3v2"
  const char* ext;      // extension of the scratch file, e.g. "mp3"
  const char* corpus;   // fixture folder below tests/data whose files seed the mutations
  void (*run)(const char* path);  // reads (and rewrites) the scratch file at path
};

const std::vector<TFuzzTarget>& Targets();
const TFuzzTarget* FindTarget(const char* name);

// Writes data to a scratch file of the target's type and runs the target on it.
void RunOnBytes(const TFuzzTarget& target, const std::uint8_t* data, std::size_t size);

}  // namespace zeb::fuzz
