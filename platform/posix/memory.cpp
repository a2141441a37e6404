#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

// mprotect works on whole pages.
bool Protect(void* address, std::size_t size, int protection) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(address) / page * page;
  const auto end = reinterpret_cast<std::uintptr_t>(address) + size;
  return mprotect(reinterpret_cast<void*>(start), end - start, protection) == 0;
}

}  // namespace

// POSIX cannot tell a page's protection: the bytes are taken as read-only before.
bool MakeWritable(void* address, std::size_t size, std::uint32_t& previous) {
  if (!Protect(address, size, PROT_READ | PROT_WRITE)) return false;
  previous = PROT_READ;
  return true;
}

bool RestoreProtection(void* address, std::size_t size, std::uint32_t previous) {
  return Protect(address, size, static_cast<int>(previous));
}

}  // namespace platform
