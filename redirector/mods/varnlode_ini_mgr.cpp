/*
 * Builds, for one archive, the catalogue of the files the active mods supply. GatherExternalFiles
 * calls ReadModsDb. That reads the database's active mods in load order and hands each mod's
 * mod.ini to ProcessModIni, which applies the mod's command file and gathers its include folders.
 * Loose files of mods without a command file wait in a TLooseRun and are merged at once by
 * MergeLooseRun. ReadModsDb sets ReverseLoadOrder before any mod is processed, and every merge
 * rule reads it; ModSaveFile collects across the mods of one database.
 */
#include "redirector/mods/varnlode_ini_mgr.h"

#include <algorithm>
#include <iterator>

#include "platform/path.h"
#include "redirector/log/simple_logger.h"
#include "redirector/mods/loose_files.h"
#include "redirector/mods/mem_ini_file.h"
#include "redirector/mods/mod_description.h"
#include "redirector/mods/mod_paths.h"

namespace varnlode {

TVarnlodeIniMgr::TVarnlodeIniMgr(std::string modsDbIni, bool handleCpksWithoutExtFiles)
    : ModsDbIni(std::move(modsDbIni)), HandleCpksWithoutExtFiles(handleCpksWithoutExtFiles) {}

std::vector<TActiveMod> TVarnlodeIniMgr::ReadActiveMods(const TMemIniFileQ& database,
                                                        const std::string& databaseFolder,
                                                        bool reverseLoadOrder) {
  // An absent count gives 10, and the clamp bounds the loop: ActiveModCount=5000 visits 1000
  // entries, and -3 visits none.
  const int count = std::clamp(database.ReadInteger("Main", "ActiveModCount", 10), 0, 1000);
  std::vector<TActiveMod> mods;
  for (int k = 0; k < count; ++k) {
    TActiveMod mod;
    // With count 3 in the reverse order, k=0,1,2 read ActiveMod2, ActiveMod1, ActiveMod0, so
    // ActiveMod0 comes last and, with later mods winning, still wins.
    mod.Index = reverseLoadOrder ? count - 1 - k : k;
    mod.Name = database.ReadString("Main", "ActiveMod" + std::to_string(mod.Index), "");
    if (!mod.Name.empty()) mod.Description = database.ReadString("Mods", mod.Name, "");
    if (!mod.Description.empty()) mod.ModIni = ResolvePath(mod.Description, databaseFolder);
    // Entries with no name or description are kept with an empty ModIni, so the result always has
    // count entries; callers skip them.
    mods.push_back(std::move(mod));
  }
  return mods;
}

bool TVarnlodeIniMgr::IsListDir(const TFileInfoList& list, const std::string& path) {
  // The root answers true without looking at the list, even an empty one.
  if (path.empty()) return true;
  // Names under the folder sort together, right from the folder's name with a backslash.
  TFileInfoRec probe;
  // The trailing backslash keeps "ch" from matching "chr\a.bin" and a file path such as
  // "stage\b.bin" from matching itself, since no name continues past "stage\b.bin\".
  probe.Name = path + '\\';
  int index;
  list.Search(probe, index);
  // The search leaves the index where the probe would go; past the end, no name can start with it.
  if (index >= list.Count()) return false;
  const std::string& name = list.GetItem(index).Name;
  // The name must be longer than the prefix, so something lies under the folder.
  return name.size() > probe.Name.size() &&
         platform::CompareFileNames(name.substr(0, probe.Name.size()), probe.Name) == 0;
}

bool TVarnlodeIniMgr::GatherFromDir(const std::string& folder, const std::string& archivePath,
                                    TFileInfoList& list, const std::string& prefix) const {
  std::string candidate;
  // GatherRecords fills candidate with the folder it searched, which is only used in the list-full
  // message.
  MergeGathered(GatherRecords(folder, archivePath, prefix, candidate), list, candidate);
  return true;
}

void TVarnlodeIniMgr::MergeGathered(std::vector<TFileInfoRec> found, TFileInfoList& list,
                                    const std::string& candidate) const {
  // The flag is copied so the merge rule does not read the member while merging.
  const bool reverse = ReverseLoadOrder;
  // A positive result means some gathered files did not fit in the list.
  if (MergeFileInfos(list, std::move(found),
                     [reverse](const TFileInfoRec& existing, TFileInfoRec& added) {
                       return KeepEarlierFile(existing, added, reverse);
                     }) > 0)
    LogListFull("The files under \"" + candidate + "\"");
}

bool TVarnlodeIniMgr::ReadReverseLoadOrder(const TMemIniFileQ& database, bool otherwise) {
  return database.ReadBool("Main", "ReverseLoadOrder", otherwise);
}

bool TVarnlodeIniMgr::ProcessModIni(const std::string& modIni, const std::string& archivePath,
                                    TFileInfoList& internal, bool& modified, TLooseRun* run) {
  // Only a missing or unreadable description gives false; a command file or folder that yields
  // nothing still returns true.
  if (!IsReadableFile(modIni)) return false;
  const TModDescription description(modIni);
  const std::string commandFile = description.CommandFileFor(archivePath);
  // Commands work on the list with every file gathered before them.
  if (run && !commandFile.empty()) {
    MergeLooseRun(*run, internal);
    // From here on this mod's own folders merge straight into the list, after the earlier mods'
    // files and around its commands.
    run = nullptr;
  }
  auto applyCommands = [&] {
    if (!commandFile.empty())
      ApplyCommandFile(commandFile, internal, ReverseLoadOrder, modified, Trace);
  };

  // In the normal order the commands run before this mod's files are gathered; in the reverse
  // order, after them.
  if (!ReverseLoadOrder) applyCommands();
  const std::string saveFile = description.SaveFile();
  // The normal order keeps the first save file named, the reverse order the last; since the visit
  // order flips too, ActiveMod0's save file wins either way.
  if (!saveFile.empty() && (ReverseLoadOrder || ModSaveFile.empty())) ModSaveFile = saveFile;
  for (const std::string& given : description.IncludeDirs(ReverseLoadOrder)) {
    const std::string folder = description.Resolve(given);
    // Folders that do not resolve are skipped without failing the mod.
    if (folder.empty()) continue;
    std::string candidate;
    std::vector<TFileInfoRec> found = GatherRecords(folder, archivePath, "", candidate);
    // The callback sees the records before they are moved into the run or the list.
    if (Gathered) Gathered(found);
    if (run) {
      // Count is the run's total, used both to reserve space and to decide whether the list could
      // fill.
      run->Count += found.size();
      run->Found.push_back(std::move(found));
    } else {
      MergeGathered(std::move(found), internal, candidate);
    }
  }
  if (ReverseLoadOrder) applyCommands();
  return true;
}

void TVarnlodeIniMgr::MergeLooseRun(TLooseRun& run, TFileInfoList& list) const {
  const bool reverse = ReverseLoadOrder;
  const auto keep = [reverse](const TFileInfoRec& existing, TFileInfoRec& added) {
    return KeepEarlierFile(existing, added, reverse);
  };
  if (list.Count() + run.Count > static_cast<size_t>(kMaxArchiveFiles)) {
    // The list may fill up: which files are left out then is as merging each in turn leaves out.
    for (std::vector<TFileInfoRec>& found : run.Found)
      if (MergeFileInfos(list, std::move(found), keep) > 0) LogListFull("The mods' files");
  } else {
    // The whole run fits, so one sort and one merge give the same list as merging each folder in
    // turn.
    std::vector<TFileInfoRec> all;
    all.reserve(run.Count);
    for (std::vector<TFileInfoRec>& found : run.Found)
      std::move(found.begin(), found.end(), std::back_inserter(all));
    // The files of one name, in the order gathered, settle among themselves as in turn; the one
    // left then meets the list's. (Within a name, that gives what merging each in turn gives: the
    // rule keeps the first loose file, or takes the last, each time with the ID before it.)
    std::stable_sort(all.begin(), all.end(), [](const TFileInfoRec& a, const TFileInfoRec& b) {
      return CompareFileInfoNames(a, b) < 0;
    });
    std::vector<TFileInfoRec> settled;
    settled.reserve(all.size());
    for (TFileInfoRec& record : all) {
      // After the stable sort, files of one name are adjacent and in gathered order; the rule sees
      // the survivor so far as existing and the next as added.
      if (!settled.empty() && CompareFileInfoNames(settled.back(), record) == 0) {
        if (!keep(settled.back(), record)) settled.back() = std::move(record);
      } else {
        settled.push_back(std::move(record));
      }
    }
    // The total fits the list's limit, so no file is left out here and nothing is logged.
    MergeFileInfos(list, std::move(settled), keep);
  }
  // Resetting empties Found and zeroes Count, so the run can collect the next mods.
  run = {};
}

bool TVarnlodeIniMgr::ReadModsDb(const std::string& modsDb, const std::string& archivePath,
                                 TFileInfoList& external, TFileInfoList& internal, bool& modified) {
  // With UnsavedDatabase set, the database file need not exist.
  if (!UnsavedDatabase && !IsReadableFile(modsDb)) return false;
  const TMemIniFileQ ini =
      UnsavedDatabase ? TMemIniFileQ::FromBytes(*UnsavedDatabase) : TMemIniFileQ(modsDb);
  // A database without the key keeps the order read before.
  ReverseLoadOrder = ReadReverseLoadOrder(ini, ReverseLoadOrder);
  // A save file from an earlier database must not carry over.
  ModSaveFile.clear();
  // The mods work on a copy: when one of them is missing, none of their changes is kept.
  TFileInfoList changed = internal;
  bool changedModified = modified;
  TLooseRun run;
  for (const TActiveMod& mod : ReadActiveMods(ini, FolderOf(modsDb), ReverseLoadOrder)) {
    if (mod.ModIni.empty()) continue;
    // The callback gets the untouched internal list, not the copy the mods are changing.
    if (AtMod) AtMod(mod, internal);
    if (!ProcessModIni(mod.ModIni, archivePath, changed, changedModified, &run)) {
      // Returning here leaves internal, external and modified as the caller passed them.
      ModSaveFile.clear();
      return false;
    }
  }
  // Files of mods after the last one with a command file are still waiting in the run.
  MergeLooseRun(run, changed);
  std::vector<TFileInfoRec> archived, loose;
  // Records with a loose file path go to the external list; the rest, still in sorted order, stay
  // archived.
  for (TFileInfoRec& record : changed.TakeAll())
    (record.ExtPath.empty() ? archived : loose).push_back(std::move(record));
  internal.AdoptSorted(std::move(archived));
  // The rule always keeps the record already in the external list.
  MergeFileInfos(external, std::move(loose),
                 [](const TFileInfoRec&, const TFileInfoRec&) { return true; });
  modified = changedModified;
  return true;
}

bool TVarnlodeIniMgr::GatherExternalFiles(const std::string& archivePath, const std::string& modDir,
                                          TFileInfoList& internal, TFileInfoList& external,
                                          bool& modified) {
  // The external list is always rebuilt from scratch.
  external = NewFileInfoList();
  if (!ReadModsDb(ModsDbIni, archivePath, external, internal, modified)) {
    // Without the mods, the loose files come from the folder beside the archive.
    std::vector<TFileInfoRec> found = FindFiles(modDir, "*.*", true);
    FixUpFileInfo(found, modDir, "");
    // AssignSorted expects the records already in name order.
    SortFileInfos(found);
    external = NewFileInfoList();
    external.AssignSorted(std::move(found));
  }
  // Fails only when nothing was found or changed and archives without loose files are not handled.
  if (external.Count() == 0 && !modified && !HandleCpksWithoutExtFiles) {
    Log("<e>no external files");
    return false;
  }
  return true;
}

}  // namespace varnlode
