// libFuzzer entry: arbitrary bytes searched as the game's image for its tables.
#include <cstddef>
#include <cstdint>

#include "fuzz/host_image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnlode::CheckHostImageInput(data, size);
  return 0;
}
