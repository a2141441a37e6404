#pragma once

// Builds @UTF tables and CPK archives byte by byte for tests, independently of the code under
// test, laid out as CRI's packer and third-party packers lay them out.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// One value of a column: a number (integers, and floats as their bits), a text, or raw bytes
// (GUIDs). A blob reference is a number: offset in the high 32 bits, size in the low 32 bits.
struct UtfValue {
  std::uint64_t Number = 0;
  std::string Text;
  Bytes Raw;
};
inline UtfValue N(std::uint64_t number) { return {number, {}, {}}; }
inline UtfValue S(std::string text) { return {0, std::move(text), {}}; }
inline UtfValue Blob(std::uint32_t offset, std::uint32_t size) {
  return {std::uint64_t{offset} << 32 | size, {}, {}};
}

struct UtfColumn {
  std::string Name;
  std::uint8_t Type;
  std::uint8_t Storage;  // 1 named, 2 constant, 4 in rows, 8 unknown
  UtfValue Constant;
  std::vector<UtfValue> Rows;
};

inline void PutBE(Bytes& out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

class UtfBuilder {
 public:
  explicit UtfBuilder(std::string name, std::uint32_t rows) : Name(std::move(name)), Rows(rows) {}

  UtfBuilder& Column(UtfColumn column) {
    Columns.push_back(std::move(column));
    return *this;
  }
  // Appends bytes to the data area; returns their offset in it.
  std::uint32_t Data(const Bytes& bytes) {
    auto offset = static_cast<std::uint32_t>(DataArea.size());
    DataArea.insert(DataArea.end(), bytes.begin(), bytes.end());
    while (DataArea.size() % 8) DataArea.push_back(0);
    return offset;
  }

  Bytes Build() const {
    std::map<std::string, std::uint32_t> offsets;
    Bytes pool;
    auto intern = [&](const std::string& text) -> std::uint32_t {
      auto [it, added] = offsets.try_emplace(text, static_cast<std::uint32_t>(pool.size()));
      if (added) {
        pool.insert(pool.end(), text.begin(), text.end());
        pool.push_back(0);
      }
      return it->second;
    };
    intern("<NULL>");
    const std::uint32_t nameOffset = intern(Name);
    auto put = [&](Bytes& out, std::uint8_t type, const UtfValue& value) {
      static const int widths[16] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 4, 8, 16, 0, 0, 0};
      if (type == 10) return PutBE(out, value.Text.empty() ? 0 : intern(value.Text), 4);
      if (type == 12) return out.insert(out.end(), value.Raw.begin(), value.Raw.end()), void();
      PutBE(out, value.Number, widths[type & 15]);
    };
    Bytes columns, rows;
    std::uint32_t rowLength = 0;
    for (const UtfColumn& c : Columns) {
      columns.push_back(static_cast<std::uint8_t>(c.Storage << 4 | c.Type));
      if (c.Storage & 1) PutBE(columns, intern(c.Name), 4);
      if (c.Storage & 2) put(columns, c.Type, c.Constant);
    }
    for (std::uint32_t r = 0; r < Rows; ++r) {
      size_t before = rows.size();
      for (const UtfColumn& c : Columns)
        if (c.Storage & 4) put(rows, c.Type, c.Rows.at(r));
      rowLength = static_cast<std::uint32_t>(rows.size() - before);
    }
    const auto rowsOffset = static_cast<std::uint32_t>(24 + columns.size());
    const auto stringsOffset = static_cast<std::uint32_t>(rowsOffset + rows.size());
    auto dataOffset = static_cast<std::uint32_t>(stringsOffset + pool.size());
    while (dataOffset % 8) ++dataOffset;
    const auto tableSize = static_cast<std::uint32_t>(dataOffset + DataArea.size());
    Bytes out = {'@', 'U', 'T', 'F'};
    for (std::uint32_t word : {tableSize, rowsOffset, stringsOffset, dataOffset, nameOffset})
      PutBE(out, word, 4);
    PutBE(out, Columns.size(), 2);
    PutBE(out, rowLength, 2);
    PutBE(out, Rows, 4);
    out.insert(out.end(), columns.begin(), columns.end());
    out.insert(out.end(), rows.begin(), rows.end());
    out.insert(out.end(), pool.begin(), pool.end());
    out.resize(8 + dataOffset, 0);
    out.insert(out.end(), DataArea.begin(), DataArea.end());
    return out;
  }

 private:
  std::string Name;
  std::uint32_t Rows;
  std::vector<UtfColumn> Columns;
  Bytes DataArea;
};

// The table masking of CRI's tools.
inline void Mask(Bytes& bytes, size_t from) {
  std::uint32_t mask = 0x655F;
  for (size_t i = from; i < bytes.size(); ++i) {
    bytes[i] ^= static_cast<std::uint8_t>(mask);
    mask *= 0x4115;
  }
}

// A chunk: magic, mask flag (0 masked, 0xFF plain), size, then the table (masked when asked).
inline Bytes Chunk(const char* magic, const Bytes& table, bool masked) {
  Bytes chunk(magic, magic + 4);
  chunk.push_back(masked ? 0 : 0xFF);
  chunk.resize(8, 0);
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::uint8_t>(table.size() >> (8 * i)));
  chunk.resize(16, 0);
  chunk.insert(chunk.end(), table.begin(), table.end());
  if (masked) Mask(chunk, 16);
  return chunk;
}

inline std::uint32_t Checksum(std::uint32_t seed, const Bytes& table) {
  std::uint32_t h = seed;
  for (std::uint8_t b : table) h = h * 769 + b;
  return ~(h == 0 ? 1u : h);
}

}  // namespace testing_support
