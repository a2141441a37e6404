#pragma once

#include <string>
#include <vector>

#include "redirector/file_info.h"

namespace varnlode {

// The catalogue of the mods' files for one archive: the mods database, each mod's description
// and command files, and the loose files in the mods' folders. Class-level operations, run on the
// thread of the game's open.
//
// Paths: both "\\" and "/" separate; the system's separator is written.
class TVarnlodeIniMgr {
 public:
  // Files of the folder matching the mask (non-folders first, in the order the system lists
  // them), then, when recursing, those of each sub-folder, depth first. Links to folders are not
  // descended into, nor folders deeper than 64 levels. Each record has ExtPath and both sizes
  // (low 32 bits) set, Name empty.
  static std::vector<TFileInfoRec> FindFiles(const std::string& folder, const std::string& mask,
                                             bool recurse);
  // Names the records: an empty Name becomes ExtPath relative to the base folder (backslashes),
  // and every Name gets the prefix (without a leading backslash, with a trailing one). Missing
  // sizes are taken from the file.
  static void FixUpFileInfo(std::vector<TFileInfoRec>& records, const std::string& base,
                            std::string prefix);
  // Environment references expanded (any length), a relative path joined to the base folder,
  // "." and ".." resolved. Empty stays empty.
  static std::string ResolvePath(const std::string& path, const std::string& base);
  // Whether some Name in the list lies under the path (a case-insensitive prefix followed by a
  // backslash); an empty path is the root, under which everything lies.
  static bool IsListDir(const TFileInfoList& list, const std::string& path);
};

// Whether the path starts at a root: a separator or a drive ("C:").
bool IsAbsolutePath(const std::string& path);
// The path with empty, "." and ".." components resolved (".." stops at the root), separated by
// the system's separator.
std::string CanonicalizePath(const std::string& path);
// The folder and the name joined with one separator.
std::string JoinPath(const std::string& folder, const std::string& name);
// Whether a file name matches a mask of "*" and "?" (without regard to letter case); "*.*" also
// matches names without a dot.
bool MatchesMask(const std::string& name, const std::string& mask);

}  // namespace varnlode
