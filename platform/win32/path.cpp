#include "platform/path.h"

#include <windows.h>

#include "platform/text.h"
#include "platform/win32/wide.h"

namespace platform {

std::string ExpandEnvironment(const std::string& text) {
  if (text.empty()) return {};
  std::wstring source = win32::Widen(text);
  // The first call tells the size (with the terminator); a variable may change in between.
  DWORD size = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
  for (int attempt = 0; size != 0 && attempt < 3; ++attempt) {
    std::wstring expanded(size, L'\0');
    DWORD needed = ExpandEnvironmentStringsW(source.c_str(), expanded.data(), size);
    if (needed == 0) break;
    if (needed <= size) return win32::Narrow(std::wstring_view(expanded.data(), needed - 1));
    size = needed;
  }
  return text;
}

std::string FullPathName(const std::string& path) {
  if (path.empty()) return {};
  std::wstring source = win32::Widen(path);
  DWORD size = GetFullPathNameW(source.c_str(), 0, nullptr, nullptr);
  for (int attempt = 0; size != 0 && attempt < 3; ++attempt) {
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(source.c_str(), size, full.data(), nullptr);
    if (length == 0) break;
    if (length < size) return win32::Narrow(std::wstring_view(full.data(), length));
    size = length;
  }
  return path;
}

}  // namespace platform

namespace platform {

const char kPathSeparator = '\\';

int CompareFileNames(const std::string& a, const std::string& b) {
  // Up to the first characters that differ other than by the case of an ASCII letter the names
  // are alike in either encoding; where both of those are ASCII, they order the names as the
  // system would, without the conversions.
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
  for (; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const int ca = static_cast<unsigned char>(UpperAscii(a[i]));
    const int cb = static_cast<unsigned char>(UpperAscii(b[i]));
    if (ca >= 0x80 || cb >= 0x80) break;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i == n) return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  std::wstring wa = win32::Widen(a), wb = win32::Widen(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) -
         CSTR_EQUAL;
}

std::string CurrentDirectory() {
  std::wstring buffer(GetCurrentDirectoryW(0, nullptr), L'\0');
  buffer.resize(GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()));
  return win32::Narrow(buffer);
}

bool ChangeCurrentDirectory(const std::string& folder) {
  return !folder.empty() && SetCurrentDirectoryW(win32::Widen(folder).c_str());
}

}  // namespace platform
