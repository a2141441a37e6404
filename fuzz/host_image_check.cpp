/*
 * Lays the input out as an image loaded at 0x00400000, lets FindGameTables search it, and checks
 * each reported address against that memory. The CriFs I/O vtable must follow sixteen words of 1
 * inside .data. Its entries must match memory and lie in executable sections. The two savegame
 * vtables must sit at fixed distances from each other and hold the same entries. When nothing is
 * found, both savegame fields must stay zero.
 */
#include "fuzz/host_image_check.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "redirector/game/game_tables.h"

namespace varnlode {
namespace {

constexpr std::uint32_t kBase = 0x00400000;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::uint32_t ValueAt(const std::vector<std::uint8_t>& memory, std::uint32_t address) {
  std::uint32_t value;
  // at() is applied to the last of the four bytes, so a word running past the buffer throws rather
  // than being copied.
  std::memcpy(&value, &memory.at(address - kBase + 3) - 3, 4);
  return value;
}

bool InCode(const THostImage& image, std::uint32_t address) {
  for (const TSectionRec& section : image.Sections())
    if ((section.Characteristics & kSectionExecutable) && section.Contains(address)) return true;
  return false;
}

void RequireMethods(const THostImage& image, const std::uint32_t* entries, int count) {
  // A zero entry counts as an empty slot. Every other entry must fall inside an executable
  // section.
  for (int i = 0; i < count; ++i) Require(entries[i] == 0 || InCode(image, entries[i]));
}

}  // namespace

void CheckHostImageInput(const std::uint8_t* data, std::size_t size) {
  // The loader maps as many bytes as the image says it has: the input's, in whole pages.
  std::vector<std::uint8_t> memory(std::max<std::size_t>((size + 4095) / 4096 * 4096, 4096), 0);
  std::memcpy(memory.data(), data, size);
  std::uint32_t signature;
  // In the PE format, 0x3C holds the offset of the PE signature.
  std::memcpy(&signature, &memory[0x3C], 4);
  // 248 bytes cover the signature, file header and PE32 optional header, so the write below stays
  // within the first page.
  if (signature <= 4096 - 248) {
    const auto mapped = static_cast<std::uint32_t>(memory.size());
    // SizeOfImage sits 56 bytes into the optional header, which starts 24 bytes after the
    // signature. The image thus claims exactly the mapped buffer.
    std::memcpy(&memory[signature + 24 + 56], &mapped, 4);
  }

  const THostImage image(memory.data(), kBase);
  TGameTables tables;
  if (!FindGameTables(image, true, tables)) {
    Require(tables.SavegameVmt == 0 && tables.SavegameVmt2 == 0);
    return;
  }
  // The sixteen 4-byte words of 1 fill the 64 bytes just before the vtable.
  const std::uint32_t ones = tables.CriFsIoVmt - 64;
  bool inData = false;
  for (const TSectionRec& section : image.Sections())
    inData = inData || (section.Name == ".data" && section.Contains(ones));
  Require(inData);
  for (int i = 0; i < 16; ++i) Require(ValueAt(memory, ones + 4 * i) == 1);
  for (int i = 0; i < kCriFsIoEntries; ++i)
    Require(tables.CriFsIoMethods[i] == ValueAt(memory, tables.CriFsIoVmt + 4 * i));
  // Entries 3, 4 and 6 must be found non-zero.
  Require(tables.CriFsIoMethods[3] && tables.CriFsIoMethods[4] && tables.CriFsIoMethods[6]);
  RequireMethods(image, tables.CriFsIoMethods.data(), kCriFsIoEntries);

  const std::uint32_t search = tables.SavegameVmt2 - 196;
  // For example, SavegameVmt2 = 0x500000 gives search = 0x4FFF3C, so SavegameVmt must be 0x4FFEC4
  // or 0x4FFECC.
  Require(tables.SavegameVmt == search - 120 || tables.SavegameVmt == search - 112);
  for (int i = 0; i < kSavegameEntries; ++i) {
    Require(tables.SavegameMethods[i] == ValueAt(memory, tables.SavegameVmt + 4 * i));
    Require(tables.SavegameMethods[i] == ValueAt(memory, tables.SavegameVmt2 + 4 * i));
  }
  RequireMethods(image, tables.SavegameMethods.data(), kSavegameEntries);
}

}  // namespace varnlode
