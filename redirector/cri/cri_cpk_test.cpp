/*
 * Tests TCriCpkAnalyzer against archives built by the test helpers. It checks that every table is
 * found, masked or not, whether the archive sits at the start of a stream or inside it. It also
 * checks how checksums and damage decide which directories load, which inputs are rejected and
 * with what message, and that chunks written back read back equal and padded for their kind. The
 * local Analyze sets QuietErrors so that failures come back as false; one test also runs a loud
 * analyzer to see the thrown text. Offsets 6144 and 6144 + 16 are where the TOC chunk and its
 * table lie in BuildCpk's default layout, as the toc.Position check confirms.
 */
#include "redirector/cri/cri_cpk.h"

#include <gtest/gtest.h>

#include "tests/support/cpk_archive.h"
#include "tests/support/cri_compare.h"
#include "tests/support/temp_dir.h"

namespace varnlode {
namespace {

using testing_support::BuildCpk;
using testing_support::Bytes;
using testing_support::CpkArchive;
using testing_support::CpkOptions;
using testing_support::ExpectSameTable;

constexpr TCriCpkTableEnum kDirectories[] = {cpkToc, cpkEtoc, cpkItoc, cpkGtoc};

// Loads a stored table image directly, with no chunk or mask, as the reference that the analyzer's
// tables are compared to.
std::unique_ptr<TCriUtfTable> LoadTable(const Bytes& image) {
  auto table = std::make_unique<TCriUtfTable>();
  TCriMemoryStream stream(image);
  EXPECT_TRUE(table->LoadFromStream(stream));
  return table;
}

// Quiet, so a rejected archive returns false instead of throwing.
bool Analyze(TCriCpkAnalyzer& analyzer, const Bytes& archive) {
  analyzer.QuietErrors = true;
  TCriMemoryStream stream(archive);
  return analyzer.Analyze(stream);
}

// Maps a table kind to the archive's stored image, in TCriCpkTableEnum order.
const Bytes& StoredTable(const CpkArchive& archive, int kind) {
  const Bytes* tables[] = {&archive.Header, &archive.Toc, &archive.Etoc, &archive.Itoc,
                           &archive.Gtoc};
  return *tables[kind];
}

TEST(CriCpkAnalyzer, FindsEveryTableOfAnArchive) {
  for (bool masked : {false, true}) {
    CpkArchive archive = BuildCpk({.Files = 40, .Masked = masked});
    TCriCpkAnalyzer analyzer;
    ASSERT_TRUE(Analyze(analyzer, archive.Data)) << masked;
    for (int kind = cpkHead; kind <= cpkGtoc; ++kind) {
      ASSERT_NE(analyzer.GetUtf(kind), nullptr) << kind;
      ExpectSameTable(*analyzer.GetUtf(kind), *LoadTable(StoredTable(archive, kind)));
      EXPECT_EQ(analyzer.GetMasked(kind), masked) << kind;
    }
    TCriUtfTable& toc = *analyzer.GetUtf(cpkToc);
    EXPECT_EQ(toc.RowCount, 40);
    EXPECT_EQ(toc.GetDataString(toc.FindColumn("DirName"), 39), "data/sound");
    EXPECT_EQ(toc.GetDataString(toc.FindColumn("FileName"), 39), "file39.acb");
    EXPECT_EQ(toc.Position, 6144 + 16);  // the table's place in the archive
    ASSERT_EQ(analyzer.GetUtf(cpkItoc)->SubTables.size(), 1u);
    EXPECT_EQ(analyzer.GetUtf(cpkItoc)->SubTables[0]->RowCount, 40);
  }
}

TEST(CriCpkAnalyzer, ArchiveMayStartInsideTheStream) {
  CpkArchive archive = BuildCpk({});
  // Places 1000 filler bytes before the archive, so the header's offsets must count from the
  // stream position and not from 0.
  Bytes embedded(1000, 0x55);
  embedded.insert(embedded.end(), archive.Data.begin(), archive.Data.end());
  TCriMemoryStream stream(embedded);
  stream.Seek(1000);
  TCriCpkAnalyzer analyzer;
  ASSERT_TRUE(analyzer.Analyze(stream));
  EXPECT_EQ(analyzer.StartPosition, 1000);
  ASSERT_NE(analyzer.GetUtf(cpkToc), nullptr);
  EXPECT_EQ(analyzer.GetUtf(cpkToc)->RowCount, 3);
}

TEST(CriCpkAnalyzer, ChecksumsDecideWhetherADirectoryLoads) {
  const struct {
    const char* What;
    CpkOptions Options;
    bool Toc, Etoc;
  } cases[] = {
      {"right checksums", {}, true, true},
      {"no checksums", {.Checksums = false}, true, true},
      {"wrong TOC checksum", {.TocCrcDelta = 1}, false, true},
      {"any ETOC checksum", {.EtocCrc = 0x12345678}, true, false},
  };
  for (const auto& c : cases) {
    TCriCpkAnalyzer analyzer;
    ASSERT_TRUE(Analyze(analyzer, BuildCpk(c.Options).Data)) << c.What;
    EXPECT_EQ(analyzer.GetUtf(cpkToc) != nullptr, c.Toc) << c.What;
    EXPECT_EQ(analyzer.GetUtf(cpkEtoc) != nullptr, c.Etoc) << c.What;
    EXPECT_NE(analyzer.GetUtf(cpkItoc), nullptr) << c.What;
  }
}

// An offset of 0 points the TOC read at the header chunk, whose magic is not "TOC ", so the TOC
// slot stays empty while later kinds still load.
TEST(CriCpkAnalyzer, TocOffsetZeroFindsTheHeaderMagicAndNoToc) {
  TCriCpkAnalyzer analyzer;
  ASSERT_TRUE(Analyze(analyzer, BuildCpk({.TocAtArchiveStart = true}).Data));
  EXPECT_EQ(analyzer.GetUtf(cpkToc), nullptr);
  EXPECT_NE(analyzer.GetUtf(cpkGtoc), nullptr);
}

TEST(CriCpkAnalyzer, DamagedDirectoriesStayEmptyAndTheArchiveStaysValid) {
  CpkArchive archive = BuildCpk({.Checksums = false});
  Bytes badMagic = archive.Data;
  badMagic[6144] = 'X';  // the TOC chunk's magic
  Bytes badTable = archive.Data;
  badTable[6144 + 16] = 'X';  // the TOC table's magic: the chunk is found, its table is not
  Bytes cut(archive.Data.begin(), archive.Data.begin() + 6144 + 40);  // the TOC runs past the end
  // A bad chunk magic and a cut archive both fail before the slot is touched, leaving it null. A
  // bad table magic fails after the slot was replaced, leaving an empty table behind.
  for (const Bytes* data : {&badMagic, &badTable, &cut}) {
    TCriCpkAnalyzer analyzer;
    EXPECT_TRUE(Analyze(analyzer, *data));
    EXPECT_NE(analyzer.GetUtf(cpkHead), nullptr);
    EXPECT_TRUE(analyzer.GetLoaded(cpkHead));
    EXPECT_FALSE(analyzer.GetLoaded(cpkToc));
    TCriUtfTable* toc = analyzer.GetUtf(cpkToc);
    if (data == &badTable) {
      ASSERT_NE(toc, nullptr);
      EXPECT_EQ(toc->ColumnCount, 0);
    } else {
      EXPECT_EQ(toc, nullptr);
    }
  }
}

TEST(CriCpkAnalyzer, ReportsWhatIsNotAnArchive) {
  const struct {
    const char* What;
    Bytes Data;
    const char* Error;
  } cases[] = {
      {"short", Bytes(2047, 0), "Not enough data in stream"},
      {"no header", Bytes(4096, 0), "Not a valid CPK stream"},
      {"header magic only",
       [] {
         // Only the magic is right: the size field is zero, so the header table read from it does
         // not load.
         Bytes b(4096, 0);
         std::memcpy(b.data(), "CPK ", 4);
         return b;
       }(),
       "Not a valid CPK stream"},
      {"header table damaged",
       [] {
         Bytes b = BuildCpk({}).Data;
         // Offset 16 is the first byte of the header table, just after its chunk header.
         b[16] = 'X';
         return b;
       }(),
       "Not a valid CPK stream"},
  };
  for (const auto& c : cases) {
    TCriCpkAnalyzer quiet;
    EXPECT_FALSE(Analyze(quiet, c.Data)) << c.What;
    EXPECT_EQ(quiet.ErrorCode, -1) << c.What;
    EXPECT_EQ(quiet.ErrorText, c.Error) << c.What;

    // Without QuietErrors the same failure throws, with the class name appended to the message.
    TCriCpkAnalyzer loud;
    TCriMemoryStream stream(c.Data);
    try {
      loud.Analyze(stream);
      ADD_FAILURE() << c.What << ": no ECriError";
    } catch (const ECriError& error) {
      EXPECT_EQ(std::string(error.what()), std::string(c.Error) + ": TCriCpkAnalyzer");
    }
  }
  TCriCpkAnalyzer analyzer;
  analyzer.QuietErrors = true;
  // 5 is one past the last kind.
  EXPECT_EQ(analyzer.GetUtf(5), nullptr);
  EXPECT_EQ(analyzer.ErrorText, "Argument out of range");
}

TEST(CriCpkAnalyzer, AnalyzesFilesAndNamesThemInErrors) {
  testing_support::TempDir dir;
  CpkArchive archive = BuildCpk({.Masked = true});
  testing_support::WriteFile(dir / "data.cpk",
                             std::string(archive.Data.begin(), archive.Data.end()));
  testing_support::WriteFile(dir / "junk.cpk", std::string(4096, 'j'));
  TCriCpkAnalyzer analyzer;
  analyzer.QuietErrors = true;
  ASSERT_TRUE(analyzer.AnalyzeFile(dir / "data.cpk"));
  ExpectSameTable(*analyzer.GetUtf(cpkToc), *LoadTable(archive.Toc));
  // A missing file and junk both end with the file-level message rather than the stream one,
  // because AnalyzeFile raises Nesting around Analyze.
  for (const char* name : {"junk.cpk", "missing.cpk"}) {
    EXPECT_FALSE(analyzer.AnalyzeFile(dir / name)) << name;
    EXPECT_EQ(analyzer.ErrorText, "Not a valid CPK file") << name;
  }
}

TEST(CriCpkAnalyzer, TablesWrittenBackAsChunksReadBackEqual) {
  CpkArchive archive = BuildCpk({.Files = 25});
  TCriCpkAnalyzer analyzer;
  ASSERT_TRUE(Analyze(analyzer, archive.Data));
  for (int kind = cpkHead; kind <= cpkGtoc; ++kind) {
    for (bool mask : {false, true}) {
      TCriMemoryStream chunk;
      ASSERT_TRUE(TCriCpkAnalyzer::WriteTableChunk(chunk, kind, mask, analyzer.GetUtf(kind)));
      chunk.Seek(0);
      // Starts opposite to mask, so the read must set it.
      bool masked = !mask;
      std::unique_ptr<TCriUtfTable> table;
      // An expected checksum of 0 reads the chunk without checking one.
      ASSERT_TRUE(analyzer.ReadTableChunk(chunk, kind, 0, masked, table)) << kind;
      EXPECT_EQ(masked, mask);
      ExpectSameTable(*table, *LoadTable(StoredTable(archive, kind)));
    }
  }
}

TEST(CriCpkAnalyzer, ChunksArePaddedForTheirKind) {
  TCriCpkAnalyzer analyzer;
  ASSERT_TRUE(Analyze(analyzer, BuildCpk({.Files = 7}).Data));
  for (int kind : {cpkHead, cpkToc}) {
    TCriUtfTable* table = analyzer.GetUtf(kind);
    const auto size = static_cast<std::uint32_t>(table->GetTableSize());
    TCriMemoryStream chunk;
    ASSERT_TRUE(TCriCpkAnalyzer::WriteTableChunk(chunk, kind, false, table));
    // For example, a 500-byte TOC makes 16 + 500 = 516 bytes, padded to 544; the header chunk is
    // always 2048 here.
    const size_t expected = kind == cpkHead ? 2048 : (16 + size + 31) / 32 * 32;
    // Guards the test itself: if the chunk were already a multiple of 32, the padding would not be
    // exercised.
    ASSERT_NE((16 + size) % 32, 0u) << "pick a table whose chunk needs padding";
    EXPECT_EQ(chunk.Bytes.size(), expected) << kind;
    // 0xFF in byte 4 marks an unmasked table.
    EXPECT_EQ(chunk.Bytes[4], 0xFF);
    std::uint32_t sizeField;
    std::memcpy(&sizeField, chunk.Bytes.data() + 8, 4);
    EXPECT_EQ(sizeField, size);
    // Bytes 12 to 15 of the chunk header are left zero.
    EXPECT_EQ(Bytes(chunk.Bytes.begin() + 12, chunk.Bytes.begin() + 16), Bytes(4, 0));
  }
  TCriMemoryStream nothing;
  EXPECT_FALSE(TCriCpkAnalyzer::WriteTableChunk(nothing, 5, false, analyzer.GetUtf(cpkToc)));
  EXPECT_FALSE(TCriCpkAnalyzer::WriteTableChunk(nothing, cpkToc, false, nullptr));
  // Neither rejected call wrote anything.
  EXPECT_TRUE(nothing.Bytes.empty());
}

TEST(CriCpkAnalyzer, MaskingIsItsOwnInverse) {
  Bytes bytes = BuildCpk({}).Toc;
  const Bytes plain = bytes;
  TCriCpkAnalyzer::MaskTable(bytes.data(), static_cast<std::int64_t>(bytes.size()), 0);
  Bytes reference = plain;
  testing_support::Mask(reference, 0);
  EXPECT_EQ(bytes, reference);
  // The first byte is XORed with the default seed's low byte.
  EXPECT_EQ(bytes[0], plain[0] ^ 0x5F);
  TCriCpkAnalyzer::MaskTable(bytes.data(), static_cast<std::int64_t>(bytes.size()), 0);
  EXPECT_EQ(bytes, plain);
  // A nonzero seed is used as given, so its low byte 0x34 masks the first byte; only 3 bytes are
  // masked here.
  TCriCpkAnalyzer::MaskTable(bytes.data(), 3, 0x1234);
  EXPECT_EQ(bytes[0], plain[0] ^ 0x34);
}

TEST(CriCpkAnalyzer, ChecksumsUseTheKindsSeed) {
  const Bytes table = BuildCpk({}).Toc;
  const auto length = static_cast<std::int64_t>(table.size());
  EXPECT_EQ(TCriCpkAnalyzer::TableChecksum(cpkToc, table.data(), length),
            testing_support::Checksum(0xDEADBEEF, table));
  EXPECT_EQ(TCriCpkAnalyzer::TableChecksum(cpkItoc, table.data(), length),
            testing_support::Checksum(0xBEEFDEAD, table));
  EXPECT_EQ(TCriCpkAnalyzer::TableChecksum(cpkGtoc, table.data(), length),
            testing_support::Checksum(0x00BEEF00, table));
  // The header, ETOC and an unknown kind have no seed and give 0.
  for (int kind : {int{cpkHead}, int{cpkEtoc}, 5})
    EXPECT_EQ(TCriCpkAnalyzer::TableChecksum(kind, table.data(), length), 0u) << kind;
  // An empty table also gives 0.
  EXPECT_EQ(TCriCpkAnalyzer::TableChecksum(cpkToc, table.data(), 0), 0u);
  // One byte 0 after the seed: h = seed × 769, complemented.
  const std::uint8_t zero = 0;
  EXPECT_EQ(TCriCpkAnalyzer::TableChecksum(cpkToc, &zero, 1), ~(0xDEADBEEFu * 769u));
}

}  // namespace
}  // namespace varnlode
