/*
 * Reads loaded modules' paths, the host executable's handle and the four numbers of a file's fixed
 * version, giving an empty string on any failure.
 */
#include "platform/module.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.h"

namespace platform {
namespace {

std::string ModulePath(HMODULE module) {
  // The loader truncates silently: grow until the name fits.
  for (DWORD size = MAX_PATH;; size *= 2) {
    std::wstring name(size, L'\0');
    DWORD length = GetModuleFileNameW(module, name.data(), size);
    if (length == 0) return {};
    if (length < size) return win32::Narrow(std::wstring_view(name.data(), length));
    // Example: a 300-character path fills the 260 buffer, returning 260, then fits at 520; growth
    // stops at 32768.
    if (size >= 32768) return {};
  }
}

}  // namespace

std::string ModuleFileName(void* module) { return ModulePath(static_cast<HMODULE>(module)); }

std::string HostExecutablePath() { return ModulePath(nullptr); }

void* HostModule() { return GetModuleHandleW(nullptr); }

std::string FileVersionText(const std::string& path) {
  std::wstring wide = win32::Widen(path);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<char> info(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, info.data())) return {};
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
      fixedSize < sizeof(VS_FIXEDFILEINFO))
    return {};
  // The four 16-bit parts of the fixed version, e.g. 1.2.3.4.
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionLS));
}

}  // namespace platform
