#include "platform/file.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxSize) {
  HANDLE file =
      CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> result;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size) && static_cast<unsigned long long>(size.QuadPart) <= maxSize) {
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD done = 0;
    if (bytes.empty() ||
        (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
         done == bytes.size()))
      result = std::move(bytes);
  }
  CloseHandle(file);
  return result;
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path) {
  HANDLE file = CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<OutputFile>(new OutputFile(reinterpret_cast<std::intptr_t>(file)));
}

OutputFile::~OutputFile() { CloseHandle(reinterpret_cast<HANDLE>(Handle)); }

bool OutputFile::Write(std::string_view bytes) {
  DWORD done = 0;
  return WriteFile(reinterpret_cast<HANDLE>(Handle), bytes.data(), static_cast<DWORD>(bytes.size()),
                   &done, nullptr) &&
         done == bytes.size();
}

}  // namespace platform
