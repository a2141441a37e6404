// The replacements of the game's savegame functions: with a save file chosen, the game's saves go
// there, and the player's own save is at most read.
#include "redirector/game/savegame_redirection.h"

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/file_replacement.h"
#include "platform/text.h"
#include "redirector/archive/varnlode.h"
#include "redirector/log/simple_logger.h"

namespace varnlode {
namespace {

// A copy of the targets, read anew by each replacement at every call; while it is default, every
// call returns 0.
TSavegameTargets Targets;

using platform::BoolText;

// A directory at the path counts as no save, so Exists reports it missing and read-through may
// pass the call to the game.
bool IsFile(const std::string& path) {
  const platform::FileStatus status = platform::GetFileStatus(path);
  return status.Exists && !status.IsDirectory;
}

// Fills exactly size bytes from the file's start: a file shorter than size, like five bytes for an
// eight-byte load, fails, and so does a negative size, before anything is opened.
bool ReadSaveFile(const std::string& path, void* buffer, std::int32_t size,
                  platform::FileError& why) {
  if (size < 0) return false;
  const auto file = platform::InputFile::Open(path, false, &why);
  return file &&
         file->ReadAt(0, buffer, static_cast<std::size_t>(size)) == static_cast<std::size_t>(size);
}

// The system's reason after a log line's result, when it gave one.
std::string ReasonSuffix(const platform::FileError& why) {
  return why.Failed() ? " (" + why.Text() + ")" : std::string();
}

}  // namespace

void SetSavegameTargets(const TSavegameTargets& targets) { Targets = targets; }

std::string ChooseSaveFile(const TSaveFileSettings& settings, const TVarnlode* redirector) {
  if (!settings.Enabled) return {};
  if (!settings.Override.empty()) return settings.Override;
  // Without a redirector, or when the mods name no save file, the fallback is used, and that may
  // be empty too.
  std::string modSave = redirector ? redirector->GetSaveFile() : std::string();
  return modSave.empty() ? settings.Fallback : modSave;
}

bool WriteSaveFile(const std::string& path, const void* bytes, std::size_t count,
                   platform::FileError* why) {
  const platform::ReplaceResult result = platform::ReplaceFileContent(
      path, path + ".tmp", std::string_view(static_cast<const char*>(bytes), count));
  // On failure the replace result's reason is handed to platform::Fail, whose result is returned.
  return result.Done() || platform::Fail(why, result.Why);
}

std::int32_t VARNLODE_CDECL SavegameExists() {
  try {
    const std::string path = ChooseSaveFile(Targets.Settings, Targets.Redirector);
    std::int32_t result;
    // No chosen file means the game answers about its regular save; a chosen file that exists
    // answers 1; a missing one lets the game answer only with read-through on, else 0.
    if (path.empty())
      result = Targets.Exists ? Targets.Exists() : 0;
    else if (IsFile(path))
      result = 1;
    else
      result = Targets.Settings.ReadThrough && Targets.Exists ? Targets.Exists() : 0;
    LogFmt("<d>SAVEGAME <b>EXISTS<!>: \"<d>%s<!>\" %d", path, result);
    return result;
  } catch (...) {
    // Catching everything keeps exceptions from crossing into the game's code; 0 reports the save
    // as absent.
    return 0;
  }
}

std::int32_t VARNLODE_CDECL SavegameDelete() {
  try {
    const std::string path = ChooseSaveFile(Targets.Settings, Targets.Redirector);
    // The player's own save is never deleted while a save file is chosen.
    platform::FileError why;
    const std::int32_t result =
        path.empty() ? (Targets.Delete ? Targets.Delete() : 0) : platform::RemoveFile(path, &why);
    LogFmt("<d>SAVEGAME <c>DELETE<!>: \"<d>%s<!>\" %d%s", path, result, ReasonSuffix(why));
    return result;
  } catch (...) {
    return 0;
  }
}

std::uint8_t VARNLODE_STDCALL SavegameLoad(void* buffer, std::int32_t size) {
  try {
    std::string path = ChooseSaveFile(Targets.Settings, Targets.Redirector);
    // With read-through, a chosen file that is missing hands the load to the game, so the regular
    // save is read until the first redirected save creates it.
    if (Targets.Settings.ReadThrough && !path.empty() && !IsFile(path)) path.clear();
    platform::FileError why;
    const std::uint8_t result = path.empty() ? (Targets.Load ? Targets.Load(buffer, size) : 0)
                                             : ReadSaveFile(path, buffer, size, why);
    // The buffer address is printed with 8 hex digits and the size with 6, so size 8 shows as
    // $000008.
    LogFmt("<d>SAVEGAME <e>LOAD<!>: <8>o=<!>$%.8x <8>c=<!>$%.6x : %s%s",
           reinterpret_cast<std::uintptr_t>(buffer), size, BoolText(result != 0),
           ReasonSuffix(why));
    return result;
  } catch (...) {
    return 0;
  }
}

std::uint8_t VARNLODE_STDCALL SavegameSave(void* buffer, std::int32_t size) {
  try {
    const std::string path = ChooseSaveFile(Targets.Settings, Targets.Redirector);
    platform::FileError why;
    // A chosen file takes every save, so the game's own save function and its regular save are
    // never touched; a negative size fails without writing.
    const std::uint8_t result =
        path.empty()
            ? (Targets.Save ? Targets.Save(buffer, size) : 0)
            : size >= 0 && WriteSaveFile(path, buffer, static_cast<std::size_t>(size), &why);
    LogFmt("<d>SAVEGAME SAVE<!>: <8>o=<!>$%.8x <8>c=<!>$%.6x : %s%s",
           reinterpret_cast<std::uintptr_t>(buffer), size, BoolText(result != 0),
           ReasonSuffix(why));
    return result;
  } catch (...) {
    return 0;
  }
}

}  // namespace varnlode
