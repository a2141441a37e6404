#include "redirector/cri/cri_utf.h"

#include <functional>
#include <gtest/gtest.h>

#include "tests/support/cri_builder.h"
#include "tests/support/cri_compare.h"

using namespace std::string_literals;

namespace varnlode {
namespace {

using testing_support::Blob;
using testing_support::Bytes;
using testing_support::ExpectSameTable;
using testing_support::N;
using testing_support::S;
using testing_support::UtfBuilder;

constexpr std::uint8_t kNamedInRows = csNamed | csInRows;
constexpr std::uint8_t kNamedConstant = csNamed | csConstant;

bool Load(TCriUtfTable& table, const Bytes& bytes) {
  TCriMemoryStream stream(bytes);
  return table.LoadFromStream(stream);
}

Bytes Save(TCriUtfTable& table) {
  TCriMemoryStream stream;
  EXPECT_TRUE(table.SaveToStream(stream));
  return stream.Bytes;
}

TEST(CriUtfTable, EveryTypeHasItsWidthAndByteOrder) {
  const Bytes guid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  UtfBuilder builder("Types", 1);
  builder.Column({"u8", 0, kNamedInRows, {}, {N(0xFE)}})
      .Column({"s8", 1, kNamedInRows, {}, {N(0xFF)}})
      .Column({"u16", 2, kNamedInRows, {}, {N(0xBEEF)}})
      .Column({"s16", 3, kNamedInRows, {}, {N(0xFFFF)}})
      .Column({"u32", 4, kNamedInRows, {}, {N(0xDEADBEEF)}})
      .Column({"s32", 5, kNamedInRows, {}, {N(0xFFFFFFFE)}})
      .Column({"u64", 6, kNamedInRows, {}, {N(0x0123456789ABCDEF)}})
      .Column({"s64", 7, kNamedInRows, {}, {N(0xFFFFFFFFFFFFFFFF)}})
      .Column({"f32", 8, kNamedInRows, {}, {N(0x3F800000)}})
      .Column({"f64", 9, kNamedInRows, {}, {N(0x3FF0000000000000)}})
      .Column({"vl", 11, kNamedInRows, {}, {Blob(0x10, 0x20)}})
      .Column({"guid", 12, kNamedInRows, {}, {{0, {}, guid}}})
      .Column({"t13", 13, kNamedInRows, {}, {N(0)}})
      .Column({"str", 10, kNamedInRows, {}, {S("hello")}});
  Bytes image = builder.Build();
  TCriUtfTable table;
  ASSERT_TRUE(Load(table, image));
  ASSERT_EQ(table.ColumnCount, 14);
  const std::uint64_t expected[] = {
      0xFE, 0xFF, 0xBEEF, 0xFFFF, 0xDEADBEEF, 0xFFFFFFFE, 0x0123456789ABCDEF, 0xFFFFFFFFFFFFFFFF};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(table.GetDataUint64(c, 0), expected[c]) << c;
  EXPECT_EQ(table.GetDataUint16(3, 0), 0xFFFF);  // Sint16 -1 through the unsigned getter
  EXPECT_EQ(table.GetDataUint32(4, 0), 0xDEADBEEFu);
  // Floats hold their bits in host order; the getters give nothing for non-integers.
  EXPECT_EQ(table.GetDataVarRec(8, 0).Word(0), 0x3F800000u);
  EXPECT_EQ(table.GetDataVarRec(9, 0).AsUint64(), 0x3FF0000000000000u);
  EXPECT_EQ(table.GetDataUint64(8, 0), 0u);
  // A blob reference: size in the first word, offset in the second.
  EXPECT_EQ(table.GetDataVarRec(10, 0).Word(0), 0x20u);
  EXPECT_EQ(table.GetDataVarRec(10, 0).Word(1), 0x10u);
  const TCriUtfDataVarRec guidCell = table.GetDataVarRec(11, 0);
  EXPECT_EQ(Bytes(guidCell.Bytes, guidCell.Bytes + 16), guid);
  EXPECT_EQ(table.GetDataString(13, 0), "hello");
  EXPECT_EQ(table.GetFieldType(13), CriString);
  // Written back, the same bytes (the image has no data area, and this builder's order is the
  // writer's order).
  image.resize(8 + (image[7] | image[6] << 8));
  EXPECT_EQ(Save(table), image);
}

TEST(CriUtfTable, WritesTheOneColumnExampleIn56Bytes) {
  TCriUtfTable table;
  table.TableName = "T";
  table.Fields = {{"C", csNamed | csInRows, CriUint32, {}}};
  table.SetSize(1, 1);
  table.SetDataUint64(0, 0, 0x11223344);
  EXPECT_EQ(table.GetTableSize(), 56);
  const Bytes expected = {
      '@',  'U',  'T',  'F',  0,   0,   0, 48,  // table size
      0,    0,    0,    29,   0,   0,   0, 33,  // rows offset, strings offset
      0,    0,    0,    48,   0,   0,   0, 7,   // data offset = table size, name "T" after "<NULL>"
      0,    1,    0,    4,    0,   0,   0, 1,   // one column, row length 4, one row
      0x54, 0,    0,    0,    9,                // named, in rows, Uint32; name "C"
      0x11, 0x22, 0x33, 0x44,                   // the row
      '<',  'N',  'U',  'L',  'L', '>', 0, 'T', 0, 'C', 0, 0, 0, 0, 0};  // up to a multiple of 8
  EXPECT_EQ(Save(table), expected);
}

TEST(CriUtfTable, StringsShareThePoolAndNullMeansEmpty) {
  UtfBuilder builder("Strings", 4);
  builder.Column({"Name", 10, kNamedInRows, {}, {S("A"), S("a"), S("A"), S("")}});
  TCriUtfTable table;
  ASSERT_TRUE(Load(table, builder.Build()));
  EXPECT_EQ(table.GetDataString(0, 0), "A");
  EXPECT_EQ(table.GetDataString(0, 1), "a");
  EXPECT_EQ(table.GetDataString(0, 3), "");
  EXPECT_EQ(table.GetDataVarRec(0, 0).Word(0), table.GetDataVarRec(0, 2).Word(0));
  EXPECT_NE(table.GetDataVarRec(0, 0).Word(0), table.GetDataVarRec(0, 1).Word(0));

  // "<NULL>" is entry 0, which reads as the empty string; the empty string adds nothing.
  table.SetDataString(0, 1, "<NULL>");
  EXPECT_EQ(table.GetDataString(0, 1), "");
  EXPECT_EQ(table.FindOrAddString(""), 0);
  const size_t before = table.GetStrings().size();
  EXPECT_EQ(table.FindOrAddString("A"), table.FindOrAddString("A"));
  EXPECT_EQ(table.GetStrings().size(), before);

  Bytes saved = Save(table);
  // Pool: "<NULL>", table name, column name, "A" once (the other cells are empty).
  const std::string pool = "<NULL>\0Strings\0Name\0A\0"s;
  EXPECT_NE(std::search(saved.begin(), saved.end(), pool.begin(), pool.end()), saved.end());
  EXPECT_EQ(saved.size(), static_cast<size_t>(table.GetTableSize()));
  TCriUtfTable reloaded;
  ASSERT_TRUE(Load(reloaded, saved));
  ExpectSameTable(table, reloaded);
}

TEST(CriUtfTable, ConstantColumnsFillEveryRowAndPerRowValuesWin) {
  // As CRI's packer writes a TOC whose DirName is the same in every row.
  UtfBuilder builder("CpkTocInfo", 3);
  builder.Column({"DirName", 10, kNamedConstant, S("data/sound"), {}})
      .Column({"FileName", 10, kNamedInRows, {}, {S("a.acb"), S("b.acb"), S("c.acb")}})
      .Column({"Both", 4, csNamed | csConstant | csInRows, N(7), {N(1), N(2), N(3)}})
      .Column({"Zero", 4, csNamed, {}, {}})
      .Column({"Odd", 0, csNamed | csInRows | csUnk8, {}, {N(9), N(8), N(7)}});
  TCriUtfTable table;
  ASSERT_TRUE(Load(table, builder.Build()));
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(table.GetDataString(0, r), "data/sound");
    EXPECT_EQ(table.GetDataUint32(2, r), static_cast<std::uint32_t>(r + 1));
    EXPECT_EQ(table.GetDataUint32(3, r), 0u);
  }
  EXPECT_EQ(table.Fields[4].Storage, csNamed | csInRows | csUnk8);

  // Edited and written back: the constant stays a constant, per-row values stay per row.
  table.SetDataString(1, 1, "renamed.acb");
  TCriUtfTable reloaded;
  ASSERT_TRUE(Load(reloaded, Save(table)));
  ExpectSameTable(table, reloaded);
  EXPECT_EQ(reloaded.Fields[2].Constant.AsUint64(), 7u);
  EXPECT_EQ(reloaded.Fields[0].Storage, kNamedConstant);
}

TEST(CriUtfTable, EditsAfterAWriteReachTheNextWrite) {
  UtfBuilder builder("CpkTocInfo", 2);
  builder.Column({"DirName", 10, kNamedConstant, S("data"), {}})
      .Column({"FileName", 10, kNamedInRows, {}, {S("a.acb"), S("b.acb")}})
      .Column({"ID", 4, kNamedInRows, {}, {N(1), N(2)}});
  TCriUtfTable table;
  ASSERT_TRUE(Load(table, builder.Build()));
  const Bytes first = Save(table);
  EXPECT_EQ(Save(table), first);  // written again unchanged

  const std::function<void()> edits[] = {
      [&] { table.SetDataString(1, 0, "new.acb"); },
      [&] { table.TableName = "Renamed"; },
      [&] { table.Fields[1].Name = "Name"; },
      [&] {
        table.Fields[0].Constant.SetUint64(
            static_cast<std::uint64_t>(table.FindOrAddString("other")));
      },
      [&] { table.SetSize(3, 3); },
      [&] { table.Fields[2].Type = CriString; },  // ID 1 and 2 now name strings
  };
  TCriUtfTable reloaded;
  for (const auto& edit : edits) {
    edit();
    const int size = table.GetTableSize();
    const Bytes saved = Save(table);
    EXPECT_EQ(static_cast<int>(saved.size()), size);
    ASSERT_TRUE(Load(reloaded, saved));
    ExpectSameTable(table, reloaded);
  }
  EXPECT_EQ(reloaded.TableName, "Renamed");
  EXPECT_EQ(reloaded.GetDataString(1, 0), "new.acb");
  EXPECT_EQ(reloaded.GetDataString(0, 2), "other");  // the constant fills every row
}

TEST(CriUtfTable, SignedValuesAreWrittenInTheirWidth) {
  UtfBuilder builder("S", 1);
  builder.Column({"v", 3, kNamedInRows, {}, {N(0)}});
  TCriUtfTable table;
  ASSERT_TRUE(Load(table, builder.Build()));
  table.SetDataSint64(0, 0, -1);
  EXPECT_EQ(table.GetDataUint64(0, 0), 0xFFFFFFFFFFFFFFFFu);
  Bytes saved = Save(table);
  EXPECT_EQ(saved[32 + 5], 0xFF);  // the row follows the 5-byte column descriptor
  EXPECT_EQ(saved[32 + 6], 0xFF);
  TCriUtfTable reloaded;
  ASSERT_TRUE(Load(reloaded, saved));
  EXPECT_EQ(reloaded.GetDataUint64(0, 0), 0xFFFFu);
}

TEST(CriUtfTable, AccessorsOutOfRangeOrOfAnotherTypeDoNothing) {
  UtfBuilder builder("R", 1);
  builder.Column({"n", 4, kNamedInRows, {}, {N(5)}}).Column({"s", 10, kNamedInRows, {}, {S("x")}});
  TCriUtfTable table;
  ASSERT_TRUE(Load(table, builder.Build()));
  table.SetDataUint64(1, 0, 99);      // string column
  table.SetDataString(0, 0, "text");  // integer column
  table.SetDataUint64(0, 1, 99);      // row out of range
  table.SetDataUint32("missing", 0, 99);
  EXPECT_EQ(table.GetDataUint64(0, 0), 5u);
  EXPECT_EQ(table.GetDataString(1, 0), "x");
  EXPECT_EQ(table.GetDataUint64(-1, 0), 0u);
  EXPECT_EQ(table.GetDataUint64(0, 5), 0u);
  EXPECT_EQ(table.GetDataString(0, 0), "");
  EXPECT_EQ(table.GetString(-1), "");
  EXPECT_EQ(table.GetString(1000), "");
  EXPECT_EQ(table.FindColumn("N"), -1);  // names are case-sensitive
  table.SetDataUint16("n", 0, 0xABCD);
  EXPECT_EQ(table.GetDataUint64(0, 0), 0xABCDu);
}

TEST(CriUtfTable, AColumnRetypedToStringsWritesOnlyValidStrings) {
  UtfBuilder builder("R", 2);
  builder.Column({"n", 4, kNamedInRows, {}, {N(12345), N(0)}});
  TCriUtfTable table;
  ASSERT_TRUE(Load(table, builder.Build()));
  table.Fields[0].Type = CriString;  // 12345 is no index of the strings list
  TCriUtfTable reloaded;
  ASSERT_TRUE(Load(reloaded, Save(table)));
  EXPECT_EQ(reloaded.GetDataString(0, 0), "");
}

// A column made a GUID column after its cells were made writes 16 bytes a row, the cell's bytes as
// they stand (enough rows fill the writer's buffer, where a shorter reservation would overrun it).
TEST(CriUtfTable, AColumnRetypedToGuidsWritesSixteenBytesARow) {
  UtfBuilder builder("R", 1);
  builder.Column({"n", 6, kNamedInRows, {}, {N(0)}});
  TCriUtfTable table;
  ASSERT_TRUE(Load(table, builder.Build()));
  constexpr int kRows = 5000;
  table.SetSize(1, kRows);
  for (int row = 0; row < kRows; ++row) table.SetDataUint64(0, row, 0x0102030405060708u + row);
  table.Fields[0].Type = CriGuid;
  const Bytes image = Save(table);
  EXPECT_EQ(image.size(), static_cast<size_t>(table.GetTableSize()));
  TCriUtfTable reloaded;
  ASSERT_TRUE(Load(reloaded, image));
  ASSERT_EQ(reloaded.RowCount, kRows);
  EXPECT_EQ(reloaded.GetFieldType(0), CriGuid);
  TCriUtfDataVarRec last;
  last.SetUint64(0x0102030405060708u + kRows - 1);
  EXPECT_EQ(reloaded.GetDataVarRec(0, kRows - 1), last);
}

TEST(CriUtfTable, SetSizeKeepsCellsAndZeroesNewOnes) {
  UtfBuilder builder("R", 2);
  builder.Column({"a", 4, kNamedInRows, {}, {N(1), N(2)}})
      .Column({"b", 4, kNamedInRows, {}, {N(3), N(4)}});
  TCriUtfTable table;
  ASSERT_TRUE(Load(table, builder.Build()));
  table.SetSize(2, 3);
  EXPECT_EQ(table.GetDataUint64(1, 1), 4u);
  EXPECT_EQ(table.GetDataUint64(1, 2), 0u);
  table.SetSize(2, 0);
  table.SetSize(2, 1);
  EXPECT_EQ(table.GetDataUint64(0, 0), 0u);
  table.SetDataUint64(0, 0, 8);
  table.SetSize(1, 1);  // another column count: the overlapping block stays
  EXPECT_EQ(table.CellCount(), 1u);
  EXPECT_EQ(table.GetDataUint64(0, 0), 8u);
  table.SetSize(0, 5);
  EXPECT_EQ(table.ColumnCount, 0);
  EXPECT_EQ(table.GetStrings(), std::vector<std::string>{"<NULL>"});
}

TEST(CriUtfTable, DataAreaHoldsNestedTablesAndBlobs) {
  UtfBuilder inner("Inner", 1);
  inner.Column({"x", 2, kNamedInRows, {}, {N(0x1234)}});
  const Bytes innerImage = inner.Build();
  const Bytes raw = {'C', 'R', 'I', 'L', 'A', 'Y', 'L', 'A', 1, 2, 3};
  UtfBuilder outer("Outer", 3);
  const std::uint32_t tableAt = outer.Data(innerImage);
  const std::uint32_t blobAt = outer.Data(raw);
  outer.Column({"Const", 11, kNamedConstant, Blob(blobAt, 4), {}})
      .Column({"Data",
               11,
               kNamedInRows,
               {},
               {Blob(tableAt, static_cast<std::uint32_t>(innerImage.size())),
                Blob(blobAt, static_cast<std::uint32_t>(raw.size())), Blob(0, 0)}});
  TCriUtfTable table;
  ASSERT_TRUE(Load(table, outer.Build()));
  ASSERT_EQ(table.SubTables.size(), 1u);
  EXPECT_EQ(table.SubTables[0]->TableName, "Inner");
  EXPECT_EQ(table.SubTables[0]->GetDataUint16(0, 0), 0x1234);
  ASSERT_EQ(table.Blobs.size(), 2u);  // the constant's blob first, then the row's
  EXPECT_EQ(table.Blobs[0]->Bytes, Bytes(raw.begin(), raw.begin() + 4));
  EXPECT_EQ(table.Blobs[1]->Bytes, raw);

  // Copies are deep.
  TCriUtfTable copy;
  copy.Assign(table);
  ExpectSameTable(copy, table);
  table.SubTables[0]->SetDataUint64(0, 0, 1);
  table.Blobs[0]->Bytes[0] = 'X';
  EXPECT_EQ(copy.SubTables[0]->GetDataUint16(0, 0), 0x1234);
  EXPECT_EQ(copy.Blobs[0]->Bytes[0], 'C');

  // Written back without a data area: the references keep their values.
  Bytes saved = Save(table);
  TCriUtfTable reloaded;
  ASSERT_TRUE(Load(reloaded, saved));
  EXPECT_EQ(reloaded.DataOffset, saved.size() - 8);
  EXPECT_EQ(reloaded.GetDataVarRec(1, 1), table.GetDataVarRec(1, 1));
  EXPECT_TRUE(reloaded.SubTables.empty());
}

TEST(CriUtfTable, LoadsFromAnyStreamPositionAndRemembersIt) {
  UtfBuilder builder("P", 1);
  builder.Column({"v", 4, kNamedInRows, {}, {N(42)}});
  Bytes bytes(100, 0xAA);
  Bytes image = builder.Build();
  bytes.insert(bytes.end(), image.begin(), image.end());
  TCriMemoryStream stream(bytes);
  stream.Seek(100);
  TCriUtfTable table;
  ASSERT_TRUE(table.LoadFromStream(stream));
  EXPECT_EQ(table.Position, 100);
  EXPECT_EQ(table.GetDataUint32(0, 0), 42u);
}

TEST(CriUtfTable, DamagedTablesAreRejected) {
  UtfBuilder builder("Damaged", 2);
  builder.Column({"v", 4, kNamedInRows, {}, {N(1), N(2)}})
      .Column({"s", 10, kNamedInRows, {}, {S("x"), S("y")}});
  const Bytes good = builder.Build();
  auto withWords = [&](std::initializer_list<std::pair<size_t, std::uint32_t>> words) {
    Bytes bytes = good;
    for (auto [at, value] : words)
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    return bytes;
  };
  auto withWord = [&](size_t at, std::uint32_t value) { return withWords({{at, value}}); };
  const std::uint32_t tableSize = static_cast<std::uint32_t>(good.size() - 8);
  const struct {
    const char* What;
    Bytes Image;
    bool Unchanged;  // rejected by the header check: the table keeps what it had
  } cases[] = {
      {"short header", Bytes(good.begin(), good.begin() + 31), true},
      {"wrong magic",
       [&] {
         Bytes b = good;
         b[0] = 'X';
         return b;
       }(),
       true},
      {"size past the end", withWord(4, tableSize + 1), true},
      {"4 billion rows", withWord(28, 0xFFFFFFFF), false},
      {"rows past the end", withWord(28, 1000), false},
      {"empty pool", withWord(12, tableSize), false},
      {"no columns", withWord(24, 0x00000008), false},
      {"many columns", withWord(24, 0xFFFF0008), false},
      {"pool past the end", withWords({{12, tableSize + 8}, {16, 0xFFFFFFF0}}), false},
      {"columns past the end", withWord(24, 0x01000008), false},
  };
  for (const auto& c : cases) {
    TCriUtfTable table;
    table.TableName = "before";
    EXPECT_FALSE(Load(table, c.Image)) << c.What;
    EXPECT_EQ(table.TableName == "before", c.Unchanged) << c.What;
  }
}

// 1,000 string cells point at successive offsets of one string of 100 KB: each would become a
// string of nearly 100 KB (100 MB in all) from a table of 100 KB. Strings are budgeted in
// proportion to the table, and such a table does not load.
TEST(CriUtfTable, StringsCannotTakeManyTimesTheTable) {
  constexpr std::uint32_t kRows = 1000;
  const std::string longText(100000, 'n');
  UtfBuilder builder("R", kRows);
  std::vector<testing_support::UtfValue> cells(kRows, S(longText));
  builder.Column({"s", 10, kNamedInRows, {}, cells});
  Bytes image = builder.Build();
  auto word = [&](size_t at) {
    return std::uint32_t{image[at]} << 24 | std::uint32_t{image[at + 1]} << 16 |
           std::uint32_t{image[at + 2]} << 8 | image[at + 3];
  };
  const std::uint32_t rowsAt = 8 + word(8), poolAt = 8 + word(12);
  const std::uint32_t textAt = word(rowsAt);  // the long string's offset in the pool
  ASSERT_EQ(image[poolAt + textAt], 'n');
  for (std::uint32_t row = 0; row < kRows; ++row)
    for (int i = 0; i < 4; ++i)
      image[rowsAt + 4 * row + i] = static_cast<std::uint8_t>((textAt + row) >> (24 - 8 * i));
  TCriUtfTable table;
  EXPECT_FALSE(Load(table, image));
  size_t bytes = 0;
  for (const std::string& text : table.GetStrings()) bytes += text.size();
  EXPECT_LT(bytes, 4 * image.size() + (1u << 20));
}

TEST(CriUtfTable, RowsWithoutBytesCannotClaimUnboundedCells) {
  // Only constant columns: every row takes no bytes, so the count alone would size the cells.
  UtfBuilder builder("Constants", 1);
  builder.Column({"c", 4, kNamedConstant, N(1), {}});
  Bytes image = builder.Build();
  for (std::uint32_t rows : {0x00200000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    for (int i = 0; i < 4; ++i) image[28 + i] = static_cast<std::uint8_t>(rows >> (24 - 8 * i));
    TCriUtfTable table;
    EXPECT_FALSE(Load(table, image)) << rows;
    EXPECT_EQ(table.CellCount(), 0u) << rows;
  }
}

}  // namespace
}  // namespace varnlode
