#include "manager/mods/mods_database.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "manager/ini/ini_syntax.h"
#include "manager/mods/file_access.h"
#include "platform/directory.h"
#include "platform/path.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// Databases larger than this are taken as missing.
constexpr std::size_t kMaxModsDbSize = 16 << 20;
// A Save deletes this many ActiveMod entries, whatever the old count was.
constexpr int kDeletedActiveEntries = 100;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A key line "key=..." reads back with this key, in the manager's reader and the loader's.
bool KeyReadsBack(std::string_view key) {
  return !key.empty() && !IsIniBlank(key.front()) && !IsIniBlank(key.back()) &&
         key.front() != ';' && key.front() != '#' && key.front() != '[' &&
         key.find('=') == std::string_view::npos;
}

// A folder name that the database can hold as its readers read it: the ANSI code page has its
// characters, and it holds no double quote (which no Windows name does, and which the loader's
// reader would keep escaped).
bool CanBeNamed(const std::string& name) {
  return name.find('"') == std::string::npos &&
         platform::AnsiToUtf8(platform::Utf8ToAnsi(name)) == name;
}

// The number k of a key "ActiveMod<k>" (any letter case, k in decimal without leading zeros).
std::optional<long long> ActiveEntryNumber(std::string_view key) {
  constexpr std::string_view kPrefix = "ActiveMod";
  if (key.size() <= kPrefix.size() || key.size() > kPrefix.size() + 10 ||
      !IniNamesMatch(key.substr(0, kPrefix.size()), kPrefix))
    return std::nullopt;
  const std::string_view digits = key.substr(kPrefix.size());
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  long long number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The names of the active entries below the count, by number: what reading "ActiveMod" + k for
// every k below the count finds, without visiting the numbers that are not there.
std::map<long long, std::string> ActiveEntries(const IniText& database) {
  const long count = database.GetLong("Main", "ActiveModCount", 0);
  std::map<long long, std::string> entries;
  for (auto& [key, value] : database.KeysOf("Main")) {
    const std::optional<long long> number = ActiveEntryNumber(key);
    // The first line of a key is the one a read finds.
    if (number && *number < count && !entries.contains(*number))
      entries.emplace(*number, std::move(value));
  }
  return entries;
}

// The [Mods] lines by key, as reads find them: letter case aside, the first line of a key.
std::unordered_map<std::string, std::string> ModsLines(const IniText& database) {
  std::unordered_map<std::string, std::string> lines;
  for (auto& [key, value] : database.KeysOf("Mods"))
    lines.emplace(platform::LowerAsciiText(key), value);
  return lines;
}

// Marks the mods the database names active, in its order: each entry's name leads to its [Mods]
// line, and the first scanned mod whose description file's path stands in that line is the one.
std::vector<VeltrixMod> PlaceActiveMods(const IniText& database, std::vector<VeltrixMod>& scanned) {
  const std::unordered_map<std::string, std::string> modsLines = ModsLines(database);
  std::unordered_map<std::string, std::optional<size_t>> matches;  // by [Mods] value
  std::vector<VeltrixMod> active;
  for (const auto& [number, name] : ActiveEntries(database)) {
    if (name.empty()) continue;
    const auto line = modsLines.find(platform::LowerAsciiText(name));
    if (line == modsLines.end()) continue;
    auto [match, isNew] = matches.try_emplace(line->second);
    if (isNew) {
      const std::string entry = database.Decode(line->second);
      for (size_t i = 0; i < scanned.size() && !match->second; ++i)
        if (entry.find(scanned[i].iniPath) != std::string::npos) match->second = i;
    }
    if (!match->second) continue;
    VeltrixMod& mod = scanned[*match->second];
    mod.active = true;
    mod.listIndex = static_cast<int>(number);
    active.push_back(mod);
  }
  return active;
}

}  // namespace

std::string ModsFolderOf(const std::string& modsDbPath) {
  const size_t last = modsDbPath.find_last_of("\\/");
  if (last == std::string::npos || last == 0 || last + 1 == modsDbPath.size()) return modsDbPath;
  // A path whose only separator is its first character is used whole.
  if (std::count_if(modsDbPath.begin(), modsDbPath.end(), IsSeparator) == 1 &&
      IsSeparator(modsDbPath.front()))
    return modsDbPath;
  return modsDbPath.substr(0, last + 1);
}

std::vector<VeltrixMod> ScanModsFolder(const std::string& modsFolder) {
  // The folder's entries are those matching the folder followed by "*": with no separator at its
  // end, that is the entries of the folder above whose names begin with the last part.
  const size_t cut = modsFolder.find_last_of("\\/") + 1;
  const std::string listed = cut == 0 ? "." : modsFolder.substr(0, cut);
  const std::string prefix = modsFolder.substr(cut);
  std::vector<VeltrixMod> mods;
  for (const platform::DirectoryEntry& entry : platform::ListDirectory(listed)) {
    if (entry.Name.starts_with('.')) continue;
    if (platform::CompareFileNames(entry.Name.substr(0, prefix.size()), prefix) != 0) continue;
    if (!CanBeNamed(entry.Name)) continue;
    if (std::optional<VeltrixMod> mod = VeltrixMod::Read(modsFolder, entry.Name))
      mods.push_back(std::move(*mod));
  }
  return mods;
}

std::string ModsDbKeyOf(const std::string& name) {
  if (KeyReadsBack(name) || name.empty()) return name;
  const std::string marked = "." + name;
  return KeyReadsBack(marked) ? marked : name;
}

ModsList LoadModsList(const std::string& modsDbPath) {
  const IniText database = IniText::ReadFile(modsDbPath, kMaxModsDbSize);
  ModsList list;
  list.bottomToTop = database.GetLong("Main", "ReverseLoadOrder", 1) != 0;
  std::vector<VeltrixMod> scanned = ScanModsFolder(ModsFolderOf(modsDbPath));
  list.mods = PlaceActiveMods(database, scanned);
  for (VeltrixMod& mod : scanned)
    if (mod.listIndex == -1) list.mods.push_back(std::move(mod));
  for (size_t row = 0; row < list.mods.size(); ++row)
    list.mods[row].listIndex = static_cast<int>(row);
  return list;
}

void WriteModsDatabase(IniText& database, bool bottomToTop, const std::vector<VeltrixMod>& mods) {
  database.PutLong("Main", "ReverseLoadOrder", bottomToTop ? 1 : 0);
  database.PutLong("Main", "ActiveModCount", 0);
  for (int k = 0; k < kDeletedActiveEntries; ++k)
    database.Put("Main", "ActiveMod" + std::to_string(k), nullptr);
  const long activeCount =
      std::count_if(mods.begin(), mods.end(), [](const VeltrixMod& mod) { return mod.active; });
  database.PutLong("Main", "ActiveModCount", activeCount);
  long k = 0;
  for (const VeltrixMod& mod : mods) {
    if (!mod.active) continue;
    const std::string key = database.Encode(ModsDbKeyOf(mod.name));
    database.Put("Main", "ActiveMod" + std::to_string(k++), key.c_str());
  }
  for (const VeltrixMod& mod : mods) {
    const std::string key = database.Encode(ModsDbKeyOf(mod.name));
    // A name that no key can hold would gain a line at every Save and never be found.
    if (!KeyReadsBack(key)) continue;
    database.Put("Mods", key, database.Encode(mod.iniPath).c_str());
  }
}

std::string ModsDatabaseAsSaved(const std::string& modsDbPath, bool bottomToTop,
                                const std::vector<VeltrixMod>& mods) {
  IniText database = IniText::ReadFile(modsDbPath, kMaxModsDbSize);
  WriteModsDatabase(database, bottomToTop, mods);
  return database.Bytes();
}

bool SaveModsDatabase(const std::string& modsDbPath, bool bottomToTop,
                      const std::vector<VeltrixMod>& mods, platform::FileError* why) {
  IniText database = IniText::ReadFile(modsDbPath, kMaxModsDbSize);
  // A database that is there but cannot be read whole is never replaced.
  if (!database.Exists() && platform::GetFileStatus(modsDbPath).Exists) return false;
  const std::string before = database.Bytes();
  const bool existed = database.Exists();
  WriteModsDatabase(database, bottomToTop, mods);
  if (existed && database.Bytes() == before) return true;
  const platform::ReplaceResult replaced = ReplaceFile(modsDbPath, database.Bytes());
  if (replaced.Done()) return true;
  return platform::Fail(why, replaced.Why);
}

}  // namespace kestrune
