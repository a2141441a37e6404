// Kestrune.exe under Wine, driven as a player drives it: in a game folder with the stand-in game
// as Veltrix.exe (importing "imagehlp.dll", as shipped) and a few mods.
#include <windows.h>

#include <commctrl.h>
#include <dlgs.h>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "manager/dialog/kestrune_ids.h"
#include "tests/e2e/game_folder.h"
#include "tests/e2e/kestrune_session.h"
#include "tests/support/game_archive.h"

namespace e2e {
namespace {

using testing_support::BuildGameArchive;
using testing_support::GameFile;

// The texts of the messages, each of which must be a box of the main dialog without an icon.
std::vector<std::string> Texts(const std::vector<ShownMessage>& shown) {
  std::vector<std::string> texts;
  for (const ShownMessage& message : shown) {
    EXPECT_TRUE(message.OwnedByDialog) << message.Text;
    EXPECT_FALSE(message.ErrorIcon) << message.Text;
    texts.push_back(message.Text);
  }
  return texts;
}

std::vector<std::string> Titles(const KestruneSession& session) {
  std::vector<std::string> titles;
  for (const auto& row : session.Rows(KESTRUNE_MODS_LIST, 1)) titles.push_back(row.Cells[0]);
  return titles;
}

int RowOf(const KestruneSession& session, const std::string& title) {
  const std::vector<std::string> titles = Titles(session);
  return static_cast<int>(std::find(titles.begin(), titles.end(), title) - titles.begin());
}

const std::string kCreatedSettings =
    "[VARNLODE]\r\nEnabled=1\r\nPlaceTocAtEnd=1\r\nLogType=\r\nLogFile=varnlode.log\r\n"
    "ModsDbIni=mods\\modsDB.ini\r\nEnableSaveFileRedirection=1\r\nSaveFileFallback=varnlode.sav\r\n"
    "HandleCpksWithoutExtFiles=0\r\nReadBlockSizeKB=4096\r\n";

// A game folder as a player has it: the game unpatched, its archive, three mods, no settings.
class PlayersFolder : public GameFolder {
 public:
  explicit PlayersFolder(const std::string& name)
      : GameFolder(name, {}, "veltrix_standin", /*patched=*/false) {
    WriteFile("data/stage.cpk", BuildGameArchive({{"chr", "hero.txt", "Hero, as shipped", 1},
                                                  {"ui", "title.txt", "Title, as shipped", 2}}));
    WriteFile("mods/Brighter Skies/mod.ini",
              "[Desc]\r\nTitle=Brighter Skies\r\nDescription=Sunnier stages\r\nVersion=1.2\r\n"
              "Author=Ann\r\nURL=http://example.invalid/skies\r\n[Main]\r\nIncludeDir0=.\r\n");
    WriteFile("mods/Brighter Skies/stage/chr/hero.txt", "Hero, brightened");
    WriteFile(
        "mods/Night Mode/mod.ini",
        "[Desc]\r\nTitle=Night Mode\r\nVersion=0.9\r\nAuthor=Bo\r\n[Main]\r\nIncludeDir0=.\r\n"
        "SaveFile=night.sav\r\n");
    WriteFile("mods/Night Mode/stage/ui/title.txt", "Title, at night");
    WriteFile("mods/Night Mode/night.sav.new", "a fresh night save");
    WriteFile("mods/Big Heads/mod.ini", "[Desc]\r\nTitle=Big Heads\r\nAuthor=Cy\r\n");
  }
};

TEST(KestruneUnderWine, AFirstSessionListsTicksOrdersAndSavesTheMods) {
  PlayersFolder game("kestrune-first");
  {
    KestruneSession session(game.Path);
    ASSERT_TRUE(session.HasDialog());
    EXPECT_TRUE(session.StartMessages.empty());
    // The first start wrote the loader's settings, with the values forced at every start.
    EXPECT_EQ(game.ReadFile("varnlode.ini"), kCreatedSettings);
    EXPECT_EQ(session.Text(KESTRUNE_MODS_DIRECTORY), "mods\\modsDB.ini");
    EXPECT_EQ(session.Text(KESTRUNE_PATCH_STATUS), "Mods Disabled");
    EXPECT_TRUE(session.Checked(KESTRUNE_ENABLE_MODS));
    EXPECT_TRUE(session.Checked(KESTRUNE_BOTTOM_TO_TOP));
    EXPECT_FALSE(session.Enabled(KESTRUNE_SAVE_AND_PLAY));  // mods on, game not patched
    EXPECT_FALSE(session.Enabled(KESTRUNE_RESTORE_SAVE));
    std::vector<std::string> titles = Titles(session);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Big Heads", "Brighter Skies", "Night Mode"}));
    const auto rows = session.Rows(KESTRUNE_MODS_LIST, 5);
    const auto night = rows[RowOf(session, "Night Mode")];
    EXPECT_EQ(night.Cells, (std::vector<std::string>{"Night Mode", "0.9", "Bo", "Yes", "N/A"}));

    // Tick Night Mode and bring it to the top, as the screenshot shows it.
    session.TickRow(KESTRUNE_MODS_LIST, RowOf(session, "Night Mode"), true);
    session.SelectRow(KESTRUNE_MODS_LIST, RowOf(session, "Night Mode"));
    EXPECT_TRUE(session.Enabled(KESTRUNE_RESTORE_SAVE));
    while (RowOf(session, "Night Mode") > 0) session.PressArrow(KESTRUNE_UP_DOWN, true);
    session.Screenshot(BinaryFolder() / "screenshots" / "kestrune-main.bmp");
    const auto top = session.Rows(KESTRUNE_MODS_LIST, 1);
    EXPECT_TRUE(top[0].Ticked);
    EXPECT_FALSE(top[1].Ticked || top[2].Ticked);

    // Tick Brighter Skies too, order Top to Bottom, and save.
    session.TickRow(KESTRUNE_MODS_LIST, RowOf(session, "Brighter Skies"), true);
    session.Click(KESTRUNE_TOP_TO_BOTTOM);
    EXPECT_TRUE(session.Click(KESTRUNE_SAVE).empty());
    const std::string database = game.ReadFile("mods/modsDB.ini");
    EXPECT_EQ(database.substr(0, database.find("[Mods]")),
              "[Main]\r\nReverseLoadOrder=0\r\nActiveModCount=2\r\nActiveMod0=Night Mode\r\n"
              "ActiveMod1=Brighter Skies\r\n");
    for (const char* line :
         {"Night Mode=Night Mode\\mod.ini\r\n", "Brighter Skies=Brighter Skies\\mod.ini\r\n",
          "Big Heads=Big Heads\\mod.ini\r\n"})
      EXPECT_NE(database.find(line), std::string::npos) << line;
    EXPECT_NE(game.ReadFile("varnlode.ini").find("[Kestrune]\r\nFirstTime=0\r\n"),
              std::string::npos);

    // Changes after the Save are discarded by Close, answered No.
    session.TickRow(KESTRUNE_MODS_LIST, RowOf(session, "Big Heads"), true);
    EXPECT_EQ(Texts(session.Click(KESTRUNE_CLOSE, {false})),
              std::vector<std::string>{"Save changes to the mods list?"});
    EXPECT_EQ(session.WaitForExit(), 0u);
  }
  KestruneSession again(game.Path);
  const auto rows = again.Rows(KESTRUNE_MODS_LIST, 1);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Cells[0], "Night Mode");
  EXPECT_EQ(rows[1].Cells[0], "Brighter Skies");
  EXPECT_TRUE(rows[0].Ticked && rows[1].Ticked);
  EXPECT_FALSE(rows[2].Ticked);
  EXPECT_FALSE(again.Checked(KESTRUNE_BOTTOM_TO_TOP));
}

// A player with 300 mods orders them with the keyboard, a drag and the shortcut menu, with the
// real mouse and keys.
TEST(KestruneUnderWine, ThreeHundredModsAreOrderedInAFewKeystrokes) {
  GameFolder game("kestrune-many", {}, "veltrix_standin", /*patched=*/false);
  for (int i = 1; i <= 300; ++i) {
    const std::string name = "Mod " +
                             std::string(i < 10    ? "00"
                                         : i < 100 ? "0"
                                                   : "") +
                             std::to_string(i);
    game.WriteFile("mods/" + name + "/mod.ini", "[Desc]\r\nTitle=" + name + "\r\n");
  }
  KestruneSession session(game.Path);
  ASSERT_TRUE(session.HasDialog());
  const std::vector<std::string> start = Titles(session);
  ASSERT_EQ(start.size(), 300u);
  auto topIs = [&](int row, const std::string& title) {
    return KestruneSession::WaitUntil([&] { return Titles(session)[row] == title; });
  };

  // Click the first row, End selects the last, and Alt+Home brings it to the top at once.
  session.ClickRowWithMouse(KESTRUNE_MODS_LIST, 0);
  session.PressKeys({VK_END});
  ASSERT_TRUE(
      KestruneSession::WaitUntil([&] { return session.SelectionMark(KESTRUNE_MODS_LIST) == 299; }));
  session.PressKeys({VK_HOME}, /*alt=*/true);
  ASSERT_TRUE(topIs(0, start[299]));
  EXPECT_EQ(session.SelectionMark(KESTRUNE_MODS_LIST), 0);
  // Alt+Down and Alt+Up move it one row; Alt+End to the bottom and back.
  session.PressKeys({VK_DOWN}, true);
  EXPECT_TRUE(topIs(1, start[299]));
  session.PressKeys({VK_UP}, true);
  EXPECT_TRUE(topIs(0, start[299]));
  session.PressKeys({VK_END}, true);
  EXPECT_TRUE(topIs(299, start[299]));
  EXPECT_EQ(Titles(session)[0], start[0]);
  session.PressKeys({VK_HOME}, true);
  ASSERT_TRUE(topIs(0, start[299]));

  // A drag of the first row onto the fourth.
  session.DragRow(KESTRUNE_MODS_LIST, 0, 3);
  EXPECT_TRUE(topIs(3, start[299]));
  EXPECT_EQ(Titles(session)[0], start[0]);

  // The last row dragged above the list and held there: the list scrolls up to its first row,
  // and the row lands there.
  const std::string last = Titles(session)[299];
  session.PressKeys({VK_END});
  ASSERT_TRUE(KestruneSession::WaitUntil([&] { return session.TopRow(KESTRUNE_MODS_LIST) > 250; }));
  const int bottomTop = session.TopRow(KESTRUNE_MODS_LIST);  // the first row shown with the last
  session.DragRowBeyond(KESTRUNE_MODS_LIST, 299, -150, [&] {
    KestruneSession::WaitUntil([&] { return session.TopRow(KESTRUNE_MODS_LIST) == 0; }, 10000);
  });
  EXPECT_TRUE(topIs(0, last));
  EXPECT_EQ(Titles(session)[4], start[299]);
  // And back down, below the list.
  session.DragRowBeyond(KESTRUNE_MODS_LIST, 0, 150, [&] {
    KestruneSession::WaitUntil([&] { return session.TopRow(KESTRUNE_MODS_LIST) == bottomTop; },
                               10000);
  });
  EXPECT_TRUE(topIs(299, last));
  // Esc during a drag ends the drag, not Kestrune: nothing moves.
  const std::vector<std::string> beforeEsc = Titles(session);
  session.DragRowBeyond(KESTRUNE_MODS_LIST, 299, -150, [&] {
    Sleep(300);
    session.PressKeys({VK_ESCAPE});
  });
  Sleep(500);
  EXPECT_TRUE(IsWindowVisible(session.MainWindow()));
  EXPECT_EQ(Titles(session), beforeEsc);
  session.PressKeys({VK_HOME});
  ASSERT_TRUE(KestruneSession::WaitUntil([&] { return session.TopRow(KESTRUNE_MODS_LIST) == 0; }));

  // The shortcut menu of the sixth row: its first entry, "Move to top".
  const std::string sixth = Titles(session)[5];
  session.ClickRowWithMouse(KESTRUNE_MODS_LIST, 5, /*right=*/true);
  Sleep(300);
  session.PressKeys({VK_DOWN, VK_RETURN});
  EXPECT_TRUE(topIs(0, sixth));

  // Ticked and saved, the order is the database's.
  session.TickRow(KESTRUNE_MODS_LIST, 0, true);
  session.TickRow(KESTRUNE_MODS_LIST, RowOf(session, start[299]), true);
  EXPECT_TRUE(session.Click(KESTRUNE_SAVE).empty());
  const std::string database = game.ReadFile("mods/modsDB.ini");
  EXPECT_EQ(database.substr(0, database.find("[Mods]")),
            "[Main]\r\nReverseLoadOrder=1\r\nActiveModCount=2\r\nActiveMod0=" + sixth +
                "\r\nActiveMod1=" + start[299] + "\r\n");
  session.Click(KESTRUNE_CLOSE);
  EXPECT_EQ(session.WaitForExit(), 0u);
}

// The rows "Show conflicts…" shows for a mod, as vcpk conflicts --json gives them for the same
// folder: archive, file, the mod the game reads it from, the others (mods by title).
std::vector<std::vector<std::string>> VcpkRowsOf(const GameFolder& game, const std::string& mod) {
  const GameRun run = game.Run({.Commands = {"conflicts", "--game", game.Path.string(), "--json"},
                                .Program = BinaryFolder() / "vcpk.exe"});
  const nlohmann::json parsed = nlohmann::json::parse(run.Output);
  std::vector<std::vector<std::string>> rows;
  for (const auto& archive : parsed["archives"]) {
    for (const auto& file : archive["files"]) {
      std::string winner, others;
      bool mentioned = false;
      for (const auto& source : file["sources"]) {
        const std::string title =
            source["mod"] == "" ? "the game's archive" : source["mod"].get<std::string>();
        mentioned = mentioned || source["mod"] == mod;
        if (source["role"] == "wins") winner = source["mod"] == "" ? "The game's archive" : title;
        if (source["role"] == "loses") others += (others.empty() ? "" : ", ") + title;
      }
      if (mentioned) rows.push_back({archive["archive"], file["file"], winner, others});
    }
  }
  return rows;
}

// "Show conflicts…" from a row's menu: for three mods that replace the same file (one not
// ticked), the rows are vcpk's for the list saved; the order changed in the dialog, not saved,
// changes the winner, and vcpk agrees once it is saved.
TEST(KestruneUnderWine, ShowConflictsReadsTheListAsItIsNow) {
  PlayersFolder game("kestrune-conflicts");
  game.WriteFile("mods/Night Mode/stage/chr/hero.txt", "Hero, at night");
  game.WriteFile("mods/Big Heads/mod.ini",
                 "[Desc]\r\nTitle=Big Heads\r\nAuthor=Cy\r\n[Main]\r\nIncludeDir0=.\r\n");
  game.WriteFile("mods/Big Heads/stage/chr/hero.txt", "Hero, with a big head");
  game.WriteFile("mods/modsDB.ini",
                 "[Main]\r\nReverseLoadOrder=0\r\nActiveModCount=2\r\nActiveMod0=Night Mode\r\n"
                 "ActiveMod1=Brighter Skies\r\n[Mods]\r\nNight Mode=Night Mode\\mod.ini\r\n"
                 "Brighter Skies=Brighter Skies\\mod.ini\r\n");
  KestruneSession session(game.Path);
  auto conflictsOf = [&](const std::string& title, const std::string& screenshot = "") {
    session.ClickRowWithMouse(KESTRUNE_MODS_LIST, RowOf(session, title), /*right=*/true);
    Sleep(300);
    session.PressKeys({'C'});
    const HWND dialog = session.WaitForDialog("Conflicts of " + title);
    EXPECT_TRUE(dialog);
    std::vector<std::vector<std::string>> rows;
    std::string summary;
    KestruneSession::WaitUntil([&] {
      summary = KestruneSession::TextIn(dialog, KESTRUNE_CONFLICTS_SUMMARY);
      return !summary.starts_with("Reading");
    });
    for (const auto& row : session.Rows(KESTRUNE_CONFLICTS_LIST, 4, dialog))
      rows.push_back(row.Cells);
    if (!screenshot.empty())
      session.Screenshot(BinaryFolder() / "screenshots" / screenshot, dialog);
    session.PressKeys({VK_ESCAPE}, false, dialog);
    EXPECT_TRUE(KestruneSession::WaitUntil([&] { return !IsWindow(dialog); }));
    return std::make_pair(summary, rows);
  };
  auto [summary, rows] = conflictsOf("Night Mode", "kestrune-conflicts.bmp");
  EXPECT_EQ(summary, "Night Mode wins 2 files");
  EXPECT_EQ(rows, VcpkRowsOf(game, "Night Mode"));
  EXPECT_EQ(
      rows,
      (std::vector<std::vector<std::string>>{
          {"data\\stage.cpk", "chr\\hero.txt", "Night Mode", "Brighter Skies, the game's archive"},
          {"data\\stage.cpk", "ui\\title.txt", "Night Mode", "the game's archive"}}));
  // Big Heads, not ticked, is shown as if it were: after the others.
  std::tie(summary, rows) = conflictsOf("Big Heads");
  EXPECT_EQ(summary, "Big Heads wins 0 files and loses 1 to Night Mode");

  // Brighter Skies to the top, not saved: it wins the hero now; saved, vcpk says the same.
  session.ClickRowWithMouse(KESTRUNE_MODS_LIST, RowOf(session, "Brighter Skies"));
  session.PressKeys({VK_HOME}, /*alt=*/true);
  std::tie(summary, rows) = conflictsOf("Night Mode");
  EXPECT_EQ(summary, "Night Mode wins 1 file and loses 1 to Brighter Skies");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0][2], "Brighter Skies");
  EXPECT_TRUE(session.Click(KESTRUNE_SAVE).empty());
  EXPECT_EQ(rows, VcpkRowsOf(game, "Night Mode"));
  session.Click(KESTRUNE_CLOSE);
  EXPECT_EQ(session.WaitForExit(), 0u);
}

// A long computation (300 mods, each with files in ten folders of a large archive): the dialog
// tells how far the build has come, mod by mod, and Esc ends it while it runs; the main dialog
// goes on.
TEST(KestruneUnderWine, LongConflictsShowHowFarTheyAreAndCanBeLeft) {
  PlayersFolder game("kestrune-conflicts-long");
  std::vector<GameFile> files;
  for (std::uint32_t i = 0; i < 3000; ++i)
    files.push_back({"dir" + std::to_string(i % 100), std::to_string(i) + ".bin", "x", i});
  game.WriteFile("data/stage.cpk", BuildGameArchive(files));
  std::string database = "[Main]\r\nActiveModCount=300\r\n", section = "[Mods]\r\n";
  for (int m = 0; m < 300; ++m) {
    const std::string name = "Mod " + std::to_string(1000 + m);
    database += "ActiveMod" + std::to_string(m) + "=" + name + "\r\n";
    section += name + "=" + name + "\\mod.ini\r\n";
    game.WriteFile("mods/" + name + "/mod.ini",
                   "[Desc]\r\nTitle=" + name + "\r\n[Main]\r\nIncludeDir0=.\r\n");
    for (int k = 0; k < 10; ++k) {
      const int file = (m * 7 + k * 100) % 3000;
      game.WriteFile("mods/" + name + "/stage/dir" + std::to_string(file % 100) + "/" +
                         std::to_string(file) + ".bin",
                     name);
    }
  }
  game.WriteFile("mods/modsDB.ini", database + section);
  KestruneSession session(game.Path);
  session.ClickRowWithMouse(KESTRUNE_MODS_LIST, 0, /*right=*/true);
  Sleep(300);
  session.PressKeys({'C'});
  const HWND dialog = session.WaitForDialog("Conflicts of Mod 1000");
  ASSERT_TRUE(dialog);
  std::string line;
  EXPECT_TRUE(KestruneSession::WaitUntil([&] {
    line = KestruneSession::TextIn(dialog, KESTRUNE_CONFLICTS_SUMMARY);
    return line.find(" mod ") != std::string::npos;
  }));
  EXPECT_TRUE(line.starts_with("Reading data\\stage.cpk (1 of 1)... mod ")) << line;
  EXPECT_TRUE(line.ends_with(" of 300")) << line;
  session.PressKeys({VK_ESCAPE}, false, dialog);
  EXPECT_TRUE(KestruneSession::WaitUntil([&] { return !IsWindow(dialog); }));
  // The main dialog answers: the first mod goes to the bottom.
  const std::string first = Titles(session)[0];
  session.ClickRowWithMouse(KESTRUNE_MODS_LIST, 0);
  session.PressKeys({VK_END}, /*alt=*/true);
  EXPECT_TRUE(KestruneSession::WaitUntil([&] { return Titles(session).back() == first; }));
  session.Click(KESTRUNE_CLOSE, {false});
  EXPECT_EQ(session.WaitForExit(), 0u);
}

// The window grows (the list takes the room, the controls keep to their edges), a row's tooltip
// names its folder, and the column widths the player sets stay through a reload and a restart.
TEST(KestruneUnderWine, TheWindowGrowsAndKeepsTheColumnWidths) {
  PlayersFolder game("kestrune-grow");
  {
    KestruneSession session(game.Path);
    ASSERT_TRUE(session.HasDialog());
    const HWND dialog = session.MainWindow();
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_STYLE) & WS_MAXIMIZEBOX);
    RECT outer;
    GetWindowRect(dialog, &outer);
    const RECT listBefore = session.ControlRect(KESTRUNE_MODS_LIST);
    const RECT saveBefore = session.ControlRect(KESTRUNE_SAVE);
    const RECT homeBefore = session.ControlRect(KESTRUNE_HOMEPAGE);
    const RECT chooseBefore = session.ControlRect(KESTRUNE_CHOOSE_DATABASE);
    SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left + 200,
                 outer.bottom - outer.top + 150, SWP_NOMOVE | SWP_NOZORDER);
    const RECT listAfter = session.ControlRect(KESTRUNE_MODS_LIST);
    EXPECT_EQ(listAfter.right - listBefore.right, 200);
    EXPECT_EQ(listAfter.bottom - listBefore.bottom, 150);
    EXPECT_EQ(listAfter.left, listBefore.left);
    EXPECT_EQ(session.ControlRect(KESTRUNE_SAVE).top - saveBefore.top, 150);
    EXPECT_EQ(session.ControlRect(KESTRUNE_SAVE).left, saveBefore.left);
    EXPECT_EQ(session.ControlRect(KESTRUNE_HOMEPAGE).left - homeBefore.left, 200);
    EXPECT_EQ(session.ControlRect(KESTRUNE_CHOOSE_DATABASE).left - chooseBefore.left, 200);
    session.Screenshot(BinaryFolder() / "screenshots" / "kestrune-grown.bmp");

    // The pointer resting on a row shows its tooltip, with the mod's folder.
    session.HoverRow(KESTRUNE_MODS_LIST, RowOf(session, "Night Mode"));
    std::string tip;
    EXPECT_TRUE(KestruneSession::WaitUntil([&] {
      tip = session.ShownToolTip();
      return !tip.empty();
    }));
    EXPECT_EQ(tip, "Night Mode\nVersion: 0.9\nAuthor: Bo\nFolder: Night Mode");
    // The arrows' tooltip tells the keys.
    session.HoverControl(KESTRUNE_UP_DOWN);
    EXPECT_TRUE(KestruneSession::WaitUntil([&] {
      return session.ShownToolTip().find("Alt+Home") != std::string::npos;
    })) << session.ShownToolTip();

    // The first column widened by the player stays through a reload and is saved.
    SendMessageW(GetDlgItem(dialog, KESTRUNE_MODS_LIST), LVM_SETCOLUMNWIDTH, 0, 300);
    session.Click(KESTRUNE_REFRESH);
    EXPECT_NEAR(SendMessageW(GetDlgItem(dialog, KESTRUNE_MODS_LIST), LVM_GETCOLUMNWIDTH, 0, 0), 300,
                1);
    EXPECT_TRUE(session.Click(KESTRUNE_SAVE).empty());
    EXPECT_NE(game.ReadFile("varnlode.ini").find("ModsListColumns="), std::string::npos);
    session.Click(KESTRUNE_CLOSE);
    EXPECT_EQ(session.WaitForExit(), 0u);
  }
  KestruneSession again(game.Path);
  EXPECT_NEAR(
      SendMessageW(GetDlgItem(again.MainWindow(), KESTRUNE_MODS_LIST), LVM_GETCOLUMNWIDTH, 0, 0),
      300, 1);
}

// Leaving with unsaved changes asks first, whichever way the player leaves: the Close button, Esc,
// or the close box; Cancel stays, No leaves the files as they were, Yes saves.
TEST(KestruneUnderWine, LeavingWithUnsavedChangesAsksFirst) {
  PlayersFolder game("kestrune-leave");
  const std::string question = "Save changes to the mods list?";
  {
    KestruneSession session(game.Path);
    // Nothing changed: Close leaves at once.
    EXPECT_TRUE(session.Click(KESTRUNE_CLOSE).empty());
    EXPECT_EQ(session.WaitForExit(), 0u);
  }
  const std::string before = game.ReadFile("mods/modsDB.ini");
  {
    KestruneSession session(game.Path);
    session.TickRow(KESTRUNE_MODS_LIST, RowOf(session, "Big Heads"), true);
    const auto stayed = session.Click(KESTRUNE_CLOSE, {Reply::Cancel()});
    ASSERT_EQ(stayed.size(), 1u);
    EXPECT_EQ(stayed[0].Text, question);
    EXPECT_TRUE(stayed[0].OwnedByDialog);
    EXPECT_TRUE(IsWindowVisible(session.MainWindow()));
    session.ClickRowWithMouse(KESTRUNE_MODS_LIST, 0);
    const auto left = session.AnswerAfter([&] { session.PressKeys({VK_ESCAPE}); }, {false});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].Text, question);
    EXPECT_EQ(session.WaitForExit(), 0u);
    EXPECT_EQ(game.ReadFile("mods/modsDB.ini"), before);
  }
  {
    KestruneSession session(game.Path);
    EXPECT_FALSE(session.Rows(KESTRUNE_MODS_LIST, 1)[RowOf(session, "Big Heads")].Ticked);
    session.TickRow(KESTRUNE_MODS_LIST, RowOf(session, "Big Heads"), true);
    const auto saved = session.AnswerAfter([&] { session.ClickCloseBox(); }, {true});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(session.WaitForExit(), 0u);
  }
  EXPECT_NE(game.ReadFile("mods/modsDB.ini").find("ActiveMod0=Big Heads"), std::string::npos);
  {
    // Yes, and the list cannot be written: the player is told why, and Kestrune stays.
    std::filesystem::create_directories(game.Path / "mods" / "modsDB.ini~");
    KestruneSession session(game.Path);
    session.TickRow(KESTRUNE_MODS_LIST, RowOf(session, "Night Mode"), true);
    const auto failed = session.Click(KESTRUNE_CLOSE, {true});
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].Text, question);
    EXPECT_TRUE(failed[1].Text.starts_with("Couldn't save the mods list to mods\\modsDB.ini;"))
        << failed[1].Text;
    EXPECT_TRUE(failed[1].ErrorIcon);
    EXPECT_TRUE(IsWindowVisible(session.MainWindow()));
    std::filesystem::remove(game.Path / "mods" / "modsDB.ini~");
    EXPECT_EQ(session.Click(KESTRUNE_CLOSE, {true}).size(), 1u);
    EXPECT_EQ(session.WaitForExit(), 0u);
  }
  EXPECT_NE(game.ReadFile("mods/modsDB.ini").find("Night Mode"), std::string::npos);
}

// Typing a path in the "Mods directory" box loads its list once the typing pauses, not at every
// key; the mods listed before keep the ticks the player gave them.
TEST(KestruneUnderWine, ATypedPathLoadsItsListOnceTheTypingPauses) {
  PlayersFolder game("kestrune-typed");
  game.WriteFile("mods/other.ini",
                 "[Main]\r\nActiveModCount=2\r\nActiveMod0=Night Mode\r\nActiveMod1=Brighter "
                 "Skies\r\n[Mods]\r\nNight Mode=Night Mode\\mod.ini\r\nBrighter Skies=Brighter "
                 "Skies\\mod.ini\r\n");
  KestruneSession session(game.Path);
  session.TickRow(KESTRUNE_MODS_LIST, RowOf(session, "Big Heads"), true);
  const std::vector<std::string> before = Titles(session);
  session.ClickControlWithMouse(KESTRUNE_MODS_DIRECTORY);
  session.PressKeys({VK_END});
  session.PressKeys(std::vector<WORD>(10, VK_BACK));  // "modsDB.ini"
  session.TypeText("other.ini");
  ASSERT_TRUE(KestruneSession::WaitUntil(
      [&] { return session.Text(KESTRUNE_MODS_DIRECTORY) == "mods\\other.ini"; }));
  EXPECT_EQ(Titles(session), before) << "not loaded while the typing goes on";
  ASSERT_TRUE(KestruneSession::WaitUntil([&] {
    return Titles(session) == std::vector<std::string>{"Night Mode", "Brighter Skies", "Big Heads"};
  }));
  const auto rows = session.Rows(KESTRUNE_MODS_LIST, 1);
  EXPECT_TRUE(rows[2].Ticked) << "Big Heads keeps its tick";
  EXPECT_FALSE(rows[0].Ticked || rows[1].Ticked) << "as the player left them";
  EXPECT_EQ(session.Text(KESTRUNE_MODS_DIRECTORY), "mods\\other.ini");
  session.Click(KESTRUNE_CLOSE, {false});
}

// The two common install mistakes are listed greyed with a note, and the shortcut menu fixes each,
// asking first.
TEST(KestruneUnderWine, InstallMistakesAreShownAndFixed) {
  PlayersFolder game("kestrune-mistakes");
  game.WriteFile("mods/SuperSkins-1.2/SuperSkins/mod.ini", "[Desc]\r\nTitle=Super Skins\r\n");
  game.WriteFile("mods/Texted/mod.ini.txt", "[Desc]\r\nTitle=Texted\r\n");
  KestruneSession session(game.Path);
  auto rows = session.Rows(KESTRUNE_MODS_LIST, 3);
  ASSERT_EQ(rows.size(), 5u);
  std::map<std::string, std::string> notes;
  for (size_t i = 3; i < rows.size(); ++i) notes[rows[i].Cells[0]] = rows[i].Cells[2];
  EXPECT_EQ(notes, (std::map<std::string, std::string>{{"SuperSkins-1.2", "Unzipped too deep"},
                                                       {"Texted", "Named mod.ini.txt"}}));
  session.Screenshot(BinaryFolder() / "screenshots" / "kestrune-mistakes.bmp");

  // The rows of mods, not of mistakes; the first mistake's row.
  auto modRows = [&] {
    int count = 0;
    for (const auto& row : session.Rows(KESTRUNE_MODS_LIST, 3)) count += row.Box;
    return count;
  };
  for (int fixed = 0; fixed < 2; ++fixed) {
    const int row = modRows();
    session.ClickRowWithMouse(KESTRUNE_MODS_LIST, row, /*right=*/true);
    Sleep(300);
    const auto asked = session.AnswerAfter(
        [&] {
          session.PressKeys({VK_DOWN, VK_RETURN});
        },
        {true});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].Question);
    EXPECT_NE(asked[0].Text.find("? The mod will then be listed."), std::string::npos);
    // The mod comes in the list, greyed no longer.
    EXPECT_TRUE(KestruneSession::WaitUntil([&] { return modRows() == 4 + fixed; }));
  }
  EXPECT_TRUE(game.Exists("mods/SuperSkins/mod.ini"));
  EXPECT_TRUE(game.Exists("mods/Texted/mod.ini"));
  session.Click(KESTRUNE_CLOSE);
}

TEST(KestruneUnderWine, InstallingModSupportLetsSaveAndPlayStartTheGameWithTheMods) {
  PlayersFolder game("kestrune-play");
  game.WriteFile("mods/modsDB.ini",
                 "[Main]\r\nReverseLoadOrder=0\r\nActiveModCount=2\r\nActiveMod0=Night Mode\r\n"
                 "ActiveMod1=Brighter Skies\r\n[Mods]\r\nNight Mode=Night Mode\\mod.ini\r\n"
                 "Brighter Skies=Brighter Skies\\mod.ini\r\n");
  // What the game does once started: read its archive.
  game.WriteFile("standin_commands.txt", "list\r\ndata\\stage.cpk\r\n");
  const std::string shipped = game.ReadFile("Veltrix.exe");
  KestruneSession session(game.Path);
  EXPECT_FALSE(session.Enabled(KESTRUNE_SAVE_AND_PLAY));
  EXPECT_EQ(Texts(session.Click(KESTRUNE_INSTALL, {true})),
            (std::vector<std::string>{"Kestrune hasn't detected a backup of Veltrix.exe. Would you "
                                      "like to make one before patching it?",
                                      "Mod support is now activated."}));
  EXPECT_EQ(session.Text(KESTRUNE_PATCH_STATUS), "Mods Enabled");
  EXPECT_EQ(game.ReadFile("Veltrix.exe.backup"), shipped);
  const std::string patched = game.ReadFile("Veltrix.exe");
  EXPECT_EQ(patched.find("imagehlp.dll"), std::string::npos);
  EXPECT_NE(patched.find("varnlode.dll"), std::string::npos);
  // Uninstall and install again: no question once the backup is there.
  EXPECT_EQ(Texts(session.Click(KESTRUNE_INSTALL)),
            std::vector<std::string>{"Mod support is now deactivated."});
  EXPECT_EQ(game.ReadFile("Veltrix.exe"), shipped);
  EXPECT_EQ(session.Text(KESTRUNE_PATCH_STATUS), "Mods Disabled");
  EXPECT_EQ(Texts(session.Click(KESTRUNE_INSTALL)),
            std::vector<std::string>{"Mod support is now activated."});
  ASSERT_TRUE(session.Enabled(KESTRUNE_SAVE_AND_PLAY));
  EXPECT_TRUE(session.Click(KESTRUNE_SAVE_AND_PLAY).empty());
  EXPECT_EQ(session.WaitForExit(), 0u);
  // The game, started hidden in the game folder, read the mods' files.
  std::string output;
  for (int i = 0; i < 600 && output.find("title.txt") == std::string::npos; ++i) {
    Sleep(50);
    output = game.ReadFile("standin_output.txt");
  }
  EXPECT_NE(output.find("\"Hero, brightened\""), std::string::npos) << output;
  EXPECT_NE(output.find("\"Title, at night\""), std::string::npos) << output;
}

TEST(KestruneUnderWine, SaveAndPlayFollowsTheRuleAndTheAlternateRenderer) {
  PlayersFolder game("kestrune-rule");
  // A stand-in padded to the size the renderer patch needs.
  std::string padded = game.ReadFile("Veltrix.exe");
  padded.resize(19796448, '\0');
  game.WriteFile("Veltrix.exe", padded);
  KestruneSession session(game.Path);
  EXPECT_FALSE(session.Enabled(KESTRUNE_SAVE_AND_PLAY));
  // Mods off: the game may start unpatched, after the question.
  session.Click(KESTRUNE_ENABLE_MODS);
  EXPECT_FALSE(session.Enabled(KESTRUNE_SAVE_REDIRECTION));
  EXPECT_TRUE(session.Enabled(KESTRUNE_SAVE_AND_PLAY));
  const std::string question =
      "Veltrix isn't currently patched for mod support. Do you still want to launch the game "
      "anyway? For patching it, click on No, and then on the Install/Uninstall button.";
  EXPECT_EQ(Texts(session.Click(KESTRUNE_SAVE_AND_PLAY, {false})),
            std::vector<std::string>{question});
  ASSERT_TRUE(session.HasDialog());
  // The renderer: Save and Play waits for the alternate executable.
  EXPECT_FALSE(session.Enabled(KESTRUNE_CREATE_ALTERNATE));
  session.Click(KESTRUNE_RENDERER);
  EXPECT_TRUE(session.Enabled(KESTRUNE_CREATE_ALTERNATE));
  EXPECT_FALSE(session.Enabled(KESTRUNE_SAVE_AND_PLAY));
  ASSERT_EQ(session.Click(KESTRUNE_RENDERER_HELP).size(), 1u);
  const auto created = session.Click(KESTRUNE_CREATE_ALTERNATE);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].Text.substr(0, 36), "Alternate EXE created succesfully. I");
  EXPECT_EQ(session.Text(KESTRUNE_RENDERER_STATUS), "Alternate EXE is ready");
  EXPECT_TRUE(session.Enabled(KESTRUNE_SAVE_AND_PLAY));
  const std::string alternate = game.ReadFile("Veltrix.zivederavu.exe");
  ASSERT_EQ(alternate.size(), padded.size());
  EXPECT_NE(alternate.find("varnlode.dll"), std::string::npos);
  EXPECT_EQ(alternate[0x11C9070], 'l');
  EXPECT_NE(game.ReadFile("Veltrix.exe").find("imagehlp.dll"), std::string::npos);
  // Clearing save redirection warns; Yes to the question starts the alternate executable.
  game.WriteFile("standin_commands.txt", "list\r\ndata\\stage.cpk\r\n");
  EXPECT_EQ(Texts(session.Click(KESTRUNE_SAVE_AND_PLAY, {true})),
            std::vector<std::string>{question});
  EXPECT_EQ(session.WaitForExit(), 0u);
  std::string output;
  for (int i = 0; i < 600 && output.find("title.txt") == std::string::npos; ++i) {
    Sleep(50);
    output = game.ReadFile("standin_output.txt");
  }
  EXPECT_NE(output.find("title.txt"), std::string::npos);
}

TEST(KestruneUnderWine, AboutRestoreAndTheRedirectionWarning) {
  PlayersFolder game("kestrune-about");
  game.WriteFile("mods/Night Mode/night.sav", "played a lot");
  KestruneSession session(game.Path);
  session.SelectRow(KESTRUNE_MODS_LIST, RowOf(session, "Brighter Skies"));
  EXPECT_EQ(Texts(session.Click(KESTRUNE_ABOUT)),
            std::vector<std::string>{"Mod Title: Brighter Skies\nSunnier stages\nVersion: 1.2\n"
                                     "Author: Ann\nURL: http://example.invalid/skies\n"
                                     "Folder: Brighter Skies\n"});
  EXPECT_FALSE(session.Enabled(KESTRUNE_RESTORE_SAVE));
  session.SelectRow(KESTRUNE_MODS_LIST, RowOf(session, "Night Mode"));
  ASSERT_TRUE(session.Enabled(KESTRUNE_RESTORE_SAVE));
  // A misclick answered No (the default) changes nothing; Yes restores, keeping the save beside.
  const std::string question =
      "Restore the save file of \"Night Mode\" from its fresh copy? Your progress in this mod "
      "will start over.\n\nThe save file as it is now will be kept as "
      "mods\\Night Mode\\night.sav.previous.";
  const auto declined = session.Click(KESTRUNE_RESTORE_SAVE, {false});
  ASSERT_EQ(declined.size(), 1u);
  EXPECT_EQ(declined[0].Text, question);
  EXPECT_TRUE(declined[0].Question && declined[0].NoByDefault);
  EXPECT_EQ(game.ReadFile("mods/Night Mode/night.sav"), "played a lot");
  EXPECT_EQ(Texts(session.Click(KESTRUNE_RESTORE_SAVE, {true})),
            (std::vector<std::string>{question, "Save file succesfully restored!"}));
  EXPECT_EQ(game.ReadFile("mods/Night Mode/night.sav"), "a fresh night save");
  EXPECT_EQ(game.ReadFile("mods/Night Mode/night.sav.previous"), "played a lot");
  const std::string warning =
      "WARNING: Disabling save file redirection, even if no mods use a custom save file, will "
      "make the game run and write to your regular Save File instead of a copy of it. This could "
      "cause unwanted changes, like overwriting previous scores, records, etc.";
  EXPECT_EQ(Texts(session.Click(KESTRUNE_SAVE_REDIRECTION)), std::vector<std::string>{warning});
  EXPECT_TRUE(session.Click(KESTRUNE_SAVE_REDIRECTION).empty());
  EXPECT_EQ(Texts(session.Click(KESTRUNE_SAVE_REDIRECTION)), std::vector<std::string>{warning});
  session.Click(KESTRUNE_CLOSE, {false});  // the option changed, not saved
  EXPECT_EQ(session.WaitForExit(), 0u);
}

TEST(KestruneUnderWine, ChoosingTheDatabaseFindsTheModsBesideIt) {
  PlayersFolder game("kestrune-choose");
  game.WriteFile("varnlode.ini", "[VARNLODE]\r\nModsDbIni=elsewhere\\modsDB.ini\r\n");
  KestruneSession session(game.Path);
  const auto rows = session.Rows(KESTRUNE_MODS_LIST, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Cells[0],
            "No mods found on the specified folder. Click on the \"...\" button to search for "
            "them.");
  const std::string chosen = game / "mods\\my mods.ini";
  const auto shown = session.ClickAndChooseFile(
      KESTRUNE_CHOOSE_DATABASE, "Choose or create the INI in your Mods folder...", chosen);
  EXPECT_EQ(Texts(shown),
            std::vector<std::string>{
                "Here you should go to the directory where your mods are stored(normally you'd "
                "store them in the Game's directory in a \"mods\" folder). You can select to load "
                "an existing Mod configuration INI, or create a new one!"});
  EXPECT_EQ(session.Text(KESTRUNE_MODS_DIRECTORY), chosen);
  EXPECT_EQ(session.Rows(KESTRUNE_MODS_LIST, 1).size(), 3u);
  // The second time, no hint; the Save writes into the game folder, which is current again.
  EXPECT_TRUE(session
                  .ClickAndChooseFile(KESTRUNE_CHOOSE_DATABASE,
                                      "Choose or create the INI in your Mods folder...", chosen)
                  .empty());
  session.TickRow(KESTRUNE_MODS_LIST, 0, true);
  session.Click(KESTRUNE_SAVE);
  EXPECT_NE(game.ReadFile("varnlode.ini").find("ModsDbIni=" + chosen + "\r\n"), std::string::npos);
  EXPECT_NE(game.ReadFile("mods/my mods.ini").find("ActiveModCount=1\r\n"), std::string::npos);
  EXPECT_FALSE(game.Exists("mods/varnlode.ini"));

  // The dialog starts in the database's folder with its name; cancelled, it changes nothing (a
  // tick not saved yet stays).
  session.TickRow(KESTRUNE_MODS_LIST, 1, true);
  std::string fileName, folder;
  session.ClickWithDialog(KESTRUNE_CHOOSE_DATABASE, {},
                          "Choose or create the INI in your Mods folder...", [&](HWND dialog) {
                            const HWND combo = GetDlgItem(dialog, cmb13);
                            const HWND name =
                                GetDlgItem(dialog, edt1) ? GetDlgItem(dialog, edt1) : combo;
                            fileName = KestruneSession::TextIn(dialog, GetDlgCtrlID(name));
                            folder = KestruneSession::TextIn(dialog, cmb2);
                            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                          });
  EXPECT_EQ(fileName, "my mods.ini");
  EXPECT_EQ(folder, "mods");
  const auto after = session.Rows(KESTRUNE_MODS_LIST, 1);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_TRUE(after[0].Ticked && after[1].Ticked);
  session.Click(KESTRUNE_CLOSE, {false});
}

TEST(KestruneUnderWine, WithoutTheGameItSaysWhereToPutItAndWritesNothing) {
  GameFolder game("kestrune-nogame");
  std::filesystem::remove(game.Path / "Veltrix.exe");
  KestruneSession session(game.Path);
  EXPECT_FALSE(session.HasDialog());
  ASSERT_EQ(session.StartMessages.size(), 1u);
  EXPECT_EQ(session.StartMessages[0].Text.substr(0, 47),
            "Kestrune can't find Veltrix.exe on its current ");
  EXPECT_EQ(session.WaitForExit(), 0u);
  EXPECT_FALSE(game.Exists("varnlode.ini"));
}

TEST(KestruneUnderWine, WithACommandLineItStoresTheDatabaseAndStartsTheGame) {
  PlayersFolder game("kestrune-launcher");
  game.WriteFile("standin_commands.txt", "block\r\n");
  KestruneSession session(game.Path, "other mods\\db.ini");
  EXPECT_EQ(session.WaitForExit(), 0u);
  EXPECT_EQ(game.ReadFile("varnlode.ini"), "[VARNLODE]\r\nModsDbIni=other mods\\db.ini\r\n");
  std::string output;
  for (int i = 0; i < 600 && output.empty(); ++i) {
    Sleep(50);
    output = game.ReadFile("standin_output.txt");
  }
  EXPECT_NE(output.find("block="), std::string::npos);
}

}  // namespace
}  // namespace e2e
