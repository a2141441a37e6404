#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "redirector/cri/cri_common.h"
#include "redirector/cri/cri_stream.h"

namespace varnlode {

// Type codes of @UTF columns (the low nibble of a column's flag byte).
enum TCriUtfDataType : std::uint8_t {
  CriUint8 = 0,
  CriSint8 = 1,
  CriUint16 = 2,
  CriSint16 = 3,
  CriUint32 = 4,
  CriSint32 = 5,
  CriUint64 = 6,
  CriSint64 = 7,
  CriFloat32 = 8,
  CriFloat64 = 9,
  CriString = 10,
  CriVLData = 11,
  CriGuid = 12,
};

// Where a column's values are stored (the high nibble of its flag byte), as a set of these bits.
enum TCriUtfCellStorage : std::uint8_t {
  csNamed = 0x1,
  csConstant = 0x2,
  csInRows = 0x4,
  csUnk8 = 0x8,  // no meaning of its own; kept and written back
};
using TCriUtfCellStorageSet = std::uint8_t;

// Bytes a value of the type takes in a table (0 for the codes 13 to 15).
int CriUtfTypeWidth(std::uint8_t type);
// "Uint8" ... "GUID", for diagnostics; "?" for the codes 13 to 15.
const char* CriUtfTypeName(std::uint8_t type);

// One cell: the value in host byte order in its low bytes, the rest zero. Integers are
// zero-extended; a string is an index into the table's strings list (first 32-bit word); a blob
// reference is its size (first word) and offset (second word); a GUID is its 16 bytes as stored.
struct TCriUtfDataVarRec {
  std::uint8_t Bytes[16] = {};

  std::uint64_t AsUint64() const {
    std::uint64_t value;
    std::memcpy(&value, Bytes, 8);
    return value;
  }
  void SetUint64(std::uint64_t value) { std::memcpy(Bytes, &value, 8); }
  std::uint32_t Word(int index) const {
    std::uint32_t value;
    std::memcpy(&value, Bytes + 4 * index, 4);
    return value;
  }
  bool operator==(const TCriUtfDataVarRec&) const = default;
};

struct TCriUtfFieldInfo {
  std::string Name;
  TCriUtfCellStorageSet Storage = 0;
  std::uint8_t Type = 0;
  TCriUtfDataVarRec Constant;
};

// An @UTF table: a big-endian, column-oriented table with a string pool and a data area, as CRI
// archives store their header and directories. Loaded whole into memory, edited cell by cell,
// written back. Not thread-safe: one thread at a time.
//
// Getters out of range give zero or the empty string; setters out of range, or on a column of
// another type, do nothing. The table owns its nested tables and blobs.
class TCriUtfTable : public TCriObject {
 public:
  TCriUtfTable();

  // Reads one table at the stream's position. False, with the table unchanged, when there is no
  // table there; false, with the table cleared or partly read, when its content is damaged or
  // claims more than the bytes could hold. Never throws.
  bool LoadFromStream(TCriStream& stream);
  // Appends the table's image at the target's position (no data area: blob references keep their
  // stored size and offset). Renumbers the strings list into pool order. True when the table has
  // a column and a string pool.
  bool SaveToStream(TCriMemoryStream& target);
  // The number of bytes SaveToStream would append now (renumbers the strings list as it does).
  int GetTableSize();
  // Everything dropped: no name, columns or rows, strings list ["<NULL>"], position -1.
  void Clear();
  // Deep copy, with nested tables and blobs.
  void Assign(const TCriUtfTable& source);
  // Resizes the cell matrix; new cells are zero. A column count of 0 or less clears the table.
  void SetSize(int columnCount, int rowCount);

  // Index of the first column of this exact name (case counts), or -1.
  int FindColumn(std::string_view name) const;
  TCriUtfDataType GetFieldType(int column) const;
  TCriUtfDataVarRec GetDataVarRec(int column, int row) const;
  // The cell's low 16, 32 or 64 bits, for integer columns (type codes 0 to 7).
  std::uint16_t GetDataUint16(int column, int row) const;
  std::uint32_t GetDataUint32(int column, int row) const;
  std::uint64_t GetDataUint64(int column, int row) const;
  // The text of a string cell; empty for other columns.
  std::string GetDataString(int column, int row) const;
  // The strings-list entry; empty for index 0 and out of range.
  std::string GetString(int index) const;

  // Any cell as stored (a string cell holds an index into this table's strings list).
  void SetDataVarRec(int column, int row, const TCriUtfDataVarRec& cell);
  void SetDataUint64(int column, int row, std::uint64_t value);
  void SetDataSint64(int column, int row, std::int64_t value);
  void SetDataString(int column, int row, std::string_view text);
  void SetDataUint16(std::string_view columnName, int row, std::uint16_t value);
  void SetDataUint32(std::string_view columnName, int row, std::uint32_t value);

  // Index of the text in the strings list, appended when new; 0 for the empty text.
  int FindOrAddString(std::string_view text);

  // The strings list: distinct strings, entry 0 standing for the empty string. String cells and
  // string constants hold indices into it.
  const std::vector<std::string>& GetStrings() const { return Strings; }
  // Number of cells: ColumnCount × RowCount.
  size_t CellCount() const { return Values.size(); }

  std::string TableName;
  std::vector<TCriUtfFieldInfo> Fields;
  std::vector<std::unique_ptr<TCriUtfTable>> SubTables;
  std::vector<std::unique_ptr<TCriMemoryStream>> Blobs;
  int ColumnCount = 0;
  int RowCount = 0;
  int RowLength = 0;
  std::uint32_t DataOffset = 0;
  std::int64_t Position = -1;  // where the table was loaded from

 protected:
  const char* ClassName() const override { return "TCriUtfTable"; }

 private:
  struct LoadBudget;
  struct LoadSource;
  class PoolStrings;
  struct Image;
  class ImageWriter;

  bool Load(TCriStream& stream, LoadBudget& budget);
  bool LoadColumns(LoadSource& source, PoolStrings& strings, int& inRowsWidth);
  bool LoadRows(LoadSource& source, PoolStrings& strings, int inRowsWidth, LoadBudget& budget);
  // Loads the nested tables (or, failing that, raw blobs) that the blob cells point to.
  void LoadBlobs(LoadSource& source, LoadBudget& budget);
  void ResetStrings(std::string first);
  void RenumberStrings();
  // The strings in pool order, as a pass over the names, constants and (unless cellsInOrder)
  // the string cells finds them.
  struct PoolOrder;
  PoolOrder WalkPoolOrder(bool cellsInOrder);
  // Makes the strings list the entries of order (strings-list indices), and each constant and
  // cell the place (by old index) of its entry in it.
  void ReorderStrings(const std::vector<int>& order, const std::vector<int>& place);
  void LayOut(Image& image) const;
  void BuildPool();
  // Where the text stands in the pool BuildPool made; 0 for the empty text.
  std::uint32_t PoolOffsetOf(const std::string& text) const;
  bool InRange(int column, int row) const;
  // Cells are stored column by column, 8 bytes each (a GUID column keeps its 16-byte cells
  // apart), so that a pass over some columns (the strings when writing, the in-row values) reads
  // only those, and little of them.
  std::uint64_t& Value(int column, int row) {
    return Values[static_cast<size_t>(column) * static_cast<size_t>(RowCount) +
                  static_cast<size_t>(row)];
  }
  std::uint64_t Value(int column, int row) const {
    return Values[static_cast<size_t>(column) * static_cast<size_t>(RowCount) +
                  static_cast<size_t>(row)];
  }
  // (A load that stopped early may have left fewer GUID columns than columns.)
  bool IsWide(int column) const {
    return static_cast<size_t>(column) < Guids.size() &&
           !Guids[static_cast<size_t>(column)].empty();
  }
  TCriUtfDataVarRec Cell(int column, int row) const;
  void SetCell(int column, int row, const TCriUtfDataVarRec& cell);

  std::vector<std::uint64_t> Values;
  // The string cells are as the last renumbering left them, which found this outline.
  bool CellsInOrder = false;
  std::vector<std::uint32_t> InOrderOutline;
  std::vector<std::vector<TCriUtfDataVarRec>> Guids;  // by column: empty, or a GUID column's cells
  std::vector<std::string> Strings;
  // Finds a Strings entry by its text: open addressing, each slot a Strings index or -1, at most
  // half of them used. (A map of the texts would keep a second copy of each.)
  std::vector<std::int32_t> StringSlots;
  int FindString(std::string_view text) const;
  void IndexString(int index);
  void IndexAllStrings(size_t room);
  // The string pool as written, and where each entry stands in it; kept until Strings changes.
  bool PoolValid = false;
  std::vector<std::uint8_t> PoolBytes;
  std::vector<std::uint32_t> PoolOffsets;
};

}  // namespace varnlode
