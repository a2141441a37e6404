// Plays a session of Kestrune.exe in a game folder as a player would, for the demo: ticks a mod
// and moves it to the top, saves, shows the mod's conflicts (a screenshot of them beside the
// other, kestrune-conflicts.bmp), installs mod support (with a backup), takes a screenshot and
// clicks Save and Play. Prints each step and every message the program showed.
//   kestrune_player GAME_FOLDER SCREENSHOT.bmp
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "manager/dialog/kestrune_ids.h"
#include "tests/e2e/kestrune_session.h"

namespace {

// Each message the program showed is printed, with questions marked as answered Yes.
void Print(const std::vector<e2e::ShownMessage>& shown) {
  for (const e2e::ShownMessage& message : shown)
    std::printf("   Kestrune says%s: \"%s\"\n", message.Question ? " (answered Yes)" : "",
                message.Text.c_str());
}

// Five columns are read per row: the title, two further columns, the save column and the updated
// column, after the tick box.
void PrintRows(const e2e::KestruneSession& session) {
  for (const auto& row : session.Rows(KESTRUNE_MODS_LIST, 5))
    std::printf("   [%c] %-16s %-5s %-8s save: %-3s updated: %s\n", row.Ticked ? 'x' : ' ',
                row.Cells[0].c_str(), row.Cells[1].c_str(), row.Cells[2].c_str(),
                row.Cells[3].c_str(), row.Cells[4].c_str());
}

// Only the first column is read; the result is the first row whose title matches, or -1 when no
// row does.
int RowOf(const e2e::KestruneSession& session, const std::string& title) {
  const auto rows = session.Rows(KESTRUNE_MODS_LIST, 1);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].Cells[0] == title) return static_cast<int>(i);
  return -1;
}

// "Show conflicts…" from the mod's row menu: the dialog's lines, a screenshot, then Esc.
void ShowConflicts(e2e::KestruneSession& session, const std::string& mod,
                   const std::filesystem::path& folder) {
  std::printf("-- right-click \"%s\" and choose \"Show conflicts...\"\n", mod.c_str());
  session.ClickRowWithMouse(KESTRUNE_MODS_LIST, RowOf(session, mod), /*right=*/true);
  // The pause gives the row menu time to open before 'C' picks its entry.
  Sleep(300);
  session.PressKeys({'C'});
  const HWND dialog = session.WaitForDialog("Conflicts of " + mod);
  if (!dialog) throw std::runtime_error("the conflicts dialog did not open");
  std::string summary;
  // The summary starts with "Reading" until the conflicts are known, so the lines are printed only
  // after that text is gone.
  e2e::KestruneSession::WaitUntil([&] {
    summary = e2e::KestruneSession::TextIn(dialog, KESTRUNE_CONFLICTS_SUMMARY);
    return !summary.starts_with("Reading");
  });
  std::printf("   %s\n", summary.c_str());
  for (const auto& row : session.Rows(KESTRUNE_CONFLICTS_LIST, 4, dialog))
    std::printf("   %-15s %-16s %-15s also: %s\n", row.Cells[0].c_str(), row.Cells[1].c_str(),
                row.Cells[2].c_str(), row.Cells[3].c_str());
  session.Screenshot(folder / "kestrune-conflicts.bmp", dialog);
  // Waiting until the window is gone keeps later clicks from reaching the closing dialog.
  session.PressKeys({VK_ESCAPE}, false, dialog);
  e2e::KestruneSession::WaitUntil([&] { return !IsWindow(dialog); });
}

}  // namespace

int main(int argc, char** argv) {
  // The exit code is 2 for wrong usage, 1 for any failure and 0 when the whole session played
  // through.
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrune_player GAME_FOLDER SCREENSHOT.bmp\n");
    return 2;
  }
  try {
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    e2e::KestruneSession session(folder, "", folder / "Kestrune.exe");
    Print(session.StartMessages);
    if (!session.HasDialog()) {
      std::fprintf(stderr, "kestrune_player: Kestrune showed no dialog\n");
      return 1;
    }
    std::printf("-- Kestrune opens (status: %s); the mods it found:\n",
                session.Text(KESTRUNE_PATCH_STATUS).c_str());
    PrintRows(session);
    const std::string mod = "Night Mode";
    std::printf("-- tick \"%s\" and press the up arrow until it is on top\n", mod.c_str());
    session.TickRow(KESTRUNE_MODS_LIST, RowOf(session, mod), true);
    session.SelectRow(KESTRUNE_MODS_LIST, RowOf(session, mod));
    while (RowOf(session, mod) > 0) session.PressArrow(KESTRUNE_UP_DOWN, true);
    session.TickRow(KESTRUNE_MODS_LIST, RowOf(session, "Brighter Skies"), true);
    std::printf("-- tick \"Brighter Skies\" too, choose \"Top to Bottom\" and click Save\n");
    session.Click(KESTRUNE_TOP_TO_BOTTOM);
    Print(session.Click(KESTRUNE_SAVE));
    PrintRows(session);
    // The conflicts screenshot goes into the folder of the main screenshot.
    ShowConflicts(session, mod, std::filesystem::path(argv[2]).parent_path());
    std::printf("-- click Install/Uninstall\n");
    Print(session.Click(KESTRUNE_INSTALL, {true}));
    std::printf("   status: %s\n", session.Text(KESTRUNE_PATCH_STATUS).c_str());
    session.Screenshot(argv[2]);
    std::printf("-- click Save and Play\n");
    Print(session.Click(KESTRUNE_SAVE_AND_PLAY));
    std::printf("   Kestrune ended with exit code %lu\n", session.WaitForExit());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrune_player: %s\n", error.what());
    return 1;
  }
}
