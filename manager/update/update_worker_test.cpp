/*
 * Runs UpdateRun::DownloadUpdateFiles and CheckAllModsForUpdates against a scratch game folder,
 * with FolderTransfers serving the update server's files from that folder. Each test writes the
 * mod's files and its mod_files.txt, runs one update with a RecordingDisplay, and then checks the
 * folder's snapshot, the addresses fetched and the lines, errors and notices shown. Failed and
 * stopped runs leave the staging folder behind. So most tests drop paths under mods/M/update/ from
 * the after-snapshot and require the rest to equal the before-snapshot.
 */
#include "manager/update/update_worker.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

#include "manager/mods/file_access.h"
#include "platform/file.h"
#include "platform/sha256.h"
#include "tests/support/scratch_game.h"
#include "tests/support/update_server_folder.h"

namespace kestrune {
namespace {

using testing_support::FolderTransfers;
using testing_support::kServer;
using testing_support::RecordingDisplay;

using namespace std::string_literals;

// A mod with an update server, its file list already fetched, and the server's files.
class UpdateRunTest : public ::testing::Test {
 protected:
  // The mod starts at 1.0 holding old.txt. Its list adds one file at the top and one in a
  // subfolder, so staging must create deep, and it deletes old.txt. b.bin is 3000 bytes so that
  // its progress is shown in kb.
  UpdateRunTest() {
    Game.Write("mods\\M\\mod.ini", "[Desc]\r\nVersion=1.0\r\n[Main]\r\nUpdateServer="s + kServer);
    Game.Write("mods\\M\\old.txt", "old");
    Game.Write("mods\\M\\mod_files.txt", "add a.txt\r\nadd deep\\b.bin\r\ndelete old.txt\r\n");
    Game.Write("server\\a.txt", "new a");
    Game.Write("server\\deep\\b.bin", std::string(3000, 'b'));
  }

  testing_support::ScratchGame Game;
  FolderTransfers Server{Game};
  RecordingDisplay Display;
  UpdateRun Run;
  // ModFolder ends with a separator as UpdateJob requires, and SaveFile is empty so
  // LeaveOutSaveFile takes no line out.
  const UpdateJob Job{"M", "mods\\M\\", kServer, "2.0", ""};

  // The check line of these bytes at this path.
  static std::string CheckLine(const std::string& path, const std::string& bytes) {
    // The digest and size come from the exact bytes given, so the line matches only a file holding
    // those bytes.
    platform::Sha256 digest;
    digest.Update(bytes);
    return FileCheckLine(path, {digest.HexDigest(), bytes.size()}) + "\r\n";
  }
};

TEST_F(UpdateRunTest, FetchesEveryFileThenAppliesTheUpdate) {
  EXPECT_EQ(Run.DownloadUpdateFiles(Job, Server, Display), UpdateOutcome::Completed);
  EXPECT_TRUE(Run.UpdateFinished);
  EXPECT_EQ(Game.Read("mods\\M\\a.txt"), "new a");
  EXPECT_EQ(Game.Read("mods\\M\\deep\\b.bin"), std::string(3000, 'b'));
  EXPECT_FALSE(Game.Exists("mods\\M\\old.txt"));
  // The staging folder is gone once the update has been applied.
  EXPECT_FALSE(Game.Exists("mods\\M\\update"));
  EXPECT_TRUE(Display.Saw("a.txt(1/2) | Starting transfer..."));
  // a.txt holds the 5 bytes "new a", so 2 of 5 bytes reads 40%.
  EXPECT_TRUE(Display.Saw("a.txt(1/2) | 2/5 bytes (40%)"));
  // 1500 / 1024 = 1.46484 and 3000 / 1024 = 2.92969, so half of b.bin is shown in kb.
  EXPECT_TRUE(Display.Saw("deep\\b.bin(2/2) | 1.46484/2.92969 kb (50%)"));
  EXPECT_TRUE(Display.Saw("Erasing file old.txt | "));
  EXPECT_EQ(Display.Lines.back(), "Update complete! | You may close this window now");
  // 0 before a.txt (0 of 2 started), 50 before b.bin (1 / 2 * 100), and 100 from Apply.
  EXPECT_EQ(Display.Files, (std::vector<int>{0, 50, 100}));
  EXPECT_TRUE(Display.Errors.empty());
}

// A list that names paths out of the mod, or into its update folders, is not what it claims to
// be: nothing is fetched or changed, and the paths are named.
TEST_F(UpdateRunTest, AListWithPathsOutOfTheModIsNotApplied) {
  // One path climbs out of the mod and one reaches into the staging folder. ReadFileList refuses
  // the list before FetchFiles runs, and the error names the refused paths in list order.
  Game.Write("mods\\M\\mod_files.txt",
             "add a.txt\r\nadd ../evil.txt\r\ndelete .\\update\\x.txt\r\ndelete old.txt\r\n");
  const auto before = Game.Snapshot();
  EXPECT_EQ(Run.DownloadUpdateFiles(Job, Server, Display), UpdateOutcome::Failed);
  EXPECT_EQ(Game.Snapshot(), before);
  EXPECT_TRUE(Server.Fetched.empty());
  EXPECT_EQ(Display.Errors, std::vector<std::string>{
                                "These paths in mod_files.txt lead out of the mod's folder, or "
                                "into the folders where updates are fetched, so the update was "
                                "not applied:\n../evil.txt\n.\\update\\x.txt"});
}

TEST_F(UpdateRunTest, AFileTheServerLacksLeavesTheModAsItWas) {
  // The fetch of b.bin fails, but a.txt was already staged, which is why staging paths are dropped
  // before comparing. Only the missing file is named.
  std::filesystem::remove(Game.Path("server\\deep\\b.bin"));
  const auto before = Game.Snapshot();
  EXPECT_EQ(Run.DownloadUpdateFiles(Job, Server, Display), UpdateOutcome::Failed);
  auto after = Game.Snapshot();
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("mods/M/update/"); });
  EXPECT_EQ(after, before);
  EXPECT_EQ(Display.Errors,
            std::vector<std::string>{"These files could not be fetched whole from the update "
                                     "server, so the mod was not changed:\ndeep\\b.bin"});
}

// With check lines, a file the mod already holds as checked is not fetched, and a fetched file
// is checked: one that came otherwise fails the update with the mod left as it was.
TEST_F(UpdateRunTest, CheckLinesSkipWhatTheModHasAndRefuseWhatCameOtherwise) {
  // a.txt already matches its check line, so only b.bin is fetched, and LeaveOutUnchanged drops
  // a.txt's add line before Apply.
  Game.Write("mods\\M\\a.txt", "new a");
  Game.Write("mods\\M\\mod_files.txt",
             "add a.txt\r\n" + CheckLine("a.txt", "new a") + "add deep\\b.bin\r\n" +
                 CheckLine("deep\\b.bin", std::string(3000, 'b')) + "delete old.txt\r\n");
  EXPECT_EQ(Run.DownloadUpdateFiles(Job, Server, Display), UpdateOutcome::Completed);
  EXPECT_EQ(Server.Fetched, std::vector<std::string>{kServer + "deep\\b.bin"s});
  EXPECT_TRUE(Display.Saw("a.txt(1/2) | Already up to date: not fetched"));
  EXPECT_EQ(Game.Read("mods\\M\\a.txt"), "new a");
  EXPECT_EQ(Game.Read("mods\\M\\deep\\b.bin"), std::string(3000, 'b'));
  EXPECT_FALSE(Game.Exists("mods\\M\\old.txt"));
  EXPECT_TRUE(Display.Errors.empty());

  // The server's file changed since the list was made (one byte, the same size).
  UpdateRun again;
  RecordingDisplay display;
  Game.Write("mods\\M\\old.txt", "old");
  Game.Write("mods\\M\\a.txt", "old a");
  Game.Write("mods\\M\\deep\\b.bin", "old b");
  // The size still matches, so Matches gets past the size test and fails on the digest. The file
  // lands in Altered and not in Failed.
  Game.Write("server\\deep\\b.bin", std::string(2999, 'b') + "c");
  const auto before = Game.Snapshot();
  EXPECT_EQ(again.DownloadUpdateFiles(Job, Server, display), UpdateOutcome::Failed);
  auto after = Game.Snapshot();
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("mods/M/update/"); });
  EXPECT_EQ(after, before);
  EXPECT_EQ(display.Errors, std::vector<std::string>{
                                "These files came from the update server other than "
                                "mod_files.txt says (changed on the server or on the way), so the "
                                "mod was not changed:\ndeep\\b.bin"});
}

// With a file skipped as unchanged, a target that cannot be replaced still fails the whole
// update: the mod is as it was and the player is told.
TEST_F(UpdateRunTest, ASkippedFileDoesNotLetAFailedApplyThrough) {
  // a.txt is skipped as unchanged while b.bin differs and is made read-only, so replacing it is
  // refused and the update fails whole.
  Game.Write("mods\\M\\a.txt", "new a");
  Game.Write("mods\\M\\deep\\b.bin", "old b");
  Game.Write("mods\\M\\mod_files.txt",
             "add a.txt\r\n" + CheckLine("a.txt", "new a") + "add deep\\b.bin\r\n" +
                 CheckLine("deep\\b.bin", std::string(3000, 'b')) + "delete old.txt\r\n");
  std::filesystem::permissions(Game.Path("mods\\M\\deep\\b.bin"),
                               std::filesystem::perms::owner_read);
  const auto before = Game.Snapshot();
  EXPECT_EQ(Run.DownloadUpdateFiles(Job, Server, Display), UpdateOutcome::Failed);
  auto after = Game.Snapshot();
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("mods/M/update/"); });
  EXPECT_EQ(after, before);
  EXPECT_EQ(Display.Errors,
            std::vector<std::string>{WithReason("These files could not be replaced or deleted, so "
                                                "the mod was not changed:\ndeep\\b.bin",
                                                platform::FileError::AccessDenied())});
  // The file is given write access back so that it is not left read-only after the test.
  std::filesystem::permissions(Game.Path("mods\\M\\deep\\b.bin"),
                               std::filesystem::perms::owner_all);
}

// Lines that name the save file are left alone, whatever they ask and however they spell it (as
// Windows opens names, trailing dots and blanks do not count), and named when it is done.
TEST_F(UpdateRunTest, TheSaveFileIsNeverReplacedOrDeleted) {
  // The save in the mod holds the player's progress and the server holds another. The list names
  // it with a forward slash, another case, a trailing dot and a dotted folder with a trailing
  // blank.
  Game.Write("mods\\M\\save\\game.sav", "level 40");
  Game.Write("server\\save\\game.sav", "level 1");
  Game.Write("mods\\M\\mod_files.txt",
             "add a.txt\r\nadd save/game.sav\r\ndelete .\\SAVE\\game.sav\r\n"
             "delete save/game.sav.\r\nadd save./game.sav \r\n");
  UpdateJob job = Job;
  // Relative to the mod's folder, with a backslash, as UpdateJob's SaveFile is.
  job.SaveFile = "save\\game.sav";
  // All four lines are taken out, so only a.txt is fetched. The notice quotes the lines as
  // written, in list order.
  EXPECT_EQ(Run.DownloadUpdateFiles(job, Server, Display), UpdateOutcome::Completed);
  EXPECT_EQ(Game.Read("mods\\M\\save\\game.sav"), "level 40");
  EXPECT_EQ(Game.Read("mods\\M\\a.txt"), "new a");
  EXPECT_EQ(Server.Fetched, std::vector<std::string>{kServer + "a.txt"s});
  EXPECT_EQ(Display.Notices,
            std::vector<std::string>{"The update did not replace or delete your save file "
                                     "save\\game.sav, which holds your progress; mod_files.txt "
                                     "named it in these lines:\nadd save/game.sav\n"
                                     "delete .\\SAVE\\game.sav\ndelete save/game.sav.\n"
                                     "add save./game.sav "});
}

TEST_F(UpdateRunTest, ATargetThatCannotBeReplacedFailsTheUpdateAndKeepsTheFetchedFiles) {
  Game.Write("mods\\M\\a.txt", "old a");
  // The target is read-only, so the fetch and staging succeed and the failure comes only when
  // a.txt is replaced.
  std::filesystem::permissions(Game.Path("mods\\M\\a.txt"), std::filesystem::perms::owner_read);
  const auto before = Game.Snapshot();
  EXPECT_EQ(Run.DownloadUpdateFiles(Job, Server, Display), UpdateOutcome::Failed);
  auto after = Game.Snapshot();
  // The fetched content stays in staging after a failed apply.
  EXPECT_EQ(after["mods/M/update/a.txt"], "new a");
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("mods/M/update/"); });
  EXPECT_EQ(after, before);
  EXPECT_EQ(Display.Errors,
            std::vector<std::string>{WithReason("These files could not be replaced or deleted, so "
                                                "the mod was not changed:\na.txt",
                                                platform::FileError::AccessDenied())});
  // When the mod was rolled back, the failure status says the mod was not changed.
  EXPECT_EQ(Display.Lines.back(), "Update failed | The mod was not changed");
  std::filesystem::permissions(Game.Path("mods\\M\\a.txt"), std::filesystem::perms::owner_all);
}

TEST_F(UpdateRunTest, AnUpdateThatCannotBeUndoneSaysWhereTheFilesAre) {
  // Two folders made for the staged files, then old.txt put aside; a.txt and every undo refused.
  platform::InjectChangeFault(4, true);
  EXPECT_EQ(Run.DownloadUpdateFiles(Job, Server, Display), UpdateOutcome::Failed);
  platform::InjectChangeFault(-1);
  EXPECT_EQ(Display.Errors,
            std::vector<std::string>{WithReason(
                "These files could not be replaced or deleted:\na.txt\n\nThe mod's folder could "
                "not be put back as it was either: the files the update replaced or deleted are in "
                "mods\\M\\update.previous, and the new files it did not put in place are in "
                "mods\\M\\update.",
                platform::FileError::InUse())});
  // old.txt, which was put aside, keeps its bytes in update.previous, while a.txt's new content is
  // still in staging, matching the message.
  EXPECT_EQ(Game.Read("mods\\M\\update.previous\\old.txt"), "old");
  EXPECT_EQ(Game.Read("mods\\M\\update\\a.txt"), "new a");
}

TEST_F(UpdateRunTest, AnExceptionFailsTheUpdateWithAMessage) {
  // The throw comes from inside Fetch. DownloadUpdateFiles catches it as std::exception, shows one
  // error and returns Failed, and Finish's destructor still sets UpdateFinished.
  Server.OnTransfer = [] { throw std::bad_alloc(); };
  const auto before = Game.Snapshot();
  EXPECT_EQ(Run.DownloadUpdateFiles(Job, Server, Display), UpdateOutcome::Failed);
  EXPECT_TRUE(Run.UpdateFinished);
  ASSERT_EQ(Display.Errors.size(), 1u);
  EXPECT_TRUE(Display.Errors[0].starts_with("The update stopped on an error: "))
      << Display.Errors[0];
  auto after = Game.Snapshot();
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("mods/M/update/"); });
  EXPECT_EQ(after, before);
}

TEST_F(UpdateRunTest, AStopDuringATransferCopiesNothing) {
  // The stop is set during the first transfer. Its progress call then shows the stopping line, and
  // FetchFiles breaks once that transfer ends, so only a.txt is fetched and Download returns
  // before Apply.
  Server.OnTransfer = [&] { Run.UpdateStopRequested = true; };
  const auto before = Game.Snapshot();
  EXPECT_EQ(Run.DownloadUpdateFiles(Job, Server, Display), UpdateOutcome::Stopped);
  EXPECT_TRUE(Run.UpdateFinished);
  EXPECT_TRUE(Display.Saw("Stopping downloader... | "));
  EXPECT_EQ(Server.Fetched.size(), 1u);
  EXPECT_TRUE(Game.Exists("mods\\M\\update\\a.txt"));  // the staging folder stays
  auto after = Game.Snapshot();
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("mods/M/update/"); });
  EXPECT_EQ(after, before);
}

TEST_F(UpdateRunTest, TheBackgroundCheckReportsEachReachableMod) {
  // The server offers 2.0. All three jobs share one mod folder, so they share one temp file.
  Game.Write("server\\mod_version.ini", "[Main]\r\nVersionString=2.0\r\n");
  const std::vector<CheckJob> jobs = {{"Same", "mods\\M\\", kServer, "2.0"},
                                      {"Older", "mods\\M\\", kServer, "1.0"},
                                      {"Down", "mods\\M\\", "http://down.invalid/", "1.0"}};
  std::vector<std::pair<std::string, int>> found;
  std::atomic<bool> stop{false};
  CheckAllModsForUpdates(
      jobs, Server, [&](const CheckResult& r) { found.emplace_back(r.Name, r.UpdateState); }, stop);
  // "Same" matches the server's VersionString and gets kUpToDate. "Older" differs and gets
  // kNewerVersionOffered. The two are reported in job order.
  EXPECT_EQ(found, (std::vector<std::pair<std::string, int>>{{"Same", 3}, {"Older", 2}}));
  EXPECT_TRUE(Game.Exists("mods\\M\\mod_version.ini.temp"));
}

}  // namespace
}  // namespace kestrune
