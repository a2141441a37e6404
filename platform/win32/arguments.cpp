#include "platform/arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/wide.h"

namespace platform {

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::string CommandLineText() {
  const wchar_t* text = GetCommandLineW();
  // The program's name: quoted up to the next quote, or up to the first blank.
  if (*text == L'"') {
    for (++text; *text && *text != L'"'; ++text) {
    }
    if (*text) ++text;
  } else {
    while (*text > L' ') ++text;
  }
  while (*text && *text <= L' ') ++text;
  return win32::Narrow(text);
}

}  // namespace platform
