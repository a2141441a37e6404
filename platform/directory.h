#pragma once

#include <cstdint>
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

// The entries of a folder, without "." and "..", in the order the system lists them; empty when
// the folder cannot be read.
std::vector<DirectoryEntry> ListDirectory(const std::string& folder);

struct FileStatus {
  bool Exists = false;
  bool IsDirectory = false;
  std::uint64_t Size = 0;
};

// What the path names: nothing, a folder or a file (with its size).
FileStatus GetFileStatus(const std::string& path);

}  // namespace platform
