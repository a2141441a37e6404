/*
 * Natively a reason is the errno value, and its wording comes from std::generic_category, so Text
 * gives strerror-style messages.
 */
#include "platform/file_error.h"

#include <cerrno>
#include <system_error>

namespace platform {

FileError FileError::Last() { return FileError(static_cast<std::uint32_t>(errno)); }

FileError FileError::AccessDenied() { return FileError(EACCES); }
FileError FileError::DiskFull() { return FileError(ENOSPC); }
FileError FileError::InUse() { return FileError(EBUSY); }
FileError FileError::NotFound() { return FileError(ENOENT); }

std::string FileError::Text() const {
  // Code 0 means no failure and has no wording.
  if (Code == 0) return {};
  return std::error_code(static_cast<int>(Code), std::generic_category()).message();
}

}  // namespace platform
