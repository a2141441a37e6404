/*
 * Reads a CPK archive through the CRI file-system entries as they are in memory now, so whichever
 * functions fill that table serve the open, size, read and close calls. ReadArchive opens the file
 * and asks its size. ReadFiles then parses the header chunk's @UTF table to find the TOC, parses
 * the TOC, and reads each listed file, recording an error per file rather than stopping. UtfTable
 * turns a chunk into named columns of cells, unmasking it when the table does not begin plainly,
 * and checks every offset against the table's end. ReadBytes splits each read into block-size
 * pieces and requires each piece to be transferred whole.
 */
#include "tests/standin/archive_reader.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "tests/standin/game_io.h"

namespace standin {
namespace {

// GameOpen accepts only this mode and access and returns -1 for any other.
constexpr std::int32_t kModeOpen = 3, kAccessRead = 0;

// One cell of an @UTF table: a number, or a text.
struct Cell {
  std::uint64_t Number = 0;
  std::string Text;
};

// An @UTF table, read with every offset checked against its size.
class UtfTable {
 public:
  // A chunk: magic, flags, the table's size, then the table (masked, or plain).
  UtfTable(std::string chunk, const char* magic) {
    // The first 16 bytes hold the magic, flags and size, and the table starts after them, so a
    // shorter chunk cannot hold one.
    if (chunk.size() < 16 || chunk.compare(0, 4, magic) != 0)
      throw std::runtime_error(std::string("no ") + magic + "chunk");
    Bytes = chunk.substr(16);
    // If the bytes do not begin with "@UTF", they are unmasked in place and checked again, so a
    // chunk in neither form throws.
    if (Bytes.compare(0, 4, "@UTF") != 0) Unmask();
    if (Bytes.compare(0, 4, "@UTF") != 0) throw std::runtime_error("not an @UTF table");
    // The stored size counts from offset 8, so a size of 100 ends the table at byte 108; trimming
    // the chunk there makes later bounds checks use the table's own end.
    const std::uint64_t end = 8 + Be(4, 4);
    if (end > Bytes.size()) throw std::runtime_error("table larger than its chunk");
    Bytes.resize(end);
    const std::uint64_t rows = 8 + Be(10, 2), strings = 8 + Be(12, 4);
    Strings = strings;
    const std::uint64_t columns = Be(24, 2), rowWidth = Be(26, 2);
    Rows = Be(28, 4);
    std::uint64_t at = 32;
    std::vector<std::pair<std::string, int>> inRows;
    // Each column is one flags byte (storage in the high nibble, type in the low), a name offset
    // if storage bit 1 is set, and a constant if bit 2 is set. Bit 4 columns are read from every
    // row in descriptor order.
    for (std::uint64_t c = 0; c < columns; ++c) {
      const int flags = static_cast<int>(Be(at, 1));
      const int storage = flags >> 4, type = flags & 15;
      ++at;
      std::string name;
      if (storage & 1) name = Text(Be(at, 4)), at += 4;
      // A column with neither a constant nor row values keeps zero numbers and empty texts, and a
      // repeated name replaces the earlier column.
      Cells[name] = std::vector<Cell>(Rows);
      if (storage & 2) {
        const Cell constant = Value(at, type);
        at += Width(type);
        std::fill(Cells[name].begin(), Cells[name].end(), constant);
      }
      if (storage & 4) inRows.emplace_back(name, type);
    }
    // Rows lie rowWidth apart, and their cells sit back to back: a 4-byte column and then an
    // 8-byte one fall at 0 and 4.
    for (std::uint64_t r = 0; r < Rows; ++r) {
      std::uint64_t cell = rows + r * rowWidth;
      for (const auto& [name, type] : inRows) {
        Cells[name][r] = Value(cell, type);
        cell += Width(type);
      }
    }
  }

  std::uint64_t Rows = 0;
  std::uint64_t Number(const std::string& column, std::uint64_t row = 0) const {
    return Get(column, row).Number;
  }
  const std::string& Text(const std::string& column, std::uint64_t row) const {
    return Get(column, row).Text;
  }
  bool Has(const std::string& column) const { return Cells.count(column) != 0; }

 private:
  const Cell& Get(const std::string& column, std::uint64_t row) const {
    auto it = Cells.find(column);
    // Both an unknown column and a row past the end throw, so optional columns need Has first.
    if (it == Cells.end() || row >= Rows) throw std::runtime_error("no column " + column);
    return it->second[row];
  }
  void Unmask() {
    std::uint32_t mask = 0x655F;
    for (char& c : Bytes) {
      c = static_cast<char>(c ^ static_cast<char>(mask));
      mask *= 0x4115;
    }
  }
  static int Width(int type) {
    // Type 12 is 16 bytes wide, and Value leaves its cell empty.
    static const int widths[13] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 4, 8, 16};
    if (type > 12) throw std::runtime_error("unknown column type");
    return widths[type];
  }
  std::uint64_t Be(std::uint64_t at, int width) const {
    if (at + width > Bytes.size()) throw std::runtime_error("table cut short");
    std::uint64_t value = 0;
    // Big-endian: the bytes 01 02 give 258.
    for (int i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(Bytes[at + i]);
    return value;
  }
  // Offset 0 holds "<NULL>": the empty text.
  std::string Text(std::uint64_t offset) const {
    if (offset == 0) return {};
    const std::uint64_t at = Strings + offset;
    // Text offsets count from the string area and must end with a NUL inside the table.
    if (at >= Bytes.size()) throw std::runtime_error("text outside the table");
    const std::uint64_t end = Bytes.find('\0', at);
    if (end == std::string::npos) throw std::runtime_error("text without its end");
    return Bytes.substr(at, end - at);
  }
  Cell Value(std::uint64_t at, int type) const {
    Cell cell;
    // Type 10 is a text offset. Other values of up to 8 bytes keep their raw unsigned bits,
    // including signed and floating ones.
    if (type == 10)
      cell.Text = Text(Be(at, 4));
    else if (Width(type) <= 8)
      cell.Number = Be(at, Width(type));
    return cell;
  }

  std::string Bytes;
  std::uint64_t Strings = 0;
  std::map<std::string, std::vector<Cell>> Cells;
};

// Reads count bytes at offset in reads of the block size, as the CRI layer reads.
std::string ReadBytes(CriFile* file, std::int64_t offset, std::int64_t count) {
  std::string bytes(static_cast<size_t>(count), '\0');
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t block = std::min<std::int64_t>(count - done, ReadBlockSize());
    // Each request asks for at most one block, and it passes as the buffer size whatever room is
    // left from that point.
    const std::int32_t result =
        ReadEntry()(file, offset + done, block, bytes.data() + done, count - done);
    if (result != 0)
      throw std::runtime_error("read at " + std::to_string(offset + done) + " failed (" +
                               std::to_string(result) + ")");
    // A short transfer fails even when the entry returns 0.
    if (file->Transferred != block)
      throw std::runtime_error("read at " + std::to_string(offset + done) + " transferred " +
                               std::to_string(file->Transferred) + " bytes");
    done += block;
  }
  return bytes;
}

void ReadFiles(CriFile* file, const std::string& only, Archive& archive) {
  // The header chunk is assumed to fit in the first 2048 bytes.
  const UtfTable header(ReadBytes(file, 0, 2048), "CPK ");
  const std::uint64_t tocOffset = header.Number("TocOffset"), tocSize = header.Number("TocSize");
  const std::uint64_t content =
      header.Has("ContentOffset") ? header.Number("ContentOffset") : tocOffset;
  // This caps the TOC at 64 MiB before a buffer is allocated for it.
  if (tocSize > (1u << 26)) throw std::runtime_error("TOC too large");
  const UtfTable toc(
      ReadBytes(file, static_cast<std::int64_t>(tocOffset), static_cast<std::int64_t>(tocSize)),
      "TOC ");
  // File offsets count from the earlier of the TOC and the content.
  const std::uint64_t base = std::min(tocOffset, content);
  for (std::uint64_t row = 0; row < toc.Rows; ++row) {
    ArchiveFile entry;
    const std::string& dir = toc.Text("DirName", row);
    entry.Path = (dir.empty() ? "" : dir + "/") + toc.Text("FileName", row);
    // Files other than `only` are skipped without being read.
    if (!only.empty() && entry.Path != only) continue;
    try {
      entry.Bytes = ReadBytes(file, static_cast<std::int64_t>(base + toc.Number("FileOffset", row)),
                              static_cast<std::int64_t>(toc.Number("FileSize", row)));
    } catch (const std::exception& error) {
      // A failed file keeps its path and error, and the files after it are still read.
      entry.Error = error.what();
    }
    archive.Files.push_back(std::move(entry));
  }
}

}  // namespace

Archive ReadArchive(const std::string& path, const std::string& only) {
  Archive archive;
  CriFile* file = nullptr;
  const std::int32_t opened = OpenEntry()(path.c_str(), kModeOpen, kAccessRead, &file);
  if (opened != 0) {
    archive.Error = "cannot open it (" + std::to_string(opened) + ")";
    return archive;
  }
  // When the size fails, parsing is skipped, but the file is still closed.
  if (SizeEntry()(file, &archive.Size) != 0) archive.Error = "no size";
  try {
    if (archive.Error.empty()) ReadFiles(file, only, archive);
  } catch (const std::exception& error) {
    archive.Error = error.what();
  }
  CloseEntry()(file);
  return archive;
}

std::vector<Archive> ReadArchiveOpenTwice(const std::string& path, const std::string& only) {
  std::vector<Archive> reads(3);
  CriFile *first = nullptr, *second = nullptr;
  // If the second open fails, any first handle is closed; reads[0] then carries the error, and the
  // other reads stay empty.
  if (OpenEntry()(path.c_str(), kModeOpen, kAccessRead, &first) != 0 ||
      OpenEntry()(path.c_str(), kModeOpen, kAccessRead, &second) != 0) {
    reads[0].Error = "cannot open it twice";
    if (first) CloseEntry()(first);
    return reads;
  }
  auto read = [&](CriFile* file, Archive& archive) {
    try {
      if (SizeEntry()(file, &archive.Size) != 0) throw std::runtime_error("no size");
      ReadFiles(file, only, archive);
    } catch (const std::exception& error) {
      archive.Error = error.what();
    }
  };
  // The third read uses the second handle after the first has been closed.
  read(second, reads[0]);
  read(first, reads[1]);
  CloseEntry()(first);
  read(second, reads[2]);
  CloseEntry()(second);
  return reads;
}

}  // namespace standin
