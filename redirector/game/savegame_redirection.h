#pragma once

#include <cstdint>
#include <string>

#include "platform/file_error.h"
#include "redirector/game/game_calls.h"

namespace varnlode {

class TVarnlode;

// Entries 0 to 3 of the game's savegame tables. Save and load remove their arguments.
using TSavegameExists = std::int32_t(VARNLODE_CDECL*)();
using TSavegameSave = std::uint8_t(VARNLODE_STDCALL*)(void* buffer, std::int32_t size);
using TSavegameLoad = std::uint8_t(VARNLODE_STDCALL*)(void* buffer, std::int32_t size);
using TSavegameDelete = std::int32_t(VARNLODE_CDECL*)();

// The settings of varnlode.ini that choose the save file.
struct TSaveFileSettings {
  bool Enabled = false;
  bool ReadThrough = true;
  std::string Override;
  std::string Fallback;
};

// What the replacements hand over to. Set by the installation before the game's code runs; at
// process detach the redirector, which supplies the mods' save file, is taken out.
struct TSavegameTargets {
  TSaveFileSettings Settings;
  const TVarnlode* Redirector = nullptr;
  TSavegameExists Exists = nullptr;
  TSavegameSave Save = nullptr;
  TSavegameLoad Load = nullptr;
  TSavegameDelete Delete = nullptr;
};
void SetSavegameTargets(const TSavegameTargets& targets);

// The save file for a call, chosen anew each time: none when redirection is off; else the
// override, else the save file the mods ask for, else the fallback.
std::string ChooseSaveFile(const TSaveFileSettings& settings, const TVarnlode* redirector);

// The replacements of the game's savegame functions, with its signatures. They never throw.
std::int32_t VARNLODE_CDECL SavegameExists();
std::uint8_t VARNLODE_STDCALL SavegameSave(void* buffer, std::int32_t size);
std::uint8_t VARNLODE_STDCALL SavegameLoad(void* buffer, std::int32_t size);
std::int32_t VARNLODE_CDECL SavegameDelete();

// Writes the save in place of the file at path only once every byte reached the disk: through a
// temporary file beside it, which is then moved over it. False, with the previous file intact,
// when it cannot, and the system's reason in why.
bool WriteSaveFile(const std::string& path, const void* bytes, std::size_t count,
                   platform::FileError* why = nullptr);

}  // namespace varnlode
