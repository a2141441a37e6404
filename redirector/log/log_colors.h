#pragma once

#include <cstdint>
#include <string_view>

namespace varnlode {

// Colours are 24-bit values 0xBBGGRR (red in the low byte). Console colour numbers are 4 bits:
// bit 0 blue, bit 1 green, bit 2 red, bit 3 intensity.

// 7 is silver 0xC0C0C0 and 8 dark grey 0x808080; other channels are 0x80, or 0xFF with intensity.
std::uint32_t ConsoleNumberToColor(unsigned number);
// The nearest console colour number; 0xC0C0C0 and 0x808080 both give 7.
unsigned ColorToConsoleNumber(std::uint32_t color);
// One colour of a markup tag: "$" is optional in front of one hexadecimal digit (a console
// colour number), three (each digit doubled: "$00F" is 0x0000FF) or six (the value itself).
bool ParseTagColor(std::string_view text, std::uint32_t& color);

}  // namespace varnlode
