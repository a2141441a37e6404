/*
 * Tests applying a fetched update to a mod in a scratch game folder. The fixture writes the mod's
 * files and their staged replacements under "update"; each test runs ApplyUpdate and compares the
 * folder tree or file bytes before and after. Failures are forced by injected faults in file
 * changes, a throwing status callback, read-only files, a folder in a file's place, a missing
 * staged file and a link out of the mod. Each must leave the mod as it was, or lose no byte when
 * even undoing fails.
 */
#include "manager/update/update_apply.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/scratch_game.h"

namespace kestrune {
namespace {

// A mod whose update has been fetched into its staging folder, in a scratch game folder.
class ApplyUpdateTest : public ::testing::Test {
 protected:
  ApplyUpdateTest() { Reset(); }
  // The mod with its update fetched, as at the start.
  void Reset() {
    // Starts from nothing, so aside folders and moved files left by an apply whose undo failed are
    // gone before the mod is written again.
    std::filesystem::remove_all(Game.Path("mods\\M"));
    Game.Write("mods\\M\\mod.ini", "[Desc]\r\nVersion=1.0\r\n");
    Game.Write("mods\\M\\stage\\chr\\hero.txt", "old hero");
    Game.Write("mods\\M\\old\\unused.txt", "to be deleted");
    Game.Write("mods\\M\\update\\stage\\chr\\hero.txt", "new hero");
    // The folders ui and deep are not in the mod yet, so applying the title has to make them as
    // changes of their own.
    Game.Write("mods\\M\\update\\stage\\ui\\deep\\title.txt", "new title");
    Game.Write("mods\\M\\update\\mod.ini", "[Desc]\r\nVersion=2.0\r\n");
  }
  // Turns injected faults off however the test ends, so none carries over.
  ~ApplyUpdateTest() override { platform::InjectChangeFault(-1); }

  void ExpectApplied(const ApplyResult& result) {
    EXPECT_TRUE(result.Applied);
    EXPECT_TRUE(result.Failed.empty()) << ::testing::PrintToString(result.Failed);
    EXPECT_EQ(Game.Read("mods\\M\\stage\\chr\\hero.txt"), "new hero");
    EXPECT_EQ(Game.Read("mods\\M\\stage\\ui\\deep\\title.txt"), "new title");
    EXPECT_EQ(Game.Read("mods\\M\\mod.ini"), "[Desc]\r\nVersion=2.0\r\n");
    EXPECT_FALSE(Game.Exists("mods\\M\\old\\unused.txt"));
    EXPECT_FALSE(Game.Exists("mods\\M\\update"));
  }

  // hero.txt is listed twice and applied once. not\there.txt is absent, so its deletion is skipped
  // with no status line.
  const ModFileList List = ParseModFiles(
      "add stage/chr/hero.txt\r\nadd stage\\ui\\deep\\title.txt\r\nadd stage/chr/hero.txt\r\n"
      "delete old\\unused.txt\r\ndelete not\\there.txt\r\nadd mod.ini\r\n");
  testing_support::ScratchGame Game;
};

TEST_F(ApplyUpdateTest, EveryFetchedFileReplacesItsTargetAfterTheDeletions) {
  std::vector<std::string> lines;
  // The mod folder ends in a separator because paths are appended to it directly.
  ExpectApplied(ApplyUpdate("mods\\M\\", List, [&](const std::string& l1, const std::string& l2) {
    lines.push_back(l1 + " | " + l2);
  }));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Erasing file old\\unused.txt | ",
                       "Copying downloaded files to mod folder... | Cleaning update folder...",
                   }));
  EXPECT_FALSE(Game.Exists("mods\\M\\update.previous"));
}

// The step that fails may be any: each one is made to fail in turn (as a full disk or another
// program would make it fail), and each time the mod's folder, its staging folder included, is
// as it was, with no folder left behind.
TEST_F(ApplyUpdateTest, AFailureAtAnyStepLeavesTheModAsItWas) {
  // A fault at change number step fails that one change. The loop raises step until it passes the
  // last change, when the apply succeeds. Every failed run must roll back fully, aside folder
  // included, so the next run starts from the same state.
  const auto before = Game.Tree();
  int failures = 0;
  ApplyResult result;
  for (int step = 0; step < 100 && !result.Applied; ++step) {
    platform::InjectChangeFault(step);
    result = ApplyUpdate("mods\\M\\", List);
    platform::InjectChangeFault(-1);
    if (result.Applied) break;
    ++failures;
    EXPECT_EQ(result.Failed.size(), 1u) << step;
    EXPECT_TRUE(result.RolledBack) << step;
    EXPECT_EQ(Game.Tree(), before) << step;
  }
  EXPECT_GE(failures, 8);  // folders made, files moved aside, files put in place
  ExpectApplied(result);
}

// The system refuses a step and every step after it, so that even undoing fails: then no byte is
// lost either. Each old file is in its place or in the folder kept aside, each new one in its
// place or in the staging folder, and the result says where.
TEST_F(ApplyUpdateTest, WhenEvenTheUndoFailsNothingIsLost) {
  // With true, the fault hits change number step and every change after it, so the undo fails too
  // once anything was changed; Reset is needed each round because such a run leaves files moved.
  int notRolledBack = 0;
  for (int step = 0; step < 100; ++step) {
    Reset();
    const auto before = Game.Snapshot();
    platform::InjectChangeFault(step, true);
    const ApplyResult result = ApplyUpdate("mods\\M\\", List);
    platform::InjectChangeFault(-1);
    if (result.Applied) break;
    const auto after = Game.Snapshot();
    std::string aside = result.KeptAside;
    // Snapshot keys use forward slashes, so KeptAside is made to match; Reset cleared earlier
    // aside folders, so the first name is expected.
    std::replace(aside.begin(), aside.end(), '\\', '/');
    if (!result.RolledBack) {
      ++notRolledBack;
      EXPECT_EQ(aside, "mods/M/update.previous");
    }
    auto holds = [&](const std::string& path, const std::string& bytes) {
      const auto file = after.find(path);
      return file != after.end() && file->second == bytes;
    };
    for (const auto& [path, bytes] : before) {
      const std::string_view staging = "mods/M/update/";
      const bool isNew = path.starts_with(staging);
      // 7 is the length of "mods/M/". A staged file's relative path starts after "mods/M/update/".
      const std::string relative = path.substr(isNew ? staging.size() : 7);
      // An old file must be unchanged or sit in the aside folder under its relative path. A new
      // one must still be staged or be in its place in the mod.
      EXPECT_TRUE(holds(path, bytes) || (isNew ? holds("mods/M/" + relative, bytes)
                                               : holds(aside + "/" + relative, bytes)))
          << "step " << step << ": " << path;
    }
  }
  EXPECT_GT(notRolledBack, 0);
}

TEST_F(ApplyUpdateTest, AnExceptionMidwayIsUndoneBeforeItGoesOn) {
  const auto before = Game.Tree();
  EXPECT_THROW(ApplyUpdate("mods\\M\\", List,
                           [](const std::string& line1, const std::string&) {
                             if (line1.starts_with("Copying")) throw std::bad_alloc();
                           }),
               std::bad_alloc);
  EXPECT_EQ(Game.Tree(), before);  // the deletion made before it was undone
}

// A separate mod where a, b and c are replaced and d deleted. Each case blocks one file, applies,
// then unblocks it so the next case starts clean.
TEST_F(ApplyUpdateTest, ATargetThatCannotBeReplacedOrDeletedLeavesTheModAsItWas) {
  Game.Write("mods\\RO\\a.txt", "old a");
  Game.Write("mods\\RO\\b.txt", "old b");
  Game.Write("mods\\RO\\c.txt", "old c");
  Game.Write("mods\\RO\\d.txt", "old d");
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    Game.Write(std::string("mods\\RO\\update\\") + name, std::string("new ") + name);
  const ModFileList list = ParseModFiles("add a.txt\nadd b.txt\nadd c.txt\ndelete d.txt\n");
  const auto writable = std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                        std::filesystem::perms::others_write;
  const struct {
    const char* Case;
    std::function<void()> Make, Undo;
    const char* Failed;
  } cases[] = {
      {"read-only target",
       [&] {
         std::filesystem::permissions(Game.Path("mods\\RO\\b.txt"), writable,
                                      std::filesystem::perm_options::remove);
       },
       [&] {
         std::filesystem::permissions(Game.Path("mods\\RO\\b.txt"), writable,
                                      std::filesystem::perm_options::add);
       },
       "b.txt"},
      {"folder in a target's place",
       [&] {
         // The old c.txt is kept as c.old so Undo can restore it; the list never names c.old, so
         // the apply leaves it alone.
         std::filesystem::rename(Game.Path("mods\\RO\\c.txt"), Game.Path("mods\\RO\\c.old"));
         Game.Write("mods\\RO\\c.txt\\inside.txt", "a file in the folder");
       },
       [&] {
         std::filesystem::remove_all(Game.Path("mods\\RO\\c.txt"));
         std::filesystem::rename(Game.Path("mods\\RO\\c.old"), Game.Path("mods\\RO\\c.txt"));
       },
       "c.txt"},
      {"read-only deletion",
       [&] {
         std::filesystem::permissions(Game.Path("mods\\RO\\d.txt"), writable,
                                      std::filesystem::perm_options::remove);
       },
       [&] {
         std::filesystem::permissions(Game.Path("mods\\RO\\d.txt"), writable,
                                      std::filesystem::perm_options::add);
       },
       "d.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    c.Make();
    const auto before = Game.Tree();
    const ApplyResult result = ApplyUpdate("mods\\RO\\", list);
    EXPECT_FALSE(result.Applied);
    // Only the first failing path is named. Deletions run first, so a blocked d.txt fails at once,
    // while b.txt or c.txt fail after d.txt and a.txt were changed and then undone.
    EXPECT_EQ(result.Failed, std::vector<std::string>{c.Failed});
    EXPECT_TRUE(result.RolledBack);
    EXPECT_EQ(Game.Tree(), before);
    c.Undo();
  }
}

// All deletions run before any addition whatever the line order, so each old file is moved aside
// and its new one put in place. The aside folder is then removed.
TEST_F(ApplyUpdateTest, APathBothAddedAndDeletedEndsWithTheNewFileInEitherOrder) {
  Game.Write("mods\\M\\first.txt", "old first");
  Game.Write("mods\\M\\second.txt", "old second");
  Game.Write("mods\\M\\update\\first.txt", "new first");
  Game.Write("mods\\M\\update\\second.txt", "new second");
  const ApplyResult result = ApplyUpdate(
      "mods\\M\\",
      ParseModFiles("add first.txt\ndelete first.txt\ndelete second.txt\nadd second.txt\n"));
  EXPECT_TRUE(result.Applied);
  EXPECT_EQ(Game.Read("mods\\M\\first.txt"), "new first");
  EXPECT_EQ(Game.Read("mods\\M\\second.txt"), "new second");
  EXPECT_FALSE(Game.Exists("mods\\M\\update.previous"));
}

// Two spellings of one file: applied once, and no copy is ever moved over another, so nothing
// can be lost whatever the system takes for the same name.
TEST_F(ApplyUpdateTest, OneFileSpeltTwoWaysIsAppliedOnceOrNotAtAll) {
  const char* const lists[] = {
      "add stage/chr/hero.txt\nadd ./stage/chr/hero.txt\n",
      "add stage\\chr\\hero.txt\nadd stage\\\\chr\\hero.txt\ndelete ./old/unused.txt\n",
      "add stage/chr/hero.txt\nadd stage/chr/hero.txt.\n",  // one file on Windows
      "add stage/chr/hero.txt\nadd stage/chr/hero.txt \n",  // one file on Windows
  };
  for (const char* text : lists) {
    SCOPED_TRACE(text);
    Reset();
    // Staged files for the trailing-dot and trailing-blank spellings, so each spelling has a
    // fetched file where the system keeps those names apart. Either outcome is accepted as long as
    // it is whole.
    Game.Write("mods\\M\\update\\stage\\chr\\hero.txt. ", "new hero");
    Game.Write("mods\\M\\update\\stage\\chr\\hero.txt.", "new hero");
    const auto before = Game.Tree();
    const ApplyResult result = ApplyUpdate("mods\\M\\", ParseModFiles(text));
    if (result.Applied) {
      EXPECT_EQ(Game.Read("mods\\M\\stage\\chr\\hero.txt"), "new hero");
    } else {
      EXPECT_TRUE(result.RolledBack);
      EXPECT_EQ(Game.Tree(), before);
    }
  }
}

TEST_F(ApplyUpdateTest, AFileNotFetchedChangesNothingAndAFolderLeftAsideIsNeverReused) {
  std::filesystem::remove(Game.Path("mods\\M\\update\\stage\\ui\\deep\\title.txt"));
  auto before = Game.Tree();
  const ApplyResult missing = ApplyUpdate("mods\\M\\", List);
  EXPECT_FALSE(missing.Applied);
  EXPECT_EQ(missing.Why, ApplyResult::Problem::NotFetched);
  // Failed gives the path as the list writes it, with backslashes.
  EXPECT_EQ(missing.Failed, std::vector<std::string>{"stage\\ui\\deep\\title.txt"});
  EXPECT_EQ(Game.Tree(), before);

  // An apply that never ended left its folder of old files: it stays as it is.
  Game.Write("mods\\M\\update\\stage\\ui\\deep\\title.txt", "new title");
  // A leftover aside folder: the apply uses update.previous2 instead and removes it after success,
  // so the older file stays untouched.
  Game.Write("mods\\M\\update.previous\\stage\\chr\\hero.txt", "older hero");
  ExpectApplied(ApplyUpdate("mods\\M\\", List));
  EXPECT_EQ(Game.Read("mods\\M\\update.previous\\stage\\chr\\hero.txt"), "older hero");
  EXPECT_FALSE(Game.Exists("mods\\M\\update.previous2"));
}

#ifndef _WIN32  // (Wine makes no links)
// hero.txt is listed too, yet the whole apply is refused and only the linked path is named. The
// deletion through the link is refused as well.
TEST_F(ApplyUpdateTest, ALinkOutOfTheModIsNeverFollowed) {
  Game.Write("elsewhere\\victim.txt", "not the mod's");
  std::filesystem::create_directory_symlink(Game.Path("elsewhere"), Game.Path("mods\\M\\linked"));
  Game.Write("mods\\M\\update\\linked\\victim.txt", "overwritten");
  const auto before = Game.Snapshot();
  const ApplyResult result =
      ApplyUpdate("mods\\M\\", ParseModFiles("add stage/chr/hero.txt\nadd linked/victim.txt\n"));
  EXPECT_FALSE(result.Applied);
  EXPECT_EQ(result.Why, ApplyResult::Problem::LeadsOut);
  EXPECT_EQ(result.Failed, std::vector<std::string>{"linked/victim.txt"});
  EXPECT_EQ(Game.Snapshot(), before);
  const ApplyResult deletion =
      ApplyUpdate("mods\\M\\", ParseModFiles("delete linked/victim.txt\n"));
  EXPECT_FALSE(deletion.Applied);
  EXPECT_EQ(Game.Read("elsewhere\\victim.txt"), "not the mod's");
}
#endif

// The staged files from Reset go too, since a successful apply removes the whole staging folder
// even with no add lines.
TEST_F(ApplyUpdateTest, AListWithoutAddsOnlyDeletes) {
  const ApplyResult result = ApplyUpdate("mods\\M\\", ParseModFiles("delete old/unused.txt\n"));
  EXPECT_TRUE(result.Applied);
  EXPECT_FALSE(Game.Exists("mods\\M\\old\\unused.txt"));
  EXPECT_EQ(Game.Read("mods\\M\\stage\\chr\\hero.txt"), "old hero");
  EXPECT_FALSE(Game.Exists("mods\\M\\update"));
}

}  // namespace
}  // namespace kestrune
