#include "redirector/cri/cri_utf.h"

#include <algorithm>
#include <limits>
#include <new>
#include <unordered_map>

namespace varnlode {
namespace {

constexpr int kTypeWidths[16] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 4, 8, 16, 0, 0, 0};
constexpr const char* kTypeNames[16] = {
    "Uint8",   "Sint8",   "Uint16", "Sint16", "Uint32", "Sint32", "Uint64", "Sint64",
    "Float32", "Float64", "String", "VLData", "GUID",   "?",      "?",      "?"};
constexpr int kHeaderSize = 32;
// Nested tables deeper than this are kept as blobs.
constexpr int kMaxNesting = 8;

std::uint32_t ReadBE32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Big-endian numbers of 2, 4 and 8 bytes are reversed into host order (and back); single bytes
// and GUIDs stand as they are.
void SwapByWidth(std::uint8_t* bytes, int width) {
  if (width == 2 || width == 4 || width == 8) std::reverse(bytes, bytes + width);
}

std::uint64_t RoundUp8(std::uint64_t value) { return (value + 7) & ~std::uint64_t{7}; }

// The smallest of the candidates strictly above the floor; 0 when none is.
std::uint32_t NextAbove(std::uint32_t floor, std::initializer_list<std::uint32_t> candidates) {
  std::uint32_t best = 0;
  for (std::uint32_t c : candidates)
    if (c > floor && (best == 0 || c < best)) best = c;
  return best;
}

const TCriUtfFieldInfo kNoField;

// The cells a table of this size may hold, its nested tables' included.
std::int64_t CellBudget(std::uint32_t tableSize) {
  return (std::int64_t{1} << 20) + 16 * std::int64_t{tableSize};
}

}  // namespace

int CriUtfTypeWidth(std::uint8_t type) { return kTypeWidths[type & 15]; }

const char* CriUtfTypeName(std::uint8_t type) { return kTypeNames[type & 15]; }

// What one load, nested tables included, may still take: cells, string bytes and blob bytes in
// proportion to the table's size, so that a header cannot make the loader allocate without bound.
// (Cells whose string offsets point into one long string without a terminator would each make a
// new string of nearly its length.)
struct TCriUtfTable::LoadBudget {
  std::int64_t Cells = -1;  // -1: not yet set (set by the outermost table)
  std::int64_t CellsGranted = 0;
  std::int64_t StringBytes = 0;
  std::int64_t BlobBytes = 0;
  int Depth = 0;
  bool Exhausted = false;

  // Takes the amount from one of the pools above; false (and exhausted for good) when it is short.
  bool Take(std::int64_t& pool, std::uint64_t amount) {
    if (amount > static_cast<std::uint64_t>(pool)) Exhausted = true;
    if (Exhausted) return false;
    pool -= static_cast<std::int64_t>(amount);
    return true;
  }
};

// A table's layout for writing, apart from the pool.
struct TCriUtfTable::Image {
  std::uint32_t RowLength = 0;
  std::uint32_t ColumnBytes = 0;
};

TCriUtfTable::TCriUtfTable() { Clear(); }

void TCriUtfTable::ResetStrings(std::string first) {
  PoolValid = false;
  Strings.clear();
  Strings.push_back(std::move(first));
  IndexAllStrings(1);
}

int TCriUtfTable::FindString(std::string_view text) const {
  const size_t mask = StringSlots.size() - 1;
  for (size_t slot = std::hash<std::string_view>()(text) & mask;; slot = (slot + 1) & mask) {
    const std::int32_t index = StringSlots[slot];
    if (index < 0) return -1;
    if (Strings[static_cast<size_t>(index)] == text) return index;
  }
}

void TCriUtfTable::IndexString(int index) {
  if (2 * Strings.size() > StringSlots.size()) return IndexAllStrings(Strings.size());
  const size_t mask = StringSlots.size() - 1;
  size_t slot = std::hash<std::string_view>()(Strings[static_cast<size_t>(index)]) & mask;
  while (StringSlots[slot] >= 0) slot = (slot + 1) & mask;
  StringSlots[slot] = index;
}

void TCriUtfTable::IndexAllStrings(size_t room) {
  size_t slots = 16;
  while (slots < 2 * std::max(room, Strings.size())) slots *= 2;
  StringSlots.assign(slots, -1);
  // The first of equal texts is the one found.
  for (size_t i = 0; i < Strings.size(); ++i)
    if (FindString(Strings[i]) < 0) IndexString(static_cast<int>(i));
}

void TCriUtfTable::Clear() {
  CellsInOrder = false;
  TableName.clear();
  Fields.clear();
  Values.clear();
  Guids.clear();
  ResetStrings("<NULL>");
  SubTables.clear();
  Blobs.clear();
  ColumnCount = RowCount = RowLength = 0;
  DataOffset = 0;
  Position = -1;
}

int TCriUtfTable::FindOrAddString(std::string_view text) {
  if (text.empty()) return 0;
  if (int index = FindString(text); index >= 0) return index;
  Strings.emplace_back(text);
  IndexString(static_cast<int>(Strings.size() - 1));
  PoolValid = false;
  CellsInOrder = false;  // an unused string is dropped at the next renumbering
  return static_cast<int>(Strings.size() - 1);
}

bool TCriUtfTable::LoadFromStream(TCriStream& stream) {
  LoadBudget budget;
  try {
    if (!Load(stream, budget)) return false;
    // Bytes that the table only declares (past what it uses), which no written copy keeps, buy no
    // cells: the cells must fit the budget of the table as it writes itself, so that whatever
    // this table writes loads again.
    const std::int64_t cells = budget.CellsGranted - budget.Cells;
    return cells <= CellBudget(0) ||
           cells <= CellBudget(static_cast<std::uint32_t>(GetTableSize()));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A table being loaded: its bytes in memory (the stream itself, or a copy of the table), where
// they start, and the 32-byte header's fields.
struct TCriUtfTable::LoadSource {
  TCriMemoryStream* In = nullptr;
  std::int64_t Base = 0;  // where the offsets count from (8 bytes into the table)
  std::uint32_t TableSize = 0, RowsOffset = 0, StringsOffset = 0, DataOffset = 0, NameOffset = 0;
  std::uint16_t ColumnCount = 0, RowLength = 0;
  std::uint32_t RowCount = 0;

  // Whether the bytes from the offset on hold this many.
  bool Holds(std::uint32_t offset, std::uint64_t count) const {
    return Base + offset + static_cast<std::int64_t>(count) <= In->Size();
  }
  // Reads and checks the 32-byte header at the stream's position: the magic, and the whole table
  // inside the stream.
  bool ReadHeader(TCriStream& stream) {
    const std::int64_t start = stream.Position();
    std::uint8_t bytes[kHeaderSize];
    if (!stream.ReadExact(bytes, kHeaderSize) || std::memcmp(bytes, "@UTF", 4) != 0) return false;
    TableSize = ReadBE32(bytes + 4);
    RowsOffset = ReadBE32(bytes + 8);
    StringsOffset = ReadBE32(bytes + 12);
    DataOffset = ReadBE32(bytes + 16);
    NameOffset = ReadBE32(bytes + 20);
    const std::uint32_t counts = ReadBE32(bytes + 24);
    ColumnCount = static_cast<std::uint16_t>(counts >> 16);
    RowLength = static_cast<std::uint16_t>(counts);
    RowCount = ReadBE32(bytes + 28);
    return TableSize <= stream.Size() - start - 8;
  }
};

// The string pool of a table being loaded: each offset that cells, names and constants give is
// resolved once, into an entry of the table's strings list, as the budget allows.
class TCriUtfTable::PoolStrings {
 public:
  PoolStrings(TCriUtfTable& table, std::string pool, LoadBudget& budget)
      : Table(table), Pool(std::move(pool)), Budget(budget) {
    // Strings are rarely shorter than 8 bytes with their terminator: room for the pool's strings.
    Resolved.reserve(Pool.size() / 8);
    Table.ResetStrings(Pool.substr(0, Pool.find('\0')));
    Table.IndexAllStrings(Pool.size() / 8);
  }

  // The strings-list index of the string at this pool offset; 0 outside the pool.
  int Resolve(std::uint32_t offset) {
    if (offset == 0 || offset >= Pool.size() || Budget.Exhausted) return 0;
    auto [it, added] = Resolved.try_emplace(offset, 0);
    if (added) {
      const std::string_view text = std::string_view(Pool).substr(offset);
      const std::string_view string = text.substr(0, text.find('\0'));
      if (Budget.Take(Budget.StringBytes, string.size()))
        it->second = Table.FindOrAddString(string);
    }
    return it->second;
  }
  std::string Text(std::uint32_t offset) { return Table.GetString(Resolve(offset)); }

 private:
  TCriUtfTable& Table;
  const std::string Pool;
  LoadBudget& Budget;
  std::unordered_map<std::uint32_t, int> Resolved;  // pool offset → strings-list index
};

bool TCriUtfTable::Load(TCriStream& stream, LoadBudget& budget) {
  const std::int64_t start = stream.Position();
  LoadSource source;
  if (!source.ReadHeader(stream)) {
    stream.Seek(start);
    return false;
  }
  Clear();
  Position = start;
  DataOffset = source.DataOffset;
  ColumnCount = source.ColumnCount;
  RowLength = source.RowLength;
  if (budget.Cells < 0) {
    budget.Cells = budget.CellsGranted = CellBudget(source.TableSize);
    budget.StringBytes = (std::int64_t{1} << 20) + 4 * std::int64_t{source.TableSize};
    budget.BlobBytes = (std::int64_t{1} << 20) + 2 * std::int64_t{source.TableSize};
  }

  // Parse from memory: a table in a file is copied once.
  TCriMemoryStream copy;
  source.In = stream.AsMemoryStream();
  source.Base = start + 8;
  if (source.In == nullptr) {
    copy.Bytes.resize(source.TableSize);
    stream.Seek(source.Base);
    if (!stream.ReadExact(copy.Bytes.data(), source.TableSize)) return false;
    source.In = &copy;
    source.Base = 0;
  }

  // The string pool runs up to whichever part of the table follows it.
  const std::uint32_t poolEnd =
      NextAbove(source.StringsOffset, {source.TableSize, source.RowsOffset, source.DataOffset});
  const std::uint32_t poolSize = poolEnd == 0 ? 0 : poolEnd - source.StringsOffset;
  if (poolSize == 0 || !source.Holds(source.StringsOffset, poolSize)) return false;
  std::string pool(poolSize, '\0');
  source.In->Seek(source.Base + source.StringsOffset);
  source.In->ReadExact(pool.data(), poolSize);
  PoolStrings strings(*this, std::move(pool), budget);
  TableName = strings.Text(source.NameOffset);

  int inRowsWidth = 0;
  if (!LoadColumns(source, strings, inRowsWidth) || ColumnCount == 0 ||
      !LoadRows(source, strings, inRowsWidth, budget))
    return false;
  // The data area holds the blobs that blob references point to: nested tables or raw bytes.
  if (NextAbove(source.DataOffset, {source.TableSize, source.RowsOffset, source.StringsOffset}) !=
      0)
    LoadBlobs(source, budget);
  return !budget.Exhausted;
}

bool TCriUtfTable::LoadColumns(LoadSource& source, PoolStrings& strings, int& inRowsWidth) {
  // Column descriptors: flag byte, name offset when named, constant when constant.
  // Each descriptor takes at least its flag byte.
  TCriMemoryStream& in = *source.In;
  if (!source.Holds(24, source.ColumnCount)) return false;
  in.Seek(source.Base + 24);
  Fields.resize(source.ColumnCount);
  for (TCriUtfFieldInfo& field : Fields) {
    std::uint8_t flag;
    if (!in.ReadExact(&flag, 1)) return false;
    field.Type = flag & 15;
    field.Storage = flag >> 4;
    std::uint8_t word[4];
    if (field.Storage & csNamed) {
      if (!in.ReadExact(word, 4)) return false;
      field.Name = strings.Text(ReadBE32(word));
    }
    const int width = CriUtfTypeWidth(field.Type);
    if (field.Storage & csConstant) {
      if (!in.ReadExact(field.Constant.Bytes, width)) return false;
      SwapByWidth(field.Constant.Bytes, width);
      if (field.Type == CriString) {
        int index = strings.Resolve(field.Constant.Word(0));
        field.Constant = {};
        field.Constant.SetUint64(static_cast<std::uint64_t>(index));
      }
    }
    if (field.Storage & csInRows) inRowsWidth += width;
  }
  return true;
}

bool TCriUtfTable::LoadRows(LoadSource& source, PoolStrings& strings, int inRowsWidth,
                            LoadBudget& budget) {
  // Rows: the values of the in-row columns, one row after the other. The counts must fit the
  // bytes (and the budget) before anything is allocated for them.
  const std::uint64_t cellCount = std::uint64_t{source.RowCount} * source.ColumnCount;
  const std::uint64_t rowBytes = std::uint64_t{source.RowCount} * inRowsWidth;
  if (source.RowCount > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
      !source.Holds(source.RowsOffset, rowBytes) || !budget.Take(budget.Cells, cellCount))
    return false;
  std::vector<std::uint8_t> rows(rowBytes);
  source.In->Seek(source.Base + source.RowsOffset);
  if (!source.In->ReadExact(rows.data(), rows.size())) return false;
  // The rows exist from here on, with their cells.
  RowCount = static_cast<int>(source.RowCount);
  Values.resize(cellCount);
  Guids.resize(ColumnCount);
  for (int column = 0; column < ColumnCount; ++column)
    if (Fields[column].Type == CriGuid) Guids[column].resize(RowCount);
  const std::uint8_t* next = rows.data();
  for (int row = 0; row < RowCount; ++row) {
    for (int column = 0; column < ColumnCount; ++column) {
      const TCriUtfFieldInfo& field = Fields[column];
      TCriUtfDataVarRec cell;
      if (field.Storage & csConstant) cell = field.Constant;
      if (field.Storage & csInRows) {
        const int width = CriUtfTypeWidth(field.Type);
        cell = {};
        if (width > 0) {  // type codes 13 to 15 hold nothing
          std::memcpy(cell.Bytes, next, width);
          next += width;
          SwapByWidth(cell.Bytes, width);
          if (field.Type == CriString) cell.SetUint64(strings.Resolve(cell.Word(0)));
        }
      }
      SetCell(column, row, cell);
    }
  }
  return true;
}

void TCriUtfTable::LoadBlobs(LoadSource& source, LoadBudget& budget) {
  TCriMemoryStream& in = *source.In;
  const std::int64_t area = source.Base + source.DataOffset;
  auto loadChild = [&](const TCriUtfDataVarRec& reference) {
    const std::uint32_t size = reference.Word(0), offset = reference.Word(1);
    if (size == 0 || budget.Exhausted) return;
    in.Seek(area + offset);
    auto table = std::make_unique<TCriUtfTable>();
    table->QuietErrors = true;
    bool loaded = false;
    if (budget.Depth < kMaxNesting) {
      ++budget.Depth;
      loaded = table->Load(in, budget);
      --budget.Depth;
    }
    if (loaded) {
      SubTables.push_back(std::move(table));
    } else if (!budget.Exhausted) {
      in.Seek(area + offset);
      auto blob = std::make_unique<TCriMemoryStream>();
      auto available = static_cast<std::uint64_t>(std::min<std::int64_t>(in.Remaining(), size));
      if (budget.Take(budget.BlobBytes, available)) {
        blob->Bytes.resize(available);
        in.ReadExact(blob->Bytes.data(), available);
        Blobs.push_back(std::move(blob));
      }
    }
    in.Seek(area);
  };
  for (int column = 0; column < ColumnCount; ++column) {
    const TCriUtfFieldInfo& field = Fields[column];
    if (field.Type != CriVLData) continue;
    if (field.Storage & csConstant) loadChild(field.Constant);
    if (field.Storage & csInRows)
      for (int row = 0; row < RowCount; ++row) loadChild(Cell(column, row));
  }
}

// Pool order: entry 0, the table name, then per column its name and, for a string column, its
// constant and its cells. Each entry's place in that order is found for names through the index,
// for cells by their index alone. What the columns contribute apart from their cells is noted (the
// outline), so that a later call can tell whether anything but the cells changed.
struct TCriUtfTable::PoolOrder {
  std::vector<int> Order;              // strings-list indices in pool order
  std::vector<int> Place;              // by strings-list index: its place in that order, or -1
  std::vector<std::uint32_t> Outline;  // names, constants, column kinds and sizes, in order
  bool Stray = false;                  // an index past the list: renumbering makes it 0

  void Visit(std::uint32_t index, size_t stringCount) {
    if (index >= stringCount) {
      Stray = true;
      return;
    }
    if (index >= Place.size()) Place.resize(stringCount, -1);
    if (Place[index] < 0) {
      Place[index] = static_cast<int>(Order.size());
      Order.push_back(static_cast<int>(index));
    }
  }
};

TCriUtfTable::PoolOrder TCriUtfTable::WalkPoolOrder(bool cellsInOrder) {
  PoolOrder pool;
  pool.Order.reserve(Strings.size());
  auto visit = [&](std::uint32_t index) { pool.Visit(index, Strings.size()); };
  auto visitName = [&](const std::string& text) {
    int index = text.empty() ? 0 : FindOrAddString(text);
    pool.Outline.push_back(static_cast<std::uint32_t>(index));
    visit(static_cast<std::uint32_t>(index));
  };
  pool.Outline.push_back(static_cast<std::uint32_t>(Strings.size()));
  visit(0);
  visitName(TableName);
  for (int column = 0; column < ColumnCount && column < static_cast<int>(Fields.size()); ++column) {
    const TCriUtfFieldInfo& field = Fields[column];
    visitName(field.Name);
    pool.Outline.push_back(static_cast<std::uint32_t>(field.Type) << 8 | field.Storage);
    if (field.Type != CriString) continue;
    if (field.Storage & csConstant) {
      pool.Outline.push_back(field.Constant.Word(0));
      visit(field.Constant.Word(0));
    }
    if (!cellsInOrder)
      for (int row = 0; row < RowCount; ++row)
        visit(static_cast<std::uint32_t>(Value(column, row)));
    pool.Outline.push_back(static_cast<std::uint32_t>(RowCount));
  }
  return pool;
}

void TCriUtfTable::RenumberStrings() {
  // The cells need no visit when they are as the last renumbering left them and the rest of the
  // outline is the same: the order is then unchanged.
  const bool cellsInOrder = CellsInOrder;
  const PoolOrder pool = WalkPoolOrder(cellsInOrder);
  if (cellsInOrder && pool.Outline == InOrderOutline) return;
  if (cellsInOrder) {
    // Something besides the cells changed: visit everything.
    CellsInOrder = false;
    return RenumberStrings();
  }
  CellsInOrder = true;
  InOrderOutline = pool.Outline;
  // Already in pool order, with nothing unused: nothing to change.
  if (!pool.Stray && pool.Order.size() == Strings.size() &&
      std::is_sorted(pool.Order.begin(), pool.Order.end()))
    return;

  ReorderStrings(pool.Order, pool.Place);
}

void TCriUtfTable::ReorderStrings(const std::vector<int>& order, const std::vector<int>& place) {
  // Renumber constants and cells, then keep only the strings in use, in pool order. An index
  // past the list (which no loaded or edited table holds) becomes 0.
  auto renumbered = [&](std::uint64_t old) -> std::uint64_t {
    return old < place.size() && place[old] >= 0 ? static_cast<std::uint64_t>(place[old]) : 0;
  };
  for (int column = 0; column < ColumnCount && column < static_cast<int>(Fields.size()); ++column) {
    TCriUtfFieldInfo& field = Fields[column];
    if (field.Type != CriString) continue;
    if (field.Storage & csConstant) {
      std::uint64_t index = renumbered(field.Constant.Word(0));
      field.Constant = {};
      field.Constant.SetUint64(index);
    }
    for (int row = 0; row < RowCount; ++row)
      Value(column, row) = renumbered(Value(column, row) & 0xFFFFFFFF);
  }
  std::vector<std::string> list;
  list.reserve(order.size());
  for (int index : order) list.push_back(std::move(Strings[index]));
  Strings = std::move(list);
  PoolValid = false;
  IndexAllStrings(Strings.size());
  // The indices moved: the outline of the order now in force is taken at the next call.
  CellsInOrder = false;
}

void TCriUtfTable::LayOut(Image& image) const {
  for (int column = 0; column < ColumnCount; ++column) {
    const TCriUtfFieldInfo& field =
        column < static_cast<int>(Fields.size()) ? Fields[column] : kNoField;
    const int width = CriUtfTypeWidth(field.Type);
    image.ColumnBytes +=
        1 + (field.Storage & csNamed ? 4 : 0) + (field.Storage & csConstant ? width : 0);
    if (field.Storage & csInRows) image.RowLength += width;
  }
}

void TCriUtfTable::BuildPool() {
  if (PoolValid) return;
  PoolBytes.clear();
  PoolOffsets.clear();
  PoolOffsets.reserve(Strings.size());
  for (const std::string& text : Strings) {
    PoolOffsets.push_back(static_cast<std::uint32_t>(PoolBytes.size()));
    PoolBytes.insert(PoolBytes.end(), text.begin(), text.end());
    PoolBytes.push_back(0);
  }
  PoolValid = true;
}

int TCriUtfTable::GetTableSize() {
  RenumberStrings();
  BuildPool();
  Image image;
  LayOut(image);
  std::uint64_t size = RoundUp8(kHeaderSize + std::uint64_t{image.ColumnBytes} +
                                std::uint64_t{image.RowLength} * RowCount + PoolBytes.size());
  return static_cast<int>(std::min<std::uint64_t>(size, std::numeric_limits<int>::max()));
}

// Appends a table's image to a memory stream through a small buffer that stays in the cache, so
// each byte of the target is written once: straight to the target's end, or to a copy that
// overwrites its middle. Numbers are written big-endian; strings as their pool offsets.
class TCriUtfTable::ImageWriter {
 public:
  ImageWriter(const TCriUtfTable& table, TCriMemoryStream& target, size_t length)
      : Table(table),
        Target(target),
        AtEnd(target.Position() == target.Size()),
        Sink(AtEnd ? target.Bytes : Copy),
        Start(Sink.size()),
        Length(length) {
    Sink.reserve(Start + Length);
  }

  void Put32(std::uint32_t value) {
    Room(4);
    Out = Write32(Out, value);
  }
  void PutBytes(const void* bytes, size_t count) {
    Room(count);
    if (count > sizeof Buffer) {
      Sink.insert(Sink.end(), static_cast<const std::uint8_t*>(bytes),
                  static_cast<const std::uint8_t*>(bytes) + count);
      return;
    }
    std::memcpy(Out, bytes, count);
    Out += count;
  }
  void PutValue(std::uint8_t type, const TCriUtfDataVarRec& value) {
    Room(16);
    Out = WriteValue(Out, type, value);
  }

  // The column descriptors: flag byte, name's pool offset when named, constant when constant.
  void PutColumns() {
    for (int column = 0; column < Table.ColumnCount; ++column) {
      const TCriUtfFieldInfo& field =
          column < static_cast<int>(Table.Fields.size()) ? Table.Fields[column] : kNoField;
      const auto flag = static_cast<std::uint8_t>(field.Storage << 4 | field.Type);
      PutBytes(&flag, 1);
      if (field.Storage & csNamed) Put32(Table.PoolOffsetOf(field.Name));
      if (field.Storage & csConstant) PutValue(field.Type, field.Constant);
      if (field.Storage & csInRows)
        InRows.push_back({column, field.Type, CriUtfTypeWidth(field.Type)});
    }
  }
  // The rows: the values of the in-row columns (PutColumns found them), one row after the other.
  void PutRows() {
    // The cursor and what the loop reads stay in locals: the bytes written through the cursor
    // could otherwise alias them, and each would be read again after every byte.
    std::uint8_t* out = Out;
    std::uint8_t* const end = Buffer + sizeof Buffer;
    const InRow* const first = InRows.data();
    const InRow* const last = first + InRows.size();
    const std::uint32_t* const offsets = Table.PoolOffsets.data();
    const std::uint64_t* const values = Table.Values.data();
    const size_t rowCount = static_cast<size_t>(Table.RowCount);
    for (size_t row = 0; row < rowCount; ++row) {
      for (const InRow* value = first; value != last; ++value) {
        if (out + 16 > end) {
          Sink.insert(Sink.end(), Buffer, out);
          out = Buffer;
        }
        if (value->Type == CriString) {
          out = Write32(
              out, offsets[static_cast<std::uint32_t>(values[value->Column * rowCount + row])]);
        } else if (value->Width > 8) {
          // A GUID column, also one whose type was changed after its cells were made.
          out = WriteValue(out, value->Type, Table.Cell(value->Column, static_cast<int>(row)));
        } else {
          out = WriteNumber(out, values[value->Column * rowCount + row], value->Width);
        }
      }
    }
    Out = out;
  }
  // Zero bytes up to the image's length; the target then holds the image.
  void Finish() {
    static const std::uint8_t kZeros[8] = {};
    Sink.insert(Sink.end(), Buffer, Out);
    Sink.insert(Sink.end(), kZeros, kZeros + (Start + Length - Sink.size()));
    if (AtEnd)
      Target.Seek(Target.Size());
    else
      Target.Write(Copy.data(), Copy.size());
  }

 private:
  struct InRow {
    int Column;
    std::uint8_t Type;
    int Width;
  };

  static std::uint8_t* Write32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
    return out + 4;
  }
  // A number of 1, 2, 4 or 8 bytes from a cell's low bytes.
  static std::uint8_t* WriteNumber(std::uint8_t* out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
    return out + width;
  }
  std::uint8_t* WriteValue(std::uint8_t* out, std::uint8_t type,
                           const TCriUtfDataVarRec& value) const {
    if (type == CriString) return Write32(out, Table.PoolOffsets[value.Word(0)]);
    const int width = CriUtfTypeWidth(type);
    std::memcpy(out, value.Bytes, width);
    SwapByWidth(out, width);
    return out + width;
  }

  void Room(size_t bytes) {
    if (Out + bytes > Buffer + sizeof Buffer) {
      Sink.insert(Sink.end(), Buffer, Out);
      Out = Buffer;
    }
  }

  const TCriUtfTable& Table;
  TCriMemoryStream& Target;
  const bool AtEnd;
  std::vector<std::uint8_t> Copy;
  std::vector<std::uint8_t>& Sink;
  const size_t Start, Length;
  std::uint8_t Buffer[16384];
  std::uint8_t* Out = Buffer;
  std::vector<InRow> InRows;
};

std::uint32_t TCriUtfTable::PoolOffsetOf(const std::string& text) const {
  if (text.empty()) return 0;
  const int index = FindString(text);
  return index < 0 ? 0 : PoolOffsets[static_cast<size_t>(index)];
}

bool TCriUtfTable::SaveToStream(TCriMemoryStream& target) {
  RenumberStrings();
  BuildPool();
  Image image;
  LayOut(image);
  RowLength = static_cast<int>(image.RowLength);
  const std::uint32_t rowsOffset = 24 + image.ColumnBytes;
  const std::uint32_t stringsOffset =
      rowsOffset + image.RowLength * static_cast<std::uint32_t>(RowCount);
  const auto tableSize = static_cast<std::uint32_t>(RoundUp8(stringsOffset + PoolBytes.size()));

  ImageWriter out(*this, target, 8 + size_t{tableSize});
  out.PutBytes("@UTF", 4);
  for (std::uint32_t word :
       {tableSize, rowsOffset, stringsOffset, tableSize, PoolOffsetOf(TableName),
        static_cast<std::uint32_t>(ColumnCount) << 16 | (image.RowLength & 0xFFFF),
        static_cast<std::uint32_t>(RowCount)})
    out.Put32(word);
  out.PutColumns();
  out.PutRows();
  out.PutBytes(PoolBytes.data(), PoolBytes.size());
  out.Finish();
  return ColumnCount > 0 && !PoolBytes.empty();
}

void TCriUtfTable::Assign(const TCriUtfTable& source) {
  if (&source == this) return;
  TableName = source.TableName;
  Fields = source.Fields;
  Values = source.Values;
  Guids = source.Guids;
  Strings = source.Strings;
  PoolValid = false;
  CellsInOrder = source.CellsInOrder;
  InOrderOutline = source.InOrderOutline;
  StringSlots = source.StringSlots;
  ColumnCount = source.ColumnCount;
  RowCount = source.RowCount;
  RowLength = source.RowLength;
  DataOffset = source.DataOffset;
  Position = source.Position;
  SubTables.clear();
  for (const auto& table : source.SubTables) {
    SubTables.push_back(std::make_unique<TCriUtfTable>());
    SubTables.back()->Assign(*table);
  }
  Blobs.clear();
  for (const auto& blob : source.Blobs) Blobs.push_back(blob->Clone());
}

void TCriUtfTable::SetSize(int columnCount, int rowCount) {
  if (columnCount == ColumnCount && rowCount == RowCount) return;
  if (columnCount <= 0) return Clear();
  rowCount = std::max(rowCount, 0);
  // Existing cells keep their column and row; new ones are zero.
  std::vector<std::uint64_t> values(static_cast<size_t>(columnCount) * rowCount);
  std::vector<std::vector<TCriUtfDataVarRec>> guids(static_cast<size_t>(columnCount));
  const int keptRows = std::min(rowCount, RowCount);
  for (int column = 0; column < columnCount; ++column) {
    const bool kept = column < ColumnCount;
    if ((kept && IsWide(column)) ||
        (column < static_cast<int>(Fields.size()) && Fields[column].Type == CriGuid))
      guids[column].resize(rowCount);
    if (!kept || keptRows == 0) continue;
    std::copy_n(&Value(column, 0), keptRows, &values[static_cast<size_t>(column) * rowCount]);
    if (IsWide(column) && !guids[column].empty())
      std::copy_n(Guids[column].begin(), keptRows, guids[column].begin());
  }
  Values = std::move(values);
  Guids = std::move(guids);
  ColumnCount = columnCount;
  RowCount = rowCount;
  CellsInOrder = false;
}

TCriUtfDataVarRec TCriUtfTable::Cell(int column, int row) const {
  if (IsWide(column)) return Guids[static_cast<size_t>(column)][static_cast<size_t>(row)];
  TCriUtfDataVarRec cell;
  cell.SetUint64(Value(column, row));
  return cell;
}

void TCriUtfTable::SetCell(int column, int row, const TCriUtfDataVarRec& cell) {
  if (IsWide(column)) Guids[static_cast<size_t>(column)][static_cast<size_t>(row)] = cell;
  Value(column, row) = cell.AsUint64();
}

bool TCriUtfTable::InRange(int column, int row) const {
  return column >= 0 && column < ColumnCount && column < static_cast<int>(Fields.size()) &&
         row >= 0 && row < RowCount;
}

int TCriUtfTable::FindColumn(std::string_view name) const {
  for (size_t i = 0; i < Fields.size() && static_cast<int>(i) < ColumnCount; ++i)
    if (Fields[i].Name == name) return static_cast<int>(i);
  return -1;
}

TCriUtfDataType TCriUtfTable::GetFieldType(int column) const {
  if (column < 0 || column >= static_cast<int>(Fields.size())) return CriUint8;
  return static_cast<TCriUtfDataType>(Fields[column].Type);
}

TCriUtfDataVarRec TCriUtfTable::GetDataVarRec(int column, int row) const {
  return InRange(column, row) ? Cell(column, row) : TCriUtfDataVarRec{};
}

std::uint64_t TCriUtfTable::GetDataUint64(int column, int row) const {
  if (!InRange(column, row) || Fields[column].Type > CriSint64) return 0;
  return Value(column, row);
}

std::uint32_t TCriUtfTable::GetDataUint32(int column, int row) const {
  return static_cast<std::uint32_t>(GetDataUint64(column, row));
}

std::uint16_t TCriUtfTable::GetDataUint16(int column, int row) const {
  return static_cast<std::uint16_t>(GetDataUint64(column, row));
}

std::string TCriUtfTable::GetDataString(int column, int row) const {
  if (!InRange(column, row) || Fields[column].Type != CriString) return {};
  return GetString(static_cast<int>(static_cast<std::uint32_t>(Value(column, row))));
}

std::string TCriUtfTable::GetString(int index) const {
  return index > 0 && index < static_cast<int>(Strings.size()) ? Strings[index] : std::string();
}

void TCriUtfTable::SetDataVarRec(int column, int row, const TCriUtfDataVarRec& cell) {
  if (!InRange(column, row)) return;
  SetCell(column, row, cell);
  if (Fields[column].Type == CriString) CellsInOrder = false;
}

void TCriUtfTable::SetDataUint64(int column, int row, std::uint64_t value) {
  if (!InRange(column, row) || Fields[column].Type > CriSint64) return;
  Value(column, row) = value;
}

void TCriUtfTable::SetDataSint64(int column, int row, std::int64_t value) {
  SetDataUint64(column, row, static_cast<std::uint64_t>(value));
}

void TCriUtfTable::SetDataString(int column, int row, std::string_view text) {
  if (!InRange(column, row) || Fields[column].Type != CriString) return;
  Value(column, row) = static_cast<std::uint64_t>(FindOrAddString(text));
  CellsInOrder = false;
}

void TCriUtfTable::SetDataUint16(std::string_view columnName, int row, std::uint16_t value) {
  SetDataUint64(FindColumn(columnName), row, value);
}

void TCriUtfTable::SetDataUint32(std::string_view columnName, int row, std::uint32_t value) {
  SetDataUint64(FindColumn(columnName), row, value);
}

}  // namespace varnlode
