#include "platform/folder_tree.h"

#include <boost/filesystem/operations.hpp>

#include "platform/file_faults.h"
#include "platform/folder_tree_path.h"

namespace platform {

bool CreateFolders(const std::string& folder) {
  if (faults::ChangeFails()) return false;
  boost::system::error_code error;
  boost::filesystem::create_directories(BoostPath(folder), error);
  return !error;
}

bool RemoveFolder(const std::string& folder) {
  if (faults::ChangeFails()) return false;
  boost::system::error_code error;
  return boost::filesystem::remove(BoostPath(folder), error) && !error;
}

bool RemoveFolderTree(const std::string& folder) {
  boost::system::error_code error;
  boost::filesystem::remove_all(BoostPath(folder), error);
  return !error;
}

}  // namespace platform
