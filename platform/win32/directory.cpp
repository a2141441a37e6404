/*
 * Lists a folder, reads one path's attributes, and resolves a path to its final form through the
 * wide-character Win32 calls, with paths converted by Widen and Narrow. Each function stands
 * alone, and a failure gives an empty list, a default status or nullopt rather than an error.
 */
#include "platform/directory.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

std::vector<DirectoryEntry> ListDirectory(const std::string& folder) {
  std::wstring pattern = win32::Widen(folder);
  // A separator is added only when one is missing, so an empty folder becomes just "*", which
  // lists the current directory.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  std::vector<DirectoryEntry> entries;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  // A folder that cannot be opened gives the same empty list as an empty folder.
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // The size joins two 32-bit halves: high 1 and low 5 give 4294967301.
    entries.push_back({win32::Narrow(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
                       std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

FileStatus GetFileStatus(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // An empty path returns the default status without asking Windows.
  if (path.empty() ||
      !GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data))
    return {};
  return {true, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
          (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0,
          std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow,
          (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0};
}

std::optional<std::string> RealPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Opening a folder needs backup semantics; no access is asked, so nothing is locked.
  HANDLE file = CreateFileW(win32::Widen(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring name(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                           VOLUME_NAME_DOS);
  // When the buffer is too small, the call returns the length it needs, counting the terminator,
  // so the buffer is grown and the call made again.
  if (length >= name.size()) {
    name.resize(length);
    length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                       VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  // Zero means the call failed, and a result still too long for the buffer is treated as failure
  // too.
  if (length == 0 || length >= name.size()) return std::nullopt;
  name.resize(length);
  // "\\?\C:\x" is "C:\x"; "\\?\UNC\host\share" is "\\host\share".
  if (name.starts_with(L"\\\\?\\UNC\\"))
    name.replace(0, 8, L"\\\\");
  else if (name.starts_with(L"\\\\?\\"))
    name.erase(0, 4);
  return win32::Narrow(name);
}

}  // namespace platform
