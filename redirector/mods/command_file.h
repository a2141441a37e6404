#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "redirector/file_list/file_info.h"

namespace varnlode {

class TMemIniFileQ;

// What one line of a command file did to one name of the archive's list, for tools that explain
// what a mod does: the line entered the name (added it, replaced its record or changed it in
// place) or removed it. An "add" whose name stays with the file an earlier mod supplied (the
// normal load order) is noted as kept: the line names the file, and loses it.
struct TCommandEffect {
  std::string CommandFile;
  std::string Verb;  // as the command gives it, in lower case: "add", "copy", ...
  std::string Line;  // the line of the command's section, as written
  std::string Name;
  bool Removed = false;
  bool Kept = false;
  // The loose file the line enters the name with (an add, or a copy, move or swap of a name
  // served from one), or the one a kept add names; empty for the archive's own data.
  std::string LooseFile;
};
using TCommandTrace = std::vector<TCommandEffect>;

// A command of a command file's [Main] section, "Command<i>=verb:section", with the lines of its
// section that run.
struct TCommandLines {
  std::string Command;  // as written
  std::string Verb;     // in lower case
  // Trimmed, in file order; they point into the TMemIniFileQ read, and live as long as it.
  std::vector<std::string_view> Lines;
  // The lines a command file may run in all end within this command's section: the rest of it
  // does not run (nor the sections of the commands after it).
  bool Cut = false;
};

// The commands of a command file (CommandCount of them, 0 to 1000, 10 when not given) in order;
// one without a colon is left out. A command file may name one long section from every command:
// the lines they run in all are limited, so that opening the archive cannot take the game for
// minutes.
std::vector<TCommandLines> ReadCommands(const TMemIniFileQ& commandFile);

// Applies a mod's command file to an archive's list: the commands of its [Main] section
// ("Command<i>=verb:section", verbs add, copy, move, delete, swap and size0), each running the
// lines of its section. In the normal load order a file that an earlier mod supplied stays where
// an add would put another; in the reverse order the later one wins. False when the file is
// missing; sets modified when it was applied. With a trace, each line's effects are added to it.
bool ApplyCommandFile(const std::string& commandFile, TFileInfoList& list, bool reverseLoadOrder,
                      bool& modified, TCommandTrace* trace = nullptr);

}  // namespace varnlode
