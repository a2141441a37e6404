// Entry points of varnlode.dll: the loader's notifications and the one export the game imports.
// Nothing may unwind into the loader or the game. The stack is realigned on entry (see the
// toolchain file).
#include <string>

#include "platform/module.h"
#include "redirector/game/proxy_export.h"
#include "redirector/game/startup.h"

extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
  try {
    if (reason == varnlode::drProcessAttach)
      return varnlode::VarnlodeProcessAttach(platform::ModuleFileName(instance), reserved);
    varnlode::VarnlodeNotification(reason, reserved);
    return 1;
  } catch (...) {
    // A start-up that broke off half-way must not let the game run.
    return reason == varnlode::drProcessAttach ? 0 : 1;
  }
}

// Exported as MakeSureDirectoryPathExists (see varnlode.def).
extern "C" int __stdcall VarnlodeMakeSureDirectoryPathExists(const char* path) {
  try {
    return varnlode::ProxyMakeSureDirectoryPathExists(path);
  } catch (...) {
    return 0;
  }
}
