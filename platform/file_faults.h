#pragma once

#include <cstddef>

// The faults tests inject into file writes (file.h), consulted by both implementations.
namespace platform::faults {

// How many of count bytes a write may put on disk.
std::size_t WritableBytes(std::size_t count);
bool MovesFail();
// Whether this change of the file system is the one that is to fail.
bool ChangeFails();

}  // namespace platform::faults
