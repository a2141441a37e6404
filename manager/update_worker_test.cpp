/*
 * Tests the mod update worker and the manager model's side of updates inside a scratch game
 * folder. FolderTransfers answers fetches from the game folder's "server" folder, records each
 * address, and can pause or run a hook in the middle of a transfer. RecordingDisplay keeps every
 * progress percentage, status line and error in order. UpdateRunTest drives DownloadUpdateFiles
 * through a full update, bad lists, missing files, refused replacements, failed undos, exceptions
 * and stops, comparing snapshots of the folder without the staging folder. UpdateModelTest drives
 * the dialog model's interactive check and how it routes or drops check results, including results
 * posted from worker threads.
 */
#include "manager/update_worker.h"

#include <boost/thread/thread.hpp>
#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

#include "manager/kestrune_model.h"
#include "platform/file.h"
#include "tests/support/scratch_game.h"
#include "tests/support/scripted_messenger.h"

namespace kestrune {
namespace {

using namespace std::string_literals;

constexpr const char* kServer = "http://updates.invalid/m/";

// A server whose files are those of a folder of the game folder; a name it lacks fails.
class FolderTransfers : public Transfers {
 public:
  explicit FolderTransfers(const testing_support::ScratchGame& game) : Game(game) {}

  // The lock is held for the whole call, Pause included, so fetches from several worker threads
  // run one at a time and Fetched is never appended to by two threads at once.
  bool Fetch(const std::string& url, const std::string& path, const Progress& progress) override {
    std::lock_guard<std::mutex> lock(Guard);
    Fetched.push_back(url);
    if (Pause.count()) std::this_thread::sleep_for(Pause);
    if (!url.starts_with(kServer)) return false;
    const std::string name = "server\\" + url.substr(std::string(kServer).size());
    if (!Game.Exists(name)) return false;
    const std::string bytes = Game.Read(name);
    // For "new a" the size is 5, so the halfway report is progress(2, 5), which the worker shows
    // as "2/5 bytes (40%)". For the 3000-byte b.bin it is 1500 of 3000, shown as 1500/1024 =
    // 1.46484 kb.
    const auto size = static_cast<std::uint32_t>(bytes.size());
    if (progress) {
      progress(0, 0);
      progress(size / 2, size);
    }
    // The hook runs after the halfway report and before the file is written, so a hook that throws
    // leaves no staged file from this fetch, while a hook that only requests a stop still lets
    // this file be written whole.
    if (OnTransfer) OnTransfer();
    std::ofstream(Game.Path(path), std::ios::binary) << bytes;
    if (progress) progress(size, size);
    return true;
  }

  const testing_support::ScratchGame& Game;
  std::mutex Guard;
  std::vector<std::string> Fetched;
  std::chrono::milliseconds Pause{0};
  std::function<void()> OnTransfer;
};

// Status joins both lines with " | ", so Saw matches a whole call as one string, and an empty
// second line shows up as a trailing separator, as in "Erasing file old.txt | ".
class RecordingDisplay : public UpdateDisplay {
 public:
  void FilesProgress(int percent) override { Files.push_back(percent); }
  void TransferProgress(int percent) override { Transfer.push_back(percent); }
  void Status(const std::string& line1, const std::string& line2) override {
    Lines.push_back(line1 + " | " + line2);
  }
  void Error(const std::string& text) override { Errors.push_back(text); }
  bool Saw(const std::string& lines) const {
    return std::find(Lines.begin(), Lines.end(), lines) != Lines.end();
  }

  std::vector<int> Files, Transfer;
  std::vector<std::string> Lines, Errors;
};

// A mod with an update server, its file list already fetched, and the server's files.
class UpdateRunTest : public ::testing::Test {
 protected:
  // Mod M is at version 1.0 and its update server is kServer. Its already fetched list adds a.txt
  // and deep\b.bin and deletes old.txt, and the server holds both added files. Putting b.bin in a
  // subfolder makes the update create a folder.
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
  // The job for mod M: its folder, the server and the new version "2.0".
  const UpdateJob Job{"M", "mods\\M\\", kServer, "2.0"};
};

// Files gets one report before any file and one after each of the two, so 0, 50 and 100. A
// completed update also removes the update staging folder.
TEST_F(UpdateRunTest, FetchesEveryFileThenAppliesTheUpdate) {
  EXPECT_EQ(Run.DownloadUpdateFiles(Job, Server, Display), UpdateOutcome::Completed);
  EXPECT_TRUE(Run.UpdateFinished);
  EXPECT_EQ(Game.Read("mods\\M\\a.txt"), "new a");
  EXPECT_EQ(Game.Read("mods\\M\\deep\\b.bin"), std::string(3000, 'b'));
  EXPECT_FALSE(Game.Exists("mods\\M\\old.txt"));
  EXPECT_FALSE(Game.Exists("mods\\M\\update"));
  EXPECT_TRUE(Display.Saw("a.txt(1/2) | Starting transfer..."));
  EXPECT_TRUE(Display.Saw("a.txt(1/2) | 2/5 bytes (40%)"));
  EXPECT_TRUE(Display.Saw("deep\\b.bin(2/2) | 1.46484/2.92969 kb (50%)"));
  EXPECT_TRUE(Display.Saw("Erasing file old.txt | "));
  EXPECT_EQ(Display.Lines.back(), "Update complete! | You may close this window now");
  EXPECT_EQ(Display.Files, (std::vector<int>{0, 50, 100}));
  EXPECT_TRUE(Display.Errors.empty());
}

// A list that names paths out of the mod, or into its update folders, is not what it claims to
// be: nothing is fetched or changed, and the paths are named.
TEST_F(UpdateRunTest, AListWithPathsOutOfTheModIsNotApplied) {
  // Both bad paths are rejected before any fetch, so the folder snapshot is unchanged, Fetched is
  // empty, and the error lists the paths in the order they appear in the list.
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

// Only deep\b.bin is missing. a.txt may already be staged, so the comparison below drops every
// entry under the staging folder. Snapshot keys use forward slashes, unlike the paths written
// above.
TEST_F(UpdateRunTest, AFileTheServerLacksLeavesTheModAsItWas) {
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

TEST_F(UpdateRunTest, ATargetThatCannotBeReplacedFailsTheUpdateAndKeepsTheFetchedFiles) {
  Game.Write("mods\\M\\a.txt", "old a");
  // A read-only target is one that MoveFileOver refuses to replace, so the update fails at the
  // moves. The staged a.txt keeps its new content, and the rest of the mod's folder is as before.
  std::filesystem::permissions(Game.Path("mods\\M\\a.txt"), std::filesystem::perms::owner_read);
  const auto before = Game.Snapshot();
  EXPECT_EQ(Run.DownloadUpdateFiles(Job, Server, Display), UpdateOutcome::Failed);
  auto after = Game.Snapshot();
  EXPECT_EQ(after["mods/M/update/a.txt"], "new a");
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("mods/M/update/"); });
  EXPECT_EQ(after, before);
  EXPECT_EQ(Display.Errors,
            std::vector<std::string>{"These files could not be replaced or deleted, so the mod "
                                     "was not changed:\na.txt"});
  EXPECT_EQ(Display.Lines.back(), "Update failed | The mod was not changed");
  // This makes the file writable again after the test. The expectations above are EXPECT rather
  // than ASSERT, so this line is reached even when one of them fails.
  std::filesystem::permissions(Game.Path("mods\\M\\a.txt"), std::filesystem::perms::owner_all);
}

TEST_F(UpdateRunTest, AnUpdateThatCannotBeUndoneSaysWhereTheFilesAre) {
  // Two folders made for the staged files, then old.txt put aside; a.txt and every undo refused.
  platform::InjectChangeFault(4, true);
  EXPECT_EQ(Run.DownloadUpdateFiles(Job, Server, Display), UpdateOutcome::Failed);
  // The fault is set for the whole process, so it is turned off right after the run. The EXPECT
  // above does not end the test early, so this line is always reached.
  platform::InjectChangeFault(-1);
  EXPECT_EQ(Display.Errors,
            std::vector<std::string>{
                "These files could not be replaced or deleted:\na.txt\n\nThe mod's folder could "
                "not be put back as it was either: the files the update replaced or deleted are in "
                "mods\\M\\update.previous, and the new files it did not put in place are in "
                "mods\\M\\update."});
  // old.txt was moved aside before the replacement of a.txt was refused, and the undo that would
  // bring it back was refused too. So it stays in update.previous, and the new a.txt stays staged.
  EXPECT_EQ(Game.Read("mods\\M\\update.previous\\old.txt"), "old");
  EXPECT_EQ(Game.Read("mods\\M\\update\\a.txt"), "new a");
}

TEST_F(UpdateRunTest, AnExceptionFailsTheUpdateWithAMessage) {
  // The exception comes out of the transfer, after the halfway progress report and before the file
  // is written. The run must still finish, report exactly one error, and leave the mod's folder
  // unchanged apart from the staging folder.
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
  // The stop is requested during the first transfer, which still writes a.txt into the staging
  // folder. No second fetch starts and nothing is applied.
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

// All three jobs share mod M's folder. The server reports version 2.0. The "Down" job's server
// fails its fetch, so it produces no result at all; only the reachable mods are reported, with
// their UpdateState values.
TEST_F(UpdateRunTest, TheBackgroundCheckReportsEachReachableMod) {
  Game.Write("server\\mod_version.ini", "[Main]\r\nVersionString=2.0\r\n");
  const std::vector<CheckJob> jobs = {{"Same", "mods\\M\\", kServer, "2.0"},
                                      {"Older", "mods\\M\\", kServer, "1.0"},
                                      {"Down", "mods\\M\\", "http://down.invalid/", "1.0"}};
  std::vector<std::pair<std::string, int>> found;
  std::atomic<bool> stop{false};
  CheckAllModsForUpdates(
      jobs, Server, [&](const CheckResult& r) { found.emplace_back(r.Name, r.UpdateState); }, stop);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, int>>{{"Same", 3}, {"Older", 2}}));
  // The check fetches the version file into the mod's folder as mod_version.ini.temp, and the file
  // is left there afterwards.
  EXPECT_TRUE(Game.Exists("mods\\M\\mod_version.ini.temp"));
}

// The dialog's side: the interactive check and the results of workers, with the list reloaded
// while they run.
class UpdateModelTest : public ::testing::Test {
 protected:
  UpdateModelTest() {
    Game.Write("Veltrix.exe", "MZ imagehlp.dll\0"s);
    // Up has a home page, version 1.0 and kServer as its update server. Quiet has no home page and
    // a server that always fails. The server offers version 1.1 with a download size and a
    // two-entry change log.
    Game.Write("mods\\Up\\mod.ini",
               "[Desc]\r\nTitle=Up\r\nVersion=1.0\r\nURL=http://home.invalid/"
               "\r\n[Main]\r\nUpdateServer="s +
                   kServer);
    Game.Write("mods\\Quiet\\mod.ini",
               "[Desc]\r\nTitle=Quiet\r\n[Main]\r\nUpdateServer=http://down.invalid/\r\n");
    Game.Write("server\\mod_version.ini",
               "[Main]\r\nVersionString=1.1\r\nDownloadSizeString=2 KB\r\n[Changelog]\r\n"
               "StringCount=2\r\nString0=Faster\r\nString1=Prettier\r\n");
    Game.Write("server\\mod_files.txt", "add a.txt\r\n");
    Game.Write("server\\a.txt", "new a");
    Model.Initialise(View);
    // CheckModUpdate acts on the row under the selection mark, so Up is the mod checked unless a
    // test moves the mark.
    View.SelectionMark = Row("Up");
  }
  // Returns -1 when no row has that title. Rows can move, so tests look a mod up by title each
  // time instead of keeping an index.
  int Row(const std::string& title) const {
    for (std::size_t i = 0; i < View.Rows.size(); ++i)
      if (View.Rows[i].Texts[0] == title) return static_cast<int>(i);
    return -1;
  }

  testing_support::ScratchGame Game;
  testing_support::ScriptedMessenger Messenger;
  // Members are built in declaration order, so Game already exists when Model is given its folder.
  KestruneModel Model{Messenger, Game.Dir.Path.string()};
  DialogView View;
  FolderTransfers Server{Game};
};

TEST_F(UpdateModelTest, TheInteractiveCheckAsksWithTheChangeLogAndHandsOverTheUpdate) {
  Messenger.Answer({false});
  // Answering No returns nothing. The question quotes both versions, the download size and each
  // change-log string as a "- " line.
  EXPECT_FALSE(Model.CheckModUpdate(View, Server, {}));
  const std::string question =
      "There's a newer version of this mod available, do you want to update from version "
      "\"1.0\" to version \"1.1\"? (Download Size: 2 KB)\n\nChanges:\n- Faster\n- Prettier\n";
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{question});
  Messenger.Answer({true});
  // Answering Yes returns the job and has already fetched mod_files.txt into the mod's folder,
  // ready for DownloadUpdateFiles.
  const std::optional<UpdateJob> job = Model.CheckModUpdate(View, Server, {});
  ASSERT_TRUE(job);
  EXPECT_EQ(job->NewVersion, "1.1");
  EXPECT_EQ(Game.Read("mods\\Up\\mod_files.txt"), "add a.txt\r\n");
  Messenger.Take();

  RecordingDisplay display;
  UpdateRun run;
  Model.UpdateEnded(View, Model.Generation(), *job, run.DownloadUpdateFiles(*job, Server, display));
  EXPECT_EQ(View.Rows[Row("Up")].Texts,
            (std::array<std::string, 5>{"Up", "1.1", "Unknown", "No", "Yes"}));
  Game.Write("server\\mod_version.ini", "[Main]\r\nVersionString=1.1\r\n");
  EXPECT_FALSE(Model.CheckModUpdate(View, Server, {}));
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{"This mod is already up to date."});
}

TEST_F(UpdateModelTest, AServerThatIsDownOffersTheHomepage) {
  Messenger.Answer({true});
  // Up has a URL, so the failed fetch asks whether to open it, and the Yes queued above opens it.
  // Quiet has no URL, so it only gets an error message.
  std::filesystem::remove(Game.Path("server\\mod_version.ini"));
  EXPECT_FALSE(Model.CheckModUpdate(View, Server, {}));
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{
                                  FetchFailedQuestion("mod_version.ini", "http://home.invalid/")});
  EXPECT_EQ(Messenger.Opened, std::vector<std::string>{"http://home.invalid/"});
  View.SelectionMark = Row("Quiet");
  EXPECT_FALSE(Model.CheckModUpdate(View, Server, {}));
  ASSERT_EQ(Messenger.Messages.size(), 1u);
  EXPECT_EQ(Messenger.Messages[0].Kind, MessageKind::Error);
  EXPECT_EQ(Messenger.Messages[0].Text, FetchFailedText("mod_version.ini"));
}

// A check takes seconds; the player moves mods meanwhile. Each result goes to its mod's row.
TEST_F(UpdateModelTest, ACheckResultGoesToItsModWhereverItMoved) {
  View.CheckUpdates = true;
  // The jobs are taken before the move, so the results below name mods at rows that have since
  // changed. CheckResultArrived must find each mod by name rather than by its old row.
  const std::vector<CheckJob> jobs = Model.UpdateCheckJobs(View);
  const std::string other = Row("Up") == 0 ? "Quiet" : "Up";
  // The mod that is not Up moves to whichever of rows 0 and 1 it does not hold, so the two rows
  // swap.
  Model.MoveMod(View, Row(other), Row(other) == 0 ? 1 : 0);  // the two swap rows
  std::atomic<bool> stop{false};
  CheckAllModsForUpdates(
      jobs, Server,
      [&](const CheckResult& result) {
        Model.CheckResultArrived(View, Model.Generation(), result);
      },
      stop);
  EXPECT_EQ(View.Rows[Row("Up")].Texts[4], "Old");
  EXPECT_EQ(View.Rows[Row("Quiet")].Texts[4], "Check");  // its server is down
}

// Workers on threads of their own post their results to the dialog's queue; the list is reloaded
// under them. Run under ThreadSanitizer in the native tree.
TEST_F(UpdateModelTest, ResultsOfWorkersStartedBeforeAReloadAreDropped) {
  // Each result carries the generation read when its worker started. A reload changes
  // Model.Generation, so CheckResultArrived can tell stale results from current ones.
  struct Posted {
    unsigned Generation;
    CheckResult Result;
  };
  auto queue = std::make_shared<std::pair<std::mutex, std::deque<Posted>>>();
  View.CheckUpdates = true;
  Server.Pause = std::chrono::milliseconds(20);
  auto start = [&] {
    const unsigned generation = Model.Generation();
    std::vector<CheckJob> jobs = Model.UpdateCheckJobs(View);
    // The worker copies the queue pointer, the generation and the jobs, and refers to Server,
    // which outlives it because every thread is joined before the test ends.
    return boost::thread([queue, generation, jobs, &server = Server] {
      std::atomic<bool> stop{false};
      CheckAllModsForUpdates(
          jobs, server,
          [&](const CheckResult& result) {
            std::lock_guard<std::mutex> lock(queue->first);
            queue->second.push_back({generation, result});
          },
          stop);
    });
  };
  auto drain = [&] {
    std::lock_guard<std::mutex> lock(queue->first);
    for (const Posted& posted : queue->second)
      Model.CheckResultArrived(View, posted.Generation, posted.Result);
    queue->second.clear();
  };
  boost::thread stale = start();
  Model.LoadModsList(View);  // a reload while the check runs
  // The first drain can run while the stale worker is still posting, so a second drain after the
  // join collects the rest. Both sets carry the old generation and are dropped.
  drain();
  stale.join();
  drain();
  EXPECT_EQ(View.Rows[Row("Up")].Texts[4], "Check");  // the stale result was dropped
  boost::thread fresh = start();
  fresh.join();
  drain();
  EXPECT_EQ(View.Rows[Row("Up")].Texts[4], "Old");
  EXPECT_EQ(View.Rows[Row("Quiet")].Texts[4], "Check");  // its server is down

  // A Close while a check runs: the worker holds only its copies and the queue.
  auto closing = std::make_unique<KestruneModel>(Messenger, Game.Dir.Path.string());
  DialogView closingView;
  closing->Initialise(closingView);
  closingView.CheckUpdates = true;
  const std::vector<CheckJob> jobs = closing->UpdateCheckJobs(closingView);
  ASSERT_EQ(jobs.size(), 2u);
  // The worker holds only its copies of the jobs and the queue, never the model, so destroying the
  // model while the worker runs leaves it nothing invalid to use. Its results are posted with
  // generation 0 and never drained.
  boost::thread orphan([queue, jobs, &server = Server] {
    std::atomic<bool> stop{false};
    CheckAllModsForUpdates(
        jobs, server,
        [&](const CheckResult& result) {
          std::lock_guard<std::mutex> lock(queue->first);
          queue->second.push_back({0, result});
        },
        stop);
  });
  closing.reset();
  orphan.join();
}

}  // namespace
}  // namespace kestrune
