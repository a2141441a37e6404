#pragma once

// A PE32 image as the loader lays one out in memory, for tests of the search for the game's
// tables: the headers in the first page, then each section at the next page. Addresses are the
// 32-bit ones the image's own pointers use, based at kBase.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

struct PeSection {
  std::string Name;
  std::uint32_t Characteristics;
  std::uint32_t Size = 0x1000;  // raw size; the loader maps as much
};

constexpr std::uint32_t kCode = 0x60000020;      // code, executable, readable
constexpr std::uint32_t kData = 0xC0000040;      // initialised data, readable, writable
constexpr std::uint32_t kReadOnly = 0x40000040;  // initialised data, readable

class PeImage {
 public:
  static constexpr std::uint32_t kBase = 0x00400000;

  explicit PeImage(const std::vector<PeSection>& sections) : Sections(sections) {
    std::uint32_t rva = 0x1000;
    for (const PeSection& s : sections) {
      Starts.push_back(rva);
      rva += (s.Size + 0xFFF) / 0x1000 * 0x1000;
    }
    Memory.assign(rva, 0);
    Memory[0] = 'M', Memory[1] = 'Z';
    Put(0x3C, 0x80);
    std::memcpy(&Memory[0x80], "PE\0\0", 4);
    Put16(0x80 + 4, 0x14C);
    Put16(0x80 + 6, static_cast<std::uint16_t>(sections.size()));
    Put16(0x80 + 20, 224);
    Put16(0x80 + 24, 0x10B);
    Put(0x80 + 24 + 28, kBase);
    Put(0x80 + 24 + 32, 0x1000);  // section alignment
    Put(0x80 + 24 + 36, 0x200);   // file alignment
    Put(0x80 + 24 + 56, rva);     // size of image
    Put(0x80 + 24 + 60, 0x400);   // size of headers
    for (size_t i = 0; i < sections.size(); ++i) {
      const std::uint32_t at = 0x80 + 248 + static_cast<std::uint32_t>(i) * 40;
      std::memcpy(&Memory[at], sections[i].Name.data(),
                  std::min<size_t>(8, sections[i].Name.size()));
      Put(at + 8, sections[i].Size);
      Put(at + 12, Starts[i]);
      Put(at + 16, sections[i].Size);
      Put(at + 20, Starts[i]);
      Put(at + 36, sections[i].Characteristics);
    }
  }

  // The address of a byte of the named section.
  std::uint32_t Address(const std::string& section, std::uint32_t offset = 0) const {
    for (size_t i = 0; i < Sections.size(); ++i)
      if (Sections[i].Name == section) return kBase + Starts[i] + offset;
    throw std::invalid_argument("no section " + section);
  }
  // Stores a 32-bit value at an address of the image, or at an offset of its headers.
  void Put(std::uint32_t at, std::uint32_t value) {
    if (at >= kBase) at -= kBase;
    std::memcpy(&Memory.at(at + 3) - 3, &value, 4);
  }
  void Put16(std::uint32_t at, std::uint16_t value) {
    std::memcpy(&Memory.at(at + 1) - 1, &value, 2);
  }
  void PutBytes(std::uint32_t address, const void* bytes, size_t count) {
    std::memcpy(&Memory.at(address - kBase + count - 1) - (count - 1), bytes, count);
  }
  std::uint32_t Get(std::uint32_t address) const {
    std::uint32_t value;
    std::memcpy(&value, &Memory.at(address - kBase), 4);
    return value;
  }

  std::vector<PeSection> Sections;
  std::vector<std::uint32_t> Starts;
  std::vector<std::uint8_t> Memory;
};

}  // namespace testing_support
