/*
 * Parses the PE headers of an image already in memory into a list of sections, then answers
 * lookups against that list. It can find a byte pattern in a named section, read 32-bit values at
 * an address, and check that table entries point into executable code. Addresses are the image's
 * own, based at Base, and Pointer turns them into pointers into the given memory. The constructor
 * parses once and every later lookup works only from SectionList, so an image whose headers fail a
 * check has no sections and every search fails.
 */
#include "redirector/game/host_image.h"

#include <algorithm>
#include <cstring>

#include "redirector/log/simple_logger.h"

namespace varnlode {
namespace {

// Size of one section header.
constexpr std::size_t kSectionHeaderSize = 40;
// The section headers follow the signature, the file header and the PE32 optional header.
constexpr std::size_t kSectionTableOffset = 248;
constexpr std::uint16_t kPe32Magic = 0x10B;

// Reads little-endian byte by byte, so p may have any alignment.
std::uint32_t Uint32At(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint16_t Uint16At(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

THostImage::THostImage(const std::uint8_t* memory, std::uint32_t base)
    : Memory(memory), Base(base) {
  // Null memory leaves the section list empty.
  if (Memory) ReadSections();
}

void THostImage::ReadSections() {
  const std::uint8_t* h = Memory;
  if (h[0] != 'M' || h[1] != 'Z') return;
  const std::uint32_t signature = Uint32At(h + 0x3C);
  // Everything up to the optional header's fields used here must lie in the headers read.
  if (signature > kHeaderBytes - kSectionTableOffset) return;
  const std::uint8_t* pe = h + signature;
  // pe+24 is the optional header; only the PE32 form, whose field offsets are used below, is
  // accepted.
  if (std::memcmp(pe, "PE\0\0", 4) != 0 || Uint16At(pe + 24) != kPe32Magic) return;
  const std::size_t count = Uint16At(pe + 6);
  // The whole section table must lie within the headers read, or no section is kept.
  if (signature + kSectionTableOffset + count * kSectionHeaderSize > kHeaderBytes) return;
  // Section alignment, at least 1 so the rounding below never divides by zero.
  const std::uint32_t alignment = std::max<std::uint32_t>(Uint32At(pe + 24 + 32), 1);
  const std::uint32_t imageSize = Uint32At(pe + 24 + 56);

  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* s = pe + kSectionTableOffset + i * kSectionHeaderSize;
    TSectionRec section;
    const char* name = reinterpret_cast<const char*>(s);
    // The name is up to 8 bytes long and ends early at a null byte.
    section.Name.assign(name, static_cast<std::size_t>(std::find(name, name + 8, '\0') - name));
    const std::uint32_t virtualSize = Uint32At(s + 8), relative = Uint32At(s + 12);
    section.Start = Base + relative;
    section.Size = Uint32At(s + 16);
    section.Characteristics = Uint32At(s + 36);
    // A virtual size of 0 falls back to the raw size.
    const std::uint64_t loaded = virtualSize ? virtualSize : section.Size;
    const std::uint64_t rounded = (loaded + alignment - 1) / alignment * alignment;
    // Rounded up to the alignment and capped at the image's end; a section that starts past the
    // image size maps nothing. Loaded 0x1234 with alignment 0x1000 rounds to 0x2000, and with
    // 0x1800 left in the image, Mapped is 0x1800.
    section.Mapped = relative < imageSize ? static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                                rounded, std::uint64_t{imageSize} - relative))
                                          : 0;
    SectionList.push_back(std::move(section));
  }
}

std::optional<std::uint32_t> THostImage::FindSectionData(std::string_view name, const void* pattern,
                                                         std::size_t length) const {
  auto section = std::find_if(SectionList.begin(), SectionList.end(),
                              [&](const TSectionRec& s) { return s.Name == name; });
  if (section == SectionList.end() || length == 0 || !(section->Characteristics & kSectionReadable))
    return std::nullopt;
  // Only bytes that are both in the section's raw data and inside the image are compared.
  const std::size_t searched = std::min(section->Size, section->Mapped);
  if (length > searched) return std::nullopt;
  const std::uint8_t* start = Pointer(section->Start);
  // Steps by 4 from the section start, so a pattern at an unaligned offset is never found; the
  // first match wins.
  for (std::size_t offset = 0; offset <= searched - length; offset += 4) {
    if (std::memcmp(start + offset, pattern, length) == 0)
      return section->Start + static_cast<std::uint32_t>(offset);
  }
  return std::nullopt;
}

const TSectionRec* THostImage::SectionOf(std::uint32_t address) const {
  for (const TSectionRec& section : SectionList)
    if (section.Contains(address)) return &section;
  return nullptr;
}

bool THostImage::ValidateMethodPointers(const std::uint32_t* entries, int count) const {
  for (int i = 0; i < count; ++i) {
    // An entry of 0 passes; only nonzero entries must lie in an executable section.
    if (entries[i] == 0) continue;
    const bool inCode = std::any_of(SectionList.begin(), SectionList.end(), [&](auto& section) {
      return (section.Characteristics & kSectionExecutable) && section.Contains(entries[i]);
    });
    if (!inCode) {
      // Logs only the first bad entry and stops there.
      LogFmt("<c>ERROR: bad method pointer ($%.8x) in VMT!", entries[i]);
      return false;
    }
  }
  return true;
}

bool THostImage::ReadValues(std::uint32_t address, std::uint32_t* values, int count) const {
  const TSectionRec* section = SectionOf(address);
  // Computed in 64 bits so that a large count cannot wrap; every value must lie within the
  // readable part of the section holding the address, otherwise values is left untouched.
  const std::uint64_t end = std::uint64_t{address - (section ? section->Start : 0)} +
                            std::uint64_t{4} * static_cast<std::uint64_t>(count);
  if (!section || end > std::min(section->Size, section->Mapped)) return false;
  for (int i = 0; i < count; ++i) values[i] = Uint32At(Pointer(address) + 4 * i);
  return true;
}

std::uint8_t* THostImage::Pointer(std::uint32_t address) const {
  // Callers keep the address inside a section: FindSectionData and ReadValues check bounds before
  // using it.
  return const_cast<std::uint8_t*>(Memory) + (address - Base);
}

}  // namespace varnlode
