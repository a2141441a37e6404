#pragma once

#include <string_view>

namespace platform {

// Passes UTF-8 text in one piece to the debugger output channel.
void DebugOutput(std::string_view utf8);

}  // namespace platform
