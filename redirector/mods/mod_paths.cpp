/*
 * Helpers for paths as mods write them, with either separator. Roots are recognised as a drive, a
 * leading separator or a pair of separators; components are canonicalised, and names and
 * extensions are split off by the last separator or dot. Masks match without regard to case.
 * ResolvePath chains environment expansion, joining to a base folder and CanonicalizePath.
 * ResolveModPath compares the share of the result with the base's share through NetworkShareOf,
 * and IsReadableFile asks the file system and logs special files.
 */
#include "redirector/mods/mod_paths.h"

#include <vector>

#include "platform/directory.h"
#include "platform/path.h"
#include "platform/text.h"
#include "redirector/log/simple_logger.h"

namespace varnlode {
namespace {

bool IsDrive(const std::string& path) {
  // Only a letter then a colon is needed, with no separator after it: "c:x" counts as a drive,
  // "1:x" does not.
  return path.size() >= 2 && path[1] == ':' && platform::IsAsciiLetter(path[0]);
}

// Walks the mask one character at a time; a '*' recursively tries the rest of the mask against
// every suffix of the name, e.g. for "a.b.c" with "*.c" it tries "a.b.c", ".b.c", "b.c" and
// succeeds at ".c".
bool MatchesFrom(const char* name, const char* mask) {
  for (; *mask; ++mask, ++name) {
    if (*mask == '*') {
      for (const char* rest = name;; ++rest) {
        if (MatchesFrom(rest, mask + 1)) return true;
        // The empty suffix is tried before stopping, so a trailing '*' matches nothing as well.
        if (!*rest) return false;
      }
    }
    if (!*name || (*mask != '?' && platform::UpperAscii(*mask) != platform::UpperAscii(*name)))
      return false;
  }
  // The mask is used up, so the name must be too: "x" against "" fails.
  return !*name;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAbsolutePath(const std::string& path) {
  return (!path.empty() && IsPathSeparator(path[0])) || IsDrive(path);
}

std::string CanonicalizePath(const std::string& path) {
  // The root stays: a drive, a leading separator, or the two of a network path.
  size_t rootLength = 0;
  std::string root;
  if (IsDrive(path)) {
    root = path.substr(0, 2);
    rootLength = 2;
  }
  if (rootLength < path.size() && IsPathSeparator(path[rootLength])) {
    // With two leading separators the root keeps both, but the host is an ordinary component:
    // "\\\\server\\share\\..\\x" becomes "\\\\server\\x".
    const bool network = rootLength == 0 && path.size() > 1 && IsPathSeparator(path[1]);
    root.append(network ? 2 : 1, platform::kPathSeparator);
    rootLength += network ? 2 : 1;
  }
  std::vector<std::string> parts;
  size_t pos = rootLength;
  // The bound includes the end so the last component is visited even without a trailing separator;
  // pos = end + 1 then passes the size and ends the loop.
  while (pos <= path.size()) {
    size_t end = pos;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    std::string part = path.substr(pos, end - pos);
    // Under a root a ".." with nothing to remove is dropped ("\\..\\..\\x" gives "\\x"); a
    // relative path keeps it ("a\\..\\..\\b" gives "..\\b").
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
  // A path that cancels itself out, such as "a\\..", yields "." rather than an empty string.
  return result.empty() ? "." : result;
}

std::string NetworkShareOf(const std::string& path) {
  if (path.size() < 2 || !IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return {};
  std::vector<std::string> parts;
  // parts is never empty afterwards: the size is at least 2, so the loop runs once with pos = 2.
  for (size_t pos = 2; pos <= path.size() && parts.size() < 4;) {
    size_t end = pos;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  size_t host = 0;
  if (parts[0] == "?" || parts[0] == ".") {
    // "\\?\C:\x" is a drive written the long way; "\\?\UNC\host\share" a share.
    if (parts.size() > 1 && parts[1].size() == 2 && parts[1][1] == ':') return {};
    if (parts.size() > 1 && platform::UpperAsciiText(parts[1]) == "UNC") host = 2;
  }
  std::string share = "\\\\";
  // Missing parts are left empty, so "\\\\host" yields "\\\\HOST\\".
  share += host < parts.size() ? platform::UpperAsciiText(parts[host]) : std::string();
  share += '\\';
  share += host + 1 < parts.size() ? platform::UpperAsciiText(parts[host + 1]) : std::string();
  return share;
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  // Needed because MatchesFrom alone would require a dot for "*.*", and "readme" must match.
  if (mask == "*" || mask == "*.*") return true;
  return MatchesFrom(name.c_str(), mask.c_str());
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  // ':' is in the set so that a dot before a drive or separator is not taken as the extension:
  // "C:\\v.1\\varnlode" gets ".ini" appended.
  size_t dot = path.find_last_of(".\\/:");
  if (dot == std::string::npos || path[dot] != '.') return path + ext;
  return path.substr(0, dot) + ext;
}

std::string LowerExtension(const std::string& path) {
  const size_t dot = path.find_last_of(".\\/");
  if (dot == std::string::npos || path[dot] != '.') return {};
  return platform::LowerAsciiText(path.substr(dot));
}

std::string FileNameOf(const std::string& path) {
  size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string FolderOf(const std::string& path) {
  size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string ResolvePath(const std::string& path, const std::string& base) {
  if (path.empty()) return {};
  // Expansion comes before the absolute check, so a variable holding an absolute folder is not
  // joined to the base.
  std::string expanded = platform::ExpandEnvironment(path);
  if (!IsAbsolutePath(expanded)) expanded = JoinPath(base, expanded);
  return CanonicalizePath(expanded);
}

std::string ResolveModPath(const std::string& path, const std::string& base,
                           const std::string& source) {
  const std::string resolved = ResolvePath(path, base);
  const std::string share = NetworkShareOf(resolved);
  // A mod kept on a share may name what lies on that share; nothing a mod names may make the game
  // reach another machine or a device.
  if (!share.empty() && share != NetworkShareOf(base)) {
    LogFmt("<c>ERROR: \"%s\" in \"%s\" is a network path; refused", resolved, source);
    return {};
  }
  return resolved;
}

bool IsReadableFile(const std::string& path) {
  const platform::FileStatus status = platform::GetFileStatus(path);
  // A special file is logged and then counts as missing through the return below.
  if (status.IsSpecial) LogFmt("<c>ERROR: \"%s\" is not a file; not read", path);
  return status.Exists && !status.IsDirectory && !status.IsSpecial;
}

}  // namespace varnlode
