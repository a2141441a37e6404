/*
 * Wraps the Win32 wide-character file calls for UTF-8 paths, widening each path with win32::Widen
 * and passing any failure to Fail with the optional why pointer. Moves, removals and writes first
 * consult faults::, which can make them report an error without touching the disk. Reads open
 * through OpenDiskFile, which refuses anything but a disk file. InputFile and OutputFile keep the
 * HANDLE as an intptr_t and close it in their destructors; ReadFileAt reads from such a handle at
 * an explicit offset.
 */
#include "platform/file.h"

#include <windows.h>

#include <algorithm>

#include "platform/file_faults.h"
#include "platform/win32/wide.h"

namespace platform {

CFile OpenCFile(const std::string& path, const char* mode) {
  // _wfopen takes UTF-16 for both path and mode, so names outside the ANSI code page arrive whole.
  return CFile(_wfopen(win32::Widen(path).c_str(), win32::Widen(mode).c_str()));
}

bool MoveFileOver(const std::string& source, const std::string& target, FileError* why) {
  // Either fault switch makes the move report a sharing violation before the disk is touched.
  if (faults::MovesFail() || faults::ChangeFails()) return Fail(why, FileError::InUse());
  const DWORD attributes = GetFileAttributesW(win32::Widen(target).c_str());
  // An existing read-only target is refused; a missing target gives INVALID_FILE_ATTRIBUTES and
  // the move goes ahead.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return Fail(why, FileError::AccessDenied());
  // WRITE_THROUGH returns only once the move has reached the disk; Fail runs only when MoveFileExW
  // returns zero.
  return MoveFileExW(win32::Widen(source).c_str(), win32::Widen(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
         Fail(why, FileError::Last());
}

bool MoveFileNew(const std::string& source, const std::string& target, FileError* why) {
  if (faults::MovesFail() || faults::ChangeFails()) return Fail(why, FileError::InUse());
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
  return MoveFileExW(win32::Widen(source).c_str(), win32::Widen(target).c_str(),
                     MOVEFILE_WRITE_THROUGH) ||
         Fail(why, FileError::Last());
}

bool RemoveFile(const std::string& path, FileError* why) {
  if (faults::ChangeFails()) return Fail(why, FileError::InUse());
  return DeleteFileW(win32::Widen(path).c_str()) || Fail(why, FileError::Last());
}

namespace {

// Opens a file on disk for reading; INVALID_HANDLE_VALUE for anything else. A pipe, the console
// or another device ("CON" in any folder) is refused: reading it could block for ever.
HANDLE OpenDiskFile(const std::string& path, DWORD share, DWORD flags) {
  HANDLE file = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            flags, nullptr);
  // Checked after the open succeeds, since a device name opens under any folder; the cleared last
  // error gives the caller's FileError::Last() code 0, whose Text() is empty.
  if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    SetLastError(ERROR_SUCCESS);  // no failure of the system's: the file is not one to read
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxSize,
                                         FileError* why) {
  HANDLE file = OpenDiskFile(path, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) {
    Fail(why, FileError::Last());
    return std::nullopt;
  }
  std::optional<std::string> result;
  LARGE_INTEGER size;
  // A failed size query or a size above maxSize yields nullopt without a FileError, e.g. a 2 MiB
  // file with maxSize 1 MiB.
  if (GetFileSizeEx(file, &size) && static_cast<unsigned long long>(size.QuadPart) <= maxSize) {
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD done = 0;
    // An empty file skips ReadFile and yields an empty string, not nullopt.
    if (bytes.empty())
      result = std::move(bytes);
    else if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr))
      Fail(why, FileError::Last());
    else if (done == bytes.size())
      result = std::move(bytes);
    // else: the file became shorter meanwhile, which is no failure of the system's
  }
  CloseHandle(file);
  return result;
}

std::size_t ReadFileAt(std::intptr_t handle, std::int64_t offset, void* buffer, std::size_t count) {
  if (offset < 0) return 0;
  std::size_t total = 0;
  while (total < count) {
    // One call reads at most 1 GiB; the offset goes in the OVERLAPPED.
    OVERLAPPED at{};
    // Example: offset 0x100000000 plus total 0x10 gives Offset 0x10 and OffsetHigh 1.
    std::uint64_t position = static_cast<std::uint64_t>(offset) + total;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - total, 1u << 30));
    DWORD done = 0;
    // A failed call or a read of zero bytes ends the loop, so the total returned may fall short of
    // count.
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), static_cast<char*>(buffer) + total, chunk,
                  &done, &at) ||
        done == 0)
      break;
    total += done;
  }
  return total;
}

std::unique_ptr<InputFile> InputFile::Open(const std::string& path, bool sequential,
                                           FileError* why) {
  // Delete sharing lets others rename or delete the file while this handle stays open.
  HANDLE file = OpenDiskFile(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             sequential ? FILE_FLAG_SEQUENTIAL_SCAN : FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) {
    Fail(why, FileError::Last());
    return nullptr;
  }
  return std::unique_ptr<InputFile>(new InputFile(reinterpret_cast<std::intptr_t>(file)));
}

InputFile::~InputFile() { CloseHandle(reinterpret_cast<HANDLE>(Handle)); }

std::int64_t InputFile::Size() const {
  LARGE_INTEGER size;
  return GetFileSizeEx(reinterpret_cast<HANDLE>(Handle), &size) ? size.QuadPart : -1;
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, FileError* why) {
  // CREATE_ALWAYS empties an existing file; others may only read it meanwhile.
  HANDLE file = CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Fail(why, FileError::Last());
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(reinterpret_cast<std::intptr_t>(file)));
}

OutputFile::~OutputFile() { CloseHandle(reinterpret_cast<HANDLE>(Handle)); }

bool OutputFile::Write(std::string_view bytes, FileError* why) {
  // Only the count faults::WritableBytes allows is written, but done is checked against the full
  // size, so any cut shows as DiskFull.
  const std::size_t allowed = faults::WritableBytes(bytes.size());
  DWORD done = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(Handle), bytes.data(), static_cast<DWORD>(allowed), &done,
                 nullptr))
    return Fail(why, FileError::Last());
  // A write that stops short has filled the disk.
  return done == bytes.size() || Fail(why, FileError::DiskFull());
}

bool OutputFile::Flush(FileError* why) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(Handle)) || Fail(why, FileError::Last());
}

}  // namespace platform
