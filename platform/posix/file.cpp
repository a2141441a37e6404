/*
 * Implements the file calls over POSIX descriptors. Every change of the file system first asks the
 * injected faults and reports a fault as the file being in use. Failures record errno through
 * Fail, and reads open only regular files.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_faults.h"
#include "platform/posix/posix_path.h"

namespace platform {

CFile OpenCFile(const std::string& path, const char* mode) {
  return CFile(std::fopen(ToPosix(path).c_str(), mode));
}

bool MoveFileOver(const std::string& source, const std::string& target, FileError* why) {
  if (faults::MovesFail() || faults::ChangeFails()) return Fail(why, FileError::InUse());
  struct stat info;
  // rename replaces a file whatever its own permissions, so a target with no write bit is refused
  // here, as Windows refuses it.
  if (stat(ToPosix(target).c_str(), &info) == 0 && (info.st_mode & 0222) == 0)
    return Fail(why, FileError::AccessDenied());
  return std::rename(ToPosix(source).c_str(), ToPosix(target).c_str()) == 0 ||
         Fail(why, FileError::Last());
}

bool MoveFileNew(const std::string& source, const std::string& target, FileError* why) {
  if (faults::MovesFail() || faults::ChangeFails()) return Fail(why, FileError::InUse());
  // RENAME_NOREPLACE makes the move fail when the target exists, in the same call.
  return renameat2(AT_FDCWD, ToPosix(source).c_str(), AT_FDCWD, ToPosix(target).c_str(),
                   RENAME_NOREPLACE) == 0 ||
         Fail(why, FileError::Last());
}

bool RemoveFile(const std::string& path, FileError* why) {
  if (faults::ChangeFails()) return Fail(why, FileError::InUse());
  return std::remove(ToPosix(path).c_str()) == 0 || Fail(why, FileError::Last());
}

namespace {

// Opens a regular file for reading; -1 for anything else. A pipe is opened without waiting for a
// writer, and then refused: reading it could block for ever.
int OpenRegularFile(const std::string& path) {
  // O_NONBLOCK keeps open from waiting for a writer when the path is a pipe.
  int fd = open(ToPosix(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    // Clearing errno makes FileError::Last give no reason for a refused file.
    errno = 0;  // no failure of the system's: the file is not one to read
    return -1;
  }
  // Reads of the regular file then block as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxSize,
                                         FileError* why) {
  int fd = OpenRegularFile(path);
  if (fd < 0) {
    Fail(why, FileError::Last());
    return std::nullopt;
  }
  std::optional<std::string> result;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<unsigned long long>(info.st_size) <= maxSize) {
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) Fail(why, FileError::Last());
      if (n <= 0) break;  // an error, or the file became shorter meanwhile
      done += static_cast<size_t>(n);
    }
    // A short read gives nothing, never part of the file.
    if (done == bytes.size()) result = std::move(bytes);
  }
  close(fd);
  return result;
}

std::size_t ReadFileAt(std::intptr_t handle, std::int64_t offset, void* buffer, std::size_t count) {
  // A negative offset reads nothing.
  if (offset < 0) return 0;
  std::size_t total = 0;
  while (total < count) {
    // pread leaves the descriptor's position alone; short reads are continued, and end of file or
    // an error returns what was read so far.
    ssize_t n = pread(static_cast<int>(handle), static_cast<char*>(buffer) + total, count - total,
                      static_cast<off_t>(offset + static_cast<std::int64_t>(total)));
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

std::unique_ptr<InputFile> InputFile::Open(const std::string& path, bool sequential,
                                           FileError* why) {
  int fd = OpenRegularFile(path);
  if (fd < 0) {
    Fail(why, FileError::Last());
    return nullptr;
  }
  // No hint here: one read per open is over before read-ahead advice would pay for its call.
  (void)sequential;
  return std::unique_ptr<InputFile>(new InputFile(fd));
}

InputFile::~InputFile() { close(static_cast<int>(Handle)); }

std::int64_t InputFile::Size() const {
  struct stat info;
  // -1 when the size cannot be read.
  return fstat(static_cast<int>(Handle), &info) == 0 ? info.st_size : -1;
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, FileError* why) {
  // An existing file is emptied; new files get mode 0644 before the umask applies.
  int fd = open(ToPosix(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    Fail(why, FileError::Last());
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(fd));
}

OutputFile::~OutputFile() { close(static_cast<int>(Handle)); }

bool OutputFile::Write(std::string_view bytes, FileError* why) {
  // With the injected budget, fewer bytes than asked may be written: a budget of 5 for 19 bytes
  // writes 5 and reports a full disk.
  const size_t allowed = faults::WritableBytes(bytes.size());
  size_t done = 0;
  while (done < allowed) {
    ssize_t n = write(static_cast<int>(Handle), bytes.data() + done, allowed - done);
    if (n < 0) return Fail(why, FileError::Last());
    // write returning 0 stops the loop, which then reports a full disk.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  // A write that stops short has filled the disk.
  return done == bytes.size() || Fail(why, FileError::DiskFull());
}

bool OutputFile::Flush(FileError* why) {
  // fsync puts the data on the disk before a replacement moves the file.
  return fsync(static_cast<int>(Handle)) == 0 || Fail(why, FileError::Last());
}

}  // namespace platform
