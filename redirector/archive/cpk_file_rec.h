#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "redirector/cri/cri_cpk.h"
#include "redirector/file_list/file_info.h"

namespace varnlode {

// One archive the redirector handles: the game's path of it, the merged list of its files and its
// tables as rewritten for the virtual archive.
//
// A copy shares the list and the tables, which are not changed after the build: a read works on a
// copy, so a close on another thread that releases the record cannot free them under the read.
struct TCpkFileRec {
  std::string FileName;  // as the game opened it
  std::string ModDir;    // FileName without its extension, with a trailing backslash
  // The game's handles of the archive while it is open: the game may open an archive more than
  // once at a time. Handle is the one a copy was looked up by (reads go through it); in the
  // registry, the latest; 0 while the archive has none.
  std::vector<std::intptr_t> Handles;
  std::intptr_t Handle = 0;
  std::uint32_t ExtFileCount = 0;
  // With a virtual layout ordered by Offset; without one, by Offset = SourceOffset.
  std::shared_ptr<TFileInfoList> FileList;
  std::shared_ptr<TCriCpkAnalyzer> Analyzer;  // its header and TOC tables, as rewritten
  std::int64_t VirtualSize = 0;               // 0 without a virtual layout
  std::int64_t TocOffset = 0;
  std::uint32_t TocSize = 0;
  bool Prepared = false;
  bool Modified = false;  // a mod's command file was applied to the archive
};

// Orders archive records by path as the system compares file names.
int CompareCpkFileNames(const TCpkFileRec& a, const TCpkFileRec& b);

}  // namespace varnlode
