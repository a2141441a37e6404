#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Why a file operation failed, as the system tells it: a Windows error code, or natively an errno
// value; none when nothing failed.
class FileError {
 public:
  constexpr FileError() = default;
  // The reason of the system call that has just failed on this thread (GetLastError(), errno);
  // none when the system gave none (a file refused for what it is, a pipe, say).
  static FileError Last();
  // A reason by the system's own code for it.
  static constexpr FileError FromSystem(std::uint32_t code) { return FileError(code); }
  // Reasons the system gives: no right to change the file (it is read-only, say), a full disk, a
  // file that another program holds, a path that leads nowhere.
  static FileError AccessDenied();
  static FileError DiskFull();
  static FileError InUse();
  static FileError NotFound();

  bool Failed() const { return Code != 0; }
  // The system's own wording of it on one line ("Access is denied."); empty when none.
  std::string Text() const;
  bool operator==(const FileError&) const = default;

 private:
  constexpr explicit FileError(std::uint32_t code) : Code(code) {}
  std::uint32_t Code = 0;
};

// Records the reason where the caller asked for one, and returns false: the failure's result.
inline bool Fail(FileError* why, FileError error) {
  if (why) *why = error;
  return false;
}

}  // namespace platform
