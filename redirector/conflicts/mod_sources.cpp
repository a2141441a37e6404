#include "redirector/conflicts/mod_sources.h"

#include "platform/path.h"
#include "redirector/archive/virtual_cpk.h"
#include "redirector/mods/loose_files.h"
#include "redirector/mods/mem_ini_file.h"
#include "redirector/mods/mod_description.h"
#include "redirector/mods/mod_paths.h"

namespace varnlode {

bool TNameLess::operator()(const std::string& a, const std::string& b) const {
  return platform::CompareFileNames(a, b) < 0;
}

std::string FromGame(const std::string& path) {
  const std::string game = platform::FullPathName(".");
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

std::vector<TActiveMod> ActiveModsOf(const TVarnlodeConfig& config, bool& reverseLoadOrder,
                                     const std::string* unsavedDatabase) {
  reverseLoadOrder = false;
  if (config.ModsDbIni.empty() || (!unsavedDatabase && !IsReadableFile(config.ModsDbIni)))
    return {};
  const TMemIniFileQ database =
      unsavedDatabase ? TMemIniFileQ::FromBytes(*unsavedDatabase) : TMemIniFileQ(config.ModsDbIni);
  reverseLoadOrder = TVarnlodeIniMgr::ReadReverseLoadOrder(database, false);
  return TVarnlodeIniMgr::ReadActiveMods(database, FolderOf(config.ModsDbIni), reverseLoadOrder);
}

namespace {

// The catalogue run for one mod over a copy of the list: its loose files and what its commands
// did. False when its description is missing.
bool RunModAlone(const TVarnlodeConfig& config, const TActiveMod& active, bool reverse,
                 const std::string& archive, const TFileInfoList& list, TModSources& mod) {
  TVarnlodeIniMgr catalogue(config.ModsDbIni, config.HandleCpksWithoutExtFiles);
  catalogue.ReverseLoadOrder = reverse;
  catalogue.Trace = &mod.Commands;
  TFileInfoList files = list;
  bool modified = false;
  if (!catalogue.ProcessModIni(active.ModIni, archive, files, modified)) return false;
  for (const TFileInfoRec& file : files)
    if (!file.ExtPath.empty()) mod.Loose[file.Name] = file.ExtPath;
  return true;
}

}  // namespace

std::optional<TActiveMod> MissingDescription(const TVarnlodeConfig& config,
                                             const std::string* unsavedDatabase) {
  bool reverse = false;
  for (const TActiveMod& mod : ActiveModsOf(config, reverse, unsavedDatabase))
    if (!mod.ModIni.empty() && !IsReadableFile(mod.ModIni)) return mod;
  return std::nullopt;
}

std::string MissingDescriptionText(const TActiveMod& mod) {
  return "the description of mod \"" + mod.Name + "\" is missing, and the loader then leaves " +
         "every mod out";
}

bool FindModSources(const TVarnlodeConfig& config, const std::string& archive,
                    std::vector<TModSources>& mods, TFileInfoList& toc, std::string& error,
                    const std::string* unsavedDatabase) {
  TCpkFileRec record;
  record.FileName = archive;
  toc = NewFileInfoList();
  if (!ReadCpkToc(record, toc)) {
    error = "cannot read the header and TOC of \"" + archive + "\"";
    return false;
  }
  const TFileInfoList empty = NewFileInfoList();
  bool reverse = false;
  for (const TActiveMod& active : ActiveModsOf(config, reverse, unsavedDatabase)) {
    if (active.ModIni.empty()) continue;
    TModSources mod;
    mod.Mod = active.Name;
    // A mod without a command file for the archive runs over an empty list: its loose files are
    // the same as over the archive's TOC. One with a command file runs over a copy of the TOC,
    // which its commands change and the trace tells of (a copy for each of hundreds of mods would
    // take seconds).
    const bool commands = !TModDescription(active.ModIni).CommandFileFor(archive).empty();
    if (!RunModAlone(config, active, reverse, archive, commands ? toc : empty, mod)) {
      error = MissingDescriptionText(active);
      return false;
    }
    mods.push_back(std::move(mod));
  }
  return true;
}

}  // namespace varnlode
