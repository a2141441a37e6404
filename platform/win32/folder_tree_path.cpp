#include "platform/folder_tree_path.h"

#include "platform/win32/wide.h"

namespace platform {

// UTF-16, so that names outside the ANSI code page reach the W functions whole.
boost::filesystem::path BoostPath(const std::string& utf8) { return win32::Widen(utf8); }

}  // namespace platform
