// Kestrune's mod updates under Wine, against a real HTTP server on 127.0.0.1 (the test command
// starts it; it serves bin/update-server-root/): the interactive check, the downloader with its
// progress, a stop, a server that is down, and the background check.
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "manager/dialog/kestrune_ids.h"
#include "platform/file_error.h"
#include "tests/e2e/game_folder.h"
#include "tests/e2e/kestrune_session.h"

namespace e2e {
namespace {

// The "Updated" cell of the first row; empty when the list is not there.
std::string FirstUpdated(const KestruneSession& session) {
  const auto rows = session.Rows(KESTRUNE_MODS_LIST, 5);
  return rows.empty() ? std::string() : rows[0].Cells[4];
}

// The server's address for a case: its files lie in bin/update-server-root/<name>/.
class UpdateServer {
 public:
  explicit UpdateServer(const std::string& name)
      : Root(BinaryFolder() / "update-server-root" / name) {
    std::filesystem::remove_all(Root);
    std::filesystem::create_directories(Root);
    std::ifstream port(BinaryFolder() / "update_server.port");
    int number = 0;
    port >> number;
    Address = "http://127.0.0.1:" + std::to_string(number) + "/" + name + "/";
  }
  void Write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = Root / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::filesystem::path Root;
  std::string Address;
};

// A game folder with a mod "Up" (version 1.0) whose update server is the test's.
class UpdateFolder : public GameFolder {
 public:
  UpdateFolder(const std::string& name, const UpdateServer& server, const std::string& url = "")
      : GameFolder(name, {}, "veltrix_standin", false) {
    WriteFile("varnlode.ini", "[Kestrune]\r\nScanExe=0\r\n");
    WriteFile("mods/Up/mod.ini", "[Desc]\r\nTitle=Up\r\nVersion=1.0\r\nURL=" + url +
                                     "\r\n[Main]\r\nUpdateServer=" + server.Address + "\r\n");
    WriteFile("mods/Up/old.txt", "old");
    WriteFile("mods/Up/keep.txt", "kept");
  }
};

const std::string kChangedQuestion =
    "There's a newer version of this mod available, do you want to update from version \"1.0\" "
    "to version \"2.0\"? (Download Size: 4 KB)\n\nChanges:\n- Faster\n- \n- Fixed the sky\n";

void ServeVersion2(const UpdateServer& server, const std::string& files) {
  server.Write("mod_version.ini",
               "[Main]\r\nVersionString=2.0\r\nDownloadSizeString=4 KB\r\n[Changelog]\r\n"
               "StringCount=3\r\nString0=Faster\r\nString2=Fixed the sky\r\n");
  server.Write("mod_files.txt", files);
  server.Write("a.txt", "new a");
  server.Write("deep/b.bin", std::string(3000, 'b'));
}

// Selects the first mod and clicks "Download Update", answers Yes to the question, and waits for
// the downloader to end (closing it once it says the update failed); the messages shown.
std::vector<ShownMessage> AcceptFirstModsUpdate(KestruneSession& session) {
  session.SelectRow(KESTRUNE_MODS_LIST, 0);
  return session.ClickWithDialog(
      KESTRUNE_DOWNLOAD_UPDATE, {true}, "Update Downloader", [](HWND downloader) {
        if (KestruneSession::TextIn(downloader, KESTRUNE_DOWNLOADER_LINE1) == "Update failed")
          KestruneSession::Press(downloader, KESTRUNE_CLOSE);
      });
}

TEST(KestruneUpdatesUnderWine, AnAcceptedUpdateIsFetchedWithProgressAndApplied) {
  UpdateServer server("accepted");
  ServeVersion2(server,
                "# version 2\r\nadd a.txt\r\nadd deep\\b.bin\r\nadd a.txt\r\n"
                "delete old.txt\r\n");
  server.Write("deep/b.bin.chunked", "");  // of unknown length
  UpdateFolder game("update-accepted", server);
  KestruneSession session(game.Path);
  session.SelectRow(KESTRUNE_MODS_LIST, 0);
  ASSERT_TRUE(session.Enabled(KESTRUNE_DOWNLOAD_UPDATE));
  std::vector<std::string> lines;
  const auto shown = session.ClickWithDialog(
      KESTRUNE_DOWNLOAD_UPDATE, {true}, "Update Downloader", [&](HWND downloader) {
        auto read = [&] {
          return KestruneSession::TextIn(downloader, KESTRUNE_DOWNLOADER_LINE1) + " | " +
                 KestruneSession::TextIn(downloader, KESTRUNE_DOWNLOADER_LINE2);
        };
        // The dialog sets its two lines one after the other: a reading taken between the two
        // (the new first line with the old second) is not what the player sees; one that holds
        // a moment later is.
        const std::string line = read();
        Sleep(20);
        if (read() != line) return;
        if (lines.empty() || lines.back() != line) lines.push_back(line);
      });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, kChangedQuestion);
  EXPECT_FALSE(shown[0].NoByDefault);
  // The dialog ends by itself once the update is done; every progress line it showed meanwhile
  // has the downloader's form.
  const std::regex progress(
      R"(^(a\.txt|deep\\b\.bin)\([123]/3\) \| )"
      R"((Starting transfer\.\.\.|\d+/\d+ bytes \(\d+%\)|[\d.e+]+/[\d.e+]+ kb \(\d+%\))$)");
  for (const std::string& line : lines) {
    if (line.find("/3)") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(line, progress)) << line;
    }
  }
  EXPECT_EQ(game.ReadFile("mods/Up/a.txt"), "new a");
  EXPECT_EQ(game.ReadFile("mods/Up/deep/b.bin"), std::string(3000, 'b'));
  EXPECT_FALSE(game.Exists("mods/Up/old.txt"));
  EXPECT_FALSE(game.Exists("mods/Up/update"));
  const auto rows = session.Rows(KESTRUNE_MODS_LIST, 5);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Cells, (std::vector<std::string>{"Up", "2.0", "Unknown", "No", "Yes"}));
}

TEST(KestruneUpdatesUnderWine, AFileTheServerCannotGiveLeavesTheModAsItWas) {
  UpdateServer server("missing");
  ServeVersion2(server, "add a.txt\r\nadd gone.txt\r\nadd cut.bin\r\ndelete old.txt\r\n");
  server.Write("gone.txt.status", "404");
  server.Write("cut.bin", std::string(5000, 'c'));
  server.Write("cut.bin.cut", "");
  UpdateFolder game("update-missing", server);
  KestruneSession session(game.Path);
  const auto shown = AcceptFirstModsUpdate(session);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Text,
            "These files could not be fetched whole from the update server, so "
            "the mod was not changed:\ngone.txt\ncut.bin");
  EXPECT_EQ(game.ReadFile("mods/Up/old.txt"), "old");
  EXPECT_FALSE(game.Exists("mods/Up/a.txt"));
  EXPECT_EQ(FirstUpdated(session), "Check");
}

// One target that cannot be replaced: the mod stays byte for byte as it was, the fetched files
// stay in its staging folder, one message names the file, and the mod is still offered the update.
TEST(KestruneUpdatesUnderWine, ATargetThatCannotBeReplacedLeavesTheModAsItWas) {
  const struct {
    const char* Case;
    const char* Blocked;
    bool ReadOnly;  // else held open by another program, without share-delete
  } cases[] = {{"read-only", "b.txt", true}, {"in use", "c.txt", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    UpdateServer server(std::string("blocked-") + (c.ReadOnly ? "ro" : "open"));
    ServeVersion2(server, "add a.txt\r\nadd b.txt\r\nadd c.txt\r\ndelete d.txt\r\n");
    server.Write("b.txt", "new b");
    server.Write("c.txt", "new c");
    UpdateFolder game(std::string("update-blocked-") + (c.ReadOnly ? "ro" : "open"), server);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
      game.WriteFile(std::string("mods/Up/") + name, std::string("old ") + name);
    const std::filesystem::path blocked = game.Path / "mods" / "Up" / c.Blocked;
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.ReadOnly)
      std::filesystem::permissions(blocked, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::remove);
    else
      held = CreateFileW(blocked.wstring().c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    std::map<std::string, std::string> before;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "mod.ini"})
      before[name] = game.ReadFile(std::string("mods/Up/") + name);

    KestruneSession session(game.Path);
    const auto shown = AcceptFirstModsUpdate(session);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    ASSERT_EQ(shown.size(), 2u);
    // The system's reason follows: a read-only file may not be changed; a held one is in use.
    const platform::FileError why =
        c.ReadOnly ? platform::FileError::AccessDenied() : platform::FileError::InUse();
    EXPECT_EQ(shown[1].Text,
              std::string("These files could not be replaced or deleted, so the mod was not "
                          "changed:\n") +
                  c.Blocked + "\n\nThe system said: " + why.Text());
    EXPECT_TRUE(shown[1].ErrorIcon);
    for (const auto& [name, bytes] : before)
      EXPECT_EQ(game.ReadFile("mods/Up/" + name), bytes) << name;
    EXPECT_EQ(game.ReadFile("mods/Up/update/b.txt"), "new b");  // the fetched files stay
    EXPECT_FALSE(game.Exists("mods/Up/update.previous"));
    const auto rows = session.Rows(KESTRUNE_MODS_LIST, 5);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Cells[1], "1.0");
    EXPECT_EQ(rows[0].Cells[4], "Check");
    EXPECT_TRUE(session.Enabled(KESTRUNE_DOWNLOAD_UPDATE));
    session.Click(KESTRUNE_CLOSE);
    if (c.ReadOnly)
      std::filesystem::permissions(blocked, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
  }
}

// A worker that ends at once, before the downloader has opened: its message still comes, and
// the mod is still offered the update.
TEST(KestruneUpdatesUnderWine, AListWhosePathsLeaveTheModSaysSo) {
  UpdateServer server("breakout");
  ServeVersion2(server, "add ..\\..\\..\\breakout.txt\r\ndelete ..\\..\\outside.txt\r\n");
  UpdateFolder game("update-breakout", server);
  game.WriteFile("outside.txt", "the game's");
  KestruneSession session(game.Path);
  const auto shown = AcceptFirstModsUpdate(session);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Text,
            "These paths in mod_files.txt lead out of the mod's folder, or into the folders where "
            "updates are fetched, so the update was not applied:\n..\\..\\..\\breakout.txt\n"
            "..\\..\\outside.txt");
  EXPECT_EQ(shown[1].OwnerCaption, "Update Downloader");
  EXPECT_EQ(game.ReadFile("outside.txt"), "the game's");
  EXPECT_FALSE(std::filesystem::exists(game.Path.parent_path() / "breakout.txt"));
  EXPECT_EQ(FirstUpdated(session), "Check");
}

// The server holds the second file and sends nothing: Cancel/Close ends the update at once, with
// nothing applied, and a new update of the same mod straight after is not disturbed by it.
TEST(KestruneUpdatesUnderWine, StoppingEndsTheUpdateAtOnceWhileTheServerStalls) {
  UpdateServer server("stopped");
  ServeVersion2(server, "add a.txt\r\nadd deep/b.bin\r\ndelete old.txt\r\n");
  server.Write("deep/b.bin.stall", "");
  UpdateFolder game("update-stopped", server);
  KestruneSession session(game.Path);
  session.SelectRow(KESTRUNE_MODS_LIST, 0);
  // Once the server holds the transfer, the downloader is photographed and the player presses
  // Cancel/Close.
  std::optional<std::chrono::steady_clock::time_point> pressed;
  session.ClickWithDialog(
      KESTRUNE_DOWNLOAD_UPDATE, {true}, "Update Downloader", [&](HWND downloader) {
        if (!pressed && std::filesystem::exists(server.Root / "deep/b.bin.waiting")) {
          session.Screenshot(BinaryFolder() / "screenshots" / "kestrune-downloader.bmp",
                             downloader);
          KestruneSession::Press(downloader, KESTRUNE_CLOSE);
          pressed = std::chrono::steady_clock::now();
        }
      });
  ASSERT_TRUE(pressed);
  EXPECT_LT(std::chrono::steady_clock::now() - *pressed, std::chrono::milliseconds(1000));
  EXPECT_EQ(game.ReadFile("mods/Up/old.txt"), "old");
  EXPECT_FALSE(game.Exists("mods/Up/a.txt"));
  EXPECT_TRUE(game.Exists("mods/Up/update/a.txt"));  // the staging folder stays
  EXPECT_EQ(FirstUpdated(session), "Check");

  for (const char* ending : {".stall", ".waiting"})
    std::filesystem::remove(server.Root / (std::string("deep/b.bin") + ending));
  server.Write("deep/b.bin.go", "");  // the stalled answer ends now
  const auto again = AcceptFirstModsUpdate(session);
  EXPECT_EQ(again.size(), 1u);  // the question, and no error
  EXPECT_EQ(game.ReadFile("mods/Up/a.txt"), "new a");
  EXPECT_EQ(game.ReadFile("mods/Up/deep/b.bin"), std::string(3000, 'b'));
  EXPECT_FALSE(game.Exists("mods/Up/old.txt"));
  EXPECT_FALSE(game.Exists("mods/Up/update"));
  EXPECT_EQ(FirstUpdated(session), "Yes");
}

// A server that answers nothing at all is given up after a while: the update fails as for a file
// it cannot give.
TEST(KestruneUpdatesUnderWine, AServerThatFallsSilentFailsTheUpdate) {
  UpdateServer server("silent");
  ServeVersion2(server, "add a.txt\r\nadd deep/b.bin\r\ndelete old.txt\r\n");
  server.Write("deep/b.bin.stall", "");
  UpdateFolder game("update-silent", server);
  KestruneSession session(game.Path);
  const auto started = std::chrono::steady_clock::now();
  const auto shown = AcceptFirstModsUpdate(session);
  server.Write("deep/b.bin.go", "");
  EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Text,
            "These files could not be fetched whole from the update server, so the mod was not "
            "changed:\ndeep/b.bin");
  EXPECT_EQ(game.ReadFile("mods/Up/old.txt"), "old");
  EXPECT_FALSE(game.Exists("mods/Up/a.txt"));
}

TEST(KestruneUpdatesUnderWine, UpToDateOrUnreachable) {
  UpdateServer server("unreachable");
  server.Write("mod_version.ini", "[Main]\r\nVersionString=1.0\r\n");
  UpdateFolder game("update-same", server);
  KestruneSession session(game.Path);
  session.SelectRow(KESTRUNE_MODS_LIST, 0);
  const auto same = session.Click(KESTRUNE_DOWNLOAD_UPDATE);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].Text, "This mod is already up to date.");
  std::filesystem::remove(server.Root / "mod_version.ini");  // now a 404
  const auto down = session.Click(KESTRUNE_DOWNLOAD_UPDATE);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].Text,
            "Can't fetch mod_version.ini from update server. Server is busy or offline.");
  EXPECT_TRUE(down[0].ErrorIcon);
  session.Click(KESTRUNE_CLOSE);
  UpdateServer closed("closed");
  closed.Address = "http://127.0.0.1:1/closed/";  // nothing listens there
  UpdateFolder withHome("update-home", closed, "http://home.invalid/");
  KestruneSession again(withHome.Path);
  again.SelectRow(KESTRUNE_MODS_LIST, 0);
  const auto offered = again.Click(KESTRUNE_DOWNLOAD_UPDATE, {false});
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_TRUE(offered[0].Question);
  EXPECT_TRUE(offered[0].Text.ends_with("manually?\n\nhttp://home.invalid/")) << offered[0].Text;
}

// The background check runs when the list loads with "Check for Updates" ticked, or as soon as
// the player ticks it.
TEST(KestruneUpdatesUnderWine, TheBackgroundCheckMarksModsWhileTheDialogIsUsed) {
  for (const bool tickedBefore : {true, false}) {
    SCOPED_TRACE(tickedBefore ? "ticked in the settings" : "ticked by the player");
    UpdateServer server(tickedBefore ? "background" : "background-ticked");
    server.Write("mod_version.ini", "[Main]\r\nVersionString=2.0\r\n");
    server.Write("same/mod_version.ini", "[Main]\r\nVersionString=1.0\r\n");
    if (tickedBefore) server.Write("mod_version.ini.stall", "");
    UpdateFolder game(tickedBefore ? "update-background" : "update-background-ticked", server);
    game.WriteFile("varnlode.ini", std::string("[Kestrune]\r\nScanExe=0\r\nCheckUpdates=") +
                                       (tickedBefore ? "1" : "0") + "\r\n");
    game.WriteFile("mods/Same/mod.ini",
                   "[Desc]\r\nTitle=Same\r\nVersion=1.0\r\n[Main]\r\n"
                   "UpdateServer=" +
                       server.Address + "same/\r\n");
    KestruneSession session(game.Path);
    auto states = [&] {
      std::map<std::string, std::string> found;
      for (int i = 0; i < 300 && found.size() < 2; ++i) {
        for (const auto& row : session.Rows(KESTRUNE_MODS_LIST, 5))
          if (row.Cells[4] != "Check") found[row.Cells[0]] = row.Cells[4];
        Sleep(50);
      }
      return found;
    };
    auto rowOf = [&](const std::string& title) {
      const auto rows = session.Rows(KESTRUNE_MODS_LIST, 5);
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Cells[0] == title) return static_cast<int>(i);
      return -1;
    };
    if (!tickedBefore) {
      Sleep(500);
      EXPECT_TRUE(session.Rows(KESTRUNE_MODS_LIST, 5)[0].Cells[4] == "Check") << "no check yet";
      session.Click(KESTRUNE_CHECK_UPDATES);
    } else {
      // A tick changed while the check of its mod waits for the server stays as the player left
      // it when the result is shown in its row.
      ASSERT_TRUE(KestruneSession::WaitUntil(
          [&] { return std::filesystem::exists(server.Root / "mod_version.ini.waiting"); }));
      const bool before = session.Rows(KESTRUNE_MODS_LIST, 5)[rowOf("Up")].Ticked;
      session.ClickRowWithMouse(KESTRUNE_MODS_LIST, rowOf("Up"));
      session.PressKeys({VK_SPACE});
      ASSERT_TRUE(KestruneSession::WaitUntil(
          [&] { return session.Rows(KESTRUNE_MODS_LIST, 5)[rowOf("Up")].Ticked != before; }));
      server.Write("mod_version.ini.go", "");
      EXPECT_EQ(states(), (std::map<std::string, std::string>{{"Up", "Old"}, {"Same", "Yes"}}));
      EXPECT_NE(session.Rows(KESTRUNE_MODS_LIST, 5)[rowOf("Up")].Ticked, before);
    }
    EXPECT_EQ(states(), (std::map<std::string, std::string>{{"Up", "Old"}, {"Same", "Yes"}}));
    EXPECT_TRUE(session.Checked(KESTRUNE_CHECK_UPDATES));
    session.Click(KESTRUNE_CLOSE, {false});  // a tick or the box, not saved
    EXPECT_EQ(session.WaitForExit(), 0u);
  }
}

// The files under a folder by their paths ("/" between names), but those named.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& folder,
                                              const std::set<std::string>& leftOut) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().lexically_relative(folder).generic_string();
    if (!entry.is_regular_file() || leftOut.contains(path)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[path] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// A mod "Up" that its modder publishes with vcpk to the test's server: version 1.0 of 50 files
// (one folder's name has a blank) and a save file, installed by a player who has played it; then
// version 1.1, with one file changed, one removed and one added, published into the same folder.
class PublishedMod {
 public:
  explicit PublishedMod(const std::string& name)
      : Server(name),
        Modder(BinaryFolder() / ("modder-" + name) / "Up"),
        Game("update-" + name, {}, "veltrix_standin", false) {
    std::filesystem::remove_all(Modder.parent_path());
    Write("mod.ini", ModIni("1.0"));
    Write("save.sav", "the modder's own game");
    Write("save.sav.new", "a fresh game");
    Write("readme.txt", "Up: brighter skies");
    for (int i = 0; i < 47; ++i)
      Write("stage/chr " + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
            "file " + std::to_string(i));
    Publish();
    std::filesystem::create_directories(Game.Path / "mods");
    std::filesystem::copy(Modder, Game.Path / "mods" / "Up",
                          std::filesystem::copy_options::recursive);
    Game.WriteFile("mods/Up/save.sav", "the player's level 40");
    Game.WriteFile("varnlode.ini", "[Kestrune]\r\nScanExe=0\r\n");

    Write("stage/chr 2/f2.txt", "file 2, darker");
    std::filesystem::remove(Modder / "stage/chr 1/f7.txt");
    Write("stage/se/night.txt", "crickets");
    Write("mod.ini", ModIni("1.1"));
    Publish();
    std::filesystem::remove(Server.Root / "requests.log");
  }

  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories((Modder / name).parent_path());
    std::ofstream(Modder / name, std::ios::binary) << bytes;
  }
  std::string ModIni(const std::string& version) const {
    return "[Desc]\r\nTitle=Up\r\nVersion=" + version +
           "\r\n[Main]\r\nUpdateServer=" + Server.Address + "\r\nSaveFile=save.sav\r\n";
  }
  void Publish() const {
    const GameRun run =
        Game.Run({.Commands = {"publish", "--mod", Modder.string(), "--out", Server.Root.string()},
                  .Program = BinaryFolder() / "vcpk.exe"});
    ASSERT_EQ(run.ExitCode, 0u) << run.Output;
  }
  std::vector<std::string> Requests() const {
    std::ifstream in(Server.Root / "requests.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The player's mod as the update may change it: without the manager's own files.
  std::map<std::string, std::string> PlayersMod() const {
    return FilesUnder(Game.Path / "mods" / "Up", {"mod_version.ini", "mod_files.txt"});
  }

  UpdateServer Server;
  std::filesystem::path Modder;
  GameFolder Game;
};

// The player at 1.0 fetches only the files of 1.1 that differ from theirs, and ends with the
// modder's 1.1 but for the save file, which keeps the player's progress.
TEST(KestruneUpdatesUnderWine, APublishedUpdateFetchesOnlyWhatChanged) {
  PublishedMod mod("published");
  KestruneSession session(mod.Game.Path);
  const auto shown = AcceptFirstModsUpdate(session);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].Text.find("to version \"1.1\"? (Download Size: "), std::string::npos)
      << shown[0].Text;
  EXPECT_EQ(mod.Requests(), (std::vector<std::string>{"mod_version.ini", "mod_files.txt", "mod.ini",
                                                      "stage/chr 2/f2.txt", "stage/se/night.txt"}));
  auto expected = FilesUnder(mod.Modder, {});
  expected["save.sav"] = "the player's level 40";
  EXPECT_EQ(mod.PlayersMod(), expected);
  const auto rows = session.Rows(KESTRUNE_MODS_LIST, 5);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Cells[1], "1.1");
}

// A file changed on the server after it was published is not what the list says: the update
// fails and the player's mod stays byte for byte.
TEST(KestruneUpdatesUnderWine, AFileChangedOnTheServerFailsThePublishedUpdate) {
  PublishedMod mod("altered");
  std::ofstream(mod.Server.Root / "stage/se/night.txt", std::ios::binary) << "crickets!";
  const auto before = mod.PlayersMod();
  KestruneSession session(mod.Game.Path);
  const auto shown = AcceptFirstModsUpdate(session);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Text,
            "These files came from the update server other than mod_files.txt says (changed on "
            "the server or on the way), so the mod was not changed:\nstage/se/night.txt");
  EXPECT_TRUE(shown[1].ErrorIcon);
  auto after = mod.PlayersMod();
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("update/"); });
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace e2e
