#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_error.h"

namespace platform {

// The SHA-256 digest of bytes given piece by piece, by the system's library (CNG on Windows,
// libcrypto natively).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  // The digest of everything given, as 64 lower-case hexadecimal digits; the object is spent.
  std::string HexDigest();

 private:
  struct State;
  std::unique_ptr<State> Impl;
};

// A file's digest and size, read from start to end.
struct FileDigest {
  std::string Sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t Size = 0;
};
// Nothing, with the system's reason, when the file cannot be opened or read whole.
std::optional<FileDigest> DigestOfFile(const std::string& path, FileError* why = nullptr);

}  // namespace platform
