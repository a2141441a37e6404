/*
 * Sets a memory range to read-write and later restores the protection it had, which MakeWritable
 * hands back in previous.
 */
#include "platform/memory.h"

#include <windows.h>

namespace platform {

bool MakeWritable(void* address, std::size_t size, std::uint32_t& previous) {
  DWORD old = 0;
  if (!VirtualProtect(address, size, PAGE_READWRITE, &old)) return false;
  previous = old;
  return true;
}

bool RestoreProtection(void* address, std::size_t size, std::uint32_t previous) {
  DWORD ignored = 0;
  return VirtualProtect(address, size, previous, &ignored);
}

}  // namespace platform
