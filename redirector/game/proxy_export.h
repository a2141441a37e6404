#pragma once

namespace varnlode {

// The export MakeSureDirectoryPathExists: forwards the game's call to the system library, logs
// it when there is a logger, and returns the system function's result unchanged. Any thread.
int ProxyMakeSureDirectoryPathExists(const char* ansiPath);

}  // namespace varnlode
