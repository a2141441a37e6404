#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "redirector/mods/command_file.h"
#include "redirector/mods/config.h"
#include "redirector/mods/varnlode_ini_mgr.h"

namespace varnlode {

// Orders archive names as the system compares file names.
struct TNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// What an active mod does to one archive in the loader's run of the mods: the loose files its
// include folders give and what its command lines did.
struct TModSources {
  std::string Mod;                                      // its name in the mods database
  std::map<std::string, std::string, TNameLess> Loose;  // by name in the archive: the loose file
  TCommandTrace Commands;
};

// The first active mod whose description is missing (the loader then leaves every mod out), and
// the line that says so; none when every description is there.
std::optional<TActiveMod> MissingDescription(const TVarnlodeConfig& config,
                                             const std::string* unsavedDatabase = nullptr);
std::string MissingDescriptionText(const TActiveMod& mod);

// A path as the player sees it from the game folder (the current directory): relative when it
// lies inside.
std::string FromGame(const std::string& path);

// The archives of the game folder (the current directory): every ".cpk" file under it, named as
// the game names them, relative to the folder. Mods' folders are not the game's: the mods
// database's folder (given its path) and every folder holding a "mod.ini" are passed over.
std::vector<std::string> GameArchives(const std::string& modsDbIni);

// The active mods of the database (or of unsavedDatabase), in the order the loader visits them,
// and its load order.
std::vector<TActiveMod> ActiveModsOf(const TVarnlodeConfig& config, bool& reverseLoadOrder,
                                     const std::string* unsavedDatabase = nullptr);

}  // namespace varnlode
