#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "redirector/archive/cpk_file_rec.h"
#include "redirector/archive/virtual_cpk.h"
#include "redirector/file_list/generic_sorted_list.h"
#include "redirector/mods/varnlode_ini_mgr.h"

namespace varnlode {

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
  // The same for a record already looked up (GetCpkRecByHandle).
  bool ServeRead(const TCpkFileRec& record, void* buffer, std::int64_t& bytesRead,
                 std::int64_t bufferSize, std::int64_t count, std::int64_t position) const;

  const std::string ModsDbIni;
  const bool DeferRelease = true;
  const bool HandleCpksWithoutExtFiles;
  const bool PlaceTocAtEnd;

 private:
  bool ReleaseAtLocked(int index);
  int IndexOfPath(const std::string& path) const;

  const TVirtualCpkOptions Options;
  // Builds run one at a time under OpenLock; it keeps the load order and the save file of the
  // mods database it read last.
  TVarnlodeIniMgr Catalogue;
  // Guards CpkFiles.
  mutable std::mutex Lock;
  TGenericSortedList<TCpkFileRec> CpkFiles;
  // Keeps opens and closes apart, and PendingRelease and the catalogue with them.
  mutable std::mutex OpenLock;
  std::string PendingRelease;
  // Writing a table changes its caches: header and TOC reads write them one at a time.
  mutable std::mutex TableLock;
};

}  // namespace varnlode
