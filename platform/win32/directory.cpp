#include "platform/directory.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

std::vector<DirectoryEntry> ListDirectory(const std::string& folder) {
  std::wstring pattern = win32::Widen(folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  std::vector<DirectoryEntry> entries;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({win32::Narrow(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
                       std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

FileStatus GetFileStatus(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() ||
      !GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data))
    return {};
  return {true, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
          std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow};
}

}  // namespace platform
