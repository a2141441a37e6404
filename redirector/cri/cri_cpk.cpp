/*
 * Reads the table chunks of a CPK archive: first the header chunk at the archive's start, then
 * each directory chunk at the offset, size and checksum that the header table lists for it. Each
 * chunk is a 16-byte chunk header followed by a table that may be XOR-masked and may carry a
 * checksum. ReadTableChunk unmasks and checks these bytes before handing them to TCriUtfTable, and
 * WriteTableChunk builds the same layout back with padding. The analyzer owns one table slot per
 * kind, with its masked and loaded flags, and AnalyzeStream clears the tables before each run.
 */
#include "redirector/cri/cri_cpk.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace varnlode {
namespace {

// Per-kind constants, indexed by TCriCpkTableEnum. The header row's prefix is empty and it has no
// checksum seed.
struct TableKind {
  char Magic[5];
  const char* Name;    // in messages
  const char* Prefix;  // of the header's columns for this kind
  std::uint32_t Seed;  // of the checksum; 0: no checksum
};

constexpr TableKind kKinds[kCpkTableKinds] = {
    {"CPK ", "CPK", "", 0},
    {"TOC ", "TOC", "Toc", 0xDEADBEEF},
    {"ETOC", "ETOC", "Etoc", 0},
    {"ITOC", "ITOC", "Itoc", 0xBEEFDEAD},
    {"GTOC", "GTOC", "Gtoc", 0x00BEEF00},
};
// Multiplier that advances the mask after each byte in MaskTable.
constexpr std::uint32_t kMaskFactor = 0x4115;

// Little-endian read, used for the size field at offset 8 of the chunk header.
std::uint32_t ReadLE32(const std::uint8_t* p) {
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

TCriCpkAnalyzer::TCriCpkAnalyzer() { Clear(); }

bool TCriCpkAnalyzer::GetLoaded(int kind) const {
  return kind >= 0 && kind < kCpkTableKinds && Tables[kind] && Loaded[kind];
}

void TCriCpkAnalyzer::FreeTable(int kind) {
  if (kind >= 0 && kind < kCpkTableKinds) Tables[kind].reset();
}

void TCriCpkAnalyzer::Clear() {
  for (auto& table : Tables) table.reset();
  for (bool& loaded : Loaded) loaded = false;
  StartPosition = -1;
}

TCriUtfTable* TCriCpkAnalyzer::GetUtf(int kind) {
  if (kind < 0 || kind >= kCpkTableKinds) {
    ReportError("Argument out of range");
    return nullptr;
  }
  return Tables[kind].get();
}

bool TCriCpkAnalyzer::GetMasked(int kind) const {
  return kind >= 0 && kind < kCpkTableKinds && Masked[kind];
}

void TCriCpkAnalyzer::SetMasked(int kind, bool masked) {
  if (kind >= 0 && kind < kCpkTableKinds) Masked[kind] = masked;
}

bool TCriCpkAnalyzer::AnalyzeFile(const std::string& fileName) {
  bool result = false;
  if (std::unique_ptr<TCriFileStream> file = TCriFileStream::Open(fileName)) {
    // Nesting tells Analyze that it runs inside AnalyzeFile, so only the file-level message is
    // reported; the counter is restored on every exit, including a throw.
    ++Nesting;
    try {
      result = Analyze(*file);
    } catch (...) {
      --Nesting;
      throw;
    }
    --Nesting;
  }
  // A file that does not open also ends here, with the same message.
  if (!result) ReportError("Not a valid CPK file");
  return result;
}

bool TCriCpkAnalyzer::Analyze(TCriStream& stream) {
  if (stream.Remaining() < kCpkHeaderSize) {
    ReportError("Not enough data in stream");
    return false;
  }
  bool result;
  try {
    // An allocation failure, such as one caused by a huge size field, is treated as an invalid
    // archive, with every table freed.
    result = AnalyzeStream(stream);
  } catch (const std::bad_alloc&) {
    Clear();
    result = false;
  }
  // Inside AnalyzeFile this stream-level message is skipped, so the caller reports its own
  // instead.
  if (!result && Nesting == 0) ReportError("Not a valid CPK stream");
  return result;
}

bool TCriCpkAnalyzer::AnalyzeStream(TCriStream& stream) {
  Clear();
  StartPosition = stream.Position();
  // A kind whose header columns are missing keeps the previous kind's values; the size is
  // spent by each read, so nothing is read twice.
  std::int64_t position = 0, size = 0;
  std::uint32_t checksum = 0;
  bool headerLoaded = false;
  for (int kind = cpkHead; kind < kCpkTableKinds; ++kind) {
    if (kind == cpkHead) {
      position = StartPosition;
      size = kCpkHeaderSize;
      checksum = 0;
    } else if (TCriUtfTable* head = Tables[cpkHead].get()) {
      std::string prefix = kKinds[kind].Prefix;
      // Unsigned sum: an offset past 2^63 gives a negative position, which is not read.
      position =
          static_cast<std::int64_t>(static_cast<std::uint64_t>(StartPosition) +
                                    head->GetDataUint64(head->FindColumn(prefix + "Offset"), 0));
      size = static_cast<std::int64_t>(head->GetDataUint64(head->FindColumn(prefix + "Size"), 0));
      checksum = head->GetDataUint32(head->FindColumn(prefix + "Crc"), 0);
    }
    if (position >= 0 && size > 0) {
      stream.Seek(position);
      // Loaded says whether the table loaded whole; the table itself stays in its slot even when
      // it failed part way.
      Loaded[kind] = ReadTableChunk(stream, kind, checksum, Masked[kind], Tables[kind]);
      if (kind == cpkHead) headerLoaded = Loaded[kind];
      size = 0;
    }
  }
  // A header chunk whose table does not load stays in its slot, but the archive is not valid:
  // nothing in it can be found.
  return headerLoaded;
}

bool TCriCpkAnalyzer::ReadTableChunk(TCriStream& stream, int kind, std::uint32_t expectedChecksum,
                                     bool& masked, std::unique_ptr<TCriUtfTable>& table) {
  if (kind < 0 || kind >= kCpkTableKinds) return false;
  std::uint8_t header[kCpkChunkHeaderSize];
  if (!stream.ReadExact(header, kCpkChunkHeaderSize)) return false;
  const std::uint32_t tableSize = ReadLE32(header + 8);
  // The header chunk must have room for its full 2048-byte area, so even a short header table
  // needs 2032 bytes after the chunk header.
  const std::int64_t required =
      kind == cpkHead ? std::max<std::int64_t>(kCpkHeaderSize - kCpkChunkHeaderSize, tableSize)
                      : tableSize;
  if (stream.Remaining() < required || std::memcmp(header, kKinds[kind].Magic, 4) != 0)
    return false;

  // From here the slot is replaced, so an earlier table of this kind is freed even if the read
  // then fails.
  masked = false;
  table.reset();
  const std::int64_t tableStart = stream.Position();
  TCriMemoryStream buffer;
  buffer.Bytes.resize(tableSize);
  if (!stream.ReadExact(buffer.Bytes.data(), tableSize)) return false;
  // A zero in byte 4 of the chunk header marks a masked table; WriteTableChunk writes 0x00 or 0xFF
  // there.
  if (header[4] == 0) {
    masked = true;
    MaskTable(buffer.Bytes.data(), tableSize, 0);
  }
  // The checksum is taken over the unmasked bytes, and a mismatch leaves the slot empty.
  if (expectedChecksum != 0 &&
      TableChecksum(kind, buffer.Bytes.data(), tableSize) != expectedChecksum)
    return false;
  table = std::make_unique<TCriUtfTable>();
  table->QuietErrors = true;
  bool loaded = table->LoadFromStream(buffer);
  // Position records where the table starts in the stream, just after the chunk header.
  table->Position = tableStart;
  return loaded;
}

bool TCriCpkAnalyzer::WriteTableChunk(TCriMemoryStream& target, int kind, bool mask,
                                      TCriUtfTable* table) {
  if (kind < 0 || kind >= kCpkTableKinds || table == nullptr) return false;
  TCriMemoryStream chunk;
  chunk.Bytes.assign(kCpkChunkHeaderSize, 0);
  // Room is left for the chunk header so the table is saved after it; the header is filled in once
  // the table's size is known.
  chunk.Seek(kCpkChunkHeaderSize);
  bool result = table->SaveToStream(chunk);
  const auto tableSize = static_cast<std::uint32_t>(chunk.Bytes.size() - kCpkChunkHeaderSize);
  std::uint8_t* header = chunk.Bytes.data();
  std::memcpy(header, kKinds[kind].Magic, 4);
  header[4] = mask ? 0x00 : 0xFF;
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<std::uint8_t>(tableSize >> (8 * i));
  // Only the table bytes are masked; the chunk header stays plain.
  if (mask) MaskTable(header + kCpkChunkHeaderSize, tableSize, 0);
  const size_t alignment = kind == cpkHead ? kCpkHeaderSize : 32;
  // Rounds up with zero bytes. For example, 16 header bytes plus 100 table bytes make 116, which
  // is padded to 128; a header chunk becomes 2048 bytes unless it is already longer.
  chunk.Bytes.resize((chunk.Bytes.size() + alignment - 1) / alignment * alignment, 0);
  target.Write(chunk.Bytes.data(), chunk.Bytes.size());
  return result;
}

void TCriCpkAnalyzer::MaskTable(std::uint8_t* bytes, std::int64_t length, std::uint32_t seed) {
  // Each byte is XORed with the mask's low 8 bits, then the mask is multiplied by kMaskFactor
  // modulo 2^32. Running this twice with the same seed restores the bytes.
  std::uint32_t mask = seed == 0 ? kMaskSeed : seed;
  for (std::int64_t i = 0; i < length; ++i) {
    bytes[i] ^= static_cast<std::uint8_t>(mask);
    mask *= kMaskFactor;
  }
}

std::uint32_t TCriCpkAnalyzer::TableChecksum(int kind, const std::uint8_t* bytes,
                                             std::int64_t length) {
  if (kind < 0 || kind >= kCpkTableKinds || kKinds[kind].Seed == 0 || length <= 0) return 0;
  std::uint32_t h = kKinds[kind].Seed;
  for (std::int64_t i = 0; i < length; ++i) h = h * 769 + bytes[i];
  // A sum of 0 becomes 1 before the complement, so the result is never all ones. Unseeded kinds,
  // unknown kinds and empty tables give 0.
  return ~(h == 0 ? 1u : h);
}

}  // namespace varnlode
