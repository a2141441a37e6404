/*
 * Joins paths, tests whether one lies under a folder, and resolves the real path of a path that
 * may not exist yet. Containment checks work on real paths so that links cannot lead out of a
 * folder.
 */
#include "platform/folder_paths.h"

#include "platform/directory.h"
#include "platform/path.h"

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + platform::kPathSeparator + name;
}

bool LiesInside(const std::string& path, const std::string& folder) {
  std::string root = folder;
  while (root.size() > 1 && IsSeparator(root.back())) root.pop_back();
  if (path.size() == root.size()) return platform::CompareFileNames(path, root) == 0;
  return path.size() > root.size() &&
         (IsSeparator(path[root.size()]) || IsSeparator(root.back())) &&
         platform::CompareFileNames(path.substr(0, root.size()), root) == 0;
}

std::optional<std::string> RealPathOf(const std::string& path) {
  std::string existing = path, rest;
  for (;;) {
    // Names that did not exist are put back after the real folder, joined with the system's
    // separator.
    if (std::optional<std::string> real = platform::RealPath(existing))
      return rest.empty() ? *real : JoinPath(*real, rest);
    const size_t separator = existing.find_last_of("\\/");
    // A path with no separator left, or ending in one, has no name to strip: nothing.
    if (separator == std::string::npos || separator + 1 == existing.size()) return std::nullopt;
    const std::string name = existing.substr(separator + 1);
    // A "." or ".." cannot be carried over as written onto a resolved folder: nothing.
    if (name == "." || name == "..") return std::nullopt;
    rest = rest.empty() ? name : JoinPath(name, rest);
    // A root keeps its separator: "/new" leaves "/", and "C:\new" leaves "C:\" rather than "C:".
    existing.erase(separator == 0 || (separator == 2 && existing[1] == ':') ? separator + 1
                                                                            : separator);
  }
}

bool LiesInsideRealFolder(const std::string& path, const std::string& folder) {
  const std::optional<std::string> realFolder = platform::RealPath(folder);
  return realFolder && LiesInsideReal(path, *realFolder);
}

bool LiesInsideReal(const std::string& path, const std::string& realFolder) {
  const std::optional<std::string> realPath = RealPathOf(path);
  return realPath && LiesInside(*realPath, realFolder);
}

}  // namespace platform
