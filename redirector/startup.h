#pragma once

#include <string>

#include "redirector/config.h"

namespace varnlode {

// Loader notification reasons.
enum : unsigned long {
  DLL_PROCESS_DETACH = 0,
  DLL_PROCESS_ATTACH = 1,
  DLL_THREAD_ATTACH = 2,
  DLL_THREAD_DETACH = 3,
};

// A handler of the loader's notifications.
using TDllProc = void (*)(unsigned long reason, void* reserved);

// The library's start-up, run once when the process attaches it, on the loader's thread: reads
// the configuration beside the library and, when enabled, creates the logger, logs the banner and
// the configuration, registers the notification handler and runs the installation. Returns the
// initialisation result: false rejects the load, and the game does not start.
bool VarnlodeProcessAttach(const std::string& libraryPath, void* reserved);

// Passes a later loader notification (thread attach and detach, process detach) to the
// registered handler, if any.
void VarnlodeNotification(unsigned long reason, void* reserved);

// The configuration as read at start-up.
const TVarnlodeConfig& VarnlodeConfig();
// Module handle of the process's main executable, recorded at start-up when enabled.
void* HostModule();

// The export MakeSureDirectoryPathExists: forwards to the system library and logs the call.
int ProxyMakeSureDirectoryPathExists(const char* ansiPath);

}  // namespace varnlode
