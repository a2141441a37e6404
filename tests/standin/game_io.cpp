// The stand-in's own functions and its tables. The tables are initialised data (relocated by the
// loader, never by code), so they hold the game's functions before any library of the game's
// starts. Build variants damage them as other versions of the game could.
#include "tests/standin/game_io.h"

#include <windows.h>

#include <cstring>

namespace standin {
namespace {

std::int32_t __cdecl GameOpen(const char* path, std::int32_t mode, std::int32_t access,
                              CriFile** file) {
  constexpr std::int32_t kOpen = 3, kRead = 0;
  if (!file || mode != kOpen || access != kRead) return -1;
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  *file = new CriFile{handle, 0, 0, 0};
  return 0;
}

[[maybe_unused]] std::int32_t __cdecl GameClose(CriFile* file) {
  const bool closed = CloseHandle(file->Handle);
  delete file;
  return closed ? 0 : -1;
}

std::int32_t __cdecl GameGetFileSize(CriFile* file, std::int64_t* size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(file->Handle, &value)) return -1;
  *size = file->Size = value.QuadPart;
  return 0;
}

std::int32_t __cdecl GameRead(CriFile* file, std::int64_t offset, std::int64_t size, void* buffer,
                              std::int64_t bufferSize) {
  file->Transferred = 0;
  if (size > bufferSize || size < 0 || size > 0x7FFFFFFF) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  if (!ReadFile(file->Handle, buffer, static_cast<DWORD>(size), &done, &at)) return -1;
  file->Transferred = done;
  return 0;
}

// Entries the stand-in never calls, which the game's table has as well.
void __cdecl GameOther() {}

// The game's own save, in its folder.
const char kSaveName[] = "savedata.bin";

std::int32_t __cdecl GameSaveExists() {
  return GetFileAttributesA(kSaveName) != INVALID_FILE_ATTRIBUTES;
}

std::uint8_t __stdcall GameSave(void* buffer, std::int32_t size) {
  HANDLE file = CreateFileA(kSaveName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD done = 0;
  const bool written = WriteFile(file, buffer, static_cast<DWORD>(size), &done, nullptr) &&
                       done == static_cast<DWORD>(size);
  CloseHandle(file);
  return written;
}

std::uint8_t __stdcall GameLoad(void* buffer, std::int32_t size) {
  HANDLE file = CreateFileA(kSaveName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD done = 0;
  const bool read = ReadFile(file, buffer, static_cast<DWORD>(size), &done, nullptr) &&
                    done == static_cast<DWORD>(size);
  CloseHandle(file);
  return read;
}

std::int32_t __cdecl GameSaveDelete() { return DeleteFileA(kSaveName); }

using Other = void(__cdecl*)();

// In ".data": sixteen ones, the CRI file-system table of 17 entries, 4 bytes, the read block size.
struct CriFsIoData {
  std::uint32_t Ones[16];
  Other Entry0, Entry1, Entry2;
  FsOpen Open;
  FsClose Close;
  FsGetFileSize GetFileSize;
  FsRead Read;
  Other Entries7To16[10];
  std::uint32_t Gap;
  std::uint32_t ReadBlockSize;
};
static_assert(offsetof(CriFsIoData, Open) == 64 + 12);
static_assert(offsetof(CriFsIoData, ReadBlockSize) == 64 + 72);

#if defined(STANDIN_NO_PATTERN)
#define STANDIN_LAST_ONE 2
#else
#define STANDIN_LAST_ONE 1
#endif

#if defined(STANDIN_DATA_POINTER)
extern CriFsIoData Data;
#define STANDIN_ENTRY_1 reinterpret_cast<Other>(&Data)
#else
#define STANDIN_ENTRY_1 &GameOther
#endif

#if defined(STANDIN_NO_CLOSE)
#define STANDIN_CLOSE nullptr
#else
#define STANDIN_CLOSE &GameClose
#endif

#if defined(STANDIN_OWN_BLOCK_SIZE)
#define STANDIN_BLOCK_SIZE 0x40000
#else
#define STANDIN_BLOCK_SIZE 0x100000
#endif

__attribute__((section(".data"), used))
CriFsIoData Data = {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, STANDIN_LAST_ONE},
                    &GameOther,
                    STANDIN_ENTRY_1,
                    nullptr,
                    &GameOpen,
                    STANDIN_CLOSE,
                    &GameGetFileSize,
                    &GameRead,
                    {&GameOther, nullptr, &GameOther, &GameOther, &GameOther, &GameOther,
                     &GameOther, &GameOther, &GameOther, nullptr},
                    0,
                    STANDIN_BLOCK_SIZE};

// The game's savegame table: exists, save, load, delete, then four entries left alone.
struct SavegameVmt {
  SaveExists Exists;
  SaveTransfer Save;
  SaveTransfer Load;
  SaveDelete Delete;
  Other Others[4];
};

#define STANDIN_SAVEGAME_VMT                                  \
  {                                                           \
    &GameSaveExists, &GameSave, &GameLoad, &GameSaveDelete, { \
      &GameOther, nullptr, &GameOther, nullptr                \
    }                                                         \
  }

// In ".rdata": the game's source file name, the first copy of the savegame table 120 bytes before
// it (or 112, with different bytes at 120), the second copy 196 bytes after its start.
struct SavegameData {
#if defined(STANDIN_PRIMARY_112)
  std::uint32_t Other[2];
#endif
  SavegameVmt Primary;
#if defined(STANDIN_PRIMARY_112)
  std::uint8_t Gap1[120 - 8 - sizeof(SavegameVmt)];
#else
  std::uint8_t Gap1[120 - sizeof(SavegameVmt)];
#endif
  char Source[68];
  std::uint8_t Gap2[196 - 68];
  SavegameVmt Secondary;
};
static_assert(offsetof(SavegameData, Source) == 120);
static_assert(offsetof(SavegameData, Secondary) == 120 + 196);

__attribute__((section(".rdata"), used)) alignas(16) const SavegameData Savegame = {
#if defined(STANDIN_PRIMARY_112)
    {0xDEADBEEF, 0xDEADBEEF},
#endif
    STANDIN_SAVEGAME_VMT,
    {},
    {'d',  ':', '\\', 'v', 'e', 'l',  't', 'r',  'i', 'x', '\\', 'p', 'a', 'l', 'e',  'w', 'i',
     'n',  'd', '\\', 's', 'o', 'f',  't', '\\', 'p', 'w', '\\', 's', 'o', 'u', 'r',  'c', 'e',
     '\\', 'm', 'a',  'i', 'n', '\\', 'p', 'l',  'a', 't', 'f',  'o', 'r', 'm', '\\', 'p', 'c',
     '\\', 'F', 'i',  'l', 'e', 'R',  'e', 'a',  'd', 'e', 'r',  'P', 'C', '_', 'D',  'L', 'C'},
    {},
    STANDIN_SAVEGAME_VMT};

// Reads what is in memory now: the compiler must not take the entries from the initialisers.
template <class T>
T Now(const T& entry) {
  return *const_cast<const volatile T*>(&entry);
}

}  // namespace

FsOpen OpenEntry() { return Now(Data.Open); }
FsClose CloseEntry() { return Now(Data.Close); }
FsGetFileSize SizeEntry() { return Now(Data.GetFileSize); }
FsRead ReadEntry() { return Now(Data.Read); }
std::uint32_t ReadBlockSize() { return Now(Data.ReadBlockSize); }

SaveExists ExistsEntry() { return Now(Savegame.Primary.Exists); }
SaveTransfer SaveEntry() { return Now(Savegame.Primary.Save); }
SaveTransfer LoadEntry() { return Now(Savegame.Primary.Load); }
SaveDelete DeleteEntry(bool secondCopy) {
  return Now(secondCopy ? Savegame.Secondary.Delete : Savegame.Primary.Delete);
}

}  // namespace standin
