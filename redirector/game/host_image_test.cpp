/*
 * Tests THostImage against synthetic PE32 images that the PeImage helper builds with given section
 * names, flags and raw sizes. They check how section headers are read, which damaged headers leave
 * no sections, where FindSectionData looks and where it stops, and what ValidateMethodPointers
 * accepts and logs. Each test builds its own image and reads it back through Host.
 */
#include "redirector/game/host_image.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/pe_image.h"

namespace varnlode {
namespace {

using testing_support::kCode;
using testing_support::kData;
using testing_support::kReadOnly;
using testing_support::PeImage;

// The image is read in place from the helper's buffer, with the helper's base as the 32-bit
// address of its first byte.
THostImage Host(const PeImage& pe) { return THostImage(pe.Memory.data(), PeImage::kBase); }

TEST(HostImageTest, ReadsTheSectionHeaders) {
  // Sections follow each other in whole pages: .text at 0x401000 with raw size 0x2000 ends at
  // 0x403000, and .longname with raw size 0x180 still takes a page, so .data starts at 0x404000.
  PeImage pe({{".text", kCode, 0x2000}, {".longname", kReadOnly, 0x180}, {".data", kData}});
  const THostImage image = Host(pe);
  const auto& sections = image.Sections();
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].Name, ".text");
  EXPECT_EQ(sections[0].Start, 0x401000u);
  EXPECT_EQ(sections[0].Size, 0x2000u);
  EXPECT_EQ(sections[0].Characteristics, kCode);
  EXPECT_EQ(sections[1].Name, ".longnam");  // eight bytes, no NUL
  EXPECT_EQ(sections[1].Start, 0x403000u);
  EXPECT_EQ(sections[2].Start, 0x404000u);
  // A section's extent is its raw size, not the page the loader maps.
  EXPECT_EQ(image.SectionOf(0x40317F), &sections[1]);
  // 0x403000 + 0x180 is the first byte past .longname's raw data, though it is still inside its
  // mapped page.
  EXPECT_EQ(image.SectionOf(0x403180), nullptr);
  // The byte just below the first section lies in the headers, which belong to no section.
  EXPECT_EQ(image.SectionOf(0x400FFF), nullptr);
}

TEST(HostImageTest, ImagesThatAreNotPe32HaveNoSections) {
  const struct {
    const char* What;
    std::uint32_t At;
    std::uint32_t Value;
  } damages[] = {
      {"no MZ", 0, 0x905A4E},
      {"signature offset past the headers", 0x3C, 0x1000},
      {"signature offset near the end of the first page", 0x3C, 4096 - 248 + 4},
      {"no PE signature", 0x80, 0x00004550 | 0x01000000},
      {"PE32+", 0x80 + 24, 0x20B},
      {"more section headers than fit in the first page", 0x80 + 4, 0x0190014C},
  };
  // Each damage writes one 32-bit value into a fresh, otherwise valid two-section image, so only
  // that damage can explain the empty list.
  for (const auto& damage : damages) {
    PeImage pe({{".text", kCode}, {".data", kData}});
    pe.Put(damage.At, damage.Value);
    EXPECT_TRUE(Host(pe).Sections().empty()) << damage.What;
  }
  // With no memory and no base there is nothing to read, and the list stays empty instead of
  // failing.
  EXPECT_TRUE(THostImage(nullptr, 0).Sections().empty());
}

TEST(HostImageTest, FindsTheFirstMatchAtAFourByteStep) {
  PeImage pe({{".text", kCode},
              {".data", kData, 0x100},
              {".DATA2", kData},
              {".hidden", kCode & ~kSectionReadable}});
  const std::uint32_t pattern = 0xA1B2C3D4;
  const std::uint32_t data = pe.Address(".data");
  pe.Put(data + 0x12, pattern);  // off the 4-byte step: not seen
  pe.Put(data + 0x40, pattern);
  pe.Put(data + 0x80, pattern);
  pe.Put(pe.Address(".hidden", 0x10), pattern);
  const THostImage image = Host(pe);
  // Of the matches at +0x40 and +0x80 the lower one is returned.
  EXPECT_EQ(image.FindSectionData(".data", &pattern, 4), data + 0x40);
  EXPECT_EQ(image.FindSectionData(".DATA", &pattern, 4), std::nullopt) << "names match exactly";
  EXPECT_EQ(image.FindSectionData(".hidden", &pattern, 4), std::nullopt) << "not readable";
  EXPECT_EQ(image.FindSectionData(".data", &pattern, 0), std::nullopt);
  EXPECT_EQ(image.FindSectionData(".rdata", &pattern, 4), std::nullopt);

  // The last place a pattern fits is at the section's raw size minus its length; beyond lies
  // the rest of the mapped page, which is not searched.
  const std::uint64_t tail = 0x1122334455667788;
  // 0xF8 + 8 = 0x100, the raw size, so the pattern ends on the last byte searched.
  pe.PutBytes(data + 0xF8, &tail, 8);
  EXPECT_EQ(Host(pe).FindSectionData(".data", &tail, 8), data + 0xF8);
  // The copy at 0xF8 is cleared first so that only the one at 0xFC, ending at 0x104, is left to
  // find.
  pe.PutBytes(data + 0xF8, "\0\0\0\0\0\0\0\0", 8);
  pe.PutBytes(data + 0xFC, &tail, 8);
  EXPECT_EQ(Host(pe).FindSectionData(".data", &tail, 8), std::nullopt);
  // A pattern longer than the whole section has no place to fit.
  const std::string longer(0x104, 'x');
  EXPECT_EQ(Host(pe).FindSectionData(".data", longer.data(), longer.size()), std::nullopt);
}

TEST(HostImageTest, MethodPointersMustPointIntoCode) {
  PeImage pe({{".text", kCode, 0x800}, {".data", kData}});
  const THostImage image = Host(pe);
  const std::uint32_t code = pe.Address(".text");
  testing_support::LogCapture log;
  // Zero entries are skipped, and code + 0x7FF is the last byte of the 0x800-byte .text.
  const std::uint32_t good[] = {code, 0, code + 0x7FF};
  EXPECT_TRUE(image.ValidateMethodPointers(good, 3));
  EXPECT_EQ(log.Text(), "");
  const std::uint32_t intoData[] = {code, pe.Address(".data", 4), 0x12345};
  EXPECT_FALSE(image.ValidateMethodPointers(intoData, 3));
  // Only the first bad entry is logged: 0x12345 after it is never reported.
  EXPECT_EQ(log.Text(), "<c>ERROR: bad method pointer ($00402004) in VMT!\n");
  log.Clear();
  // The byte right after .text's raw data is outside every code section.
  const std::uint32_t pastCode[] = {code + 0x800};
  EXPECT_FALSE(image.ValidateMethodPointers(pastCode, 1));
  EXPECT_EQ(log.Text(), "<c>ERROR: bad method pointer ($00401800) in VMT!\n");
}

}  // namespace
}  // namespace varnlode
