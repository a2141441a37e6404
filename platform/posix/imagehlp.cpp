#include "platform/imagehlp.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace platform {

// Creates each directory of the path up to its last separator; either slash separates.
int SystemMakeSureDirectoryPathExists(const char* ansiPath) {
  if (ansiPath == nullptr) return 0;
  std::string path = ansiPath;
  for (size_t pos = path.find_first_of("/\\", 1); pos != std::string::npos;
       pos = path.find_first_of("/\\", pos + 1)) {
    std::string directory = path.substr(0, pos);
    if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) return 0;
  }
  return 1;
}

}  // namespace platform
