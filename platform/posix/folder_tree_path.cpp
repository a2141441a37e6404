#include "platform/folder_tree_path.h"

#include "platform/posix/posix_path.h"

namespace platform {

// Backslashes as separators, as everywhere in native builds.
boost::filesystem::path BoostPath(const std::string& utf8) { return ToPosix(utf8); }

}  // namespace platform
