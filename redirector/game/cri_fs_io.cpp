// The replacements of the game's CRI file functions: they tell the redirector which archives the
// game opens and closes, report the virtual archive's size and serve its reads; everything else
// goes on to the game's own functions with the same arguments.
#include "redirector/game/cri_fs_io.h"

#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/text.h"
#include "redirector/archive/varnlode.h"
#include "redirector/log/simple_logger.h"

namespace varnlode {
namespace {

TCriFsIoTargets Targets;

std::string ModeName(std::int32_t mode) {
  switch (mode) {
    case FILE_MODE_APPEND:
      return "FILE_MODE_APPEND";
    case FILE_MODE_CREATE:
      return "FILE_MODE_CREATE";
    case FILE_MODE_CREATE_NEW:
      return "FILE_MODE_CREATE_NEW";
    case FILE_MODE_OPEN:
      return "FILE_MODE_OPEN";
    case FILE_MODE_OPEN_OR_CREATE:
      return "FILE_MODE_OPEN_OR_CREATE";
    case FILE_MODE_TRUNCATE:
      return "FILE_MODE_TRUNCATE";
    default:
      return "FILE_MODE_" + std::to_string(mode);
  }
}

std::string AccessName(std::int32_t access) {
  switch (access) {
    case FILE_ACCESS_READ:
      return "FILE_ACCESS_READ";
    case FILE_ACCESS_WRITE:
      return "FILE_ACCESS_WRITE";
    case FILE_ACCESS_READ_WRITE:
      return "FILE_ACCESS_READ_WRITE";
    default:
      return "FILE_ACCESS_" + std::to_string(access);
  }
}

// The game's handle of the file, as the redirector keys archives: 32 bits, -1 for none.
std::intptr_t NativeHandle(const void* file) {
  if (!file) return platform::kInvalidFileHandle;
  std::int32_t handle;
  std::memcpy(&handle, static_cast<const char*>(file) + kFileObjectHandle, sizeof handle);
  return handle;
}

void StoreInt64(void* file, int offset, std::int64_t value) {
  std::memcpy(static_cast<char*>(file) + offset, &value, sizeof value);
}

// The game's result codes as the log shows them: their low 8 bits.
int ResultByte(std::int32_t result) { return static_cast<std::int8_t>(result); }

// The error code of the game's CRI layer.
constexpr std::int32_t kCriError = -1;

}  // namespace

void SetCriFsIoTargets(const TCriFsIoTargets& targets) { Targets = targets; }

std::int32_t VARNLODE_CDECL CriFsOpen(const char* path, std::int32_t mode, std::int32_t access,
                                      void** file) {
  TVarnlode* redirector = Targets.Redirector;
  std::string name;
  try {
    if (redirector) {
      name = platform::AnsiToUtf8(path ? path : "");
      LogFmt("<e>OPEN<!>:  \"<d>%s<!>\" <8>o=<!>%s <8>a=<!>%s", name, ModeName(mode),
             AccessName(access));
      redirector->HandleFile(name, true);
    }
  } catch (...) {
    redirector = nullptr;
  }
  const std::int32_t result = Targets.Open(path, mode, access, file);
  try {
    if (redirector) {
      const std::intptr_t handle = NativeHandle(file ? *file : nullptr);
      if (result == 0)
        redirector->SetHandle(name, handle);
      else
        redirector->ReleaseFile(name);
      LogFmt("<e>OPEN<!>:  <8>handle=<!>$%x<8>, result=<!>%d", static_cast<std::uint32_t>(handle),
             ResultByte(result));
    }
  } catch (...) {
  }
  return result;
}

std::int32_t VARNLODE_CDECL CriFsClose(void* file) {
  TVarnlode* redirector = Targets.Redirector;
  std::string name;
  const std::intptr_t handle = NativeHandle(file);
  try {
    if (redirector) name = redirector->GetFileName(handle);
  } catch (...) {
    redirector = nullptr;
  }
  const std::int32_t result = Targets.Close(file);
  try {
    if (redirector && !name.empty()) {
      if (result == 0) redirector->ReleaseFile(name, handle);
      LogFmt("<e>CLOSE<!>: \"<d>%s<!>\" <8>result=<!>%d", name, ResultByte(result));
    }
  } catch (...) {
  }
  return result;
}

std::int32_t VARNLODE_CDECL CriFsGetFileSize(void* file, std::int64_t* size) {
  try {
    if (Targets.Redirector) {
      const std::int64_t virtualSize =
          Targets.Redirector->GetCpkRecByHandle(NativeHandle(file)).VirtualSize;
      if (virtualSize > 0) {
        if (size) *size = virtualSize;
        StoreInt64(file, kFileObjectSize, virtualSize);
        return 0;
      }
    }
  } catch (...) {
  }
  // The game's table may hold no size function: a file that is not a virtual archive then gets
  // an error.
  return Targets.GetFileSize ? Targets.GetFileSize(file, size) : kCriError;
}

std::int32_t VARNLODE_CDECL CriFsRead(void* file, std::int64_t offset, std::int64_t size,
                                      void* buffer, std::int64_t bufferSize) {
  // The game's own read of a virtual archive would return the underlying archive's bytes at a
  // position of the virtual archive: other bytes than the game asked for. It gets an error then.
  bool virtualArchive = false;
  try {
    if (Targets.Redirector) {
      const TCpkFileRec record = Targets.Redirector->GetCpkRecByHandle(NativeHandle(file));
      if (!record.FileName.empty()) {
        virtualArchive = record.VirtualSize > 0;
        LogFmt(
            "<a>READ<!>:  <8>o=<!>$%.8x <8>c=<!>$%.6x <8>buf=<!>$%.8x <8>bfs=<!>$%.6x "
            "<8>file=<f>%s",
            offset, size, reinterpret_cast<std::uintptr_t>(buffer), bufferSize, record.FileName);
        std::int64_t transferred = 0;
        const bool served =
            Targets.Redirector->ServeRead(record, buffer, transferred, bufferSize, size, offset);
        StoreInt64(file, kFileObjectTransferred, transferred);
        if (served) return 0;
      }
    }
  } catch (...) {
  }
  if (!virtualArchive) return Targets.Read(file, offset, size, buffer, bufferSize);
  try {
    Log("<c>ERROR: read failed, the game gets an error");
  } catch (...) {
  }
  return kCriError;
}

}  // namespace varnlode
