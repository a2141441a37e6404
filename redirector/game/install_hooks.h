#pragma once

#include "redirector/mods/config.h"

namespace varnlode {

// Installs the redirector in the game process, once, on the loader's thread before the game's
// code runs: finds the game's CRI file-system table (and, with savegame redirection on, its
// savegame tables), creates the redirector and puts the replacements into the tables. False when
// it cannot, with the reason logged; the game must then not start. Nothing is undone later.
// hostModule is the module handle of the game's executable, where its image starts.
bool InstallHooks(const TVarnlodeConfig& config, const void* hostModule);

// Releases the redirector at process detach; the replacements then hand every call to the game.
void ReleaseRedirector();

}  // namespace varnlode
