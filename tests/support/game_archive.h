#pragma once

// A game archive for tests, with real file contents: the header sector, the TOC, then each file
// at an aligned offset, as the game's archives are laid out. Built independently of the code
// under test.

#include <string>
#include <vector>

#include "tests/support/cri_builder.h"

namespace testing_support {

struct GameFile {
  std::string Dir;  // slash-separated, empty at the root
  std::string Name;
  std::string Content;
  std::uint32_t Id = 0;
};

struct GameArchiveOptions {
  std::uint16_t Align = 2048;
  bool ConstantDirName = false;  // every file in one folder: DirName stored once for all rows
  bool Masked = false;
  std::string Comment = "stage archive";  // a header constant, which stays as it is
};

// A stand-in checksum of a file's content, stored per row in the TOC's "CRC" column.
inline std::uint32_t ContentCrc(const std::string& content) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : content) h = (h ^ c) * 16777619u;
  return h;
}

inline std::string BuildGameArchive(const std::vector<GameFile>& files,
                                    const GameArchiveOptions& options = {}) {
  const size_t align = options.Align < 2 ? 1 : options.Align;
  auto rounded = [&](size_t value) { return (value + align - 1) / align * align; };

  // The TOC's size does not depend on the offsets in it: lay it out once to learn it.
  auto toc = [&](const std::vector<size_t>& offsets) {
    UtfBuilder table("CpkTocInfo", static_cast<std::uint32_t>(files.size()));
    std::vector<UtfValue> dirs, names, sizes, at, ids, crcs;
    for (size_t i = 0; i < files.size(); ++i) {
      dirs.push_back(S(files[i].Dir));
      names.push_back(S(files[i].Name));
      sizes.push_back(N(files[i].Content.size()));
      at.push_back(N(offsets.empty() ? 0 : offsets[i] - 2048));
      ids.push_back(N(files[i].Id));
      crcs.push_back(N(ContentCrc(files[i].Content)));
    }
    if (options.ConstantDirName)
      table.Column({"DirName", 10, 0x3, S(files.empty() ? "" : files[0].Dir), {}});
    else
      table.Column({"DirName", 10, 0x5, {}, dirs});
    table.Column({"FileName", 10, 0x5, {}, names})
        .Column({"FileSize", 4, 0x5, {}, sizes})
        .Column({"ExtractSize", 4, 0x5, {}, sizes})
        .Column({"FileOffset", 6, 0x5, {}, at})
        .Column({"ID", 4, 0x5, {}, ids})
        .Column({"UserString", 10, 0x3, S("<NULL>"), {}})
        .Column({"CRC", 4, 0x5, {}, crcs});
    return table.Build();
  };
  auto header = [&](size_t tocAt, size_t tocChunk, size_t contentAt, size_t end) {
    UtfBuilder head("CpkHeader", 1);
    auto u64 = [&](const char* name, std::uint64_t v) { head.Column({name, 6, 0x5, {}, {N(v)}}); };
    auto u32 = [&](const char* name, std::uint64_t v) { head.Column({name, 4, 0x5, {}, {N(v)}}); };
    auto u16 = [&](const char* name, std::uint64_t v) { head.Column({name, 2, 0x5, {}, {N(v)}}); };
    u64("UpdateDateTime", 1);
    u64("FileSize", end);
    u64("ContentOffset", contentAt);
    u64("ContentSize", end - contentAt);
    u64("TocOffset", tocAt);
    u64("TocSize", tocChunk);
    u32("TocCrc", 0);
    u64("EtocOffset", 0);
    u64("EtocSize", 0);
    u64("ItocOffset", 0);
    u64("ItocSize", 0);
    u64("GtocOffset", 0);
    u64("GtocSize", 0);
    u64("EnabledPackedSize", 0);
    u64("EnabledDataSize", 0);
    u32("Files", files.size());
    u16("Version", 7);
    u16("Revision", 14);
    u16("Align", options.Align);
    u16("Sorted", 1);
    u32("CpkMode", 2);
    head.Column({"Tvers", 10, 0x5, {}, {S("CPKMC2.49.32, DLL3.24.00")}});
    head.Column({"Comment", 10, 0x3, S(options.Comment), {}});
    return Chunk("CPK ", head.Build(), options.Masked);
  };

  // The TOC follows the header's sector (or a header too large for it, which archives never
  // have); its size does not depend on the offsets in it.
  const size_t tocAt = std::max<size_t>(2048, (header(0, 0, 0, 0).size() + 2047) / 2048 * 2048);
  const size_t tocChunk = (16 + toc({}).size() + 31) / 32 * 32;
  const size_t contentAt = rounded(tocAt + tocChunk);
  std::vector<size_t> offsets;
  size_t pos = contentAt;
  for (const GameFile& file : files) {
    offsets.push_back(pos);
    pos = rounded(pos + std::max<size_t>(file.Content.size(), 1));
  }

  std::string data(pos, '\0');
  auto place = [&](size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
  };
  place(0, header(tocAt, tocChunk, contentAt, pos));
  place(tocAt, Chunk("TOC ", toc(offsets), options.Masked));
  for (size_t i = 0; i < files.size(); ++i)
    data.replace(offsets[i], files[i].Content.size(), files[i].Content);
  return data;
}

}  // namespace testing_support
