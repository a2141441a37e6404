#include "redirector/varnlode_ini_mgr.h"

#include <algorithm>
#include <cctype>

#include "platform/directory.h"
#include "platform/path.h"

namespace varnlode {
namespace {

constexpr int kMaxFolderDepth = 64;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool MatchesFrom(const char* name, const char* mask) {
  for (; *mask; ++mask, ++name) {
    if (*mask == '*') {
      for (const char* rest = name;; ++rest) {
        if (MatchesFrom(rest, mask + 1)) return true;
        if (!*rest) return false;
      }
    }
    if (!*name || (*mask != '?' && UpperAscii(*mask) != UpperAscii(*name))) return false;
  }
  return !*name;
}

void FindFilesIn(const std::string& folder, const std::string& mask, bool recurse, int depth,
                 std::vector<TFileInfoRec>& found) {
  const std::vector<platform::DirectoryEntry> entries = platform::ListDirectory(folder);
  for (const auto& entry : entries) {
    if (entry.IsDirectory || !MatchesMask(entry.Name, mask)) continue;
    TFileInfoRec record;
    record.ExtPath = JoinPath(folder, entry.Name);
    record.FileSize = record.ExtractSize = static_cast<std::uint32_t>(entry.Size);
    found.push_back(std::move(record));
  }
  if (!recurse || depth >= kMaxFolderDepth) return;
  for (const auto& entry : entries)
    if (entry.IsDirectory && !entry.IsLink)
      FindFilesIn(JoinPath(folder, entry.Name), mask, true, depth + 1, found);
}

}  // namespace

bool IsAbsolutePath(const std::string& path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

std::string CanonicalizePath(const std::string& path) {
  // The root stays: a drive, a leading separator, or the two of a network path.
  size_t rootLength = 0;
  std::string root;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    root = path.substr(0, 2);
    rootLength = 2;
  }
  if (rootLength < path.size() && IsSeparator(path[rootLength])) {
    const bool network = rootLength == 0 && path.size() > 1 && IsSeparator(path[1]);
    root.append(network ? 2 : 1, platform::kPathSeparator);
    rootLength += network ? 2 : 1;
  }
  std::vector<std::string> parts;
  size_t pos = rootLength;
  while (pos <= path.size()) {
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string part = path.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (root.empty())
        parts.push_back(part);  // a relative path may climb
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    pos = end + 1;
  }
  std::string result = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += platform::kPathSeparator;
    result += parts[i];
  }
  return result.empty() ? "." : result;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + platform::kPathSeparator + name;
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  if (mask == "*" || mask == "*.*") return true;
  return MatchesFrom(name.c_str(), mask.c_str());
}

std::vector<TFileInfoRec> TVarnlodeIniMgr::FindFiles(const std::string& folder,
                                                     const std::string& mask, bool recurse) {
  std::vector<TFileInfoRec> found;
  FindFilesIn(folder, mask, recurse, 0, found);
  return found;
}

void TVarnlodeIniMgr::FixUpFileInfo(std::vector<TFileInfoRec>& records, const std::string& base,
                                    std::string prefix) {
  if (!prefix.empty() && prefix.front() == '\\') prefix.erase(0, 1);
  if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
  std::string folder = base;
  while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  for (TFileInfoRec& record : records) {
    if (record.Name.empty()) {
      const bool under =
          record.ExtPath.size() > folder.size() &&
          platform::CompareFileNames(record.ExtPath.substr(0, folder.size()), folder) == 0 &&
          IsSeparator(record.ExtPath[folder.size()]);
      record.Name = under ? record.ExtPath.substr(folder.size() + 1) : record.ExtPath;
      std::replace(record.Name.begin(), record.Name.end(), '/', '\\');
    }
    record.Name = prefix + record.Name;
    if (record.ExtractSize == 0) {
      if (record.FileSize == 0)
        record.FileSize = static_cast<std::uint32_t>(platform::GetFileStatus(record.ExtPath).Size);
      record.ExtractSize = record.FileSize;
    }
  }
}

std::string TVarnlodeIniMgr::ResolvePath(const std::string& path, const std::string& base) {
  if (path.empty()) return {};
  std::string expanded = platform::ExpandEnvironment(path);
  if (!IsAbsolutePath(expanded)) expanded = JoinPath(base, expanded);
  return CanonicalizePath(expanded);
}

bool TVarnlodeIniMgr::IsListDir(const TFileInfoList& list, const std::string& path) {
  if (path.empty()) return true;
  // Names under the folder sort together, right from the folder's name with a backslash.
  TFileInfoRec probe;
  probe.Name = path + '\\';
  int index;
  list.Search(probe, index);
  if (index >= list.Count()) return false;
  const std::string& name = list.GetItem(index).Name;
  return name.size() > probe.Name.size() &&
         platform::CompareFileNames(name.substr(0, probe.Name.size()), probe.Name) == 0;
}

}  // namespace varnlode
