/*
 * Reads and writes the loader's and the manager's settings in the loader's INI file, through small
 * wrappers that always target kSettingsFile. LoadSettings first writes the loader's first-start
 * values if the file cannot be read. It then forces two loader values and reads each setting with
 * its default. Column widths must pass a strict parser, and the database path is decoded the way
 * the file's text is judged. SaveSettings writes in a fixed order and reports false if any write
 * failed. It shares SaveModsDbPath with the launcher mode, which writes only the path.
 */
#include "manager/mods/settings.h"

#include <algorithm>

#include "manager/ini/ini_file.h"
#include "manager/ini/ini_text.h"
#include "manager/mods/file_access.h"

namespace kestrune {
namespace {

constexpr const char* kLoader = "VARNLODE";
constexpr const char* kManager = "Kestrune";
// Paths are held to 1023 characters, as the dialog's edit box holds them.
constexpr int kPathBuffer = 1024;

// Each wrapper returns true when the INI call returns nonzero.
bool Put(const char* section, const char* key, const char* value) {
  return IniPutString(section, key, value, kSettingsFile) != 0;
}
bool PutLong(const char* section, const char* key, long value) {
  return IniPutLong(section, key, value, kSettingsFile) != 0;
}
// Any nonzero stored value reads as true, so "2" is true; a missing key yields def as 1 or 0.
bool GetBool(const char* section, const char* key, bool def) {
  return IniGetLong(section, key, def ? 1 : 0, kSettingsFile) != 0;
}

// The loader's settings as a first start writes them.
void CreateSettingsFile() {
  // Results are ignored here; a failed write only shows later as the default LoadSettings passes
  // to its read.
  PutLong(kLoader, "Enabled", 1);
  PutLong(kLoader, "PlaceTocAtEnd", 1);
  Put(kLoader, "LogType", "");
  Put(kLoader, "LogFile", "varnlode.log");
  Put(kLoader, "ModsDbIni", "mods\\modsDB.ini");
  PutLong(kLoader, "EnableSaveFileRedirection", 1);
  Put(kLoader, "SaveFileFallback", "varnlode.sav");
}

// Widths of the mods list's columns, as "154,43,99,38,53": one for each column, each from 0 (a
// column the player closed) to kMaxColumnWidth; nothing otherwise.
std::vector<int> ParseColumnWidths(const std::string& text) {
  // Example: "154,43,99,38,53" yields five widths. "154,,99" fails at the empty field, "12a" at
  // the letter, "4001" as soon as it passes the limit, and four or six numbers fail the count
  // check.
  std::vector<int> widths;
  long width = 0;
  bool digits = false;
  // Running one past the end closes the last number the same way a comma does.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      width = width * 10 + (text[i] - '0');
      digits = true;
      // Checking after every digit keeps width at most 40009 before a return, far from overflowing
      // long.
      if (width > kMaxColumnWidth) return {};
    } else if (i == text.size() || text[i] == ',') {
      // Empty text, a leading or trailing comma, or two commas in a row all arrive here with no
      // digits.
      if (!digits) return {};
      widths.push_back(static_cast<int>(width));
      width = 0;
      digits = false;
    } else {
      return {};
    }
  }
  if (widths.size() != kModsListColumnCount) return {};
  return widths;
}

// Clamps instead of refusing, so each width written lies in the range ParseColumnWidths accepts:
// {-5, 120, 9000} becomes "0,120,4000".
std::string ColumnWidthsText(const std::vector<int>& widths) {
  std::string text;
  for (int width : widths) {
    if (!text.empty()) text += ',';
    text += std::to_string(std::clamp(width, 0, kMaxColumnWidth));
  }
  return text;
}

}  // namespace

Settings LoadSettings() {
  // First-start values are written only for an unreadable file, so existing values survive; the
  // next two writes overwrite whatever the file held on every load.
  if (!CanReadFile(kSettingsFile)) CreateSettingsFile();
  PutLong(kLoader, "HandleCpksWithoutExtFiles", 0);
  PutLong(kLoader, "ReadBlockSizeKB", 4096);
  Settings settings;
  settings.Enabled = GetBool(kLoader, "Enabled", true);
  settings.EnableSaveFileRedirection = GetBool(kLoader, "EnableSaveFileRedirection", true);
  settings.ScanExe = IniGetLong(kManager, "ScanExe", 2, kSettingsFile);
  settings.CheckUpdates = GetBool(kManager, "CheckUpdates", false);
  settings.FirstTime = GetBool(kManager, "FirstTime", true);
  settings.EnableRenderer = GetBool(kManager, "EnableRenderer", false);
  settings.EnableRingCap = GetBool(kManager, "EnableRingCap", false);
  // One buffer serves both string reads; the second read replaces the first's text after it has
  // been parsed.
  char path[kPathBuffer];
  IniGetString(kManager, "ModsListColumns", "", path, sizeof path, kSettingsFile);
  settings.ModsListColumns = ParseColumnWidths(path);
  IniGetString(kLoader, "ModsDbIni", "mods/modsDB.ini", path, sizeof path, kSettingsFile);
  // The file is read again here so the stored bytes are decoded as the file's text was judged,
  // giving UTF-8.
  settings.ModsDbPath = IniText::ReadFile(kSettingsFile).Decode(path);
  return settings;
}

bool SaveSettings(const SavedOptions& options, const std::string& modsDbPath) {
  // With &= every later write is still tried after one fails, and the result stays false.
  bool written = PutLong(kLoader, "Enabled", options.Enabled);
  written &= PutLong(kLoader, "EnableSaveFileRedirection", options.EnableSaveFileRedirection);
  // Saving always clears FirstTime, whatever the dialog opened with.
  written &= PutLong(kManager, "FirstTime", 0);
  written &= PutLong(kManager, "ScanExe", options.ScanExe);
  written &= PutLong(kManager, "CheckUpdates", options.CheckUpdates);
  written &= PutLong(kManager, "EnableRenderer", options.EnableRenderer);
  written &= PutLong(kManager, "EnableRingCap", options.EnableRingCap);
  // Empty widths leave the stored key as it was rather than erasing it.
  if (!options.ModsListColumns.empty())
    written &= Put(kManager, "ModsListColumns", ColumnWidthsText(options.ModsListColumns).c_str());
  written &= SaveModsDbPath(modsDbPath);
  return written;
}

// Mirrors the decode in LoadSettings, judging the file's text anew on each save.
bool SaveModsDbPath(const std::string& modsDbPath) {
  // As the file is written: ANSI, or UTF-8 when a player saved it so.
  return Put(kLoader, "ModsDbIni", IniText::ReadFile(kSettingsFile).Encode(modsDbPath).c_str());
}

}  // namespace kestrune
