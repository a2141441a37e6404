#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrune {

// A row of a mod's conflicts: a file of an archive that the mod and another source supply, or
// that the mod's command lines take away.
struct ConflictRow {
  std::string Archive;  // as the game names it
  std::string File;
  std::string Winner;  // the mod (by title) or the archive the game reads it from; for a command,
                       // what it does ("Deleted by Night Mode")
  std::string Others;  // the other sources in load order, by title; for a command, its line
};

// What the conflicts of one mod come to, for the list as the player sees it.
struct ConflictsReport {
  std::string Summary;                // "Night Mode wins 12 files and loses 3 to Brighter Skies"
  std::vector<ConflictRow> Rows;      // by archive, then file
  std::vector<std::string> Problems;  // each archive or mod that could not be read, a line
};

// What the computation needs, copied from the model: it may run on a worker thread.
struct ConflictsJob {
  std::string Mod;           // the mod shown: its folder's name in the database
  std::string DatabasePath;  // the mods database the list is of
  // The list as the dialog shows it (ticks and order, the mod shown ticked), as Save would write
  // the database: the loader reads these bytes as if they stood in the file.
  std::string DatabaseBytes;
  std::map<std::string, std::string> Titles;  // each mod's title by its folder's name
};

// How far the computation has come: the archive it reads (of how many) and the mod it is at.
struct ConflictsProgress {
  std::string Archive;
  int ArchiveNumber = 0, Archives = 0;  // from 1
  int ModsDone = 0, Mods = 0;
};

// The mod's conflicts over every archive of the game folder (the current directory) that the
// loader would handle, computed by the loader's own catalogue. progress is called as each archive
// begins and as its build comes to each mod. Once stop is set the computation ends at the next
// archive or mod, with an empty report.
ConflictsReport FindModConflicts(const ConflictsJob& job,
                                 const std::function<void(const ConflictsProgress&)>& progress = {},
                                 const std::atomic<bool>* stop = nullptr);

}  // namespace kestrune
