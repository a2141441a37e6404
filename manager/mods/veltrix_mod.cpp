/*
 * Builds a mod's record from its description file and supplies the path checks that keep a mod's
 * save and update paths inside its folder. Read loads mod.ini with a size cap and fills each text
 * with its default. It sets a backup save path only when both raw names pass IsPlainRelativePath
 * and the backup can be read, and RestoreSaveFile does nothing while that path is empty. PathParts
 * splits on either separator and drops empty and "." parts; both IsPlainRelativePath and the
 * update code's path comparisons build on it.
 */
#include "manager/mods/veltrix_mod.h"

#include <algorithm>
#include <string_view>

#include "manager/ini/ini_text.h"
#include "manager/mods/file_access.h"

namespace kestrune {
namespace {

// Description files larger than this are taken as unreadable.
constexpr std::size_t kMaxModIniSize = 16 << 20;

}  // namespace

bool IsPlainRelativePath(std::string_view path) {
  // A leading separator means a root, and any ':' covers drive letters and other colon forms.
  if (path.empty() || path.front() == '\\' || path.front() == '/' ||
      path.find(':') != std::string_view::npos)
    return false;
  const std::vector<std::string_view> parts = PathParts(path);
  // Example: "a\\..\\b" fails on its ".." part, while "a\\.\\b" passes.
  return std::find(parts.begin(), parts.end(), "..") == parts.end();
}

std::vector<std::string_view> PathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  // start <= size keeps the text after the last separator, and start = size + 1 ends the loop.
  // Example: "a//./b\\" gives "a" and "b".
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find_first_of("\\/", start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

std::optional<VeltrixMod> VeltrixMod::Read(const std::string& modsFolder,
                                           const std::string& folder) {
  const IniText ini = IniText::ReadFile(modsFolder + IniPathOf(folder), kMaxModIniSize);
  // Without a description file the folder yields no mod.
  if (!ini.Exists()) return std::nullopt;
  auto text = [&](const char* section, const char* key, const char* def) {
    return ini.GetText(section, key, def);
  };
  VeltrixMod mod;
  mod.name = folder;
  mod.title = text("Desc", "Title", "Untitled");
  mod.description = text("Desc", "Description", "None");
  mod.version = text("Desc", "Version", "1.0");
  mod.date = text("Desc", "Date", "");
  mod.author = text("Desc", "Author", "Unknown");
  mod.url = text("Desc", "URL", "");
  mod.updateServer = text("Main", "UpdateServer", "");
  // Kept undecoded, as the checks below test it; it is decoded only where it joins the mod's
  // folder.
  const std::string saveFile = ini.GetString("Main", "SaveFile", "");
  const std::string modFolder = modsFolder + folder + "\\";
  mod.hasSaveFile = !saveFile.empty();
  // Set even when SaveFile is empty, then naming the folder itself; hasSaveFile guards its use.
  mod.savePath = modFolder + ini.Decode(saveFile);
  mod.updateState = mod.updateServer.empty() ? kNoUpdateServer : kUpdateNotChecked;
  if (mod.hasSaveFile) {
    // The default backup name is the raw save name plus ".new", so "s.sav" gives "s.sav.new".
    const std::string backupName = ini.GetString("Main", "SaveFileBackup", saveFile + ".new");
    const std::string backup = modFolder + ini.Decode(backupName);
    // Restoring writes the save file: neither path may lead out of the mod's folder (links are
    // followed when the save is restored).
    if (IsPlainRelativePath(saveFile) && IsPlainRelativePath(backupName) && CanReadFile(backup))
      mod.saveBackupPath = backup;
  }
  mod.iniPath = IniPathOf(folder);
  return mod;
}

std::array<std::string, 5> ModRowTexts(const VeltrixMod& mod) {
  static const char* const kUpdateStates[] = {"N/A", "Check", "Old", "Yes"};
  // A state outside 0 to 3 shows an empty cell instead of indexing past the table.
  const bool known = mod.updateState >= kNoUpdateServer && mod.updateState <= kUpToDate;
  return {mod.title, mod.version, mod.author, mod.hasSaveFile ? "Yes" : "No",
          known ? kUpdateStates[mod.updateState] : ""};
}

}  // namespace kestrune
