#pragma once

// The stand-in's CRI layer: reads an archive as Veltrix does, through the file-system table as
// it is in memory (so replaced entries take effect): open, size, then the header and the TOC and
// the files, each in reads of the block size.

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct ArchiveFile {
  std::string Path;  // slash-separated, as the TOC names it
  std::string Bytes;
  std::string Error;  // why its bytes could not be read
};

struct Archive {
  std::int64_t Size = 0;  // as the size entry reports it
  std::vector<ArchiveFile> Files;
  std::string Error;  // why the archive could not be read
};

// Reads the archive at path (as the game names it); only the file `only` when it is not empty.
Archive ReadArchive(const std::string& path, const std::string& only);
// Opens the archive twice before closing it, as the game may, and reads the file `only` through
// the second handle, through the first, and through the second again once the first is closed.
std::vector<Archive> ReadArchiveOpenTwice(const std::string& path, const std::string& only);

}  // namespace standin
