/*
 * Tests RestoreSaveFile on files in a scratch game folder, capturing messages with a scripted
 * messenger. The table test reads a mod while its backup exists, then rewrites or deletes files
 * and injects faults before restoring. It checks the single message, the save's content
 * afterwards, and that no "s.sav~" remains. Other tests cover a mod without a backup, which must
 * stay silent, and, off Windows, a save that links outside the mod's folder.
 */
#include "manager/save_restore.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "tests/support/scratch_game.h"
#include "tests/support/scripted_messenger.h"

namespace kestrune {
namespace {

TEST(RestoreSaveFile, CopiesThePristineCopyOverTheSaveOrSaysWhyNot) {
  const std::string missing =
      "Failed to open mods\\S\\s.sav.new for reading. Does this file exist, "
      "or is being used by another process?";
  const std::string done = "Save file succesfully restored!";
  const struct {
    const char* Name;
    const char* Pristine;  // nothing: deleted after the list was loaded
    const char* Save;      // nothing: no save yet
    // -1 turns the write fault off, as the reset after each restore shows.
    std::int64_t WriteBudget;
    bool FailMoves;
    std::string Message;
    const char* SaveAfter;
  } cases[] = {
      {"restored", "fresh start", "played", -1, false, done, "fresh start"},
      {"zero bytes", "", "played", -1, false, done, ""},
      {"no save yet", "fresh start", nullptr, -1, false, done, "fresh start"},
      {"pristine copy gone", nullptr, "played", -1, false, missing, "played"},
      {"full disk", "fresh start", "played", 3, false,
       "Failed to write mods\\S\\s.sav. Is the disk full? The save file was not changed.",
       "played"},
      {"save held", "fresh start", "played", -1, true,
       "Failed to open mods\\S\\s.sav for writing. Is this file being used by another process?",
       "played"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    testing_support::ScratchGame game;
    testing_support::ScriptedMessenger messenger;
    game.Write("mods\\S\\mod.ini", "[Main]\r\nSaveFile=s.sav\r\n");
    game.Write("mods\\S\\s.sav.new", "pristine");
    // Reading while the backup exists sets saveBackupPath, so deleting it afterwards reaches the
    // read failure inside RestoreSaveFile rather than Read's check.
    const VeltrixMod mod = *VeltrixMod::Read("mods\\", "S");
    ASSERT_EQ(mod.saveBackupPath, "mods\\S\\s.sav.new");
    if (c.Pristine)
      game.Write("mods\\S\\s.sav.new", c.Pristine);
    else
      std::filesystem::remove("mods/S/s.sav.new");
    if (c.Save) game.Write("mods\\S\\s.sav", c.Save);
    // Faults are reset right after the call, before any expectation, so no case leaves them set
    // for the next.
    platform::InjectFileFaults(c.WriteBudget, c.FailMoves);
    RestoreSaveFile(messenger, "mods\\", mod);
    platform::InjectFileFaults(-1, false);
    EXPECT_EQ(messenger.Take(), std::vector<std::string>{c.Message});
    EXPECT_EQ(game.Read("mods\\S\\s.sav"), c.SaveAfter);
    // Whatever the outcome, no "s.sav~" may be left beside the save.
    EXPECT_FALSE(game.Exists("mods\\S\\s.sav~"));
  }
}

// Without "t.sav.new" Read leaves saveBackupPath empty, so nothing is shown or written.
TEST(RestoreSaveFile, DoesNothingForAModWithoutAPristineCopy) {
  testing_support::ScratchGame game;
  testing_support::ScriptedMessenger messenger;
  game.Write("mods\\T\\mod.ini", "[Main]\r\nSaveFile=t.sav\r\n");
  game.Write("mods\\T\\t.sav", "played");
  RestoreSaveFile(messenger, "mods\\", *VeltrixMod::Read("mods\\", "T"));
  EXPECT_TRUE(messenger.Take().empty());
  EXPECT_EQ(game.Read("mods\\T\\t.sav"), "played");
}

#ifndef _WIN32  // (Wine makes no links)
TEST(RestoreSaveFile, NeverFollowsALinkOutOfTheModsFolder) {
  testing_support::ScratchGame game;
  testing_support::ScriptedMessenger messenger;
  game.Write("mods\\L\\mod.ini", "[Main]\r\nSaveFile=l.sav\r\n");
  game.Write("mods\\L\\l.sav.new", "pristine");
  game.Write("Veltrix.exe", "the game");
  // The save is a link to the game's executable, which must keep its content after the refusal.
  std::filesystem::create_symlink(game.Path("Veltrix.exe"), game.Path("mods\\L\\l.sav"));
  RestoreSaveFile(messenger, "mods\\", *VeltrixMod::Read("mods\\", "L"));
  EXPECT_EQ(messenger.Take(), std::vector<std::string>{"mods\\L\\l.sav lies outside the mod's "
                                                       "folder. The save file was not restored."});
  EXPECT_EQ(game.Read("Veltrix.exe"), "the game");
}
#endif

}  // namespace
}  // namespace kestrune
