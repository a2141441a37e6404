#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "redirector/file_list/file_info.h"

namespace varnlode {

// The loose files that mods keep in folders, as records of an archive's list.

// An archive's sizes are 32-bit: a larger file cannot stand in it.
constexpr std::uint64_t kMaxLooseFileSize = 0xFFFFFFFF;
void LogTooLarge(const std::string& path);
// Logs that `what` would pass the most files one archive may hold.
void LogListFull(const std::string& what);

// Files of the folder matching the mask (non-folders first, in the order the system lists
// them), then, when recursing, those of each sub-folder, depth first. Links to folders are not
// descended into, nor folders deeper than 64 levels; files of 4 GiB or more are left out, and
// the search stops at the most files an archive may hold (both logged). Each record has ExtPath
// and both sizes set, Name empty.
std::vector<TFileInfoRec> FindFiles(const std::string& folder, const std::string& mask,
                                    bool recurse);
// Names the records: an empty Name becomes ExtPath relative to the base folder (backslashes),
// and every Name gets the prefix (without a leading backslash, with a trailing one). Missing
// sizes are taken from the file.
void FixUpFileInfo(std::vector<TFileInfoRec>& records, const std::string& base, std::string prefix);
// The loose files of a folder for an archive, named with the prefix and sorted: those under the
// folder's sub-folder named like the archive path without its extension, else like its file name
// without extension (the folder itself for an empty archive path); none when neither exists.
// `candidate` is the folder searched last.
std::vector<TFileInfoRec> GatherRecords(const std::string& folder, const std::string& archivePath,
                                        const std::string& prefix, std::string& candidate);

// Whether the list's record stays where a mod's loose file of the same name comes: in the normal
// order a file an earlier mod supplied stays; in the reverse order the later mod's file wins. A
// file that takes another's place takes its ID too: the game may know the file by it.
bool KeepEarlierFile(const TFileInfoRec& existing, TFileInfoRec& added, bool reverseLoadOrder);

}  // namespace varnlode
