#include "redirector/varnlode_ini_mgr.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "platform/directory.h"
#include "platform/path.h"
#include "redirector/config.h"
#include "redirector/mem_ini_file.h"
#include "redirector/simple_logger.h"
#include "redirector/varnlode.h"

namespace varnlode {
namespace {

constexpr int kMaxFolderDepth = 64;
constexpr size_t kMaxCommandLines = 100000;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool MatchesFrom(const char* name, const char* mask) {
  for (; *mask; ++mask, ++name) {
    if (*mask == '*') {
      for (const char* rest = name;; ++rest) {
        if (MatchesFrom(rest, mask + 1)) return true;
        if (!*rest) return false;
      }
    }
    if (!*name || (*mask != '?' && UpperAscii(*mask) != UpperAscii(*name))) return false;
  }
  return !*name;
}

void FindFilesIn(const std::string& folder, const std::string& mask, bool recurse, int depth,
                 std::vector<TFileInfoRec>& found) {
  const std::vector<platform::DirectoryEntry> entries = platform::ListDirectory(folder);
  for (const auto& entry : entries) {
    if (entry.IsDirectory || !MatchesMask(entry.Name, mask)) continue;
    TFileInfoRec record;
    record.ExtPath = JoinPath(folder, entry.Name);
    record.FileSize = record.ExtractSize = static_cast<std::uint32_t>(entry.Size);
    found.push_back(std::move(record));
  }
  if (!recurse || depth >= kMaxFolderDepth) return;
  for (const auto& entry : entries)
    if (entry.IsDirectory && !entry.IsLink)
      FindFilesIn(JoinPath(folder, entry.Name), mask, true, depth + 1, found);
}

}  // namespace

bool IsAbsolutePath(const std::string& path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

std::string CanonicalizePath(const std::string& path) {
  // The root stays: a drive, a leading separator, or the two of a network path.
  size_t rootLength = 0;
  std::string root;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    root = path.substr(0, 2);
    rootLength = 2;
  }
  if (rootLength < path.size() && IsSeparator(path[rootLength])) {
    const bool network = rootLength == 0 && path.size() > 1 && IsSeparator(path[1]);
    root.append(network ? 2 : 1, platform::kPathSeparator);
    rootLength += network ? 2 : 1;
  }
  std::vector<std::string> parts;
  size_t pos = rootLength;
  while (pos <= path.size()) {
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string part = path.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (root.empty())
        parts.push_back(part);  // a relative path may climb
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    pos = end + 1;
  }
  std::string result = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += platform::kPathSeparator;
    result += parts[i];
  }
  return result.empty() ? "." : result;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + platform::kPathSeparator + name;
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  if (mask == "*" || mask == "*.*") return true;
  return MatchesFrom(name.c_str(), mask.c_str());
}

std::vector<TFileInfoRec> TVarnlodeIniMgr::FindFiles(const std::string& folder,
                                                     const std::string& mask, bool recurse) {
  std::vector<TFileInfoRec> found;
  FindFilesIn(folder, mask, recurse, 0, found);
  return found;
}

void TVarnlodeIniMgr::FixUpFileInfo(std::vector<TFileInfoRec>& records, const std::string& base,
                                    std::string prefix) {
  if (!prefix.empty() && prefix.front() == '\\') prefix.erase(0, 1);
  if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
  std::string folder = base;
  while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  for (TFileInfoRec& record : records) {
    if (record.Name.empty()) {
      const bool under =
          record.ExtPath.size() > folder.size() &&
          platform::CompareFileNames(record.ExtPath.substr(0, folder.size()), folder) == 0 &&
          IsSeparator(record.ExtPath[folder.size()]);
      record.Name = under ? record.ExtPath.substr(folder.size() + 1) : record.ExtPath;
      std::replace(record.Name.begin(), record.Name.end(), '/', '\\');
    }
    record.Name = prefix + record.Name;
    if (record.ExtractSize == 0) {
      if (record.FileSize == 0)
        record.FileSize = static_cast<std::uint32_t>(platform::GetFileStatus(record.ExtPath).Size);
      record.ExtractSize = record.FileSize;
    }
  }
}

std::string TVarnlodeIniMgr::ResolvePath(const std::string& path, const std::string& base) {
  if (path.empty()) return {};
  std::string expanded = platform::ExpandEnvironment(path);
  if (!IsAbsolutePath(expanded)) expanded = JoinPath(base, expanded);
  return CanonicalizePath(expanded);
}

bool TVarnlodeIniMgr::IsListDir(const TFileInfoList& list, const std::string& path) {
  if (path.empty()) return true;
  // Names under the folder sort together, right from the folder's name with a backslash.
  TFileInfoRec probe;
  probe.Name = path + '\\';
  int index;
  list.Search(probe, index);
  if (index >= list.Count()) return false;
  const std::string& name = list.GetItem(index).Name;
  return name.size() > probe.Name.size() &&
         platform::CompareFileNames(name.substr(0, probe.Name.size()), probe.Name) == 0;
}

namespace {

// An archive path as command files give it: compared without case, one leading backslash ignored.
std::string ArchiveName(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '\\') text.remove_prefix(1);
  return std::string(text);
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && platform::CompareFileNames(a, b) == 0;
}

// The part of a name after "folder\", or nothing when the name is not under the folder.
bool UnderFolder(const std::string& name, const std::string& folder, std::string& rest) {
  if (name.size() <= folder.size() + 1 || name[folder.size()] != '\\' ||
      !SameName(name.substr(0, folder.size()), folder))
    return false;
  rest = name.substr(folder.size() + 1);
  return true;
}

int IndexOfName(const TFileInfoList& list, const std::string& name) {
  TFileInfoRec probe;
  probe.Name = name;
  return list.IndexOf(probe);
}

// Enters the record, replacing one of the same name.
void Enter(TFileInfoList& list, const TFileInfoRec& record) {
  list.Remove(record);
  list.Add(record);
}

// The records under a folder, as they are now. They stand together in the list, from where the
// folder's name with a backslash would stand.
std::vector<TFileInfoRec> RecordsUnder(const TFileInfoList& list, const std::string& folder) {
  std::vector<TFileInfoRec> records;
  TFileInfoRec probe;
  probe.Name = folder + '\\';
  int index;
  list.Search(probe, index);
  std::string rest;
  for (; index < list.Count() && UnderFolder(list.GetItem(index).Name, folder, rest); ++index)
    records.push_back(list.GetItem(index));
  return records;
}

std::string FileNameOf(const std::string& path) {
  size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string FolderOf(const std::string& path) {
  size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

struct Parameter {
  std::string Left, Right;
  bool Bare;
};

Parameter SplitParameter(const std::string& line) {
  size_t equals = line.find('=');
  if (equals == std::string::npos) return {line, line, true};
  return {line.substr(0, equals), line.substr(equals + 1), false};
}

void AddFiles(std::span<const std::string> lines, const std::string& base, TFileInfoList& list) {
  const std::string root = CanonicalizePath(base);
  for (const std::string& line : lines) {
    Parameter p = SplitParameter(line);
    std::string given = ArchiveName(p.Right);
    // Always below the command file's folder: a path that climbs out of it is refused.
    const std::string path = CanonicalizePath(JoinPath(base, given));
    const bool inside =
        SameName(path, root) || (path.size() > root.size() && IsSeparator(path[root.size()]) &&
                                 SameName(path.substr(0, root.size()), root));
    if (!inside) {
      LogFmt("<c>ERROR: invalid parameter for ADD command (\"%s\" is outside the mod's folder)",
             path);
      continue;
    }
    std::string name = ArchiveName(p.Left);
    if (name.empty()) {
      name = path.substr(std::min(path.size(), root.size() + 1));
      std::replace(name.begin(), name.end(), '/', '\\');
    }
    const platform::FileStatus status = platform::GetFileStatus(path);
    if (!status.Exists) {
      LogFmt("<c>ERROR: invalid parameter for ADD command (\"%s\" does not exist)", path);
      continue;
    }
    if (status.IsDirectory) {
      TVarnlodeIniMgr::GatherFromDir(path, "", list, name);
      continue;
    }
    TFileInfoRec record;
    record.Name = name;
    record.ExtPath = path;
    record.FileSize = record.ExtractSize = static_cast<std::uint32_t>(status.Size);
    const int existing = IndexOfName(list, name);
    if (existing >= 0) {
      const TFileInfoRec& old = list.GetItem(existing);
      if (!TVarnlodeIniMgr::ReverseLoadOrder && !old.ExtPath.empty()) continue;
      record.ID = old.ID;
      record.Offset = old.Offset;
      record.SourceOffset = old.SourceOffset;
    }
    Enter(list, record);
  }
}

void CopyOrMove(std::span<const std::string> lines, TFileInfoList& list, bool move) {
  for (const std::string& line : lines) {
    Parameter p = SplitParameter(line);
    const std::string destination = ArchiveName(p.Left);
    const std::string source = p.Bare ? std::string() : ArchiveName(p.Right);
    if (destination.empty() || source.empty()) {
      Log(std::string("<c>ERROR: invalid parameters for ") + (move ? "MOVE" : "COPY") +
          " command (empty source or destination)!");
      continue;
    }
    if (SameName(destination, source)) continue;
    if (TVarnlodeIniMgr::IsListDir(list, source)) {
      std::string rest;
      for (TFileInfoRec record : RecordsUnder(list, source)) {
        UnderFolder(record.Name, source, rest);
        if (move) list.Remove(record);
        record.Name = destination + '\\' + rest;
        Enter(list, record);
      }
      continue;
    }
    const int from = IndexOfName(list, source);
    if (from < 0) continue;
    TFileInfoRec record = list.GetItem(from);
    const int to = IndexOfName(list, destination);
    if (to >= 0) {
      record.ID = list.GetItem(to).ID;
      list.Delete(to);
    }
    if (move) list.Remove(record);
    record.Name = destination;
    Enter(list, record);
  }
}

void DeleteFiles(std::span<const std::string> lines, TFileInfoList& list) {
  for (const std::string& line : lines) {
    const std::string name = ArchiveName(SplitParameter(line).Left);
    if (name.empty()) continue;  // names nothing, not the whole archive
    const int index = IndexOfName(list, name);
    if (index >= 0) {
      list.Delete(index);
      continue;
    }
    for (const TFileInfoRec& record : RecordsUnder(list, name)) list.Remove(record);
  }
}

void SwapFiles(std::span<const std::string> lines, TFileInfoList& list) {
  for (const std::string& line : lines) {
    Parameter p = SplitParameter(line);
    const std::string a = ArchiveName(p.Left);
    const std::string b = p.Bare ? std::string() : ArchiveName(p.Right);
    if (a.empty() || b.empty()) {
      Log("<c>ERROR: invalid parameters for SWAP command (empty source or destination)!");
      continue;
    }
    if (SameName(a, b)) continue;
    std::string rest;
    if (TVarnlodeIniMgr::IsListDir(list, a) || TVarnlodeIniMgr::IsListDir(list, b)) {
      if (UnderFolder(a, b, rest) || UnderFolder(b, a, rest)) {
        LogFmt("<c>ERROR: invalid parameters for SWAP command (\"%s\" and \"%s\" overlap)!", a, b);
        continue;
      }
      // Every name under a moves under b and the other way round; a name present on both
      // sides keeps its ID, so the two records exchange names and IDs.
      std::vector<TFileInfoRec> underA = RecordsUnder(list, a), underB = RecordsUnder(list, b);
      for (const TFileInfoRec& record : underA) list.Remove(record);
      for (const TFileInfoRec& record : underB) list.Remove(record);
      auto moved = [&](std::vector<TFileInfoRec>& records, const std::string& from,
                       const std::string& to, const std::vector<TFileInfoRec>& others) {
        for (TFileInfoRec& record : records) {
          UnderFolder(record.Name, from, rest);
          record.Name = to + '\\' + rest;
          for (const TFileInfoRec& other : others)
            if (SameName(other.Name, record.Name)) record.ID = other.ID;
        }
      };
      std::vector<TFileInfoRec> newA = underA, newB = underB;
      moved(newA, a, b, underB);
      moved(newB, b, a, underA);
      for (const TFileInfoRec& record : newA) list.Add(record);
      for (const TFileInfoRec& record : newB) list.Add(record);
      continue;
    }
    const int ia = IndexOfName(list, a), ib = IndexOfName(list, b);
    if (ia < 0 && ib < 0) {
      LogFmt("<c>ERROR: invalid parameters for SWAP command (\"%s\" and \"%s\" do not exist)!", a,
             b);
      continue;
    }
    TFileInfoRec recordA = ia >= 0 ? list.GetItem(ia) : TFileInfoRec{};
    TFileInfoRec recordB = ib >= 0 ? list.GetItem(ib) : TFileInfoRec{};
    if (ia >= 0) list.Remove(recordA);
    if (ib >= 0) list.Remove(recordB);
    if (ia >= 0 && ib >= 0) std::swap(recordA.ID, recordB.ID);
    if (ia >= 0) recordA.Name = b, list.Add(recordA);
    if (ib >= 0) recordB.Name = a, list.Add(recordB);
  }
}

void ZeroSizes(std::span<const std::string> lines, TFileInfoList& list) {
  for (const std::string& line : lines) {
    const std::string name = ArchiveName(SplitParameter(line).Left);
    if (name.empty()) continue;
    const int index = IndexOfName(list, name);
    if (index < 0 && TVarnlodeIniMgr::IsListDir(list, name)) {
      for (TFileInfoRec record : RecordsUnder(list, name)) {
        record.FileSize = record.ExtractSize = 0;
        Enter(list, record);
      }
      continue;
    }
    TFileInfoRec record = index >= 0 ? list.GetItem(index) : TFileInfoRec{};
    record.Name = name;
    record.FileSize = record.ExtractSize = 0;
    Enter(list, record);
  }
}

}  // namespace

bool TVarnlodeIniMgr::GatherFromDir(const std::string& folder, const std::string& archivePath,
                                    TFileInfoList& list, const std::string& prefix) {
  std::string candidate = folder;
  if (!archivePath.empty()) {
    candidate = JoinPath(folder, ChangeFileExt(archivePath, ""));
    if (!platform::GetFileStatus(candidate).IsDirectory) {
      candidate = JoinPath(folder, ChangeFileExt(FileNameOf(archivePath), ""));
      if (!platform::GetFileStatus(candidate).IsDirectory) return true;
    }
  }
  std::vector<TFileInfoRec> found = FindFiles(candidate, "*.*", true);
  FixUpFileInfo(found, candidate, prefix);
  SortFileInfos(found);
  // In the normal order a file an earlier mod supplied stays.
  MergeFileInfos(list, std::move(found), [](const TFileInfoRec& existing, const TFileInfoRec&) {
    return !ReverseLoadOrder && !existing.ExtPath.empty();
  });
  return true;
}

bool TVarnlodeIniMgr::ApplyCommandFile(const std::string& commandFile, TFileInfoList& list,
                                       bool& modified) {
  const platform::FileStatus status = platform::GetFileStatus(commandFile);
  if (!status.Exists || status.IsDirectory) return false;
  const std::string base = FolderOf(commandFile);
  const TMemIniFileQ ini(commandFile);
  const int count = std::clamp(ini.ReadInteger("Main", "CommandCount", 10), 0, 1000);
  // A command file may name one long section from every command: the lines it may run in all are
  // limited, so that opening the archive cannot take the game for minutes.
  size_t linesLeft = kMaxCommandLines;
  for (int i = 0; i < count; ++i) {
    const std::string command = ini.ReadString("Main", "Command" + std::to_string(i), "");
    const size_t colon = command.find(':');
    if (colon == std::string::npos) continue;
    std::string verb = command.substr(0, colon);
    for (char& c : verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::span<const std::string> lines = ini.ReadSectionLines(command.substr(colon + 1));
    if (lines.size() > linesLeft) {
      LogFmt("<c>ERROR: too many command lines in \"%s\"; only the first %d are run", commandFile,
             static_cast<int>(kMaxCommandLines));
      lines = lines.first(linesLeft);
    }
    linesLeft -= lines.size();
    if (verb == "add")
      AddFiles(lines, base, list);
    else if (verb == "copy")
      CopyOrMove(lines, list, false);
    else if (verb == "move")
      CopyOrMove(lines, list, true);
    else if (verb == "delete")
      DeleteFiles(lines, list);
    else if (verb == "swap")
      SwapFiles(lines, list);
    else if (verb == "size0")
      ZeroSizes(lines, list);
    else
      LogFmt("<c>ERROR: unsupported command \"%s\" in \"%s\"", verb, commandFile);
  }
  modified = true;
  return true;
}

bool TVarnlodeIniMgr::ProcessModIni(const std::string& modIni, const std::string& archivePath,
                                    TFileInfoList& internal, bool& modified) {
  const platform::FileStatus status = platform::GetFileStatus(modIni);
  if (!status.Exists || status.IsDirectory) return false;
  const std::string modFolder = FolderOf(modIni);
  const TMemIniFileQ ini(modIni);
  std::string commands = ini.ReadString("CPKs", archivePath, "");
  if (commands.empty()) commands = ini.ReadString("CPKs", FileNameOf(archivePath), "");
  const std::string commandFile = ResolvePath(commands, modFolder);
  auto applyCommands = [&] {
    if (!commandFile.empty()) ApplyCommandFile(commandFile, internal, modified);
  };

  if (!ReverseLoadOrder) applyCommands();
  const std::string saveFile = ini.ReadString("Main", "SaveFile", "");
  if (!saveFile.empty() && (ReverseLoadOrder || ModSaveFile.empty()))
    ModSaveFile = ResolvePath(saveFile, modFolder);
  const int count = std::clamp(ini.ReadInteger("Main", "IncludeDirCount", 10), 0, 1000);
  for (int k = 0; k < count; ++k) {
    const int j = ReverseLoadOrder ? count - 1 - k : k;
    const std::string folder = ini.ReadString("Main", "IncludeDir" + std::to_string(j), "");
    if (!folder.empty()) GatherFromDir(ResolvePath(folder, modFolder), archivePath, internal, "");
  }
  if (ReverseLoadOrder) applyCommands();
  return true;
}

bool TVarnlodeIniMgr::ReadModsDb(const std::string& modsDb, const std::string& archivePath,
                                 TFileInfoList& external, TFileInfoList& internal, bool& modified) {
  const platform::FileStatus status = platform::GetFileStatus(modsDb);
  if (!status.Exists || status.IsDirectory) return false;
  const TMemIniFileQ ini(modsDb);
  ReverseLoadOrder = ini.ReadBool("Main", "ReverseLoadOrder", ReverseLoadOrder);
  ModSaveFile.clear();
  const int count = std::clamp(ini.ReadInteger("Main", "ActiveModCount", 10), 0, 1000);
  const std::string dbFolder = FolderOf(modsDb);

  // The mods work on a copy: when one of them is missing, none of their changes is kept.
  TFileInfoList changed = internal;
  bool changedModified = modified;
  for (int k = 0; k < count; ++k) {
    const int i = ReverseLoadOrder ? count - 1 - k : k;
    const std::string name = ini.ReadString("Main", "ActiveMod" + std::to_string(i), "");
    const std::string description = name.empty() ? std::string() : ini.ReadString("Mods", name, "");
    if (description.empty()) continue;
    if (!ProcessModIni(ResolvePath(description, dbFolder), archivePath, changed, changedModified)) {
      ModSaveFile.clear();
      return false;
    }
  }
  std::vector<TFileInfoRec> archived, loose;
  for (TFileInfoRec& record : changed.TakeAll())
    (record.ExtPath.empty() ? archived : loose).push_back(std::move(record));
  internal.AssignSorted(std::move(archived));
  MergeFileInfos(external, std::move(loose),
                 [](const TFileInfoRec&, const TFileInfoRec&) { return true; });
  modified = changedModified;
  return true;
}

bool TVarnlodeIniMgr::GatherExternalFiles(const TVarnlode& redirector, TCpkFileRec& record,
                                          TFileInfoList& internal, TFileInfoList& external) {
  external = NewFileInfoList();
  if (!ReadModsDb(redirector.ModsDbIni, record.FileName, external, internal, record.Modified)) {
    // Without the mods, the loose files come from the folder beside the archive.
    std::vector<TFileInfoRec> found = FindFiles(record.ModDir, "*.*", true);
    FixUpFileInfo(found, record.ModDir, "");
    SortFileInfos(found);
    external = NewFileInfoList();
    external.AssignSorted(std::move(found));
  }
  record.ExtFileCount = static_cast<std::uint32_t>(external.Count());
  if (record.ExtFileCount == 0 && !record.Modified && !redirector.HandleCpksWithoutExtFiles) {
    Log("<e>no external files");
    return false;
  }
  return true;
}

}  // namespace varnlode
