#include "redirector/cri/crilayla.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "redirector/cri/cri_cpk.h"

namespace varnlode {
namespace {

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const std::filesystem::path kSample = std::filesystem::path(VARNLODE_FIXTURES_DIR) / "crilayla";

// The archive's files were compressed by a compressor of another make; the expected files are
// what two other decompressors give.
TEST(Crilayla, ExpandsTheSampleArchivesFilesAsOtherDecompressorsDo) {
  TCriMemoryStream archive(ReadBytes(kSample / "sample.cpk"));
  TCriCpkAnalyzer analyzer;
  analyzer.QuietErrors = true;
  ASSERT_TRUE(analyzer.Analyze(archive));
  const TCriUtfTable& toc = *analyzer.GetUtf(cpkToc);
  int compressed = 0;
  for (int row = 0; row < toc.RowCount; ++row) {
    const std::string name = toc.GetDataString(toc.FindColumn("DirName"), row) + "/" +
                             toc.GetDataString(toc.FindColumn("FileName"), row);
    SCOPED_TRACE(name);
    const auto offset =
        static_cast<size_t>(toc.GetDataUint64(toc.FindColumn("FileOffset"), row) + kCpkHeaderSize);
    const std::uint32_t size = toc.GetDataUint32(toc.FindColumn("FileSize"), row);
    const std::uint32_t extracted = toc.GetDataUint32(toc.FindColumn("ExtractSize"), row);
    ASSERT_LE(offset + size, archive.Bytes.size());
    const std::span<const std::uint8_t> stored(archive.Bytes.data() + offset, size);
    const std::vector<std::uint8_t> expected = ReadBytes(kSample / "expected" / name);
    if (!IsCrilayla(stored)) {
      EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), expected);
      continue;
    }
    ++compressed;
    std::vector<std::uint8_t> out;
    std::string error;
    ASSERT_TRUE(DecompressCrilayla(stored, extracted, out, error)) << error;
    EXPECT_EQ(out.size(), extracted);
    EXPECT_TRUE(out == expected);
    // One byte less room than announced is refused, with nothing written.
    EXPECT_FALSE(DecompressCrilayla(stored, extracted - 1, out, error));
    EXPECT_TRUE(out.empty());
  }
  EXPECT_EQ(compressed, 3);
}

// A compressed file of this stream and expanded size, with 256 stored bytes of 'r'.
std::vector<std::uint8_t> Compressed(std::uint32_t expanded, std::vector<std::uint8_t> stream) {
  std::vector<std::uint8_t> file = {'C', 'R', 'I', 'L', 'A', 'Y', 'L', 'A'};
  for (std::uint32_t value : {expanded, static_cast<std::uint32_t>(stream.size())})
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  file.insert(file.end(), stream.begin(), stream.end());
  file.insert(file.end(), kCrilaylaRawPrefix, 'r');
  return file;
}

TEST(Crilayla, DamagedFilesAreRefusedWithTheirReason) {
  std::vector<std::uint8_t> notThis = Compressed(1, {0x00, 0x41});
  notThis[7] = 'B';
  std::vector<std::uint8_t> prefixOutside = Compressed(1, {0x00, 0x41});
  prefixOutside[12] = 0xFF;
  const struct {
    const char* Case;
    std::vector<std::uint8_t> File;
    const char* Error;
  } cases[] = {
      {"not CRILAYLA", notThis, "not CRILAYLA-compressed"},
      {"too short", {'C', 'R', 'I', 'L', 'A', 'Y', 'L', 'A', 0}, "not CRILAYLA-compressed"},
      {"stored bytes outside", prefixOutside, "its stored first 256 bytes lie past its end"},
      // One literal 'A' (a 0 bit, then 8 bits; bytes are read from the last) for two bytes.
      {"stream ends", Compressed(2, {0x80, 0x20}), "the compressed stream ends early"},
      // A copy (a 1 bit, distance 0 + 3, length 3) as the first thing: nothing to copy yet.
      {"copy from past the end", Compressed(3, {0x00, 0x80}),
       "a copy reaches past the end of what was expanded"},
      // Three literals, then a copy of 3 bytes where 1 byte is left to expand.
      {"copy past the start", Compressed(4, {0x00, 0x00, 0x10, 0x00, 0x00, 0x00}),
       "a copy runs past the start of the file"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out{1, 2, 3};
    std::string error;
    EXPECT_FALSE(DecompressCrilayla(c.File, 1 << 20, out, error)) << c.Case;
    EXPECT_EQ(error, c.Error) << c.Case;
    EXPECT_TRUE(out.empty()) << c.Case;
  }
  // A literal 'A' then the stored bytes.
  std::vector<std::uint8_t> out;
  std::string error;
  ASSERT_TRUE(DecompressCrilayla(Compressed(1, {0x80, 0x20}), 257, out, error)) << error;
  EXPECT_EQ(out.back(), 0x41);
}

}  // namespace
}  // namespace varnlode
