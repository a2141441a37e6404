/*
 * Builds a CPK archive image in memory for tests. The Toc, Itoc, Gtoc and Etoc functions each
 * build one @UTF table, sized by the file count in CpkOptions. BuildCpk then places a fixed
 * 3008-byte content block at 2048, and each table at the next 2048-aligned offset after the one
 * before. The one-row header table holds each table's offset, its size including the 16-byte chunk
 * header, and optional checksums. Each table is stored unmasked in CpkArchive and chunked into
 * Data, masked if asked.
 */
#pragma once

// A CPK archive for tests, laid out as CRI's packer lays one out: the header sector, compressed
// file data, then TOC, ITOC (with nested tables in its data area), GTOC and, at the end, ETOC.

#include <string>

#include "tests/support/cri_builder.h"

namespace testing_support {

// Files sets the rows of the TOC, ITOC and ETOC and the header's Files value. The content block
// stays the same size whatever it is.
struct CpkOptions {
  int Files = 3;
  bool Masked = false;             // every table masked, as some packers store them
  bool Checksums = true;           // TocCrc, ItocCrc and GtocCrc filled in
  std::uint32_t EtocCrc = 0;       // the ETOC has no checksum; a non-zero value never matches
  std::uint32_t TocCrcDelta = 0;   // added to the right TOC checksum
  bool TocAtArchiveStart = false;  // TocOffset 0
};

struct CpkArchive {
  Bytes Data;
  // The tables as stored (before masking).
  Bytes Header, Toc, Itoc, Gtoc, Etoc;
};

inline Bytes TocTable(int files) {
  UtfBuilder toc("CpkTocInfo", static_cast<std::uint32_t>(files));
  std::vector<UtfValue> names, sizes, extracted, offsets, ids;
  for (int i = 0; i < files; ++i) {
    names.push_back(S("file" + std::to_string(i) + (i % 2 ? ".acb" : ".awb")));
    sizes.push_back(N(100 + i));
    // ExtractSize differs from FileSize only when i is a multiple of 3: for i 3 it is 403 against
    // 103.
    extracted.push_back(N(i % 3 ? 100 + i : 400 + i));  // some are CRILAYLA-compressed
    // Row i is listed at 2048 + 16*i (2080 for i 2). These offsets all fall inside the one shared
    // content block.
    offsets.push_back(N(2048 + 16 * i));
    ids.push_back(N(i));
  }
  // Storage 0x3 is named plus constant, 0x5 named plus per row, and 0x1 named with no value
  // written anywhere.
  toc.Column({"DirName", 10, 0x3, S("data/sound"), {}})  // the same in every row: a constant
      .Column({"FileName", 10, 0x5, {}, names})
      .Column({"FileSize", 4, 0x5, {}, sizes})
      .Column({"ExtractSize", 4, 0x5, {}, extracted})
      .Column({"FileOffset", 6, 0x5, {}, offsets})
      .Column({"ID", 4, 0x5, {}, ids})
      .Column({"UserString", 10, 0x3, S("<NULL>"), {}})
      .Column({"CRC", 4, 0x1, {}, {}});
  return toc.Build();
}

inline Bytes ItocTable(int files) {
  // The low ITOC uses 16-bit columns and is nested in the outer table's data area. DataL is a blob
  // reference to it, while FilesH 0 and the empty DataH blob leave the high part empty.
  UtfBuilder low("CpkItocL", static_cast<std::uint32_t>(files));
  std::vector<UtfValue> ids, sizes;
  for (int i = 0; i < files; ++i) ids.push_back(N(i)), sizes.push_back(N(100 + i));
  low.Column({"ID", 2, 0x5, {}, ids})
      .Column({"FileSize", 2, 0x5, {}, sizes})
      .Column({"ExtractSize", 2, 0x5, {}, sizes});
  const Bytes lowImage = low.Build();
  UtfBuilder itoc("CpkItocInfo", 1);
  const std::uint32_t at = itoc.Data(lowImage);
  itoc.Column({"FilesL", 4, 0x5, {}, {N(static_cast<std::uint64_t>(files))}})
      .Column({"FilesH", 4, 0x5, {}, {N(0)}})
      .Column({"DataL", 11, 0x5, {}, {Blob(at, static_cast<std::uint32_t>(lowImage.size()))}})
      .Column({"DataH", 11, 0x5, {}, {Blob(0, 0)}});
  return itoc.Build();
}

inline Bytes GtocTable() {
  UtfBuilder gtoc("CpkGtocInfo", 2);
  // Row 0's Child 1 links to row 1; 0xFFFFFFFF marks no link.
  gtoc.Column({"Gname", 10, 0x5, {}, {S("group0"), S("group1")}})
      .Column({"Child", 5, 0x5, {}, {N(1), N(0xFFFFFFFF)}})
      .Column({"Next", 5, 0x5, {}, {N(0xFFFFFFFF), N(0xFFFFFFFF)}});
  return gtoc.Build();
}

inline Bytes EtocTable(int files) {
  UtfBuilder etoc("CpkEtocInfo", static_cast<std::uint32_t>(files));
  std::vector<UtfValue> dates;
  // Each row gets the same base value plus its index, so every row differs.
  for (int i = 0; i < files; ++i) dates.push_back(N(0x07E6000C000C0000ull + i));
  etoc.Column({"UpdateDateTime", 6, 0x5, {}, dates})
      .Column({"LocalDir", 10, 0x3, S("data/sound"), {}});
  return etoc.Build();
}

inline size_t Align(size_t value, size_t alignment) {
  // Rounds up to a multiple: Align(5056, 2048) is 6144, and 0 stays 0.
  return (value + alignment - 1) / alignment * alignment;
}

inline CpkArchive BuildCpk(const CpkOptions& options) {
  CpkArchive archive;
  archive.Toc = TocTable(options.Files);
  archive.Itoc = ItocTable(options.Files);
  archive.Gtoc = GtocTable();
  archive.Etoc = EtocTable(options.Files);

  // Where everything goes: compressed file data right after the header sector.
  Bytes content = {'C', 'R', 'I', 'L', 'A', 'Y', 'L', 'A'};
  // Content is the 8-byte magic plus 3000 bytes, 3008 in all. That puts tocAt at Align(2048 +
  // 3008, 2048) = 6144.
  for (int i = 0; i < 3000; ++i) content.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  const size_t contentAt = 2048;
  const size_t tocAt = Align(contentAt + content.size(), 2048);
  // The 16 is the chunk header that Chunk puts before each table.
  const size_t itocAt = Align(tocAt + 16 + archive.Toc.size(), 2048);
  const size_t gtocAt = Align(itocAt + 16 + archive.Itoc.size(), 2048);
  const size_t etocAt = Align(gtocAt + 16 + archive.Gtoc.size(), 2048);
  const size_t end = etocAt + 16 + archive.Etoc.size();
  auto crc = [&](std::uint32_t seed, const Bytes& table) {
    // With Checksums off every checksum is 0, so TocCrc is then just TocCrcDelta.
    return options.Checksums ? Checksum(seed, table) : 0u;
  };

  // The header table: one row and the many columns real archives carry.
  UtfBuilder head("CpkHeader", 1);
  auto u64 = [&](const char* name, std::uint64_t v) { head.Column({name, 6, 0x5, {}, {N(v)}}); };
  auto u32 = [&](const char* name, std::uint64_t v) { head.Column({name, 4, 0x5, {}, {N(v)}}); };
  auto u16 = [&](const char* name, std::uint64_t v) { head.Column({name, 2, 0x5, {}, {N(v)}}); };
  // A named-only column stores its type but no value.
  auto zero = [&](const char* name, std::uint8_t type) { head.Column({name, type, 0x1, {}, {}}); };
  u64("UpdateDateTime", 1);
  u64("FileSize", end);
  u64("ContentOffset", contentAt);
  u64("ContentSize", content.size());
  // The TOC itself is still placed at tocAt; only the recorded offset changes.
  u64("TocOffset", options.TocAtArchiveStart ? 0 : tocAt);
  u64("TocSize", 16 + archive.Toc.size());
  u32("TocCrc", crc(0xDEADBEEF, archive.Toc) + options.TocCrcDelta);
  zero("HtocOffset", 6);
  zero("HtocSize", 6);
  u64("EtocOffset", etocAt);
  u64("EtocSize", 16 + archive.Etoc.size());
  // The EtocCrc column exists only for a non-zero option.
  if (options.EtocCrc) u32("EtocCrc", options.EtocCrc);
  u64("ItocOffset", itocAt);
  u64("ItocSize", 16 + archive.Itoc.size());
  u32("ItocCrc", crc(0xBEEFDEAD, archive.Itoc));
  u64("GtocOffset", gtocAt);
  u64("GtocSize", 16 + archive.Gtoc.size());
  u32("GtocCrc", crc(0x00BEEF00, archive.Gtoc));
  zero("HgtocOffset", 6);
  zero("HgtocSize", 6);
  u64("EnabledPackedSize", content.size());
  u64("EnabledDataSize", content.size());
  zero("TotalDataSize", 6);
  u32("Tocs", 1);
  u32("Files", static_cast<std::uint64_t>(options.Files));
  u32("Groups", 2);
  u32("Attrs", 0);
  zero("TotalFiles", 4);
  zero("Directories", 4);
  zero("Updates", 4);
  u16("Version", 7);
  u16("Revision", 14);
  u16("Align", 2048);
  u16("Sorted", 1);
  u16("EnableFileName", 1);
  zero("EID", 2);
  u32("CpkMode", 2);
  head.Column({"Tvers", 10, 0x5, {}, {S("CPKMC2.49.32, DLL3.24.00")}});
  zero("Comment", 10);
  u32("Codec", 0);
  u32("DpkItoc", 0);
  u16("EnableTocCrc", options.Checksums ? 1 : 0);
  u16("EnableFileCrc", 0);
  u32("CrcMode", 0);
  zero("CrcTable", 11);
  archive.Header = head.Build();

  Bytes& data = archive.Data;
  // Calls must come in ascending order of at. Padding only grows the buffer, so a chunk lands at
  // at only while the data is no longer than that.
  auto place = [&](size_t at, const Bytes& chunk) {
    if (data.size() < at) data.resize(at, 0);
    data.insert(data.end(), chunk.begin(), chunk.end());
  };
  place(0, Chunk("CPK ", archive.Header, options.Masked));
  // This relies on the header chunk being shorter than 2042 bytes. The six marker bytes then end
  // exactly at 2048, where the content starts.
  data.resize(2048 - 6, 0);
  data.insert(data.end(), {'(', 'c', ')', 'C', 'R', 'I'});
  place(contentAt, content);
  place(tocAt, Chunk("TOC ", archive.Toc, options.Masked));
  place(itocAt, Chunk("ITOC", archive.Itoc, options.Masked));
  place(gtocAt, Chunk("GTOC", archive.Gtoc, options.Masked));
  // After the ETOC, Data is exactly end bytes long, matching the header's FileSize.
  place(etocAt, Chunk("ETOC", archive.Etoc, options.Masked));
  return archive;
}

}  // namespace testing_support
