#pragma once

#include <string>
#include <vector>

#include "manager/mod_update.h"

namespace kestrune {

// What applying a fetched update did.
struct ApplyResult {
  bool Applied = false;
  // Add files that were not fetched whole (missing or unreadable in the staging folder), targets
  // that lead out of the mod's folder through a link, and files that could not be written or
  // deleted.
  std::vector<std::string> Failed;
};

// Applies an update whose add files were fetched into the mod folder's staging folder ("update/"
// followed by each path): all or nothing. When every staged file is there, each target's new
// content is written beside it, and only when every one is written are they moved over their
// targets; then the deletions are made and the staging folder is removed with everything in it.
// When anything fails before the moves, the mod's folder is left exactly as it was (the staging
// folder stays) and the failed paths are returned. Nothing outside the mod's folder is touched.
ApplyResult ApplyUpdate(const std::string& modFolder, const ModFileList& list);

// Makes the folders of the path's parts below the base (not the last part, the file's name);
// false when one cannot be made.
bool CreatePathDirectories(const std::string& path, const std::string& base);

// The staged file of a path.
std::string StagedPath(const std::string& modFolder, const std::string& path);

}  // namespace kestrune
