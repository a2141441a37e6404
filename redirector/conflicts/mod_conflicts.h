#pragma once

#include <functional>
#include <string>
#include <vector>

#include "redirector/mods/config.h"

namespace varnlode {

// One source of a file of an archive.
struct TSourceRow {
  std::string Role;    // "wins", "loses", or the command: "delete", "move", "swap"
  std::string Mod;     // the mod's name in the mods database; empty for the archive itself
  std::string Source;  // the loose file, the archive, or "<command file>: <line>"
};
// A file that more than one source supplies, or that a command takes away: the source the game
// reads first, then the others in load order, then the commands.
struct TFileRows {
  std::string File;
  std::vector<TSourceRow> Rows;
};
// The files of one archive that conflict, in name order.
struct TArchiveRows {
  std::string Archive;
  std::vector<TFileRows> Files;
};

// The conflicts of the active mods over one archive of the game folder (the current directory),
// as the game would serve it: the loader's own build of the archive gives the source it reads,
// its catalogue run for each mod alone the sources each mod supplies. The mods database is the
// file the settings name, or, given unsavedDatabase, those bytes read as if they stood in it (a
// list not saved yet). An archive the loader does not handle (not a ".cpk", not an archive it can
// read, or one no mod changes) has no rows. False, with the reason in error, when the archive
// cannot be opened, or an active mod's description is missing (the loader then leaves every mod
// out).
// atMod(done, mods) is called as the build comes to each mod (done before it, of mods).
bool FindConflicts(const TVarnlodeConfig& config, const std::string& archive, TArchiveRows& result,
                   std::string& error, const std::string* unsavedDatabase = nullptr,
                   const std::function<void(int, int)>& atMod = {});

// Whether a mod takes part in a file's rows.
bool Mentions(const TFileRows& file, const std::string& mod);

}  // namespace varnlode
