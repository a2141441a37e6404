#include "manager/game/save_restore.h"

#include "manager/mods/file_access.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/folder_paths.h"
#include "platform/path.h"

namespace kestrune {
namespace {

// Save files larger than this are not restored.
constexpr std::size_t kMaxSaveSize = std::size_t{256} << 20;

// Whether there is a save to keep as "<save>.previous" (a pristine copy of that very name is
// never overwritten).
bool WillKeepPrevious(const VeltrixMod& mod) {
  return platform::GetFileStatus(mod.savePath).Exists &&
         platform::CompareFileNames(mod.savePath + ".previous", mod.saveBackupPath) != 0;
}

// Keeps the save as it is now beside it, as "<save>.previous"; true when done or when there is
// none to keep.
bool KeepPreviousSave(Messenger& messenger, const VeltrixMod& mod) {
  const std::string previous = mod.savePath + ".previous";
  if (!WillKeepPrevious(mod)) return true;
  const std::optional<std::string> save = platform::ReadWholeFile(mod.savePath, kMaxSaveSize);
  if (!save) {
    messenger.Show(MessageKind::Information,
                   "Failed to open " + mod.savePath +
                       " for reading, so it was not replaced. Is this file being used by another "
                       "process?");
    return false;
  }
  if (ReplaceFile(previous, *save) == ReplaceResult::Done) return true;
  messenger.Show(MessageKind::Information, "Couldn't keep a copy of " + mod.savePath + " as " +
                                               previous +
                                               ", so the save file was not restored. Is the "
                                               "disk full?");
  return false;
}

// The question before a restore.
std::string RestoreQuestion(const VeltrixMod& mod) {
  std::string text = "Restore the save file of \"" + mod.title +
                     "\" from its fresh copy? Your progress in this mod will start over.";
  if (WillKeepPrevious(mod))
    text += "\n\nThe save file as it is now will be kept as " + mod.savePath + ".previous.";
  return text;
}

}  // namespace

void RestoreSaveFile(Messenger& messenger, const std::string& modsFolder, const VeltrixMod& mod) {
  if (!mod.hasSaveFile || mod.saveBackupPath.empty() || mod.savePath.empty()) return;
  const std::string modFolder = modsFolder + mod.name;
  for (const std::string& path : {mod.saveBackupPath, mod.savePath}) {
    if (!platform::LiesInsideRealFolder(path, modFolder)) {
      messenger.Show(MessageKind::Information,
                     path + " lies outside the mod's folder. The save file was not restored.");
      return;
    }
  }
  if (!messenger.Show(MessageKind::Caution, RestoreQuestion(mod))) return;
  const std::optional<std::string> pristine =
      platform::ReadWholeFile(mod.saveBackupPath, kMaxSaveSize);
  if (!pristine) {
    messenger.Show(MessageKind::Information,
                   "Failed to open " + mod.saveBackupPath +
                       " for reading. Does this file exist, or is being used by another process?");
    return;
  }
  if (!KeepPreviousSave(messenger, mod)) return;
  switch (ReplaceFile(mod.savePath, *pristine)) {
    case ReplaceResult::Done:
      messenger.Show(MessageKind::Information, "Save file succesfully restored!");
      break;
    case ReplaceResult::CannotWrite:
      messenger.Show(
          MessageKind::Information,
          "Failed to write " + mod.savePath + ". Is the disk full? The save file was not changed.");
      break;
    case ReplaceResult::CannotCreate:
    case ReplaceResult::CannotMove:
      messenger.Show(MessageKind::Information,
                     "Failed to open " + mod.savePath +
                         " for writing. Is this file being used by another process?");
      break;
  }
}

}  // namespace kestrune
