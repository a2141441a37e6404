#include "redirector/conflicts/mod_conflicts.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "platform/path.h"
#include "redirector/conflicts/mod_sources.h"
#include "tests/support/modded_game.h"

namespace varnlode {
namespace {

// A game folder made current, with an archive (its files out of name order) and three mods that
// each supply chr\a.bin; the mods database on disk ticks "first" and "second".
class ConflictsTest : public ::testing::Test {
 protected:
  ConflictsTest() : Before(std::filesystem::current_path()) {
    Game.Settings({});
    Game.Write("disk\\stage.cpk",
               testing_support::BuildGameArchive({{"se", "d.bin", "archive's d", 1},
                                                  {"chr", "a.bin", "archive's a", 2},
                                                  {"zz", "z.bin", "archive's z", 3},
                                                  {"aa", "b.bin", "archive's b", 4}}));
    Game.ModsDb({"first", "second"}, false);
    for (const char* mod : {"first", "second", "third"}) {
      Game.Mod(mod);
      Game.Write(std::string("mods\\") + mod + "\\stage\\chr\\a.bin", std::string(mod) + "'s a");
    }
    std::filesystem::current_path(Game.Dir.Path);
    Config.ModsDbIni = platform::FullPathName("mods\\modsDB.ini");
  }
  ~ConflictsTest() override { std::filesystem::current_path(Before); }

  // "role mod" for each source of each file.
  std::map<std::string, std::vector<std::string>> Sources(const std::string* unsaved = nullptr) {
    TArchiveRows rows;
    std::string error;
    EXPECT_TRUE(FindConflicts(Config, "disk\\stage.cpk", rows, error, unsaved)) << error;
    std::map<std::string, std::vector<std::string>> sources;
    for (const TFileRows& file : rows.Files)
      for (const TSourceRow& row : file.Rows)
        sources[file.File].push_back(row.Role + " " + row.Mod);
    return sources;
  }
  std::vector<std::string> SourcesOfA(const std::string* unsaved = nullptr) {
    return Sources(unsaved)["chr\\a.bin"];
  }
  // A list of these mods, in this order, not saved.
  static std::string Unsaved(const std::vector<std::string>& mods) {
    std::string text = "[Main]\r\nActiveModCount=" + std::to_string(mods.size()) + "\r\n";
    for (size_t i = 0; i < mods.size(); ++i)
      text += "ActiveMod" + std::to_string(i) + "=" + mods[i] + "\r\n";
    text += "[Mods]\r\n";
    for (const std::string& mod : mods) text += mod + "=" + mod + "\\mod.ini\r\n";
    return text;
  }

  testing_support::ModdedGame Game;
  TVarnlodeConfig Config;
  std::filesystem::path Before;
};

// A list not saved yet is read as if it stood in the database's file: its order and its ticks
// decide, not the file's.
TEST_F(ConflictsTest, AListNotSavedYetDecidesAsIfItWereSaved) {
  EXPECT_EQ(SourcesOfA(), (std::vector<std::string>{"wins first", "loses second", "loses "}));
  const std::string unsaved =
      "[Main]\r\nReverseLoadOrder=0\r\nActiveModCount=3\r\nActiveMod0=third\r\nActiveMod1=second"
      "\r\nActiveMod2=first\r\n[Mods]\r\nfirst=first\\mod.ini\r\nsecond=second\\mod.ini\r\n"
      "third=third\\mod.ini\r\n";
  EXPECT_EQ(SourcesOfA(&unsaved),
            (std::vector<std::string>{"wins third", "loses second", "loses first", "loses "}));
  // In the reverse load order, ActiveMod0 wins too; the others follow in the order visited.
  std::string reversed = unsaved;
  reversed.replace(reversed.find("ReverseLoadOrder=0"), 18, "ReverseLoadOrder=1");
  EXPECT_EQ(SourcesOfA(&reversed),
            (std::vector<std::string>{"wins third", "loses first", "loses second", "loses "}));
  // A mod whose description is missing keeps every mod out, which is said.
  const std::string lost =
      "[Main]\r\nActiveModCount=1\r\nActiveMod0=lost\r\n[Mods]\r\n"
      "lost=lost\\mod.ini\r\n";
  TArchiveRows rows;
  std::string error;
  EXPECT_FALSE(FindConflicts(Config, "disk\\stage.cpk", rows, error, &lost));
  EXPECT_NE(error.find("the description of mod \"lost\" is missing"), std::string::npos);
}

// The files a mod's command lines give loose files are the mod's: an add over another mod's file
// or the archive's, and a copy of a name served from one; in the normal load order an add after
// another mod's file loses to it.
TEST_F(ConflictsTest, FilesACommandFileGivesAreTheMods) {
  Game.Mod("adder",
           "[Main]\nCommand0=add:A\nCommand1=copy:C\n[A]\nchr\\a.bin=files\\mine.bin\n"
           "zz\\z.bin=files\\mine.bin\n[C]\nse\\d.bin=chr\\a.bin\n");
  Game.Write("mods\\adder\\files\\mine.bin", "adder's");
  using Rows = std::map<std::string, std::vector<std::string>>;
  const std::string adderFirst = Unsaved({"adder", "first"});
  EXPECT_EQ(Sources(&adderFirst), (Rows{{"chr\\a.bin", {"wins adder", "loses first", "loses "}},
                                        {"se\\d.bin", {"wins adder", "loses "}},
                                        {"zz\\z.bin", {"wins adder", "loses "}}}));
  const std::string adderLast = Unsaved({"first", "adder"});
  EXPECT_EQ(Sources(&adderLast), (Rows{{"chr\\a.bin", {"wins first", "loses adder", "loses "}},
                                       {"se\\d.bin", {"wins adder", "loses "}},
                                       {"zz\\z.bin", {"wins adder", "loses "}}}));
}

// The game's archives are its own: those in mods' folders, or in the mods database's, are not.
TEST_F(ConflictsTest, TheGamesArchivesLeaveOutTheMods) {
  for (const char* archive : {"mods\\first\\stage\\inner.cpk", "mods\\loose.cpk",
                              "extras\\packs\\voice.CPK", "tools\\mymod\\x.cpk"})
    Game.Write(archive, "");
  Game.Write("tools\\mymod\\mod.ini", "[Main]\n");
  EXPECT_EQ(GameArchives(Config.ModsDbIni),
            (std::vector<std::string>{"disk\\stage.cpk", "extras\\packs\\voice.CPK"}));
}

// An archive the loader cannot read is said, not passed over.
TEST_F(ConflictsTest, AnArchiveTheLoaderCannotReadIsSaid) {
  Game.Write("disk\\stage.cpk", "CPK \x01\x02 not an archive");
  TArchiveRows rows;
  std::string error;
  EXPECT_FALSE(FindConflicts(Config, "disk\\stage.cpk", rows, error));
  EXPECT_NE(error.find("the loader cannot read the archive \"disk\\stage.cpk\""), std::string::npos)
      << error;
}

}  // namespace
}  // namespace varnlode
