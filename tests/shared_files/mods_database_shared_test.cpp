// A mods database that the manager's Save writes is read by the loader's catalogue to the same
// active mods in the same order, whatever the mods' folders are called.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "manager/mods/mods_database.h"
#include "redirector/mods/mem_ini_file.h"
#include "redirector/mods/mod_paths.h"
#include "redirector/mods/varnlode_ini_mgr.h"
#include "tests/support/scratch_game.h"

namespace {

using testing_support::SystemPath;

// Names that a folder may have and an INI line may read otherwise.
const std::vector<std::string> kNames = {
    "Plain",        "semi;colon", "hash#tag", "#1 Best Mod",   ";leading",   " lead",
    "na\xC3\xAFve", "it's",       "'quoted'", "[HD] Textures", "\"x\" less",
};

class SharedDatabaseTest : public ::testing::Test {
 protected:
  SharedDatabaseTest() {
    for (size_t i = 0; i < kNames.size(); ++i) {
      // Windows refuses a folder name with a double quote.
      std::error_code refused;
      std::filesystem::create_directories(Game.Path("mods\\" + kNames[i]), refused);
      if (refused) continue;
      const std::string folder = "mods\\" + kNames[i] + "\\";
      Game.Write(folder + "mod.ini", "[Desc]\r\nTitle=T\r\n[Main]\r\nIncludeDir0=.\r\n");
      // Each mod supplies a file of its own and a file that all supply, of its own size.
      Game.Write(folder + "stage\\own" + std::to_string(i) + ".bin", "o");
      Game.Write(folder + "stage\\shared.bin", std::string(i + 1, 's'));
    }
  }

  size_t IndexOf(const std::string& name) const {
    return std::find(kNames.begin(), kNames.end(), name) - kNames.begin();
  }

  testing_support::ScratchGame Game;
};

TEST_F(SharedDatabaseTest, TheLoaderReadsTheActiveModsTheManagerSaved) {
  std::vector<kestrune::VeltrixMod> mods = kestrune::LoadModsList("mods\\modsDB.ini").mods;
  std::vector<std::string> scanned;
  for (const kestrune::VeltrixMod& mod : mods) scanned.push_back(mod.name);
  // All but the name with a double quote, which no Windows folder has (and POSIX is left out).
  ASSERT_EQ(scanned.size(), kNames.size() - 1) << ::testing::PrintToString(scanned);
  EXPECT_EQ(std::count(scanned.begin(), scanned.end(), kNames.back()), 0);
  // All but the second mod of the list active, in reverse name order.
  std::sort(mods.begin(), mods.end(), [](const auto& a, const auto& b) { return a.name > b.name; });
  std::vector<std::string> active;
  for (size_t i = 0; i < mods.size(); ++i) {
    mods[i].active = i != 1;
    if (mods[i].active) active.push_back(mods[i].name);
  }

  for (const bool bottomToTop : {false, true}) {
    SCOPED_TRACE(bottomToTop ? "Bottom To Top" : "Top to Bottom");
    ASSERT_TRUE(kestrune::SaveModsDatabase("mods\\modsDB.ini", bottomToTop, mods));
    const std::string database = SystemPath(Game.Dir / "mods\\modsDB.ini");

    // The manager finds them again.
    const kestrune::ModsList reloaded = kestrune::LoadModsList("mods\\modsDB.ini");
    EXPECT_EQ(reloaded.bottomToTop, bottomToTop);
    std::vector<std::string> reloadedActive;
    for (const kestrune::VeltrixMod& mod : reloaded.mods)
      if (mod.active) reloadedActive.push_back(mod.name);
    EXPECT_EQ(reloadedActive, active);

    // The loader's reader leads from each entry to the same description file.
    const varnlode::TMemIniFileQ ini(database);
    EXPECT_EQ(ini.ReadBool("Main", "ReverseLoadOrder", !bottomToTop), bottomToTop);
    ASSERT_EQ(ini.ReadInteger("Main", "ActiveModCount", 0), static_cast<int>(active.size()));
    for (size_t k = 0; k < active.size(); ++k) {
      const std::string name = ini.ReadString("Main", "ActiveMod" + std::to_string(k), "");
      const std::string description = ini.ReadString("Mods", name, "");
      EXPECT_EQ(varnlode::ResolvePath(description, SystemPath(Game.Dir / "mods")),
                SystemPath(Game.Dir / ("mods\\" + active[k] + "\\mod.ini")))
          << "ActiveMod" << k << "=" << name;
    }

    // And its catalogue visits every active mod, the first entry winning a shared file.
    varnlode::TFileInfoList internal = varnlode::NewFileInfoList();
    varnlode::TFileInfoList external = varnlode::NewFileInfoList();
    bool modified = false;
    varnlode::TVarnlodeIniMgr catalogue;
    ASSERT_TRUE(catalogue.ReadModsDb(database, "disk\\stage.cpk", external, internal, modified));
    std::vector<std::string> names;
    for (const varnlode::TFileInfoRec& file : external.TakeAll()) {
      names.push_back(file.Name);
      if (file.Name == "shared.bin") {
        EXPECT_EQ(file.FileSize, IndexOf(active[0]) + 1);
      }
    }
    std::vector<std::string> own;
    for (const std::string& name : active)
      own.push_back("own" + std::to_string(IndexOf(name)) + ".bin");
    own.push_back("shared.bin");
    std::sort(own.begin(), own.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, own);
  }
}

// A mod.ini saved as UTF-8 (as Notepad saves it, with or without a byte-order mark) or in the
// ANSI code page: both programs read the same texts, and the loader honours its include folders.
TEST(SharedModIni, BothProgramsReadItWhateverItsEncoding) {
  const std::string utf8 =
      "[Main]\r\nIncludeDir0=.\r\nSaveFile=caf\xC3\xA9.sav\r\n[Desc]\r\n"
      "Title=Caf\xC3\xA9 Racer Skins\r\nAuthor=Zo\xC3\xAB\r\n";
  const std::string ansi =
      "[Main]\r\nIncludeDir0=.\r\nSaveFile=caf\xE9.sav\r\n[Desc]\r\n"
      "Title=Caf\xE9 Racer Skins\r\nAuthor=Zo\xEB\r\n";
  const std::pair<const char*, std::string> cases[] = {
      {"UTF-8", utf8}, {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8}, {"ANSI", ansi}};
  for (const auto& [encoding, bytes] : cases) {
    SCOPED_TRACE(encoding);
    testing_support::ScratchGame game;
    game.Write("mods\\Skins\\mod.ini", bytes);
    game.Write("mods\\Skins\\stage\\bike.bin", "b");
    game.Write("mods\\modsDB.ini",
               "[Main]\r\nActiveModCount=1\r\nActiveMod0=Skins\r\n[Mods]\r\n"
               "Skins=Skins\\mod.ini\r\n");
    const std::optional<kestrune::VeltrixMod> mod = kestrune::VeltrixMod::Read("mods\\", "Skins");
    ASSERT_TRUE(mod);
    EXPECT_EQ(mod->title, "Caf\xC3\xA9 Racer Skins");
    EXPECT_EQ(mod->author, "Zo\xC3\xAB");
    EXPECT_EQ(mod->savePath, "mods\\Skins\\caf\xC3\xA9.sav");

    const varnlode::TMemIniFileQ ini(SystemPath(game.Dir / "mods\\Skins\\mod.ini"));
    EXPECT_EQ(ini.ReadString("Main", "SaveFile", ""), "caf\xC3\xA9.sav");
    EXPECT_EQ(ini.ReadString("Desc", "Title", ""), "Caf\xC3\xA9 Racer Skins");
    varnlode::TFileInfoList internal = varnlode::NewFileInfoList();
    varnlode::TFileInfoList external = varnlode::NewFileInfoList();
    bool modified = false;
    varnlode::TVarnlodeIniMgr catalogue;
    ASSERT_TRUE(catalogue.ReadModsDb(SystemPath(game.Dir / "mods\\modsDB.ini"), "disk\\stage.cpk",
                                     external, internal, modified));
    std::vector<std::string> names;
    for (const varnlode::TFileInfoRec& file : external.TakeAll()) names.push_back(file.Name);
    EXPECT_EQ(names, std::vector<std::string>{"bike.bin"});
  }
}

}  // namespace
