#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace testing_support {

// A scratch game folder made the current directory for the test's life, as the manager expects.
class ScratchGame {
 public:
  ScratchGame() : Before(std::filesystem::current_path()) {
    std::filesystem::current_path(Dir.Path);
  }
  ScratchGame(const ScratchGame&) = delete;
  ScratchGame& operator=(const ScratchGame&) = delete;
  ~ScratchGame() { std::filesystem::current_path(Before); }

  // Writes a file at a path relative to the game folder (backslashes as separators), making its
  // folders.
  void Write(const std::string& relative, std::string_view bytes) const {
    const std::filesystem::path path = Dir.Path / SystemPath(relative);
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path.string(), bytes);
  }
  std::string Read(const std::string& relative) const {
    return ReadFile((Dir.Path / SystemPath(relative)).string());
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(Dir.Path / SystemPath(relative));
  }
  // Every file below the folder with its content, to tell that nothing changed.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir.Path))
      if (entry.is_regular_file())
        files[entry.path().lexically_relative(Dir.Path).generic_string()] =
            ReadFile(entry.path().string());
    return files;
  }

  TempDir Dir;

 private:
  std::filesystem::path Before;
};

}  // namespace testing_support
