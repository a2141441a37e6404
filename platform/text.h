#pragma once

#include <string>
#include <string_view>

namespace platform {

// Converts 8-bit text in the system's ANSI code page to UTF-8.
std::string AnsiToUtf8(std::string_view ansi);
// Converts UTF-8 to the system's ANSI code page; characters it lacks become "?".
std::string Utf8ToAnsi(std::string_view utf8);

// Whether the text is plain ASCII, which both encodings write alike.
inline bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace platform
