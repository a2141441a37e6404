#include "redirector/conflicts/mod_conflicts.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "platform/file.h"
#include "platform/path.h"
#include "redirector/archive/virtual_cpk.h"
#include "redirector/conflicts/mod_sources.h"
#include "redirector/mods/mod_paths.h"

namespace varnlode {
namespace {

// The names a mod's command lines give loose files (an add, or a copy, move or swap of a name
// served from one). In the game's run they stand over the mod's include folders' files of those
// names, whichever comes first; among themselves the last line that enters a name stands (an add
// kept out by a file before it names its file all the same), unless a later line removes it.
void AddCommandedLoose(TModSources& mod) {
  std::map<std::string, std::string, TNameLess> commanded;
  for (const TCommandEffect& effect : mod.Commands) {
    if (effect.Removed)
      commanded.erase(effect.Name);
    else if (!effect.LooseFile.empty() && effect.Kept)
      commanded.emplace(effect.Name, effect.LooseFile);
    else if (!effect.LooseFile.empty())
      commanded.insert_or_assign(effect.Name, effect.LooseFile);
  }
  for (auto& [name, file] : commanded) mod.Loose.insert_or_assign(name, std::move(file));
}

// The loader's own build of the archive, as the game's open of it makes it, followed mod by mod:
// the loose files each mod's include folders give and what its command lines do in the game's
// run, and the archive's own list as the first mod finds it. Its files, each with the loose file
// it is served from or none; nothing when the loader does not handle the archive.
std::shared_ptr<TFileInfoList> BuildFollowingMods(const TVarnlodeConfig& config,
                                                  const std::string& path,
                                                  const std::string* unsavedDatabase,
                                                  const std::function<void(int, int)>& atMod,
                                                  std::deque<TModSources>& mods,
                                                  TFileInfoList& archive) {
  if (LowerExtension(path) != ".cpk") return nullptr;
  TCpkFileRec record;
  record.FileName = path;
  TVarnlodeIniMgr catalogue(config.ModsDbIni, config.HandleCpksWithoutExtFiles);
  catalogue.UnsavedDatabase = unsavedDatabase;
  bool reverse = false;
  const int count = static_cast<int>(ActiveModsOf(config, reverse, unsavedDatabase).size());
  catalogue.AtMod = [&](const TActiveMod& mod, const TFileInfoList& own) {
    if (mods.empty()) archive = own;
    if (atMod) atMod(static_cast<int>(mods.size()), count);
    mods.push_back({mod.Name, {}, {}});
    catalogue.Trace = &mods.back().Commands;
  };
  // Within a mod, its include folders settle a name as mods do: the first in the normal order,
  // the last in the reverse one.
  catalogue.Gathered = [&](const std::vector<TFileInfoRec>& found) {
    if (mods.empty()) return;  // every mod's files come after its AtMod
    for (const TFileInfoRec& file : found) {
      if (catalogue.ReverseLoadOrder)
        mods.back().Loose.insert_or_assign(file.Name, file.ExtPath);
      else
        mods.back().Loose.emplace(file.Name, file.ExtPath);
    }
  };
  try {
    if (!PrepareCpk(record, catalogue, {config.HandleCpksWithoutExtFiles, config.PlaceTocAtEnd}))
      return nullptr;
  } catch (const std::exception&) {  // as the loader: the archive is not handled
    return nullptr;
  }
  for (TModSources& mod : mods) AddCommandedLoose(mod);
  return record.FileList;
}

using TFileMap = std::map<std::string, std::vector<TSourceRow>, TNameLess>;

// The files more than one source supplies: the one served first, then the others in load order.
void AddSupplied(const std::string& path, const std::vector<TModSources>& mods,
                 const TFileInfoList& toc, const TFileInfoList& served, TFileMap& files) {
  // The served list stands in the order of the virtual archive.
  std::vector<const TFileInfoRec*> servedByName;
  servedByName.reserve(static_cast<size_t>(served.Count()));
  for (const TFileInfoRec& file : served) servedByName.push_back(&file);
  const auto nameBefore = [](const TFileInfoRec* a, const std::string& name) {
    return platform::CompareFileNames(a->Name, name) < 0;
  };
  std::sort(servedByName.begin(), servedByName.end(),
            [&](const TFileInfoRec* a, const TFileInfoRec* b) { return nameBefore(a, b->Name); });
  std::set<std::string, TNameLess> supplied;
  for (const TModSources& mod : mods)
    for (const auto& loose : mod.Loose) supplied.insert(loose.first);
  for (const std::string& name : supplied) {
    TFileInfoRec probe;
    probe.Name = name;
    const bool inArchive = toc.IndexOf(probe) >= 0;
    std::vector<TSourceRow> sources;
    const auto at = std::lower_bound(servedByName.begin(), servedByName.end(), name, nameBefore);
    const bool isServed =
        at != servedByName.end() && platform::CompareFileNames((*at)->Name, name) == 0;
    const std::string winner = isServed ? (*at)->ExtPath : std::string();
    for (const TModSources& mod : mods) {
      const auto loose = mod.Loose.find(name);
      if (loose == mod.Loose.end()) continue;
      const bool wins = !winner.empty() && platform::CompareFileNames(winner, loose->second) == 0;
      sources.push_back({wins ? "wins" : "loses", mod.Mod, FromGame(loose->second)});
    }
    if (sources.size() + (inArchive ? 1 : 0) < 2) continue;
    if (inArchive) sources.push_back({isServed && winner.empty() ? "wins" : "loses", "", path});
    std::stable_sort(sources.begin(), sources.end(), [](const TSourceRow& a, const TSourceRow& b) {
      return a.Role == "wins" && b.Role != "wins";
    });
    files[name] = std::move(sources);
  }
}

// The files command lines take away: deleted, moved or swapped.
void AddCommanded(const std::vector<TModSources>& mods, TFileMap& files) {
  for (const TModSources& mod : mods) {
    for (const TCommandEffect& effect : mod.Commands) {
      if (effect.Verb != "delete" && effect.Verb != "move" && effect.Verb != "swap") continue;
      // A move or swap enters names too; the names it takes away are the ones it overrides.
      if (effect.Verb != "swap" && !effect.Removed) continue;
      TSourceRow row{effect.Verb, mod.Mod, FromGame(effect.CommandFile) + ": " + effect.Line};
      std::vector<TSourceRow>& rows = files[effect.Name];
      if (std::none_of(rows.begin(), rows.end(), [&](const TSourceRow& r) {
            return r.Role == row.Role && r.Mod == row.Mod && r.Source == row.Source;
          }))
        rows.push_back(std::move(row));
    }
  }
}

}  // namespace

bool FindConflicts(const TVarnlodeConfig& config, const std::string& path, TArchiveRows& result,
                   std::string& error, const std::string* unsavedDatabase,
                   const std::function<void(int, int)>& atMod) {
  result.Archive = path;
  platform::FileError why;
  if (!platform::InputFile::Open(path, false, &why)) {
    error = "cannot open the archive \"" + path + "\": " + why.Text();
    return false;
  }
  // With one description missing the loader leaves every mod out: nothing conflicts then.
  if (const std::optional<TActiveMod> missing = MissingDescription(config, unsavedDatabase)) {
    error = MissingDescriptionText(*missing);
    return false;
  }
  std::deque<TModSources> followed;
  // The archive's own names, to tell a mod's new file from one that takes the archive's place.
  TFileInfoList toc = NewFileInfoList();
  const std::shared_ptr<TFileInfoList> served =
      BuildFollowingMods(config, path, unsavedDatabase, atMod, followed, toc);
  if (!served) {
    // The loader leaves the archive to the game: no mod changes it, or the loader cannot read it.
    TCpkFileRec record;
    record.FileName = path;
    TFileInfoList names = NewFileInfoList();
    if (ReadCpkToc(record, names)) return true;
    error = "the loader cannot read the archive \"" + path +
            "\" (its header or table of contents is damaged): the game reads it without the mods";
    return false;
  }
  const std::vector<TModSources> mods(std::make_move_iterator(followed.begin()),
                                      std::make_move_iterator(followed.end()));
  TFileMap files;
  AddSupplied(path, mods, toc, *served, files);
  AddCommanded(mods, files);
  for (auto& [name, rows] : files) result.Files.push_back({name, std::move(rows)});
  return true;
}

bool Mentions(const TFileRows& file, const std::string& mod) {
  return std::any_of(file.Rows.begin(), file.Rows.end(),
                     [&](const TSourceRow& row) { return row.Mod == mod; });
}

}  // namespace varnlode
