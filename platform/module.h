#pragma once

#include <string>

namespace platform {

// Full path of a loaded module (a library's instance handle); empty when unknown.
std::string ModuleFileName(void* module);
// Full path of the process's main executable.
std::string HostExecutablePath();
// Module handle (load address) of the process's main executable.
void* HostModule();
// The file's fixed version as "major.minor.release.build"; empty when it has no version
// information.
std::string FileVersionText(const std::string& path);

}  // namespace platform
