#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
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

  // The path of a file of the game folder, named by UTF-8 text with backslashes as separators
  // (on Windows too, where narrow paths would be read in the ANSI code page).
  std::filesystem::path Path(const std::string& relative) const {
    const std::string path = SystemPath(relative);
    return Dir.Path / std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size());
  }
  // Writes a file, making its folders.
  void Write(const std::string& relative, std::string_view bytes) const {
    const std::filesystem::path path = Path(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Path(relative)); }
  // Every file below the folder with its content, to tell that nothing changed.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir.Path))
      if (entry.is_regular_file()) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().lexically_relative(Dir.Path).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    return files;
  }

  // The same with every folder too (its path followed by "/", no content), to tell that no
  // folder was left behind either.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> entries = Snapshot();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir.Path))
      if (entry.is_directory())
        entries[entry.path().lexically_relative(Dir.Path).generic_string() + "/"];
    return entries;
  }

  TempDir Dir;

 private:
  std::filesystem::path Before;
};

}  // namespace testing_support
