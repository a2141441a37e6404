#pragma once

#include <string>
#include <vector>

#include "redirector/mods/mem_ini_file.h"

namespace varnlode {

// A mod's description (mod.ini) as the catalogue reads it: the command files it gives for archives
// ([CPKs]), its include folders and its save file ([Main]). The loader and the tools that explain
// what a mod does read it through this one reader.
//
// Paths are resolved against the mod's folder as ResolveModPath does: a path that leads to a
// network share or a device is empty, with a log line each time it is resolved.
class TModDescription {
 public:
  // Reads the file now; a missing file reads as an empty one.
  explicit TModDescription(std::string modIni);

  const std::string& ModIni() const { return Path; }
  const std::string& ModFolder() const { return Folder; }

  // The keys of [CPKs], in file order: each an archive's path or file name.
  std::vector<std::string> CommandFileKeys() const;
  // The command file a key of [CPKs] names, resolved; empty when it names none.
  std::string CommandFileOf(const std::string& key) const;
  // The command file for the archive at this path (as the game opened it): the one its path
  // names, else the one its file name names.
  std::string CommandFileFor(const std::string& archivePath) const;
  // The include folders given (IncludeDirCount of them, 0 to 1000, 10 when not given), not yet
  // resolved, in the order the catalogue gathers them: IncludeDir0 first, or last in the reverse
  // order.
  std::vector<std::string> IncludeDirs(bool reverseLoadOrder) const;
  // A path the description gives, resolved against the mod's folder.
  std::string Resolve(const std::string& given) const;
  // The save file it asks for, resolved: empty, with a log line, unless it lies inside the mod's
  // folder once links are resolved.
  std::string SaveFile() const;

 private:
  std::string Path, Folder;
  TMemIniFileQ Ini;
};

}  // namespace varnlode
