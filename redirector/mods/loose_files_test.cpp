/*
 * Tests FindFiles and FixUpFileInfo on a real folder tree that each test builds in a temporary
 * folder. They check the order of results, masks, a missing folder, links to folders, naming
 * relative to the base with a prefix, and how missing sizes are filled in.
 */
#include "redirector/mods/loose_files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

#include "platform/path.h"
#include "redirector/mods/mod_paths.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace varnlode {
namespace {

class ModFolderTest : public ::testing::Test {
 protected:
  // Writes size bytes of 'x' at a backslash-separated path that SystemPath turns into the system's
  // form. relative_path drops any root so the file stays under Dir, and parent folders are made
  // first.
  void File(const std::string& relative, size_t size) {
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

  // The system may list a folder's files in any order, so the top-level result is compared as a
  // set.
  auto top = FindFiles(root, "*.*", false);
  std::set<std::string> topPaths;
  for (const auto& r : top) topPaths.insert(r.ExtPath);
  EXPECT_EQ(topPaths, (std::set<std::string>{JoinPath(root, "a.bin"), JoinPath(root, "b.txt")}));

  auto all = FindFiles(root, "*.*", true);
  // All four files are found: the two top-level files take places 0 and 1 in either order, then
  // sub's file, then the file of sub\deeper, depth first.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].ExtPath, testing_support::SystemPath(JoinPath(root, "sub\\c.bin")));
  EXPECT_EQ(all[3].ExtPath, testing_support::SystemPath(JoinPath(root, "sub\\deeper\\d.bin")));
  EXPECT_EQ(all[3].FileSize, 6u);
  EXPECT_EQ(all[3].ExtractSize, 6u);
  EXPECT_EQ(all[3].Name, "");
  // Only a.bin matches at the top level; c.bin also matches but lies in a sub-folder, which is not
  // searched without recursion.
  EXPECT_EQ(FindFiles(root, "*.bin", false).size(), 1u);
  // A folder that does not exist yields no records.
  EXPECT_TRUE(FindFiles(Dir / "missing", "*.*", true).empty());
}

#ifndef _WIN32
// stage\loop links to stage itself; if links were followed, the single file would be found again
// at every level down to the depth cap.
TEST_F(ModFolderTest, FindFilesDoesNotFollowFolderLinks) {
  File("stage\\a.bin", 1);
  std::filesystem::create_directory_symlink(Dir.Path / "stage", Dir.Path / "stage" / "loop");
  EXPECT_EQ(FindFiles(Dir / "stage", "*.*", true).size(), 1u);
}
#endif

TEST_F(ModFolderTest, FixUpNamesRecordsRelativeToTheBaseWithThePrefix) {
  File("mod\\chr\\hero.bin", 7);
  File("mod\\top.bin", 2);
  auto records = FindFiles(Dir / "mod", "*.*", true);
  // The prefix "\data" loses its leading backslash and gains a trailing one, so hero.bin is named
  // "data\chr\hero.bin".
  FixUpFileInfo(records, Dir / "mod", "\\data");
  std::set<std::string> names;
  for (const auto& r : records) names.insert(r.Name);
  EXPECT_EQ(names, (std::set<std::string>{"data\\chr\\hero.bin", "data\\top.bin"}));

  // Missing sizes come from the file; a given extract size stays.
  std::vector<TFileInfoRec> given(2);
  // Both records start with an empty Name, so their names come from ExtPath relative to the base.
  given[0].ExtPath = testing_support::SystemPath(Dir / "mod\\chr\\hero.bin");
  given[1].ExtPath = testing_support::SystemPath(Dir / "mod\\top.bin");
  // given[0] has both sizes zero, so its sizes are read from the 7-byte file. given[1] has a
  // non-zero extract size, so both of its sizes stay as given.
  given[1].FileSize = 100;
  given[1].ExtractSize = 200;
  FixUpFileInfo(given, Dir / "mod", "");
  EXPECT_EQ(given[0].Name, "chr\\hero.bin");
  EXPECT_EQ(given[0].FileSize, 7u);
  EXPECT_EQ(given[0].ExtractSize, 7u);
  EXPECT_EQ(given[1].FileSize, 100u);
  EXPECT_EQ(given[1].ExtractSize, 200u);
}

}  // namespace
}  // namespace varnlode
