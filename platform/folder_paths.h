#pragma once

#include <optional>
#include <string>

// Paths and the folders they lie in, written once for both trees over the system's calls.
namespace platform {

// The folder and the name joined with one separator.
std::string JoinPath(const std::string& folder, const std::string& name);
// Whether the path is the folder or lies under it (names compared as the system compares them).
bool LiesInside(const std::string& path, const std::string& folder);
// The full path with every link resolved; a file or folders that do not exist yet follow the real
// path of the deepest folder that does, as written. Nothing when not even the root exists.
std::optional<std::string> RealPathOf(const std::string& path);
// Whether the path lies inside the folder once the links of both are resolved.
bool LiesInsideRealFolder(const std::string& path, const std::string& folder);
// The same, for a folder whose real path is known.
bool LiesInsideReal(const std::string& path, const std::string& realFolder);

}  // namespace platform
