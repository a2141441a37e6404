#pragma once

#include <array>
#include <cstdint>

#include "redirector/game/host_image.h"

namespace varnlode {

// The game's table of CRI file-system functions, found after sixteen 32-bit ones in ".data".
constexpr int kCriFsIoEntries = 17;
// The value 72 bytes after the table's start: the size of the blocks the game's CRI layer reads.
constexpr std::uint32_t kReadBlockSizeOffset = 72;
constexpr std::uint32_t kGameReadBlockSize = 0x100000;
// The game's savegame tables, found beside its own source file name in ".rdata".
constexpr int kSavegameEntries = 8;

// Where the game's tables are, and their entries as found: the game's own functions. An address
// of 0 means the table was not found.
struct TGameTables {
  std::uint32_t CriFsIoVmt = 0;
  std::array<std::uint32_t, kCriFsIoEntries> CriFsIoMethods{};
  std::uint32_t SavegameVmt = 0;   // the primary table
  std::uint32_t SavegameVmt2 = 0;  // the secondary table, taken as equal to the primary
  std::array<std::uint32_t, kSavegameEntries> SavegameMethods{};
};

// Finds the file-system table and, with savegame redirection on, the two savegame tables; logs
// what it cannot find. False when a table is missing.
bool FindGameTables(const THostImage& image, bool withSavegame, TGameTables& tables);

}  // namespace varnlode
