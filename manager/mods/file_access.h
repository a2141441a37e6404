#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Whether the file can be opened for reading now (it exists, is a file, and no other program
// holds it locked).
bool CanReadFile(const std::string& path);

enum class ReplaceResult {
  Done,
  CannotCreate,  // the file beside it could not be created
  CannotWrite,   // not every byte reached the disk (a full disk)
  CannotMove,    // the file could not be replaced (it is read-only, or another program holds it)
};

// Puts the bytes in the file's place: they are written to a file beside it (its name followed by
// "~"), flushed to the disk, and moved over it in one step. When a step fails the file is as it
// was, and nothing is left beside it.
ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace kestrune
