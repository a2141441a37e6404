/*
 * Tests for the mod catalogue's path and file-list helpers. Fixture tests build a real folder tree
 * in a fresh temporary folder and check file search and naming against it. The other tests are
 * table-driven, and each failing row reports its input. Paths in the cases are written with
 * backslashes and converted by SystemPath to the system's separator before comparison.
 */
#include "redirector/varnlode_ini_mgr.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

#include "platform/path.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace varnlode {
namespace {

// Each test gets its own temporary folder. File writes a file of the given number of 'x' bytes
// there and creates any folders it needs.
class ModFolderTest : public ::testing::Test {
 protected:
  void File(const std::string& relative, size_t size) {
    // relative_path drops any root from the converted path, so the file always lands inside Dir.
    std::filesystem::path path =
        Dir.Path / std::filesystem::path(testing_support::SystemPath(relative)).relative_path();
    std::filesystem::create_directories(path.parent_path());
    testing_support::WriteFile(path.string(), std::string(size, 'x'));
  }
  testing_support::TempDir Dir;
};

TEST_F(ModFolderTest, FindFilesListsAFoldersFilesBeforeItsSubFolders) {
  File("stage\\a.bin", 3);
  File("stage\\b.txt", 4);
  File("stage\\sub\\c.bin", 5);
  File("stage\\sub\\deeper\\d.bin", 6);
  const std::string root = Dir / "stage";

  // The top level is compared as a set, because the order of non-folders follows the system's
  // listing.
  auto top = TVarnlodeIniMgr::FindFiles(root, "*.*", false);
  std::set<std::string> topPaths;
  for (const auto& r : top) topPaths.insert(r.ExtPath);
  EXPECT_EQ(topPaths, (std::set<std::string>{JoinPath(root, "a.bin"), JoinPath(root, "b.txt")}));

  auto all = TVarnlodeIniMgr::FindFiles(root, "*.*", true);
  // With four files, the two top-level ones come first, then sub's c.bin, then deeper's d.bin
  // (depth first), so indexes 2 and 3 are fixed.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].ExtPath, testing_support::SystemPath(JoinPath(root, "sub\\c.bin")));
  EXPECT_EQ(all[3].ExtPath, testing_support::SystemPath(JoinPath(root, "sub\\deeper\\d.bin")));
  EXPECT_EQ(all[3].FileSize, 6u);
  EXPECT_EQ(all[3].ExtractSize, 6u);
  EXPECT_EQ(all[3].Name, "");
  // Without recursion only a.bin matches "*.bin"; b.txt and the sub-folders' files do not.
  EXPECT_EQ(TVarnlodeIniMgr::FindFiles(root, "*.bin", false).size(), 1u);
  // A missing folder yields an empty result rather than an error.
  EXPECT_TRUE(TVarnlodeIniMgr::FindFiles(Dir / "missing", "*.*", true).empty());
}

#ifndef _WIN32
TEST_F(ModFolderTest, FindFilesDoesNotFollowFolderLinks) {
  File("stage\\a.bin", 1);
  // The link "loop" points back at stage itself. Following it would list a.bin again, so a count
  // of one shows links are not descended.
  std::filesystem::create_directory_symlink(Dir.Path / "stage", Dir.Path / "stage" / "loop");
  EXPECT_EQ(TVarnlodeIniMgr::FindFiles(Dir / "stage", "*.*", true).size(), 1u);
}
#endif

TEST_F(ModFolderTest, FixUpNamesRecordsRelativeToTheBaseWithThePrefix) {
  File("mod\\chr\\hero.bin", 7);
  File("mod\\top.bin", 2);
  auto records = TVarnlodeIniMgr::FindFiles(Dir / "mod", "*.*", true);
  // The prefix "\\data" loses its leading backslash and gains a trailing one, so chr\\hero.bin is
  // named data\\chr\\hero.bin.
  TVarnlodeIniMgr::FixUpFileInfo(records, Dir / "mod", "\\data");
  std::set<std::string> names;
  for (const auto& r : records) names.insert(r.Name);
  EXPECT_EQ(names, (std::set<std::string>{"data\\chr\\hero.bin", "data\\top.bin"}));

  // Missing sizes come from the file; a given extract size stays.
  std::vector<TFileInfoRec> given(2);
  given[0].ExtPath = testing_support::SystemPath(Dir / "mod\\chr\\hero.bin");
  given[1].ExtPath = testing_support::SystemPath(Dir / "mod\\top.bin");
  given[1].FileSize = 100;
  given[1].ExtractSize = 200;
  // With an empty prefix, names are just relative to the base. given[0] has zero sizes, so both
  // take the file's 7 bytes; given[1] keeps 100 and 200 although the file holds 2.
  TVarnlodeIniMgr::FixUpFileInfo(given, Dir / "mod", "");
  EXPECT_EQ(given[0].Name, "chr\\hero.bin");
  EXPECT_EQ(given[0].FileSize, 7u);
  EXPECT_EQ(given[0].ExtractSize, 7u);
  EXPECT_EQ(given[1].FileSize, 100u);
  EXPECT_EQ(given[1].ExtractSize, 200u);
}

TEST(ResolvePath, JoinsExpandsAndCanonicalizes) {
  testing_support::SetEnvironment("VARNLODE_TEST_MODS",
                                  testing_support::SystemPath("\\games\\mods"));
  // A 300-character value checks that expansion is not bounded by a fixed buffer.
  const std::string longValue(300, 'm');
  testing_support::SetEnvironment("VARNLODE_TEST_LONG", longValue);
  const std::string base = testing_support::SystemPath("\\games\\veltrix\\mods\\hero");
  // "." resolves to the base itself, and "\\..\\..\\x" shows ".." stops at the root instead of
  // climbing above it.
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
  for (const auto& c : cases)
    EXPECT_EQ(TVarnlodeIniMgr::ResolvePath(c.Path, base), c.Expected) << c.Path;
  // The joined path keeps the base's drive: "x" under "C:\\games" gives "C:" followed by the
  // converted rest.
  EXPECT_EQ(TVarnlodeIniMgr::ResolvePath("x", "C:\\games"),
            "C:" + testing_support::SystemPath("\\games\\x"));
  // Here ".." removes "share" like any other component, leaving "\\\\server\\x".
  EXPECT_EQ(CanonicalizePath("\\\\server\\share\\..\\x"),
            testing_support::SystemPath("\\\\server\\x"));
  // A relative path keeps the ".." that climbs above its start: a\\..\\..\\b becomes ..\\b.
  EXPECT_EQ(CanonicalizePath("a\\..\\..\\b"), testing_support::SystemPath("..\\b"));
  // A drive needs a letter, so "c:x" counts as absolute and "1:x" does not.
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
  // A bare "\\\\host" gives the host with a trailing backslash and no share, while
  // "\\\\?\\C:\\games" counts as local.
  for (const auto& c : cases) EXPECT_EQ(NetworkShareOf(c.Path), c.Share) << c.Path;
  // LiesInside ignores case and accepts the folder itself, even with a trailing separator. A
  // separator must follow the prefix ("\\ab" is not inside "\\a"), and everything lies inside the
  // root.
  EXPECT_TRUE(
      LiesInside(testing_support::SystemPath("\\a\\b"), testing_support::SystemPath("\\A")));
  EXPECT_TRUE(LiesInside(testing_support::SystemPath("\\a"), testing_support::SystemPath("\\a\\")));
  EXPECT_FALSE(LiesInside(testing_support::SystemPath("\\ab"), testing_support::SystemPath("\\a")));
  EXPECT_TRUE(LiesInside(testing_support::SystemPath("\\x"), testing_support::SystemPath("\\")));
}

TEST(IsListDir, FindsFoldersByWholeNamesOnly) {
  TFileInfoList list = NewFileInfoList();
  for (const char* name : {"chr\\a.bin", "chr2\\x.bin", "stage\\b.bin", "top.bin"}) {
    TFileInfoRec record;
    record.Name = name;
    list.Add(record);
  }
  const struct {
    const char* Path;
    bool Expected;
  } cases[] = {{"", true},     {"chr", true},           {"CHR", true},      {"ch", false},
               {"chr2", true}, {"stage\\b.bin", false}, {"top.bin", false}, {"zzz", false}};
  // "ch" fails although chr names start with it, because a backslash must follow; a file's own
  // name does not count as a folder.
  for (const auto& c : cases)
    EXPECT_EQ(TVarnlodeIniMgr::IsListDir(list, c.Path), c.Expected) << c.Path;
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
  // "*.*" matches "readme", which has no dot; an empty mask matches nothing, while "*" matches an
  // empty name.
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Expected) << c.Name << " " << c.Mask;
}

TEST(FileInfoList, NamesCompareWithoutCaseAndStandOnce) {
  TFileInfoList list = NewFileInfoList();
  TFileInfoRec a, b;
  a.Name = "Data\\Hero.bin";
  b.Name = "data\\HERO.BIN";
  list.Add(a);
  // A name differing only in case throws EGenericSortedListError, and IndexOf finds the stored
  // record under b's spelling.
  EXPECT_THROW(list.Add(b), EGenericSortedListError);
  EXPECT_EQ(list.IndexOf(b), 0);
}

}  // namespace
}  // namespace varnlode
