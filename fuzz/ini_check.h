#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune {

// Reads and writes a key of an INI file of arbitrary bytes (the first byte chooses the section,
// the key and the value): the read must find what the rules find, the write must make of the file
// exactly what the rules make and keep every line it does not concern. Aborts when not.
void CheckIniInput(const std::uint8_t* data, std::size_t size);

}  // namespace kestrune
