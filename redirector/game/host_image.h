#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnlode {

// Flags of a section that the search for the game's tables uses.
constexpr std::uint32_t kSectionExecutable = 0x20000000;
constexpr std::uint32_t kSectionReadable = 0x40000000;
constexpr std::uint32_t kSectionWritable = 0x80000000;

// One section of the game's image: from Start (the image's base plus the section's relative
// address) up to Start + Size, its size of raw data.
struct TSectionRec {
  std::string Name;
  std::uint32_t Start = 0;
  std::uint32_t Size = 0;
  // How many of its bytes the loader mapped (its virtual size rounded up to the section
  // alignment): no more than these are ever read.
  std::uint32_t Mapped = 0;
  std::uint32_t Characteristics = 0;

  bool Contains(std::uint32_t address) const { return address >= Start && address - Start < Size; }
};

// The game's executable as the loader laid it out in memory, read as a PE32 image. The game's
// pointers are 32-bit addresses: Base is the address of the image's first byte, and Memory where
// this process can read it (the same place inside the game; elsewhere in tests).
//
// Only the first HeaderBytes bytes are read as headers (a loaded image has at least one page of
// them), and only the mapped part of a section is searched. The image must stay mapped while this
// object is used.
class THostImage {
 public:
  static constexpr std::size_t kHeaderBytes = 4096;

  THostImage(const std::uint8_t* memory, std::uint32_t base);

  // Empty when the image is not a PE32 image.
  const std::vector<TSectionRec>& Sections() const { return SectionList; }
  // The address of the first match of the pattern in the first section with exactly this name,
  // at the section's start or at a multiple of 4 bytes after it; nothing when the section is
  // missing or not readable, or the pattern is empty.
  std::optional<std::uint32_t> FindSectionData(std::string_view name, const void* pattern,
                                               std::size_t length) const;
  // The first section whose extent holds the address, or none.
  const TSectionRec* SectionOf(std::uint32_t address) const;
  // Whether every entry of the table that is not 0 points into a section with code; logs the
  // first that does not.
  bool ValidateMethodPointers(const std::uint32_t* entries, int count) const;
  // Copies count 32-bit values from an address that a search found (and so lies in a section);
  // false when they do not all lie in the mapped part of one section.
  bool ReadValues(std::uint32_t address, std::uint32_t* values, int count) const;
  // Where this process reads or writes the byte at an address of the image.
  std::uint8_t* Pointer(std::uint32_t address) const;

 private:
  void ReadSections();

  const std::uint8_t* Memory;
  std::uint32_t Base;
  std::vector<TSectionRec> SectionList;
};

}  // namespace varnlode
