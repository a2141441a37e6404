/*
 * Tests the path helpers with tables of inputs and expected results checked in loops, streaming
 * the failing input into each message. Expected paths are built through SystemPath so that one
 * table holds whichever separator the system writes. The ResolvePath test first sets two
 * environment variables, one holding a folder and one a 300-character value. Its trailing checks
 * cover drive bases, network roots, climbing above a relative start and drive detection. The share
 * test also checks LiesInside for case, trailing separators, component boundaries and the root.
 */
#include "redirector/mods/mod_paths.h"

#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace varnlode {
namespace {

TEST(ResolvePath, JoinsExpandsAndCanonicalizes) {
  testing_support::SetEnvironment("VARNLODE_TEST_MODS",
                                  testing_support::SystemPath("\\games\\mods"));
  // 300 characters checks the header's promise that expansion works for any length, and the value
  // lands joined under the base since it is relative.
  const std::string longValue(300, 'm');
  testing_support::SetEnvironment("VARNLODE_TEST_LONG", longValue);
  const std::string base = testing_support::SystemPath("\\games\\veltrix\\mods\\hero");
  const struct {
    std::string Path;
    std::string Expected;
  } cases[] = {
      {"", ""},
      {".", base},
      {"data\\.\\chr\\..\\stage",
       testing_support::SystemPath("\\games\\veltrix\\mods\\hero\\data\\stage")},
      {"..\\other/mod.ini", testing_support::SystemPath("\\games\\veltrix\\mods\\other\\mod.ini")},
      {"\\absolute\\x", testing_support::SystemPath("\\absolute\\x")},
      {"%VARNLODE_TEST_MODS%\\a", testing_support::SystemPath("\\games\\mods\\a")},
      {"%VARNLODE_TEST_LONG%", testing_support::SystemPath(base + "\\" + longValue)},
      {"\\..\\..\\x", testing_support::SystemPath("\\x")},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePath(c.Path, base), c.Expected) << c.Path;
  // A drive base keeps its "C:" prefix in front of the joined and canonicalised path.
  EXPECT_EQ(ResolvePath("x", "C:\\games"), "C:" + testing_support::SystemPath("\\games\\x"));
  // The host counts as a component here, so ".." removes the share, not the host.
  EXPECT_EQ(CanonicalizePath("\\\\server\\share\\..\\x"),
            testing_support::SystemPath("\\\\server\\x"));
  EXPECT_EQ(CanonicalizePath("a\\..\\..\\b"), testing_support::SystemPath("..\\b"));
  EXPECT_TRUE(IsAbsolutePath("c:x"));
  EXPECT_FALSE(IsAbsolutePath("1:x"));
}

TEST(NetworkShareOf, TellsSharesAndDevicesFromLocalPaths) {
  const struct {
    const char* Path;
    const char* Share;
  } cases[] = {
      {"\\\\host\\share\\x", "\\\\HOST\\SHARE"},
      {"//host/share", "\\\\HOST\\SHARE"},
      {"\\/Host\\Share/x", "\\\\HOST\\SHARE"},
      {"\\\\?\\UNC\\host\\share\\x", "\\\\HOST\\SHARE"},
      {"\\\\.\\unc\\host\\share", "\\\\HOST\\SHARE"},
      {"\\\\.\\pipe\\x", "\\\\.\\PIPE"},
      {"\\\\host", "\\\\HOST\\"},
      {"\\\\?\\C:\\games", ""},
      {"C:\\games", ""},
      {"\\games", ""},
      {"games", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkShareOf(c.Path), c.Share) << c.Path;
  // The checks expect case-insensitive comparison, a folder given with a trailing separator, a
  // component boundary ("\\ab" is not inside "\\a") and the root containing everything.
  EXPECT_TRUE(
      LiesInside(testing_support::SystemPath("\\a\\b"), testing_support::SystemPath("\\A")));
  EXPECT_TRUE(LiesInside(testing_support::SystemPath("\\a"), testing_support::SystemPath("\\a\\")));
  EXPECT_FALSE(LiesInside(testing_support::SystemPath("\\ab"), testing_support::SystemPath("\\a")));
  EXPECT_TRUE(LiesInside(testing_support::SystemPath("\\x"), testing_support::SystemPath("\\")));
}

TEST(MatchesMask, StarsAndQuestionMarksWithoutCase) {
  const struct {
    const char* Name;
    const char* Mask;
    bool Expected;
  } cases[] = {{"readme", "*.*", true},
               {"a.bin", "*.BIN", true},
               {"a.bin", "*.txt", false},
               {"ab.bin", "a?.bin", true},
               {"a.bin", "a?.bin", false},
               {"x", "", false},
               {"", "*", true},
               {"a.b.c", "*.c", true}};
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Expected) << c.Name << " " << c.Mask;
}

TEST(ChangeFileExt, ReplacesOnlyTheLastComponentsExtension) {
  EXPECT_EQ(ChangeFileExt("C:\\Games\\Veltrix\\varnlode.dll", ".ini"),
            "C:\\Games\\Veltrix\\varnlode.ini");
  // A dot in a folder name is not an extension, so ".ini" is appended.
  EXPECT_EQ(ChangeFileExt("C:\\v.1\\varnlode", ".ini"), "C:\\v.1\\varnlode.ini");
  // Only the last dot of the last component is replaced, so "c.tar.gz" keeps ".tar".
  EXPECT_EQ(ChangeFileExt("/a.b/c.tar.gz", ".log"), "/a.b/c.tar.log");
}

}  // namespace
}  // namespace varnlode
