// libFuzzer entry: arbitrary bytes through the CRILAYLA decompressor.
#include <cstddef>
#include <cstdint>

#include "fuzz/crilayla_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnlode::CheckCrilaylaInput(data, size);
  return 0;
}
