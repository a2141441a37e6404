/*
 * Creates and removes folder trees through Boost.Filesystem after turning backslashes into
 * slashes, reporting failure as false, since the error_code overloads do not throw.
 */
#include "platform/folder_tree.h"

#include <boost/filesystem/operations.hpp>

#include "platform/posix/posix_path.h"

namespace platform {
namespace {

boost::filesystem::path PathOf(const std::string& folder) {
  return boost::filesystem::path(ToPosix(folder));
}

}  // namespace

bool CreateFolders(const std::string& folder) {
  boost::system::error_code error;
  // An existing folder is no error: create_directories then creates nothing.
  boost::filesystem::create_directories(PathOf(folder), error);
  return !error;
}

bool RemoveFolderTree(const std::string& folder) {
  boost::system::error_code error;
  boost::filesystem::remove_all(PathOf(folder), error);
  return !error;
}

}  // namespace platform
