#pragma once

#include <string>
#include <string_view>

namespace platform {

// Converts 8-bit text in the system's ANSI code page to UTF-8.
std::string AnsiToUtf8(std::string_view ansi);
// Converts UTF-8 to the system's ANSI code page; characters it lacks become "?".
std::string Utf8ToAnsi(std::string_view utf8);

// Compares two texts byte by byte with ASCII letters as upper case (a shorter text that is a prefix
// of the other comes first): negative, 0 or positive.
inline int CompareAsUpperAscii(std::string_view a, std::string_view b) {
  auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int ca = upper(static_cast<unsigned char>(a[i]));
    const int cb = upper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Whether the text is plain ASCII, which both encodings write alike.
inline bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace platform
