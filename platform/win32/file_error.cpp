/*
 * Builds FileError values from Win32 error codes and turns a code into the system's message in
 * UTF-8.
 */
#include "platform/file_error.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

FileError FileError::Last() { return FileError(GetLastError()); }

FileError FileError::AccessDenied() { return FileError(ERROR_ACCESS_DENIED); }
FileError FileError::DiskFull() { return FileError(ERROR_DISK_FULL); }
FileError FileError::InUse() { return FileError(ERROR_SHARING_VIOLATION); }
FileError FileError::NotFound() { return FileError(ERROR_PATH_NOT_FOUND); }

std::string FileError::Text() const {
  // Code 0, as left by OpenDiskFile refusing a device, has no text.
  if (Code == 0) return {};
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, Code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length > 0 ? std::wstring(text, length) : std::wstring();
  LocalFree(text);
  // Trailing CR, LF and spaces are trimmed; when the system has no message, code 5 would give
  // "Error 5.".
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' '))
    wide.pop_back();
  return wide.empty() ? "Error " + std::to_string(Code) + "." : win32::Narrow(wide);
}

}  // namespace platform
