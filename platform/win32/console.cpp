#include "platform/console.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

class Win32Console final : public Console {
 public:
  void Open() override {
    // Fails harmlessly when the process already has a console; its output is used then.
    AllocConsole();
    SetConsoleOutputCP(CP_UTF8);
    Output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (Output == INVALID_HANDLE_VALUE) Output = nullptr;
  }

  void Write(std::string_view utf8) override {
    if (!Output) return;
    // Bytes in the output code page (UTF-8). WriteFile leaves nothing buffered in the process, and
    // also serves an output that is a pipe.
    DWORD done = 0;
    WriteFile(Output, utf8.data(), static_cast<DWORD>(utf8.size()), &done, nullptr);
  }

  void SetTextAttribute(std::uint8_t attribute) override {
    if (Output) SetConsoleTextAttribute(Output, attribute);
  }

  void SetTitle(const std::string& utf8) override { SetConsoleTitleW(win32::Widen(utf8).c_str()); }

  void Close() override {
    if (!Output) return;
    Output = nullptr;
    FreeConsole();
  }

 private:
  HANDLE Output = nullptr;
};

}  // namespace

bool StandardErrorIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::unique_ptr<Console> NewSystemConsole() { return std::make_unique<Win32Console>(); }

}  // namespace platform
