// The dialog's side of updates: the interactive check and the results of workers, with the list
// reloaded while they run.
#include <boost/thread/thread.hpp>
#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

#include "manager/model/kestrune_model.h"
#include "tests/support/scratch_game.h"
#include "tests/support/scripted_messenger.h"
#include "tests/support/update_server_folder.h"

namespace kestrune {
namespace {

using namespace std::string_literals;
using testing_support::FolderTransfers;
using testing_support::kServer;
using testing_support::RecordingDisplay;

// Fixture with a scratch game of two mods, Up and Quiet, and a server folder that offers version
// 1.1 of Up.
class UpdateModelTest : public ::testing::Test {
 protected:
  UpdateModelTest() {
    // The std::string literal suffix keeps the embedded NUL; a plain C string would stop at it.
    Game.Write("Veltrix.exe", "MZ imagehlp.dll\0"s);
    // Up is at version 1.0, names a homepage and uses the test server. Quiet has neither a version
    // nor a URL, and points at an unreachable server.
    Game.Write("mods\\Up\\mod.ini",
               "[Desc]\r\nTitle=Up\r\nVersion=1.0\r\nURL=http://home.invalid/"
               "\r\n[Main]\r\nUpdateServer="s +
                   kServer);
    Game.Write("mods\\Quiet\\mod.ini",
               "[Desc]\r\nTitle=Quiet\r\n[Main]\r\nUpdateServer=http://down.invalid/\r\n");
    // The version file, changelog and file list here are what the question text and the downloaded
    // mod_files.txt in the first test are compared against.
    Game.Write("server\\mod_version.ini",
               "[Main]\r\nVersionString=1.1\r\nDownloadSizeString=2 KB\r\n[Changelog]\r\n"
               "StringCount=2\r\nString0=Faster\r\nString1=Prettier\r\n");
    Game.Write("server\\mod_files.txt", "add a.txt\r\n");
    Game.Write("server\\a.txt", "new a");
    // Row searches the rows held by the view after Initialise, so the selection can only be set
    // afterwards.
    Model.Initialise(View);
    View.SelectionMark = Row("Up");
  }
  // Linear search on the first column; the first match wins, and -1 is returned when no title
  // matches.
  int Row(const std::string& title) const {
    for (std::size_t i = 0; i < View.Rows.size(); ++i)
      if (View.Rows[i].Texts[0] == title) return static_cast<int>(i);
    return -1;
  }

  testing_support::ScratchGame Game;
  testing_support::ScriptedMessenger Messenger;
  // Members are initialised in declaration order, so Game and its folder exist before Model and
  // Server are built from it.
  KestruneModel Model{Messenger, Game.Dir.Path.string()};
  DialogView View;
  FolderTransfers Server{Game};
};

TEST_F(UpdateModelTest, TheInteractiveCheckAsksWithTheChangeLogAndHandsOverTheUpdate) {
  // Declining the question yields no job, so nothing is handed over.
  Messenger.Answer({false});
  EXPECT_FALSE(Model.CheckModUpdate(View, Server, {}));
  const std::string question =
      "There's a newer version of this mod available, do you want to update from version "
      "\"1.0\" to version \"1.1\"? (Download Size: 2 KB)\n\nChanges:\n- Faster\n- Prettier\n";
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{question});
  Messenger.Answer({true});
  const std::optional<UpdateJob> job = Model.CheckModUpdate(View, Server, {});
  ASSERT_TRUE(job);
  EXPECT_EQ(job->NewVersion, "1.1");
  EXPECT_EQ(Game.Read("mods\\Up\\mod_files.txt"), "add a.txt\r\n");
  // Discards the second question, so that the check at the end is compared with its own message
  // alone.
  Messenger.Take();

  RecordingDisplay display;
  UpdateRun run;
  // The update is applied with the current generation, so its result is accepted and the row's
  // version column shows 1.1.
  Model.UpdateEnded(View, Model.Generation(), *job, run.DownloadUpdateFiles(*job, Server, display));
  EXPECT_EQ(View.Rows[Row("Up")].Texts,
            (std::array<std::string, 5>{"Up", "1.1", "Unknown", "No", "Yes"}));
  // The server now offers 1.1, the version just installed, so the check finds nothing newer and
  // returns no job.
  Game.Write("server\\mod_version.ini", "[Main]\r\nVersionString=1.1\r\n");
  EXPECT_FALSE(Model.CheckModUpdate(View, Server, {}));
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{"This mod is already up to date."});
}

TEST_F(UpdateModelTest, AServerThatIsDownOffersTheHomepage) {
  // The yes answers the offer to open the homepage, because removing the version file makes the
  // fetch fail.
  Messenger.Answer({true});
  std::filesystem::remove(Game.Path("server\\mod_version.ini"));
  EXPECT_FALSE(Model.CheckModUpdate(View, Server, {}));
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{
                                  FetchFailedQuestion("mod_version.ini", "http://home.invalid/")});
  EXPECT_EQ(Messenger.Opened, std::vector<std::string>{"http://home.invalid/"});
  // Quiet has no URL, so there is nothing to offer: only an error message is recorded and nothing
  // is opened.
  View.SelectionMark = Row("Quiet");
  EXPECT_FALSE(Model.CheckModUpdate(View, Server, {}));
  ASSERT_EQ(Messenger.Messages.size(), 1u);
  EXPECT_EQ(Messenger.Messages[0].Kind, MessageKind::Error);
  EXPECT_EQ(Messenger.Messages[0].Text, FetchFailedText("mod_version.ini"));
}

// A check takes seconds; the player moves mods meanwhile. Each result goes to its mod's row.
TEST_F(UpdateModelTest, ACheckResultGoesToItsModWhereverItMoved) {
  View.CheckUpdates = true;
  const std::vector<CheckJob> jobs = Model.UpdateCheckJobs(View);
  const std::string other = Row("Up") == 0 ? "Quiet" : "Up";
  // The jobs were taken before the swap, so any result matched by its old row index would land on
  // the other mod.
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
  struct Posted {
    unsigned Generation;
    CheckResult Result;
  };
  // Shared ownership keeps the mutex and the deque alive for as long as any worker thread holds a
  // copy.
  auto queue = std::make_shared<std::pair<std::mutex, std::deque<Posted>>>();
  View.CheckUpdates = true;
  Server.Pause = std::chrono::milliseconds(20);
  auto start = [&] {
    // The generation is captured before the jobs are taken and posted with every result. It is
    // later passed to CheckResultArrived alongside the model's current value.
    const unsigned generation = Model.Generation();
    std::vector<CheckJob> jobs = Model.UpdateCheckJobs(View);
    // Queue, generation and jobs are copied into the thread. Server is captured by reference and
    // outlives it because every thread is joined in this test.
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
  // Results may be posted before or after the join, so the queue is drained on both sides of it.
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
  // The orphan posts generation 0, and its queue is never drained again.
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
  // The model is destroyed while the worker may still be running. The worker uses only its copied
  // jobs, the shared queue and the fixture's Server.
  closing.reset();
  orphan.join();
}

}  // namespace
}  // namespace kestrune
