/*
 * Locates the game's CRI file-system table and, on request, its two savegame tables by scanning
 * sections of the loaded image for known byte patterns, then copies their entries into
 * TGameTables. Each search takes only the first match, checks that the entries point into
 * executable code, and logs an error when it gives up.
 */
#include "redirector/game/game_tables.h"

#include "redirector/log/simple_logger.h"

namespace varnlode {
namespace {

// The game's own source file name, stored in its read-only data beside the savegame tables.
constexpr char kSavegameSearch[] =
    "d:\\veltrix\\palewind\\soft\\pw\\source\\main\\platform\\pc\\FileReaderPC_DLC";
// The secondary savegame table starts 196 bytes after the start of the search string.
constexpr std::uint32_t kSecondaryAfter = 196;
// Candidate distances of the primary table before the string, tried in this order.
constexpr std::uint32_t kPrimaryBefore[] = {120, 112};

bool FindCriFsIoTable(const THostImage& image, TGameTables& tables) {
  // Sixteen 32-bit little-endian ones.
  std::uint8_t pattern[64];
  // Builds bytes 01 00 00 00 repeated, which is the value 1 in each 4-byte word.
  for (std::size_t i = 0; i < sizeof pattern; ++i) pattern[i] = i % 4 == 0 ? 1 : 0;
  const auto match = image.FindSectionData(".data", pattern, sizeof pattern);
  std::array<std::uint32_t, kCriFsIoEntries> entries{};
  if (match) {
    // The table starts right after the ones; only the first match in .data is tried.
    const std::uint32_t table = *match + sizeof pattern;
    if (image.ReadValues(table, entries.data(), kCriFsIoEntries) &&
        image.ValidateMethodPointers(entries.data(), kCriFsIoEntries) && entries[3] != 0 &&
        entries[4] != 0 && entries[6] != 0) {
      tables.CriFsIoVmt = table;
      tables.CriFsIoMethods = entries;
      return true;
    }
  }
  Log("<c>ERROR: Could not find CriFsIoWinVmt! Unsupported version of application?");
  return false;
}

bool FindSavegameTables(const THostImage& image, TGameTables& tables) {
  // The terminating null is left out of the pattern.
  const auto match = image.FindSectionData(".rdata", kSavegameSearch, sizeof kSavegameSearch - 1);
  if (match) {
    const std::uint32_t secondary = *match + kSecondaryAfter;
    std::array<std::uint32_t, kSavegameEntries> copy{}, entries{};
    if (image.ReadValues(secondary, copy.data(), kSavegameEntries)) {
      for (std::uint32_t before : kPrimaryBefore) {
        const std::uint32_t primary = *match - before;
        // A candidate counts only when it equals the secondary table word for word.
        if (!image.ReadValues(primary, entries.data(), kSavegameEntries) || entries != copy)
          continue;
        // An equal table with a bad pointer ends the search, and the other distance is not tried.
        if (!image.ValidateMethodPointers(entries.data(), kSavegameEntries)) break;
        tables.SavegameVmt = primary;
        tables.SavegameVmt2 = secondary;
        tables.SavegameMethods = entries;
        return true;
      }
    }
  }
  Log("<c>ERROR: Could not find SavegameVmt! Unsupported version of application?");
  return false;
}

}  // namespace

bool FindGameTables(const THostImage& image, bool withSavegame, TGameTables& tables) {
  // Cleared first, so a table that is not found stays at 0.
  tables = {};
  if (!FindCriFsIoTable(image, tables)) return false;
  return !withSavegame || FindSavegameTables(image, tables);
}

}  // namespace varnlode
