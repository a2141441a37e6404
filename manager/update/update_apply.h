#pragma once

#include <functional>
#include <string>
#include <vector>

#include "manager/update/mod_update.h"
#include "platform/file_error.h"

namespace kestrune {

// What applying a fetched update did.
struct ApplyResult {
  // Every deletion made and every target replaced.
  bool Applied = false;
  // When not applied, why: nothing was changed for the first two.
  enum class Problem {
    None,
    LeadsOut,       // targets that lead out of the mod's folder through a link
    NotFetched,     // add files that are not in the staging folder
    CannotReplace,  // a file that could not be replaced or deleted (read-only, in use, a folder
                    // in a file's place, a full disk)
  } Why = Problem::None;
  // The paths, as the file list writes them.
  std::vector<std::string> Failed;
  // For a file that could not be replaced or deleted, the system's reason, when it gave one.
  platform::FileError Reason;
  // Whether the mod's folder was put back byte for byte as it was. When it could not be (the
  // system refused to undo a step), the files the update had moved away are in KeptAside (a
  // folder of the mod's folder; empty when it holds none), and the new ones it had not put back
  // in the staging folder.
  bool RolledBack = true;
  std::string KeptAside;
};

// Applies an update whose add files were fetched into the mod folder's staging folder ("update/"
// followed by each path): all or nothing. The deletions come first, then each add file takes its
// target's place (so a path both added and deleted ends with the new file, in either order);
// every file replaced or deleted is first moved aside into a folder of the mod's folder
// ("update.previous"), and folders are made as the paths need them; no move ever replaces a file
// (a path spelt two ways that name one file cannot put one copy over the other). Two spellings
// of a path that differ only in separators, "." parts or, on Windows, letter case are one file,
// applied once. Only when every step worked
// are the files kept aside and the staging folder removed. When a step fails, every step before
// it is undone in reverse order: the mod's folder is as it was, and the staging folder stays; so
// it is too when an exception (from status, or no memory) passes through.
// Nothing outside the mod's folder is touched. status is given the downloader's two lines as
// the steps go on: "Erasing file " and the path for each deletion, then the copying lines.
using ApplyStatus = std::function<void(const std::string& line1, const std::string& line2)>;
ApplyResult ApplyUpdate(const std::string& modFolder, const ModFileList& list,
                        const ApplyStatus& status = {});

// Makes the folders of the path's parts below the base (not the last part, the file's name);
// false when one cannot be made.
bool CreatePathDirectories(const std::string& path, const std::string& base);

// The staged file of a path.
std::string StagedPath(const std::string& modFolder, const std::string& path);

}  // namespace kestrune
