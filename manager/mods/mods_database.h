#pragma once

#include <string>
#include <vector>

#include "manager/ini/ini_text.h"
#include "manager/mods/veltrix_mod.h"
#include "platform/file_error.h"

namespace kestrune {

// The mods database: an INI file that names the active mods in order ([Main] ActiveModCount and
// ActiveMod0, ActiveMod1, ...) and maps each mod's key to its description file ([Mods]), with the
// order the loader visits them in ([Main] ReverseLoadOrder, 1 for "Bottom To Top"). The loader
// reads the same file. 8-bit text in the system's ANSI code page.

// The database's path before the settings name one.
inline constexpr const char* kDefaultModsDbPath = "mods\\modsDB.ini";

// The folder part of the database's path with its separator: the text through its last "\" or
// "/"; the whole path when it holds none, when its only one is its first character, or when it
// ends with one.
std::string ModsFolderOf(const std::string& modsDbPath);

// The mods of the mods folder: every entry, in the order the system lists them, whose name does
// not begin with "." and that holds a readable "mod.ini". Names that the ANSI code page cannot
// hold, and names with a double quote (POSIX only), are left out: the database could not name
// them.
std::vector<VeltrixMod> ScanModsFolder(const std::string& modsFolder);

// The key under which the database names a mod: its name, or, when that name cannot stand as a
// key (it begins with a blank, ";", "#" or "["), the name after a ".". The scan never lists a
// name that begins with ".", so the two never meet.
std::string ModsDbKeyOf(const std::string& name);

struct ModsList {
  bool bottomToTop = true;
  // The active mods first, in database order (a mod named twice stands twice), then the others
  // in scan order; each listIndex is its position.
  std::vector<VeltrixMod> mods;
};

// Scans the mods folder of the database and reads the database (once each): the list as the
// dialog shows it. A missing database reads as "Bottom To Top" with no active mods.
ModsList LoadModsList(const std::string& modsDbPath);

// Writes the list into the database's text: ReverseLoadOrder, ActiveModCount 0, the deletion of
// ActiveMod0 to ActiveMod99, ActiveModCount and each active mod's ActiveMod entry in list order,
// then every mod's [Mods] line.
void WriteModsDatabase(IniText& database, bool bottomToTop, const std::vector<VeltrixMod>& mods);
// The database's bytes as SaveModsDatabase would write them for the list (from the file as it
// stands, or from nothing).
std::string ModsDatabaseAsSaved(const std::string& modsDbPath, bool bottomToTop,
                                const std::vector<VeltrixMod>& mods);
// Reads the database, writes the list into it, and puts the result in its place in one step
// when it changed. False when it could not be written (the system's reason in why, when it gave
// one); the file is then as it was.
bool SaveModsDatabase(const std::string& modsDbPath, bool bottomToTop,
                      const std::vector<VeltrixMod>& mods, platform::FileError* why = nullptr);

}  // namespace kestrune
