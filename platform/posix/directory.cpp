/*
 * Lists folders, reads file status and resolves real paths through POSIX calls. Paths are
 * converted with ToPosix, and only regular files and folders count as entries; anything else is
 * skipped or reported as special.
 */
#include "platform/directory.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

#include "platform/posix/posix_path.h"

namespace platform {

std::vector<DirectoryEntry> ListDirectory(const std::string& folder) {
  std::vector<DirectoryEntry> entries;
  const std::string base = ToPosix(folder);
  // An empty folder lists the current directory.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(base.empty() ? "." : base.c_str()), closedir);
  if (!dir) return entries;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    // A backslash would be read as a separator: the name would stand for another path.
    if (name == "." || name == ".." || name.find('\\') != std::string::npos) continue;
    const std::string path = base + (base.empty() || base.back() == '/' ? "" : "/") + name;
    struct stat link, target;
    // An entry that is gone by the time it is examined is skipped.
    if (lstat(path.c_str(), &link) != 0) continue;
    const bool isLink = S_ISLNK(link.st_mode);
    // A link takes the kind and size of what it points to; a broken link keeps its own status and
    // is then skipped, being neither folder nor regular file.
    const struct stat& info = isLink && stat(path.c_str(), &target) == 0 ? target : link;
    // Pipes, devices and sockets are not listed.
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
    entries.push_back({name, S_ISDIR(info.st_mode), isLink,
                       S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0});
  }
  return entries;
}

FileStatus GetFileStatus(const std::string& path) {
  struct stat info;
  if (path.empty() || stat(ToPosix(path).c_str(), &info) != 0) return {};
  // A folder or regular file is not special; the size is given only for a regular file; read-only
  // means no write bit for anyone. A missing path or an empty one gives the default status.
  return {true, S_ISDIR(info.st_mode), !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode),
          S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0,
          (info.st_mode & 0222) == 0};
}

std::optional<std::string> RealPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // With a null buffer realpath allocates the result, which must be released with free.
  std::unique_ptr<char, void (*)(void*)> resolved(realpath(ToPosix(path).c_str(), nullptr),
                                                  std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace platform
