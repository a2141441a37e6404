/*
 * Provides a seekable byte stream whose position may lie anywhere, with two sources behind it:
 * bytes held in a vector, or a read-only file read at the position. Reads copy whatever lies
 * between the position and the end and advance by that count. Only the memory stream writes.
 */
#include "redirector/cri/cri_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"

namespace varnlode {

std::int64_t TCriStream::Remaining() const {
  std::int64_t size = Size();
  // A negative or past-end position leaves nothing: with size 10, position 4 gives 6 and position
  // 12 gives 0.
  return Pos < 0 || Pos >= size ? 0 : size - Pos;
}

std::size_t TCriMemoryStream::Read(void* buffer, std::size_t count) {
  auto n = static_cast<std::size_t>(
      std::min<std::int64_t>(Remaining(), static_cast<std::int64_t>(count)));
  // When n is 0 the position may be past the vector, so the copy is skipped.
  if (n > 0) std::memcpy(buffer, Bytes.data() + Pos, n);
  Pos += static_cast<std::int64_t>(n);
  return n;
}

void TCriMemoryStream::Write(const void* buffer, std::size_t count) {
  if (Pos < 0 || count == 0) return;
  auto end = static_cast<std::size_t>(Pos) + count;
  // A write past the end zero-fills the gap: size 4, position 6, count 2 grows to 8 with bytes 4
  // and 5 zero.
  if (end > Bytes.size()) Bytes.resize(end);
  std::memcpy(Bytes.data() + Pos, buffer, count);
  Pos = static_cast<std::int64_t>(end);
}

std::unique_ptr<TCriMemoryStream> TCriMemoryStream::Clone() const {
  auto copy = std::make_unique<TCriMemoryStream>(Bytes);
  // The copy starts at the same position, even one that is out of range.
  copy->Seek(Pos);
  return copy;
}

std::unique_ptr<TCriFileStream> TCriFileStream::Open(const std::string& fileName) {
  std::unique_ptr<platform::InputFile> file = platform::InputFile::Open(fileName);
  if (!file) return nullptr;
  return std::unique_ptr<TCriFileStream>(new TCriFileStream(std::move(file)));
}

TCriFileStream::TCriFileStream(std::unique_ptr<platform::InputFile> file) : File(std::move(file)) {}

TCriFileStream::~TCriFileStream() = default;

std::int64_t TCriFileStream::Size() const { return File->Size(); }

std::size_t TCriFileStream::Read(void* buffer, std::size_t count) {
  if (Pos < 0) return 0;
  std::size_t n = File->ReadAt(Pos, buffer, count);
  Pos += static_cast<std::int64_t>(n);
  return n;
}

}  // namespace varnlode
