#include "platform/debug_output.h"

#include <cstdio>

namespace platform {

// Native builds have no debugger channel: standard error stands in for it.
void DebugOutput(std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stderr); }

}  // namespace platform
