/*
 * Keeps the registry of handled archives and serves reads through it. HandleFile builds a record
 * with PrepareCpk under OpenLock alone and then adds it to the sorted list under Lock. SetHandle
 * attaches the game's handles, and ReadCpk copies the record for a handle under Lock and serves
 * from that copy with Lock released. ReleaseFile drops a handle; once none is left, with
 * DeferRelease the archive waits in PendingRelease until the next open or close, and reopening it
 * cancels the wait. Every method that takes both locks takes OpenLock before Lock.
 */
#include "redirector/archive/varnlode.h"

#include <algorithm>
#include <exception>

#include "platform/file.h"
#include "platform/text.h"
#include "redirector/archive/serve_read.h"
#include "redirector/log/simple_logger.h"
#include "redirector/mods/mod_paths.h"

namespace varnlode {
namespace {

// Handle 0 and the platform's invalid value are refused before locking, so they never find a
// record.
bool UsableHandle(std::intptr_t handle) {
  return handle != 0 && handle != platform::kInvalidFileHandle;
}

}  // namespace

TVarnlode::TVarnlode(std::string modsDbIni, bool handleCpksWithoutExtFiles, bool placeTocAtEnd)
    : ModsDbIni(std::move(modsDbIni)),
      HandleCpksWithoutExtFiles(handleCpksWithoutExtFiles),
      PlaceTocAtEnd(placeTocAtEnd),
      Options{handleCpksWithoutExtFiles, placeTocAtEnd},
      Catalogue(ModsDbIni, handleCpksWithoutExtFiles),
      CpkFiles(CompareCpkFileNames, dupError) {}

TVarnlode::~TVarnlode() { Clear(); }

void TVarnlode::HandleFile(const std::string& path, bool checkExtension) {
  // An empty path is ignored before any lock is taken.
  if (path.empty()) return;
  std::lock_guard opening(OpenLock);
  TCpkFileRec record;
  record.FileName = path;
  if (checkExtension && LowerExtension(path) != ".cpk") {
    LogFmt("<6>Not handling file \"%s\", wrong file extension", path);
    return;
  }
  // Reopening the archive whose release is pending cancels that release and keeps its built
  // record; any other pending archive is released here, before this path is checked.
  if (DeferRelease) {
    if (PendingRelease == path) {
      LogFmt("<b>Still handling file \"%s\"!", path);
      PendingRelease.clear();
      return;
    }
    if (!PendingRelease.empty()) {
      std::lock_guard guard(Lock);
      ReleaseAtLocked(IndexOfPath(PendingRelease));
      PendingRelease.clear();
    }
  }
  {
    std::lock_guard guard(Lock);
    // A path already in the registry is logged and not built again.
    if (IndexOfPath(path) >= 0) {
      LogFmt("<c>File \"%s\" is already handled!", path);
      return;
    }
  }
  // The build runs unlocked: reads of other archives go on meanwhile. Opens wait for it.
  try {
    record.Prepared = PrepareCpk(record, Catalogue, Options);
  } catch (const std::exception& error) {
    LogFmt("<c>ERROR: %s", error.what());
    record.Prepared = false;
  }
  if (!record.Prepared) {
    LogFmt("<e>Not handling file \"%s\"", path);
    return;
  }
  LogFmt("<a>Handling file \"%s\"!", path);
  try {
    std::lock_guard guard(Lock);
    CpkFiles.Add(record);
  } catch (const std::exception& error) {
    LogFmt("<c>ERROR: %s", error.what());
  }
}

bool TVarnlode::ReleaseFile(const std::string& path, std::intptr_t handle) {
  std::lock_guard opening(OpenLock);
  std::lock_guard guard(Lock);
  if (const int index = IndexOfPath(path); index >= 0) {
    // The game closed the handle, and the system may give its value to the next file it opens.
    TCpkFileRec record = CpkFiles.GetItem(index);
    // Handle falls back to the last remaining handle, or 0: with handles {5, 9}, closing 5 leaves
    // {9} and Handle 9.
    std::erase(record.Handles, handle);
    record.Handle = record.Handles.empty() ? 0 : record.Handles.back();
    CpkFiles.SetItem(index, record);
    // Still open through another handle: it stays as it is.
    if (!record.Handles.empty()) return true;
  }
  // Without deferral the archive is released at once; a path that is not in the registry gives
  // false.
  if (!DeferRelease) return ReleaseAtLocked(IndexOfPath(path));
  // The archive pending before is released now and this path takes its place; the result is true
  // when nothing was pending. A path that is not handled also becomes pending, and its later
  // release finds index -1.
  const bool result = PendingRelease.empty() || ReleaseAtLocked(IndexOfPath(PendingRelease));
  PendingRelease = path;
  return result;
}

bool TVarnlode::ReleaseAt(int index) {
  std::lock_guard guard(Lock);
  return ReleaseAtLocked(index);
}

// The caller must hold Lock.
bool TVarnlode::ReleaseAtLocked(int index) {
  if (index < 0 || index >= CpkFiles.Count()) return false;
  LogFmt("<6>File \"%s\" no longer handled", CpkFiles.GetItem(index).FileName);
  // A read on another thread may still hold the list and tables; the last holder frees them.
  CpkFiles.Delete(index);
  return true;
}

bool TVarnlode::SetHandle(const std::string& path, std::intptr_t handle) {
  std::lock_guard guard(Lock);
  const int index = IndexOfPath(path);
  if (index < 0) return false;
  TCpkFileRec record = CpkFiles.GetItem(index);
  // A handle is stored once even if set again; Handle always becomes the one just set.
  if (std::find(record.Handles.begin(), record.Handles.end(), handle) == record.Handles.end())
    record.Handles.push_back(handle);
  record.Handle = handle;
  CpkFiles.SetItem(index, record);
  return true;
}

int TVarnlode::FindByHandle(std::intptr_t handle) const {
  std::lock_guard guard(Lock);
  for (int i = 0; i < CpkFiles.Count(); ++i) {
    const std::vector<std::intptr_t>& handles = CpkFiles.GetItem(i).Handles;
    if (std::find(handles.begin(), handles.end(), handle) != handles.end()) return i;
  }
  return -1;
}

std::string TVarnlode::GetFileName(std::intptr_t handle) const {
  return GetCpkRecByHandle(handle).FileName;
}

TCpkFileRec TVarnlode::GetCpkRec(int index) const {
  std::lock_guard guard(Lock);
  return index >= 0 && index < CpkFiles.Count() ? CpkFiles.GetItem(index) : TCpkFileRec{};
}

// The copy carries the handle asked for, so a record open through two handles reports the one
// used.
TCpkFileRec TVarnlode::GetCpkRecByHandle(std::intptr_t handle) const {
  if (!UsableHandle(handle)) return {};
  std::lock_guard guard(Lock);
  for (const TCpkFileRec& record : CpkFiles) {
    if (std::find(record.Handles.begin(), record.Handles.end(), handle) != record.Handles.end()) {
      TCpkFileRec copy = record;
      copy.Handle = handle;
      return copy;
    }
  }
  return {};
}

void TVarnlode::Clear() {
  std::lock_guard opening(OpenLock);
  std::lock_guard guard(Lock);
  // Deleting from the last index keeps the indexes still to visit valid.
  for (int i = CpkFiles.Count() - 1; i >= 0; --i) ReleaseAtLocked(i);
  PendingRelease.clear();
}

std::string TVarnlode::GetSaveFile() const {
  std::lock_guard opening(OpenLock);
  return Catalogue.ModSaveFile;
}

int TVarnlode::Count() const {
  std::lock_guard guard(Lock);
  return CpkFiles.Count();
}

bool TVarnlode::ReadCpk(std::intptr_t handle, void* buffer, std::int64_t& bytesRead,
                        std::int64_t bufferSize, std::int64_t count, std::int64_t position) const {
  // bytesRead is zeroed even when the read is refused.
  bytesRead = 0;
  const TCpkFileRec record = GetCpkRecByHandle(handle);
  // An empty FileName means no record has this handle, so the game's own read runs.
  if (record.FileName.empty()) return false;
  return ServeRead(record, buffer, bytesRead, bufferSize, count, position);
}

bool TVarnlode::ServeRead(const TCpkFileRec& record, void* buffer, std::int64_t& bytesRead,
                          std::int64_t bufferSize, std::int64_t count,
                          std::int64_t position) const {
  return varnlode::ServeRead(record, HandleCpksWithoutExtFiles, TableLock, buffer, bytesRead,
                             bufferSize, count, position);
}

int TVarnlode::IndexOfPath(const std::string& path) const {
  // Only FileName is set, so IndexOf matches by name through the list's comparer.
  TCpkFileRec key;
  key.FileName = path;
  return CpkFiles.IndexOf(key);
}

}  // namespace varnlode
