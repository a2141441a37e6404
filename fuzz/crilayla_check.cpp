/*
 * Checks DecompressCrilayla against the input's own header. A refusal must leave the output empty
 * and give a reason. A success must yield the raw prefix plus the little-endian size stored at
 * byte 8, and must begin with the prefix stored at the header's end plus the offset at byte 12.
 * The same input must then decompress identically with exactly that much room, and fail with one
 * byte less.
 */
#include "fuzz/crilayla_check.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "redirector/cri/crilayla.h"

namespace varnlode {
namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

std::uint32_t ReadLE32(const std::uint8_t* p) {
  // Assembles the value byte by byte, so the result is the same on any host byte order.
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

void CheckCrilaylaInput(const std::uint8_t* data, std::size_t size) {
  // An archive's file announces at most 4 GiB; the check keeps to 4 MiB.
  constexpr std::size_t kRoom = 4 << 20;
  const std::span<const std::uint8_t> input(data, size);
  std::vector<std::uint8_t> out;
  std::string error;
  if (!DecompressCrilayla(input, kRoom, out, error)) {
    Expect(out.empty() && !error.empty());
    return;
  }
  Expect(size >= kCrilaylaHeaderSize);
  Expect(out.size() == kCrilaylaRawPrefix + ReadLE32(data + 8) && out.size() <= kRoom);
  Expect(std::memcmp(out.data(), data + kCrilaylaHeaderSize + ReadLE32(data + 12),
                     kCrilaylaRawPrefix) == 0);
  std::vector<std::uint8_t> again;
  Expect(DecompressCrilayla(input, out.size(), again, error) && again == out);
  // A refusal must also empty again, even though it still held the previous output.
  Expect(!DecompressCrilayla(input, out.size() - 1, again, error) && again.empty());
}

}  // namespace varnlode
