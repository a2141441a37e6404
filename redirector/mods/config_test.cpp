/*
 * Tests ReadVarnlodeConfig on INI files that the fixture's Read helper writes into a temporary
 * folder, under a VARNLODE header with CRLF line ends. The tests cover the defaults when the file
 * is missing, log type words, clamping of the block size, path resolution after environment
 * expansion, and how booleans are read.
 */
#include "redirector/mods/config.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace varnlode {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  TVarnlodeConfig Read(const std::string& section) {
    testing_support::WriteFile(Dir / "varnlode.ini", "[VARNLODE]\r\n" + section);
    return ReadVarnlodeConfig(Dir / "varnlode.ini");
  }
  // A path relative to the current directory, as the system writes full paths.
  static std::string InWorkingDir(const std::string& relative) {
    // Relative config paths resolve against the process's working directory, so expected values
    // are built from it with the platform's separators.
    return (std::filesystem::current_path() / relative).make_preferred().string();
  }
  testing_support::TempDir Dir;
};

TEST_F(ConfigTest, MissingFileGivesDefaults) {
  TVarnlodeConfig config = ReadVarnlodeConfig(Dir / "varnlode.ini");
  EXPECT_TRUE(config.Enabled);
  EXPECT_TRUE(config.PlaceTocAtEnd);
  EXPECT_FALSE(config.HandleCpksWithoutExtFiles);
  EXPECT_EQ(config.ReadBlockSize, 1024 * 1024);
  EXPECT_EQ(config.LogType, lkNone);
  // From varnlode.ini the defaults come out as varnlode.log and varnlode.sav in the same folder.
  EXPECT_EQ(config.LogFile, Dir / "varnlode.log");
  EXPECT_EQ(config.ModsDbIni, "");
  EXPECT_TRUE(config.EnableSaveFileRedirection);
  EXPECT_TRUE(config.SaveFileReadThrough);
  EXPECT_EQ(config.SaveFileOverride, "");
  EXPECT_EQ(config.SaveFileFallback, Dir / "varnlode.sav");
}

TEST_F(ConfigTest, LogTypeSelectsTheLogger) {
  const struct {
    std::string Text;
    TLoggerKind Kind;
  } cases[] = {
      {"file", lkFile},         {"FILE", lkFile},       {"con", lkConsole},
      {"Console", lkConsole},   {"ods", lkDebugOutput}, {"OutputDebugString", lkDebugOutput},
      {"'ods'", lkDebugOutput}, {"files", lkNone},      {"", lkNone}};
  // Quotes are stripped and case is ignored, so 'ods' still selects debug output, while a near
  // word like "files" selects none.
  for (const auto& c : cases)
    EXPECT_EQ(Read("LogType=" + c.Text + "\r\n").LogType, c.Kind) << c.Text;
}

TEST_F(ConfigTest, ReadBlockSizeIsKeptInBytesWithinRange) {
  // 0 and -5 rise to the 1 KB floor, and both hex forms are read. A non-number keeps the 1024 KB
  // default. 2097152 and above drop to 2097151 KB.
  const struct {
    std::string Text;
    std::int32_t Bytes;
  } cases[] = {{"0", 1024},
               {"-5", 1024},
               {"0x10", 16 * 1024},
               {"$10", 16 * 1024},
               {"4096", 4096 * 1024},
               {"lots", 1024 * 1024},
               {"2097151", 2097151 * 1024},
               {"2097152", 2097151 * 1024},
               {"2147483647", 2097151 * 1024}};
  for (const auto& c : cases)
    EXPECT_EQ(Read("ReadBlockSizeKB=" + c.Text + "\r\n").ReadBlockSize, c.Bytes) << c.Text;
}

TEST_F(ConfigTest, PathsResolveAgainstTheWorkingDirectoryAfterExpansion) {
  testing_support::SetEnvironment("VARNLODE_TEST_SAVES", Dir.Path.string());
  TVarnlodeConfig config = Read(
      "ModsDbIni=mods/modsDB.ini\r\n"
      "SaveFileOverride=%VARNLODE_TEST_SAVES%/over.sav\r\n"
      "SaveFileFallback=\"fallback.sav\"\r\n"
      "LogFile=%VARNLODE_TEST_UNDEFINED%.log\r\n");
  // The undefined variable stays as written, and the quotes around fallback.sav are removed before
  // the path is resolved.
  EXPECT_EQ(config.ModsDbIni, InWorkingDir("mods/modsDB.ini"));
  EXPECT_EQ(config.SaveFileOverride, Dir / "over.sav");
  EXPECT_EQ(config.SaveFileFallback, InWorkingDir("fallback.sav"));
  EXPECT_EQ(config.LogFile, InWorkingDir("%VARNLODE_TEST_UNDEFINED%.log"));
}

TEST_F(ConfigTest, LongExpansionIsNotCut) {
  std::string longValue(400, 'x');
  testing_support::SetEnvironment("VARNLODE_TEST_LONG", longValue);
  TVarnlodeConfig config = Read("SaveFileOverride=%VARNLODE_TEST_LONG%%VARNLODE_TEST_LONG%\r\n");
  // 400 characters expanded twice must give all 800 back.
  EXPECT_EQ(config.SaveFileOverride, InWorkingDir(longValue + longValue));
}

TEST_F(ConfigTest, BooleansAcceptWordsNumbersAndQuotes) {
  TVarnlodeConfig config = Read(
      "Enabled='false'\r\nPlaceTocAtEnd=0\r\nHandleCpksWithoutExtFiles=\"TRUE\"\r\n"
      "EnableSaveFileRedirection=0x0\r\nSaveFileReadThrough=maybe\r\n");
  // "maybe" is not a boolean, so SaveFileReadThrough keeps its default of true, while 0x0 reads as
  // zero and so false.
  EXPECT_FALSE(config.Enabled);
  EXPECT_FALSE(config.PlaceTocAtEnd);
  EXPECT_TRUE(config.HandleCpksWithoutExtFiles);
  EXPECT_FALSE(config.EnableSaveFileRedirection);
  EXPECT_TRUE(config.SaveFileReadThrough);
}

}  // namespace
}  // namespace varnlode
