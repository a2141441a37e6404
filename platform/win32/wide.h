#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 inside the system, UTF-16 for the W functions. Invalid sequences become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace platform::win32
