/*
 * Checks FormatLogText through a Format helper that wraps each argument in a TFmtArg. It covers
 * the directives that log lines use, 32- and 64-bit widths, padding and precision, and bad formats
 * that come out as text instead of throwing.
 */
#include "redirector/log/log_format.h"

#include <array>
#include <gtest/gtest.h>

namespace varnlode {
namespace {

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  const std::array<TFmtArg, sizeof...(Args)> packed{TFmtArg(args)...};
  return FormatLogText(format, packed);
}

TEST(LogFormat, FillsTheDirectivesTheLogUses) {
  EXPECT_EQ(Format("MakeSureDirectoryPathExists(\"%s\") = %s", "C:\\a\\", "True"),
            "MakeSureDirectoryPathExists(\"C:\\a\\\") = True");
  EXPECT_EQ(Format("%d %d %u", -42, 7u, 4000000000u), "-42 7 4000000000");
  EXPECT_EQ(Format("%x %X %.8x %.6x", 0xabcu, 255, 0x1234, 0xBEEF), "ABC FF 00001234 00BEEF");
  // Precision is a minimum number of digits, so a longer 64-bit value keeps all nine of its
  // digits.
  EXPECT_EQ(Format("%.8x", 0x123456789LL), "123456789");
  EXPECT_EQ(Format("%x %x", -1, std::int64_t{-1}), "FFFFFFFF FFFFFFFFFFFFFFFF");
  EXPECT_EQ(Format("%d %d", std::int64_t{-9000000000}, std::uint64_t{18000000000000000000u}),
            "-9000000000 18000000000000000000");
  EXPECT_EQ(Format("%d", INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(Format("[%5d|%-5d|%05d|%3s|%.2s]", 42, 42, -42, "a", "abc"),
            "[   42|42   |-0042|  a|ab]");
  EXPECT_EQ(Format("100%% %s", ""), "100% ");
}

TEST(LogFormat, NeverThrowsOnBadFormats) {
  EXPECT_EQ(Format("%s and %s", "one"), "one and %s");
  EXPECT_EQ(Format("%q %", 1), "%q %");
  // A text argument under %d still prints as text.
  EXPECT_EQ(Format("%d", "text"), "text");
  EXPECT_EQ(Format("%s", 12), "12");
  EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "");
  // The width cap of 4096 bounds the output.
  EXPECT_EQ(Format("%99999999999d", 1).size(), 4096u);
}

}  // namespace
}  // namespace varnlode
