/*
 * Tests ReadModsDb against a temporary game folder holding a mods database and two mods. The tests
 * cover which mod wins in each load order, the default count of active mods, and the rollback when
 * a mod's description is missing. Mod A supplies a four-byte stage\a.bin and only_a.bin and asks
 * for a.sav. Mod B supplies a six-byte stage\a.bin and asks for b.sav, and its command file for
 * stage.cpk deletes stage\b.bin.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "platform/path.h"
#include "redirector/varnlode_ini_mgr.h"
#include "tests/support/temp_dir.h"

namespace varnlode {
namespace {

// A game folder with a mods database and mods A and B, for the archive disk\stage.cpk whose
// list holds stage\a.bin (ID 1) and stage\b.bin (ID 2).
class ModsDbTest : public ::testing::Test {
 protected:
  ModsDbTest() {
    for (auto [name, id] : {std::pair{"stage\\a.bin", 1u}, std::pair{"stage\\b.bin", 2u}}) {
      TFileInfoRec record;
      record.Name = name;
      record.ID = id;
      Internal.Add(record);
    }
    // Mod A keeps its files under disk\stage, mod B under stage: both are found with IncludeDir0=.
    Write("mods\\A\\mod.ini", "[Main]\r\nIncludeDir0=.\r\nSaveFile=a.sav\r\n");
    Write("mods\\A\\disk\\stage\\stage\\a.bin", "AAAA");
    Write("mods\\A\\disk\\stage\\only_a.bin", "A");
    Write("mods\\B\\mod.ini",
          "[Main]\r\nIncludeDir0=.\r\nSaveFile=b.sav\r\n[CPKs]\r\nstage.cpk=cmds.ini\r\n");
    Write("mods\\B\\stage\\stage\\a.bin", "BBBBBB");
    Write("mods\\B\\cmds.ini", "[Main]\r\nCommand0=delete:D\r\n[D]\r\nstage\\b.bin\r\n");
    // ReverseLoadOrder and ModSaveFile outlive a read, so each test starts and ends with them
    // reset.
    TVarnlodeIniMgr::ReverseLoadOrder = false;
    TVarnlodeIniMgr::ModSaveFile.clear();
  }
  ~ModsDbTest() override {
    TVarnlodeIniMgr::ReverseLoadOrder = false;
    TVarnlodeIniMgr::ModSaveFile.clear();
  }

  void Write(const std::string& relative, const std::string& text) {
    const std::string path = testing_support::SystemPath(Dir / relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing_support::WriteFile(path, text);
  }
  bool Read(const std::string& db) {
    // Rewriting the database before each read lets one test read several databases.
    Write("mods\\modsDB.ini", db);
    return TVarnlodeIniMgr::ReadModsDb(testing_support::SystemPath(Dir / "mods\\modsDB.ini"),
                                       "disk\\stage.cpk", External, Internal, Modified);
  }
  TFileInfoRec Named(const TFileInfoList& list, const std::string& name) {
    TFileInfoRec record;
    record.Name = name;
    // A name not found leaves the record as a new one, with FileSize 0.
    list.Find(record);
    return record;
  }

  testing_support::TempDir Dir;
  TFileInfoList Internal = NewFileInfoList(), External = NewFileInfoList();
  bool Modified = false;
};

TEST_F(ModsDbTest, ActiveMod0WinsInEitherLoadOrder) {
  // Normally A comes first and its file stays; reversed, A is visited last and its file wins.
  for (const char* order : {"0", "1"}) {
    Internal = NewFileInfoList();
    TFileInfoRec a, b;
    a.Name = "stage\\a.bin", a.ID = 1;
    b.Name = "stage\\b.bin", b.ID = 2;
    Internal.Add(a), Internal.Add(b);
    External = NewFileInfoList();
    ASSERT_TRUE(Read(std::string("[Main]\r\nReverseLoadOrder=") + order +
                     "\r\nActiveModCount=2\r\nActiveMod0=A\r\nActiveMod1=B\r\n"
                     "[Mods]\r\nA=A\\mod.ini\r\nB=B\\mod.ini\r\n"));
    // Four bytes is A's copy; B's is six.
    EXPECT_EQ(Named(External, "stage\\a.bin").FileSize, 4u) << order;  // mod A's file
    EXPECT_EQ(Named(External, "only_a.bin").FileSize, 1u) << order;
    EXPECT_EQ(TVarnlodeIniMgr::ModSaveFile, testing_support::SystemPath(Dir / "mods\\A\\a.sav"))
        << order;
    // B's command file deleted stage\b.bin; loose files left the internal list.
    EXPECT_EQ(Internal.Count(), 0) << order;
    EXPECT_TRUE(Modified);
  }
}

TEST_F(ModsDbTest, WithoutACountTheFirstTenModsAreVisited) {
  // Without ActiveModCount, entries 0 to 9 are visited, so ActiveMod9 (B) supplies its six-byte
  // file.
  ASSERT_TRUE(Read("[Main]\r\nActiveMod9=B\r\n[Mods]\r\nB=B\\mod.ini\r\n"));
  EXPECT_EQ(Named(External, "stage\\a.bin").FileSize, 6u);
  // A count of 9 visits ActiveMod0 to ActiveMod8 only.
  ASSERT_TRUE(Read("[Main]\r\nActiveModCount=9\r\nActiveMod9=A\r\n[Mods]\r\nA=A\\mod.ini\r\n"));
  EXPECT_EQ(Named(External, "only_a.bin").FileSize, 0u);  // mod 9 is beyond the count
}

TEST_F(ModsDbTest, AMissingDescriptionDiscardsWhatEarlierModsChanged) {
  // B's delete ran on the copy; the missing Gone description discards it.
  EXPECT_FALSE(
      Read("[Main]\r\nActiveModCount=2\r\nActiveMod0=B\r\nActiveMod1=Gone\r\n"
           "[Mods]\r\nB=B\\mod.ini\r\nGone=Gone\\mod.ini\r\n"));
  EXPECT_EQ(Internal.Count(), 2);
  EXPECT_EQ(External.Count(), 0);
  EXPECT_FALSE(Modified);
  EXPECT_EQ(TVarnlodeIniMgr::ModSaveFile, "");
  // A missing database file also gives false.
  EXPECT_FALSE(TVarnlodeIniMgr::ReadModsDb(testing_support::SystemPath(Dir / "none.ini"),
                                           "disk\\stage.cpk", External, Internal, Modified));
}

}  // namespace
}  // namespace varnlode
