#pragma once

namespace platform {

// The system's MakeSureDirectoryPathExists: creates every missing directory of an ANSI path up to
// its last separator. Returns the system function's BOOL unchanged.
int SystemMakeSureDirectoryPathExists(const char* ansiPath);

}  // namespace platform
