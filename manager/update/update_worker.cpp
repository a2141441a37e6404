#include "manager/update/update_worker.h"

#include "manager/ini/ini_text.h"
#include "manager/mods/file_access.h"
#include "manager/update/update_apply.h"
#include "platform/file.h"
#include "platform/folder_tree.h"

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
  const std::optional<ModFileList> list = ReadFileList(job, display);
  if (!list) return UpdateOutcome::Failed;
  const std::vector<std::string> failed = FetchFiles(job, *list, transfers, display);
  if (UpdateStopRequested) return UpdateOutcome::Stopped;
  if (!failed.empty()) {
    display.Status("Update failed", "The mod was not changed");
    display.Error(NotFetchedText(failed));
    return UpdateOutcome::Failed;
  }
  return Apply(job, *list, display);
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

std::vector<std::string> UpdateRun::FetchFiles(const UpdateJob& job, const ModFileList& list,
                                               Transfers& transfers, UpdateDisplay& display) {
  platform::CreateFolders(job.ModFolder + kStagingFolder);
  unsigned total = 0, started = 0;
  for (const ModFileCommand& command : list.Commands) total += command.Add;
  std::vector<std::string> failed;
  for (const ModFileCommand& command : list.Commands) {
    if (!command.Add) continue;
    display.FilesProgress(static_cast<int>(static_cast<double>(started) / total * 100));
    display.TransferProgress(0);  // not the last file's full bar while this one starts
    ++started;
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
    if (!transfers.Fetch(job.UpdateServer + command.Path, StagedPath(job.ModFolder, command.Path),
                         progress))
      failed.push_back(command.Path);
    if (UpdateStopRequested) break;
  }
  return failed;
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
