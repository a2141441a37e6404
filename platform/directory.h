#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct DirectoryEntry {
  std::string Name;
  bool IsDirectory = false;
  // A link or reparse point (followed for files, never descended into by the catalogue).
  bool IsLink = false;
  std::uint64_t Size = 0;
};

// The files and folders of a folder, without "." and "..", in the order the system lists them;
// empty when the folder cannot be read. Only what Windows can hold is listed: natively, pipes,
// devices and sockets are left out, and so are names with a backslash.
std::vector<DirectoryEntry> ListDirectory(const std::string& folder);

struct FileStatus {
  bool Exists = false;
  bool IsDirectory = false;
  // Exists, but is neither a regular file nor a folder (a pipe, a device): reading it may block.
  bool IsSpecial = false;
  std::uint64_t Size = 0;
  // Marked read-only (Windows' attribute; natively, no one may write it): the manager neither
  // replaces nor deletes such a file.
  bool ReadOnly = false;
};

// What the path names: nothing, a folder, a file (with its size) or something else.
FileStatus GetFileStatus(const std::string& path);

// The full path with every link resolved, of a file or folder that exists; nothing otherwise.
std::optional<std::string> RealPath(const std::string& path);

}  // namespace platform
