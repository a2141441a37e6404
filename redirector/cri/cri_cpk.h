#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "redirector/cri/cri_common.h"
#include "redirector/cri/cri_stream.h"
#include "redirector/cri/cri_utf.h"

namespace varnlode {

// The tables of a CPK archive: its header and its four kinds of directory.
enum TCriCpkTableEnum : std::uint8_t { cpkHead, cpkToc, cpkEtoc, cpkItoc, cpkGtoc };
constexpr int kCpkTableKinds = 5;

// The header chunk fills the archive's first 2048 bytes; the TOC's file offsets count from there.
constexpr std::int64_t kCpkHeaderSize = 2048;
// Each table chunk starts with its own 16-byte header (magic, flags, size).
constexpr std::int64_t kCpkChunkHeaderSize = 16;

// Finds, checks, unmasks and loads the tables of a CPK archive, and writes a table back as a
// complete archive chunk. Only tables are read, never file contents. One thread at a time.
//
// Errors follow QuietErrors (TCriObject): with it set, every failure comes back as a false result
// and nothing is thrown.
class TCriCpkAnalyzer : public TCriObject {
 public:
  // The default seed of the table masking.
  static constexpr std::uint32_t kMaskSeed = 0x655F;

  TCriCpkAnalyzer();

  // Opens the file read-only (sharing read and write), analyses it from offset 0 and closes it.
  bool AnalyzeFile(const std::string& fileName);
  // Analyses the archive that starts at the stream's position; true when its header table loaded.
  bool Analyze(TCriStream& stream);
  // The table of that kind, or nothing; the analyzer keeps it.
  TCriUtfTable* GetUtf(int kind);
  // Whether the table of that kind loaded whole (a damaged one stays in its slot as far as it
  // loaded).
  bool GetLoaded(int kind) const;
  // Whether the table of that kind was stored masked.
  bool GetMasked(int kind) const;
  void SetMasked(int kind, bool masked);
  // Frees the table of that kind.
  void FreeTable(int kind);
  // Frees every table; the start position becomes -1.
  void Clear();

  // Reads the chunk at the stream's position: checks its magic and size, unmasks it, checks its
  // checksum (unless expected is 0) and loads its table. False for an invalid chunk (the table
  // and mask flag are left alone), a wrong checksum (no table) or a table that does not load
  // (the table as far as it loaded).
  bool ReadTableChunk(TCriStream& stream, int kind, std::uint32_t expectedChecksum, bool& masked,
                      std::unique_ptr<TCriUtfTable>& table);
  // Appends the table as a chunk: 16-byte chunk header, the table (masked when asked), zero bytes
  // up to a multiple of 2048 (header) or 32 (directories). False, with nothing written, for an
  // unknown kind or no table.
  static bool WriteTableChunk(TCriMemoryStream& target, int kind, bool mask, TCriUtfTable* table);
  // The table masking; it is its own inverse. A seed of 0 selects the default seed.
  static void MaskTable(std::uint8_t* bytes, std::int64_t length, std::uint32_t seed);
  static std::uint32_t TableChecksum(int kind, const std::uint8_t* bytes, std::int64_t length);

  std::int64_t StartPosition = -1;

 protected:
  const char* ClassName() const override { return "TCriCpkAnalyzer"; }

 private:
  bool AnalyzeStream(TCriStream& stream);

  std::unique_ptr<TCriUtfTable> Tables[kCpkTableKinds];
  bool Masked[kCpkTableKinds] = {};
  bool Loaded[kCpkTableKinds] = {};
  std::uint8_t Nesting = 0;
};

}  // namespace varnlode
