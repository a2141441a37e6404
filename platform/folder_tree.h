#pragma once

#include <string>

// Folders made and removed whole, through Boost.Filesystem (the manager's update staging).
namespace platform {

// Creates the folder and every missing folder above it; false when it cannot.
bool CreateFolders(const std::string& folder);
// Removes the folder with everything in it; false when something could not be removed.
bool RemoveFolderTree(const std::string& folder);

}  // namespace platform
