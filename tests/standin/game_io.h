#pragma once

// The stand-in game's own file and savegame functions, and the tables through which its CRI layer
// and its savegame code call them, laid out in its image as Veltrix lays them out.

#include <cstdint>

namespace standin {

// The file object of the game's CRI layer.
struct CriFile {
  void* Handle;  // the system's handle, at offset 0
  std::uint32_t Unused;
  std::int64_t Size;         // at 8
  std::int64_t Transferred;  // at 16: the bytes the last read transferred
};
static_assert(sizeof(void*) == 4, "the stand-in is a 32-bit program");

using FsOpen = std::int32_t(__cdecl*)(const char* path, std::int32_t mode, std::int32_t access,
                                      CriFile** file);
using FsClose = std::int32_t(__cdecl*)(CriFile* file);
using FsGetFileSize = std::int32_t(__cdecl*)(CriFile* file, std::int64_t* size);
using FsRead = std::int32_t(__cdecl*)(CriFile* file, std::int64_t offset, std::int64_t size,
                                      void* buffer, std::int64_t bufferSize);
using SaveExists = std::int32_t(__cdecl*)();
using SaveTransfer = std::uint8_t(__stdcall*)(void* buffer, std::int32_t size);
using SaveDelete = std::int32_t(__cdecl*)();

// The entries as they are in memory now: whoever replaced them is called.
FsOpen OpenEntry();
FsClose CloseEntry();
FsGetFileSize SizeEntry();
FsRead ReadEntry();
// The size of the blocks the CRI layer reads, as it is in memory now.
std::uint32_t ReadBlockSize();

// The savegame table the game calls through (the first copy), and its second copy.
SaveExists ExistsEntry();
SaveTransfer SaveEntry();
SaveTransfer LoadEntry();
SaveDelete DeleteEntry(bool secondCopy);

}  // namespace standin
