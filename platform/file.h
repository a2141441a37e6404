#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_error.h"

namespace platform {

// A file opened with C stdio, closed when its owner goes.
struct CFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using CFile = std::unique_ptr<std::FILE, CFileCloser>;
// Opens a file with C stdio (mode as for fopen, "rb" or "wb"); nothing when it cannot be opened.
CFile OpenCFile(const std::string& path, const char* mode);
// The functions below that may fail take where to put the system's reason (see file_error.h);
// nothing is put there when they work.

// Puts the file in the target's place in one step, replacing an existing target; on Windows the
// move reaches the disk before it returns. False, with both files as they were, when it cannot,
// and for a read-only target (which Windows refuses to replace, and Wine and POSIX would not).
bool MoveFileOver(const std::string& source, const std::string& target, FileError* why = nullptr);
// Moves the file to a name where nothing is, in one step; false, with both names as they were,
// when something is there already or the move cannot be made.
bool MoveFileNew(const std::string& source, const std::string& target, FileError* why = nullptr);
// Deletes a file; false when it cannot.
bool RemoveFile(const std::string& path, FileError* why = nullptr);

// Reads a whole file, opened read-only and sharing read and write with other programs. Returns
// nothing when the file does not exist, is not a regular file (a pipe, a device), cannot be read,
// or is larger than maxSize bytes.
std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxSize,
                                         FileError* why = nullptr);

// Faults that tests make happen in this process's writes, as a full disk or another program
// holding a file would cause them: once writeBudget bytes have gone through OutputFile::Write,
// every further write stops short and fails, as on a full disk (a negative budget writes without
// limit); with failMoves, MoveFileOver fails as when another program holds the file. Both are off
// until a test calls this.
void InjectFileFaults(std::int64_t writeBudget, bool failMoves);
// A fault at one step: the change that comes after `succeeding` more changes (MoveFileOver,
// RemoveFile, CreateFolders, RemoveFolder) fails, as another program holding the file would make
// it fail; the changes after it work again, or, with lasting, fail too. A negative
// count turns it off.
void InjectChangeFault(int succeeding, bool lasting = false);

// The value of a file handle that names no file.
constexpr std::intptr_t kInvalidFileHandle = -1;

// Reads up to count bytes at offset through a handle the system gave (a Windows file handle, a
// POSIX descriptor). Each read carries its own offset, so reads from other threads through the
// same handle do not disturb it. Returns how many bytes were read: fewer at the end of the file,
// 0 on error or for a negative offset.
std::size_t ReadFileAt(std::intptr_t handle, std::int64_t offset, void* buffer, std::size_t count);

// A file opened read-only, read at any offset. Other programs may read, write, rename or delete it
// meanwhile.
class InputFile {
 public:
  // Nothing when the file cannot be opened or is not a regular file (a pipe, a device). A
  // sequential file tells the system that it will be read from start to end.
  static std::unique_ptr<InputFile> Open(const std::string& path, bool sequential = false,
                                         FileError* why = nullptr);

  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The file's size in bytes; -1 when unknown.
  std::int64_t Size() const;
  // Reads up to count bytes at offset; returns how many were read (fewer at the end, 0 on error).
  std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) const {
    return ReadFileAt(Handle, offset, buffer, count);
  }
  // The system's handle, valid while this object lives.
  std::intptr_t NativeHandle() const { return Handle; }

 private:
  explicit InputFile(std::intptr_t handle) : Handle(handle) {}
  std::intptr_t Handle;
};

// A file written from its start: an existing file of that name is truncated. Every Write reaches
// the operating system at once (no buffering in the process). Other programs may read it meanwhile.
class OutputFile {
 public:
  // Nothing when the file cannot be created.
  static std::unique_ptr<OutputFile> Create(const std::string& path, FileError* why = nullptr);

  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // False when not every byte was written.
  bool Write(std::string_view bytes, FileError* why = nullptr);
  // Returns once what was written reached the disk; false when it could not.
  bool Flush(FileError* why = nullptr);

 private:
  explicit OutputFile(std::intptr_t handle) : Handle(handle) {}
  std::intptr_t Handle;
};

}  // namespace platform
