#pragma once

namespace varnlode {

// Installs the redirector in the game process; false when it cannot, and the game must then not
// start. The interception of the game's file functions is not built yet: this succeeds without
// patching anything.
bool InstallHooks();

}  // namespace varnlode
