#pragma once

#include "manager/mods/messenger.h"
#include "manager/mods/veltrix_mod.h"

namespace kestrune {

// Copies the mod's pristine save file over its save file, whole, and says how it went. Nothing
// happens for a mod without a save file or a pristine copy. The player is asked first (No is the
// default), and the save as it was is kept beside it as "<save>.previous" (one generation). The
// save file is replaced in one step: when the copy cannot be read, the save cannot be kept, or it
// cannot be written in full, it stays as it was. Neither path may lead out of the mod's folder.
void RestoreSaveFile(Messenger& messenger, const std::string& modsFolder, const VeltrixMod& mod);

}  // namespace kestrune
