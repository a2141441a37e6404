// varnlode.dll loaded by the stand-in game under Wine: configuration, logging and the export.
#include <windows.h>

#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/console_screen.h"
#include "tests/e2e/game_folder.h"

namespace e2e {
namespace {

// The pointer the loader passes with the process attach differs from run to run.
std::string MaskAttachReserved(const std::string& log) {
  // Replaces only the digits after "r=" on the attach line with "*", so logs compare equal to the
  // text from StartupLines, which already writes that line as "r=*". For example,
  // "DLL_PROCESS_ATTACH r=4096" becomes "DLL_PROCESS_ATTACH r=*". The detach line keeps its "r=1"
  // because the pattern names DLL_PROCESS_ATTACH.
  return std::regex_replace(log, std::regex("DLL_PROCESS_ATTACH r=[0-9]+"),
                            "DLL_PROCESS_ATTACH r=*");
}

// Expected values of the configuration lines the tests vary. A default-built Settings matches an
// ini that sets none of them: block size "1024", an empty mods database and override, and the
// fallback chosen by StartupLines.
struct Settings {
  std::string BlockSizeKB = "1024";
  std::string ModsDatabase;
  std::string SaveFileFallback;
  std::string SaveFileOverride;
};

// The lines start-up writes with a configuration; the prefix goes on every line after the banner.
std::string StartupLines(const GameFolder& game, const Settings& s, const std::string& prefix) {
  // An empty fallback means the default, varnlode.sav in the game folder, so only tests that
  // expect another file need to set it.
  std::string fallback = s.SaveFileFallback.empty() ? game / "varnlode.sav" : s.SaveFileFallback;
  // The banner line carries no prefix, and every later line starts with the prefix. The file
  // logger uses "", while the debugger and console loggers use "VARNLODE ". Lines end in CRLF
  // because logs are compared byte for byte.
  return "Varnlode mod loader for Veltrix v" VARNLODE_VERSION_TEXT "\r\n" + prefix +
         "loaded by application \"" + (game / "Veltrix.exe") + "\" v1.0.4.17\r\n" + prefix +
         "Config: PlaceTocAtEnd=True\r\n" + prefix + "Config: HandleCpksWithoutExtFiles=False\r\n" +
         prefix + "Config: ReadBlockSize=" + s.BlockSizeKB + "\r\n" + prefix +
         "Config: ModsDatabase=" + s.ModsDatabase + "\r\n" + prefix +
         "Config: EnableSaveFileRedirection=True\r\n" + prefix +
         "Config: SaveFileReadThrough=True\r\n" + prefix + "Config: SaveFileFallback=" + fallback +
         "\r\n" + prefix + "Config: SaveFileOverride=" + s.SaveFileOverride + "\r\n" + prefix +
         "DllMain: DLL_PROCESS_ATTACH r=*\r\n" + prefix +
         "Successfully installed custom CriFsIo methods!\r\n" + prefix +
         "Successfully installed custom savegame access methods!\r\n";
}

// One logged call of the export: the quoted path, then the returned value as True or False, which
// matches the game's own "result=1" or "result=0".
std::string ExportLine(const std::string& path, bool result, const std::string& prefix) {
  return prefix + "MakeSureDirectoryPathExists(\"" + path + "\") = " + (result ? "True" : "False") +
         "\r\n";
}

std::string DetachLine(const std::string& prefix) {
  return prefix + "DllMain: DLL_PROCESS_DETACH r=1\r\n";
}

// Without varnlode.ini the export still creates nested folders ending in a backslash and returns
// 1, and no log file is written.
TEST(StartupUnderWine, WithoutIniTheExportForwardsSilently) {
  GameFolder game("no-ini");
  GameRun run = game.Run({.Commands = {"mkdir", game / "made\\here\\"}});
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(run.Output, "result=1\r\n");
  EXPECT_TRUE(game.Exists("made/here"));
  EXPECT_FALSE(game.Exists("varnlode.log"));
}

// Each spelling of false must turn the library off even though LogType=file is set, so a missing
// varnlode.log shows the value was read. Each value gets a new folder so one run's files can't
// satisfy the next.
TEST(StartupUnderWine, DisabledLibraryOnlyForwards) {
  for (std::string value : {"0", "false", "'false'", "FALSE"}) {
    GameFolder game("disabled");
    game.WriteFile("varnlode.ini", "[VARNLODE]\r\nEnabled=" + value + "\r\nLogType=file\r\n");
    GameRun run = game.Run({.Commands = {"mkdir", game / "made\\"}});
    EXPECT_EQ(run.Output, "result=1\r\n") << value;
    EXPECT_TRUE(game.Exists("made")) << value;
    EXPECT_FALSE(game.Exists("varnlode.log")) << value;
  }
}

TEST(StartupUnderWine, FileLogHoldsBannerConfigurationAndCalls) {
  GameFolder game("file-log");
  // The ini holds a comment line and a foreign section whose LogType=console must be ignored. The
  // varnlode section name and the logtype key are lower case and the value is upper case, so names
  // and values must match without regard to case.
  game.WriteFile("varnlode.ini",
                 "; written by hand\r\n[Kestrune]\r\nLogType=console\r\n"
                 "[varnlode]\r\nlogtype=FILE\r\nReadBlockSizeKB=0\r\n"
                 "ModsDbIni=mods\\modsDB.ini\r\nSaveFileOverride=%VELTRIX_SAVES%\\mine.sav\r\n");
  // cwd becomes the working directory of both runs, so the relative ModsDbIni resolves under it,
  // as settings below expects. saves is what %VELTRIX_SAVES% expands to.
  std::filesystem::create_directories(game.Path / "cwd");
  std::filesystem::create_directories(game.Path / "saves");
  // A file named blocker sits where the second run needs a folder, so that call fails.
  game.WriteFile("blocker", "a file where a folder should be");
  GameRun good = game.Run({.Commands = {"mkdir", game / "made\\deep\\"},
                           .WorkingDirectory = game.Path / "cwd",
                           .Environment = {{"VELTRIX_SAVES", game / "saves"}}});
  EXPECT_EQ(good.Output, "result=1\r\n");
  // ReadBlockSizeKB=0 is expected to be logged as 1. The relative mods path joins cwd, not the
  // game folder, and the override shows the environment variable expanded.
  Settings settings{.BlockSizeKB = "1",
                    .ModsDatabase = game / "cwd\\mods\\modsDB.ini",
                    .SaveFileOverride = game / "saves\\mine.sav"};
  // Both runs use the same ini and environment, so they share the start-up lines and differ only
  // in the export line.
  std::string start = StartupLines(game, settings, "");
  EXPECT_EQ(MaskAttachReserved(game.ReadFile("varnlode.log")),
            start + ExportLine(game / "made\\deep\\", true, "") + DetachLine(""));

  // The log is rewritten by every run; a failing call is logged as False.
  GameRun bad = game.Run({.Commands = {"mkdir", game / "blocker\\sub\\"},
                          .WorkingDirectory = game.Path / "cwd",
                          .Environment = {{"VELTRIX_SAVES", game / "saves"}}});
  // result=0 shows the failure is handed back to the game unchanged.
  EXPECT_EQ(bad.Output, "result=0\r\n");
  EXPECT_EQ(MaskAttachReserved(game.ReadFile("varnlode.log")),
            start + ExportLine(game / "blocker\\sub\\", false, "") + DetachLine(""));
}

TEST(StartupUnderWine, ConfiguredPathsAndBlockSizes) {
  // The cases cover hex "0x10" read as 16, quoted "$20" read as 32, an empty fallback falling back
  // to the default, a quoted relative fallback resolved from the game folder, and a renamed log
  // file.
  const struct {
    std::string Ini;
    // "*parent*" in SaveFileFallback is a marker replaced per run, because the folder's parent
    // path is known only once GameFolder exists.
    Settings Expected;
  } cases[] = {
      {"ReadBlockSizeKB=0x10\r\n", {.BlockSizeKB = "16"}},
      {"ReadBlockSizeKB='$20'\r\nSaveFileFallback=\r\n", {.BlockSizeKB = "32"}},
      {"SaveFileFallback=\"..\\fallback.sav\"\r\n", {.SaveFileFallback = "*parent*"}},
      {"LogFile=custom.log\r\n", {}},
  };
  for (const auto& c : cases) {
    GameFolder game("paths");
    game.WriteFile("varnlode.ini", "[VARNLODE]\r\nLogType=file\r\n" + c.Ini);
    Settings expected = c.Expected;
    // make_preferred turns the separators into backslashes so the string matches the logged path.
    if (expected.SaveFileFallback == "*parent*")
      expected.SaveFileFallback =
          (game.Path.parent_path() / "fallback.sav").make_preferred().string();
    game.Run({.Commands = {"mkdir", game / "x\\"}});
    // Reads custom.log when that case created it, otherwise the default log, so every case ends in
    // one comparison.
    std::string log =
        game.Exists("custom.log") ? game.ReadFile("custom.log") : game.ReadFile("varnlode.log");
    EXPECT_EQ(MaskAttachReserved(log), StartupLines(game, expected, "") +
                                           ExportLine(game / "x\\", true, "") + DetachLine(""))
        << c.Ini;
  }
}

TEST(StartupUnderWine, DebugOutputLoggerSendsPrefixedLinesToTheDebugger) {
  // Spellings differ in case and form, and each must select the debugger logger. AsDebuggee lets
  // the run collect OutputDebugString text in DebugOutput. No log file may appear.
  for (std::string type : {"ods", "ODS", "OutputDebugString", "outputdebugstring"}) {
    GameFolder game("debug-output");
    game.WriteFile("varnlode.ini", "[VARNLODE]\r\nLogType=" + type + "\r\n");
    GameRun run = game.Run({.Commands = {"mkdir", game / "d\\"}, .AsDebuggee = true});
    EXPECT_EQ(run.Output, "result=1\r\n");
    EXPECT_EQ(MaskAttachReserved(run.DebugOutput), StartupLines(game, {}, "VARNLODE ") +
                                                       ExportLine(game / "d\\", true, "VARNLODE ") +
                                                       DetachLine("VARNLODE "))
        << type;
    EXPECT_FALSE(game.Exists("varnlode.log"));
  }
}

TEST(StartupUnderWine, ConsoleLoggerWritesPrefixedLinesToTheConsoleOutput) {
  // The console log shares the game's output stream, and the expected order is the export line,
  // then the game's result line, then the detach line.
  for (std::string type : {"console", "CON", "Console"}) {
    GameFolder game("console");
    game.WriteFile("varnlode.ini", "[VARNLODE]\r\nLogType=" + type + "\r\n");
    GameRun run = game.Run({.Commands = {"mkdir", game / "c\\"}});
    EXPECT_EQ(MaskAttachReserved(run.Output), StartupLines(game, {}, "VARNLODE ") +
                                                  ExportLine(game / "c\\", true, "VARNLODE ") +
                                                  "result=1\r\n" + DetachLine("VARNLODE "))
        << type;
  }
}

// A windowed game has no console: the logger opens one, titles it and colours its text. Reading
// another process's console needs an X display under Wine (scripts/test runs Xvfb).
TEST(StartupUnderWine, ConsoleLoggerOpensAColouredConsoleForAWindowedGame) {
  // A short folder keeps every line within the console's 80 columns.
  GameFolder game("console-window", "C:\\vt");
  game.WriteFile("varnlode.ini", "[VARNLODE]\r\nLogType=console\r\n");
  std::optional<ConsoleScreen> screen;
  // Polls up to 200 times with 100 ms between tries, about 20 seconds, until the last row holds
  // the export line, so every start-up line is on screen. If that never happens, screen keeps the
  // last read and the checks below fail.
  auto readConsole = [&](unsigned long processId) {
    for (int attempt = 0; attempt < 200; ++attempt, Sleep(100)) {
      screen = ReadProcessConsole(processId);
      if (screen && !screen->Rows.empty() &&
          screen->Rows.back().find("MakeSureDirectoryPathExists") != std::string::npos)
        return;
    }
  };
  // WithoutConsole starts the game with no console of its own, so any console the test reads was
  // opened by the logger. readConsole runs during the game and gets its process id.
  GameRun run = game.Run({.Commands = {"mkdir", game / "w\\"},
                          .WithoutConsole = true,
                          .HoldEvent = "VarnlodeConsoleTestHold",
                          .WhileRunning = readConsole});
  EXPECT_EQ(run.ExitCode, 0u);
  // Stops the test here, since the lines below dereference screen.
  ASSERT_TRUE(screen) << "cannot read the game's console (is there an X display?)";
  EXPECT_EQ(screen->Title, "VARNLODE logging console");
  for (std::string& row : screen->Rows) row = MaskAttachReserved(row);
  const std::string exe = game / "Veltrix.exe";
  // Each {XX} marks a change of text attribute within a row as ReadProcessConsole reports it. The
  // prefix, banner name, executable path, setting values and success lines switch attributes at
  // fixed points. No detach row is expected, because polling stops at the export line.
  EXPECT_EQ(
      screen->Rows,
      (std::vector<std::string>{
          "{0F}Varnlode{07} mod loader for Veltrix v" VARNLODE_VERSION_TEXT,
          "{07}VARNLODE loaded by application {0D}\"" + exe + "\" v1.0.4.17",
          "{07}VARNLODE Config: {0B}PlaceTocAtEnd=True",
          "{07}VARNLODE Config: {0B}HandleCpksWithoutExtFiles=False",
          "{07}VARNLODE Config: {0B}ReadBlockSize=1024", "{07}VARNLODE Config: {0B}ModsDatabase=",
          "{07}VARNLODE Config: {0B}EnableSaveFileRedirection=True",
          "{07}VARNLODE Config: {0B}SaveFileReadThrough=True",
          "{07}VARNLODE Config: {0B}SaveFileFallback=" + (game / "varnlode.sav"),
          "{07}VARNLODE Config: {0B}SaveFileOverride=",
          "{07}VARNLODE DllMain: DLL_PROCESS_ATTACH r=*",
          "{07}VARNLODE {0A}Successfully installed custom CriFsIo methods!",
          "{07}VARNLODE {0A}Successfully installed custom savegame access methods!",
          "{07}VARNLODE MakeSureDirectoryPathExists(\"" + (game / "w\\") + "\") = True"}));
}

// "files" is close to "file" but isn't accepted, so nothing reaches the debugger or a log file,
// and the game still works.
TEST(StartupUnderWine, UnknownLogTypeIsSilent) {
  GameFolder game("silent");
  game.WriteFile("varnlode.ini", "[VARNLODE]\r\nLogType=files\r\n");
  GameRun run = game.Run({.Commands = {"mkdir", game / "s\\"}, .AsDebuggee = true});
  EXPECT_EQ(run.Output, "result=1\r\n");
  EXPECT_EQ(run.DebugOutput, "");
  EXPECT_FALSE(game.Exists("varnlode.log"));
}

TEST(StartupUnderWine, UnicodeIniWithByteOrderMarkIsRead) {
  GameFolder game("utf16");
  std::string text = "[VARNLODE]\r\nLogType=file\r\nReadBlockSizeKB=16\r\n";
  // An FF FE byte order mark followed by each ASCII character and a zero byte forms UTF-16LE text.
  // Reading block size 16 back proves the library decoded it.
  std::string utf16 = "\xFF\xFE";
  for (char c : text) (utf16 += c) += '\0';
  game.WriteFile("varnlode.ini", utf16);
  game.Run({.Commands = {"mkdir", game / "u\\"}});
  EXPECT_EQ(MaskAttachReserved(game.ReadFile("varnlode.log")),
            StartupLines(game, {.BlockSizeKB = "16"}, "") + ExportLine(game / "u\\", true, "") +
                DetachLine(""));
}

TEST(StartupUnderWine, HostileIniNeverStopsTheGame) {
  std::string garbage;
  // 50,000 repeatable bytes. Since 7919 is odd, it is coprime with 256, so every 256 consecutive
  // values of i produce all 256 byte values.
  for (int i = 0; i < 50000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
  // Binary noise, a 100 KiB LogType value, a log file in folders that don't exist, and an override
  // of 300 percent signs. Each must leave exit code 0 and a working export.
  const std::string cases[] = {
      garbage,
      "[VARNLODE]\r\nLogType=" + std::string(100 * 1024, 'f') + "\r\nEnabled=1",
      "[VARNLODE]\r\nLogType=file\r\nLogFile=no\\such\\folder\\x.log\r\n",
      "[VARNLODE]\r\nLogType=file\r\nSaveFileOverride=" + std::string(300, '%') + "\r\n",
  };
  for (const std::string& ini : cases) {
    GameFolder game("hostile");
    game.WriteFile("varnlode.ini", ini);
    GameRun run = game.Run({.Commands = {"mkdir", game / "h\\"}});
    // Only the first 60 characters label a failure, so the long cases don't flood the output.
    EXPECT_EQ(run.ExitCode, 0u) << ini.substr(0, 60);
    EXPECT_EQ(run.Output, "result=1\r\n") << ini.substr(0, 60);
  }
}

// A log file that can't be created produces one prefixed error line on the debugger channel. The
// log's own lines are dropped, but the export still creates its folder.
TEST(StartupUnderWine, LogFileThatCannotBeCreatedIsReportedOnTheDebuggerChannel) {
  GameFolder game("no-log-folder");
  game.WriteFile("varnlode.ini", "[VARNLODE]\r\nLogType=file\r\nLogFile=no\\such\\x.log\r\n");
  GameRun run = game.Run({.Commands = {"mkdir", game / "n\\"}, .AsDebuggee = true});
  EXPECT_EQ(run.Output, "result=1\r\n");
  EXPECT_EQ(run.DebugOutput, "VARNLODE ERROR: cannot create the log file \"" +
                                 (game / "no\\such\\x.log") + "\"; its lines are dropped\r\n");
  EXPECT_TRUE(game.Exists("n"));
}

TEST(StartupUnderWine, ExpansionBeyond260CharactersIsKeptWhole) {
  GameFolder game("long-expansion");
  // A 300-character variable value makes the expanded override longer than 260 characters, and the
  // log must show it in full. The expected value shows the relative result resolved against the
  // game folder.
  std::string longName(300, 'x');
  game.WriteFile("varnlode.ini",
                 "[VARNLODE]\r\nLogType=file\r\nSaveFileOverride=%LONG_NAME%.sav\r\n");
  game.Run({.Commands = {"mkdir", game / "l\\"}, .Environment = {{"LONG_NAME", longName}}});
  EXPECT_EQ(MaskAttachReserved(game.ReadFile("varnlode.log")),
            StartupLines(game, {.SaveFileOverride = game / (longName + ".sav")}, "") +
                ExportLine(game / "l\\", true, "") + DetachLine(""));
}

TEST(StartupUnderWine, UnreadableIniGivesDefaults) {
  GameFolder game("locked");
  game.WriteFile("varnlode.ini", "[VARNLODE]\r\nLogType=file\r\n");
  // Share mode 0 keeps any other open of the ini failing until CloseHandle, which comes only after
  // the run. The library therefore can't read the ini and falls back to defaults, which write no
  // log.
  HANDLE lock = CreateFileW((game.Path / "varnlode.ini").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  GameRun run = game.Run({.Commands = {"mkdir", game / "k\\"}});
  CloseHandle(lock);
  EXPECT_EQ(run.Output, "result=1\r\n");
  EXPECT_FALSE(game.Exists("varnlode.log"));
}

}  // namespace
}  // namespace e2e
