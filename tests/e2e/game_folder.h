#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// What one run of the stand-in game left behind.
struct GameRun {
  unsigned long ExitCode = 0;
  std::string Output;       // its standard output
  std::string DebugOutput;  // the debugger channel, when run as a debuggee
};

struct RunOptions {
  std::vector<std::string> Commands;               // the stand-in's commands and their arguments
  std::filesystem::path Program;                   // empty: the folder's Veltrix.exe
  std::filesystem::path WorkingDirectory;          // empty: the game folder
  std::map<std::string, std::string> Environment;  // added to this process's environment
  bool AsDebuggee = false;                         // collect the debugger channel
  // Start it as a windowed game starts: without a console or standard handles (no output is
  // collected then).
  bool WithoutConsole = false;
  // Name of an event the game waits for before it ends; the runner creates it, calls WhileRunning
  // with the game's process id, then sets it.
  std::string HoldEvent;
  std::function<void(unsigned long processId)> WhileRunning;
};

// A fresh game folder, by default under the test program's folder: Veltrix.exe (the stand-in,
// or a variant of it, with its import of "imagehlp.dll" swapped for "varnlode.dll", as the
// manager does) beside the freshly built varnlode.dll.
class GameFolder {
 public:
  // patched: the stand-in imports "varnlode.dll"; else it imports "imagehlp.dll", as shipped.
  explicit GameFolder(const std::string& name, const std::filesystem::path& base = {},
                      const std::string& standin = "veltrix_standin", bool patched = true);

  // Writes a file of the folder (name with slashes or backslashes), creating its folders.
  void WriteFile(const std::string& name, std::string_view bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Full Windows path of a name in the folder.
  std::string operator/(const std::string& name) const;

  // Runs Veltrix.exe and waits for it to end.
  GameRun Run(const RunOptions& options) const;

  std::filesystem::path Path;
};

// The folder of the running test program, where the build puts the deliverables.
std::filesystem::path BinaryFolder();

}  // namespace e2e
