#include "redirector/cri/crilayla.h"

#include <cstring>

namespace varnlode {
namespace {

std::uint32_t ReadLE32(const std::uint8_t* p) {
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The compressed stream, read backwards from its last byte, each byte from its top bit.
class TBackwardBits {
 public:
  explicit TBackwardBits(std::span<const std::uint8_t> stream) : Stream(stream) {
    Next = Stream.size();
  }

  // The next count bits (at most 16), the first read the highest; false when the stream has
  // run out.
  bool Read(int count, std::uint32_t& value) {
    value = 0;
    while (count > 0) {
      if (BitsLeft == 0) {
        if (Next == 0) return false;
        Pool = Stream[--Next];
        BitsLeft = 8;
      }
      const int take = count < BitsLeft ? count : BitsLeft;
      value = value << take | ((Pool >> (BitsLeft - take)) & ((1u << take) - 1));
      BitsLeft -= take;
      count -= take;
    }
    return true;
  }

 private:
  std::span<const std::uint8_t> Stream;
  std::size_t Next;
  std::uint32_t Pool = 0;
  int BitsLeft = 0;
};

// The length of a copy, 3 and more: fields of 2, 3, 5 and 8 bits added while each is all ones,
// then 8-bit fields while they are 255.
bool ReadCopyLength(TBackwardBits& bits, std::size_t& length) {
  length = 3;
  std::uint32_t field = 0;
  for (int width : {2, 3, 5, 8}) {
    if (!bits.Read(width, field)) return false;
    length += field;
    if (field != (1u << width) - 1) return true;
  }
  do {
    if (!bits.Read(8, field)) return false;
    length += field;
  } while (field == 255);
  return true;
}

}  // namespace

bool IsCrilayla(std::span<const std::uint8_t> data) {
  return data.size() >= 8 && std::memcmp(data.data(), "CRILAYLA", 8) == 0;
}

bool DecompressCrilayla(std::span<const std::uint8_t> data, std::size_t maxSize,
                        std::vector<std::uint8_t>& out, std::string& error) {
  out.clear();
  auto fail = [&](const char* reason) {
    out.clear();
    error = reason;
    return false;
  };
  if (!IsCrilayla(data) || data.size() < kCrilaylaHeaderSize)
    return fail("not CRILAYLA-compressed");
  const std::uint64_t expanded = ReadLE32(data.data() + 8);
  const std::uint64_t rawAt = kCrilaylaHeaderSize + std::uint64_t{ReadLE32(data.data() + 12)};
  if (rawAt + kCrilaylaRawPrefix > data.size())
    return fail("its stored first 256 bytes lie past its end");
  if (kCrilaylaRawPrefix + expanded > maxSize)
    return fail("it expands to more than its announced size");

  out.resize(kCrilaylaRawPrefix + expanded);
  std::memcpy(out.data(), data.data() + rawAt, kCrilaylaRawPrefix);
  TBackwardBits bits(data.subspan(kCrilaylaHeaderSize, rawAt - kCrilaylaHeaderSize));
  // The expanded part fills from its end down to the stored bytes: `left` bytes are still to come,
  // the next at out[kCrilaylaRawPrefix + left - 1].
  std::size_t left = expanded;
  while (left > 0) {
    std::uint32_t flag = 0, value = 0;
    if (!bits.Read(1, flag)) return fail("the compressed stream ends early");
    const std::size_t at = kCrilaylaRawPrefix + left - 1;
    if (flag == 0) {
      if (!bits.Read(8, value)) return fail("the compressed stream ends early");
      out[at] = static_cast<std::uint8_t>(value);
      --left;
      continue;
    }
    std::size_t length = 0;
    if (!bits.Read(13, value) || !ReadCopyLength(bits, length))
      return fail("the compressed stream ends early");
    const std::size_t from = at + value + 3;
    if (from >= out.size()) return fail("a copy reaches past the end of what was expanded");
    if (length > left) return fail("a copy runs past the start of the file");
    // Byte by byte: a copy may repeat what it has just written.
    for (std::size_t i = 0; i < length; ++i) out[at - i] = out[from - i];
    left -= length;
  }
  return true;
}

}  // namespace varnlode
