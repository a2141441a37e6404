/*
 * Reads what another process's console shows by attaching to it, opening its screen buffer through
 * CONOUT$ and turning each row above the cursor into text. RenderRow encodes a row, putting a hex
 * marker of the attribute's low byte wherever the attribute changes. ReadProcessConsole detaches
 * again before returning, so the caller ends without a console either way.
 */
#include "tests/e2e/console_screen.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/wide.h"

namespace e2e {

using platform::win32::Narrow;
namespace {

std::string RenderRow(const std::wstring& cells, const std::vector<WORD>& attributes) {
  size_t length = cells.find_last_not_of(L' ') + 1;  // npos + 1 == 0 for a blank row
  std::string row;
  int current = -1;
  for (size_t i = 0; i < length; ++i) {
    // current starts at -1, which no WORD equals, so every non-blank row opens with a marker:
    // cells "abc" with attributes 07 07 1F give "{07}ab{1F}c".
    if (attributes[i] != current) {
      current = attributes[i];
      char marker[8];
      std::snprintf(marker, sizeof marker, "{%02X}", current & 0xFF);
      row += marker;
    }
    row += Narrow(std::wstring(1, cells[i]));
  }
  return row;
}

}  // namespace

std::optional<ConsoleScreen> ReadProcessConsole(unsigned long processId) {
  // A process can be attached to only one console at a time, so the caller's own console is
  // dropped first.
  FreeConsole();
  if (!AttachConsole(processId)) return std::nullopt;
  std::optional<ConsoleScreen> screen;
  HANDLE output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (output != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(output, &info)) {
    screen.emplace();
    wchar_t title[512] = L"";
    GetConsoleTitleW(title, 512);
    screen->Title = Narrow(title);
    const auto width = static_cast<DWORD>(info.dwSize.X);
    // Only rows above the cursor are read, so a cursor on row 0 yields no rows.
    for (SHORT y = 0; y < info.dwCursorPosition.Y; ++y) {
      std::wstring cells(width, L' ');
      std::vector<WORD> attributes(width);
      DWORD n = 0;
      ReadConsoleOutputCharacterW(output, cells.data(), width, {0, y}, &n);
      ReadConsoleOutputAttribute(output, attributes.data(), width, {0, y}, &n);
      screen->Rows.push_back(RenderRow(cells, attributes));
    }
  }
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  FreeConsole();
  return screen;
}

}  // namespace e2e
