#include "redirector/conflicts/mod_sources.h"

#include "platform/path.h"
#include "redirector/mods/loose_files.h"
#include "redirector/mods/mem_ini_file.h"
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

}  // namespace varnlode
