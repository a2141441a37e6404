/*
 * Installs nothing yet: InstallHooks reports success, so start-up proceeds.
 */
#include "redirector/install_hooks.h"

namespace varnlode {

bool InstallHooks() { return true; }

}  // namespace varnlode
