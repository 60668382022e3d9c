// The libFuzzer entry of one target; FUZZ_ENTRY names its function.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entry.h"

using namespace nuv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FUZZ_ENTRY(data, size);
  return 0;
}
