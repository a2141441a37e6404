// libFuzzer entry: arbitrary bytes through CPK analysis and @UTF loading.
#include <cstddef>
#include <cstdint>

#include "fuzz/cri_input_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnlode::CheckCriInput(data, size);
  return 0;
}
