/*
 * Tests how a mod's file list (add, delete and check lines) and its version ini are read, and the
 * texts the updater shows: the update question, the fetch-failed question and the transfer
 * progress lines. Each test feeds text or numbers straight in and compares what comes back.
 */
#include "manager/update/mod_update.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using namespace std::string_literals;

// Only lines that start with lowercase "add" or "delete" and one or more spaces are taken. Upper
// case, a tab, a leading blank, other words, comments and empty lines are passed over without
// being refused. Paths that climb out, are absolute, drive or share paths, empty, or lead into
// "update" or an "update.previousN" folder are refused. That holds in any letter case, and behind
// "./" or a trailing dot. "updates" and "update.txt" are ordinary files.
TEST(ParseModFiles, TakesAddAndDeleteLinesAndRefusesPathsOutOfTheMod) {
  // Longer than one read: only the first 1023 characters of its line, less the 4 of "add ", are
  // kept, 1019 in all. The rest of the line adds neither a command nor a refusal.
  const std::string longPath(1500, 'p');
  const ModFileList list = ParseModFiles(
      "# the files of version 2\r\n"
      "add stage/chr/hero.txt\r\n"
      "add    stage\\ui\\title.txt\n"
      "add stage/chr/hero.txt\r\n"  // twice: kept twice
      "add with blank at end \r\n"
      "delete old\\unused.txt\r\n"
      "ADD upper.txt\r\nadd\ttab.txt\r\n add lead.txt\r\nremove x\r\n\r\n"
      "add ../outside.txt\r\nadd a/../../outside.txt\r\nadd C:\\Windows\\x.dll\r\n"
      "add /etc/passwd\r\nadd \\\\host\\share\\x\r\ndelete ..\\..\\Veltrix.exe\r\nadd \r\n"
      "add update/x.txt\r\ndelete UPDATE\\y.txt\r\nadd Update.Previous2/z.txt\r\n"
      "add updates/ok.txt\r\nadd update.txt\r\nadd .\\update\\x\r\nadd update.\\x\r\n"
      "add ./update.previous7/x\r\n"
      "add " +
      longPath + "\r\n");
  // Add flag and path in pairs, so one comparison checks order, kind and spelling; paths keep
  // their separators and a trailing blank.
  std::vector<std::pair<bool, std::string>> commands;
  for (const ModFileCommand& command : list.Commands)
    commands.emplace_back(command.Add, command.Path);
  EXPECT_EQ(commands, (std::vector<std::pair<bool, std::string>>{
                          {true, "stage/chr/hero.txt"},
                          {true, "stage\\ui\\title.txt"},
                          {true, "stage/chr/hero.txt"},
                          {true, "with blank at end "},
                          {false, "old\\unused.txt"},
                          {true, "updates/ok.txt"},
                          {true, "update.txt"},
                          {true, longPath.substr(0, 1023 - 4)},  // read 1023 characters at a time
                      }));
  EXPECT_EQ(list.Refused,
            (std::vector<std::string>{"../outside.txt", "a/../../outside.txt", "C:\\Windows\\x.dll",
                                      "/etc/passwd", "\\\\host\\share\\x", "..\\..\\Veltrix.exe",
                                      "", "update/x.txt", "UPDATE\\y.txt", "Update.Previous2/z.txt",
                                      ".\\update\\x", "update.\\x", "./update.previous7/x"}));
}

// Check lines give each file's digest and size by its path as written; one not well formed is
// passed over as any other line, and written lines read back.
TEST(ParseModFiles, TakesTheCheckLinesOfFiles) {
  // A good check line is "sha256", 64 lowercase hex digits, a decimal size that fits 64 bits and
  // the rest as path, each after one blank. x.txt is checked twice and only the second line's
  // digest and size 2^64-1 remain, so the later line wins.
  const std::string digest(64, 'a'), other = std::string(63, '0') + "f";
  const ModFileList list =
      ParseModFiles("add stage/a b.txt\r\n" + FileCheckLine("stage/a b.txt", {digest, 12}) +
                    "\r\n" + FileCheckLine("x.txt", {digest, 1}) + "\n" +
                    FileCheckLine("x.txt", {other, 18446744073709551615u}) +
                    "\n"
                    "sha256 " +
                    std::string(64, 'A') +
                    " 3 upper.txt\n"  // upper-case digits
                    "sha256 " +
                    std::string(63, 'a') +
                    " 3 short.txt\n"  // 63 digits
                    "sha256 " +
                    digest +
                    " 3x bad-size.txt\n"  // not a number
                    "sha256 " +
                    digest +
                    " 99999999999999999999 big.txt\n"  // past 64 bits
                    "sha256 " +
                    digest +
                    " 3\n"  // no path
                    "sha256 " +
                    digest + "  3 two-blanks.txt\n");
  EXPECT_EQ(list.Checks,
            (std::map<std::string, ModFileCheck>{{"stage/a b.txt", {digest, 12}},
                                                 {"x.txt", {other, 18446744073709551615u}}}));
  // Check lines are not commands.
  ASSERT_EQ(list.Commands.size(), 1u);
  EXPECT_EQ(list.Commands[0].Path, "stage/a b.txt");
}

// Empty ini text gives "1.0" for both strings. StringCount sets how many StringN keys are read: a
// missing key gives an empty line, zero or a negative count gives none, "0x2" counts as 2, and a
// huge count is cut to kMaxChangelogLines.
TEST(ReadModVersion, GivesDefaultsAndABoundedChangeLog) {
  const ModVersionInfo none = ReadModVersion(IniText());
  EXPECT_EQ(none.VersionString, "1.0");
  EXPECT_EQ(none.DownloadSizeString, "1.0");
  EXPECT_TRUE(none.Changelog.empty());
  const struct {
    const char* Changelog;
    std::vector<std::string> Lines;
  } cases[] = {
      {"StringCount=0\r\nString0=never\r\n", {}},
      {"StringCount=3\r\nString0=Faster\r\nString2=Fixed the sky\r\n",
       {"Faster", "", "Fixed the sky"}},
      {"StringCount=-5\r\nString0=never\r\n", {}},
      {"StringCount=0x2\r\nString0=a\r\nString1=b\r\n", {"a", "b"}},
  };
  for (const auto& c : cases) {
    const ModVersionInfo info = ReadModVersion(
        IniText("[Main]\r\nVersionString=2.0\r\nDownloadSizeString=3 MB\r\n[Changelog]\r\n"s +
                c.Changelog));
    EXPECT_EQ(info.Changelog, c.Lines) << c.Changelog;
  }
  EXPECT_EQ(ReadModVersion(IniText("[Changelog]\r\nStringCount=2000000000\r\n")).Changelog.size(),
            static_cast<size_t>(kMaxChangelogLines));

  VeltrixMod mod;
  mod.version = "1.2";
  ModVersionInfo server;
  server.VersionString = "1.3";
  server.DownloadSizeString = "3 MB";
  // Both versions are quoted, the size is given as the server wrote it, and each changelog line
  // follows "- ", empty ones included.
  EXPECT_EQ(UpdateQuestion(mod, server),
            "There's a newer version of this mod available, do you want to update from version "
            "\"1.2\" to version \"1.3\"? (Download Size: 3 MB)\n\nChanges:\n");
  server.Changelog = {"Faster", ""};
  EXPECT_TRUE(UpdateQuestion(mod, server).ends_with("Changes:\n- Faster\n- \n"));
  EXPECT_EQ(FetchFailedQuestion("mod_files.txt", "http://example.invalid/"),
            "Can't fetch mod_files.txt from update server. Server is busy or offline.\n\nThis mod "
            "has a homepage, do you want to open that and check for updates/news manually?\n\n"
            "http://example.invalid/");
}

TEST(TransferProgressLine, WritesBytesOrKilobytesAndThePercentage) {
  const struct {
    std::uint32_t Progress, Max;
    const char* Line;
    int Percent;
  } cases[] = {
      {0, 0, "Starting transfer...", -1},
      {10, 100, "10/100 bytes (10%)", 10},
      {1023, 1023, "1023/1023 bytes (100%)", 100},
      {1536, 1500000, "1.5/1464.84 kb (0%)", 0},
      {1024, 2048, "1/2 kb (50%)", 50},
      {0, 4294967295u, "0/4.1943e+06 kb (0%)", 0},
  };
  for (const auto& c : cases) {
    int percent = 7;
    EXPECT_EQ(TransferProgressLine(c.Progress, c.Max, percent), c.Line);
    EXPECT_EQ(percent, c.Percent) << c.Line;
  }
  EXPECT_EQ(FileProgressLine("stage\\a.txt", 1, 3), "stage\\a.txt(1/3)");
}

}  // namespace
}  // namespace kestrune
