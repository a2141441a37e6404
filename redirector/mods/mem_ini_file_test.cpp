#include "redirector/mods/mem_ini_file.h"

#include <gtest/gtest.h>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/support/temp_dir.h"

namespace varnlode {
namespace {

// A string literal with its embedded NUL bytes.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

struct StringCase {
  std::string File;
  std::string Key;
  std::string Expected;
  friend std::ostream& operator<<(std::ostream& out, const StringCase& c) { return out << c.File; }
};

class IniStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(IniStringTest, ReadsValue) {
  const StringCase& c = GetParam();
  EXPECT_EQ(TMemIniFileQ::FromBytes(c.File).ReadString("VARNLODE", c.Key, "<default>"), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniStringTest,
    ::testing::Values(
        StringCase{"[VARNLODE]\r\nLogType=file\r\n", "LogType", "file"},
        // Section and key names ignore case; names and values are trimmed.
        StringCase{"[ varnlode ]\nlogtype =  con  \n", "LOGTYPE", "con"},
        // One outer pair of quotes goes, single or double; mixed quotes stay.
        StringCase{"[VARNLODE]\nA=\"a b \"\n", "A", "a b "},
        StringCase{"[VARNLODE]\nA='x'\n", "A", "x"},
        StringCase{"[VARNLODE]\nA=\"\"x\"\"\n", "A", "\"x\""},
        StringCase{"[VARNLODE]\nA=\"x'\n", "A", "\"x'"},
        StringCase{"[VARNLODE]\nA=\"\n", "A", "\""},
        // The value is everything after the first "=".
        StringCase{"[VARNLODE]\nA=b=c ; not a comment\n", "A", "b=c ; not a comment"},
        // Keys before any section, in another section, or in a comment do not count.
        StringCase{"A=1\n[Kestrune]\nA=2\n;A=3\n[VARNLODE]\nB=4\n", "A", "<default>"},
        // The first section and the first key of a name win.
        StringCase{"[VARNLODE]\nA=1\nA=2\n[VARNLODE]\nA=3\n", "A", "1"},
        // CR alone, LF alone and CR LF all end lines; a key may be empty-valued.
        StringCase{"[VARNLODE]\rA=\r\nB=2", "A", ""}, StringCase{"[VARNLODE]\rA=\r\nB=2", "B", "2"},
        // A byte-order mark selects UTF-8 or UTF-16 (either byte order).
        StringCase{"\xEF\xBB\xBF[VARNLODE]\nA=\xC3\xA9\n", "A", "\xC3\xA9"},
        StringCase{Bytes("\xFF\xFE[\0V\0A\0R\0N\0L\0O\0D\0E\0]\0\n\0A\0=\0\xE9\0"), "A",
                   "\xC3\xA9"},
        StringCase{Bytes("\xFE\xFF\0[\0V\0A\0R\0N\0L\0O\0D\0E\0]\0\n\0A\0=\xD8\x3D\xDE\x00"), "A",
                   "\xF0\x9F\x98\x80"},
        // Without a mark, valid UTF-8 beyond ASCII is UTF-8; other bytes are ANSI.
        StringCase{"[VARNLODE]\nA=Caf\xC3\xA9 Zo\xC3\xAB\n", "A", "Caf\xC3\xA9 Zo\xC3\xAB"},
        StringCase{"[VARNLODE]\nA=Caf\xE9\n", "A", "Caf\xC3\xA9"},
        StringCase{"[VARNLODE]\nA=\xC3\xA9\xE9\n", "A", "\xC3\x83\xC2\xA9\xC3\xA9"},
        // Lines that are not sections or keys are ignored.
        StringCase{"garbage\n[VARNLODE\n[VARNLODE]\nnoequals\n=empty key\nA=1\n", "A", "1"}));

struct NumberCase {
  std::string Value;
  std::int32_t ExpectedInteger;  // with default 77
  bool ExpectedBool;             // with default true
  friend std::ostream& operator<<(std::ostream& out, const NumberCase& c) { return out << c.Value; }
};

class IniNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(IniNumberTest, ReadsIntegerAndBool) {
  const NumberCase& c = GetParam();
  auto ini = TMemIniFileQ::FromBytes("[VARNLODE]\nV=" + c.Value + "\n");
  EXPECT_EQ(ini.ReadInteger("VARNLODE", "V", 77), c.ExpectedInteger);
  EXPECT_EQ(ini.ReadBool("VARNLODE", "V", true), c.ExpectedBool);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniNumberTest,
    ::testing::Values(
        NumberCase{"16", 16, true}, NumberCase{"0", 0, false}, NumberCase{"-3", -3, true},
        NumberCase{"0x10", 16, true}, NumberCase{"$1F", 31, true}, NumberCase{"0X0", 0, false},
        NumberCase{"'0'", 0, false}, NumberCase{"\"16\"", 16, true}, NumberCase{"false", 77, false},
        NumberCase{"'FALSE'", 77, false}, NumberCase{"True", 77, true}, NumberCase{"no", 77, true},
        NumberCase{"", 77, true}, NumberCase{"12abc", 77, true}, NumberCase{"0x", 77, true},
        NumberCase{"2147483647", 2147483647, true}, NumberCase{"2147483648", 77, true},
        NumberCase{"-2147483648", INT32_MIN, true}, NumberCase{"$FFFFFFFF", -1, true},
        NumberCase{"$100000000", 77, true}, NumberCase{"99999999999999999999", 77, true}));

TEST(IniDefaults, MissingKeysAndFilesGiveDefaults) {
  testing_support::TempDir dir;
  TMemIniFileQ missing(dir / "nothing.ini");
  EXPECT_EQ(missing.ReadString("VARNLODE", "A", "d"), "d");
  EXPECT_EQ(missing.ReadInteger("VARNLODE", "A", 5), 5);
  EXPECT_FALSE(missing.ReadBool("VARNLODE", "A", false));
}

TEST(IniHostileInput, GarbageAndLongLinesDoNotBreakTheReader) {
  std::string garbage;
  for (int i = 0; i < 70000; ++i) garbage += static_cast<char>((i * 7919) % 256);
  auto ini =
      TMemIniFileQ::FromBytes(garbage + "\n[VARNLODE]\nA=" + std::string(100000, 'x') + "\nB=1");
  EXPECT_EQ(ini.ReadString("VARNLODE", "A", "").size(), 100000u);
  EXPECT_EQ(ini.ReadInteger("VARNLODE", "B", 0), 1);
  // An odd UTF-16 byte count and a lone surrogate.
  auto odd = TMemIniFileQ::FromBytes(Bytes("\xFF\xFE[\0A\0]\0\n\0K\0=\0\x00\xD8Z"));
  EXPECT_EQ(odd.ReadString("A", "K", ""), "\xEF\xBF\xBD");
}

TEST(IniSectionLines, KeepKeyAndBareLinesInOrder) {
  auto ini = TMemIniFileQ::FromBytes(
      "[Main]\nCommand0=add:Files\n[files]\n  chr\\hero.bin = new\\hero.bin \n; comment\n\n"
      "bare\\path.bin\n[Files]\nlater=ignored\n");
  EXPECT_EQ(ini.ReadSectionLines("FILES"),
            (std::vector<std::string_view>{"chr\\hero.bin = new\\hero.bin", "bare\\path.bin"}));
  EXPECT_TRUE(ini.ReadSectionLines("missing").empty());
}

// Keys are found by an index, not by a walk over the section: every one of many is found, and
// only in the first section of its name.
TEST(IniIndex, FindsEveryKeyOfManySections) {
  std::string text;
  for (int section = 0; section < 50; ++section) {
    text += "[S" + std::to_string(section) + "]\n";
    for (int key = 0; key < 200; ++key)
      text += "k" + std::to_string(key) + "=" + std::to_string(section * 1000 + key) + "\n";
  }
  text += "[s7]\nk3=later\nnew=later\n";
  const auto ini = TMemIniFileQ::FromBytes(text);
  for (int section = 0; section < 50; section += 7)
    for (int key = 0; key < 200; key += 13)
      EXPECT_EQ(ini.ReadInteger("s" + std::to_string(section), "K" + std::to_string(key), -1),
                section * 1000 + key);
  EXPECT_EQ(ini.ReadString("S7", "k3", ""), "7003");
  EXPECT_EQ(ini.ReadString("S7", "new", "none"), "none");
  EXPECT_EQ(ini.ReadString("S50", "k0", "none"), "none");
}

TEST(IniFile, ReadsFromDisk) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "v.ini", "[VARNLODE]\r\nEnabled='false'\r\n");
  EXPECT_FALSE(TMemIniFileQ(dir / "v.ini").ReadBool("VARNLODE", "Enabled", true));
  // Larger than 16 MiB, or a pipe (which would block until something writes to it): empty.
  testing_support::WriteFile(dir / "big.ini",
                             "[VARNLODE]\r\nEnabled=0\r\n" + std::string(16 << 20, ';'));
  EXPECT_TRUE(TMemIniFileQ(dir / "big.ini").ReadBool("VARNLODE", "Enabled", true));
#ifndef _WIN32
  ASSERT_EQ(mkfifo((dir / "pipe.ini").c_str(), 0600), 0);
  EXPECT_TRUE(TMemIniFileQ(dir / "pipe.ini").ReadBool("VARNLODE", "Enabled", true));
#endif
}

}  // namespace
}  // namespace varnlode
