#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "redirector/file_list/generic_sorted_list.h"

namespace varnlode {

// One file of an archive: where it sits in the virtual archive and in the underlying one, and
// the loose file that supplies it, if any.
struct TFileInfoRec {
  std::string Name;               // inside the archive, backslash-separated, no leading backslash
  std::string ExtPath;            // full path of the loose file; empty when the archive supplies it
  std::int64_t Offset = 0;        // in the virtual archive
  std::int64_t SourceOffset = 0;  // in the underlying archive
  std::uint32_t ExtractSize = 0;
  std::uint32_t FileSize = 0;
  std::uint32_t ID = 0;  // the archive's file ID; 0 for files it did not have

  bool operator==(const TFileInfoRec&) const = default;
};

using TFileInfoList = TGenericSortedList<TFileInfoRec>;

// Orders by Name as the system compares file names (without regard to letter case).
int CompareFileInfoNames(const TFileInfoRec& a, const TFileInfoRec& b);

// An empty list ordered by Name, in which a name may stand once.
TFileInfoList NewFileInfoList(int duplicates = dupError);

// Sorts records by name; of several with the same name the first stays.
void SortFileInfos(std::vector<TFileInfoRec>& records);
// The most files one archive's list may hold: well above any archive a game ships (tens of
// thousands of files) with its mods' files, and low enough that a command file that keeps copying
// a folder into itself is cut before it takes seconds or hundreds of megabytes.
constexpr int kMaxArchiveFiles = 1 << 18;

// Merges records sorted by name, each name once, into a list ordered by name, in one pass. Where
// both have a name, keepExisting (the list's record, the new one) chooses which stays; it may
// change the new one before it takes the place. New names are taken while the list has fewer
// than maxCount records; returns how many were left out.
size_t MergeFileInfos(
    TFileInfoList& list, std::vector<TFileInfoRec> records,
    const std::function<bool(const TFileInfoRec& existing, TFileInfoRec& added)>& keepExisting,
    size_t maxCount = kMaxArchiveFiles);

}  // namespace varnlode
