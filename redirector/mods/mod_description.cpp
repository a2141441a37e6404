/*
 * Reads a mod's description once, in the constructor, into an in-memory ini reader and answers
 * lookups from its [CPKs] and [Main] sections. CommandFileOf, CommandFileFor and SaveFile pass
 * their values through Resolve, which joins them to the mod's folder and empties network or device
 * paths by way of ResolveModPath. IncludeDirs returns its values raw, for the caller to resolve.
 * SaveFile adds a second check that the resolved path stays inside the folder once links are
 * followed.
 */
#include "redirector/mods/mod_description.h"

#include <algorithm>

#include "redirector/log/simple_logger.h"
#include "redirector/mods/mod_paths.h"

namespace varnlode {

// Folder and Ini both read Path; this works only because members are initialised in declaration
// order and Path is declared first, so reordering the fields would have them read it before it is
// set.
TModDescription::TModDescription(std::string modIni)
    : Path(std::move(modIni)), Folder(FolderOf(Path)), Ini(Path) {}

std::vector<std::string> TModDescription::CommandFileKeys() const {
  const std::vector<std::string_view> keys = Ini.ReadSectionKeys("CPKs");
  return std::vector<std::string>(keys.begin(), keys.end());
}

std::string TModDescription::CommandFileOf(const std::string& key) const {
  return Resolve(Ini.ReadString("CPKs", key, ""));
}

std::string TModDescription::CommandFileFor(const std::string& archivePath) const {
  std::string commands = Ini.ReadString("CPKs", archivePath, "");
  // The full path is tried first, so a key naming the path wins over a bare file name:
  // "else\\stage.cpk" finds no key and falls back to "stage.cpk".
  if (commands.empty()) commands = Ini.ReadString("CPKs", FileNameOf(archivePath), "");
  return Resolve(commands);
}

std::vector<std::string> TModDescription::IncludeDirs(bool reverseLoadOrder) const {
  // A count of -5 gives no folders; 5000 is held to 1000, so IncludeDir999 is the last key read.
  const int count = std::clamp(Ini.ReadInteger("Main", "IncludeDirCount", 10), 0, 1000);
  std::vector<std::string> folders;
  for (int k = 0; k < count; ++k) {
    // With count 3 the reverse order reads IncludeDir2, IncludeDir1, IncludeDir0.
    const int j = reverseLoadOrder ? count - 1 - k : k;
    std::string given = Ini.ReadString("Main", "IncludeDir" + std::to_string(j), "");
    if (!given.empty()) folders.push_back(std::move(given));
  }
  return folders;
}

std::string TModDescription::Resolve(const std::string& given) const {
  return ResolveModPath(given, Folder, Path);
}

std::string TModDescription::SaveFile() const {
  const std::string value = Ini.ReadString("Main", "SaveFile", "");
  if (value.empty()) return {};
  const std::string path = Resolve(value);
  // The game saves, overwrites and deletes this file: it must be the mod's own.
  if (!path.empty() && !LiesInsideRealFolder(path, Folder)) {
    LogFmt("<c>ERROR: save file \"%s\" of \"%s\" lies outside the mod's folder; not used", path,
           Path);
    return {};
  }
  return path;
}

}  // namespace varnlode
