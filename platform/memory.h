#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Makes size bytes at address readable and writable, storing the protection they had in
// previous; false when the system refuses.
bool MakeWritable(void* address, std::size_t size, std::uint32_t& previous);
// Gives the bytes back a protection that MakeWritable stored; false when the system refuses.
bool RestoreProtection(void* address, std::size_t size, std::uint32_t previous);

}  // namespace platform
