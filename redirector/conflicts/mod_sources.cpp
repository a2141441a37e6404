/*
 * Finds what the game and its mods supply for the conflict finder. It walks the current directory
 * for the game's own ".cpk" archives, and reads the active mods the loader visits, either from the
 * mods database on disk or from unsaved text given in its place. GameArchives turns the database
 * path into a folder to skip, hands it to the recursive FindArchives and sorts the result with
 * TNameLess. MissingDescription reads the database through ActiveModsOf, so a saved and an unsaved
 * list are judged the same way. Every path is judged against the current directory, which must be
 * the game folder.
 */
#include "redirector/conflicts/mod_sources.h"

#include <algorithm>

#include "platform/directory.h"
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
  // The size check returns the game folder itself, or the folder plus one separator, as given, so
  // an empty name never comes back. For example, game C:\g and path C:\g\disk\x.cpk give
  // disk\x.cpk.
  return LiesInside(path, game) && path.size() > game.size() + 1 ? path.substr(game.size() + 1)
                                                                 : path;
}

namespace {

// Caps the recursion, so folders more than 16 levels below the game folder are not entered.
constexpr int kMaxArchiveDepth = 16;

// The ".cpk" files under the folder, by their paths from the game folder; mods' folders (those
// holding a "mod.ini", and the mods database's) are not the game's and are not entered.
void FindArchives(const std::string& folder, const std::string& relative,
                  const std::string& modsFolder, int depth, std::vector<std::string>& found) {
  const std::vector<platform::DirectoryEntry> entries = platform::ListDirectory(folder);
  // A folder holding a file named mod.ini is a mod's, so nothing in it is listed, not even its own
  // archives; this is why it is scanned before the main loop.
  for (const platform::DirectoryEntry& entry : entries)
    if (!entry.IsDirectory && platform::CompareFileNames(entry.Name, "mod.ini") == 0) return;
  for (const platform::DirectoryEntry& entry : entries) {
    const std::string path = JoinPath(folder, entry.Name);
    const std::string name = relative.empty() ? entry.Name : relative + "\\" + entry.Name;
    if (!entry.IsDirectory && LowerExtension(entry.Name) == ".cpk")
      found.push_back(name);
    else if (entry.IsDirectory && !entry.IsLink && depth < kMaxArchiveDepth &&
             platform::CompareFileNames(path, modsFolder) != 0)
      FindArchives(path, name, modsFolder, depth + 1, found);
  }
}

}  // namespace

std::vector<std::string> GameArchives(const std::string& modsDbIni) {
  const std::string game = platform::FullPathName(".");
  std::string modsFolder =
      modsDbIni.empty() ? std::string() : platform::FullPathName(FolderOf(modsDbIni));
  while (!modsFolder.empty() && IsPathSeparator(modsFolder.back())) modsFolder.pop_back();
  std::vector<std::string> names;
  FindArchives(game, "", modsFolder, 0, names);
  std::sort(names.begin(), names.end(), TNameLess());
  return names;
}

std::vector<TActiveMod> ActiveModsOf(const TVarnlodeConfig& config, bool& reverseLoadOrder,
                                     const std::string* unsavedDatabase) {
  reverseLoadOrder = false;
  // No database path, or a saved database that cannot be read, gives no active mods and the normal
  // order; unsaved text is used even when the file is absent.
  if (config.ModsDbIni.empty() || (!unsavedDatabase && !IsReadableFile(config.ModsDbIni)))
    return {};
  const TMemIniFileQ database =
      unsavedDatabase ? TMemIniFileQ::FromBytes(*unsavedDatabase) : TMemIniFileQ(config.ModsDbIni);
  reverseLoadOrder = TVarnlodeIniMgr::ReadReverseLoadOrder(database, false);
  // Mod paths resolve against the database's folder even for unsaved text, since that text stands
  // in for the file.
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
