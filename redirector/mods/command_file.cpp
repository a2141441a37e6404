// The command files of mods: the lines that add, copy, move, delete, swap and empty files of an
// archive's list.
#include "redirector/mods/command_file.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <span>

#include "platform/directory.h"
#include "platform/path.h"
#include "platform/text.h"
#include "redirector/log/simple_logger.h"
#include "redirector/mods/loose_files.h"
#include "redirector/mods/mem_ini_file.h"
#include "redirector/mods/mod_paths.h"

namespace varnlode {
namespace {

// The lines one command file may run in all (ReadCommands).
constexpr size_t kMaxCommandLines = 100000;
// The records the folder commands of one command file may go over in all (each goes over its
// folder's records): thousands of folder commands on the largest archives, and a second or two at
// most.
constexpr std::int64_t kMaxFolderCommandRecords = std::int64_t{1} << 21;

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

// The archive's list while a command file runs on it. Its records stay where the list had them,
// in name order: a line that removes one marks it gone, a name the list lacks is kept aside by
// name, and the list gets them back merged once the file has run. Each line so finds, enters and
// removes records in logarithmic time, and a command file of a few lines over an archive of tens
// of thousands of files costs one pass over them.
class TCommandList {
 public:
  // The records under a folder, in name order.
  using Range = std::vector<TFileInfoRec*>;

  explicit TCommandList(TFileInfoList& list)
      : List(list), Base(list.TakeAll()), Gone(Base.size(), false) {}
  TCommandList(const TCommandList&) = delete;
  TCommandList& operator=(const TCommandList&) = delete;
  // The list gets the records back, in its order.
  ~TCommandList() {
    if (GoneCount == 0 && Added.empty()) {
      List.AdoptSorted(std::move(Base));
      return;
    }
    std::vector<TFileInfoRec> records;
    records.reserve(Count());
    auto added = Added.begin();
    for (size_t i = 0; i < Base.size(); ++i) {
      if (Gone[i]) continue;
      for (; added != Added.end() && NameOrder()(added->first, Base[i].Name); ++added)
        records.push_back(std::move(added->second));
      records.push_back(std::move(Base[i]));
    }
    for (; added != Added.end(); ++added) records.push_back(std::move(added->second));
    List.AdoptSorted(std::move(records));
  }

  TFileInfoRec* Find(const std::string& name) {
    if (auto it = Added.find(name); it != Added.end()) return &it->second;
    const size_t i = BaseIndex(name);
    return i < Base.size() && !Gone[i] ? &Base[i] : nullptr;
  }
  bool Remove(const std::string& name) {
    if (Added.erase(name) == 0) {
      const size_t i = BaseIndex(name);
      if (i == Base.size() || Gone[i]) return false;
      MarkGone(i);
    }
    Note(name, true);
    return true;
  }
  // Enters the record, replacing one of the same name. A new name is refused (false) when the
  // list is full.
  bool Enter(TFileInfoRec record) {
    TFileInfoRec* slot = nullptr;
    if (auto it = Added.find(record.Name); it != Added.end()) {
      slot = &it->second;
    } else if (const size_t i = BaseIndex(record.Name); i < Base.size()) {
      if (Gone[i] && Count() >= static_cast<size_t>(kMaxArchiveFiles)) return false;
      if (Gone[i]) Gone[i] = false, --GoneCount;
      slot = &Base[i];
    } else if (Count() >= static_cast<size_t>(kMaxArchiveFiles)) {
      return false;
    }
    Note(record.Name, false, false, record.ExtPath);
    if (slot) {
      *slot = std::move(record);
      return true;
    }
    std::string name = record.Name;
    Added.emplace(std::move(name), std::move(record));
    return true;
  }
  // Enters every record; logs once when the list is full.
  void EnterAll(std::vector<TFileInfoRec> records, const char* command) {
    bool full = false;
    for (TFileInfoRec& record : records) full |= !Enter(std::move(record));
    if (full) LogListFull(command);
  }
  // The records under a folder: on each side they stand together, from where the folder's name
  // with a backslash would stand.
  Range Under(const std::string& folder) {
    const std::string from = folder + '\\';
    std::string rest;
    Range inBase, inAdded, range;
    for (size_t i = LowerBound(from); i < Base.size() && UnderFolder(Base[i].Name, folder, rest);
         ++i)
      if (!Gone[i]) inBase.push_back(&Base[i]);
    for (auto it = Added.lower_bound(from);
         it != Added.end() && UnderFolder(it->first, folder, rest); ++it)
      inAdded.push_back(&it->second);
    std::merge(
        inBase.begin(), inBase.end(), inAdded.begin(), inAdded.end(), std::back_inserter(range),
        [](const TFileInfoRec* a, const TFileInfoRec* b) { return NameOrder()(a->Name, b->Name); });
    return range;
  }
  // Whether some name lies under the path; an empty path is the root.
  bool IsFolder(const std::string& path) { return path.empty() || !Under(path).empty(); }
  void Erase(const Range& range) {
    for (TFileInfoRec* record : range) {
      Note(record->Name, true);
      const std::less<const TFileInfoRec*> before;
      if (!before(record, Base.data()) && before(record, Base.data() + Base.size()))
        MarkGone(static_cast<size_t>(record - Base.data()));
      else
        Added.erase(Added.find(record->Name));
    }
  }

  // What each line does is noted in the trace, when there is one: the command and the line that
  // run, and the names they enter or change (Note) and remove.
  void Follow(TCommandTrace* trace, const std::string& commandFile) {
    Trace = trace;
    CommandFile = commandFile;
  }
  void AtCommand(const std::string& verb) {
    if (Trace) Verb = verb;
  }
  void AtLine(std::string_view line) {
    if (Trace) Line = line;
  }
  void Note(const std::string& name, bool removed, bool kept = false,
            const std::string& looseFile = {}) {
    if (Trace)
      Trace->push_back({CommandFile, Verb, std::string(Line), name, removed, kept, looseFile});
  }

 private:
  size_t Count() const { return Base.size() - GoneCount + Added.size(); }
  // Where the name stands or would stand among the list's own records.
  size_t LowerBound(const std::string& name) const {
    return static_cast<size_t>(
        std::lower_bound(Base.begin(), Base.end(), name,
                         [](const TFileInfoRec& record, const std::string& key) {
                           return NameOrder()(record.Name, key);
                         }) -
        Base.begin());
  }
  // The index of the name among the list's own records, gone or not; their count when absent.
  size_t BaseIndex(const std::string& name) const {
    const size_t i = LowerBound(name);
    return i < Base.size() && platform::CompareFileNames(Base[i].Name, name) == 0 ? i : Base.size();
  }
  void MarkGone(size_t i) {
    Gone[i] = true;
    ++GoneCount;
  }

  TFileInfoList& List;
  std::vector<TFileInfoRec> Base;  // the list's own records, in its order
  std::vector<char> Gone;          // by index in Base: removed by a line
  size_t GoneCount = 0;
  std::map<std::string, TFileInfoRec, NameOrder> Added;  // names the list did not have
  TCommandTrace* Trace = nullptr;
  std::string CommandFile, Verb;
  std::string_view Line;
};

// Copies of the records of a range, named anew under another folder.
std::vector<TFileInfoRec> RenamedUnder(const TCommandList::Range& range, const std::string& from,
                                       const std::string& to) {
  std::vector<TFileInfoRec> records;
  std::string rest;
  for (const TFileInfoRec* found : range) {
    TFileInfoRec record = *found;
    UnderFolder(record.Name, from, rest);
    record.Name = to + '\\' + rest;
    records.push_back(std::move(record));
  }
  return records;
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

void AddFolder(const std::string& folder, const std::string& prefix, TCommandList& list,
               bool reverseLoadOrder) {
  std::string candidate;
  bool full = false;
  for (TFileInfoRec& record : GatherRecords(folder, "", prefix, candidate)) {
    const TFileInfoRec* existing = list.Find(record.Name);
    if (existing && KeepEarlierFile(*existing, record, reverseLoadOrder))
      list.Note(record.Name, false, true, record.ExtPath);
    else
      full |= !list.Enter(std::move(record));
  }
  if (full) LogListFull("The files under \"" + candidate + "\"");
}

void AddFiles(std::span<const std::string_view> lines, const std::string& base, TCommandList& list,
              bool reverseLoadOrder) {
  const std::string root = CanonicalizePath(base);
  const std::optional<std::string> realRoot = platform::RealPath(root);
  for (std::string_view line : lines) {
    list.AtLine(line);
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
      AddFolder(path, name, list, reverseLoadOrder);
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
      if (!reverseLoadOrder && !old->ExtPath.empty()) {
        list.Note(name, false, true, path);
        continue;
      }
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
    list.AtLine(line);
    Parameter p = SplitParameter(line);
    const std::string destination = ArchiveName(p.Left);
    const std::string source = p.Bare ? std::string() : ArchiveName(p.Right);
    if (destination.empty() || source.empty()) {
      LogFmt("<c>ERROR: invalid parameters for %s command (empty source or destination)!", command);
      continue;
    }
    if (SameName(destination, source)) continue;
    if (const TCommandList::Range range = list.Under(source); !range.empty()) {
      if (!work.Take(static_cast<std::int64_t>(range.size()))) return;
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
    list.AtLine(line);
    const std::string name = ArchiveName(SplitParameter(line).Left);
    if (name.empty()) continue;  // names nothing, not the whole archive
    if (list.Remove(name)) continue;
    const TCommandList::Range range = list.Under(name);
    if (!range.empty() && !work.Take(static_cast<std::int64_t>(range.size()))) return;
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
    list.AtLine(line);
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
      if (!work.Take(static_cast<std::int64_t>(2 * (rangeA.size() + rangeB.size())))) return;
      std::vector<TFileInfoRec> toB = RenamedUnder(rangeA, a, b);
      std::vector<TFileInfoRec> toA = RenamedUnder(rangeB, b, a);
      TakeIds(toB, RenamedUnder(rangeB, b, b));
      TakeIds(toA, RenamedUnder(rangeA, a, a));
      list.Erase(rangeA);
      list.Erase(rangeB);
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
    list.AtLine(line);
    const std::string name = ArchiveName(SplitParameter(line).Left);
    if (name.empty()) continue;
    TFileInfoRec* file = list.Find(name);
    if (const TCommandList::Range range = list.Under(name); !file && !range.empty()) {
      if (!work.Take(static_cast<std::int64_t>(range.size()))) return;
      for (TFileInfoRec* record : range) {
        record->FileSize = record->ExtractSize = 0;
        list.Note(record->Name, false);
      }
      continue;
    }
    if (file) {
      file->FileSize = file->ExtractSize = 0;
      list.Note(name, false);
      continue;
    }
    TFileInfoRec record;
    record.Name = name;
    if (!list.Enter(std::move(record))) LogListFull("SIZE0");
  }
}

void RunCommand(const TCommandLines& command, const std::string& base, TCommandList& list,
                bool reverseLoadOrder, TFolderWork& work, const std::string& commandFile) {
  const std::string& verb = command.Verb;
  const std::span<const std::string_view> lines = command.Lines;
  if (verb == "add")
    AddFiles(lines, base, list, reverseLoadOrder);
  else if (verb == "copy")
    CopyOrMove(lines, list, false, work);
  else if (verb == "move")
    CopyOrMove(lines, list, true, work);
  else if (verb == "delete")
    DeleteFiles(lines, list, work);
  else if (verb == "swap")
    SwapFiles(lines, list, work);
  else if (verb == "size0")
    ZeroSizes(lines, list, work);
  else
    LogFmt("<c>ERROR: unsupported command \"%s\" in \"%s\"", verb, commandFile);
}

}  // namespace

std::vector<TCommandLines> ReadCommands(const TMemIniFileQ& commandFile) {
  const int count = std::clamp(commandFile.ReadInteger("Main", "CommandCount", 10), 0, 1000);
  size_t linesLeft = kMaxCommandLines;
  std::vector<TCommandLines> commands;
  for (int i = 0; i < count; ++i) {
    TCommandLines command;
    command.Command = commandFile.ReadString("Main", "Command" + std::to_string(i), "");
    const size_t colon = command.Command.find(':');
    if (colon == std::string::npos) continue;
    command.Verb = platform::LowerAsciiText(command.Command.substr(0, colon));
    const std::vector<std::string_view> section =
        commandFile.ReadSectionLines(command.Command.substr(colon + 1));
    command.Cut = section.size() > linesLeft;
    const size_t run = std::min(section.size(), linesLeft);
    command.Lines.assign(section.begin(), section.begin() + static_cast<std::ptrdiff_t>(run));
    linesLeft -= run;
    commands.push_back(std::move(command));
  }
  return commands;
}

bool ApplyCommandFile(const std::string& commandFile, TFileInfoList& list, bool reverseLoadOrder,
                      bool& modified, TCommandTrace* trace) {
  if (!IsReadableFile(commandFile)) return false;
  const std::string base = FolderOf(commandFile);
  const TMemIniFileQ ini(commandFile);
  TFolderWork work(commandFile);
  TCommandList commands(list);
  commands.Follow(trace, commandFile);
  for (const TCommandLines& command : ReadCommands(ini)) {
    commands.AtCommand(command.Verb);
    if (command.Cut)
      LogFmt("<c>ERROR: too many command lines in \"%s\"; only the first %d are run", commandFile,
             static_cast<int>(kMaxCommandLines));
    RunCommand(command, base, commands, reverseLoadOrder, work, commandFile);
  }
  modified = true;
  return true;
}

}  // namespace varnlode
