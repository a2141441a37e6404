#include <gtest/gtest.h>
#include <string_view>
#include <vector>

#include "platform/path.h"
#include "platform/text.h"

namespace platform {
namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

// File names compare without regard to the case of letters, character by character as upper
// case: so "chr2\x" comes before "chr\x" ('2' before '\') and "_" after "a".
TEST(CompareFileNames, OrdersAsTheSystemDoes) {
  const struct {
    const char* A;
    const char* B;
    int Expected;
  } cases[] = {
      {"chr\\a.bin", "CHR\\A.BIN", 0},
      {"chr2\\x", "chr\\x", -1},
      {"_", "a", 1},
      {"ab", "abc", -1},
      {"", "", 0},
      {"b", "ABC", 1},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 0},  // non-ASCII text, equal
      {"a\xC3\xA9", "b", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareFileNames(c.A, c.B)), c.Expected) << c.A << " / " << c.B;
    EXPECT_EQ(Sign(CompareFileNames(c.B, c.A)), -c.Expected) << c.B << " / " << c.A;
  }
#ifdef _WIN32
  // Windows folds the case of other letters too.
  EXPECT_EQ(CompareFileNames("\xC3\xA9", "\xC3\x89"), 0);
  // Also after an ASCII letter that differs only in case.
  EXPECT_EQ(CompareFileNames("chr\\\xC3\xA9", "CHR\\\xC3\x89"), 0);
  EXPECT_LT(CompareFileNames("chr\\\xC3\xA9", "CHR\\\xC3\x89x"), 0);
  EXPECT_GT(CompareFileNames("\xC3\xA9_", "\xC3\x89Z"), 0);
#endif
}

// 8-bit text is the ANSI code page: Windows-1252 under Wine's default locale, ISO 8859-1 natively;
// both agree on these.
TEST(AnsiText, ConvertsBothWays) {
  EXPECT_EQ(AnsiToUtf8("plain"), "plain");
  EXPECT_EQ(AnsiToUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "?");  // a character the code page lacks
  EXPECT_TRUE(IsAscii("chr\\a.bin"));
  EXPECT_FALSE(IsAscii("caf\xE9"));
}

TEST(TextPieces, AreReadThroughTheirLineFeedAtMostNCharactersAtATime) {
  std::string_view text = "ab\ncdefg\n\nhi";
  std::vector<std::string_view> pieces;
  while (!text.empty()) pieces.push_back(NextTextPiece(text, 3));
  EXPECT_EQ(pieces, (std::vector<std::string_view>{"ab\n", "cde", "fg\n", "\n", "hi"}));
  unsigned digit = 0;
  EXPECT_TRUE(HexDigitValue('F', digit) && digit == 15);
  EXPECT_FALSE(HexDigitValue('g', digit));
  EXPECT_TRUE(SameAsciiText("ActiveMod", "ACTIVEmod"));
  EXPECT_FALSE(SameAsciiText("caf\xC3\xA9", "CAF\xC3\x89"));  // ASCII letters only
}

TEST(Utf8Text, IsValidUtf8BeyondAscii) {
  const std::pair<const char*, bool> cases[] = {
      {"Caf\xC3\xA9 Zo\xC3\xAB", true},        // what Notepad saves
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", true},  // three and four bytes
      {"plain", false},                        // ASCII reads alike either way
      {"Caf\xE9", false},                      // ANSI
      {"\xC3\xA9\xE9", false},                 // UTF-8, then a byte that is not
      {"\xC3", false},                         // cut short
      {"\xC0\xAF", false},                     // an overlong "/"
      {"\xED\xA0\x80", false},                 // a surrogate
      {"\xF4\x90\x80\x80", false},             // beyond U+10FFFF
      {"\xE2\x82", false},                     // a sequence without its end
  };
  for (const auto& [text, utf8] : cases) EXPECT_EQ(IsUtf8Text(text), utf8) << text;
}

}  // namespace
}  // namespace platform
