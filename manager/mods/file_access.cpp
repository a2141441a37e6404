/*
 * File helpers over the platform layer: probing readability by opening, replacing content staged
 * at the path plus "~", and appending the system's reason to failure text.
 */
#include "manager/mods/file_access.h"

#include "platform/file.h"

namespace kestrune {

bool CanReadFile(const std::string& path) { return platform::InputFile::Open(path) != nullptr; }

platform::ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes) {
  return platform::ReplaceFileContent(path, path + "~", bytes);
}

std::string WithReason(std::string text, const platform::FileError& why) {
  if (why.Failed()) text += "\n\nThe system said: " + why.Text();
  return text;
}

}  // namespace kestrune
