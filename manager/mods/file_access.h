#pragma once

#include <string>
#include <string_view>

#include "platform/file_replacement.h"

namespace kestrune {

// Whether the file can be opened for reading now (it exists, is a file, and no other program
// holds it locked).
bool CanReadFile(const std::string& path);

// Puts the bytes in the file's place: they are written to a file beside it (its name followed by
// "~"), flushed to the disk, and moved over it in one step. When a step fails the file is as it
// was, nothing is left beside it, and the result says which step failed and why.
platform::ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes);

// The text of a message about a failure, followed by the system's reason when there is one.
std::string WithReason(std::string text, const platform::FileError& why);

}  // namespace kestrune
