/*
 * Builds throwaway game folders for end-to-end tests and runs the game executable in them. The
 * constructor fills the folder from the test program's own folder and may patch the executable's
 * import name in place; the file helpers then read and write under Path. Run assembles a quoted
 * command line and an extended environment block, and starts the process with its output on a pipe
 * that a second thread drains. It can call back while the game waits on a named event, and for a
 * debuggee it pumps debug events on the starting thread until the process exits.
 */
#include "tests/e2e/game_folder.h"

#include <windows.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/win32/wide.h"

namespace e2e {

using platform::win32::Narrow;
using platform::win32::Widen;
namespace {

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty string rather than an error.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked after the write, so a failed open and a short write both throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// One argument as the C runtime splits command lines: backslashes before a quote are doubled.
std::wstring Quote(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows whether a quote follows: for a\"b
    // the one pending backslash becomes 1*2+1 = 3, giving "a\\\"b".
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// This process's environment with some variables added, as a block for CreateProcessW.
std::wstring EnvironmentBlock(const std::map<std::string, std::string>& added) {
  std::map<std::wstring, std::wstring> variables;
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* p = current; *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    // The search starts at index 1, so a name that begins with '=' keeps it; entries without a
    // later '=' are dropped.
    size_t equals = entry.find(L'=', 1);
    if (equals != std::wstring::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  FreeEnvironmentStringsW(current);
  // An added variable replaces an inherited one whose name is exactly equal; the map also keeps
  // the names sorted.
  for (const auto& [name, value] : added) variables[Widen(name)] = Widen(value);
  std::wstring block;
  for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
  // Each entry ends in a NUL and the block gets one more, the double NUL that marks its end.
  return block + L'\0';
}

std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  // The length counts characters, so a Unicode string needs two bytes per character; the text is
  // then cut at its first NUL.
  std::vector<char> bytes(info.nDebugStringLength * (info.fUnicode ? 2u : 1u));
  SIZE_T done = 0;
  ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), bytes.size(), &done);
  if (info.fUnicode) {
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), done / 2);
    return Narrow(text.substr(0, text.find(L'\0')));
  }
  std::string text(bytes.data(), done);
  return text.substr(0, text.find('\0'));
}

// Runs the debug loop of a debuggee until it ends; collects its debugger output.
unsigned long DebugUntilExit(std::string& debugOutput) {
  HANDLE process = nullptr;
  for (;;) {
    DEBUG_EVENT event;
    // A minute without any debug event throws, so a stuck debuggee does not block the test.
    if (!WaitForDebugEvent(&event, 60000)) throw std::runtime_error("debuggee hangs");
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        process = event.u.CreateProcessInfo.hProcess;
        // The file handles delivered with these events are the debugger's to close; the process
        // handle is kept for reading debug strings.
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case OUTPUT_DEBUG_STRING_EVENT:
        debugOutput += ReadDebugString(process, event.u.DebugString);
        break;
      case EXCEPTION_DEBUG_EVENT:
        // Breakpoints are continued as handled; any other exception goes back to the program
        // unhandled, so its own handlers decide what happens.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
          status = DBG_EXCEPTION_NOT_HANDLED;
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        // The exit event must still be continued, or the debuggee cannot finish ending.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
        return event.u.ExitProcess.dwExitCode;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
}

}  // namespace

std::filesystem::path BinaryFolder() {
  wchar_t path[MAX_PATH];
  // A null module gives the running executable's path; a longer path is cut at MAX_PATH.
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

GameFolder::GameFolder(const std::string& name, const std::filesystem::path& base,
                       const std::string& standin, bool patched)
    : Path((base.empty() ? BinaryFolder() / "e2e" : base) / name) {
  // Removing the old folder first makes each test start from only the files written here.
  std::filesystem::remove_all(Path);
  std::filesystem::create_directories(Path);
  std::filesystem::copy_file(BinaryFolder() / "varnlode.dll", Path / "varnlode.dll");
  std::string exe = ReadBytes(BinaryFolder() / (standin + ".exe"));
  // Exactly one occurrence must exist so the single replacement hits the import name; both names
  // are 12 bytes, so the file keeps its size and offsets.
  size_t at = exe.find("imagehlp.dll");
  if (at == std::string::npos || exe.find("imagehlp.dll", at + 1) != std::string::npos)
    throw std::runtime_error("the stand-in must name imagehlp.dll exactly once");
  if (patched) exe.replace(at, 12, "varnlode.dll");
  WriteBytes(Path / "Veltrix.exe", exe);
}

void GameFolder::WriteFile(const std::string& name, std::string_view bytes) const {
  // make_preferred turns forward slashes into backslashes, so "data/stage.cpk" and
  // "data\stage.cpk" name the same file.
  const std::filesystem::path path = (Path / name).make_preferred();
  std::filesystem::create_directories(path.parent_path());
  WriteBytes(path, bytes);
}

std::string GameFolder::ReadFile(const std::string& name) const { return ReadBytes(Path / name); }

bool GameFolder::Exists(const std::string& name) const {
  return std::filesystem::exists(Path / name);
}

std::string GameFolder::operator/(const std::string& name) const {
  return Narrow((Path / name).make_preferred().wstring());
}

GameRun GameFolder::Run(const RunOptions& options) const {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("CreatePipe");
  // Only the write end is inheritable; an inherited read end would keep the pipe open, and the
  // reader would never see end of file.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE hold = nullptr;
  if (!options.HoldEvent.empty())
    hold = CreateEventW(nullptr, TRUE, FALSE, Widen(options.HoldEvent).c_str());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without a console no standard handles are passed and inheritance is off, so Output stays
  // empty.
  if (!options.WithoutConsole) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
  }
  std::wstring exe = (options.Program.empty() ? Path / "Veltrix.exe" : options.Program).wstring();
  std::wstring commandLine = Quote(exe);
  for (const std::string& argument : options.Commands) commandLine += L" " + Quote(Widen(argument));
  // The game learns the event's name from a trailing hold command.
  if (hold) commandLine += L" hold " + Quote(Widen(options.HoldEvent));
  std::wstring environment = EnvironmentBlock(options.Environment);
  std::wstring directory =
      (options.WorkingDirectory.empty() ? Path : options.WorkingDirectory).wstring();
  PROCESS_INFORMATION process{};
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (options.AsDebuggee ? DEBUG_ONLY_THIS_PROCESS : 0) |
                (options.WithoutConsole ? DETACHED_PROCESS : 0);
  BOOL started =
      CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, !options.WithoutConsole,
                     flags, environment.data(), directory.c_str(), &startup, &process);
  // The parent's copy of the write end is closed at once, so the reader sees end of file when the
  // child's copies are gone.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    if (hold) CloseHandle(hold);
    throw std::runtime_error("cannot start Veltrix.exe");
  }

  GameRun run;
  // Output is drained while the game runs, so the game never blocks on a full pipe.
  std::thread reader([&] {
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
      run.Output.append(buffer, n);
  });
  // The callback runs before the event is set, so it sees the game while it is still waiting.
  if (options.WhileRunning) options.WhileRunning(process.dwProcessId);
  if (hold) SetEvent(hold);
  if (options.AsDebuggee) {
    // The debug loop stays on this thread because Windows delivers debug events only to the thread
    // that started the debuggee.
    run.ExitCode = DebugUntilExit(run.DebugOutput);
    WaitForSingleObject(process.hProcess, 60000);
  } else if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    // A game still running after a minute is killed with exit code 255.
    TerminateProcess(process.hProcess, 255);
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  run.ExitCode = exitCode;
  // Joining after the exit lets the reader collect the last output before run is returned.
  reader.join();
  CloseHandle(readEnd);
  if (hold) CloseHandle(hold);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

}  // namespace e2e
