#include "platform/path.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "platform/posix/posix_path.h"
#include "platform/text.h"

namespace platform {

std::string ExpandEnvironment(const std::string& text) {
  std::string result;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('%', pos);
    size_t close = open == std::string::npos ? open : text.find('%', open + 1);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    result.append(text, pos, open - pos);
    if (value) {
      result += value;
      pos = close + 1;
    } else {
      // An undefined name stays as written; its closing sign may open the next reference.
      result += '%';
      result += name;
      pos = close;
    }
  }
  result.append(text, pos, std::string::npos);
  return result;
}

std::string FullPathName(const std::string& path) {
  if (path.empty()) return {};
  std::string joined = path;
  if (path[0] != '/') {
    std::vector<char> cwd(4096);
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    joined = std::string(cwd.data()) + "/" + path;
  }
  // Remove "." and empty components and resolve ".." without touching the disk.
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string full;
  for (std::string_view part : parts) (full += '/') += part;
  if (full.empty() || joined.back() == '/') full += '/';
  return full;
}

}  // namespace platform

namespace platform {

const char kPathSeparator = '/';

// Letters compare as upper case, as the Windows ordinal comparison does (so "_" sorts after "Z").
// Native builds fold ASCII letters only.
int CompareFileNames(const std::string& a, const std::string& b) {
  return CompareAsUpperAscii(a, b);
}

std::string CurrentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool ChangeCurrentDirectory(const std::string& folder) {
  return !folder.empty() && chdir(ToPosix(folder).c_str()) == 0;
}

}  // namespace platform
