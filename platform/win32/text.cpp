#include "platform/text.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

std::string AnsiToUtf8(std::string_view ansi) {
  if (ansi.empty()) return {};
  int size = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), size);
  return win32::Narrow(wide);
}

}  // namespace platform
