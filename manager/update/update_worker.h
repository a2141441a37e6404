#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "manager/update/mod_update.h"

namespace kestrune {

// Fetches server files: over urlmon in the program, from folders in tests. Called on worker
// threads and on the dialog's thread.
class Transfers {
 public:
  virtual ~Transfers() = default;
  // Called as a transfer goes on: bytes so far and in all (0 while the length is unknown).
  using Progress = std::function<void(std::uint32_t progress, std::uint32_t progressMax)>;
  // Fetches the address into the file (its folder exists). False when the file was not fetched
  // whole: no connection, an error status from the server, or a body shorter than announced.
  virtual bool Fetch(const std::string& url, const std::string& path, const Progress& progress) = 0;
};

// What the "Update Downloader" shows, as the worker tells it; called on the worker's thread (the
// dialog layer carries the calls over to its own).
class UpdateDisplay {
 public:
  virtual ~UpdateDisplay() = default;
  virtual void FilesProgress(int percent) = 0;     // the upper bar: files started
  virtual void TransferProgress(int percent) = 0;  // the lower bar: the current transfer
  virtual void Status(const std::string& line1, const std::string& line2) = 0;
  // A message with the error icon; returns once the player has read it.
  virtual void Error(const std::string& text) = 0;
  // A message without an icon, for what the player should know of an update that worked;
  // returns once the player has read it.
  virtual void Notice(const std::string& text) = 0;
};

// What one update works on: copies, so that a reload of the mods list meanwhile cannot pull them
// away.
struct UpdateJob {
  std::string ModName;       // the mod's folder name, which its rows show
  std::string ModFolder;     // ends with a separator
  std::string UpdateServer;  // file names are appended to it
  std::string NewVersion;
  // The mod's save file (the player's progress), relative to its folder; empty when it has none.
  // An update never replaces or deletes it.
  std::string SaveFile;
};

enum class UpdateOutcome {
  Completed,  // every file fetched and applied
  Stopped,    // the player stopped it; nothing applied, the staging folder stays
  Failed,     // a file was not fetched whole, or could not be applied; the mod is as it was
};

// One update: the flags the dialog and the worker share, and the worker's run.
class UpdateRun {
 public:
  // Set by the dialog when the player closes it; honoured after a transfer ends.
  std::atomic<bool> UpdateStopRequested{false};
  // Set once DownloadUpdateFiles has returned.
  std::atomic<bool> UpdateFinished{false};

  // Fetches every file that the mod folder's "mod_files.txt" adds into the staging folder,
  // showing the progress, and applies the update only when all of them came whole. An exception
  // (no memory, say) fails the update with a message; it does not pass.
  UpdateOutcome DownloadUpdateFiles(const UpdateJob& job, Transfers& transfers,
                                    UpdateDisplay& display);

 private:
  UpdateOutcome Download(const UpdateJob& job, Transfers& transfers, UpdateDisplay& display);
  // The mod's file list; nothing, after saying why, when it cannot be read or names paths that
  // are refused.
  std::optional<ModFileList> ReadFileList(const UpdateJob& job, UpdateDisplay& display);
  // What the fetch pass came to.
  struct Fetched {
    std::vector<std::string> Failed;     // not fetched whole
    std::vector<std::string> Altered;    // fetched, but not what the list's check line says
    std::vector<std::string> Unchanged;  // already in the mod folder as checked: not fetched
  };
  // Fetches each add file into the staging folder with its progress, and checks it against its
  // check line when the list has one; a file the mod folder already holds as checked is not
  // fetched. Stops after the transfer that ends when the player asks to stop.
  Fetched FetchFiles(const UpdateJob& job, const ModFileList& list, Transfers& transfers,
                     UpdateDisplay& display);
  // Applies the fetched update and says how it ended.
  UpdateOutcome Apply(const UpdateJob& job, const ModFileList& list, UpdateDisplay& display);
};

// A mod for the background check: copies of what it needs, and its folder's name, which tells
// its rows however they have moved since.
struct CheckJob {
  std::string Name, ModFolder, UpdateServer, Version;
};
struct CheckResult {
  std::string Name;
  int UpdateState = kUpdateNotChecked;  // kNewerVersionOffered or kUpToDate
};

// The background check: for each job, fetches the server's version file beside the mod as
// "mod_version.ini.temp" and reports the mod's state (on this thread) when the transfer worked.
// Stops early when asked.
void CheckAllModsForUpdates(const std::vector<CheckJob>& jobs, Transfers& transfers,
                            const std::function<void(const CheckResult&)>& found,
                            const std::atomic<bool>& stop);

}  // namespace kestrune
