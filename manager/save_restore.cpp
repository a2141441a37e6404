/*
 * Restores a mod's save file from its pristine copy and tells the player the outcome through the
 * messenger. It acts only when Read found a readable backup. It then requires both paths, as
 * resolved on disk, to lie inside the mod's folder, reads the backup whole under a size cap, and
 * hands the bytes to ReplaceFile. Each ReplaceFile result maps to one message.
 */
#include "manager/save_restore.h"

#include "manager/file_access.h"
#include "platform/file.h"
#include "platform/folder_paths.h"

namespace kestrune {
namespace {

// Save files larger than this are not restored.
constexpr std::size_t kMaxSaveSize = std::size_t{256} << 20;

}  // namespace

void RestoreSaveFile(Messenger& messenger, const std::string& modsFolder, const VeltrixMod& mod) {
  // Silent: a mod without a usable backup simply has nothing to restore.
  if (!mod.hasSaveFile || mod.saveBackupPath.empty() || mod.savePath.empty()) return;
  const std::string modFolder = modsFolder + mod.name;
  // Checked again on the real paths at restore time, since Read's check is textual and a link
  // placed since could lead outside.
  for (const std::string& path : {mod.saveBackupPath, mod.savePath}) {
    if (!platform::LiesInsideRealFolder(path, modFolder)) {
      messenger.Show(MessageKind::Information,
                     path + " lies outside the mod's folder. The save file was not restored.");
      return;
    }
  }
  const std::optional<std::string> pristine =
      platform::ReadWholeFile(mod.saveBackupPath, kMaxSaveSize);
  if (!pristine) {
    messenger.Show(MessageKind::Information,
                   "Failed to open " + mod.saveBackupPath +
                       " for reading. Does this file exist, or is being used by another process?");
    return;
  }
  // Create and move failures share one message, as both mean the save could not be opened for
  // writing.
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
