#include "redirector/varnlode_ini_mgr.h"

#include <algorithm>
#include <cctype>
#include <map>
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
// The records the folder commands of one command file may go over in all (each goes over its
// folder's records): thousands of folder commands on the largest archives, and a second or two at
// most.
constexpr std::int64_t kMaxFolderCommandRecords = std::int64_t{1} << 21;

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

// An archive's sizes are 32-bit: a larger file cannot stand in it.
constexpr std::uint64_t kMaxLooseFileSize = 0xFFFFFFFF;

void LogTooLarge(const std::string& path) {
  LogFmt("<c>ERROR: \"%s\" is 4 GiB or larger; an archive cannot hold it", path);
}

void LogListFull(const char* what) {
  LogFmt("<c>ERROR: %s would pass %d files for one archive; the rest is left out", what,
         kMaxArchiveFiles);
}

// False once the search has found as many files as one archive may hold.
bool FindFilesIn(const std::string& folder, const std::string& mask, bool recurse, int depth,
                 std::vector<TFileInfoRec>& found) {
  const std::vector<platform::DirectoryEntry> entries = platform::ListDirectory(folder);
  for (const auto& entry : entries) {
    if (entry.IsDirectory || !MatchesMask(entry.Name, mask)) continue;
    TFileInfoRec record;
    record.ExtPath = JoinPath(folder, entry.Name);
    if (entry.Size > kMaxLooseFileSize) {
      LogTooLarge(record.ExtPath);
      continue;
    }
    if (found.size() >= static_cast<size_t>(kMaxArchiveFiles)) {
      LogListFull(("The files under \"" + folder + "\"").c_str());
      return false;
    }
    record.FileSize = record.ExtractSize = static_cast<std::uint32_t>(entry.Size);
    found.push_back(std::move(record));
  }
  if (!recurse || depth >= kMaxFolderDepth) return true;
  for (const auto& entry : entries)
    if (entry.IsDirectory && !entry.IsLink &&
        !FindFilesIn(JoinPath(folder, entry.Name), mask, true, depth + 1, found))
      return false;
  return true;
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

bool MatchesMask(const std::string& name, const std::string& mask) {
  if (mask == "*" || mask == "*.*") return true;
  return MatchesFrom(name.c_str(), mask.c_str());
}

std::string NetworkShareOf(const std::string& path) {
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return {};
  std::vector<std::string> parts;
  for (size_t pos = 2; pos <= path.size() && parts.size() < 4;) {
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  auto upper = [](std::string text) {
    for (char& c : text) c = UpperAscii(c);
    return text;
  };
  size_t host = 0;
  if (parts[0] == "?" || parts[0] == ".") {
    // "\\?\C:\x" is a drive written the long way; "\\?\UNC\host\share" a share.
    if (parts.size() > 1 && parts[1].size() == 2 && parts[1][1] == ':') return {};
    if (parts.size() > 1 && upper(parts[1]) == "UNC") host = 2;
  }
  std::string share = "\\\\";
  share += host < parts.size() ? upper(parts[host]) : std::string();
  share += '\\';
  share += host + 1 < parts.size() ? upper(parts[host + 1]) : std::string();
  return share;
}

std::vector<TFileInfoRec> TVarnlodeIniMgr::FindFiles(const std::string& folder,
                                                     const std::string& mask, bool recurse) {
  std::vector<TFileInfoRec> found;
  FindFilesIn(folder, mask, recurse, 0, found);
  return found;
}

std::string TVarnlodeIniMgr::ResolveModPath(const std::string& path, const std::string& base,
                                            const std::string& source) {
  const std::string resolved = ResolvePath(path, base);
  const std::string share = NetworkShareOf(resolved);
  // A mod kept on a share may name what lies on that share; nothing a mod names may make the game
  // reach another machine or a device.
  if (!share.empty() && share != NetworkShareOf(base)) {
    LogFmt("<c>ERROR: \"%s\" in \"%s\" is a network path; refused", resolved, source);
    return {};
  }
  return resolved;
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

struct NameOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    return platform::CompareFileNames(a, b) < 0;
  }
};

// The archive's list while a command file runs on it, by name: each line finds, enters and
// removes records in logarithmic time, where the sorted list moves every record after the place.
class TCommandList {
 public:
  using Records = std::map<std::string, TFileInfoRec, NameOrder>;
  using Range = std::pair<Records::iterator, Records::iterator>;

  explicit TCommandList(TFileInfoList& list) : List(list) {
    for (TFileInfoRec& record : list.TakeAll()) {
      std::string name = record.Name;
      ByName.emplace_hint(ByName.end(), std::move(name), std::move(record));
    }
  }
  TCommandList(const TCommandList&) = delete;
  TCommandList& operator=(const TCommandList&) = delete;
  // The list gets the records back, in its order.
  ~TCommandList() {
    std::vector<TFileInfoRec> records;
    records.reserve(ByName.size());
    for (auto& entry : ByName) records.push_back(std::move(entry.second));
    List.AssignSorted(std::move(records));
  }

  TFileInfoRec* Find(const std::string& name) {
    auto it = ByName.find(name);
    return it == ByName.end() ? nullptr : &it->second;
  }
  bool Remove(const std::string& name) { return ByName.erase(name) > 0; }
  // Enters the record, replacing one of the same name. A new name is refused (false) when the
  // list is full.
  bool Enter(TFileInfoRec record) {
    auto it = ByName.find(record.Name);
    if (it != ByName.end()) {
      it->second = std::move(record);
      return true;
    }
    if (ByName.size() >= static_cast<size_t>(kMaxArchiveFiles)) return false;
    std::string name = record.Name;
    ByName.emplace(std::move(name), std::move(record));
    return true;
  }
  // Enters every record; logs once when the list is full.
  void EnterAll(std::vector<TFileInfoRec> records, const char* command) {
    bool full = false;
    for (TFileInfoRec& record : records) full |= !Enter(std::move(record));
    if (full) LogListFull(command);
  }
  // The records under a folder: they stand together, from where the folder's name with a
  // backslash would stand.
  Range Under(const std::string& folder) {
    auto first = ByName.lower_bound(folder + '\\'), last = first;
    std::string rest;
    while (last != ByName.end() && UnderFolder(last->first, folder, rest)) ++last;
    return {first, last};
  }
  // Whether some name lies under the path; an empty path is the root.
  bool IsFolder(const std::string& path) {
    if (path.empty()) return true;
    const Range range = Under(path);
    return range.first != range.second;
  }
  void Erase(Range range) { ByName.erase(range.first, range.second); }
  Records& All() { return ByName; }

 private:
  TFileInfoList& List;
  Records ByName;
};

// Copies of the records of a range, named anew under another folder.
std::vector<TFileInfoRec> RenamedUnder(TCommandList::Range range, const std::string& from,
                                       const std::string& to) {
  std::vector<TFileInfoRec> records;
  std::string rest;
  for (auto it = range.first; it != range.second; ++it) {
    TFileInfoRec record = it->second;
    UnderFolder(record.Name, from, rest);
    record.Name = to + '\\' + rest;
    records.push_back(std::move(record));
  }
  return records;
}

size_t Size(TCommandList::Range range) {
  return static_cast<size_t>(std::distance(range.first, range.second));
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

Parameter SplitParameter(std::string_view line) {
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {std::string(line), std::string(line), true};
  return {std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)), false};
}

// What the folder commands of one command file may still go over.
class TFolderWork {
 public:
  explicit TFolderWork(const std::string& commandFile) : CommandFile(commandFile) {}
  // Takes the records a folder command goes over; false, with a log line the first time, once
  // the command file has used them up: its folder commands are not run any more.
  bool Take(std::int64_t records) {
    if (Left >= 0 && records > Left) {
      LogFmt("<c>ERROR: the folder commands of \"%s\" go over too many files; the rest are not run",
             CommandFile);
      Left = -1;
    }
    if (Left < 0) return false;
    Left -= records;
    return true;
  }

 private:
  const std::string& CommandFile;
  std::int64_t Left = kMaxFolderCommandRecords;
};

// In the normal order a file an earlier mod supplied stays (true). A file that takes another's
// place takes its ID too: the game may know the file by it.
bool KeepEarlierFile(const TFileInfoRec& existing, TFileInfoRec& added) {
  if (!TVarnlodeIniMgr::ReverseLoadOrder && !existing.ExtPath.empty()) return true;
  added.ID = existing.ID;
  return false;
}

// The loose files of a folder for an archive, named and sorted: those under the folder's
// sub-folder named like the archive path without its extension, else like its file name without
// extension (the folder itself for an empty archive path); none when neither exists.
std::vector<TFileInfoRec> GatherRecords(const std::string& folder, const std::string& archivePath,
                                        const std::string& prefix, std::string& candidate) {
  candidate = folder;
  if (!archivePath.empty()) {
    candidate = JoinPath(folder, ChangeFileExt(archivePath, ""));
    if (!platform::GetFileStatus(candidate).IsDirectory) {
      candidate = JoinPath(folder, ChangeFileExt(FileNameOf(archivePath), ""));
      if (!platform::GetFileStatus(candidate).IsDirectory) return {};
    }
  }
  std::vector<TFileInfoRec> found = TVarnlodeIniMgr::FindFiles(candidate, "*.*", true);
  TVarnlodeIniMgr::FixUpFileInfo(found, candidate, prefix);
  SortFileInfos(found);
  return found;
}

void AddFolder(const std::string& folder, const std::string& prefix, TCommandList& list) {
  std::string candidate;
  bool full = false;
  for (TFileInfoRec& record : GatherRecords(folder, "", prefix, candidate)) {
    const TFileInfoRec* existing = list.Find(record.Name);
    if (!existing || !KeepEarlierFile(*existing, record)) full |= !list.Enter(std::move(record));
  }
  if (full) LogListFull(("The files under \"" + candidate + "\"").c_str());
}

void AddFiles(std::span<const std::string_view> lines, const std::string& base,
              TCommandList& list) {
  const std::string root = CanonicalizePath(base);
  const std::optional<std::string> realRoot = platform::RealPath(root);
  for (std::string_view line : lines) {
    Parameter p = SplitParameter(line);
    std::string given = ArchiveName(p.Right);
    // Always below the command file's folder: a path that climbs out of it, or a link that
    // leads out of it, is refused.
    const std::string path = CanonicalizePath(JoinPath(base, given));
    const platform::FileStatus status = platform::GetFileStatus(path);
    if (!LiesInside(path, root) ||
        (status.Exists && !(realRoot && LiesInsideReal(path, *realRoot)))) {
      LogFmt("<c>ERROR: invalid parameter for ADD command (\"%s\" is outside the mod's folder)",
             path);
      continue;
    }
    std::string name = ArchiveName(p.Left);
    if (name.empty()) {
      name = path.substr(std::min(path.size(), root.size() + 1));
      std::replace(name.begin(), name.end(), '/', '\\');
    }
    if (!status.Exists || status.IsSpecial) {
      LogFmt("<c>ERROR: invalid parameter for ADD command (\"%s\" does not exist)", path);
      continue;
    }
    if (status.IsDirectory) {
      AddFolder(path, name, list);
      continue;
    }
    if (status.Size > kMaxLooseFileSize) {
      LogTooLarge(path);
      continue;
    }
    TFileInfoRec record;
    record.Name = name;
    record.ExtPath = path;
    record.FileSize = record.ExtractSize = static_cast<std::uint32_t>(status.Size);
    if (const TFileInfoRec* old = list.Find(name)) {
      if (!TVarnlodeIniMgr::ReverseLoadOrder && !old->ExtPath.empty()) continue;
      record.ID = old->ID;
      record.Offset = old->Offset;
      record.SourceOffset = old->SourceOffset;
    }
    if (!list.Enter(std::move(record))) LogListFull("ADD");
  }
}

void CopyOrMove(std::span<const std::string_view> lines, TCommandList& list, bool move,
                TFolderWork& work) {
  const char* command = move ? "MOVE" : "COPY";
  for (std::string_view line : lines) {
    Parameter p = SplitParameter(line);
    const std::string destination = ArchiveName(p.Left);
    const std::string source = p.Bare ? std::string() : ArchiveName(p.Right);
    if (destination.empty() || source.empty()) {
      LogFmt("<c>ERROR: invalid parameters for %s command (empty source or destination)!", command);
      continue;
    }
    if (SameName(destination, source)) continue;
    if (const TCommandList::Range range = list.Under(source); range.first != range.second) {
      if (!work.Take(static_cast<std::int64_t>(Size(range)))) return;
      // Every record under the source is entered again under the destination at once, so that a
      // destination inside the source sees the source as it was.
      std::vector<TFileInfoRec> records = RenamedUnder(range, source, destination);
      if (move) list.Erase(range);
      list.EnterAll(std::move(records), command);
      continue;
    }
    const TFileInfoRec* from = list.Find(source);
    if (!from) continue;
    TFileInfoRec record = *from;
    if (const TFileInfoRec* to = list.Find(destination)) {
      record.ID = to->ID;
      list.Remove(destination);
    }
    if (move) list.Remove(source);
    record.Name = destination;
    if (!list.Enter(std::move(record))) LogListFull(command);
  }
}

void DeleteFiles(std::span<const std::string_view> lines, TCommandList& list, TFolderWork& work) {
  for (std::string_view line : lines) {
    const std::string name = ArchiveName(SplitParameter(line).Left);
    if (name.empty()) continue;  // names nothing, not the whole archive
    if (list.Remove(name)) continue;
    const TCommandList::Range range = list.Under(name);
    if (range.first != range.second && !work.Take(static_cast<std::int64_t>(Size(range)))) return;
    list.Erase(range);
  }
}

// Where a name present on both sides exchanges its records, the two exchange names and IDs: each
// renamed record takes the ID of the record that had its new name.
void TakeIds(std::vector<TFileInfoRec>& renamed, const std::vector<TFileInfoRec>& others) {
  auto other = others.begin();
  for (TFileInfoRec& record : renamed) {
    while (other != others.end() && CompareFileInfoNames(*other, record) < 0) ++other;
    if (other != others.end() && CompareFileInfoNames(*other, record) == 0) record.ID = other->ID;
  }
}

void SwapFiles(std::span<const std::string_view> lines, TCommandList& list, TFolderWork& work) {
  for (std::string_view line : lines) {
    Parameter p = SplitParameter(line);
    const std::string a = ArchiveName(p.Left);
    const std::string b = p.Bare ? std::string() : ArchiveName(p.Right);
    if (a.empty() || b.empty()) {
      Log("<c>ERROR: invalid parameters for SWAP command (empty source or destination)!");
      continue;
    }
    if (SameName(a, b)) continue;
    std::string rest;
    if (list.IsFolder(a) || list.IsFolder(b)) {
      if (UnderFolder(a, b, rest) || UnderFolder(b, a, rest)) {
        LogFmt("<c>ERROR: invalid parameters for SWAP command (\"%s\" and \"%s\" overlap)!", a, b);
        continue;
      }
      // Every name under a moves under b and the other way round.
      const TCommandList::Range rangeA = list.Under(a), rangeB = list.Under(b);
      if (!work.Take(static_cast<std::int64_t>(2 * (Size(rangeA) + Size(rangeB))))) return;
      std::vector<TFileInfoRec> toB = RenamedUnder(rangeA, a, b);
      std::vector<TFileInfoRec> toA = RenamedUnder(rangeB, b, a);
      TakeIds(toB, RenamedUnder(rangeB, b, b));
      TakeIds(toA, RenamedUnder(rangeA, a, a));
      // (One range may end where the other starts: each is found again as the other goes.)
      list.Erase(list.Under(a));
      list.Erase(list.Under(b));
      list.EnterAll(std::move(toB), "SWAP");
      list.EnterAll(std::move(toA), "SWAP");
      continue;
    }
    const TFileInfoRec* foundA = list.Find(a);
    const TFileInfoRec* foundB = list.Find(b);
    if (!foundA && !foundB) {
      LogFmt("<c>ERROR: invalid parameters for SWAP command (\"%s\" and \"%s\" do not exist)!", a,
             b);
      continue;
    }
    TFileInfoRec recordA = foundA ? *foundA : TFileInfoRec{};
    TFileInfoRec recordB = foundB ? *foundB : TFileInfoRec{};
    const bool hasA = foundA != nullptr, hasB = foundB != nullptr;
    if (hasA) list.Remove(a);
    if (hasB) list.Remove(b);
    if (hasA && hasB) std::swap(recordA.ID, recordB.ID);
    if (hasA) recordA.Name = b, list.Enter(std::move(recordA));
    if (hasB) recordB.Name = a, list.Enter(std::move(recordB));
  }
}

void ZeroSizes(std::span<const std::string_view> lines, TCommandList& list, TFolderWork& work) {
  for (std::string_view line : lines) {
    const std::string name = ArchiveName(SplitParameter(line).Left);
    if (name.empty()) continue;
    TFileInfoRec* file = list.Find(name);
    if (const TCommandList::Range range = list.Under(name); !file && range.first != range.second) {
      if (!work.Take(static_cast<std::int64_t>(Size(range)))) return;
      for (auto it = range.first; it != range.second; ++it)
        it->second.FileSize = it->second.ExtractSize = 0;
      continue;
    }
    if (file) {
      file->FileSize = file->ExtractSize = 0;
      continue;
    }
    TFileInfoRec record;
    record.Name = name;
    if (!list.Enter(std::move(record))) LogListFull("SIZE0");
  }
}

// Whether a file the catalogue reads (the mods database, a mod's description, a command file) is
// there to be read; a pipe or a device in its place is logged and counts as missing.
bool IsReadableFile(const std::string& path) {
  const platform::FileStatus status = platform::GetFileStatus(path);
  if (status.IsSpecial) LogFmt("<c>ERROR: \"%s\" is not a file; not read", path);
  return status.Exists && !status.IsDirectory && !status.IsSpecial;
}

}  // namespace

bool TVarnlodeIniMgr::GatherFromDir(const std::string& folder, const std::string& archivePath,
                                    TFileInfoList& list, const std::string& prefix) {
  std::string candidate;
  std::vector<TFileInfoRec> found = GatherRecords(folder, archivePath, prefix, candidate);
  if (MergeFileInfos(list, std::move(found), KeepEarlierFile) > 0)
    LogListFull(("The files under \"" + candidate + "\"").c_str());
  return true;
}

bool TVarnlodeIniMgr::ApplyCommandFile(const std::string& commandFile, TFileInfoList& list,
                                       bool& modified) {
  if (!IsReadableFile(commandFile)) return false;
  const std::string base = FolderOf(commandFile);
  const TMemIniFileQ ini(commandFile);
  const int count = std::clamp(ini.ReadInteger("Main", "CommandCount", 10), 0, 1000);
  // A command file may name one long section from every command: the lines it may run in all are
  // limited, so that opening the archive cannot take the game for minutes.
  size_t linesLeft = kMaxCommandLines;
  TFolderWork work(commandFile);
  TCommandList commands(list);
  for (int i = 0; i < count; ++i) {
    const std::string command = ini.ReadString("Main", "Command" + std::to_string(i), "");
    const size_t colon = command.find(':');
    if (colon == std::string::npos) continue;
    std::string verb = command.substr(0, colon);
    for (char& c : verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::vector<std::string_view> section = ini.ReadSectionLines(command.substr(colon + 1));
    std::span<const std::string_view> lines = section;
    if (lines.size() > linesLeft) {
      LogFmt("<c>ERROR: too many command lines in \"%s\"; only the first %d are run", commandFile,
             static_cast<int>(kMaxCommandLines));
      lines = lines.first(linesLeft);
    }
    linesLeft -= lines.size();
    if (verb == "add")
      AddFiles(lines, base, commands);
    else if (verb == "copy")
      CopyOrMove(lines, commands, false, work);
    else if (verb == "move")
      CopyOrMove(lines, commands, true, work);
    else if (verb == "delete")
      DeleteFiles(lines, commands, work);
    else if (verb == "swap")
      SwapFiles(lines, commands, work);
    else if (verb == "size0")
      ZeroSizes(lines, commands, work);
    else
      LogFmt("<c>ERROR: unsupported command \"%s\" in \"%s\"", verb, commandFile);
  }
  modified = true;
  return true;
}

std::string TVarnlodeIniMgr::ModSaveFileOf(const std::string& value, const std::string& modFolder,
                                           const std::string& modIni) {
  if (value.empty()) return {};
  const std::string path = ResolveModPath(value, modFolder, modIni);
  // The game saves, overwrites and deletes this file: it must be the mod's own.
  if (!path.empty() && !LiesInsideRealFolder(path, modFolder)) {
    LogFmt("<c>ERROR: save file \"%s\" of \"%s\" lies outside the mod's folder; not used", path,
           modIni);
    return {};
  }
  return path;
}

bool TVarnlodeIniMgr::ProcessModIni(const std::string& modIni, const std::string& archivePath,
                                    TFileInfoList& internal, bool& modified) {
  if (!IsReadableFile(modIni)) return false;
  const std::string modFolder = FolderOf(modIni);
  const TMemIniFileQ ini(modIni);
  std::string commands = ini.ReadString("CPKs", archivePath, "");
  if (commands.empty()) commands = ini.ReadString("CPKs", FileNameOf(archivePath), "");
  const std::string commandFile = ResolveModPath(commands, modFolder, modIni);
  auto applyCommands = [&] {
    if (!commandFile.empty()) ApplyCommandFile(commandFile, internal, modified);
  };

  if (!ReverseLoadOrder) applyCommands();
  const std::string saveFile =
      ModSaveFileOf(ini.ReadString("Main", "SaveFile", ""), modFolder, modIni);
  if (!saveFile.empty() && (ReverseLoadOrder || ModSaveFile.empty())) ModSaveFile = saveFile;
  const int count = std::clamp(ini.ReadInteger("Main", "IncludeDirCount", 10), 0, 1000);
  for (int k = 0; k < count; ++k) {
    const int j = ReverseLoadOrder ? count - 1 - k : k;
    const std::string folder = ResolveModPath(
        ini.ReadString("Main", "IncludeDir" + std::to_string(j), ""), modFolder, modIni);
    if (!folder.empty()) GatherFromDir(folder, archivePath, internal, "");
  }
  if (ReverseLoadOrder) applyCommands();
  return true;
}

bool TVarnlodeIniMgr::ReadModsDb(const std::string& modsDb, const std::string& archivePath,
                                 TFileInfoList& external, TFileInfoList& internal, bool& modified) {
  if (!IsReadableFile(modsDb)) return false;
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
