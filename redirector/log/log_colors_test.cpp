/*
 * Checks the colour conversions against tables: all 16 console numbers to colours, chosen colours
 * to their nearest numbers around the 0x80 and silver thresholds, the round trip, and tag colour
 * texts both valid and invalid.
 */
#include "redirector/log/log_colors.h"

#include <gtest/gtest.h>
#include <string>

namespace varnlode {
namespace {

TEST(LogColors, ConsoleNumbersMapToColorValues) {
  const std::uint32_t expected[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                      0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (unsigned n = 0; n < 16; ++n) EXPECT_EQ(ConsoleNumberToColor(n), expected[n]) << n;
}

TEST(LogColors, ColorValuesMapToNearestConsoleNumber) {
  const struct {
    std::uint32_t Color;
    unsigned Number;
  } cases[] = {{0x000000, 0},  {0xC0C0C0, 7},  {0x808080, 7},  {0xFFFFFF, 15}, {0xC1C0C0, 15},
               {0x000080, 4},  {0x0000FF, 12}, {0x000081, 12}, {0x00007F, 0},  {0x800000, 1},
               {0xFFFF00, 11}, {0x00FF00, 10}, {0x808000, 3},  {0x80FF00, 11}};
  for (const auto& c : cases)
    EXPECT_EQ(ColorToConsoleNumber(c.Color), c.Number) << std::hex << c.Color;
  // Every console colour but dark grey survives the round trip.
  for (unsigned n = 0; n < 16; ++n)
    if (n != 8) {
      // Dark grey is left out because 0x808080 maps back to 7.
      EXPECT_EQ(ColorToConsoleNumber(ConsoleNumberToColor(n)), n) << n;
    }
}

// "$$1" fails because only one "$" is removed, and " 1" fails because a space is not a hexadecimal
// digit.
TEST(LogColors, TagColorsParse) {
  const struct {
    std::string Text;
    bool Valid;
    std::uint32_t Color;
  } cases[] = {{"b", true, 0xFFFF00},
               {"$b", true, 0xFFFF00},
               {"7", true, 0xC0C0C0},
               {"00F", true, 0x0000FF},
               {"$00F", true, 0x0000FF},
               {"abc", true, 0xAABBCC},
               {"123456", true, 0x123456},
               {"$fedcba", true, 0xFEDCBA},
               {"", false, 0},
               {"$", false, 0},
               {"g", false, 0},
               {"12", false, 0},
               {"1234", false, 0},
               {"12345", false, 0},
               {"1234567", false, 0},
               {"$$1", false, 0},
               {"12x456", false, 0},
               {" 1", false, 0}};
  for (const auto& c : cases) {
    std::uint32_t color = 0;
    EXPECT_EQ(ParseTagColor(c.Text, color), c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(color, c.Color) << c.Text;
    }
  }
}

}  // namespace
}  // namespace varnlode
