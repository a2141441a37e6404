/*
 * Gathers what the conflict search needs: a file-name order that follows the platform's
 * comparison, paths shown relative to the game folder, the game's archives, the active mods, and
 * each mod's sources for one archive. FindModSources reads the archive's TOC once, then runs each
 * active mod's description against its own copy. For each mod it records the files redirected to
 * loose files and the commands it traced.
 */
#include "tools/vcpk/mod_sources.h"

#include "platform/path.h"
#include "redirector/archive/virtual_cpk.h"
#include "redirector/mods/loose_files.h"
#include "redirector/mods/mem_ini_file.h"
#include "redirector/mods/mod_paths.h"

namespace varnlode {

bool TNameLess::operator()(const std::string& a, const std::string& b) const {
  return platform::CompareFileNames(a, b) < 0;
}

std::string FromGame(const std::string& path) {
  const std::string game = platform::FullPathName(".");
  // game.size() + 1 also skips the separator. For example, game "C:\G" and path "C:\G\data\a.cpk"
  // give "data\a.cpk"; the game folder itself and paths outside it stay whole.
  return LiesInside(path, game) && path.size() > game.size() + 1 ? path.substr(game.size() + 1)
                                                                 : path;
}

std::vector<std::string> GameArchives() {
  std::vector<TFileInfoRec> found = FindFiles(".", "*.cpk", true);
  FixUpFileInfo(found, ".", "");
  SortFileInfos(found);
  std::vector<std::string> names;
  for (const TFileInfoRec& file : found) names.push_back(file.Name);
  return names;
}

std::vector<TActiveMod> ActiveModsOf(const TVarnlodeConfig& config, bool& reverseLoadOrder) {
  reverseLoadOrder = false;
  // With no readable database there are no active mods, and reverseLoadOrder stays false.
  if (config.ModsDbIni.empty() || !IsReadableFile(config.ModsDbIni)) return {};
  const TMemIniFileQ database(config.ModsDbIni);
  reverseLoadOrder = TVarnlodeIniMgr::ReadReverseLoadOrder(database, false);
  return TVarnlodeIniMgr::ReadActiveMods(database, FolderOf(config.ModsDbIni), reverseLoadOrder);
}

bool FindModSources(const TVarnlodeConfig& config, const std::string& archive,
                    std::vector<TModSources>& mods, TFileInfoList& toc, std::string& error) {
  TCpkFileRec record;
  record.FileName = archive;
  toc = NewFileInfoList();
  if (!ReadCpkToc(record, toc)) {
    error = "cannot read the header and TOC of \"" + archive + "\"";
    return false;
  }
  bool reverse = false;
  for (const TActiveMod& active : ActiveModsOf(config, reverse)) {
    // A mod without a description file is skipped and contributes no sources.
    if (active.ModIni.empty()) continue;
    TModSources mod;
    mod.Mod = active.Name;
    TVarnlodeIniMgr catalogue(config.ModsDbIni, config.HandleCpksWithoutExtFiles);
    catalogue.ReverseLoadOrder = reverse;
    // Whatever the catalogue traces while processing this mod is collected in this mod's Commands.
    catalogue.Trace = &mod.Commands;
    // Each mod starts from the archive's own TOC, so one mod's redirections never appear as
    // another's.
    TFileInfoList list = toc;
    bool modified = false;
    // One failing description stops the whole search, because the loader then leaves every mod
    // out.
    if (!catalogue.ProcessModIni(active.ModIni, archive, list, modified)) {
      error = "the description of mod \"" + active.Name + "\" is missing, and the loader then " +
              "leaves every mod out (vcpk check tells more)";
      return false;
    }
    // Only entries the mod redirected to a loose file, that is with an ExtPath, are recorded,
    // keyed by their name in the archive.
    for (const TFileInfoRec& file : list)
      if (!file.ExtPath.empty()) mod.Loose[file.Name] = file.ExtPath;
    mods.push_back(std::move(mod));
  }
  return true;
}

}  // namespace varnlode
