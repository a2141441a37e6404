/*
 * Runs RestoreSaveFile on a scratch game folder, with a scripted messenger that gives the player's
 * answer and records every text shown. Each test then checks those texts and which of s.sav and
 * s.sav.previous exist afterwards, and with what bytes. Failures come from file faults injected
 * into the platform layer or from removing a file's owner write permission, and each is undone
 * right after the call so the checks read a normal file system.
 */
#include "manager/game/save_restore.h"

#include <gtest/gtest.h>

#include "manager/mods/file_access.h"
#include "platform/file.h"
#include "tests/support/scratch_game.h"
#include "tests/support/scripted_messenger.h"

namespace kestrune {
namespace {

// A restore, and what the player is told.
struct RestoreCase {
  const char* Name;
  bool Yes;
  const char* Pristine;  // nothing: deleted after the list was loaded
  const char* Save;      // nothing: no save yet
  // Goes to InjectFileFaults with FailMoves; -1 is the value set back after every call. The
  // expected results fit a byte count shared by the writes: 3 is less than the 6 bytes of "played"
  // kept as .previous, and 9 lets those through but not the 11 bytes of "fresh start" after them.
  std::int64_t WriteBudget;
  bool FailMoves;
  // The one text expected after the question; empty when nothing follows it, as after answering
  // No.
  std::string Message;
  const char* SaveAfter;
  const char* PreviousAfter;  // nothing: none
};

// Built at run time because the missing-file message ends with the system's own reason.
std::vector<RestoreCase> RestoreCases() {
  // What the system says of a file that is not there.
  platform::FileError notThere;
  // Reading a file that is not there captures the system's error, so the expected text holds no
  // platform wording.
  platform::ReadWholeFile("no such file", 1, &notThere);
  const std::string missing = WithReason(
      "Failed to open mods\\S\\s.sav.new for reading. Does this file exist, "
      "or is being used by another process?",
      notThere);
  const platform::FileError full = platform::FileError::DiskFull();
  const platform::FileError held = platform::FileError::InUse();
  const std::string done = "Save file succesfully restored!";
  // The save is left as "played" in each case that fails or is declined. A .previous copy appears
  // only once keeping it has succeeded. With no save yet, nothing is kept.
  return {
      {"restored", true, "fresh start", "played", -1, false, done, "fresh start", "played"},
      {"answered No", false, "fresh start", "played", -1, false, "", "played", nullptr},
      {"zero bytes", true, "", "played", -1, false, done, "", "played"},
      {"no save yet", true, "fresh start", nullptr, -1, false, done, "fresh start", nullptr},
      {"pristine copy gone", true, nullptr, "played", -1, false, missing, "played", nullptr},
      {"full disk", true, "fresh start", "played", 3, false,
       WithReason("Couldn't keep a copy of mods\\S\\s.sav as mods\\S\\s.sav.previous, so the save "
                  "file was not restored. Is the disk full?",
                  full),
       "played", nullptr},
      {"full disk after the copy", true, "fresh start", "played", 9, false,
       WithReason(
           "Failed to write mods\\S\\s.sav. Is the disk full? The save file was not changed.",
           full),
       "played", "played"},
      {"save held", true, "fresh start", nullptr, -1, true,
       WithReason(
           "Failed to open mods\\S\\s.sav for writing. Is this file being used by another process?",
           held),
       nullptr, nullptr},
  };
}

TEST(RestoreSaveFile, AsksThenKeepsTheSaveAndCopiesThePristineCopyOverItOrSaysWhyNot) {
  for (const RestoreCase& c : RestoreCases()) {
    SCOPED_TRACE(c.Name);
    testing_support::ScratchGame game;
    testing_support::ScriptedMessenger messenger;
    game.Write("mods\\S\\mod.ini", "[Desc]\r\nTitle=Night\r\n[Main]\r\nSaveFile=s.sav\r\n");
    game.Write("mods\\S\\s.sav.new", "pristine");
    // The mod is read while s.sav.new exists, so it still names the pristine copy after the copy
    // is replaced or deleted below.
    const VeltrixMod mod = *VeltrixMod::Read("mods\\", "S");
    ASSERT_EQ(mod.saveBackupPath, "mods\\S\\s.sav.new");
    if (c.Pristine)
      game.Write("mods\\S\\s.sav.new", c.Pristine);
    else
      std::filesystem::remove("mods/S/s.sav.new");
    if (c.Save) game.Write("mods\\S\\s.sav", c.Save);
    messenger.Answer({c.Yes});
    platform::InjectFileFaults(c.WriteBudget, c.FailMoves);
    RestoreSaveFile(messenger, "mods\\", mod);
    // Set back before the checks so reading the results meets no injected fault.
    platform::InjectFileFaults(-1, false);
    std::vector<std::string> shown = messenger.Take();
    ASSERT_FALSE(shown.empty());
    std::string question =
        "Restore the save file of \"Night\" from its fresh copy? Your progress in this mod will "
        "start over.";
    // The question mentions .previous only when a save exists to be kept.
    if (c.Save)
      question += "\n\nThe save file as it is now will be kept as mods\\S\\s.sav.previous.";
    EXPECT_EQ(shown.front(), question);
    shown.erase(shown.begin());
    EXPECT_EQ(shown,
              c.Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Message});
    EXPECT_EQ(game.Exists("mods\\S\\s.sav"), c.SaveAfter != nullptr);
    if (c.SaveAfter) {
      EXPECT_EQ(game.Read("mods\\S\\s.sav"), c.SaveAfter);
    }
    EXPECT_EQ(game.Exists("mods\\S\\s.sav.previous"), c.PreviousAfter != nullptr);
    if (c.PreviousAfter) {
      EXPECT_EQ(game.Read("mods\\S\\s.sav.previous"), c.PreviousAfter);
    }
    // No file named s.sav~ is left behind in any case.
    EXPECT_FALSE(game.Exists("mods\\S\\s.sav~"));
  }
}

// A read-only save, or a read-only copy of the previous one: nothing is replaced, and the player
// is told which file stood in the way.
TEST(RestoreSaveFile, AReadOnlySaveOrPreviousCopyIsNotReplaced) {
  // The file made read-only, and the message expected when it blocks the restore.
  const std::pair<const char*, const char*> cases[] = {
      {"s.sav",
       "Failed to open mods\\S\\s.sav for writing. Is this file being used by another process?"},
      {"s.sav.previous",
       "Couldn't keep a copy of mods\\S\\s.sav as mods\\S\\s.sav.previous, so the save file "
       "was not restored. Is the disk full?"},
  };
  for (const auto& [readOnly, message] : cases) {
    SCOPED_TRACE(readOnly);
    testing_support::ScratchGame game;
    testing_support::ScriptedMessenger messenger;
    game.Write("mods\\S\\mod.ini", "[Main]\r\nSaveFile=s.sav\r\n");
    game.Write("mods\\S\\s.sav.new", "pristine");
    game.Write("mods\\S\\s.sav", "played");
    game.Write("mods\\S\\s.sav.previous", "played before");
    const std::filesystem::path locked = game.Path(std::string("mods\\S\\") + readOnly);
    // Removing owner write makes writing that file fail with access denied. It is added back after
    // the call so the scratch folder can be read and removed.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    messenger.Answer({true});
    RestoreSaveFile(messenger, "mods\\", *VeltrixMod::Read("mods\\", "S"));
    std::filesystem::permissions(locked, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    // Either failure stops before s.sav is written, so it still reads "played".
    EXPECT_EQ(messenger.Take().back(), WithReason(message, platform::FileError::AccessDenied()));
    EXPECT_EQ(game.Read("mods\\S\\s.sav"), "played");
  }
}

// Without s.sav.new the mod has no pristine copy: no question is asked and no text is shown.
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
  // The save path is a link inside the mod's folder that leads to the game's executable. The
  // folder check rejects it before the question, so the only text is the refusal and the
  // executable is untouched.
  std::filesystem::create_symlink(game.Path("Veltrix.exe"), game.Path("mods\\L\\l.sav"));
  RestoreSaveFile(messenger, "mods\\", *VeltrixMod::Read("mods\\", "L"));
  EXPECT_EQ(messenger.Take(), std::vector<std::string>{"mods\\L\\l.sav lies outside the mod's "
                                                       "folder. The save file was not restored."});
  EXPECT_EQ(game.Read("Veltrix.exe"), "the game");
}
#endif

}  // namespace
}  // namespace kestrune
