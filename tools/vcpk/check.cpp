// vcpk check: reads the configuration, the mods database and every active mod as the loader does,
// and tells what would surprise a mod's author.
#include <algorithm>
#include <map>
#include <memory>

#include "platform/directory.h"
#include "platform/path.h"
#include "platform/text.h"
#include "redirector/archive/virtual_cpk.h"
#include "redirector/log/simple_logger.h"
#include "redirector/mods/command_file.h"
#include "redirector/mods/loose_files.h"
#include "redirector/mods/mem_ini_file.h"
#include "redirector/mods/mod_paths.h"
#include "tools/vcpk/commands.h"
#include "tools/vcpk/mod_sources.h"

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

 private:
  std::ostream* Echo;
  std::string Line;
  std::vector<std::string> Errors;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool IsFolder(const std::string& path) { return platform::GetFileStatus(path).IsDirectory; }

// The archive of the game that a [CPKs] key names: by its path, else by its file name.
std::string ArchiveNamed(const std::vector<std::string>& archives, const std::string& key) {
  for (const std::string& archive : archives)
    if (platform::CompareFileNames(archive, key) == 0) return archive;
  for (const std::string& archive : archives)
    if (platform::CompareFileNames(FileNameOf(archive), key) == 0) return archive;
  return {};
}

// The lines of a command file's commands that change nothing in the archive's TOC.
std::vector<std::string> IdleCommandLines(const std::string& commandFile,
                                          const std::string& archive, bool reverse) {
  TCpkFileRec record;
  record.FileName = archive;
  TFileInfoList list = NewFileInfoList();
  if (!ReadCpkToc(record, list)) return {};
  TCommandTrace trace;
  bool modified = false;
  ApplyCommandFile(commandFile, list, reverse, modified, &trace);
  const TMemIniFileQ ini(commandFile);
  std::vector<std::string> idle;
  const int count = std::clamp(ini.ReadInteger("Main", "CommandCount", 10), 0, 1000);
  for (int i = 0; i < count; ++i) {
    const std::string command = ini.ReadString("Main", "Command" + std::to_string(i), "");
    const size_t colon = command.find(':');
    if (colon == std::string::npos) continue;
    const std::string verb = platform::LowerAsciiText(command.substr(0, colon));
    for (std::string_view line : ini.ReadSectionLines(command.substr(colon + 1))) {
      const bool used = std::any_of(trace.begin(), trace.end(), [&](const TCommandEffect& e) {
        return e.Verb == verb && e.Line == line;
      });
      if (!used) idle.push_back(command + " " + Quoted(std::string(line)));
    }
  }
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

// What the check finds, by subject ("mods database ...", "mod ..."), in the order found.
class TFindings {
 public:
  void Add(const std::string& subject, const std::string& text) {
    if (!Texts.count(subject)) Subjects.push_back(subject);
    Texts[subject].push_back(text);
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
};

void CheckMod(const TActiveMod& mod, bool reverse, const std::vector<std::string>& archives,
              const TArchivedNames& archived, TCaptureLogger& log, TFindings& findings,
              std::map<std::string, std::string, TNameLess>& saveFiles) {
  const std::string subject = "mod " + Quoted(mod.Name) + " (" + FromGame(mod.ModIni) + ")";
  if (!IsReadableFile(mod.ModIni)) {
    findings.AddAll(subject, log.Take());
    findings.Add(subject, "its description " + Quoted(FromGame(mod.ModIni)) +
                              " is missing: the loader then leaves every mod out");
    return;
  }
  const std::string modFolder = FolderOf(mod.ModIni);
  const TMemIniFileQ ini(mod.ModIni);
  const int count = std::clamp(ini.ReadInteger("Main", "IncludeDirCount", 10), 0, 1000);
  for (int j = 0; j < count; ++j) {
    const std::string given = ini.ReadString("Main", "IncludeDir" + std::to_string(j), "");
    const std::string folder = ResolveModPath(given, modFolder, mod.ModIni);
    if (given.empty() || folder.empty()) continue;
    if (!IsFolder(folder)) {
      findings.Add(subject, "include folder " + Quoted(FromGame(folder)) + " does not exist");
      continue;
    }
    findings.AddAll(subject, StrayFolders(folder, archives, archived));
  }
  for (std::string_view line : ini.ReadSectionLines("CPKs")) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key(line.substr(0, equals));
    const std::string commandFile =
        ResolveModPath(ini.ReadString("CPKs", key, ""), modFolder, mod.ModIni);
    if (commandFile.empty()) continue;
    const std::string archive = ArchiveNamed(archives, key);
    if (!IsReadableFile(commandFile))
      findings.Add(subject, "command file " + Quoted(FromGame(commandFile)) + " for " +
                                Quoted(key) + " does not exist");
    else if (archive.empty())
      findings.Add(subject, "command file " + Quoted(FromGame(commandFile)) + " is for " +
                                Quoted(key) + ", an archive the game does not have");
    else
      for (const std::string& idle : IdleCommandLines(commandFile, archive, reverse))
        findings.Add(subject, Quoted(FromGame(commandFile)) + " " + idle + " names nothing in " +
                                  Quoted(archive));
  }
  const std::string saveFile =
      TVarnlodeIniMgr::ModSaveFileOf(ini.ReadString("Main", "SaveFile", ""), modFolder, mod.ModIni);
  if (!saveFile.empty()) {
    const auto [other, added] = saveFiles.try_emplace(saveFile, mod.Name);
    if (!added)
      findings.Add(subject, "asks for the save file " + Quoted(FromGame(saveFile)) + ", as mod " +
                                Quoted(other->second) + " does");
  }
  findings.AddAll(subject, log.Take());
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
    const std::vector<std::string> archives = GameArchives();
    const TArchivedNames archived = ArchivedNames(archives);
    std::map<std::string, std::string, TNameLess> saveFiles;
    bool reverse = false;
    std::vector<TActiveMod> mods = ActiveModsOf(config, reverse);
    std::sort(mods.begin(), mods.end(),
              [](const TActiveMod& a, const TActiveMod& b) { return a.Index < b.Index; });
    for (const TActiveMod& mod : mods)
      if (!mod.Name.empty() && mod.ModIni.empty())
        findings.Add(database, "ActiveMod" + std::to_string(mod.Index) + " names " +
                                   Quoted(mod.Name) + ", which [Mods] does not list");
    for (const TActiveMod& mod : mods)
      if (!mod.ModIni.empty()) CheckMod(mod, reverse, archives, archived, log, findings, saveFiles);
  }
  findings.AddAll(database, log.Take());
  out << (findings.Empty() ? "nothing found\n" : findings.Text());
  return findings.Empty() ? 0 : 1;
}

}  // namespace varnlode
