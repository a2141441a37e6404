// vcpk publish: lays out a mod's update folder for a static file host, with the file list and the
// version file that Kestrune's update reads.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "manager/ini/ini_syntax.h"
#include "manager/ini/ini_text.h"
#include "manager/mods/veltrix_mod.h"
#include "manager/update/mod_update.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/file_replacement.h"
#include "platform/folder_tree.h"
#include "platform/path.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "redirector/mods/mod_paths.h"
#include "tools/vcpk/commands.h"

namespace varnlode {
namespace {

using kestrune::ModFileCheck;

constexpr int kMaxDepth = 64;
constexpr size_t kMaxChangelogFile = 1 << 20;
constexpr size_t kMaxModIni = 16 << 20;

// A file of the mod, by its path in the list: relative to the mod's folder, "/" between names.
struct TPublished {
  std::string Path, Source;
  ModFileCheck Check;
  bool Copied = false;
};

// What one publication works on and finds.
struct TPublication {
  std::string ModFolder, Out;
  kestrune::VeltrixMod Mod;
  std::string SaveFile;  // the save file's path as the list would write it; empty when none
  std::vector<TPublished> Files;
  std::vector<std::string> Refused;  // names that cannot be published, a line each
  std::vector<std::string> Notes;    // what players see other than the modder wrote
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool SamePath(const std::string& a, const std::string& b) {
  return platform::CompareFileNames(a, b) == 0;
}

bool EndsWithTemp(const std::string& name) {
  return name.size() >= 5 && SamePath(name.substr(name.size() - 5), ".temp");
}

// Whether the mod's file is left out of the publication: the manager's own files and the
// player's.
bool LeftOut(const TPublication& publication, const std::string& path) {
  return SamePath(path, kestrune::kModVersionFile) || SamePath(path, kestrune::kModFilesFile) ||
         EndsWithTemp(path) ||
         (!publication.SaveFile.empty() && SamePath(path, publication.SaveFile));
}

// Whether Windows can hold a file of this name part: none of <>:"/\|?* or control characters, no
// trailing dot or blank, not a device name (CON, NUL, COM1, ...).
bool WindowsCanHold(std::string_view part) {
  if (part.empty() || part.back() == '.' || part.back() == ' ') return false;
  for (char c : part)
    if (static_cast<unsigned char>(c) < 32 ||
        std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
      return false;
  std::string stem(part.substr(0, part.find('.')));
  for (char& c : stem) c = platform::UpperAscii(c);
  static const char* const kDevices[] = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  return std::none_of(std::begin(kDevices), std::end(kDevices),
                      [&](const char* device) { return stem == device; });
}

// Why the path cannot be published; nothing when it can. A path the manager refuses as a place
// of its own (the staging folder, files kept aside) is left out (true in leftOut).
std::optional<std::string> RefusalOf(const std::string& path, bool& leftOut) {
  leftOut = false;
  if (!platform::IsAscii(path))
    return Quoted(path) + ": a name outside ASCII, which players' managers cannot fetch";
  if (!kestrune::IsPlainRelativePath(path) || path.find_first_of("\r\n") != std::string::npos)
    return Quoted(path) + ": a name the manager refuses";
  for (std::string_view part : kestrune::PathParts(path))
    if (!WindowsCanHold(part)) return Quoted(path) + ": a name Windows cannot hold";
  // The manager appends the path to the server's address as written.
  if (path.find_first_of("#%") != std::string::npos)
    return Quoted(path) +
           ": a name with \"#\" or \"%\", which a web address cannot carry as written";
  const kestrune::ModFileList read = kestrune::ParseModFiles("add " + path + "\n");
  if (!read.Refused.empty()) {
    leftOut = true;
    return std::nullopt;
  }
  if (read.Commands.size() != 1 || read.Commands[0].Path != path)
    return Quoted(path) + ": the manager would read another name from its line";
  return std::nullopt;
}

void GatherFiles(const std::string& folder, const std::string& relative, int depth,
                 TPublication& publication) {
  for (const platform::DirectoryEntry& entry : platform::ListDirectory(folder)) {
    const std::string source = platform::JoinPath(folder, entry.Name);
    const std::string path = relative.empty() ? entry.Name : relative + "/" + entry.Name;
    if (entry.IsLink) {
      publication.Refused.push_back(Quoted(path) + ": a link, which a host cannot serve as such");
      continue;
    }
    if (entry.IsDirectory && depth >= kMaxDepth) {
      publication.Refused.push_back(Quoted(path) + ": folders nested deeper than " +
                                    std::to_string(kMaxDepth));
      continue;
    }
    if (entry.IsDirectory) {
      GatherFiles(source, path, depth + 1, publication);
      continue;
    }
    if (LeftOut(publication, path)) continue;
    bool leftOut = false;
    if (const std::optional<std::string> refusal = RefusalOf(path, leftOut))
      publication.Refused.push_back(*refusal);
    else if (!leftOut)
      publication.Files.push_back({path, source, {}, false});
  }
}

// What players would see other than the modder wrote in mod.ini: values cut at a ";" or "#",
// lines longer than the manager reads at once, no title, a save file that is not there.
void CheckDescription(const std::string& modIni, const kestrune::VeltrixMod& mod,
                      TPublication& publication) {
  const std::string text = platform::ReadWholeFile(modIni, kMaxModIni).value_or("");
  std::string_view rest = text, section;
  bool titled = false;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const kestrune::IniLine parsed = kestrune::ParseIniLine(line);
    if (parsed.IsHeader) section = parsed.Section;
    if (!parsed.IsKeyLine) continue;
    std::string where = "[";
    where.append(section).append("] ").append(parsed.Key);
    titled = titled || (kestrune::IniNamesMatch(section, "Desc") &&
                        kestrune::IniNamesMatch(parsed.Key, "Title"));
    if (line.size() >= static_cast<size_t>(kestrune::kIniLineBuffer)) {
      publication.Notes.push_back(where + " is on a line of " + std::to_string(line.size()) +
                                  " characters: players see only its first " +
                                  std::to_string(kestrune::kIniLineBuffer - 1));
      continue;
    }
    std::string_view written = parsed.RawValue;
    while (!written.empty() && kestrune::IsIniBlank(written.front())) written.remove_prefix(1);
    while (!written.empty() && kestrune::IsIniBlank(written.back())) written.remove_suffix(1);
    const std::string shown = kestrune::ReadIniValue(parsed.RawValue);
    if (shown != written && written.find_first_of(";#") != std::string_view::npos &&
        !written.starts_with('"'))
      publication.Notes.push_back(where + " " + Quoted(std::string(written)) + " shows as " +
                                  Quoted(shown) + " (put it in double quotes)");
  }
  if (!titled) publication.Notes.push_back("[Desc] has no Title: players see \"Untitled\"");
  if (mod.hasSaveFile && !platform::GetFileStatus(mod.savePath).Exists)
    publication.Notes.push_back("[Main] SaveFile " + Quoted(publication.SaveFile) +
                                " is not in the mod");
}

// Digests the mod's file into its check while comparing it with the publication's copy, in one
// reading of each; whether the copy holds the same bytes (false, without a check, when either
// cannot be read).
bool DigestMatchingCopy(TPublished& file, const std::string& target) {
  const std::unique_ptr<platform::InputFile> in = platform::InputFile::Open(file.Source, true);
  const std::unique_ptr<platform::InputFile> copy = platform::InputFile::Open(target, true);
  if (!in || !copy || in->Size() != copy->Size()) return false;
  platform::Sha256 digest;
  std::vector<char> ours(1 << 20), theirs(1 << 20);
  std::int64_t at = 0;
  bool same = true;
  while (at < in->Size()) {
    const size_t read = in->ReadAt(at, ours.data(), ours.size());
    if (read == 0) return false;
    same =
        same && copy->ReadAt(at, theirs.data(), read) == read &&
        std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(read), theirs.begin());
    digest.Update(std::string_view(ours.data(), read));
    at += static_cast<std::int64_t>(read);
  }
  file.Check = {digest.HexDigest(), static_cast<std::uint64_t>(at)};
  return same;
}

// Copies the file into the publication, reading it once for its check too; a file the
// publication already holds as its last list checks it, unchanged since, is only read.
bool PublishFile(TPublished& file, const std::string& out, const std::string& realOut,
                 const ModFileCheck* before, std::string& error) {
  const std::string target = platform::JoinPath(out, file.Path);
  const platform::FileStatus there = platform::GetFileStatus(target);
  // The mod's file still as the last list checks it, and the publication's copy still holding
  // its bytes (nobody changed it since): nothing to copy.
  if (before && there.Exists && !there.IsDirectory && there.Size == before->Size &&
      DigestMatchingCopy(file, target) && file.Check == *before)
    return true;
  if (!platform::LiesInsideReal(target, realOut)) {
    error = Quoted(target) + " leads out of the publication through a link";
    return false;
  }
  platform::FileError why;
  const std::unique_ptr<platform::InputFile> in =
      platform::InputFile::Open(file.Source, true, &why);
  if (!in || !platform::CreateFolders(FolderOf(target), &why)) {
    error = "cannot copy " + Quoted(file.Source) + ": " + why.Text();
    return false;
  }
  // Written beside and then moved into place: a host never serves half a file. (Not flushed file
  // by file: a publication cut short is simply run again.)
  const std::string beside = target + ".temp";
  std::unique_ptr<platform::OutputFile> copy = platform::OutputFile::Create(beside, &why);
  platform::Sha256 digest;
  std::vector<char> block(1 << 20);
  std::uint64_t size = 0;
  const std::int64_t total = in->Size();
  while (copy && static_cast<std::int64_t>(size) < total) {
    const size_t read = in->ReadAt(static_cast<std::int64_t>(size), block.data(), block.size());
    const std::string_view bytes(block.data(), read);
    if (read == 0 || !copy->Write(bytes, &why)) break;
    digest.Update(bytes);
    size += read;
  }
  const bool made = copy != nullptr, whole = made && static_cast<std::int64_t>(size) == total;
  copy.reset();  // closed before it moves
  if (!whole || !platform::MoveFileOver(beside, target, &why)) {
    if (made) platform::RemoveFile(beside);
    error = "cannot copy " + Quoted(file.Source) + " to " + Quoted(target) + ": " + why.Text();
    return false;
  }
  file.Check = {digest.HexDigest(), size};
  file.Copied = true;
  return true;
}

// "512 bytes", "3.4 KB", "3.4 MB", "1.2 GB".
std::string ReadableSize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* const units[] = {"KB", "MB", "GB", "TB"};
  double size = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (size >= 1024 && unit < 3) size /= 1024, ++unit;
  const long tenths = std::lround(size * 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
}

// The paths an earlier publication listed, added or deleted, that the mod no longer has: each
// stays a delete line, so that a player who skipped versions loses those files too.
std::vector<std::string> DeletedPaths(const kestrune::ModFileList& before,
                                      const TPublication& publication) {
  const std::vector<TPublished>& files = publication.Files;
  std::set<std::string, bool (*)(const std::string&, const std::string&)> now(
      [](const std::string& a, const std::string& b) {
        return platform::CompareFileNames(a, b) < 0;
      });
  for (const TPublished& file : files) now.insert(file.Path);
  std::set<std::string, decltype(now.key_comp())> deleted(now.key_comp());
  for (const kestrune::ModFileCommand& command : before.Commands) {
    // Never a line for the save file (a mod may name it later) or the manager's own files.
    const std::string path = kestrune::PathSpelling(command.Path);
    if (!now.contains(path) && !LeftOut(publication, path)) deleted.insert(path);
  }
  return {deleted.begin(), deleted.end()};
}

std::string FileListText(const std::vector<TPublished>& files,
                         const std::vector<std::string>& deleted) {
  std::string text;
  for (const TPublished& file : files)
    text += "add " + file.Path + "\r\n" + kestrune::FileCheckLine(file.Path, file.Check) + "\r\n";
  for (const std::string& path : deleted) text += "delete " + path + "\r\n";
  return text;
}

// The change log's lines: CRs dropped, empty lines at its end left out, at most as many as the
// manager shows.
std::vector<std::string> ChangelogLines(const std::string& path, TPublication& publication,
                                        std::string& error) {
  if (path.empty()) return {};
  platform::FileError why;
  const std::optional<std::string> text = platform::ReadWholeFile(path, kMaxChangelogFile, &why);
  if (!text) {
    error = "cannot read the change log " + Quoted(path) + ": " + why.Text();
    return {};
  }
  std::vector<std::string> lines;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() > static_cast<size_t>(kestrune::kMaxChangelogLines)) {
    publication.Notes.push_back("the change log has " + std::to_string(lines.size()) +
                                " lines: players see the first " +
                                std::to_string(kestrune::kMaxChangelogLines));
    lines.resize(static_cast<size_t>(kestrune::kMaxChangelogLines));
  }
  return lines;
}

// The version file; a value the manager would read otherwise than written is noted.
std::string VersionText(const std::string& version, const std::string& size,
                        const std::vector<std::string>& changelog, TPublication& publication) {
  auto line = [&](const std::string& key, const std::string& value) {
    const std::string written = kestrune::FormatIniKeyLine(key, value);
    const kestrune::IniLine parsed = kestrune::ParseIniLine(written);
    if (kestrune::ReadIniValue(parsed.RawValue) != value)
      publication.Notes.push_back(key + " of the version file is cut: players see " +
                                  Quoted(kestrune::ReadIniValue(parsed.RawValue)));
    return written;
  };
  std::string text = kestrune::FormatIniHeader("Main") + line("VersionString", version) +
                     line("DownloadSizeString", size) + kestrune::FormatIniHeader("Changelog") +
                     line("StringCount", std::to_string(changelog.size()));
  for (size_t i = 0; i < changelog.size(); ++i)
    text += line("String" + std::to_string(i), changelog[i]);
  return text;
}

// The mod's description and files; false, with the reason on err, when nothing can be published.
bool ReadMod(TPublication& publication, std::ostream& err) {
  const std::string folder = publication.ModFolder;
  const std::optional<kestrune::VeltrixMod> mod =
      kestrune::VeltrixMod::Read(FolderOf(folder) + "\\", FileNameOf(folder));
  if (!mod) {
    err << "vcpk: " << Quoted(folder) << " holds no mod.ini\n";
    return false;
  }
  publication.Mod = *mod;
  const std::string prefix = folder + "\\";
  if (mod->hasSaveFile)
    publication.SaveFile = kestrune::PathSpelling(mod->savePath.substr(prefix.size()));
  CheckDescription(platform::JoinPath(folder, "mod.ini"), *mod, publication);
  GatherFiles(folder, "", 0, publication);
  for (const std::string& refused : publication.Refused)
    err << "vcpk: cannot publish " << refused << "\n";
  if (!publication.Refused.empty()) return false;
  std::sort(publication.Files.begin(), publication.Files.end(),
            [](const TPublished& a, const TPublished& b) { return a.Path < b.Path; });
  return true;
}

}  // namespace

int RunPublish(const TVcpkOptions& options, std::ostream& out, std::ostream& err) {
  TPublication publication;
  publication.ModFolder = options.Mod;
  publication.Out = options.Out;
  while (!publication.ModFolder.empty() && IsPathSeparator(publication.ModFolder.back()))
    publication.ModFolder.pop_back();
  // Neither folder may hold the other, links resolved: the publication would publish itself, or
  // overwrite and delete the mod's own files.
  const std::optional<std::string> realMod = platform::RealPath(publication.ModFolder);
  std::optional<std::string> realOut = platform::RealPathOf(publication.Out);
  if (realMod && realOut &&
      (LiesInside(*realOut, *realMod) || LiesInside(*realMod, *realOut) ||
       SamePath(*realOut, *realMod))) {
    err << "vcpk: the publication and the mod's folder cannot lie one inside the other\n";
    return 1;
  }
  if (!ReadMod(publication, err)) return 1;
  platform::FileError made;
  if (!platform::CreateFolders(publication.Out, &made) ||
      !(realOut = platform::RealPath(publication.Out))) {
    err << "vcpk: cannot make " << Quoted(publication.Out) << ": " << made.Text() << "\n";
    return 1;
  }
  std::string error;
  const std::vector<std::string> changelog = ChangelogLines(options.Changelog, publication, error);
  const std::string listPath = platform::JoinPath(publication.Out, kestrune::kModFilesFile);
  const kestrune::ModFileList before =
      kestrune::ParseModFiles(platform::ReadWholeFile(listPath, 64 << 20).value_or(""));
  std::uint64_t fetched = 0;
  for (TPublished& file : publication.Files) {
    const auto check = before.Checks.find(file.Path);
    if (error.empty() &&
        !PublishFile(file, publication.Out, *realOut,
                     check == before.Checks.end() ? nullptr : &check->second, error))
      break;
    if (check == before.Checks.end() || !(check->second == file.Check)) fetched += file.Check.Size;
  }
  const std::vector<std::string> deleted = DeletedPaths(before, publication);
  const std::string versionPath = platform::JoinPath(publication.Out, kestrune::kModVersionFile);
  const bool republished = platform::GetFileStatus(versionPath).Exists;
  const std::string lastVersion =
      kestrune::ReadModVersion(kestrune::IniText::ReadFile(versionPath)).VersionString;
  std::set<std::string> deletedBefore;
  for (const kestrune::ModFileCommand& command : before.Commands)
    if (!command.Add) deletedBefore.insert(kestrune::PathSpelling(command.Path));
  const bool removed = std::any_of(deleted.begin(), deleted.end(), [&](const std::string& path) {
    return !deletedBefore.contains(path);
  });
  if (republished && lastVersion == publication.Mod.version && (fetched > 0 || removed))
    publication.Notes.push_back(
        "the files changed since the last publication, but [Desc] Version "
        "is still " +
        Quoted(lastVersion) + ": Kestrune tells players at that version that they are up to date");
  const kestrune::VeltrixMod& mod = publication.Mod;
  const std::string version =
      VersionText(mod.version, ReadableSize(fetched), changelog, publication);
  // The list and then the version file, each whole: a folder caught midway never offers a
  // version whose files are not there yet.
  for (const auto& [path, text] : {std::pair{listPath, FileListText(publication.Files, deleted)},
                                   std::pair{versionPath, version}}) {
    if (!error.empty()) break;
    const platform::ReplaceResult written =
        platform::ReplaceFileContent(path, path + ".temp", text);
    if (!written.Done()) error = "cannot write " + Quoted(path) + ": " + written.Why.Text();
  }
  if (!error.empty()) {
    err << "vcpk: " << error << "\n";
    return 1;
  }
  // Files of earlier publications that the mod no longer has (never through a link out of it).
  for (const std::string& path : deleted)
    if (platform::LiesInsideReal(platform::JoinPath(publication.Out, path), *realOut))
      platform::RemoveFile(platform::JoinPath(publication.Out, path));
  const long copied = std::count_if(publication.Files.begin(), publication.Files.end(),
                                    [](const TPublished& file) { return file.Copied; });
  out << "published " << Quoted(mod.title) << " version " << Quoted(mod.version) << ": "
      << publication.Files.size() << " files (" << copied << " copied), " << deleted.size()
      << " deleted; players at the last version fetch " << ReadableSize(fetched) << "\n";
  for (const std::string& note : publication.Notes)
    out << "players see otherwise: " << note << "\n";
  return 0;
}

}  // namespace varnlode
