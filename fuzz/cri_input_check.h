#pragma once

#include <cstddef>
#include <cstdint>

namespace varnlode {

// Runs arbitrary bytes through the CRI readers as the game's archives would: CPK analysis from
// offset 0 and an @UTF table load. Whatever loads is written back, and a table written back must
// load again and write the same bytes. Aborts when an invariant breaks; never throws.
void CheckCriInput(const std::uint8_t* data, std::size_t size);

}  // namespace varnlode
