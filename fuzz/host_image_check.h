#pragma once

#include <cstddef>
#include <cstdint>

namespace varnlode {

// Takes the bytes as a game's image as the loader lays it out in memory, looks for the game's
// tables in it, and aborts when what is found is not what the image holds there.
void CheckHostImageInput(const std::uint8_t* data, std::size_t size);

}  // namespace varnlode
