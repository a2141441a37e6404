// vcpk check: reads the configuration, the mods database and every active mod as the loader does,
// and tells what would surprise a mod's author. Command lines are judged by what they do in the
// loader's own run of the mods, as the game opens each archive they are for.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/directory.h"
#include "platform/path.h"
#include "redirector/archive/virtual_cpk.h"
#include "redirector/conflicts/mod_sources.h"
#include "redirector/log/simple_logger.h"
#include "redirector/mods/command_file.h"
#include "redirector/mods/loose_files.h"
#include "redirector/mods/mem_ini_file.h"
#include "redirector/mods/mod_description.h"
#include "redirector/mods/mod_paths.h"
#include "tools/vcpk/commands.h"

namespace varnlode {
namespace {

// The loader's log lines while the check runs: its ERROR lines are findings. They also go to the
// error stream with --log.
class TCaptureLogger : public TLogger {
 public:
  explicit TCaptureLogger(std::ostream* echo) : Echo(echo) { UseMarkup = true; }
  void Write(std::string_view text, bool lineEnd) override {
    Line += text;
    if (!lineEnd) return;
    if (Echo) *Echo << Line << '\n';
    if (const size_t error = Line.find("ERROR: "); error != std::string::npos)
      Errors.push_back(Line.substr(error + 7));
    Line.clear();
  }
  std::vector<std::string> Take() { return std::exchange(Errors, {}); }
  // The lines held: those logged after this count can be taken apart (TakeSince).
  size_t Count() const { return Errors.size(); }
  std::vector<std::string> TakeSince(size_t count) {
    count = std::min(count, Errors.size());
    std::vector<std::string> taken(Errors.begin() + static_cast<std::ptrdiff_t>(count),
                                   Errors.end());
    Errors.resize(count);
    return taken;
  }

 private:
  std::ostream* Echo;
  std::string Line;
  std::vector<std::string> Errors;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool IsFolder(const std::string& path) { return platform::GetFileStatus(path).IsDirectory; }

// The archives of the game whose command file a key of a mod's [CPKs] names, as the loader picks
// it when the game opens each: the archive of that path; else every archive of that file name
// that the mod does not name by its path (when the mod names each by its path, those archives,
// where the key's command file runs nowhere).
std::vector<std::string> ArchivesNamed(const std::vector<std::string>& keys,
                                       const std::vector<std::string>& archives,
                                       const std::string& key) {
  auto same = [](const std::string& a, const std::string& b) {
    return platform::CompareFileNames(a, b) == 0;
  };
  for (const std::string& archive : archives)
    if (same(archive, key)) return {archive};
  std::vector<std::string> named, byPath;
  for (const std::string& archive : archives) {
    if (!same(FileNameOf(archive), key)) continue;
    const bool hasPathKey = std::any_of(keys.begin(), keys.end(),
                                        [&](const std::string& k) { return same(k, archive); });
    (hasPathKey ? byPath : named).push_back(archive);
  }
  return named.empty() ? byPath : named;
}

// The game's run of the mods on one archive, made by the loader as when the game opens the
// archive: what each active mod's command file did there and what the loader logged while it
// processed the mod, by the mod's place in the database (ActiveMod<Index>).
struct TModsRun {
  // False when the archive cannot be read, or the loader leaves every mod out (a description is
  // missing): then no command line runs.
  bool Complete = false;
  std::map<int, TCommandTrace> Effects;
  std::map<int, std::vector<std::string>> Errors;
};

TModsRun RunMods(const TVarnlodeConfig& config, const std::string& archive, TCaptureLogger& log) {
  TModsRun run;
  TCpkFileRec record;
  record.FileName = archive;
  TFileInfoList internal = NewFileInfoList(), external = NewFileInfoList();
  const size_t before = log.Count();
  const bool read = ReadCpkToc(record, internal);
  log.TakeSince(before);  // the archive's own faults are told where its names are read
  if (!read) return run;
  TVarnlodeIniMgr catalogue(config.ModsDbIni, config.HandleCpksWithoutExtFiles);
  int current = -1;
  auto takeErrors = [&] {
    if (current < 0) return;
    std::vector<std::string>& errors = run.Errors[current];
    for (std::string& line : log.TakeSince(before)) errors.push_back(std::move(line));
  };
  catalogue.AtMod = [&](const TActiveMod& mod, const TFileInfoList&) {
    takeErrors();
    current = mod.Index;
    catalogue.Trace = &run.Effects[mod.Index];
  };
  bool modified = false;
  run.Complete = catalogue.ReadModsDb(config.ModsDbIni, archive, external, internal, modified);
  takeErrors();
  return run;
}

// The archives of the game that the active mods' command files are for.
std::set<std::string, TNameLess> CommandedArchives(const std::vector<TActiveMod>& mods,
                                                   const std::vector<std::string>& archives) {
  std::set<std::string, TNameLess> commanded;
  for (const TActiveMod& mod : mods) {
    if (mod.ModIni.empty()) continue;
    const std::vector<std::string> keys = TModDescription(mod.ModIni).CommandFileKeys();
    for (const std::string& key : keys)
      for (const std::string& archive : ArchivesNamed(keys, archives, key))
        commanded.insert(archive);
  }
  return commanded;
}

// The lines of a command file that did nothing in the game's run of the mods on an archive: no
// effect of the mod's there comes from them.
std::vector<std::string> IdleCommandLines(const std::string& commandFile, const TModsRun& run,
                                          int mod) {
  std::set<std::pair<std::string, std::string>> used;
  if (const auto effects = run.Effects.find(mod); effects != run.Effects.end())
    for (const TCommandEffect& effect : effects->second)
      if (effect.CommandFile == commandFile) used.emplace(effect.Verb, effect.Line);
  const TMemIniFileQ ini(commandFile);
  std::vector<std::string> idle;
  for (const TCommandLines& command : ReadCommands(ini))
    for (std::string_view line : command.Lines)
      if (!used.count({command.Verb, std::string(line)}))
        idle.push_back(command.Command + " " + Quoted(std::string(line)));
  return idle;
}

// The names of the files of every archive of the game, each with its archive.
using TArchivedNames = std::map<std::string, std::string, TNameLess>;

TArchivedNames ArchivedNames(const std::vector<std::string>& archives) {
  TArchivedNames names;
  for (const std::string& archive : archives) {
    TCpkFileRec record;
    record.FileName = archive;
    TFileInfoList toc = NewFileInfoList();
    if (!ReadCpkToc(record, toc)) continue;
    for (const TFileInfoRec& file : toc) names.try_emplace(file.Name, archive);
  }
  return names;
}

// Folders of an include folder named for no archive of the game (an archive's files lie under
// its path without the extension, or its file name without the extension) that hold a file an
// archive has: a mod's author most likely misnamed them. Other folders (a command file's sources,
// notes) are left alone.
std::vector<std::string> StrayFolders(const std::string& folder,
                                      const std::vector<std::string>& archives,
                                      const TArchivedNames& archived) {
  std::vector<std::string> stray;
  for (const platform::DirectoryEntry& entry : platform::ListDirectory(folder)) {
    if (!entry.IsDirectory || entry.IsLink) continue;
    bool known = false;
    for (const std::string& archive : archives) {
      const std::string path = ChangeFileExt(archive, "");
      const std::string top = path.substr(0, path.find_first_of("\\/"));
      known |= platform::CompareFileNames(top, entry.Name) == 0 ||
               platform::CompareFileNames(ChangeFileExt(FileNameOf(archive), ""), entry.Name) == 0;
    }
    if (known) continue;
    const std::string path = JoinPath(folder, entry.Name);
    std::vector<TFileInfoRec> files = FindFiles(path, "*.*", true);
    FixUpFileInfo(files, path, "");
    for (const TFileInfoRec& file : files) {
      if (const auto it = archived.find(file.Name); it != archived.end()) {
        stray.push_back(Quoted(FromGame(path)) +
                        " is named for no archive of the game, yet holds " + Quoted(file.Name) +
                        " of " + Quoted(it->second));
        break;
      }
    }
  }
  return stray;
}

// What the check finds, by subject ("mods database ...", "mod ..."), in the order found; a finding
// is told once however often it is found (the loader logs the same fault in each run of the mods).
class TFindings {
 public:
  void Add(const std::string& subject, const std::string& text) {
    if (!Texts.count(subject)) Subjects.push_back(subject);
    if (Seen[subject].insert(text).second) Texts[subject].push_back(text);
  }
  void AddAll(const std::string& subject, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) Add(subject, text);
  }
  bool Empty() const { return Subjects.empty(); }
  std::string Text() const {
    std::string text;
    for (const std::string& subject : Subjects) {
      text += subject + "\n";
      for (const std::string& line : Texts.at(subject)) text += "  " + line + "\n";
    }
    return text;
  }

 private:
  std::vector<std::string> Subjects;
  std::map<std::string, std::vector<std::string>> Texts;
  std::map<std::string, std::set<std::string>> Seen;
};

// What the check knows of the game: its archives, the names they hold, and the game's run of the
// mods on each archive a command file is for.
struct TGameView {
  std::vector<std::string> Archives;
  TArchivedNames Archived;
  std::map<std::string, TModsRun, TNameLess> Runs;
};

void CheckIncludeDirs(const TModDescription& description, const TGameView& game,
                      const std::string& subject, TFindings& findings) {
  for (const std::string& given : description.IncludeDirs(false)) {
    const std::string folder = description.Resolve(given);
    if (folder.empty()) continue;
    if (!IsFolder(folder)) {
      findings.Add(subject, "include folder " + Quoted(FromGame(folder)) + " does not exist");
      continue;
    }
    findings.AddAll(subject, StrayFolders(folder, game.Archives, game.Archived));
  }
}

// The lines of a command file that did nothing in any of the game's runs of the mods on the
// archives it is for, and those archives (joined by "or"); only complete runs count.
std::pair<std::vector<std::string>, std::string> IdleEverywhere(
    const std::string& commandFile, const std::vector<std::string>& archives, int mod,
    const TGameView& game) {
  std::optional<std::vector<std::string>> idle;
  std::string where;
  for (const std::string& archive : archives) {
    const auto run = game.Runs.find(archive);
    if (run == game.Runs.end() || !run->second.Complete) continue;
    std::vector<std::string> here = IdleCommandLines(commandFile, run->second, mod);
    if (idle)
      std::erase_if(*idle, [&](const std::string& line) {
        return std::find(here.begin(), here.end(), line) == here.end();
      });
    else
      idle = std::move(here);
    where += (where.empty() ? "" : " or ") + Quoted(archive);
  }
  return {idle.value_or(std::vector<std::string>{}), where};
}

// Each command line is judged by what it did in the game's runs of the mods; without a complete
// run no line runs, and what keeps the mods out is told instead.
void CheckCommandFiles(const TModDescription& description, int mod, const TGameView& game,
                       const std::string& subject, TFindings& findings) {
  const std::vector<std::string> keys = description.CommandFileKeys();
  for (const std::string& key : keys) {
    const std::string commandFile = description.CommandFileOf(key);
    if (commandFile.empty()) continue;
    const std::vector<std::string> archives = ArchivesNamed(keys, game.Archives, key);
    const std::string named = Quoted(FromGame(commandFile));
    if (!IsReadableFile(commandFile)) {
      findings.Add(subject, "command file " + named + " for " + Quoted(key) + " does not exist");
    } else if (archives.empty()) {
      findings.Add(subject, "command file " + named + " is for " + Quoted(key) +
                                ", an archive the game does not have");
    } else {
      const auto [idle, where] = IdleEverywhere(commandFile, archives, mod, game);
      for (const std::string& line : idle)
        findings.Add(subject, named + " " + line + " names nothing in " + where);
    }
  }
}

void CheckMod(const TActiveMod& mod, const TGameView& game, TCaptureLogger& log,
              TFindings& findings, std::map<std::string, std::string, TNameLess>& saveFiles) {
  const std::string subject = "mod " + Quoted(mod.Name) + " (" + FromGame(mod.ModIni) + ")";
  if (!IsReadableFile(mod.ModIni)) {
    findings.AddAll(subject, log.Take());
    findings.Add(subject, "its description " + Quoted(FromGame(mod.ModIni)) +
                              " is missing: the loader then leaves every mod out");
    return;
  }
  const TModDescription description(mod.ModIni);
  CheckIncludeDirs(description, game, subject, findings);
  CheckCommandFiles(description, mod.Index, game, subject, findings);
  const std::string saveFile = description.SaveFile();
  if (!saveFile.empty()) {
    const auto [other, added] = saveFiles.try_emplace(saveFile, mod.Name);
    if (!added)
      findings.Add(subject, "asks for the save file " + Quoted(FromGame(saveFile)) + ", as mod " +
                                Quoted(other->second) + " does");
  }
  findings.AddAll(subject, log.Take());
  for (const auto& [archive, run] : game.Runs)
    if (const auto errors = run.Errors.find(mod.Index); errors != run.Errors.end())
      findings.AddAll(subject, errors->second);
}

}  // namespace

int RunCheck(const TVcpkOptions& options, const TVarnlodeConfig& config, std::ostream& out,
             std::ostream& err) {
  auto owned = std::make_unique<TCaptureLogger>(options.LogLines ? &err : nullptr);
  TCaptureLogger& log = *owned;
  InstallLogger(std::move(owned));
  struct Uninstall {
    ~Uninstall() { ReleaseAllLoggers(); }
  } uninstall;
  TFindings findings;
  const std::string database = "mods database " + Quoted(FromGame(config.ModsDbIni));
  if (config.ModsDbIni.empty()) {
    findings.Add("varnlode.ini", "names no mods database (ModsDbIni): no mod is loaded");
  } else if (!IsReadableFile(config.ModsDbIni)) {
    findings.Add(database, "is missing: no mod is loaded");
  } else {
    TGameView game;
    game.Archives = GameArchives(config.ModsDbIni);
    bool reverse = false;
    std::vector<TActiveMod> mods = ActiveModsOf(config, reverse);
    for (const std::string& archive : CommandedArchives(mods, game.Archives))
      game.Runs.emplace(archive, RunMods(config, archive, log));
    game.Archived = ArchivedNames(game.Archives);
    std::map<std::string, std::string, TNameLess> saveFiles;
    std::sort(mods.begin(), mods.end(),
              [](const TActiveMod& a, const TActiveMod& b) { return a.Index < b.Index; });
    for (const TActiveMod& mod : mods)
      if (!mod.Name.empty() && mod.ModIni.empty())
        findings.Add(database, "ActiveMod" + std::to_string(mod.Index) + " names " +
                                   Quoted(mod.Name) + ", which [Mods] does not list");
    for (const TActiveMod& mod : mods)
      if (!mod.ModIni.empty()) CheckMod(mod, game, log, findings, saveFiles);
  }
  findings.AddAll(database, log.Take());
  out << (findings.Empty() ? "nothing found\n" : findings.Text());
  return findings.Empty() ? 0 : 1;
}

}  // namespace varnlode
