/*
 * Puts a staged update into a mod's folder. It first requires every listed path to lie inside the
 * mod's real folder, and returns with nothing changed otherwise. It then writes each add file's
 * staged bytes beside its target as target plus "~", and discards all of them if any write fails.
 * Only after that does it move each one over its target, delete the delete lines' files and remove
 * the staging folder.
 */
#include "manager/update_apply.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "manager/file_access.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/folder_paths.h"
#include "platform/folder_tree.h"

namespace kestrune {
namespace {

// A staged file larger than this is not applied.
constexpr std::size_t kMaxStagedFile = std::size_t{1} << 30;

// Turns every backslash into a forward slash, so "deep\b.bin" and "deep/b.bin" map to the same
// staged file "deep/b.bin".
std::string Slashed(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

struct Pending {
  std::string Target, Beside;
};

}  // namespace

// Creates the folders up to the path's last separator under base. A path without one needs no
// folder and gives true, and "deep\b.bin" under "mods\M\" creates "mods\M\deep".
bool CreatePathDirectories(const std::string& path, const std::string& base) {
  const size_t last = path.find_last_of("\\/");
  return last == std::string::npos || platform::CreateFolders(base + path.substr(0, last));
}

std::string StagedPath(const std::string& modFolder, const std::string& path) {
  return modFolder + kStagingFolder + "/" + Slashed(path);
}

ApplyResult ApplyUpdate(const std::string& modFolder, const ModFileList& list) {
  ApplyResult result;
  // Every target must lie inside the mod's folder once links are followed.
  const std::optional<std::string> realFolder = platform::RealPath(modFolder);
  for (const ModFileCommand& command : list.Commands)
    if (!realFolder || !platform::LiesInsideReal(modFolder + command.Path, *realFolder))
      result.Failed.push_back(command.Path);
  if (!result.Failed.empty()) return result;

  // Each new content beside its target; nothing is moved until all are written.
  std::vector<Pending> pending;
  auto discard = [&] {
    for (const Pending& file : pending) platform::RemoveFile(file.Beside);
  };
  for (const ModFileCommand& command : list.Commands) {
    if (!command.Add) continue;
    // A path listed twice was fetched twice into the same staged file.
    const std::string target = modFolder + command.Path;
    // A duplicate add line would only write the same bytes beside the same target again, so it is
    // skipped.
    if (std::any_of(pending.begin(), pending.end(),
                    [&](const Pending& file) { return file.Target == target; }))
      continue;
    const std::optional<std::string> bytes =
        platform::ReadWholeFile(StagedPath(modFolder, command.Path), kMaxStagedFile);
    Pending file{target, target + "~"};
    std::unique_ptr<platform::OutputFile> out;
    if (bytes && CreatePathDirectories(command.Path, modFolder))
      out = platform::OutputFile::Create(file.Beside);
    // The output file is closed before its partial beside file is removed.
    if (!out || !out->Write(*bytes) || !out->Flush()) {
      out.reset();
      platform::RemoveFile(file.Beside);
      result.Failed.push_back(command.Path);
      continue;
    }
    pending.push_back(std::move(file));
  }
  if (!result.Failed.empty()) {
    discard();
    return result;
  }
  for (const Pending& file : pending)
    if (!platform::MoveFileOver(file.Beside, file.Target)) result.Failed.push_back(file.Target);
  discard();  // what could not be moved
  for (const ModFileCommand& command : list.Commands) {
    const std::string target = modFolder + command.Path;
    // A delete line whose file is already absent is not a failure.
    if (!command.Add && platform::GetFileStatus(target).Exists && !platform::RemoveFile(target))
      result.Failed.push_back(command.Path);
  }
  platform::RemoveFolderTree(modFolder + kStagingFolder);
  result.Applied = true;
  return result;
}

}  // namespace kestrune
