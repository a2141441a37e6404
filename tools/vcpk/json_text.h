#pragma once

#include <string>

namespace varnlode {

// The text as a JSON string, in double quotes: quotes, backslashes and control characters
// escaped; UTF-8 as it is.
std::string JsonString(const std::string& text);

}  // namespace varnlode
