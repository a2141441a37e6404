/*
 * Passes an ANSI path to the imagehlp call that creates the missing folders along it.
 */
#include "platform/imagehlp.h"

#include <windows.h>

#include <imagehlp.h>

namespace platform {

int SystemMakeSureDirectoryPathExists(const char* ansiPath) {
  return MakeSureDirectoryPathExists(ansiPath);
}

}  // namespace platform
