// libFuzzer entry: arbitrary bytes opened as a game archive and served as a virtual archive.
#include <cstddef>
#include <cstdint>

#include "fuzz/virtual_archive_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnlode::CheckVirtualArchiveInput(data, size);
  return 0;
}
