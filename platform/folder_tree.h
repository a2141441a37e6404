#pragma once

#include <string>

#include "platform/file_error.h"

// Folders made and removed, through Boost.Filesystem (the manager's update staging).
namespace platform {

// Creates the folder and every missing folder above it; false when it cannot.
bool CreateFolders(const std::string& folder, FileError* why = nullptr);
// Removes an empty folder; false when it cannot (it is not empty, or not there).
bool RemoveFolder(const std::string& folder, FileError* why = nullptr);
// Removes the folder with everything in it; false when something could not be removed.
bool RemoveFolderTree(const std::string& folder);

}  // namespace platform
