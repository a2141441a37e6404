#pragma once

#include <functional>
#include <string>
#include <vector>

#include "redirector/file_list/file_info.h"
#include "redirector/mods/command_file.h"

namespace varnlode {

class TMemIniFileQ;

// An entry of the mods database's active mods: ActiveMod<Index> names a mod, whose line in [Mods]
// gives its description (mod.ini), resolved against the database's folder.
struct TActiveMod {
  int Index = 0;
  std::string Name;         // empty when the entry is missing or empty
  std::string Description;  // as [Mods] gives it; empty when it names no mod
  std::string ModIni;       // resolved; empty with Description
};

// The catalogue of the mods' files for one archive: the mods database, each mod's description
// and command files, and the loose files in the mods' folders. Run on the thread of the game's
// open, one build at a time; it remembers the load order and the save file of the database it
// read last.
//
// Paths: both "\\" and "/" separate; the system's separator is written.
class TVarnlodeIniMgr {
 public:
  TVarnlodeIniMgr() = default;
  TVarnlodeIniMgr(std::string modsDbIni, bool handleCpksWithoutExtFiles);

  // The load order the database gives (ReverseLoadOrder), or the one given when it gives none.
  static bool ReadReverseLoadOrder(const TMemIniFileQ& database, bool otherwise);
  // The database's active mods (ActiveModCount of them, 0 to 1000, 10 when not given) in the
  // order the catalogue visits them: ActiveMod0 first, or last in the reverse order.
  static std::vector<TActiveMod> ReadActiveMods(const TMemIniFileQ& database,
                                                const std::string& databaseFolder,
                                                bool reverseLoadOrder);
  // Whether some Name in the list lies under the path (a case-insensitive prefix followed by a
  // backslash); an empty path is the root, under which everything lies.
  static bool IsListDir(const TFileInfoList& list, const std::string& path);

  // Merges the loose files a mod keeps for an archive into the list: those under the folder's
  // sub-folder named like the archive path without its extension, else like the archive's file
  // name without extension (the folder itself for an empty archive path). In the normal order a
  // file an earlier mod supplied stays; in the reverse order the later mod's file wins.
  bool GatherFromDir(const std::string& folder, const std::string& archivePath, TFileInfoList& list,
                     const std::string& prefix) const;
  // The loose files of a run of mods without a command file for the archive, kept to be merged
  // into the list at once: one merge for the run instead of one for each of its mods (with
  // hundreds of mods over an archive of tens of thousands of files, most of a second), with the
  // same result as merging each in turn.
  struct TLooseRun {
    std::vector<std::vector<TFileInfoRec>> Found;  // each include folder's, in the order visited
    size_t Count = 0;
  };
  // Reads a mod's description (mod.ini) for the archive at this path (as the game opened it):
  // applies its command file for the archive and gathers its include folders, in the order the
  // load order asks for, and notes the save file it asks for. Given a run, the files of a mod
  // without a command file join it; a mod with one merges the run first. False when the file is
  // missing.
  bool ProcessModIni(const std::string& modIni, const std::string& archivePath,
                     TFileInfoList& internal, bool& modified, TLooseRun* run = nullptr);
  // Merges a run's files into the list, as merging each in the order gathered would, and empties
  // the run.
  void MergeLooseRun(TLooseRun& run, TFileInfoList& list) const;
  // Merges the files gathered under the candidate folder into the list (a list full is logged).
  void MergeGathered(std::vector<TFileInfoRec> found, TFileInfoList& list,
                     const std::string& candidate) const;
  // Visits the active mods of the mods database (or UnsavedDatabase) in load order. Afterwards the
  // records that got a loose file are moved from the internal list to the external one (where a
  // name already there stays). False, with both lists as they were and no save file, when the
  // database or an active mod's description is missing.
  bool ReadModsDb(const std::string& modsDb, const std::string& archivePath,
                  TFileInfoList& external, TFileInfoList& internal, bool& modified);
  // The loose files the active mods supply for the archive at this path, into a new external
  // list, with the mods' commands applied to the internal list (the archive's TOC). Without the
  // mods database, or when an active mod's description is missing, the mods are left out and the
  // loose files come from the folder beside the archive (modDir). False when nothing changes the
  // archive and archives without loose files are not handled.
  bool GatherExternalFiles(const std::string& archivePath, const std::string& modDir,
                           TFileInfoList& internal, TFileInfoList& external, bool& modified);

  // The settings of varnlode.ini it reads.
  const std::string ModsDbIni;
  const bool HandleCpksWithoutExtFiles = false;
  // The load order of the mods database last read: the reverse order lets later mods win. It
  // stays when a later database does not give it.
  bool ReverseLoadOrder = false;
  // The save file the mods ask for.
  std::string ModSaveFile;
  // Where the command files note what each line does, for tools; none in the game.
  TCommandTrace* Trace = nullptr;
  // The mods database's bytes, read as if they stood in its file: a list not saved yet, for tools
  // that show what it would do; none in the game.
  const std::string* UnsavedDatabase = nullptr;
  // Called by ReadModsDb before it processes each active mod's description, with the archive's
  // own list (as no mod has changed it), for tools that follow each mod apart (with its own
  // trace); none in the game.
  std::function<void(const TActiveMod&, const TFileInfoList& archive)> AtMod;
  // Called with the loose files each include folder of a mod gives, as they are found, for tools
  // that follow each mod apart; none in the game.
  std::function<void(const std::vector<TFileInfoRec>&)> Gathered;
};

}  // namespace varnlode
