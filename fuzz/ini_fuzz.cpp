// libFuzzer entry: arbitrary bytes as an INI file, read and written by the manager's library.
#include <cstddef>
#include <cstdint>

#include "fuzz/ini_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrune::CheckIniInput(data, size);
  return 0;
}
