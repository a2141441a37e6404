#include "manager/mods/file_access.h"

#include <memory>

#include "platform/file.h"

namespace kestrune {

bool CanReadFile(const std::string& path) { return platform::InputFile::Open(path) != nullptr; }

ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes) {
  const std::string beside = path + "~";
  std::unique_ptr<platform::OutputFile> out = platform::OutputFile::Create(beside);
  if (!out) return ReplaceResult::CannotCreate;
  const bool written = out->Write(bytes) && out->Flush();
  out.reset();
  if (written && platform::MoveFileOver(beside, path)) return ReplaceResult::Done;
  platform::RemoveFile(beside);
  return written ? ReplaceResult::CannotMove : ReplaceResult::CannotWrite;
}

}  // namespace kestrune
