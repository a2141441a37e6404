#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/path.h"
#include "redirector/mods/varnlode_ini_mgr.h"
#include "tests/support/environment.h"
#include "tests/support/log_capture.h"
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
  }

  void Write(const std::string& relative, const std::string& text) {
    const std::string path = testing_support::SystemPath(Dir / relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing_support::WriteFile(path, text);
  }
  bool Read(const std::string& db) {
    Write("mods\\modsDB.ini", db);
    return Catalogue.ReadModsDb(testing_support::SystemPath(Dir / "mods\\modsDB.ini"),
                                "disk\\stage.cpk", External, Internal, Modified);
  }
  TFileInfoRec Named(const TFileInfoList& list, const std::string& name) {
    TFileInfoRec record;
    record.Name = name;
    list.Find(record);
    return record;
  }

  testing_support::TempDir Dir;
  TFileInfoList Internal = NewFileInfoList(), External = NewFileInfoList();
  bool Modified = false;
  TVarnlodeIniMgr Catalogue;
};

TEST_F(ModsDbTest, ActiveMod0WinsInEitherLoadOrder) {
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
    EXPECT_EQ(Named(External, "stage\\a.bin").FileSize, 4u) << order;  // mod A's file
    EXPECT_EQ(Named(External, "only_a.bin").FileSize, 1u) << order;
    EXPECT_EQ(Catalogue.ModSaveFile, testing_support::SystemPath(Dir / "mods\\A\\a.sav")) << order;
    // B's command file deleted stage\b.bin; loose files left the internal list.
    EXPECT_EQ(Internal.Count(), 0) << order;
    EXPECT_TRUE(Modified);
  }
}

TEST_F(ModsDbTest, WithoutACountTheFirstTenModsAreVisited) {
  ASSERT_TRUE(Read("[Main]\r\nActiveMod9=B\r\n[Mods]\r\nB=B\\mod.ini\r\n"));
  EXPECT_EQ(Named(External, "stage\\a.bin").FileSize, 6u);
  ASSERT_TRUE(Read("[Main]\r\nActiveModCount=9\r\nActiveMod9=A\r\n[Mods]\r\nA=A\\mod.ini\r\n"));
  EXPECT_EQ(Named(External, "only_a.bin").FileSize, 0u);  // mod 9 is beyond the count
}

TEST_F(ModsDbTest, AMissingDescriptionDiscardsWhatEarlierModsChanged) {
  EXPECT_FALSE(
      Read("[Main]\r\nActiveModCount=2\r\nActiveMod0=B\r\nActiveMod1=Gone\r\n"
           "[Mods]\r\nB=B\\mod.ini\r\nGone=Gone\\mod.ini\r\n"));
  EXPECT_EQ(Internal.Count(), 2);
  EXPECT_EQ(External.Count(), 0);
  EXPECT_FALSE(Modified);
  EXPECT_EQ(Catalogue.ModSaveFile, "");
  EXPECT_FALSE(Catalogue.ReadModsDb(testing_support::SystemPath(Dir / "none.ini"),
                                    "disk\\stage.cpk", External, Internal, Modified));
}

// A downloaded mod names a network share (which would make the game connect to any host), or a
// save file outside its folder (which the game would overwrite and delete): each value is refused
// with a log line, and the mod is used without it.
TEST_F(ModsDbTest, ModValuesThatLeaveTheModAreRefused) {
  testing_support::SetEnvironment("VARNLODE_TEST_ELSEWHERE",
                                  testing_support::SystemPath(Dir / "elsewhere"));
  Write("elsewhere\\stage\\x.bin", "outside");
  const std::string network = "is a network path; refused", outside = "outside the mod's folder";
  const struct {
    std::string Main, Cpks, Log;
  } cases[] = {
      {"IncludeDir0=\\\\host\\share", "", network},
      {"IncludeDir0=//host/share", "", network},
      {"IncludeDir0=\\\\?\\UNC\\host\\share", "", network},
      {"IncludeDir0=\\\\.\\pipe\\x", "", network},
      {"", "stage.cpk=\\\\host\\share\\cmds.ini", network},
      {"SaveFile=\\\\host\\share\\c.sav", "", network},
      {"SaveFile=..\\..\\c.sav", "", outside},
      {"SaveFile=" + testing_support::SystemPath(Dir / "c.sav"), "", outside},
      {"SaveFile=%VARNLODE_TEST_ELSEWHERE%\\c.sav", "", outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Main + c.Cpks);
    Write("mods\\C\\mod.ini",
          "[Main]\r\nIncludeDirCount=1\r\n" + c.Main + "\r\n[CPKs]\r\n" + c.Cpks);
    testing_support::LogCapture log;
    External = NewFileInfoList();
    ASSERT_TRUE(Read("[Main]\r\nActiveModCount=1\r\nActiveMod0=C\r\n[Mods]\r\nC=C\\mod.ini\r\n"));
    EXPECT_EQ(Catalogue.ModSaveFile, "");
    EXPECT_EQ(External.Count(), 0);
    EXPECT_TRUE(c.Log.empty() || log.Text().find(c.Log) != std::string::npos) << log.Text();
  }

  // A save file in the mod's folder, in a folder not made yet, is the mod's own.
  Write("mods\\C\\mod.ini", "[Main]\r\nSaveFile=saves\\c.sav\r\n");
  ASSERT_TRUE(Read("[Main]\r\nActiveModCount=1\r\nActiveMod0=C\r\n[Mods]\r\nC=C\\mod.ini\r\n"));
  EXPECT_EQ(Catalogue.ModSaveFile, testing_support::SystemPath(Dir / "mods\\C\\saves\\c.sav"));
}

#ifndef _WIN32
// Links are compared as what they lead to: a save file that is a link to a file outside the mod is
// refused, whatever its name says.
TEST_F(ModsDbTest, ASaveFileLinkedOutsideTheModIsRefused) {
  Write("secret.sav", "the player's other save");
  Write("mods\\C\\mod.ini", "[Main]\r\nSaveFile=c.sav\r\n");
  std::filesystem::create_symlink(Dir.Path / "secret.sav", Dir.Path / "mods" / "C" / "c.sav");
  testing_support::LogCapture log;
  ASSERT_TRUE(Read("[Main]\r\nActiveModCount=1\r\nActiveMod0=C\r\n[Mods]\r\nC=C\\mod.ini\r\n"));
  EXPECT_EQ(Catalogue.ModSaveFile, "");
  EXPECT_NE(log.Text().find("outside the mod's folder"), std::string::npos) << log.Text();
}

// A pipe where the mods database, a description or a command file should be would block the game
// for ever once opened: it is logged and counts as missing.
TEST_F(ModsDbTest, PipesAreNotRead) {
  Write("mods\\modsDB.ini",
        "[Main]\r\nActiveModCount=2\r\nActiveMod0=A\r\nActiveMod1=B\r\n"
        "[Mods]\r\nA=A\\mod.ini\r\nB=B\\mod.ini\r\n");
  for (const char* pipe : {"mods/modsDB.ini", "mods/A/mod.ini", "mods/B/cmds.ini"}) {
    SCOPED_TRACE(pipe);
    const std::filesystem::path path = Dir.Path / pipe;
    const std::filesystem::path saved = path.string() + ".saved";
    std::filesystem::rename(path, saved);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    testing_support::LogCapture log;
    Catalogue.ReadModsDb(testing_support::SystemPath(Dir / "mods\\modsDB.ini"), "disk\\stage.cpk",
                         External, Internal, Modified);
    EXPECT_TRUE(log.Has("<c>ERROR: \"" + path.string() + "\" is not a file; not read"))
        << log.Text();
    std::filesystem::remove(path);
    std::filesystem::rename(saved, path);
  }
}
#endif

// The catalogue merges the loose files of a run of mods without command files at once: for random
// mods (overlapping files, files the archive has, mods with command files between them, either
// load order), the lists are exactly those that processing each mod in turn gives.
TEST(ModsDbRuns, GiveWhatEachModInTurnGives) {
  std::mt19937 random(20261213);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    testing_support::TempDir dir;
    auto write = [&](const std::string& relative, const std::string& text) {
      const std::string path = testing_support::SystemPath(dir / relative);
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      testing_support::WriteFile(path, text);
    };
    TFileInfoList toc = NewFileInfoList();
    for (std::uint32_t id = 1; id <= 6; ++id) {
      TFileInfoRec record;
      record.Name = "f" + std::to_string(id) + ".bin";
      record.ID = id;
      toc.Add(record);
    }
    const bool reverse = random() % 2;
    const int mods = 2 + static_cast<int>(random() % 7);
    std::string database = "[Main]\r\nReverseLoadOrder=" + std::to_string(reverse) +
                           "\r\nActiveModCount=" + std::to_string(mods) + "\r\n";
    std::string section = "[Mods]\r\n";
    for (int m = 0; m < mods; ++m) {
      const std::string name = "m" + std::to_string(m);
      database += "ActiveMod" + std::to_string(m) + "=" + name + "\r\n";
      section += name + "=" + name + "\\mod.ini\r\n";
      const bool commands = random() % 3 == 0;
      write("mods\\" + name + "\\mod.ini",
            "[Main]\r\nIncludeDirCount=2\r\nIncludeDir0=one\r\nIncludeDir1=two\r\n" +
                std::string(commands ? "[CPKs]\r\nstage.cpk=cmds.ini\r\n" : ""));
      if (commands)
        write("mods\\" + name + "\\cmds.ini", "[Main]\r\nCommand0=delete:D\r\n[D]\r\nf" +
                                                  std::to_string(1 + random() % 9) + ".bin\r\n");
      for (const char* folder : {"one", "two"})
        for (int f = 1 + static_cast<int>(random() % 9); f <= 9; f += 1 + random() % 4)
          write("mods\\" + name + "\\" + folder + "\\stage\\f" + std::to_string(f) + ".bin",
                name + folder);
    }
    write("mods\\modsDB.ini", database + section);
    const std::string modsDb = testing_support::SystemPath(dir / "mods\\modsDB.ini");

    TVarnlodeIniMgr catalogue;
    TFileInfoList internal = toc, external = NewFileInfoList();
    bool modified = false;
    ASSERT_TRUE(catalogue.ReadModsDb(modsDb, "disk\\stage.cpk", external, internal, modified));
    // Each mod in turn over one list, as before runs.
    TVarnlodeIniMgr inTurn;
    inTurn.ReverseLoadOrder = reverse;
    TFileInfoList expected = toc;
    bool expectedModified = false;
    for (int k = 0; k < mods; ++k) {
      const int m = reverse ? mods - 1 - k : k;
      ASSERT_TRUE(inTurn.ProcessModIni(
          testing_support::SystemPath(dir / ("mods\\m" + std::to_string(m) + "\\mod.ini")),
          "disk\\stage.cpk", expected, expectedModified));
    }
    auto shown = [](const TFileInfoList& list) {
      std::vector<std::string> records;
      for (const TFileInfoRec& record : list)
        records.push_back(record.Name + " " + std::to_string(record.ID) + " " + record.ExtPath);
      return records;
    };
    std::vector<std::string> got = shown(internal), gotLoose = shown(external);
    got.insert(got.end(), gotLoose.begin(), gotLoose.end());
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = shown(expected);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(modified, expectedModified);
  }
}

}  // namespace
}  // namespace varnlode
