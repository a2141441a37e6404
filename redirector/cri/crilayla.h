#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnlode {

// CRILAYLA, the compression of files in CRI archives. A compressed file is a 16-byte header
// ("CRILAYLA", the size of the compressed part once expanded, and where its first 256 bytes are
// stored: both 32-bit little-endian), the compressed stream, then those 256 bytes stored as they
// are. The stream is read backwards, from its last byte, one bit at a time from each byte's top,
// and fills the expanded part from its end: a 0 bit and 8 bits are a byte; a 1 bit, a 13-bit
// distance (plus 3) back towards the end and a length (3, plus fields of 2, 3, 5 and 8 bits that
// go on while a field is all ones, then 8-bit fields while they are 255) copy earlier output.

constexpr std::size_t kCrilaylaHeaderSize = 16;
// The bytes at the start of the expanded file that are stored as they are.
constexpr std::size_t kCrilaylaRawPrefix = 0x100;

// Whether the bytes start as a CRILAYLA file.
bool IsCrilayla(std::span<const std::uint8_t> data);
// Expands a CRILAYLA file into out. False, with out empty and the reason in error, when the
// header is damaged, the file would expand to more than maxSize bytes, or the stream runs out or
// points outside what was expanded. Never reads or writes out of bounds; takes time in proportion
// to the sizes.
bool DecompressCrilayla(std::span<const std::uint8_t> data, std::size_t maxSize,
                        std::vector<std::uint8_t>& out, std::string& error);

}  // namespace varnlode
