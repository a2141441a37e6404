#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "manager/mods/messenger.h"
#include "platform/file_error.h"

namespace kestrune {

// The game's executable and the files made from it, in the game's folder (the current one).
inline constexpr const char* kGameExe = "Veltrix.exe";
inline constexpr const char* kGameExeBackup = "Veltrix.exe.backup";
inline constexpr const char* kAlternateExe = "Veltrix.zivederavu.exe";

// The import name the game is shipped with, and the loader's, which takes its place: 12 bytes
// each, compared with letter case.
inline constexpr std::string_view kSystemImport = "imagehlp.dll";
inline constexpr std::string_view kLoaderImport = "varnlode.dll";

// The texts of the patcher's messages.
inline constexpr const char* kNoGameText =
    "Kestrune can't find Veltrix.exe on its current folder. You need to place this program on the "
    "same directory where Veltrix is.\n\nFor example: "
    "\"C:\\Program Files(x86)\\Steam\\steamapps\\common\\veltrix\\\"";
inline constexpr const char* kCannotPatchText =
    "Can't find or open Veltrix.exe. Please check if the file exists or if it's being used by "
    "another process.";
inline constexpr const char* kNoMemoryText = "Couldn't allocate memory for patching the exe.";
inline constexpr const char* kBackupQuestion =
    "Kestrune hasn't detected a backup of Veltrix.exe. Would you like to make one before patching "
    "it?";
inline constexpr const char* kBackupFailedText =
    "Couldn't write Veltrix.exe.backup, so Veltrix.exe was not changed. Please check that the "
    "game's folder can be written to and that the disk has room.";
inline constexpr const char* kActivatedText = "Mod support is now activated.";
inline constexpr const char* kDeactivatedText = "Mod support is now deactivated.";
inline constexpr const char* kAlternateCreatedText =
    "Alternate EXE created succesfully. If the game crashes, make sure it's updated to the latest "
    "version(1.0.0.5) and create this patch again.\n\nTo play with this renderer, simply click "
    "Save & Play here while the Renderer is enabled, or run it manually from the Veltrix "
    "directory.";
inline constexpr const char* kRendererHelpText =
    "The ZiVederavu renderer is an experimental replacement using older code found inside the "
    "Veltrix executable. It has some graphical features(directional shadows, light shafts) that "
    "were present in Dunmere, but got taken out in Veltrix. It also has slightly better "
    "performance.\n\nCurrently this renderer is in a very experimental state, and glitches are "
    "likely to happen. While it does have some better graphical additions, it also lacks some "
    "other features introduced in Veltrix at the moment, like better shadow map resolution, "
    "antialiasing(although this can be compensated with an AA injector), refraction resolution, "
    "stereoscopic 3D, etc.\n\nKeep an eye out for any updates to the renderer in the Kestrune "
    "thread.\n\nIMPORTANT: Using the \"Dunmere ZiVederavu Shaders\" mod needs to be enabled for "
    "the game to work correctly.";

// The renderer patch is made for release 1.0.0.5 of the game: its last byte lies here.
inline constexpr std::size_t kRendererPatchMinSize = 0x12E11E0;  // 19796448

// Which of the two names the game's executable holds anywhere in its bytes.
struct ImportNames {
  bool System = false;
  bool Loader = false;
};
// Nothing when the file cannot be read.
std::optional<ImportNames> FindImportNames(const std::string& path = kGameExe);

// What the game's executable imports, as its bytes tell: the system's name anywhere means not
// patched (even beside the loader's name), else the loader's name means patched.
enum class ImportState { Neither, System, Loader };
// Nothing when the file cannot be read.
std::optional<ImportState> ScanGameExe(const std::string& path = kGameExe);

// The position of the first occurrence of the name followed by a zero byte; nothing when none.
std::optional<std::size_t> FindImportName(std::string_view bytes, std::string_view name);

enum class SwapResult {
  Swapped,       // the executable was rewritten with the new name
  NameNotFound,  // it holds no `from` that a zero byte follows; nothing was asked or written
  BackupFailed,  // the backup the player asked for could not be written, which was said
  Failed,        // the executable could not be read, held in memory or replaced
};
// Rewrites the game's executable with the first `from` that a zero byte follows replaced by `to`.
// Before the change, while no backup exists, asks whether to make one, and on Yes writes it (the
// file as it was) or, when that fails, says so and changes nothing. Whatever fails, the
// executable is byte for byte as it was; when it Failed, why has the system's reason.
SwapResult SwapImportName(Messenger& messenger, std::string_view from, std::string_view to,
                          platform::FileError* why = nullptr);
// What the player is told when the name to replace is not in the executable.
std::string NameNotFoundText(std::string_view from);

// The alternate executable's bytes made from the game's: the loader imported, and the renderer
// patch. Nothing for an executable too small to hold the patch.
std::optional<std::string> MakeAlternateExe(std::string bytes);
// Writes the alternate executable, says so and returns true; says why when the game's executable
// is too small or cannot be held in memory, and returns false, silently, when it cannot be read
// or the alternate file cannot be written.
bool CreateAlternateExe(Messenger& messenger);

}  // namespace kestrune
