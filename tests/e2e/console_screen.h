#pragma once

#include <optional>
#include <string>
#include <vector>

namespace e2e {

// What another process's console shows: its title and its rows up to the cursor, each row as its
// text (trailing blanks dropped) with "{XX}" wherever the text attribute changes (and at the
// start).
struct ConsoleScreen {
  std::string Title;
  std::vector<std::string> Rows;
};

// Attaches to the console of a running process and reads it; nothing when that is not possible.
// The calling process must not need a console of its own meanwhile.
std::optional<ConsoleScreen> ReadProcessConsole(unsigned long processId);

}  // namespace e2e
