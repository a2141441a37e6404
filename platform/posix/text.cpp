#include "platform/text.h"

namespace platform {

// Native builds take 8-bit text as ISO 8859-1.
std::string AnsiToUtf8(std::string_view ansi) {
  std::string result;
  result.reserve(ansi.size());
  for (unsigned char c : ansi) {
    if (c < 0x80) {
      result += static_cast<char>(c);
    } else {
      result += static_cast<char>(0xC0 | c >> 6);
      result += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return result;
}

}  // namespace platform
