#pragma once

#include <string>

namespace varnlode {

// The loader's notification reasons, numbered as the loader numbers them.
enum TDllReason : unsigned long {
  drProcessDetach = 0,
  drProcessAttach = 1,
  drThreadAttach = 2,
  drThreadDetach = 3,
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

}  // namespace varnlode
