#pragma once

#include <algorithm>
#include <string>

namespace platform {

// Native builds take a backslash as a separator too, so that the same trees serve both builds.
inline std::string ToPosix(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace platform
