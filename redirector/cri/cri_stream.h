#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class InputFile;
}

namespace varnlode {

class TCriMemoryStream;

// A seekable byte stream, as the CRI table readers see it. A position may lie anywhere, even
// before the start or past the end; reads there return nothing.
class TCriStream {
 public:
  TCriStream() = default;
  TCriStream(const TCriStream&) = delete;
  TCriStream& operator=(const TCriStream&) = delete;
  virtual ~TCriStream() = default;

  virtual std::int64_t Size() const = 0;
  std::int64_t Position() const { return Pos; }
  void Seek(std::int64_t position) { Pos = position; }
  // Reads up to count bytes at the position and moves past them; returns how many were read.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Reads exactly count bytes, or returns false (the position then is unspecified).
  bool ReadExact(void* buffer, std::size_t count) { return Read(buffer, count) == count; }
  // Bytes between the position and the end (0 when the position is past the end or negative).
  std::int64_t Remaining() const;
  // This stream as a memory stream, or nothing.
  virtual TCriMemoryStream* AsMemoryStream() { return nullptr; }

 protected:
  std::int64_t Pos = 0;
};

// Bytes held in memory; writing overwrites at the position and grows the stream.
class TCriMemoryStream final : public TCriStream {
 public:
  TCriMemoryStream() = default;
  explicit TCriMemoryStream(std::vector<std::uint8_t> bytes) : Bytes(std::move(bytes)) {}

  std::int64_t Size() const override { return static_cast<std::int64_t>(Bytes.size()); }
  std::size_t Read(void* buffer, std::size_t count) override;
  TCriMemoryStream* AsMemoryStream() override { return this; }
  // Writes at the position (which must not be negative), growing the stream as needed.
  void Write(const void* buffer, std::size_t count);
  // A copy with the same bytes and position.
  std::unique_ptr<TCriMemoryStream> Clone() const;

  std::vector<std::uint8_t> Bytes;
};

// A file opened read-only, sharing read and write with other programs.
class TCriFileStream final : public TCriStream {
 public:
  // Nothing when the file cannot be opened.
  static std::unique_ptr<TCriFileStream> Open(const std::string& fileName);
  ~TCriFileStream() override;

  std::int64_t Size() const override;
  std::size_t Read(void* buffer, std::size_t count) override;

 private:
  explicit TCriFileStream(std::unique_ptr<platform::InputFile> file);
  std::unique_ptr<platform::InputFile> File;
};

}  // namespace varnlode
