// Stands in for the game in tests: like Veltrix.exe it imports MakeSureDirectoryPathExists from
// "imagehlp.dll" at load time, reads its archives through its CRI file-system table and saves
// through its savegame table. It runs the commands on its command line in turn:
//   mkdir PATH            MakeSureDirectoryPathExists(PATH), prints its result
//   list ARCHIVE          every file of the archive as the game reads it
//   read ARCHIVE FILE     that file only (FILE as the TOC names it, with slashes)
//   twice ARCHIVE FILE    that file, with the archive open twice: through the second handle,
//                         the first, and the second again after the first is closed
//   block                 the size of the blocks the CRI layer reads
//   exists | delete | delete2 | save TEXT | load COUNT
//                         the savegame functions (delete2 through the table's second copy)
//   hold EVENT            waits (at most a minute) until the event of that name is set
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/standin/archive_reader.h"
#include "tests/standin/game_io.h"
#include "tests/support/game_archive.h"

extern "C" __declspec(dllimport) int __stdcall MakeSureDirectoryPathExists(const char* path);

namespace {

// Printable text as it stands; other bytes as dots.
std::string Shown(const std::string& bytes, size_t most) {
  std::string text = bytes.substr(0, most);
  for (char& c : text)
    if (c < 32 || c > 126) c = '.';
  return text + (bytes.size() > most ? "..." : "");
}

void PrintFile(const standin::ArchiveFile& file) {
  if (!file.Error.empty()) {
    std::printf("%s: %s\n", file.Path.c_str(), file.Error.c_str());
    return;
  }
  std::printf("%s: %u bytes, hash %08X: \"%s\"\n", file.Path.c_str(),
              static_cast<unsigned>(file.Bytes.size()), testing_support::ContentCrc(file.Bytes),
              Shown(file.Bytes, 48).c_str());
}

void PrintArchive(const std::string& path, const std::string& only,
                  const standin::Archive& archive) {
  if (only.empty())
    std::printf("archive %s: %lld bytes, %u files\n", path.c_str(),
                static_cast<long long>(archive.Size), static_cast<unsigned>(archive.Files.size()));
  if (!archive.Error.empty()) std::printf("archive %s: %s\n", path.c_str(), archive.Error.c_str());
  for (const standin::ArchiveFile& file : archive.Files) PrintFile(file);
  if (!only.empty() && archive.Error.empty() && archive.Files.empty())
    std::printf("%s: not in the archive\n", only.c_str());
}

void Hold(const char* name) {
  HANDLE hold = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (hold) {
    WaitForSingleObject(hold, 60000);
    CloseHandle(hold);
  }
}

}  // namespace

// Started without arguments (as the manager starts the game), the commands come from
// "standin_commands.txt" in the current folder, one argument a line, and the output goes to
// "standin_output.txt".
std::vector<std::string> CommandsFromFile() {
  std::vector<std::string> arguments;
  std::ifstream in("standin_commands.txt");
  if (!in) return arguments;
  arguments.push_back("Veltrix.exe");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    arguments.push_back(line);
  }
  std::freopen("standin_output.txt", "w", stdout);
  return arguments;
}

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  if (argc == 1) arguments = CommandsFromFile();
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string command = arguments[i];
    auto next = [&]() -> const char* {
      return i + 1 < arguments.size() ? arguments[++i].c_str() : "";
    };
    if (command == "mkdir") {
      std::printf("result=%d\n", MakeSureDirectoryPathExists(next()));
    } else if (command == "list") {
      const std::string archive = next();
      PrintArchive(archive, "", standin::ReadArchive(archive, ""));
    } else if (command == "read" || command == "twice") {
      const std::string archive = next(), only = next();
      if (command == "read")
        PrintArchive(archive, only, standin::ReadArchive(archive, only));
      else
        for (const standin::Archive& read : standin::ReadArchiveOpenTwice(archive, only))
          PrintArchive(archive, only, read);
    } else if (command == "block") {
      std::printf("block=%u\n", standin::ReadBlockSize());
    } else if (command == "exists") {
      std::printf("exists=%d\n", standin::ExistsEntry()());
    } else if (command == "delete" || command == "delete2") {
      std::printf("delete=%d\n", standin::DeleteEntry(command == "delete2")());
    } else if (command == "save") {
      std::string text = next();
      std::printf("save=%d\n",
                  standin::SaveEntry()(text.data(), static_cast<std::int32_t>(text.size())));
    } else if (command == "load") {
      std::string buffer(static_cast<size_t>(std::atoi(next())), '\0');
      const int loaded =
          standin::LoadEntry()(buffer.data(), static_cast<std::int32_t>(buffer.size()));
      std::printf("load=%d \"%s\"\n", loaded, loaded ? Shown(buffer, 64).c_str() : "");
    } else if (command == "hold") {
      Hold(next());
    } else {
      std::printf("unknown command %s\n", command.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
