#pragma once

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "platform/path.h"

namespace testing_support {

// A fresh, empty folder named after the running test, removed again at the end.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Path = std::filesystem::temp_directory_path() /
           ("varnlode-" + std::string(info->test_suite_name()) + "-" + info->name());
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
    Path = std::filesystem::canonical(Path);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }

  // Full path of a name inside the folder, as the system writes paths.
  std::string operator/(std::string_view name) const {
    return (Path / name).make_preferred().string();
  }

  std::filesystem::path Path;
};

// A path written with backslashes, in the system's separators.
inline std::string SystemPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = platform::kPathSeparator;
  return path;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testing_support
