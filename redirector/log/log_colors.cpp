/*
 * Converts between 0xBBGGRR colours and 4-bit console colour numbers, and parses the colour text
 * of markup tags. ParseTagColor uses ConsoleNumberToColor for one-digit tags, and the console
 * logger uses both conversions to build its text attributes.
 */
#include "redirector/log/log_colors.h"

#include "platform/text.h"

namespace varnlode {

using platform::HexDigitValue;

std::uint32_t ConsoleNumberToColor(unsigned number) {
  if (number == 7) return 0xC0C0C0;
  if (number == 8) return 0x808080;
  // With intensity a set channel is 0xFF, without it 0x80; 12 (8|4), for example, gives red 0xFF,
  // that is 0x0000FF.
  unsigned level = number & 8 ? 0xFF : 0x80;
  std::uint32_t color = 0;
  if (number & 4) color |= level;        // red, low byte
  if (number & 2) color |= level << 8;   // green
  if (number & 1) color |= level << 16;  // blue, high byte
  return color;
}

unsigned ColorToConsoleNumber(std::uint32_t color) {
  unsigned red = color & 0xFF, green = color >> 8 & 0xFF, blue = color >> 16 & 0xFF;
  unsigned number = (red >= 0x80 ? 4 : 0) | (green >= 0x80 ? 2 : 0) | (blue >= 0x80 ? 1 : 0);
  // Silver is the plain white of the console: bright white needs more than silver's 0xC0.
  unsigned brightAbove = number == 7 ? 0xC0 : 0x80;
  // For example 0xC1C0C0 first gives 7, but red 0xC1 exceeds 0xC0, so the result is 15.
  if (red > brightAbove || green > brightAbove || blue > brightAbove) number |= 8;
  return number;
}

bool ParseTagColor(std::string_view text, std::uint32_t& color) {
  if (text.starts_with('$')) text.remove_prefix(1);
  std::uint32_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (!HexDigitValue(c, digit)) return false;
    value = value << 4 | digit;
    // A three-digit text repeats each digit, so "abc" builds 0xAABBCC.
    if (text.size() == 3) value = value << 4 | digit;
  }
  // The length is checked only after the loop, so "" and "$" fail here, and two-, four- and
  // five-digit texts are rejected even though their digits parsed.
  switch (text.size()) {
    case 1:
      color = ConsoleNumberToColor(value);
      return true;
    case 3:
    case 6:
      color = value;
      return true;
    default:
      return false;
  }
}

}  // namespace varnlode
