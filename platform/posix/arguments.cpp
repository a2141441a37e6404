/*
 * Gives the program's arguments without its own name, either from argv or as one line of text.
 */
#include "platform/arguments.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string CommandLineText() {
  // The kernel keeps the command line NUL-separated: "game\0-a\0b\0" gives "-a b"; an unreadable
  // or empty one gives empty text.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  const size_t program = text.find('\0');
  if (program == std::string::npos) return {};
  text.erase(0, program + 1);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

}  // namespace platform
