#include "manager/update/update_apply.h"

#include <algorithm>
#include <optional>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/folder_paths.h"
#include "platform/folder_tree.h"
#include "platform/path.h"

namespace kestrune {
namespace {

// How many folders "update.previous", "update.previous2", ... are tried for the files kept aside.
constexpr int kAsideFolderChoices = 100;

std::string Slashed(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The paths of the add or the delete lines, each file once (spellings that differ in separators,
// "." parts or, on Windows, letter case are one file).
std::vector<std::string> DistinctPaths(const ModFileList& list, bool add) {
  std::vector<std::string> paths, spellings;
  for (const ModFileCommand& command : list.Commands) {
    if (command.Add != add) continue;
    const std::string spelling = PathSpelling(command.Path);
    if (std::none_of(spellings.begin(), spellings.end(), [&](const std::string& seen) {
          return platform::CompareFileNames(seen, spelling) == 0;
        })) {
      paths.push_back(command.Path);
      spellings.push_back(spelling);
    }
  }
  return paths;
}

// A folder of the mod's folder that is not there yet, for the files an apply keeps aside; a
// folder left by an apply that never ended (the program killed) is never reused.
std::optional<std::string> FreeAsideFolder(const std::string& modFolder) {
  for (int i = 1; i <= kAsideFolderChoices; ++i) {
    const std::string folder =
        modFolder + kAsideFolder + (i == 1 ? std::string() : std::to_string(i));
    if (!platform::GetFileStatus(folder).Exists) return folder;
  }
  return std::nullopt;
}

// The changes an apply has made, in order, so that they can be undone in reverse order.
class ApplyJournal {
 public:
  ApplyJournal(std::string modFolder, std::string aside)
      : ModFolder(std::move(modFolder)), Aside(std::move(aside)) {}

  // Moves the file of the mod's folder at the path into the aside folder.
  bool MoveAside(const std::string& path) {
    return MakeFolder(Aside) && MakeFoldersFor(Aside + "/", path) &&
           Move(ModFolder + path, Aside + "/" + Slashed(path));
  }
  // Puts the staged file of the path in its target's place (where no file is now).
  bool PutInPlace(const std::string& path) {
    return MakeFoldersFor(ModFolder, path) && Move(StagedPath(ModFolder, path), ModFolder + path);
  }
  // Undoes every change, the last first; false when one could not be undone (the others are
  // undone all the same).
  bool Undo() {
    bool undone = true;
    for (auto step = Steps.rbegin(); step != Steps.rend(); ++step)
      undone &= step->MadeFolder ? platform::RemoveFolder(step->To)
                                 : platform::MoveFileNew(step->To, step->From);
    Steps.clear();
    return undone;
  }

  // The system's reason for the last step that failed.
  const platform::FileError& Error() const { return Why; }
  // A step that may not be taken: the file there is read-only.
  bool Refuse(const platform::FileError& why) {
    Why = why;
    return false;
  }

 private:
  struct Step {
    std::string From, To;  // a file moved; or, for a folder made, the folder in To
    bool MadeFolder = false;
  };

  // Never over a file: where one is, two names lead to one file, or something else put it there.
  bool Move(const std::string& from, const std::string& to) {
    if (!platform::MoveFileNew(from, to, &Why)) return false;
    Steps.push_back({from, to, false});
    return true;
  }
  // Makes the folder when it is not there; false when it cannot, or a file stands in its place.
  bool MakeFolder(const std::string& folder) {
    const platform::FileStatus status = platform::GetFileStatus(folder);
    if (status.Exists) return status.IsDirectory;
    if (!platform::CreateFolders(folder, &Why)) return false;
    Steps.push_back({"", folder, true});
    return true;
  }
  // The folders of the path's parts below the base, each made when missing.
  bool MakeFoldersFor(const std::string& base, const std::string& path) {
    for (size_t end = path.find_first_of("\\/"); end != std::string::npos;
         end = path.find_first_of("\\/", end + 1))
      if (!MakeFolder(base + path.substr(0, end))) return false;
    return true;
  }

  std::string ModFolder, Aside;
  std::vector<Step> Steps;
  platform::FileError Why;
};

// Moves the file at the path away, as a deletion or before a replacement: a read-only file or a
// folder is neither replaced nor deleted.
bool MoveAway(ApplyJournal& journal, const platform::FileStatus& file, const std::string& path) {
  if (file.IsDirectory) return journal.Refuse({});
  if (file.ReadOnly) return journal.Refuse(platform::FileError::AccessDenied());
  return journal.MoveAside(path);
}

// The deletions, then the additions; the path of the first step that failed, if one did.
std::optional<std::string> RunSteps(ApplyJournal& journal, const std::string& modFolder,
                                    const ModFileList& list, const ApplyStatus& status) {
  for (const std::string& path : DistinctPaths(list, false)) {
    const platform::FileStatus file = platform::GetFileStatus(modFolder + path);
    if (!file.Exists) continue;  // nothing to delete
    if (status) status("Erasing file " + path, "");
    if (!MoveAway(journal, file, path)) return path;
  }
  if (status) status("Copying downloaded files to mod folder...", "Cleaning update folder...");
  for (const std::string& path : DistinctPaths(list, true)) {
    const platform::FileStatus file = platform::GetFileStatus(modFolder + path);
    if (file.Exists && !MoveAway(journal, file, path)) return path;
    if (!journal.PutInPlace(path)) return path;
  }
  return std::nullopt;
}

ApplyResult Refused(ApplyResult::Problem why, std::vector<std::string> paths) {
  ApplyResult result;
  result.Why = why;
  result.Failed = std::move(paths);
  return result;
}

// Why nothing of the update may be applied: targets that lead out of the mod's folder once links
// are followed, or add files that were not fetched; nothing when it may be.
std::optional<ApplyResult> Refusal(const std::string& modFolder, const ModFileList& list) {
  const std::optional<std::string> realFolder = platform::RealPath(modFolder);
  std::vector<std::string> leadOut, notFetched;
  for (const ModFileCommand& command : list.Commands) {
    const platform::FileStatus staged =
        platform::GetFileStatus(StagedPath(modFolder, command.Path));
    if (!realFolder || !platform::LiesInsideReal(modFolder + command.Path, *realFolder))
      leadOut.push_back(command.Path);
    else if (command.Add && (!staged.Exists || staged.IsDirectory || staged.IsSpecial))
      notFetched.push_back(command.Path);
  }
  if (!leadOut.empty()) return Refused(ApplyResult::Problem::LeadsOut, std::move(leadOut));
  if (!notFetched.empty()) return Refused(ApplyResult::Problem::NotFetched, std::move(notFetched));
  return std::nullopt;
}

// Runs the steps, each noted in a journal, and undoes them all when one fails (or an exception
// passes through, which then goes on up).
ApplyResult ApplyThroughJournal(const std::string& modFolder, const std::string& aside,
                                const ModFileList& list, const ApplyStatus& status) {
  ApplyJournal journal(modFolder, aside);
  std::optional<std::string> failed;
  try {
    failed = RunSteps(journal, modFolder, list, status);
  } catch (...) {
    journal.Undo();  // no memory, say: the mod as it was, then the error goes on up
    throw;
  }
  if (!failed) {
    ApplyResult result;
    result.Applied = true;
    return result;
  }
  ApplyResult result = Refused(ApplyResult::Problem::CannotReplace, {*failed});
  result.Reason = journal.Error();
  result.RolledBack = journal.Undo();
  if (!result.RolledBack && platform::GetFileStatus(aside).Exists) result.KeptAside = aside;
  return result;
}

}  // namespace

bool CreatePathDirectories(const std::string& path, const std::string& base) {
  const size_t last = path.find_last_of("\\/");
  return last == std::string::npos || platform::CreateFolders(base + path.substr(0, last));
}

std::string StagedPath(const std::string& modFolder, const std::string& path) {
  return modFolder + kStagingFolder + "/" + Slashed(path);
}

ApplyResult ApplyUpdate(const std::string& modFolder, const ModFileList& list,
                        const ApplyStatus& status) {
  if (std::optional<ApplyResult> refused = Refusal(modFolder, list)) return *refused;
  const std::optional<std::string> aside = FreeAsideFolder(modFolder);
  if (!aside) return Refused(ApplyResult::Problem::CannotReplace, {kAsideFolder});
  ApplyResult result = ApplyThroughJournal(modFolder, *aside, list, status);
  if (result.Applied) {
    platform::RemoveFolderTree(*aside);
    platform::RemoveFolderTree(modFolder + kStagingFolder);
  }
  return result;
}

}  // namespace kestrune
