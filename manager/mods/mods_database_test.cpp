/*
 * Tests for the mods database. They check ModsFolderOf on path cases and run a fixture game folder
 * through scanning and LoadModsList. They also compare SaveModsDatabase's bytes with a reference
 * that writes one key at a time. The fixture writes its folders and then records the scan order
 * once, before any database exists. Expected lists are then built from that order, because the
 * system decides it.
 */
#include "manager/mods/mods_database.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "manager/ini/ini_file.h"
#include "tests/support/scratch_game.h"

namespace kestrune {
namespace {

// Keeps list order, so comparisons check the order as well as the membership.
std::vector<std::string> Names(const std::vector<VeltrixMod>& mods) {
  std::vector<std::string> names;
  for (const VeltrixMod& mod : mods) names.push_back(mod.name);
  return names;
}

TEST(ModsFolderOf, IsThePathThroughItsLastSeparator) {
  // Each pair is a database path and the folder ModsFolderOf must return for it.
  const std::pair<const char*, const char*> cases[] = {
      {"mods\\modsDB.ini", "mods\\"},
      {"C:/games/mods/db.ini", "C:/games/mods/"},
      {"a/b\\c.ini", "a/b\\"},
      {"modsDB.ini", "modsDB.ini"},      // no separator: the whole path
      {"\\modsDB.ini", "\\modsDB.ini"},  // its only separator is the first character
      {"mods\\", "mods\\"},              // ends with the separator
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(ModsFolderOf(path), folder) << path;
}

// A game folder with mods A, B and C, and folders that are no mods.
class ModsListTest : public ::testing::Test {
 protected:
  // Three real mods plus four decoys. NoDesc has a mod.ini with no [Desc] and is still a mod.
  // NoIni has no mod.ini, .hidden begins with a dot, and loose.txt is a file, so none of these
  // three is scanned.
  ModsListTest() {
    for (const char* name : {"A", "B", "C"})
      Game.Write(std::string("mods\\") + name + "\\mod.ini",
                 std::string("[Desc]\r\nTitle=Mod ") + name + "\r\n");
    Game.Write("mods\\NoDesc\\mod.ini", "[Main]\r\n");
    Game.Write("mods\\NoIni\\readme.txt", "not a mod");
    Game.Write("mods\\.hidden\\mod.ini", "[Desc]\r\nTitle=Hidden\r\n");
    Game.Write("mods\\loose.txt", "a file");
    Scanned = Names(ScanModsFolder("mods\\"));
  }

  // The list as loaded: the active mods' names and then every other mod in scan order.
  std::vector<std::string> Expected(const std::vector<std::string>& active) const {
    // The active names are copied as they are, so a name active twice stands twice. For {"A","A"}
    // the result is A, A, B, C, NoDesc, with B, C and NoDesc in scan order.
    std::vector<std::string> names = active;
    for (const std::string& name : Scanned)
      if (std::find(active.begin(), active.end(), name) == active.end()) names.push_back(name);
    return names;
  }

  testing_support::ScratchGame Game;
  std::vector<std::string> Scanned;
};

TEST_F(ModsListTest, TheScanListsFoldersWithADescription) {
  // Sorted only here, because the scan's own order is the system's.
  std::vector<std::string> sorted = Scanned;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"A", "B", "C", "NoDesc"}));
  const VeltrixMod noDesc = *VeltrixMod::Read("mods\\", "NoDesc");
  // A mod.ini with no [Desc] section gets the row texts and description that the test expects as
  // defaults.
  EXPECT_EQ(ModRowTexts(noDesc),
            (std::array<std::string, 5>{"Untitled", "1.0", "Unknown", "No", "N/A"}));
  EXPECT_EQ(noDesc.description, "None");
}

TEST_F(ModsListTest, TheDatabaseNamesTheActiveModsInOrder) {
  // Worked cases. With count 5, keys listed 1 then 0 still load as B, A, because entries go by
  // number. Lowercase "x" meets [MODS] key "X", and its value "old\B\mod.ini.bak" holds
  // "B\mod.ini", so B is found. "Gone" has no [Mods] line, Z's path names no scanned mod, and
  // "ActiveMod02" is not number 2. With duplicate lines, the first of each wins: ActiveMod0=A
  // leads to A=C\mod.ini, which gives C.
  const struct {
    const char* Database;
    std::vector<std::string> Active;
    bool BottomToTop;
  } cases[] = {
      {"[Main]\r\nReverseLoadOrder=0\r\nActiveModCount=2\r\nActiveMod0=B\r\nActiveMod1=A\r\n"
       "[Mods]\r\nA=A\\mod.ini\r\nB=B\\mod.ini\r\n",
       {"B", "A"},
       false},
      // Entries at and beyond the count are not read; missing ones are skipped.
      {"[Main]\r\nActiveModCount=2\r\nActiveMod0=C\r\nActiveMod2=A\r\n[Mods]\r\nA=A\\mod.ini\r\n"
       "C=C\\mod.ini\r\n",
       {"C"},
       true},
      {"[Main]\r\nActiveModCount=5\r\nActiveMod1=A\r\nActiveMod0=B\r\n[Mods]\r\nA=A\\mod.ini\r\n"
       "B=B\\mod.ini\r\n",
       {"B", "A"},
       true},
      // A mod named twice stands twice.
      {"[Main]\r\nActiveModCount=2\r\nActiveMod0=A\r\nActiveMod1=A\r\n[Mods]\r\nA=A\\mod.ini\r\n",
       {"A", "A"},
       true},
      // The [Mods] value holds the description's path somewhere; names in any letter case.
      {"[main]\r\nactivemodcount=1\r\nACTIVEMOD0=x\r\n[MODS]\r\nX=old\\B\\mod.ini.bak\r\n",
       {"B"},
       true},
      // No [Mods] line, a [Mods] line naming no mod, a number with a leading zero.
      {"[Main]\r\nActiveModCount=3\r\nActiveMod0=Gone\r\nActiveMod1=Z\r\nActiveMod02=A\r\n"
       "[Mods]\r\nZ=Z\\mod.ini\r\nA=A\\mod.ini\r\n",
       {},
       true},
      // The first line of a key counts.
      {"[Main]\r\nActiveModCount=1\r\nActiveMod0=A\r\nActiveMod0=B\r\n[Mods]\r\nA=C\\mod.ini\r\n"
       "A=A\\mod.ini\r\n",
       {"C"},
       true},
      {nullptr, {}, true},  // no database
  };
  // Every case reuses one fixture folder, so each case first writes its database or deletes any
  // earlier one.
  for (const auto& c : cases) {
    if (c.Database)
      Game.Write("mods\\modsDB.ini", c.Database);
    else
      std::filesystem::remove("mods/modsDB.ini");
    // The mods folder "mods\" comes from the database path, which matches the folder the fixture
    // scanned.
    const ModsList list = LoadModsList("mods\\modsDB.ini");
    SCOPED_TRACE(c.Database ? c.Database : "(no database)");
    EXPECT_EQ(Names(list.mods), Expected(c.Active));
    EXPECT_EQ(list.bottomToTop, c.BottomToTop);
    // Each listIndex equals its row, and exactly the first Active.size() rows are active.
    for (size_t i = 0; i < list.mods.size(); ++i) {
      EXPECT_EQ(list.mods[i].listIndex, static_cast<int>(i));
      EXPECT_EQ(list.mods[i].active, i < c.Active.size());
    }
  }
}

TEST_F(ModsListTest, WhenTwoPathsStandInAnEntryTheFirstScannedModWins) {
  Game.Write(
      "mods\\modsDB.ini",
      "[Main]\r\nActiveModCount=1\r\nActiveMod0=Both\r\n[Mods]\r\nBoth=B\\mod.ini|A\\mod.ini\r\n");
  // The matching loop walks the scanned mods and stops at the first whose path stands anywhere in
  // the value. The winner therefore depends on scan order, not on where the path sits in the
  // value, so the test takes it from Scanned.
  const auto a = std::find(Scanned.begin(), Scanned.end(), "A");
  const auto b = std::find(Scanned.begin(), Scanned.end(), "B");
  const std::string first = a < b ? "A" : "B";
  EXPECT_EQ(Names(LoadModsList("mods\\modsDB.ini").mods)[0], first);
}

TEST_F(ModsListTest, ABareFileNameFindsNoMods) {
  // With no separator, the whole name "modsDB.ini" is taken as the folder path. The entries of "."
  // whose names begin with it hold no mod. The second path names a folder that holds no mods.
  EXPECT_TRUE(LoadModsList("modsDB.ini").mods.empty());
  EXPECT_TRUE(LoadModsList("mods\\nothing\\modsDB.ini").mods.empty());
}

TEST_F(ModsListTest, ModValuesAreReadOnceWithTheirDefaults) {
  // The inline comment after "2.1" is dropped, while the quoted author keeps its semicolon. S
  // gives no SaveFileBackup, and the test expects the existing "s.sav.new" beside the save file to
  // be taken.
  Game.Write("mods\\S\\mod.ini",
             "[Desc]\r\nTitle=Speed\r\nDescription=\r\nVersion=2.1 ; beta\r\nDate=2026\r\n"
             "Author=\"K; K\"\r\nURL=http://example.invalid/s\r\n"
             "[Main]\r\nUpdateServer=http://example.invalid/u/\r\nSaveFile=s.sav\r\n");
  Game.Write("mods\\S\\s.sav.new", "pristine");
  Game.Write("mods\\T\\mod.ini", "[Main]\r\nSaveFile=t.sav\r\nSaveFileBackup=missing.sav\r\n");
  // A save file or a pristine copy outside the mod's folder is never restored.
  Game.Write("mods\\U\\mod.ini", "[Main]\r\nSaveFile=..\\..\\Veltrix.exe\r\nSaveFileBackup=u\r\n");
  Game.Write("mods\\U\\u", "u");
  Game.Write("mods\\V\\mod.ini", "[Main]\r\nSaveFile=v.sav\r\nSaveFileBackup=..\\A\\mod.ini\r\n");

  const VeltrixMod s = *VeltrixMod::Read("mods\\", "S");
  EXPECT_EQ(ModRowTexts(s), (std::array<std::string, 5>{"Speed", "2.1", "K; K", "Yes", "Check"}));
  EXPECT_EQ(s.description, "");
  EXPECT_EQ(s.date, "2026");
  EXPECT_EQ(s.url, "http://example.invalid/s");
  EXPECT_EQ(s.updateServer, "http://example.invalid/u/");
  // The description path is relative to the mods folder, while the save paths carry the mods
  // folder in front.
  EXPECT_EQ(s.iniPath, "S\\mod.ini");
  EXPECT_EQ(s.savePath, "mods\\S\\s.sav");
  EXPECT_EQ(s.saveBackupPath, "mods\\S\\s.sav.new");
  EXPECT_EQ(s.updateState, 1);

  const VeltrixMod t = *VeltrixMod::Read("mods\\", "T");
  EXPECT_TRUE(t.hasSaveFile);
  // T's named backup file does not exist, so no backup path is kept.
  EXPECT_EQ(t.saveBackupPath, "");
  // U's save file and V's backup both lie outside their mod's folder, so neither gets a backup
  // path.
  EXPECT_EQ(VeltrixMod::Read("mods\\", "U")->saveBackupPath, "");
  EXPECT_EQ(VeltrixMod::Read("mods\\", "V")->saveBackupPath, "");
  // Without a mod.ini, Read yields no mod.
  EXPECT_FALSE(VeltrixMod::Read("mods\\", "NoIni"));
}

// The Save's writes, one IniPutString after the other, as the file functions make them.
void SaveOneKeyAtATime(const std::string& file, bool bottomToTop,
                       const std::vector<VeltrixMod>& mods) {
  // The reference writes mod.name and iniPath unencoded, with no key check. This is only equal to
  // the batch Save for plain names such as "m0".
  IniPutLong("Main", "ReverseLoadOrder", bottomToTop, file.c_str());
  IniPutLong("Main", "ActiveModCount", 0, file.c_str());
  // The reference also deletes 100 entries, whatever the old count was.
  for (int k = 0; k < 100; ++k)
    IniPutString("Main", ("ActiveMod" + std::to_string(k)).c_str(), nullptr, file.c_str());
  long count = 0;
  // Each true adds 1 to the count.
  for (const VeltrixMod& mod : mods) count += mod.active;
  IniPutLong("Main", "ActiveModCount", count, file.c_str());
  int k = 0;
  for (const VeltrixMod& mod : mods)
    if (mod.active)
      IniPutString("Main", ("ActiveMod" + std::to_string(k++)).c_str(), mod.name.c_str(),
                   file.c_str());
  for (const VeltrixMod& mod : mods)
    IniPutString("Mods", mod.name.c_str(), mod.iniPath.c_str(), file.c_str());
}

// Every mod count is crossed with every starting text and both orders. The texts are: no file, an
// empty file, a file with a comment, sections out of order and no final line end, one with LF
// lines, spaced keys, an inline comment, a repeated [Main] and a lowercase [mods], and one with
// 150 stale entries. With 130 mods and the stale text, entries 100 to 149 stay in both files.
TEST(SaveModsDatabase, WritesWhatTheWritesOneByOneWouldWrite) {
  testing_support::ScratchGame game;
  std::string stale = "[Main]\r\nActiveModCount=150\r\n";
  for (int k = 0; k < 150; ++k)
    stale += "ActiveMod" + std::to_string(k) + "=old" + std::to_string(k) + "\r\n";
  const char* const databases[] = {
      nullptr,
      "",
      "; my mods\r\n[Mods]\r\nm1=m1\\mod.ini\r\n\r\n[Main]\r\nActiveModCount=2\r\nActiveMod0=m1\r\n"
      "activemod1=m2\r\nReverseLoadOrder=0",
      "[MAIN]\nReverseLoadOrder = 1 ; "
      "comment\n[Other]\nx=1\n[Main]\nActiveMod5=dup\n[mods]\nM3=x\n",
      stale.c_str(),
  };
  for (const int modCount : {0, 5, 130}) {
    std::vector<VeltrixMod> mods(modCount);
    for (int i = 0; i < modCount; ++i) {
      mods[i].name = "m" + std::to_string(i);
      mods[i].iniPath = IniPathOf(mods[i].name);
      // Every fourth mod from m1 is inactive, so 130 mods give 97 active and 5 mods give 4.
      mods[i].active = i % 4 != 1;
    }
    for (const char* database : databases) {
      for (const bool bottomToTop : {false, true}) {
        SCOPED_TRACE(std::to_string(modCount) + " mods, " + (database ? database : "no file"));
        for (const char* file : {"batch.ini", "single.ini"}) {
          // Both files start each run from the same text, or from no file.
          std::filesystem::remove(file);
          if (database) game.Write(file, database);
        }
        ASSERT_TRUE(SaveModsDatabase("batch.ini", bottomToTop, mods));
        SaveOneKeyAtATime("single.ini", bottomToTop, mods);
        ASSERT_EQ(game.Read("batch.ini"), game.Read("single.ini"));
      }
    }
  }
}

// The Save deletes entries 0 to 99 and then writes 0 to 119 with a count of 120. The stale "=A"
// entries above that number lie beyond the count. So A, like the other scanned mods, loads
// inactive after the 120.
TEST_F(ModsListTest, ManyActiveModsKeepTheirOrderThroughASave) {
  std::vector<VeltrixMod> mods;
  for (int i = 0; i < 120; ++i) {
    const std::string name = "many" + std::to_string(i);
    Game.Write("mods\\" + name + "\\mod.ini", "[Desc]\r\n");
    mods.push_back(*VeltrixMod::Read("mods\\", name));
    mods.back().active = true;
  }
  // Reversed, so that the saved order cannot match any scan order by chance.
  std::reverse(mods.begin(), mods.end());
  std::string stale = "[Main]\r\nActiveModCount=150\r\n";
  for (int k = 0; k < 150; ++k) stale += "ActiveMod" + std::to_string(k) + "=A\r\n";
  Game.Write("mods\\modsDB.ini", stale);
  ASSERT_TRUE(SaveModsDatabase("mods\\modsDB.ini", false, mods));
  // Entries 120 to 149 were never deleted, but lie beyond the count.
  EXPECT_NE(Game.Read("mods\\modsDB.ini").find("ActiveMod149=A\r\n"), std::string::npos);
  const ModsList list = LoadModsList("mods\\modsDB.ini");
  ASSERT_GE(list.mods.size(), 120u);
  for (size_t i = 0; i < 120; ++i) {
    EXPECT_EQ(list.mods[i].name, mods[i].name);
    EXPECT_TRUE(list.mods[i].active);
  }
  EXPECT_FALSE(list.mods[120].active);
}

TEST_F(ModsListTest, ANameNoKeyCanHoldIsNeverFoundAndDoesNotGrowTheDatabase) {
  // "a=b" holds "=", so neither it nor ".a=b" reads back as a key. The Save writes its ActiveMod
  // entry but no [Mods] line for it.
  Game.Write("mods\\a=b\\mod.ini", "[Desc]\r\n");
  ModsList list = LoadModsList("mods\\modsDB.ini");
  for (VeltrixMod& mod : list.mods) mod.active = mod.name == "a=b";
  ASSERT_TRUE(SaveModsDatabase("mods\\modsDB.ini", true, list.mods));
  const std::string once = Game.Read("mods\\modsDB.ini");
  // With no [Mods] line added, a second Save has the same bytes as the first.
  ASSERT_TRUE(SaveModsDatabase("mods\\modsDB.ini", true, list.mods));
  EXPECT_EQ(Game.Read("mods\\modsDB.ini"), once);
  for (const VeltrixMod& mod : LoadModsList("mods\\modsDB.ini").mods) EXPECT_FALSE(mod.active);
}

TEST_F(ModsListTest, ADatabaseThatCannotBeReadIsNotReplaced) {
  // A folder at the database's path cannot be read as the database, yet it exists. Save must
  // refuse rather than replace it.
  std::filesystem::create_directories("mods/modsDB.ini");
  ModsList list = LoadModsList("mods\\modsDB.ini");
  EXPECT_FALSE(SaveModsDatabase("mods\\modsDB.ini", true, list.mods));
  EXPECT_TRUE(std::filesystem::is_directory("mods/modsDB.ini"));
}

}  // namespace
}  // namespace kestrune
