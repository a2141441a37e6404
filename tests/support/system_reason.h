#pragma once

#include <string>

#include "platform/file.h"

namespace testing_support {

// What the system says when a file cannot be created at the path (a folder stands there, say).
inline platform::FileError ReasonCreating(const std::string& path) {
  platform::FileError why;
  platform::OutputFile::Create(path, &why);
  return why;
}

}  // namespace testing_support
