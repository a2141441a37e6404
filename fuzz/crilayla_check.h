#pragma once

#include <cstddef>
#include <cstdint>

namespace varnlode {

// Runs arbitrary bytes through the CRILAYLA decompressor: it either refuses them, with a reason
// and nothing written, or gives exactly the announced size, starting with the stored bytes, and
// refuses the same bytes with one byte less room. Aborts when an invariant breaks.
void CheckCrilaylaInput(const std::uint8_t* data, std::size_t size);

}  // namespace varnlode
