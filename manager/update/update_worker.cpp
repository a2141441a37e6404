#include "manager/update/update_worker.h"

#include <algorithm>

#include "manager/ini/ini_text.h"
#include "manager/mods/file_access.h"
#include "manager/update/update_apply.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/folder_tree.h"
#include "platform/path.h"
#include "platform/sha256.h"

namespace kestrune {
namespace {

// A file list larger than this is not read.
constexpr std::size_t kMaxFileList = 16 << 20;

std::string Lines(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += "\n" + path;
  return text;
}

std::string NotFetchedText(const std::vector<std::string>& paths) {
  return "These files could not be fetched whole from the update server, so the mod was not "
         "changed:" +
         Lines(paths);
}

// What the player is told when the files fetched whole could not be applied.
std::string ApplyFailedText(const std::string& modFolder, const ApplyResult& applied) {
  using Problem = ApplyResult::Problem;
  if (applied.Why == Problem::LeadsOut)
    return "These paths in mod_files.txt lead out of the mod's folder through a link, so the mod "
           "was not changed:" +
           Lines(applied.Failed);
  if (applied.Why == Problem::NotFetched) return NotFetchedText(applied.Failed);
  if (applied.RolledBack)
    return WithReason("These files could not be replaced or deleted, so the mod was not changed:" +
                          Lines(applied.Failed),
                      applied.Reason);
  std::string text = "These files could not be replaced or deleted:" + Lines(applied.Failed) +
                     "\n\nThe mod's folder could not be put back as it was either: ";
  if (!applied.KeptAside.empty())
    text += "the files the update replaced or deleted are in " + applied.KeptAside + ", and ";
  return WithReason(
      text + "the new files it did not put in place are in " + modFolder + kStagingFolder + ".",
      applied.Reason);
}

// The fetch pass's failures: files not fetched whole, and files that came other than their
// check lines say (altered on the server or on the way).
std::string FetchFailedText(const std::vector<std::string>& failed,
                            const std::vector<std::string>& altered) {
  std::string text;
  if (!failed.empty()) text = NotFetchedText(failed);
  if (!altered.empty())
    text += std::string(text.empty() ? "" : "\n\n") +
            "These files came from the update server other than mod_files.txt says (changed on "
            "the server or on the way), so the mod was not changed:" +
            Lines(altered);
  return text;
}

// Whether the file is there with the size and digest of the check line.
bool Matches(const std::string& path, const ModFileCheck& check) {
  const platform::FileStatus status = platform::GetFileStatus(path);
  if (!status.Exists || status.IsDirectory || status.Size != check.Size) return false;
  const std::optional<platform::FileDigest> digest = platform::DigestOfFile(path);
  return digest && digest->Sha256 == check.Sha256 && digest->Size == check.Size;
}

// Notes a line taken out of the list; true.
bool Take(const ModFileCommand& command, std::vector<std::string>& taken) {
  taken.push_back((command.Add ? "add " : "delete ") + command.Path);
  return true;
}

// Takes the lines that name the save file out of the list: an update never replaces or deletes
// the player's progress, whatever spelling names it (another case, trailing dots, a short name,
// a link: the real paths are compared too). Returns them.
std::vector<std::string> LeaveOutSaveFile(const UpdateJob& job, ModFileList& list) {
  std::vector<std::string> taken;
  if (job.SaveFile.empty()) return taken;
  // Only a file that exists can be reached by another spelling; a name that is none is one
  // system call (a list of thousands of lines is not resolved line by line).
  const std::optional<std::string> save = platform::RealPath(job.ModFolder + job.SaveFile);
  std::erase_if(list.Commands, [&](const ModFileCommand& command) {
    if (SameModFile(command.Path, job.SaveFile)) return Take(command, taken);
    if (!save || !platform::GetFileStatus(job.ModFolder + command.Path).Exists) return false;
    const std::optional<std::string> target = platform::RealPath(job.ModFolder + command.Path);
    const bool same = target && platform::CompareFileNames(*save, *target) == 0;
    return same && Take(command, taken);
  });
  return taken;
}

// The files the mod folder already holds as checked need no step: their add lines go, and so do
// delete lines of the same files (which would otherwise take them away).
void LeaveOutUnchanged(const std::vector<std::string>& unchanged, ModFileList& list) {
  std::erase_if(list.Commands, [&](const ModFileCommand& command) {
    return std::any_of(unchanged.begin(), unchanged.end(),
                       [&](const std::string& path) { return SameModFile(command.Path, path); });
  });
}

}  // namespace

UpdateOutcome UpdateRun::DownloadUpdateFiles(const UpdateJob& job, Transfers& transfers,
                                             UpdateDisplay& display) {
  struct Finish {
    ~Finish() { Run->UpdateFinished = true; }
    UpdateRun* Run;
  } finish{this};
  try {
    return Download(job, transfers, display);
  } catch (const std::exception& error) {
    try {
      display.Status("Update failed", "");
      display.Error(std::string("The update stopped on an error: ") + error.what() + ".");
    } catch (...) {  // nothing more can be said
    }
    return UpdateOutcome::Failed;
  }
}

UpdateOutcome UpdateRun::Download(const UpdateJob& job, Transfers& transfers,
                                  UpdateDisplay& display) {
  std::optional<ModFileList> list = ReadFileList(job, display);
  if (!list) return UpdateOutcome::Failed;
  const std::vector<std::string> saveLines = LeaveOutSaveFile(job, *list);
  const Fetched fetched = FetchFiles(job, *list, transfers, display);
  if (UpdateStopRequested) return UpdateOutcome::Stopped;
  if (!fetched.Failed.empty() || !fetched.Altered.empty()) {
    display.Status("Update failed", "The mod was not changed");
    display.Error(FetchFailedText(fetched.Failed, fetched.Altered));
    return UpdateOutcome::Failed;
  }
  LeaveOutUnchanged(fetched.Unchanged, *list);
  const UpdateOutcome outcome = Apply(job, *list, display);
  if (outcome == UpdateOutcome::Completed && !saveLines.empty())
    display.Notice(
        "The update did not replace or delete your save file " + job.SaveFile +
        ", which holds your progress; mod_files.txt named it in these lines:" + Lines(saveLines));
  return outcome;
}

std::optional<ModFileList> UpdateRun::ReadFileList(const UpdateJob& job, UpdateDisplay& display) {
  platform::FileError why;
  const std::optional<std::string> text =
      platform::ReadWholeFile(job.ModFolder + kModFilesFile, kMaxFileList, &why);
  if (!text) {
    display.Error(WithReason(
        "Couldn't read " + job.ModFolder + kModFilesFile + ". The mod was not changed.", why));
    return std::nullopt;
  }
  ModFileList list = ParseModFiles(*text);
  // A list that names such paths is not the update it claims to be: none of it is applied.
  if (!list.Refused.empty()) {
    display.Status("Update failed", "The mod was not changed");
    display.Error(
        "These paths in mod_files.txt lead out of the mod's folder, or into the folders where "
        "updates are fetched, so the update was not applied:" +
        Lines(list.Refused));
    return std::nullopt;
  }
  return list;
}

UpdateRun::Fetched UpdateRun::FetchFiles(const UpdateJob& job, const ModFileList& list,
                                         Transfers& transfers, UpdateDisplay& display) {
  platform::CreateFolders(job.ModFolder + kStagingFolder);
  unsigned total = 0, started = 0;
  for (const ModFileCommand& command : list.Commands) total += command.Add;
  Fetched fetched;
  for (const ModFileCommand& command : list.Commands) {
    if (!command.Add) continue;
    display.FilesProgress(static_cast<int>(static_cast<double>(started) / total * 100));
    display.TransferProgress(0);  // not the last file's full bar while this one starts
    ++started;
    const auto check = list.Checks.find(command.Path);
    const ModFileCheck* expected = check == list.Checks.end() ? nullptr : &check->second;
    if (expected && Matches(job.ModFolder + command.Path, *expected)) {
      display.Status(FileProgressLine(command.Path, started, total),
                     "Already up to date: not fetched");
      fetched.Unchanged.push_back(command.Path);
      continue;
    }
    CreatePathDirectories(command.Path, job.ModFolder + kStagingFolder + "/");
    auto progress = [&](std::uint32_t done, std::uint32_t all) {
      if (UpdateStopRequested) {
        display.Status("Stopping downloader...", "");
        return;
      }
      int percent = -1;
      const std::string line = TransferProgressLine(done, all, percent);
      display.Status(FileProgressLine(command.Path, started, total), line);
      if (percent >= 0) display.TransferProgress(percent);
    };
    const std::string staged = StagedPath(job.ModFolder, command.Path);
    if (!transfers.Fetch(job.UpdateServer + command.Path, staged, progress))
      fetched.Failed.push_back(command.Path);
    else if (expected && !Matches(staged, *expected))
      fetched.Altered.push_back(command.Path);
    if (UpdateStopRequested) break;
  }
  return fetched;
}

UpdateOutcome UpdateRun::Apply(const UpdateJob& job, const ModFileList& list,
                               UpdateDisplay& display) {
  const ApplyResult applied = ApplyUpdate(
      job.ModFolder, list,
      [&](const std::string& line1, const std::string& line2) { display.Status(line1, line2); });
  if (!applied.Applied) {
    display.Status("Update failed", applied.RolledBack ? "The mod was not changed" : "");
    display.Error(ApplyFailedText(job.ModFolder, applied));
    return UpdateOutcome::Failed;
  }
  display.Status("Update complete!", "You may close this window now");
  display.FilesProgress(100);
  return UpdateOutcome::Completed;
}

void CheckAllModsForUpdates(const std::vector<CheckJob>& jobs, Transfers& transfers,
                            const std::function<void(const CheckResult&)>& found,
                            const std::atomic<bool>& stop) {
  for (const CheckJob& job : jobs) {
    if (stop) return;
    const std::string temp = job.ModFolder + kModVersionFile + ".temp";
    if (!transfers.Fetch(job.UpdateServer + kModVersionFile, temp, {})) continue;
    const ModVersionInfo server = ReadModVersion(IniText::ReadFile(temp));
    found({job.Name, server.VersionString == job.Version ? kUpToDate : kNewerVersionOffered});
  }
}

}  // namespace kestrune
