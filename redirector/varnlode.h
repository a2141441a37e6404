#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "redirector/cri/cri_cpk.h"
#include "redirector/file_info.h"
#include "redirector/generic_sorted_list.h"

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

// The redirector: the archives it handles, and the virtual archives it serves in their place.
//
// The game's file calls reach it on any of its threads. Opens and closes (HandleFile,
// ReleaseFile, Clear) run one at a time; reads and lookups may run beside them and beside each
// other. The registry is locked only to look a record up or change it, never during a build or a
// file read.
class TVarnlode {
 public:
  TVarnlode(std::string modsDbIni, bool handleCpksWithoutExtFiles, bool placeTocAtEnd);
  TVarnlode(const TVarnlode&) = delete;
  TVarnlode& operator=(const TVarnlode&) = delete;
  ~TVarnlode();

  // Called before the game opens a file: builds the virtual archive of a ".cpk" archive (when the
  // extension is checked) that the mods change, and registers it. An archive whose release was
  // put off and that is opened again keeps what was built. Never throws.
  void HandleFile(const std::string& path, bool checkExtension);
  // Called when an open failed (handle 0) or after a close of that handle. Once the archive has
  // no handle open, it is released when the next archive is opened or closed; a closed handle,
  // which the system may give to another file, no longer finds it.
  bool ReleaseFile(const std::string& path, std::intptr_t handle = 0);
  // Frees the record at this index; false for an invalid index.
  bool ReleaseAt(int index);
  // Adds a handle the game opened the archive with; false when the path is not handled.
  bool SetHandle(const std::string& path, std::intptr_t handle);
  // Index of the first record with this handle, or -1.
  int FindByHandle(std::intptr_t handle) const;
  // The archive path of the record with this handle, or empty.
  std::string GetFileName(std::intptr_t handle) const;
  // A copy of the record at this index; a zero record for an invalid index.
  TCpkFileRec GetCpkRec(int index) const;
  // A copy of the record open with this handle (not 0 nor invalid), whose Handle it is; a zero
  // record when there is none. Unlike FindByHandle and GetCpkRec in turn, a record released in
  // between cannot be mistaken.
  TCpkFileRec GetCpkRecByHandle(std::intptr_t handle) const;
  // Releases every record, the last first; nothing is pending afterwards.
  void Clear();
  // The save file the mods asked for when an archive was last prepared.
  std::string GetSaveFile() const;
  int Count() const;

  // Serves a read of a handled archive from its virtual archive: true when served, with
  // bytesRead valid; false when the game's own read must run instead.
  bool ReadCpk(std::intptr_t handle, void* buffer, std::int64_t& bytesRead, std::int64_t bufferSize,
               std::int64_t count, std::int64_t position) const;
  bool ServeRead(const TCpkFileRec& record, void* buffer, std::int64_t& bytesRead,
                 std::int64_t bufferSize, std::int64_t count, std::int64_t position) const;
  // A read of count bytes at position through a system file handle; true only when all of them
  // were read.
  static bool ReadAt(std::intptr_t handle, void* buffer, std::int64_t& bytesRead,
                     std::int64_t bufferSize, std::int64_t count, std::int64_t position);

  // The steps of a build, run by HandleFile in this order.
  bool PrepareCpk(TCpkFileRec& record) const;
  static bool ReadCpkToc(TCpkFileRec& record, TFileInfoList& internal);
  bool JoinFiles(TCpkFileRec& record, TFileInfoList& internal, TFileInfoList& external) const;
  bool BuildVirtualCpk(TCpkFileRec& record) const;

  const std::string ModsDbIni;
  const bool DeferRelease = true;
  const bool HandleCpksWithoutExtFiles;
  const bool PlaceTocAtEnd;

 private:
  bool ReleaseAtLocked(int index);
  int IndexOfPath(const std::string& path) const;

  // Guards CpkFiles.
  mutable std::mutex Lock;
  TGenericSortedList<TCpkFileRec> CpkFiles;
  // Keeps opens and closes apart, and PendingRelease with them.
  mutable std::mutex OpenLock;
  std::string PendingRelease;
  // Writing a table changes its caches: header and TOC reads write them one at a time.
  mutable std::mutex TableLock;
};

// Orders archive records by path as the system compares file names.
int CompareCpkFileNames(const TCpkFileRec& a, const TCpkFileRec& b);

}  // namespace varnlode
