/*
 * Turns text into a quoted JSON string, escaping quotes, backslashes and bytes below 0x20 and
 * copying every other byte unchanged.
 */
#include "tools/vcpk/json_text.h"

#include <cstdio>

namespace varnlode {

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

}  // namespace varnlode
