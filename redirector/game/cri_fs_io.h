#pragma once

#include <cstdint>

#include "redirector/game/game_calls.h"

namespace varnlode {

class TVarnlode;

// How the game's CRI layer opens a file, and what for. The names appear in the log.
enum TCriFsFileMode : std::int32_t {
  FILE_MODE_APPEND = 0,
  FILE_MODE_CREATE = 1,
  FILE_MODE_CREATE_NEW = 2,
  FILE_MODE_OPEN = 3,
  FILE_MODE_OPEN_OR_CREATE = 4,
  FILE_MODE_TRUNCATE = 5,
};
enum TCriFsFileAccess : std::int32_t {
  FILE_ACCESS_READ = 0,
  FILE_ACCESS_WRITE = 1,
  FILE_ACCESS_READ_WRITE = 2,
};

// The game's file object, as far as the redirector uses it: the native handle (32-bit) at offset
// 0, the file size (64-bit) at 8, the bytes the last read transferred (64-bit) at 16.
constexpr int kFileObjectHandle = 0;
constexpr int kFileObjectSize = 8;
constexpr int kFileObjectTransferred = 16;

// Entries 3 to 6 of the game's CRI file-system table; the caller removes the arguments.
using TCriFsOpen = std::int32_t(VARNLODE_CDECL*)(const char* path, std::int32_t mode,
                                                 std::int32_t access, void** file);
using TCriFsClose = std::int32_t(VARNLODE_CDECL*)(void* file);
using TCriFsGetFileSize = std::int32_t(VARNLODE_CDECL*)(void* file, std::int64_t* size);
using TCriFsRead = std::int32_t(VARNLODE_CDECL*)(void* file, std::int64_t offset, std::int64_t size,
                                                 void* buffer, std::int64_t bufferSize);

// What the replacements hand over to: the redirector and the game's own functions. Set by the
// installation before the game's code runs; at process detach the redirector is taken out. Without
// a redirector every call goes straight to the game.
struct TCriFsIoTargets {
  TVarnlode* Redirector = nullptr;
  TCriFsOpen Open = nullptr;
  TCriFsClose Close = nullptr;
  TCriFsGetFileSize GetFileSize = nullptr;
  TCriFsRead Read = nullptr;
};
void SetCriFsIoTargets(const TCriFsIoTargets& targets);

// The replacements of the entries open, close, file size and read, with the game's signatures.
// They never throw.
std::int32_t VARNLODE_CDECL CriFsOpen(const char* path, std::int32_t mode, std::int32_t access,
                                      void** file);
std::int32_t VARNLODE_CDECL CriFsClose(void* file);
std::int32_t VARNLODE_CDECL CriFsGetFileSize(void* file, std::int64_t* size);
std::int32_t VARNLODE_CDECL CriFsRead(void* file, std::int64_t offset, std::int64_t size,
                                      void* buffer, std::int64_t bufferSize);

}  // namespace varnlode
