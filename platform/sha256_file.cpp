/*
 * Digests a file in 1 MiB blocks read at rising offsets up to the size found at opening.
 */
#include <vector>

#include "platform/file.h"
#include "platform/sha256.h"

namespace platform {

std::optional<FileDigest> DigestOfFile(const std::string& path, FileError* why) {
  const std::unique_ptr<InputFile> file = InputFile::Open(path, true, why);
  if (!file) return std::nullopt;
  const std::int64_t size = file->Size();
  Sha256 digest;
  std::vector<char> block(1 << 20);
  std::int64_t offset = 0;
  while (offset < size) {
    const std::size_t read = file->ReadAt(offset, block.data(), block.size());
    // Nothing read before that size is reached fails, with the system's last error as the reason.
    if (read == 0) {
      Fail(why, FileError::Last());
      return std::nullopt;
    }
    digest.Update(std::string_view(block.data(), read));
    offset += static_cast<std::int64_t>(read);
  }
  // The size reported is the count of bytes digested.
  return FileDigest{digest.HexDigest(), static_cast<std::uint64_t>(offset)};
}

}  // namespace platform
