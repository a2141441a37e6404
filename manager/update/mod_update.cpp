/*
 * Builds the pieces of a mod update: reading the server's version file and the "mod_files.txt"
 * list, the texts the update dialogs and downloader show, and helpers that compare paths as
 * Windows opens them. ParseModFiles splits the list into add and delete commands, refused paths
 * and SHA-256 check lines. A path is refused unless it is plainly relative and outside the staging
 * and aside folders, so applying an update stays in the mod's folder and out of its own working
 * folders. PathSpelling and SameModFile both build on PathParts.
 */
#include "manager/update/mod_update.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "platform/path.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// "mod_files.txt" is read in pieces of at most this many characters.
constexpr size_t kMaxFileListLine = 1023;

// A double as a standard stream writes it by default: 6 significant digits, no trailing zeros.
std::string StreamText(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// Whether the path's first part names the staging folder, or begins with the name of the folders
// of files kept aside, as Windows reads names: letter case aside, and trailing dots and blanks
// dropped.
// A name part as Windows opens it: without trailing dots and blanks.
std::string_view AsOpened(std::string_view part) {
  while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
  return part;
}

bool LiesInUpdateFolders(std::string_view path) {
  const std::vector<std::string_view> parts = PathParts(path);
  // An empty path has no parts; ParseModFiles refuses it through IsPlainRelativePath.
  if (parts.empty()) return false;
  // Trimming before lower-casing matches "Update." or "UPDATE " as the staging folder; the prefix
  // test matches numbered aside folders and any first part starting with that name.
  std::string first = platform::LowerAsciiText(std::string(AsOpened(parts.front())));
  return first == kStagingFolder || std::string_view(first).starts_with(kAsideFolder);
}

constexpr std::string_view kCheckWord = "sha256 ";

// "<64 hex digits> <size> <path>"; anything else is passed over.
void ReadCheckLine(std::string_view rest, std::map<std::string, ModFileCheck>& checks) {
  // Requires 64 digits, a blank, then at least three characters: a size digit, a blank and one
  // path character.
  if (rest.size() < 64 + 3 || rest[64] != ' ') return;
  ModFileCheck check;
  check.Sha256 = std::string(rest.substr(0, 64));
  // Upper-case hex digits are refused, matching the lower-case form FileCheckLine is given.
  if (!std::all_of(check.Sha256.begin(), check.Sha256.end(),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return;
  rest.remove_prefix(65);
  const size_t blank = rest.find(' ');
  // At most 20 digits, the length of the largest 64-bit value; from_chars still reports a larger
  // number as out of range.
  if (blank == std::string_view::npos || blank == 0 || blank > 20) return;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + blank, check.Size);
  // end must reach the blank, so "12x 5" fails, and a path must follow the blank.
  if (error != std::errc() || end != rest.data() + blank || blank + 1 == rest.size()) return;
  // Keyed by the path in UTF-8, as command paths are converted; map assignment lets a later line
  // for the same path win.
  checks[platform::AnsiToUtf8(rest.substr(blank + 1))] = std::move(check);
}

}  // namespace

std::string ModFolderOf(const std::string& modsFolder, const VeltrixMod& mod) {
  const std::string& path = mod.iniPath;
  // Strips the seven characters of "mod.ini", so "S\\mod.ini" gives modsFolder + "S\\"; a path of
  // seven characters or fewer is used whole.
  return modsFolder + (path.size() > 7 ? path.substr(0, path.size() - 7) : path);
}

ModVersionInfo ReadModVersion(const IniText& file) {
  ModVersionInfo info;
  info.VersionString = file.GetText("Main", "VersionString", "1.0");
  info.DownloadSizeString = file.GetText("Main", "DownloadSizeString", "1.0");
  // The clamp bounds the loop whatever StringCount the server sends; a negative count yields no
  // lines.
  const long count = std::min(file.GetLong("Changelog", "StringCount", 0), kMaxChangelogLines);
  for (long i = 0; i < count; ++i)
    info.Changelog.push_back(file.GetText("Changelog", "String" + std::to_string(i), ""));
  return info;
}

std::string UpdateQuestion(const VeltrixMod& mod, const ModVersionInfo& server) {
  std::string text =
      "There's a newer version of this mod available, do you want to update from "
      "version \"";
  text += mod.version;
  text += "\" to version \"";
  text += server.VersionString;
  text += "\"? (Download Size: ";
  text += server.DownloadSizeString;
  text += ")\n\nChanges:\n";
  for (const std::string& line : server.Changelog) text += "- " + line + "\n";
  return text;
}

std::string FetchFailedText(const std::string& file) {
  std::string text = "Can't fetch ";
  text += file;
  text += " from update server. Server is busy or offline.";
  return text;
}

std::string FetchFailedQuestion(const std::string& file, const std::string& url) {
  return FetchFailedText(file) +
         "\n\nThis mod has a homepage, do you want to open that and check for updates/news "
         "manually?\n\n" +
         url;
}

ModFileList ParseModFiles(std::string_view text) {
  ModFileList list;
  while (!text.empty()) {
    // A line longer than 1023 characters arrives in pieces, each parsed as its own line.
    std::string_view line = platform::NextTextPiece(text, kMaxFileListLine);
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ModFileCommand command;
    // A check line's path only serves as a key and never goes through the refusal test.
    if (line.starts_with(kCheckWord)) {
      ReadCheckLine(line.substr(kCheckWord.size()), list.Checks);
      continue;
    }
    if (line.starts_with("add ")) {
      command.Add = true;
      line.remove_prefix(4);
    } else if (line.starts_with("delete ")) {
      line.remove_prefix(7);
    } else {
      continue;
    }
    while (line.starts_with(' ')) line.remove_prefix(1);
    command.Path = platform::AnsiToUtf8(line);
    // Refused paths are kept in UTF-8 alongside the accepted commands, in file order.
    if (IsPlainRelativePath(command.Path) && !LiesInUpdateFolders(command.Path))
      list.Commands.push_back(std::move(command));
    else
      list.Refused.push_back(std::move(command.Path));
  }
  return list;
}

std::string PathSpelling(std::string_view path) {
  std::string spelling;
  for (std::string_view part : PathParts(path)) {
    // Example: ".\\a\\\\b" gives "a/b"; trailing dots stay here, unlike in SameModFile.
    if (!spelling.empty()) spelling += '/';
    spelling += part;
  }
  return spelling;
}

bool SameModFile(std::string_view a, std::string_view b) {
  const std::vector<std::string_view> partsA = PathParts(a), partsB = PathParts(b);
  return partsA.size() == partsB.size() &&
         std::equal(partsA.begin(), partsA.end(), partsB.begin(),
                    [](std::string_view x, std::string_view y) {
                      // Trimming first makes "a." and "A" name one file wherever CompareFileNames
                      // ignores case.
                      return platform::CompareFileNames(std::string(AsOpened(x)),
                                                        std::string(AsOpened(y))) == 0;
                    });
}

std::string FileCheckLine(const std::string& path, const ModFileCheck& check) {
  // Writes the form ReadCheckLine accepts, given a lower-case digest.
  return std::string(kCheckWord) + check.Sha256 + " " + std::to_string(check.Size) + " " + path;
}

std::string FileProgressLine(const std::string& path, unsigned started, unsigned total) {
  return path + "(" + std::to_string(started) + "/" + std::to_string(total) + ")";
}

std::string TransferProgressLine(std::uint32_t progress, std::uint32_t progressMax, int& percent) {
  if (progressMax == 0) {
    percent = -1;
    return "Starting transfer...";
  }
  // Truncated: 1536 of 1500000 bytes gives 0, shown as "1.5/1464.84 kb (0%)".
  percent = static_cast<int>(static_cast<double>(progress) / progressMax * 100);
  const std::string share = " (" + std::to_string(percent) + "%)";
  // Below 1024 the total shows in bytes, e.g. 300 of 800 gives "300/800 bytes (37%)".
  if (progressMax < 1024)
    return std::to_string(progress) + "/" + std::to_string(progressMax) + " bytes" + share;
  return StreamText(progress / 1024.0) + "/" + StreamText(progressMax / 1024.0) + " kb" + share;
}

}  // namespace kestrune
