#include "redirector/conflicts/mod_conflicts.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "platform/path.h"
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

  // "role mod" for each source of chr\a.bin.
  std::vector<std::string> SourcesOfA(const std::string* unsaved = nullptr) {
    TArchiveRows rows;
    std::string error;
    EXPECT_TRUE(FindConflicts(Config, "disk\\stage.cpk", rows, error, unsaved)) << error;
    std::vector<std::string> sources;
    for (const TFileRows& file : rows.Files)
      if (file.File == "chr\\a.bin")
        for (const TSourceRow& row : file.Rows) sources.push_back(row.Role + " " + row.Mod);
    return sources;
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

}  // namespace
}  // namespace varnlode
