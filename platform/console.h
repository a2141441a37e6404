#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The process's text console, as the console logger uses it. Calls made before Open, or on a
// console that could not be opened, do nothing.
class Console {
 public:
  virtual ~Console() = default;

  // Gives the process a console if it has none, sets its output code page to UTF-8 and takes its
  // standard output.
  virtual void Open() = 0;
  // Writes UTF-8 text to the standard output and flushes it.
  virtual void Write(std::string_view utf8) = 0;
  // Sets the text attribute: background colour number × 16 + foreground colour number.
  virtual void SetTextAttribute(std::uint8_t attribute) = 0;
  virtual void SetTitle(const std::string& utf8) = 0;
  // Frees the console that Open gave the process.
  virtual void Close() = 0;
};

// The operating system's console.
std::unique_ptr<Console> NewSystemConsole();

// Whether the process's standard error is a terminal or console (not a file or a pipe).
bool StandardErrorIsTerminal();

}  // namespace platform
