/*
 * Converts between UTF-8 and ISO 8859-1, whose byte values equal their code points: a high byte
 * becomes two UTF-8 bytes, and other characters become '?'.
 */
#include "platform/text.h"

#include <cstddef>

namespace platform {

// Native builds take 8-bit text as ISO 8859-1.
std::string AnsiToUtf8(std::string_view ansi) {
  std::string result;
  result.reserve(ansi.size());
  for (unsigned char c : ansi) {
    if (c < 0x80) {
      result += static_cast<char>(c);
    } else {
      // Example: 0xE9 gives 0xC3 (0xC0 | 0xE9 >> 6) and 0xA9 (0x80 | 0x29).
      result += static_cast<char>(0xC0 | c >> 6);
      result += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return result;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string result;
  result.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      result += static_cast<char>(c);
      ++i;
      continue;
    }
    // A sequence of a lead byte and its continuation bytes: one character.
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    size_t end = i + 1;
    // A broken or cut-short sequence stops at the first byte that is not a continuation, which is
    // then read afresh; the sequence gives one '?'.
    while (end < utf8.size() && end < i + length &&
           (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
      ++end;
    const bool latin1 = length == 2 && end == i + 2 && c <= 0xC3;
    result += latin1 ? static_cast<char>((c & 0x03) << 6 | (utf8[i + 1] & 0x3F)) : '?';
    i = end;
  }
  return result;
}

}  // namespace platform
