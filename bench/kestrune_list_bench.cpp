// Kestrune's main dialog with 1,000 mods, on the screen (under Wine on Linux): a mod moved with
// the keyboard (Alt+Home and Alt+End from one end of the list to the other, Alt+Up and Alt+Down
// one row), from the key to the list painted again; and Refresh, which reads every mod and fills
// the list anew, for comparison.
#include <windows.h>

#include <benchmark/benchmark.h>
#include <commctrl.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "manager/dialog/kestrune_ids.h"
#include "manager/dialog/main_dialog.h"
#include "platform/dialog.h"

namespace {

constexpr int kMods = 1000;
constexpr int kRunTimer = 9000;  // no timer of the main dialog has this identifier

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string TitleOf(int mod) { return "The mod number " + std::to_string(mod); }

// A game folder, made the current directory, with 1,000 mods in its mods folder, every other one
// ticked, and settings that keep the dialog quiet (no first-run note, no update check).
class GameFolder {
 public:
  GameFolder() : Folder(std::filesystem::temp_directory_path() / "kestrune-list-bench") {
    std::filesystem::remove_all(Folder);
    WriteFile(Folder / "Veltrix.exe", std::string("MZ stand-in\0imagehlp.dll\0", 26));
    WriteFile(Folder / "varnlode.ini",
              "[VARNLODE]\r\nModsDbIni=mods\\modsDB.ini\r\n"
              "[Kestrune]\r\nFirstTime=0\r\nScanExe=0\r\nCheckUpdates=0\r\n");
    std::string database = "[Main]\r\nReverseLoadOrder=0\r\nActiveModCount=500\r\n";
    std::string modsSection = "[Mods]\r\n";
    for (int i = 0; i < kMods; ++i) {
      const std::string name = "Mod " + std::to_string(i);
      WriteFile(Folder / "mods" / name / "mod.ini",
                "[Desc]\r\nTitle=" + TitleOf(i) + "\r\nVersion=1." + std::to_string(i % 10) +
                    "\r\nAuthor=Someone\r\n[Main]\r\nSaveFile=save.sav\r\n");
      if (i % 2 == 0) database += "ActiveMod" + std::to_string(i / 2) + "=" + name + "\r\n";
      modsSection += name + "=" + name + "\\mod.ini\r\n";
    }
    WriteFile(Folder / "mods" / "modsDB.ini", database + modsSection);
    std::filesystem::current_path(Folder);
  }
  ~GameFolder() {
    std::filesystem::current_path(Folder.parent_path());
    std::filesystem::remove_all(Folder);
  }

 private:
  std::filesystem::path Folder;
};

HWND ModsList() {
  const HWND dialog = FindWindowW(L"#32770", L"Kestrune v1.1 (Veltrix Mod Installer)");
  return GetDlgItem(dialog, KESTRUNE_MODS_LIST);
}

std::string RowTitle(HWND list, int row) {
  wchar_t text[128] = {};
  ListView_GetItemText(list, row, 0, text, 128);
  return std::string(text, text + wcslen(text));
}

// The main dialog as Kestrune runs it; once it is on the screen, the benchmark's loop runs inside
// it, and the dialog ends.
class BenchedDialog : public platform::DialogHandler {
 public:
  using Step = void (*)(kestrune::MainDialog&, platform::DialogWindow&, int iteration);
  BenchedDialog(benchmark::State& state, int selected, bool moves, Step step)
      : State(state), Selected(selected), Moves(moves), TakeStep(step), Dialog(".") {}

  void Initialise(platform::DialogWindow& window) override {
    Dialog.Initialise(window);
    window.StartTimer(kRunTimer, 0);
  }
  void TimerElapsed(platform::DialogWindow& window, int id) override {
    if (id != kRunTimer) return Dialog.TimerElapsed(window, id);
    Run(window);
    window.End(0);
  }
  void Command(platform::DialogWindow& window, int id, platform::ControlEvent event) override {
    Dialog.Command(window, id, event);
  }
  void UpDown(platform::DialogWindow& window, int id, int change) override {
    Dialog.UpDown(window, id, change);
  }
  void BeforeMessage(platform::DialogWindow& window) override { Dialog.BeforeMessage(window); }
  void Failed(platform::DialogWindow&, const std::string& what) override {
    State.SkipWithError(what.c_str());
  }

 private:
  void Run(platform::DialogWindow& window) {
    const HWND list = ModsList();
    if (ListView_GetItemCount(list) != kMods) {
      State.SkipWithError("the list does not hold the mods");
      return;
    }
    window.SetListSelectionMark(KESTRUNE_MODS_LIST, Selected, true);
    const std::string selectedTitle = RowTitle(list, Selected);
    UpdateWindow(GetParent(list));
    int iteration = 0;
    for (auto _ : State) {
      TakeStep(Dialog, window, iteration++);
      UpdateWindow(GetParent(list));
    }
    Check(list, iteration, selectedTitle);
  }
  // The selection follows the mod. Each pair of moves puts it back where it was; after an odd
  // number, it has moved.
  void Check(HWND list, int iterations, const std::string& selectedTitle) {
    const int mark = ListView_GetSelectionMark(list);
    if (ListView_GetItemCount(list) != kMods || mark < 0 || RowTitle(list, mark) != selectedTitle ||
        (Moves && iterations % 2 == 1) == (mark == Selected))
      State.SkipWithError("the selected mod is not where the keys moved it");
  }

  benchmark::State& State;
  const int Selected;
  const bool Moves;
  const Step TakeStep;
  kestrune::MainDialog Dialog;
};

void RunDialog(benchmark::State& state, int selected, bool moves, BenchedDialog::Step step) {
  GameFolder game;
  BenchedDialog dialog(state, selected, moves, step);
  platform::RunModalDialog(KESTRUNE_MAIN_DIALOG, dialog);
}

// Alt+Home on the bottom mod, then Alt+End on it: each moves it past the 999 others.
void BM_MoveModFromEndToEnd(benchmark::State& state) {
  RunDialog(state, kMods - 1, true,
            [](kestrune::MainDialog& dialog, platform::DialogWindow& window, int iteration) {
              dialog.ListKeyPressed(
                  window, KESTRUNE_MODS_LIST,
                  iteration % 2 == 0 ? platform::ListKey::Home : platform::ListKey::End);
            });
}
BENCHMARK(BM_MoveModFromEndToEnd)->Unit(benchmark::kMillisecond);

// Alt+Up, then Alt+Down, on a mod in the middle of the list.
void BM_MoveModOneRow(benchmark::State& state) {
  RunDialog(state, kMods / 2, true,
            [](kestrune::MainDialog& dialog, platform::DialogWindow& window, int iteration) {
              dialog.ListKeyPressed(
                  window, KESTRUNE_MODS_LIST,
                  iteration % 2 == 0 ? platform::ListKey::Up : platform::ListKey::Down);
            });
}
BENCHMARK(BM_MoveModOneRow)->Unit(benchmark::kMillisecond);

// "Refresh Mods list": reads every mod.ini and the database, and fills the list anew.
void BM_Refresh(benchmark::State& state) {
  RunDialog(state, kMods / 2, false,
            [](kestrune::MainDialog& dialog, platform::DialogWindow& window, int) {
              dialog.Command(window, KESTRUNE_REFRESH, platform::ControlEvent::Clicked);
            });
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
