#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "manager/ini/ini_text.h"
#include "manager/mods/veltrix_mod.h"

namespace kestrune {

// The files an update server offers a mod, and what the manager makes of them.
inline constexpr const char* kModVersionFile = "mod_version.ini";
inline constexpr const char* kModFilesFile = "mod_files.txt";
// The folder inside the mod's folder where an update's files are fetched first.
inline constexpr const char* kStagingFolder = "update";
// The folder inside the mod's folder where applying an update keeps the files it replaces or
// deletes until every step has worked (followed by a number when it is taken).
inline constexpr const char* kAsideFolder = "update.previous";

// A change log shows at most this many lines, whatever count the server gives.
inline constexpr long kMaxChangelogLines = 200;

// The mod's folder: the mods folder followed by its description file's path without "mod.ini"
// (so it ends with a separator).
std::string ModFolderOf(const std::string& modsFolder, const VeltrixMod& mod);

// What the server's "mod_version.ini" says, with the defaults for what it lacks.
struct ModVersionInfo {
  std::string VersionString = "1.0";
  std::string DownloadSizeString = "1.0";
  std::vector<std::string> Changelog;  // String0, String1, ...; a missing one is empty
};
ModVersionInfo ReadModVersion(const IniText& file);

// The question before an update, with the change log.
std::string UpdateQuestion(const VeltrixMod& mod, const ModVersionInfo& server);
// When a server file could not be fetched: the question that offers the mod's homepage, or,
// without one, the message.
std::string FetchFailedQuestion(const std::string& file, const std::string& url);
std::string FetchFailedText(const std::string& file);

// One line of "mod_files.txt" that asks for something.
struct ModFileCommand {
  bool Add = false;  // "add ": fetch and copy; else "delete ": delete
  std::string Path;  // relative to the mod's folder, as written
};
// What an added file should be, from its check line: "sha256 ", the 64 lower-case hexadecimal
// digits of its SHA-256, a blank, its size in decimal, a blank and its path as the add line
// writes it. A manager that does not know such lines ignores them, as every line that is not an
// add or a delete.
struct ModFileCheck {
  std::string Sha256;
  std::uint64_t Size = 0;
  bool operator==(const ModFileCheck&) const = default;
};
struct ModFileList {
  std::vector<ModFileCommand> Commands;  // in file order
  // Paths that would lead out of the mod's folder, or into the folders where the update itself
  // is fetched and kept aside.
  std::vector<std::string> Refused;
  // By the path as written; a path checked twice keeps its last line.
  std::map<std::string, ModFileCheck> Checks;
};
// Reads the list: lines that begin with exactly "add " or "delete ", the path after the blanks
// that follow, and the check lines; every other line (a check line not well formed too) is
// ignored. Lines are read 1023 characters at a time; a CR before a line feed is dropped. A path
// that is empty, absolute, has a drive, climbs with "..", or lies in the staging folder or a
// folder of files kept aside is refused, never followed.
ModFileList ParseModFiles(std::string_view text);
// A path a mod gives relative to its folder as one spelling: its parts joined by "/", without
// "." parts.
std::string PathSpelling(std::string_view path);

// Whether two paths a mod gives relative to its folder name one file: the same names between
// separators (without "." parts, and without trailing dots and blanks, as Windows opens them),
// compared as the system compares file names.
bool SameModFile(std::string_view a, std::string_view b);

// The check line of a file, without its line end.
std::string FileCheckLine(const std::string& path, const ModFileCheck& check);

// The downloader's first status line during a transfer: "path(started/total)".
std::string FileProgressLine(const std::string& path, unsigned started, unsigned total);
// The second: "Starting transfer..." while the length is unknown, else "p/m bytes (n%)" below
// 1024 bytes, or the same in kilobytes ("1.5/1464.84 kb (0%)"); percent is the whole percentage,
// or -1 while the length is unknown.
std::string TransferProgressLine(std::uint32_t progress, std::uint32_t progressMax, int& percent);

}  // namespace kestrune
