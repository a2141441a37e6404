/*
 * Sends UTF-8 text to the debugger as UTF-16 through OutputDebugStringW.
 */
#include "platform/debug_output.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

void DebugOutput(std::string_view utf8) { OutputDebugStringW(win32::Widen(utf8).c_str()); }

}  // namespace platform
