// The stand-in game, patched to load varnlode.dll, reading its archives and saving under Wine:
// what its CRI layer reads must be exactly what the active mods supply.
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/e2e/game_folder.h"
#include "tests/support/game_archive.h"

namespace e2e {
namespace {

using testing_support::BuildGameArchive;
using testing_support::GameFile;

// Bytes spread over many values, non-printable ones included, so file lines show dots; byte i is
// i*31+7 cut to a char.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  return bytes;
}

// The archive as the game ships it; old/unused.txt is the entry Dark's command file deletes.
const std::vector<GameFile> kStage = {
    {"chr", "hero.txt", "Hero, as the game ships him", 1},
    {"chr", "foe.txt", "Foe, as the game ships it", 2},
    {"ui", "title.txt", "Title screen of the game", 3},
    {"se", "shot.bin", Pattern(5000), 4},
    {"old", "unused.txt", "Unused, deleted by a mod", 5},
};
const std::vector<GameFile> kPlain = {{"", "readme.txt", "An archive no mod touches", 1},
                                      {"doc", "big.bin", Pattern(3000), 2}};

// What the game reads of data\stage.cpk with the mods below: ActiveMod0 ("Bright") wins over
// "Dark" in either load order; Dark's command file adds a file and deletes one.
const std::map<std::string, std::string> kModdedStage = {
    {"chr/hero.txt", "Hero, brightened by Bright"},
    {"chr/foe.txt", "Foe, darkened by Dark"},
    {"ui/title.txt", "Title screen by Bright"},
    {"se/shot.bin", Pattern(5000)},
    {"extra/note.txt", "A note added by Dark's command file"},
};

// The line the stand-in prints for a file it read.
std::string FileLine(const std::string& path, const std::string& bytes) {
  // At most the first 48 bytes are shown, bytes outside 32..126 become '.', and "..." marks a
  // longer file; the result must match the game's output exactly.
  std::string shown = bytes.substr(0, 48);
  for (char& c : shown)
    if (c < 32 || c > 126) c = '.';
  char line[256];
  std::snprintf(line, sizeof line, "%s: %u bytes, hash %08X: \"%s%s\"", path.c_str(),
                static_cast<unsigned>(bytes.size()), testing_support::ContentCrc(bytes),
                shown.c_str(), bytes.size() > 48 ? "..." : "");
  return line;
}

// A trailing '\r' is dropped from each line, so the game's CRLF lines compare equal to plain
// strings.
std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// TocAtEnd becomes PlaceTocAtEnd and Reverse becomes ReverseLoadOrder in the files the folder
// writes.
struct Setup {
  bool TocAtEnd = true;
  bool Reverse = false;
  std::string Extra;  // more lines of section VARNLODE
};

// A game folder with two archives under data\ and three mods: two supply the same file, one has
// a command file, one asks for its own save file.
class ModdedGameFolder : public GameFolder {
 public:
  explicit ModdedGameFolder(const std::string& name, const Setup& setup = {},
                            const std::string& standin = "veltrix_standin")
      : GameFolder(name, {}, standin) {
    // The log goes to varnlode.log, which Log reads back; Extra is appended verbatim, so it needs
    // its own CRLF endings.
    WriteFile("varnlode.ini",
              "[VARNLODE]\r\nLogType=file\r\nModsDbIni=mods\\modsDB.ini\r\n"
              "PlaceTocAtEnd=" +
                  std::string(setup.TocAtEnd ? "1" : "0") + "\r\n" + setup.Extra);
    WriteFile("data/stage.cpk", BuildGameArchive(kStage));
    // plain.cpk is built with Align 32, while stage.cpk is built with the defaults.
    WriteFile("data/plain.cpk", BuildGameArchive(kPlain, {.Align = 32}));
    // Three mods are active, in the order Bright, Dark, Saver; each [Mods] entry names one of the
    // mod.ini files written below.
    WriteFile("mods/modsDB.ini",
              "[Main]\r\nReverseLoadOrder=" + std::string(setup.Reverse ? "1" : "0") +
                  "\r\nActiveModCount=3\r\nActiveMod0=Bright\r\nActiveMod1=Dark\r\n"
                  "ActiveMod2=Saver\r\n[Mods]\r\nBright=Bright\\mod.ini\r\nDark=Dark\\mod.ini\r\n"
                  "Saver=Saver\\mod.ini\r\n");
    // Bright and Dark both supply chr/hero.txt, the contested file that kModdedStage gives to
    // Bright.
    WriteFile("mods/Bright/mod.ini", "[Main]\r\nName=Bright\r\nIncludeDir0=.\r\n");
    WriteFile("mods/Bright/stage/chr/hero.txt", "Hero, brightened by Bright");
    WriteFile("mods/Bright/stage/ui/title.txt", "Title screen by Bright");
    // The [CPKs] section ties stage.cpk to Dark's command file.
    WriteFile("mods/Dark/mod.ini",
              "[Main]\r\nName=Dark\r\nIncludeDir0=.\r\n[CPKs]\r\nstage.cpk=cmds.ini\r\n");
    WriteFile("mods/Dark/stage/chr/hero.txt", "Hero, darkened by Dark");
    WriteFile("mods/Dark/stage/chr/foe.txt", "Foe, darkened by Dark");
    WriteFile("mods/Dark/cmds.ini",
              "[Main]\r\nCommandCount=2\r\nCommand0=add:Add\r\nCommand1=delete:Del\r\n"
              "[Add]\r\nextra\\note.txt=files\\note.txt\r\n[Del]\r\nold\\unused.txt\r\n");
    WriteFile("mods/Dark/files/note.txt", "A note added by Dark's command file");
    // Saver supplies no files, only a save file name, which the Savegames test uses.
    WriteFile("mods/Saver/mod.ini", "[Main]\r\nName=Saver\r\nSaveFile=saver.sav\r\n");
  }

  std::string Log() const { return ReadFile("varnlode.log"); }
};

// The files of an archive the stand-in listed, by path.
std::map<std::string, std::string> ListedFiles(const std::string& output,
                                               const std::string& archive) {
  std::map<std::string, std::string> files;
  bool inside = false;
  for (const std::string& line : Lines(output)) {
    // A line starting "archive " opens a section, and only the named archive's section is kept;
    // "chr/hero.txt: 26 bytes, ..." is keyed as "chr/hero.txt".
    if (line.starts_with("archive ")) {
      inside = line.starts_with("archive " + archive + ":");
      continue;
    }
    if (inside) files[line.substr(0, line.find(':'))] = line;
  }
  return files;
}

std::map<std::string, std::string> ExpectedFiles(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> lines;
  for (const auto& [path, bytes] : files) lines[path] = FileLine(path, bytes);
  return lines;
}

std::map<std::string, std::string> ExpectedFiles(const std::vector<GameFile>& files) {
  std::map<std::string, std::string> byPath;
  // An empty Dir gives a bare name: {"", "readme.txt"} maps to "readme.txt", and {"doc",
  // "big.bin"} to "doc/big.bin".
  for (const GameFile& f : files) byPath[(f.Dir.empty() ? "" : f.Dir + "/") + f.Name] = f.Content;
  return ExpectedFiles(byPath);
}

bool Has(const std::string& log, const std::string& line) {
  // The leading "\n" lets the first line match, and the trailing "\r\n" makes the match a whole
  // line, not just a prefix.
  return ("\n" + log).find("\n" + line + "\r\n") != std::string::npos;
}

TEST(InterceptionUnderWine, TheGameReadsWhatTheActiveModsSupply) {
  // All four combinations of TOC position and load order must give the same files.
  for (bool tocAtEnd : {true, false}) {
    for (bool reverse : {false, true}) {
      SCOPED_TRACE(std::string("TOC ") + (tocAtEnd ? "at the end" : "first") +
                   (reverse ? ", reverse load order" : ""));
      // ReadBlockSizeKB=1 asks for 1 KB reads, which the log shows below as c=$000400.
      ModdedGameFolder game("modded", {tocAtEnd, reverse, "ReadBlockSizeKB=1\r\n"});
      GameRun run = game.Run({.Commands = {"list", "data\\stage.cpk", "read", "data\\stage.cpk",
                                           "chr/hero.txt", "list", "data\\plain.cpk"}});
      EXPECT_EQ(run.ExitCode, 0u);
      EXPECT_EQ(ListedFiles(run.Output, "data\\stage.cpk"), ExpectedFiles(kModdedStage))
          << run.Output;
      // Read again right after its close: the archive kept its virtual model.
      EXPECT_NE(
          run.Output.find("\n" + FileLine("chr/hero.txt", "Hero, brightened by Bright") + "\r\n"),
          std::string::npos)
          << run.Output;
      const std::string log = game.Log();
      const std::string stage = "data\\stage.cpk";
      EXPECT_TRUE(Has(log, "Handling file \"" + stage + "\"!")) << log;
      EXPECT_TRUE(Has(log, "Still handling file \"" + stage + "\"!")) << log;
      EXPECT_TRUE(Has(log, "OPEN:  \"" + stage + "\" o=FILE_MODE_OPEN a=FILE_ACCESS_READ"));
      EXPECT_TRUE(Has(log, "CLOSE: \"" + stage + "\" result=0"));
      // The CRI layer reads in blocks of the configured 1 KB.
      EXPECT_NE(log.find(" c=$000400 "), std::string::npos);
      EXPECT_EQ(log.find(" c=$000800 "), std::string::npos);

      // An archive no mod touches is read untouched, and its reads are not logged.
      EXPECT_EQ(ListedFiles(run.Output, "data\\plain.cpk"), ExpectedFiles(kPlain)) << run.Output;
      // The header reports plain.cpk's real size on disk, so the archive was not replaced by a
      // virtual model.
      EXPECT_NE(run.Output.find("archive data\\plain.cpk: " +
                                std::to_string(game.ReadFile("data/plain.cpk").size()) +
                                " bytes, 2 files"),
                std::string::npos)
          << run.Output;
      EXPECT_TRUE(Has(log, "File \"" + stage + "\" no longer handled")) << log;
      EXPECT_EQ(log.find("file=data\\plain.cpk"), std::string::npos) << log;
      EXPECT_EQ(log.find("CLOSE: \"data\\plain.cpk\""), std::string::npos) << log;
    }
  }
}

// The game names its files in the system's ANSI code page; the log writes them as UTF-8.
// The game may open an archive again before it closes it: the mod's file is read through both
// handles, and through the second still once the first is closed.
TEST(InterceptionUnderWine, AnArchiveOpenTwiceIsReadThroughBothHandles) {
  ModdedGameFolder game("twice");
  // All three lines must show Bright's hero.txt, whichever handle reads it.
  GameRun run = game.Run({.Commands = {"twice", "data\\stage.cpk", "chr/hero.txt"}});
  EXPECT_EQ(run.ExitCode, 0u);
  const std::string line = FileLine("chr/hero.txt", "Hero, brightened by Bright");
  EXPECT_EQ(Lines(run.Output), (std::vector<std::string>{line, line, line})) << run.Output;
  const std::string log = game.Log();
  EXPECT_TRUE(Has(log, "File \"data\\stage.cpk\" is already handled!")) << log;
}

TEST(InterceptionUnderWine, ArchivePathsOutsideAsciiAreConverted) {
  ModdedGameFolder game("ansi");
  // u8path reads these bytes as UTF-8, so the folder on disk gets a non-ASCII name; the log must
  // show the same UTF-8 string.
  const std::string folder = "Spiel-D\xC3\xA4t\xC3\xA4";  // UTF-8
  std::filesystem::rename(game.Path / "data", game.Path / std::filesystem::u8path(folder));
  GameRun run = game.Run({.Commands = {"read", folder + "\\stage.cpk", "chr/hero.txt"}});
  EXPECT_EQ(run.Output, FileLine("chr/hero.txt", "Hero, brightened by Bright") + "\r\n");
  EXPECT_TRUE(Has(game.Log(), "Handling file \"" + folder + "\\stage.cpk\"!")) << game.Log();
}

TEST(InterceptionUnderWine, TheGamesBlockSizeIsReplacedWithTheConfiguredOne) {
  const struct {
    std::string Standin, Ini, Block;
  } cases[] = {
      {"veltrix_standin", "", "block=1048576"},
      {"veltrix_standin", "ReadBlockSizeKB=16\r\n", "block=16384"},
      // Another value than the game's own was set on purpose: it stays.
      {"veltrix_standin_own_block_size", "ReadBlockSizeKB=16\r\n", "block=262144"},
  };
  for (const auto& c : cases) {
    // Every case uses the same folder name, so each case wipes the one before.
    ModdedGameFolder game("block-size", {.Extra = c.Ini}, c.Standin);
    EXPECT_EQ(game.Run({.Commands = {"block"}}).Output, c.Block + "\r\n") << c.Standin << c.Ini;
  }
}

TEST(InterceptionUnderWine, AGameWhoseTablesAreNotAsExpectedDoesNotStart) {
  const std::string noCri =
      "ERROR: Could not find CriFsIoWinVmt! Unsupported version of application?\r\n";
  const std::string failed =
      "ERROR: Something went wrong while installing custom CriFsIo methods!\r\n"
      "ERROR: Something went wrong while installing custom savegame methods!\r\n";
  const struct {
    std::string Standin;
    std::string Errors;
  } cases[] = {
      {"veltrix_standin_no_pattern", noCri + failed},
      {"veltrix_standin_no_close", noCri + failed},
      {"veltrix_standin_data_pointer",
       "ERROR: bad method pointer ($*) in VMT!\r\n" + noCri + failed},
  };
  for (const auto& c : cases) {
    ModdedGameFolder game("unsupported", {}, c.Standin);
    GameRun run = game.Run({.Commands = {"block"}});
    EXPECT_NE(run.ExitCode, 0u) << c.Standin;
    // Empty output means none of the game's commands ran.
    EXPECT_EQ(run.Output, "") << c.Standin << ": the game must not run";
    const std::string log = game.Log();
    // Only the log after the DLL_PROCESS_ATTACH line is compared.
    const size_t attach = log.find("DllMain: DLL_PROCESS_ATTACH");
    ASSERT_NE(attach, std::string::npos) << log;
    // The address differs from build to build.
    const std::string after = std::regex_replace(log.substr(log.find('\n', attach) + 1),
                                                 std::regex("\\$[0-9A-F]{8}"), "$$*");
    EXPECT_TRUE(after.starts_with(c.Errors)) << c.Standin << "\n" << after;
  }
}

// The game's own save is "savedata.bin" in its folder; it is never written or deleted while the
// loader chooses a save file.
TEST(InterceptionUnderWine, Savegames) {
  // Check inspects the folder after the run; Standin has a default, so only the last case names
  // another executable.
  const struct {
    const char* What;
    std::string Ini;
    std::vector<std::string> Commands;
    std::string Output;
    std::function<void(const ModdedGameFolder&)> Check;
    std::string Standin = "veltrix_standin";
  } cases[] = {
      {"read-through: the regular save until the first save, then the fallback",
       "",
       {"exists", "load", "7", "save", "NEWSAVE", "exists", "load", "7", "delete", "exists", "load",
        "7"},
       "exists=1\nload=1 \"REGULAR\"\nsave=1\nexists=1\nload=1 \"NEWSAVE\"\ndelete=1\nexists=1\n"
       "load=1 \"REGULAR\"\n",
       [](const ModdedGameFolder& game) {
         // The save went to varnlode.sav and the delete removed it, so only the log shows that it
         // existed.
         EXPECT_FALSE(game.Exists("varnlode.sav"));
         const std::string fallback = game / "varnlode.sav";
         EXPECT_TRUE(Has(game.Log(), "SAVEGAME EXISTS: \"" + fallback + "\" 1")) << game.Log();
         EXPECT_TRUE(Has(game.Log(), "SAVEGAME DELETE: \"" + fallback + "\" 1")) << game.Log();
       }},
      {"no read-through: the regular save is never seen",
       "SaveFileReadThrough=0\r\n",
       {"exists", "load", "7", "save", "NEWSAVE", "load", "7"},
       "exists=0\nload=0 \"\"\nsave=1\nload=1 \"NEWSAVE\"\n",
       [](const ModdedGameFolder& game) {
         EXPECT_EQ(game.ReadFile("varnlode.sav"), "NEWSAVE");
         // The load failed, and the system's reason follows.
         platform::FileError notFound;
         platform::ReadWholeFile("no such file", 1, &notFound);
         EXPECT_NE(game.Log().find(" c=$000007 : False (" + notFound.Text() + ")\r\n"),
                   std::string::npos)
             << game.Log();
       }},
      // The mods' save file is known once an archive was prepared.
      {"the mod's save file",
       "",
       {"save", "BEFORE", "read", "data\\stage.cpk", "ui/title.txt", "save", "MODSAVE"},
       "save=1\n" + FileLine("ui/title.txt", "Title screen by Bright") + "\nsave=1\n",
       [](const ModdedGameFolder& game) {
         // BEFORE was saved before any archive was read, so it went to varnlode.sav; after
         // stage.cpk was read, Saver's file took over.
         EXPECT_EQ(game.ReadFile("varnlode.sav"), "BEFORE");
         EXPECT_EQ(game.ReadFile("mods/Saver/saver.sav"), "MODSAVE");
       }},
      {"the override wins; the table's second copy is replaced too",
       "SaveFileOverride=saves\\mine.sav\r\n",
       {"read", "data\\stage.cpk", "ui/title.txt", "save", "OVERRIDE", "exists", "delete2",
        "exists"},
       FileLine("ui/title.txt", "Title screen by Bright") +
           "\nsave=1\nexists=1\ndelete=1\nexists=1\n",
       [](const ModdedGameFolder& game) {
         EXPECT_FALSE(game.Exists("saves/mine.sav"));
         EXPECT_FALSE(game.Exists("mods/Saver/saver.sav"));
       }},
      {"a save into a missing folder fails, and the game goes on",
       "SaveFileOverride=nowhere\\x.sav\r\n",
       {"save", "LOST", "exists", "load", "7"},
       "save=0\nexists=1\nload=1 \"REGULAR\"\n",
       [](const ModdedGameFolder& game) { EXPECT_FALSE(game.Exists("nowhere")); }},
      {"redirection off: the game's own functions",
       "EnableSaveFileRedirection=0\r\n",
       {"save", "OWNSAVE"},
       "save=1\n",
       [](const ModdedGameFolder& game) {
         EXPECT_EQ(game.ReadFile("savedata.bin"), "OWNSAVE");
         EXPECT_EQ(game.Log().find("SAVEGAME"), std::string::npos) << game.Log();
         EXPECT_EQ(game.Log().find("savegame access"), std::string::npos) << game.Log();
       }},
      {"the first copy 112 bytes before the game's source name",
       "",
       {"save", "NEWSAVE"},
       "save=1\n",
       [](const ModdedGameFolder& game) { EXPECT_EQ(game.ReadFile("varnlode.sav"), "NEWSAVE"); },
       "veltrix_standin_primary_112"},
  };
  for (const auto& c : cases) {
    ModdedGameFolder game("savegames", {.Extra = c.Ini}, c.Standin);
    // Every case starts with a regular save holding REGULAR and an existing saves folder, which
    // the override case writes into.
    game.WriteFile("savedata.bin", "REGULAR");
    std::filesystem::create_directories(game.Path / "saves");
    GameRun run = game.Run({.Commands = c.Commands});
    EXPECT_EQ(run.ExitCode, 0u) << c.What;
    // The expected outputs are written with \n and turned into the CRLF lines the game prints.
    std::string expected = std::regex_replace(c.Output, std::regex("\n"), "\r\n");
    EXPECT_EQ(run.Output, expected) << c.What;
    c.Check(game);
    // Only when the game's own functions are in use may savedata.bin change.
    if (c.Ini.find("EnableSaveFileRedirection=0") == std::string::npos) {
      EXPECT_EQ(game.ReadFile("savedata.bin"), "REGULAR") << c.What;
    }
  }
}

}  // namespace
}  // namespace e2e
