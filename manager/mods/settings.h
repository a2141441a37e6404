#pragma once

#include <string>
#include <vector>

namespace kestrune {

// The loader's settings file, in the game's folder. Its section "VARNLODE" is the loader's; the
// manager keeps some of its keys in line with the dialog and its own options in "Kestrune".
inline constexpr const char* kSettingsFile = "varnlode.ini";

// The settings as the dialog opens with them.
struct Settings {
  bool Enabled = true;                    // VARNLODE Enabled
  bool EnableSaveFileRedirection = true;  // VARNLODE EnableSaveFileRedirection
  long ScanExe = 2;             // Kestrune ScanExe: 0 takes the game as patched, unscanned
  bool CheckUpdates = false;    // Kestrune CheckUpdates
  bool FirstTime = true;        // Kestrune FirstTime: the hint before choosing a database
  bool EnableRenderer = false;  // Kestrune EnableRenderer
  bool EnableRingCap = false;   // Kestrune EnableRingCap
  std::string ModsDbPath;       // VARNLODE ModsDbIni, "mods/modsDB.ini" when absent
  // Kestrune ModsListColumns: the mods list's column widths as the player left them ("154,43,...",
  // one for each column); empty when absent or not a width for each column.
  std::vector<int> ModsListColumns;
};

// The mods list's columns, and the widest a kept width may be (wider than any screen).
inline constexpr int kModsListColumnCount = 5;
inline constexpr int kMaxColumnWidth = 4000;

// Creates the settings file when it cannot be read (the loader's defaults), sets the two values
// the manager forces at every start (HandleCpksWithoutExtFiles 0, ReadBlockSizeKB 4096), and reads
// the settings.
Settings LoadSettings();

// The options as the dialog's boxes show them when the player saves.
struct SavedOptions {
  bool Enabled = false;
  bool EnableSaveFileRedirection = false;
  long ScanExe = 0;  // 1 when the box is ticked; else 0, or another value the file held
  bool CheckUpdates = false;
  bool EnableRenderer = false;
  bool EnableRingCap = false;
  std::vector<int> ModsListColumns;  // written when not empty
};

// Writes the options, FirstTime 0, the column widths when given (each held to 0 to
// kMaxColumnWidth, as they are read back), and the database's path, in that order; false when a
// value could not be written.
bool SaveSettings(const SavedOptions& options, const std::string& modsDbPath);

// Stores the database's path alone: the launcher mode's only write. False when it could not.
bool SaveModsDbPath(const std::string& modsDbPath);

}  // namespace kestrune
