#include "platform/folder_tree.h"

#include <boost/filesystem/operations.hpp>

#include "platform/file_faults.h"
#include "platform/folder_tree_path.h"

namespace platform {

namespace {

// The system's reason that Boost passes on (a Windows error code, or natively an errno value);
// none for a reason of Boost's own.
bool Fail(FileError* why, const boost::system::error_code& error) {
  if (!error) return platform::Fail(why, FileError::NotFound());
  if (error.category() != boost::system::system_category()) return platform::Fail(why, {});
  return platform::Fail(why, FileError::FromSystem(static_cast<std::uint32_t>(error.value())));
}

}  // namespace

bool CreateFolders(const std::string& folder, FileError* why) {
  if (faults::ChangeFails()) return platform::Fail(why, FileError::InUse());
  boost::system::error_code error;
  boost::filesystem::create_directories(BoostPath(folder), error);
  return !error || Fail(why, error);
}

bool RemoveFolder(const std::string& folder, FileError* why) {
  if (faults::ChangeFails()) return platform::Fail(why, FileError::InUse());
  boost::system::error_code error;
  return (boost::filesystem::remove(BoostPath(folder), error) && !error) || Fail(why, error);
}

bool RemoveFolderTree(const std::string& folder) {
  boost::system::error_code error;
  boost::filesystem::remove_all(BoostPath(folder), error);
  return !error;
}

}  // namespace platform
