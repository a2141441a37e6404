#include "platform/console.h"

#include <cstdio>
#include <unistd.h>

namespace platform {
namespace {

// The terminal on standard output; text attributes become ANSI colour sequences on a terminal.
class PosixConsole final : public Console {
 public:
  void Open() override {
    Opened = true;
    IsTerminal = isatty(STDOUT_FILENO);
  }

  void Write(std::string_view utf8) override {
    if (!Opened) return;
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
  }

  void SetTextAttribute(std::uint8_t attribute) override {
    if (!Opened || !IsTerminal) return;
    // Console colour numbers have blue in bit 0 and red in bit 2; ANSI colours the other way round.
    auto ansi = [](int number) { return (number & 1) << 2 | (number & 2) | (number & 4) >> 2; };
    int fore = attribute & 15, back = attribute >> 4;
    std::printf("\x1b[%d;%dm", (fore & 8 ? 90 : 30) + ansi(fore),
                (back & 8 ? 100 : 40) + ansi(back));
    std::fflush(stdout);
  }

  void SetTitle(const std::string& utf8) override {
    if (!Opened || !IsTerminal) return;
    std::printf("\x1b]0;%s\x07", utf8.c_str());
    std::fflush(stdout);
  }

  void Close() override {
    if (Opened && IsTerminal) std::printf("\x1b[0m");
    Opened = false;
  }

 private:
  bool Opened = false;
  bool IsTerminal = false;
};

}  // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO); }

std::unique_ptr<Console> NewSystemConsole() { return std::make_unique<PosixConsole>(); }

}  // namespace platform
