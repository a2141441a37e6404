#pragma once

#include <string>

namespace platform {

// Replaces every %NAME% of a defined environment variable with its value; other text stays.
// The result may be of any length.
std::string ExpandEnvironment(const std::string& text);
// Makes a path full and absolute, a relative one against the process's current directory.
// Empty stays empty.
std::string FullPathName(const std::string& path);

// The process's current directory.
std::string CurrentDirectory();
// Makes the folder the process's current directory; false when it cannot.
bool ChangeCurrentDirectory(const std::string& folder);

// The separator the system writes in paths. Both trees take "\\" and "/" as separators.
extern const char kPathSeparator;
// Compares file names as the system does, without regard to letter case: negative, 0, positive.
int CompareFileNames(const std::string& a, const std::string& b);

}  // namespace platform
