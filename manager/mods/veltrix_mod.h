#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// A mod's update state (VeltrixMod::updateState), and the "Updated" text its row shows.
inline constexpr int kNoUpdateServer = 0;       // "N/A"
inline constexpr int kUpdateNotChecked = 1;     // "Check": the server not asked yet
inline constexpr int kNewerVersionOffered = 2;  // "Old": the server offers another version
inline constexpr int kUpToDate = 3;             // "Yes"

// One mod: a folder of the mods folder with a description file "mod.ini". Texts are UTF-8; the
// description file's 8-bit text is read as UTF-8 when it is (ini_text.h), else in the system's
// ANSI code page.
struct VeltrixMod {
  std::string name;            // the folder's name
  std::string title;           // [Desc] Title, "Untitled" when absent
  std::string description;     // [Desc] Description, "None"
  std::string version;         // [Desc] Version, "1.0"
  std::string date;            // [Desc] Date
  std::string author;          // [Desc] Author, "Unknown"
  std::string url;             // [Desc] URL, the mod's homepage
  std::string updateServer;    // [Main] UpdateServer
  std::string iniPath;         // name + "\mod.ini": the description file, relative to the folder
  std::string saveBackupPath;  // the pristine save file, when it could be read; else empty
  std::string savePath;        // mods folder + name + "\" + [Main] SaveFile
  int listIndex = -1;          // the mod's row, -1 until placed
  int updateState = kNoUpdateServer;
  bool hasSaveFile = false;  // [Main] SaveFile is not empty
  bool active = false;       // ticked

  // The mod of that folder of the mods folder (which ends with a separator), read from its
  // description file at once; nothing when the file cannot be read.
  static std::optional<VeltrixMod> Read(const std::string& modsFolder, const std::string& folder);
};

// The texts of the mod's row in the list: title, version, author, "Yes" or "No" for a save file,
// and the update state ("N/A", "Check", "Old", "Yes").
std::array<std::string, 5> ModRowTexts(const VeltrixMod& mod);

// Whether a path a mod gives relative to its folder stays inside it as written: not empty, no
// root, no drive or other ":", no ".." part.
bool IsPlainRelativePath(std::string_view path);

// The parts of a path a mod gives relative to its folder, as the system reads them: the names
// between separators ("/" or "\\"), without empty and "." parts.
std::vector<std::string_view> PathParts(std::string_view path);

// The description file's path relative to the mods folder.
inline std::string IniPathOf(const std::string& folder) { return folder + "\\mod.ini"; }

}  // namespace kestrune
