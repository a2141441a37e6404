#include "redirector/game/savegame_redirection.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "platform/file.h"
#include "redirector/archive/varnlode.h"
#include "tests/support/game_archive.h"
#include "tests/support/log_capture.h"
#include "tests/support/modded_game.h"
#include "tests/support/system_reason.h"
#include "tests/support/temp_dir.h"

namespace varnlode {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// The game's own savegame functions, on its regular save file, counting their calls.
struct GameSaves {
  std::string Path;
  // Call counters for each game function, which the tests use to see whether a call went to the
  // game.
  int Exists = 0, Save = 0, Load = 0, Delete = 0;
} Game;

std::int32_t GameExists() {
  ++Game.Exists;
  return std::filesystem::exists(Game.Path);
}
std::uint8_t VARNLODE_STDCALL GameSave(void* buffer, std::int32_t size) {
  ++Game.Save;
  WriteFile(Game.Path, std::string(static_cast<const char*>(buffer), static_cast<size_t>(size)));
  return 1;
}
std::uint8_t VARNLODE_STDCALL GameLoad(void* buffer, std::int32_t size) {
  ++Game.Load;
  const std::string bytes = ReadFile(Game.Path);
  if (bytes.size() < static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, bytes.data(), static_cast<size_t>(size));
  return 1;
}
std::int32_t GameDelete() {
  ++Game.Delete;
  return std::filesystem::remove(Game.Path);
}

class SavegameTest : public ::testing::Test {
 protected:
  SavegameTest() {
    // Resets the counters and gives each test a fresh regular save of eight bytes.
    Game = {Dir / "regular.sav"};
    WriteFile(Game.Path, "REGULAR!");
  }
  // Clears the global targets so that no later test sees this fixture's functions or its destroyed
  // redirector.
  ~SavegameTest() override { SetSavegameTargets({}); }
  void Use(TSaveFileSettings settings) {
    SetSavegameTargets({settings, &Redirector, GameExists, GameSave, GameLoad, GameDelete});
  }
  // Fills a buffer of size bytes through SavegameLoad and checks the reported success against
  // expected.
  std::string Load(std::int32_t size = 8, bool expected = true) {
    std::string buffer(static_cast<size_t>(size), '\0');
    EXPECT_EQ(SavegameLoad(buffer.data(), size), expected);
    return buffer;
  }
  bool Save(std::string bytes) {
    return SavegameSave(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }

  testing_support::TempDir Dir;
  // A redirector with no mods database, whose mods never name a save file.
  TVarnlode Redirector{"", false, true};
  testing_support::LogCapture Log;
};

TEST_F(SavegameTest, TheSaveFileIsChosenAtEveryCall) {
  const TSaveFileSettings off{false, true, Dir / "override.sav", Dir / "fallback.sav"};
  const TSaveFileSettings override{true, true, Dir / "override.sav", Dir / "fallback.sav"};
  const TSaveFileSettings fallback{true, true, "", Dir / "fallback.sav"};
  EXPECT_EQ(ChooseSaveFile(off, &Redirector), "");
  EXPECT_EQ(ChooseSaveFile(override, &Redirector), Dir / "override.sav");
  EXPECT_EQ(ChooseSaveFile(fallback, &Redirector), Dir / "fallback.sav");

  // Once an archive was prepared, the save file its mods asked for.
  testing_support::ModdedGame modded;
  // One archive and one mod whose mod.ini asks for mod.sav, resolved inside the mod's folder.
  modded.Write("stage.cpk", testing_support::BuildGameArchive({{"", "f.bin", "game's", 1}}));
  modded.ModsDb({"m"}, false);
  modded.Write("mods\\m\\mod.ini", "[Main]\nIncludeDir0=.\nSaveFile=mod.sav\n");
  modded.Write("mods\\m\\stage\\f.bin", "mod's");
  TVarnlode redirector(modded.Path("mods\\modsDB.ini"), false, true);
  redirector.HandleFile(modded.Path("stage.cpk"), true);
  // The save file the mods ask for counts only after the archive has been handled.
  ASSERT_EQ(redirector.Count(), 1);
  const std::string modSave = modded.Path("mods\\m\\mod.sav");
  EXPECT_EQ(ChooseSaveFile(override, &redirector), Dir / "override.sav");
  EXPECT_EQ(ChooseSaveFile(fallback, &redirector), modSave);
  EXPECT_EQ(ChooseSaveFile(off, &redirector), "");
  // Without a redirector the mods cannot be asked, so the fallback is used.
  EXPECT_EQ(ChooseSaveFile(fallback, nullptr), Dir / "fallback.sav");
  // Another redirector has its own catalogue.
  EXPECT_EQ(ChooseSaveFile(fallback, &Redirector), Dir / "fallback.sav");
}

TEST_F(SavegameTest, WithReadThroughTheRegularSaveIsReadUntilTheFirstSave) {
  const std::string redirected = Dir / "fallback.sav";
  Use({true, true, "", redirected});
  // fallback.sav does not exist yet, so both calls are passed to the game and answer from
  // regular.sav.
  EXPECT_EQ(SavegameExists(), 1);
  EXPECT_EQ(Load(), "REGULAR!");
  EXPECT_EQ(Game.Exists + Game.Load, 2);
  EXPECT_TRUE(Log.Text().starts_with("<d>SAVEGAME <b>EXISTS<!>: \"<d>" + redirected +
                                     "<!>\" 1\n<d>SAVEGAME <e>LOAD<!>: <8>o=<!>$"))
      << Log.Text();
  EXPECT_TRUE(Log.Text().ends_with(" <8>c=<!>$000008 : True\n")) << Log.Text();

  Log.Clear();
  EXPECT_TRUE(Save("MINE...."));
  EXPECT_TRUE(Log.Text().starts_with("<d>SAVEGAME SAVE<!>: <8>o=<!>$")) << Log.Text();
  EXPECT_TRUE(Log.Text().ends_with(" <8>c=<!>$000008 : True\n")) << Log.Text();
  EXPECT_EQ(ReadFile(redirected), "MINE....");
  EXPECT_EQ(SavegameExists(), 1);
  EXPECT_EQ(Load(), "MINE....");
  // The counters stay at 2 because fallback.sav now exists and answers both calls.
  EXPECT_EQ(Game.Exists + Game.Load, 2) << "the redirected file is used from now on";
  EXPECT_EQ(Game.Save, 0);
  EXPECT_EQ(ReadFile(Game.Path), "REGULAR!");
}

TEST_F(SavegameTest, WithoutReadThroughTheGameIsNeverAsked) {
  Use({true, false, "", Dir / "fallback.sav"});
  // The chosen file is missing and read-through is off, so the answer is 0 without asking the
  // game.
  EXPECT_EQ(SavegameExists(), 0);
  Load(8, false);
  platform::FileError notThere;
  // Reads the missing file only to get the system's reason text that the load's log line should
  // end with.
  platform::ReadWholeFile(Dir / "fallback.sav", 1, &notThere);
  EXPECT_TRUE(Log.Text().ends_with(" : False (" + notThere.Text() + ")\n")) << Log.Text();
  EXPECT_EQ(Game.Exists + Game.Load, 0);
}

TEST_F(SavegameTest, DeleteRemovesOnlyTheChosenFile) {
  Use({true, true, "", Dir / "fallback.sav"});
  // The chosen file does not exist, so the result is 0 and the log carries the system's reason.
  EXPECT_EQ(SavegameDelete(), 0) << "nothing to delete";
  platform::FileError notThere;
  platform::ReadWholeFile(Dir / "fallback.sav", 1, &notThere);
  EXPECT_TRUE(Log.Has("<d>SAVEGAME <c>DELETE<!>: \"<d>" + (Dir / "fallback.sav") + "<!>\" 0 (" +
                      notThere.Text() + ")"))
      << Log.Text();
  WriteFile(Dir / "fallback.sav", "x");
  EXPECT_EQ(SavegameDelete(), 1);
  EXPECT_FALSE(std::filesystem::exists(Dir / "fallback.sav"));
  EXPECT_EQ(Game.Delete, 0);
  EXPECT_EQ(ReadFile(Game.Path), "REGULAR!");
  EXPECT_TRUE(Log.Has("<d>SAVEGAME <c>DELETE<!>: \"<d>" + (Dir / "fallback.sav") + "<!>\" 1"));

  // With redirection off the game's own delete runs and removes the regular save.
  Use({false, true, "", Dir / "fallback.sav"});
  EXPECT_EQ(SavegameDelete(), 1);
  EXPECT_EQ(Game.Delete, 1);
  EXPECT_TRUE(Log.Has("<d>SAVEGAME <c>DELETE<!>: \"<d><!>\" 1"));
}

TEST_F(SavegameTest, ALoadOfMoreThanTheFileHoldsFails) {
  Use({true, true, Dir / "override.sav", ""});
  WriteFile(Dir / "override.sav", "short");
  // An eight-byte load from a five-byte file fails and is not passed to the game, because the
  // override exists.
  Load(8, false);
  EXPECT_EQ(Game.Load, 0);
}

TEST_F(SavegameTest, AFailedSaveKeepsThePreviousSave) {
  const std::string path = Dir / "override.sav";
  Use({true, true, path, ""});
  WriteFile(path, "PREVIOUS");
  // The temporary file beside it cannot be created.
  std::filesystem::create_directory(path + ".tmp");
  EXPECT_FALSE(Save("NEW SAVE"));
  EXPECT_TRUE(Log.Text().ends_with(" : False (" +
                                   testing_support::ReasonCreating(path + ".tmp").Text() + ")\n"))
      << Log.Text();
  EXPECT_EQ(ReadFile(path), "PREVIOUS");
  // Once the folder is gone, the same save succeeds and leaves no temporary file behind.
  std::filesystem::remove(path + ".tmp");
  EXPECT_TRUE(Save("NEW SAVE"));
  EXPECT_EQ(ReadFile(path), "NEW SAVE");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  // A folder that does not exist: the game is told, and goes on.
  Use({true, true, Dir / "missing\\folder.sav", ""});
  EXPECT_FALSE(Save("NEW SAVE"));
  EXPECT_EQ(Game.Save, 0);
}

}  // namespace
}  // namespace varnlode
