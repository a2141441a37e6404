/*
 * Puts the redirector's replacements into the game's 32-bit function tables. InstallHooks wraps
 * the host module in a THostImage and has FindGameTables locate the tables. InstallCriFsIo then
 * creates the redirector, stores the game's original entries 3 to 6 as targets and overwrites
 * those entries through PatchTable. With savegame redirection on, InstallSavegame does the same
 * for entries 0 to 3 of both savegame tables. The file-scope targets stay set until
 * ReleaseRedirector clears the redirector out of them before destroying it.
 */
#include "redirector/game/install_hooks.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

#include "platform/memory.h"
#include "redirector/archive/varnlode.h"
#include "redirector/game/cri_fs_io.h"
#include "redirector/game/game_tables.h"
#include "redirector/game/savegame_redirection.h"
#include "redirector/log/simple_logger.h"

namespace varnlode {
namespace {

// Owns the redirector; the targets below hold only plain pointers to it.
std::unique_ptr<TVarnlode> Redirector;
// What the replacements hand over to, kept to take the redirector out at process detach.
TCriFsIoTargets CriFsIo;
TSavegameTargets Savegame;

// The game's tables hold 32-bit addresses: only a 32-bit library can put its functions there.
constexpr bool kAddressesFit = sizeof(void*) == sizeof(std::uint32_t);

// Truncates a function's address to the 32 bits a table entry holds; this only keeps the address
// when kAddressesFit.
template <class Function>
std::uint32_t EntryOf(Function function) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(function));
}

// Turns a 32-bit table entry back into a callable pointer to the game's function.
template <class Function>
Function FunctionAt(std::uint32_t entry) {
  return reinterpret_cast<Function>(static_cast<std::uintptr_t>(entry));
}

// Writes 32-bit values into a table of the image; while it does, a table outside a writable
// section is made writable, and it gets its protection back afterwards. Logs `written` once the
// values are in.
bool PatchTable(const THostImage& image, std::uint32_t table, std::size_t size,
                std::initializer_list<std::pair<int, std::uint32_t>> values,
                const char* written = nullptr) {
  // A table outside every section cannot be reached through the image, so nothing is written.
  const TSectionRec* section = image.SectionOf(table);
  if (!section) return false;
  std::uint8_t* bytes = image.Pointer(table);
  const bool protect = !(section->Characteristics & kSectionWritable);
  std::uint32_t previous = 0;
  // When protection cannot be changed, the call fails before a single value is written.
  if (protect && !platform::MakeWritable(bytes, size, previous)) return false;
  // Each pair is an entry index and its value, so index 3 lands at byte offset 12 of the table.
  for (const auto& [index, value] : values) std::memcpy(bytes + 4 * index, &value, 4);
  if (written) Log(written);
  // The values are already in when this runs, so false here means only that the old protection
  // could not be restored.
  return !protect || platform::RestoreProtection(bytes, size, previous);
}

bool InstallCriFsIo(const THostImage& image, const TGameTables& tables,
                    const TVarnlodeConfig& config) {
  // The redirector must exist before its pointer goes into the targets.
  Redirector = std::make_unique<TVarnlode>(config.ModsDbIni, config.HandleCpksWithoutExtFiles,
                                           config.PlaceTocAtEnd);
  const auto& game = tables.CriFsIoMethods;
  // The originals come from the same entries 3 to 6 that are overwritten below, so each
  // replacement can hand over to the function it displaces.
  CriFsIo = {Redirector.get(), FunctionAt<TCriFsOpen>(game[3]), FunctionAt<TCriFsClose>(game[4]),
             FunctionAt<TCriFsGetFileSize>(game[5]), FunctionAt<TCriFsRead>(game[6])};
  // The targets are set before the table points at the replacements, so the first call through the
  // table already finds them.
  SetCriFsIoTargets(CriFsIo);

  // Only the game's own block size is replaced; another value was set on purpose.
  const std::uint32_t blockSizeAt = tables.CriFsIoVmt + kReadBlockSizeOffset;
  std::uint32_t blockSize = 0;
  if (image.ReadValues(blockSizeAt, &blockSize, 1) && blockSize == kGameReadBlockSize)
    PatchTable(image, blockSizeAt, 4, {{0, static_cast<std::uint32_t>(config.ReadBlockSize)}});

  // The whole table of kCriFsIoEntries 4-byte entries is made writable at once, though only four
  // entries change.
  return PatchTable(image, tables.CriFsIoVmt, kCriFsIoEntries * 4,
                    {{3, EntryOf(&CriFsOpen)},
                     {4, EntryOf(&CriFsClose)},
                     {5, EntryOf(&CriFsGetFileSize)},
                     {6, EntryOf(&CriFsRead)}},
                    "<a>Successfully installed custom CriFsIo methods!<!>");
}

bool InstallSavegame(const THostImage& image, const TGameTables& tables,
                     const TVarnlodeConfig& config) {
  const auto& game = tables.SavegameMethods;
  Savegame = {{config.EnableSaveFileRedirection, config.SaveFileReadThrough,
               config.SaveFileOverride, config.SaveFileFallback},
              Redirector.get(),
              FunctionAt<TSavegameExists>(game[0]),
              FunctionAt<TSavegameSave>(game[1]),
              FunctionAt<TSavegameLoad>(game[2]),
              FunctionAt<TSavegameDelete>(game[3])};
  SetSavegameTargets(Savegame);
  // Without a first savegame table the install counts as failed, and nothing is patched.
  bool installed = tables.SavegameVmt != 0;
  // After the first failure, the && skips patching the remaining table.
  for (std::uint32_t table : {tables.SavegameVmt, tables.SavegameVmt2}) {
    installed = installed && PatchTable(image, table, kSavegameEntries * 4,
                                        {{0, EntryOf(&SavegameExists)},
                                         {1, EntryOf(&SavegameSave)},
                                         {2, EntryOf(&SavegameLoad)},
                                         {3, EntryOf(&SavegameDelete)}});
  }
  Log(installed ? "<a>Successfully installed custom savegame access methods!<!>"
                : "<c>ERROR: Something went wrong while installing custom savegame methods!<!>");
  return installed;
}

}  // namespace

bool InstallHooks(const TVarnlodeConfig& config, const void* hostModule) {
  const auto* base = static_cast<const std::uint8_t*>(hostModule);
  // On a build whose pointers are wider than 32 bits the image gets no memory to read, so the
  // game's tables cannot be found there.
  const THostImage image(kAddressesFit ? base : nullptr,
                         static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(base)));
  TGameTables tables;
  // The CriFsIo install runs only after the tables were found.
  bool installed = FindGameTables(image, config.EnableSaveFileRedirection, tables) &&
                   InstallCriFsIo(image, tables, config);
  if (!installed) Log("<c>ERROR: Something went wrong while installing custom CriFsIo methods!<!>");
  if (config.EnableSaveFileRedirection)
    installed = InstallSavegame(image, tables, config) && installed;
  return installed;
}

void ReleaseRedirector() {
  // The redirector is taken out of the targets before it is destroyed, so no replacement can reach
  // a freed object.
  CriFsIo.Redirector = nullptr;
  Savegame.Redirector = nullptr;
  SetCriFsIoTargets(CriFsIo);
  SetSavegameTargets(Savegame);
  Redirector.reset();
}

}  // namespace varnlode
