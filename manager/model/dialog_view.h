#pragma once

#include <array>
#include <string>
#include <vector>

namespace kestrune {

// The single row of a list without mods.
inline constexpr const char* kNoModsText =
    "No mods found on the specified folder. Click on the \"...\" button to search for them.";

// The mods list's column widths at first (at the scale of 6 pixels to 4 dialog
// units): Name, V, Author, Save, Updated.
inline constexpr std::array<int, 5> kModColumnWidths = {154, 43, 99, 38, 53};

struct ModRow {
  std::array<std::string, 5> Texts;  // Name, V, Author, Save, Updated
  bool Ticked = false;
  // Shown greyed, without a check box: a folder that is not a mod, listed for its install mistake.
  bool Dimmed = false;

  bool operator==(const ModRow&) const = default;
};

// What the main dialog's controls show, as plain values: the dialog copies what the player
// changed into it before each command, and shows it again after. The model reads the player's
// part and sets the rest; it never holds a window.
struct DialogView {
  // Changed by the player and by the model.
  std::vector<ModRow> Rows;      // the mods list; empty when it shows kNoModsText alone
  int SelectionMark = -1;        // the list's selection mark
  bool BottomToTop = false;      // 1004 "Bottom To Top" (else 1024 "Top to Bottom")
  bool CheckUpdates = false;     // 1030 "Check for Updates"
  bool EnableMods = false;       // 1018 "Enable Mods"
  bool SaveRedirection = false;  // 1019 "Enable save file redirection"
  bool ScanExe = false;          // 1001 "Scan EXE at Startup"
  bool Renderer = false;         // 1031 "Enable ZiVederavu Renderer"
  bool RingCap = false;          // 1032 "Remove Rings Limit(999)"
  // The list's column widths as the player left them (kModColumnWidths at first).
  std::vector<int> ColumnWidths{kModColumnWidths.begin(), kModColumnWidths.end()};

  // Set by the model.
  std::string ModsDirectory;                                         // 1012, the database's path
  std::string PatchStatus = "Not Scanned";                           // 1000
  std::string RendererStatus = "Alternate EXE needs to be created";  // 1034
  bool SaveRedirectionEnabled = true;                                // 1019
  bool RendererOptionsEnabled = true;                                // 1032, 1033 and 1034
  bool SaveAndPlayEnabled = true;                                    // 1021
  bool RestoreSaveEnabled = true;                                    // 1005
  bool DownloadUpdateEnabled = true;                                 // 1029
};

}  // namespace kestrune
