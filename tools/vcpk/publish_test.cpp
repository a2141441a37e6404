// vcpk publish, as a modder runs it: a mod folder in, an update folder for a static host out.
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

#include "platform/sha256.h"
#include "tests/support/temp_dir.h"
#include "tools/vcpk/vcpk.h"

namespace varnlode {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// A mod of 50 files in nested folders, one with a blank in its name, a save file and its pristine
// copy, and the files a publication leaves out.
class PublishTest : public ::testing::Test {
 protected:
  PublishTest() {
    Files["mod.ini"] =
        "[Desc]\r\nTitle=Night Mode\r\nVersion=1.0\r\n[Main]\r\nSaveFile=save\\night.sav\r\n";
    Files["save/night.sav.new"] = "a fresh game";
    Files["stage/ui/title screen.txt"] = "Title";
    for (int i = 0; i < 47; ++i)
      Files["stage/chr/" + std::string(i % 2 ? "odd/" : "") + "f" + std::to_string(i) + ".txt"] =
          "file " + std::to_string(i);
    for (const auto& [path, bytes] : Files) Write(path, bytes);
    for (const char* leftOut : {"save/night.sav", "mod_version.ini", "mod_files.txt", "x.temp",
                                "update/staged.txt", "update.previous/kept.txt"})
      Write(leftOut, "not published");
    WriteFile(Dir / "changes.txt", "Darker nights\r\nThe moon; brighter\r\n\r\n");
  }

  void Write(const std::string& path, const std::string& bytes) {
    const std::filesystem::path file = std::filesystem::path(Dir / "Night Mode") / path;
    std::filesystem::create_directories(file.parent_path());
    WriteFile(file.string(), bytes);
  }
  int Publish(std::string& said, const std::string& changelog = "") {
    std::ostringstream out, err;
    std::vector<std::string> args = {"publish", "--mod", Dir / "Night Mode", "--out", Dir / "out"};
    if (!changelog.empty()) args.insert(args.end(), {"--changelog", changelog});
    const int code = VcpkMain(args, out, err, false);
    said = out.str() + err.str();
    return code;
  }
  std::string Published(const std::string& path) {
    return testing_support::ReadFile((std::filesystem::path(Dir / "out") / path).string());
  }
  size_t TotalSize() const {
    size_t total = 0;
    for (const auto& [path, bytes] : Files) total += bytes.size();
    return total;
  }
  // The file list the mod's files as they are now should give, with these delete lines.
  std::string ExpectedList(const std::vector<std::string>& deleted) {
    std::string list;
    for (const auto& [path, bytes] : Files) {
      platform::Sha256 digest;
      digest.Update(bytes);
      list += "add " + path + "\r\nsha256 " + digest.HexDigest() + " " +
              std::to_string(bytes.size()) + " " + path + "\r\n";
    }
    for (const std::string& path : deleted) list += "delete " + path + "\r\n";
    return list;
  }

  TempDir Dir;
  std::map<std::string, std::string> Files;  // by the path the list writes, in its order
};

TEST_F(PublishTest, LaysOutTheModAndKeepsWhatEarlierVersionsNeedDeleted) {
  std::string said;
  ASSERT_EQ(Publish(said, Dir / "changes.txt"), 0) << said;
  EXPECT_EQ(Published("mod_files.txt"), ExpectedList({}));
  EXPECT_EQ(Published("mod_version.ini"),
            "[Main]\r\nVersionString=1.0\r\nDownloadSizeString=" + std::to_string(TotalSize()) +
                " bytes\r\n[Changelog]\r\nStringCount=2\r\nString0=Darker nights\r\n"
                "String1=\"The moon; brighter\"\r\n");
  EXPECT_EQ(Published("stage/ui/title screen.txt"), "Title");
  for (const char* leftOut : {"save/night.sav", "x.temp", "update/staged.txt"})
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Dir / "out") / leftOut)) << leftOut;

  // One file changed, one removed, one added, the version raised.
  Files["stage/chr/f2.txt"] = "file 2, darker";
  Files.erase("stage/chr/f4.txt");
  std::filesystem::remove(std::filesystem::path(Dir / "Night Mode") / "stage/chr/f4.txt");
  Files["stage/se/night.txt"] = "crickets";
  Files["mod.ini"] =
      "[Desc]\r\nTitle=Night Mode\r\nVersion=1.1\r\n[Main]\r\nSaveFile=save\\night.sav\r\n";
  for (const char* path : {"stage/chr/f2.txt", "stage/se/night.txt", "mod.ini"})
    Write(path, Files[path]);
  ASSERT_EQ(Publish(said), 0) << said;
  EXPECT_EQ(Published("mod_files.txt"), ExpectedList({"stage/chr/f4.txt"}));
  // What a player at 1.0 fetches: the changed file, the new one and mod.ini.
  EXPECT_EQ(Published("mod_version.ini"),
            "[Main]\r\nVersionString=1.1\r\nDownloadSizeString=" +
                std::to_string(Files["stage/chr/f2.txt"].size() +
                               Files["stage/se/night.txt"].size() + Files["mod.ini"].size()) +
                " bytes\r\n[Changelog]\r\nStringCount=0\r\n");
  EXPECT_NE(said.find("50 files (3 copied), 1 deleted"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Dir / "out") / "stage/chr/f4.txt"));

  // Another file goes: both stay delete lines, for a player who skipped a version.
  std::filesystem::remove(std::filesystem::path(Dir / "Night Mode") / "stage/chr/odd/f5.txt");
  Files.erase("stage/chr/odd/f5.txt");
  ASSERT_EQ(Publish(said), 0) << said;
  EXPECT_EQ(Published("mod_files.txt"), ExpectedList({"stage/chr/f4.txt", "stage/chr/odd/f5.txt"}));
}

// Publishing again keeps the publication true to its list: a copy changed in it since (same
// size) is copied again, a save file named only now never gets a delete line, and files changed
// without a new version are said.
TEST_F(PublishTest, RepublishingKeepsThePublicationTrue) {
  std::string said;
  Write("mod.ini", "[Desc]\r\nTitle=Night Mode\r\nVersion=1.0\r\n");
  ASSERT_EQ(Publish(said), 0) << said;
  EXPECT_NE(Published("mod_files.txt").find("add save/night.sav\r\n"), std::string::npos);
  WriteFile((std::filesystem::path(Dir / "out") / "stage/ui/title screen.txt").string(), "XXXXX");
  Write("mod.ini", Files["mod.ini"]);  // names the save file now
  ASSERT_EQ(Publish(said), 0) << said;
  EXPECT_EQ(Published("stage/ui/title screen.txt"), "Title");
  EXPECT_EQ(Published("mod_files.txt"), ExpectedList({}));
  EXPECT_NE(said.find("but [Desc] Version is still \"1.0\""), std::string::npos) << said;
  // The mod's folder inside the publication would be overwritten by it: refused.
  std::ostringstream out, err;
  EXPECT_EQ(VcpkMain({"publish", "--mod", Dir / "Night Mode", "--out", Dir.Path.string()}, out, err,
                     false),
            1);
  EXPECT_NE(err.str().find("cannot lie one inside the other"), std::string::npos) << err.str();
#ifndef _WIN32
  // A folder of the publication that links elsewhere is not written through.
  std::filesystem::create_directories(Dir.Path / "elsewhere");
  std::filesystem::create_directories(Dir.Path / "linked");
  std::filesystem::create_directory_symlink(Dir.Path / "elsewhere", Dir.Path / "linked" / "stage");
  std::ostringstream linkedOut, linkedErr;
  EXPECT_EQ(VcpkMain({"publish", "--mod", Dir / "Night Mode", "--out", Dir / "linked"}, linkedOut,
                     linkedErr, false),
            1);
  EXPECT_NE(linkedErr.str().find("leads out of the publication through a link"), std::string::npos)
      << linkedErr.str();
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path / "elsewhere"));
#endif
}

// What players would read otherwise than the modder wrote is said; a name the player's manager
// cannot carry stops the publication before anything is written.
TEST_F(PublishTest, SaysWhatPlayersWouldSeeOtherwiseAndRefusesNamesItCannotCarry) {
  Write("mod.ini", "[Desc]\r\nName=Team #1 Liveries\r\n[Main]\r\nSaveFile=gone.sav\r\n");
  std::string said;
  ASSERT_EQ(Publish(said), 0) << said;
  for (const char* note : {"[Desc] Name \"Team #1 Liveries\" shows as \"Team\"",
                           "[Desc] has no Title", "[Main] SaveFile \"gone.sav\" is not in the mod"})
    EXPECT_NE(said.find(note), std::string::npos) << note << "\n" << said;

  Write("caf\xC3\xA9.txt", "accent");
  Write("stage/Team #1.txt", "a fragment in a web address");
#ifndef _WIN32
  Write("stage/what?.txt", "a name only this system holds");
#endif
  std::ostringstream out, err;
  EXPECT_EQ(
      VcpkMain({"publish", "--mod", Dir / "Night Mode", "--out", Dir / "refused"}, out, err, false),
      1);
  EXPECT_NE(err.str().find(".txt\": a name outside ASCII"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("\"stage/Team #1.txt\": a name with \"#\" or \"%\""), std::string::npos)
      << err.str();
#ifndef _WIN32
  EXPECT_NE(err.str().find("\"stage/what?.txt\": a name Windows cannot hold"), std::string::npos)
      << err.str();
#endif
  EXPECT_FALSE(std::filesystem::exists(Dir / "refused"));
}

}  // namespace
}  // namespace varnlode
