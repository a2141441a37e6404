#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/folder_paths.h"
#include "redirector/file_info.h"

namespace varnlode {

class TVarnlode;
struct TCpkFileRec;

// The catalogue of the mods' files for one archive: the mods database, each mod's description
// and command files, and the loose files in the mods' folders. Class-level operations, run on the
// thread of the game's open.
//
// Paths: both "\\" and "/" separate; the system's separator is written.
class TVarnlodeIniMgr {
 public:
  // Files of the folder matching the mask (non-folders first, in the order the system lists
  // them), then, when recursing, those of each sub-folder, depth first. Links to folders are not
  // descended into, nor folders deeper than 64 levels; files of 4 GiB or more are left out, and
  // the search stops at the most files an archive may hold (both logged). Each record has ExtPath
  // and both sizes set, Name empty.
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
  // ResolvePath for a path a mod gives in the source file (a mod's description): empty, with a log
  // line, when it leads to a network share or a device other than the one the base folder lies on.
  static std::string ResolveModPath(const std::string& path, const std::string& base,
                                    const std::string& source);
  // The save file a mod's description asks for, resolved against the mod's folder: empty, with a
  // log line, unless it lies inside that folder once links are resolved.
  static std::string ModSaveFileOf(const std::string& value, const std::string& modFolder,
                                   const std::string& modIni);
  // Whether some Name in the list lies under the path (a case-insensitive prefix followed by a
  // backslash); an empty path is the root, under which everything lies.
  static bool IsListDir(const TFileInfoList& list, const std::string& path);

  // Merges the loose files a mod keeps for an archive into the list: those under the folder's
  // sub-folder named like the archive path without its extension, else like the archive's file
  // name without extension (the folder itself for an empty archive path). In the normal order a
  // file an earlier mod supplied stays; in the reverse order the later mod's file wins.
  static bool GatherFromDir(const std::string& folder, const std::string& archivePath,
                            TFileInfoList& list, const std::string& prefix);
  // Applies a mod's command file (add, copy, move, delete, swap, size0) to the list; false when
  // the file is missing. Sets modified when it was applied.
  static bool ApplyCommandFile(const std::string& commandFile, TFileInfoList& list, bool& modified);

  // Reads a mod's description (mod.ini) for the archive at this path (as the game opened it):
  // applies its command file for the archive and gathers its include folders, in the order the
  // load order asks for, and notes the save file it asks for. False when the file is missing.
  static bool ProcessModIni(const std::string& modIni, const std::string& archivePath,
                            TFileInfoList& internal, bool& modified);
  // Visits the active mods of the mods database in load order. Afterwards the records that got a
  // loose file are moved from the internal list to the external one (where a name already there
  // stays). False, with both lists as they were and no save file, when the database or an active
  // mod's description is missing.
  static bool ReadModsDb(const std::string& modsDb, const std::string& archivePath,
                         TFileInfoList& external, TFileInfoList& internal, bool& modified);
  // The loose files the active mods supply for the archive, into a new external list, with the
  // mods' commands applied to the internal list (the archive's TOC). Without the mods database, or
  // when an active mod's description is missing, the mods are left out and the loose files come
  // from the folder beside the archive (ModDir). False when nothing changes the archive and
  // archives without loose files are not handled.
  static bool GatherExternalFiles(const TVarnlode& redirector, TCpkFileRec& record,
                                  TFileInfoList& internal, TFileInfoList& external);

  // The load order of the mods database last read: the reverse order lets later mods win.
  static inline bool ReverseLoadOrder = false;
  // The save file the mods ask for.
  static inline std::string ModSaveFile;
};

// Whether the path starts at a root: a separator or a drive ("C:").
bool IsAbsolutePath(const std::string& path);
// The path with empty, "." and ".." components resolved (".." stops at the root), separated by
// the system's separator.
std::string CanonicalizePath(const std::string& path);
// The machine and share a path leads to, in upper case ("\\HOST\SHARE"), for a path that starts
// with two separators ("\\host\share", "//host/share", "\\?\UNC\host\share"; a device such as
// "\\.\pipe\x" counts as one too); empty for a local path, also one written "\\?\C:\".
std::string NetworkShareOf(const std::string& path);
using platform::JoinPath;
using platform::LiesInside;
using platform::LiesInsideReal;
using platform::LiesInsideRealFolder;
using platform::RealPathOf;
// Whether a file name matches a mask of "*" and "?" (without regard to letter case); "*.*" also
// matches names without a dot.
bool MatchesMask(const std::string& name, const std::string& mask);

}  // namespace varnlode
