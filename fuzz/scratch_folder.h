#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace varnlode {

// A folder of this process's own under the system's temporary folder, removed with the object:
// fuzz checks write their inputs there.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix)
      : Root(std::filesystem::temp_directory_path() /
             (prefix + std::to_string(std::random_device()()))) {
    std::filesystem::create_directories(Root);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
  }

  // Writes the bytes as this file (its folders created) and returns its path.
  std::string Write(const std::filesystem::path& relative, const void* bytes,
                    std::size_t size) const {
    const std::filesystem::path path = Root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return path.string();
  }

  const std::filesystem::path Root;
};

}  // namespace varnlode
