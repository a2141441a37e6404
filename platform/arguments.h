#pragma once

#include <string>
#include <vector>

namespace platform {

// The program's command-line arguments after its own name, as UTF-8 (main's arguments are in the
// ANSI code page on Windows).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The command line's text after the program's name and the blanks that follow it, as typed (on
// POSIX, the arguments joined by blanks).
std::string CommandLineText();

}  // namespace platform
