#pragma once

#include <cstdlib>
#include <string>

namespace testing_support {

// Sets an environment variable of this process (and of the system's view of it on Windows).
inline void SetEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

}  // namespace testing_support
