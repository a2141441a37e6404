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

// A save file read whole; nothing, after telling the player (the text, then the system's reason),
// when it cannot be read.
std::optional<std::string> ReadSave(Messenger& messenger, const std::string& path,
                                    const std::string& failure) {
  platform::FileError why;
  std::optional<std::string> bytes = platform::ReadWholeFile(path, kMaxSaveSize, &why);
  if (!bytes) messenger.Show(MessageKind::Information, WithReason(failure, why));
  return bytes;
}

// Keeps the save as it is now beside it, as "<save>.previous"; true when done or when there is
// none to keep.
bool KeepPreviousSave(Messenger& messenger, const VeltrixMod& mod) {
  const std::string previous = mod.savePath + ".previous";
  if (!WillKeepPrevious(mod)) return true;
  const std::optional<std::string> save =
      ReadSave(messenger, mod.savePath,
               "Failed to open " + mod.savePath +
                   " for reading, so it was not replaced. Is this file being used by another "
                   "process?");
  if (!save) return false;
  const platform::ReplaceResult kept = ReplaceFile(previous, *save);
  if (kept.Done()) return true;
  messenger.Show(MessageKind::Information,
                 WithReason("Couldn't keep a copy of " + mod.savePath + " as " + previous +
                                ", so the save file was not restored. Is the disk full?",
                            kept.Why));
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

// What the player is told after the save file was written, or not.
std::string RestoredText(const VeltrixMod& mod, const platform::ReplaceResult& restored) {
  switch (restored.Failed) {
    case platform::ReplaceStep::None:
      return "Save file succesfully restored!";
    case platform::ReplaceStep::Write:
      return "Failed to write " + mod.savePath +
             ". Is the disk full? The save file was not changed.";
    case platform::ReplaceStep::Create:
    case platform::ReplaceStep::Move:
      break;
  }
  return "Failed to open " + mod.savePath +
         " for writing. Is this file being used by another process?";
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
      ReadSave(messenger, mod.saveBackupPath,
               "Failed to open " + mod.saveBackupPath +
                   " for reading. Does this file exist, or is being used by another process?");
  if (!pristine) return;
  if (!KeepPreviousSave(messenger, mod)) return;
  const platform::ReplaceResult restored = ReplaceFile(mod.savePath, *pristine);
  messenger.Show(MessageKind::Information, WithReason(RestoredText(mod, restored), restored.Why));
}

}  // namespace kestrune
