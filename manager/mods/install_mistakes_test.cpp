#include "manager/mods/install_mistakes.h"

#include <gtest/gtest.h>

#include "tests/support/scratch_game.h"

namespace kestrune {
namespace {

using Kind = InstallMistake::Kind;

// The two common install mistakes are found, and nothing else is taken for one.
TEST(InstallMistakes, AreFoundAndFixedOnlyWhereTheyAre) {
  testing_support::ScratchGame game;
  game.Write("mods\\Good\\mod.ini", "[Desc]\r\nTitle=Good\r\n");
  game.Write("mods\\SuperSkins-1.2\\SuperSkins\\mod.ini", "[Desc]\r\nTitle=Super\r\n");
  game.Write("mods\\SuperSkins-1.2\\readme.txt", "read me");
  game.Write("mods\\Texted\\mod.ini.txt", "[Desc]\r\nTitle=Texted\r\n");
  game.Write("mods\\TwoInside\\a\\mod.ini", "");
  game.Write("mods\\TwoInside\\b\\mod.ini", "");
  game.Write("mods\\Deeper\\x\\y\\mod.ini", "");
  game.Write("mods\\Empty\\notes.txt", "");
  std::vector<InstallMistake> found = FindInstallMistakes("mods\\");
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.Folder < b.Folder; });
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Folder, "SuperSkins-1.2");
  EXPECT_EQ(found[0].What, Kind::OneFolderDown);
  EXPECT_EQ(found[0].Inner, "SuperSkins");
  EXPECT_EQ(found[0].Note(), "mod.ini is one folder down, in SuperSkins");
  EXPECT_EQ(found[1].Folder, "Texted");
  EXPECT_EQ(found[1].What, Kind::IniAsText);

  platform::FileError why;
  for (const InstallMistake& mistake : found)
    EXPECT_TRUE(FixInstallMistake("mods\\", mistake, why));
  EXPECT_EQ(game.Read("mods\\SuperSkins\\mod.ini"), "[Desc]\r\nTitle=Super\r\n");
  EXPECT_EQ(game.Read("mods\\SuperSkins-1.2\\readme.txt"), "read me");  // kept, not a mod
  EXPECT_EQ(game.Read("mods\\Texted\\mod.ini"), "[Desc]\r\nTitle=Texted\r\n");
  EXPECT_TRUE(FindInstallMistakes("mods\\").empty());
}

// A fix never replaces what is there: the folder or file of that name stays, and so does the
// mistake, with the system's reason.
TEST(InstallMistakes, AFixNeverReplacesWhatIsThere) {
  testing_support::ScratchGame game;
  game.Write("mods\\Outer\\Inner\\mod.ini", "new");
  game.Write("mods\\Inner\\mod.ini", "already here");
  game.Write("mods\\Texted\\mod.ini.txt", "as text");
  game.Write("mods\\Texted\\mod.ini\\x", "a folder in the way");
  platform::FileError why;
  EXPECT_FALSE(FixInstallMistake("mods\\", {Kind::OneFolderDown, "Outer", "Inner"}, why));
  EXPECT_TRUE(why.Failed());
  EXPECT_EQ(game.Read("mods\\Inner\\mod.ini"), "already here");
  EXPECT_EQ(game.Read("mods\\Outer\\Inner\\mod.ini"), "new");
  why = {};
  EXPECT_FALSE(FixInstallMistake("mods\\", {Kind::IniAsText, "Texted", ""}, why));
  EXPECT_TRUE(why.Failed());
  EXPECT_EQ(game.Read("mods\\Texted\\mod.ini.txt"), "as text");
}

// A zip unpacked into a folder named after it: the inner folder takes the outer one's place; with
// something else beside it, nothing changes.
TEST(InstallMistakes, AnInnerFolderOfTheSameNameTakesItsPlace) {
  testing_support::ScratchGame game;
  game.Write("mods\\NightPack\\NightPack\\mod.ini", "[Desc]\r\nTitle=Night\r\n");
  game.Write("mods\\NightPack\\NightPack\\data\\sky.dds", "sky");
  game.Write("mods\\DayPack\\DayPack\\mod.ini", "day");
  game.Write("mods\\DayPack\\readme.txt", "read me");
  platform::FileError why;
  EXPECT_TRUE(FixInstallMistake("mods\\", {Kind::OneFolderDown, "NightPack", "NightPack"}, why));
  EXPECT_EQ(game.Read("mods\\NightPack\\mod.ini"), "[Desc]\r\nTitle=Night\r\n");
  EXPECT_EQ(game.Read("mods\\NightPack\\data\\sky.dds"), "sky");
  EXPECT_FALSE(game.Exists("mods\\NightPack~fix"));

  const auto before = game.Tree();
  EXPECT_FALSE(FixInstallMistake("mods\\", {Kind::OneFolderDown, "DayPack", "DayPack"}, why));
  EXPECT_TRUE(why.Failed());
  EXPECT_EQ(game.Tree(), before);
}

}  // namespace
}  // namespace kestrune
