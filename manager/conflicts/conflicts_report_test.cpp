#include "manager/conflicts/conflicts_report.h"

#include <gtest/gtest.h>

#include "tests/support/game_archive.h"
#include "tests/support/scratch_game.h"

namespace kestrune {
namespace {

// A game with one archive and three mods: Night Mode and Brighter Skies both replace the hero,
// Night Mode adds a villain and deletes the theme; Big Heads replaces the hero too.
class ConflictsReportTest : public ::testing::Test {
 protected:
  ConflictsReportTest() {
    Game.Write("varnlode.ini", "[VARNLODE]\r\nModsDbIni=mods\\modsDB.ini\r\n");
    Game.Write("data\\stage.cpk",
               testing_support::BuildGameArchive({{"chr", "hero.txt", "Hero", 1},
                                                  {"ui", "title.txt", "Title", 2},
                                                  {"se", "theme.txt", "Theme", 3}}));
    Mod("Night Mode", "[CPKs]\r\nstage.cpk=cmds.ini\r\n");
    Game.Write("mods\\Night Mode\\cmds.ini",
               "[Main]\r\nCommand0=delete:D\r\n[D]\r\nse\\theme.txt\r\n");
    Game.Write("mods\\Night Mode\\stage\\chr\\villain.txt", "Villain");
    Mod("Brighter Skies");
    Game.Write("mods\\Brighter Skies\\stage\\ui\\title.txt", "Bright title");
    Mod("Big Heads");
    Game.Write("mods\\modsDB.ini", "[Main]\r\nActiveModCount=0\r\n");
  }
  void Mod(const std::string& title, const std::string& more = "") {
    Game.Write("mods\\" + title + "\\mod.ini",
               "[Desc]\r\nTitle=" + title + "\r\n[Main]\r\nIncludeDir0=.\r\n" + more);
    Game.Write("mods\\" + title + "\\stage\\chr\\hero.txt", title + "'s hero");
    Job.Titles[title] = title;
  }
  // The list as the dialog would save it: these mods ticked, in this order.
  void Ticked(const std::vector<std::string>& mods) {
    Job.DatabaseBytes =
        "[Main]\r\nReverseLoadOrder=0\r\nActiveModCount=" + std::to_string(mods.size()) + "\r\n";
    std::string section = "[Mods]\r\n";
    for (size_t i = 0; i < mods.size(); ++i) {
      Job.DatabaseBytes += "ActiveMod" + std::to_string(i) + "=" + mods[i] + "\r\n";
      section += mods[i] + "=" + mods[i] + "\\mod.ini\r\n";
    }
    Job.DatabaseBytes += section;
  }

  testing_support::ScratchGame Game;
  ConflictsJob Job{
      .Mod = "Night Mode", .DatabasePath = "mods\\modsDB.ini", .DatabaseBytes = {}, .Titles = {}};
};

// The rows and the summary follow the order in the list, not what the database file says; a mod
// not ticked takes no part.
TEST_F(ConflictsReportTest, FollowTheListAsThePlayerSeesIt) {
  Ticked({"Brighter Skies", "Night Mode"});
  ConflictsReport report = FindModConflicts(Job);
  EXPECT_TRUE(report.Problems.empty());
  EXPECT_EQ(report.Summary,
            "Night Mode wins 0 files and loses 1 to Brighter Skies; its commands take away 1 file");
  ASSERT_EQ(report.Rows.size(), 2u);
  EXPECT_EQ(report.Rows[0].Archive, "data\\stage.cpk");
  EXPECT_EQ(report.Rows[0].File, "chr\\hero.txt");
  EXPECT_EQ(report.Rows[0].Winner, "Brighter Skies");
  EXPECT_EQ(report.Rows[0].Others, "Night Mode, the game's archive");
  EXPECT_EQ(report.Rows[1].File, "se\\theme.txt");
  EXPECT_EQ(report.Rows[1].Winner, "Deleted by Night Mode");
  EXPECT_NE(report.Rows[1].Others.find("cmds.ini: se\\theme.txt"), std::string::npos);

  Ticked({"Night Mode", "Big Heads", "Brighter Skies"});
  std::vector<std::string> steps;
  report = FindModConflicts(Job, [&](const ConflictsProgress& now) {
    steps.push_back(now.Archive + " " + std::to_string(now.ArchiveNumber) + "/" +
                    std::to_string(now.Archives) + " " + std::to_string(now.ModsDone) + "/" +
                    std::to_string(now.Mods));
  });
  EXPECT_EQ(steps,
            (std::vector<std::string>{"data\\stage.cpk 1/1 0/0", "data\\stage.cpk 1/1 0/3",
                                      "data\\stage.cpk 1/1 1/3", "data\\stage.cpk 1/1 2/3"}));
  EXPECT_EQ(report.Summary, "Night Mode wins 1 file; its commands take away 1 file");
  EXPECT_EQ(report.Rows[0].Winner, "Night Mode");
  EXPECT_EQ(report.Rows[0].Others, "Big Heads, Brighter Skies, the game's archive");
}

// A mod whose description is missing leaves every mod out in the game: the dialog says so.
TEST_F(ConflictsReportTest, AMissingDescriptionIsSaid) {
  Ticked({"Night Mode", "Gone"});
  const ConflictsReport report = FindModConflicts(Job);
  EXPECT_TRUE(report.Rows.empty());
  ASSERT_EQ(report.Problems.size(), 1u);
  EXPECT_EQ(report.Problems[0],
            "The description of mod \"Gone\" is missing, and the loader then "
            "leaves every mod out.");
}

// Past three mods that win over it, the summary sums up the rest; an archive's cell says where
// the game reads the file in capitals, a mod's title stands as written.
TEST_F(ConflictsReportTest, ASummaryOfManyWinnersStaysShort) {
  std::vector<std::string> ticked;
  for (const char* title : {"alpha", "Beta", "Gamma", "Delta", "Epsilon"}) {
    Mod(title);
    Game.Write("mods\\" + std::string(title) + "\\stage\\chr\\" + title + ".txt", title);
    Game.Write("mods\\Night Mode\\stage\\chr\\" + std::string(title) + ".txt", "Night");
    ticked.push_back(title);
  }
  ticked.push_back("Night Mode");
  Ticked(ticked);
  const ConflictsReport report = FindModConflicts(Job);
  EXPECT_EQ(report.Summary,
            "Night Mode wins 0 files and loses 6: 2 to alpha, 1 to Beta, 1 to Delta and 2 to 2 "
            "others; its commands take away 1 file");
  EXPECT_EQ(report.Rows[0].Winner, "alpha");
}

// Once the player has left the dialog the computation ends at the next mod, with nothing.
TEST_F(ConflictsReportTest, StopsWhenAsked) {
  Ticked({"Night Mode", "Big Heads", "Brighter Skies"});
  std::atomic<bool> stop{false};
  int steps = 0;
  const ConflictsReport report = FindModConflicts(
      Job,
      [&](const ConflictsProgress& now) {
        ++steps;
        if (now.Mods > 0) stop = true;
      },
      &stop);
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(report.Rows.empty());
  EXPECT_TRUE(report.Summary.empty());
}

}  // namespace
}  // namespace kestrune
