#pragma once

#include <string>
#include <vector>

#include "redirector/file_list/file_info.h"

namespace varnlode {

// What one line of a command file did to one name of the archive's list, for tools that explain
// what a mod does: the line entered the name (added it, replaced its record or changed it in
// place) or removed it.
struct TCommandEffect {
  std::string CommandFile;
  std::string Verb;  // as the command gives it, in lower case: "add", "copy", ...
  std::string Line;  // the line of the command's section, as written
  std::string Name;
  bool Removed = false;
};
using TCommandTrace = std::vector<TCommandEffect>;

// Applies a mod's command file to an archive's list: the commands of its [Main] section
// ("Command<i>=verb:section", verbs add, copy, move, delete, swap and size0), each running the
// lines of its section. In the normal load order a file that an earlier mod supplied stays where
// an add would put another; in the reverse order the later one wins. False when the file is
// missing; sets modified when it was applied. With a trace, each line's effects are added to it.
bool ApplyCommandFile(const std::string& commandFile, TFileInfoList& list, bool reverseLoadOrder,
                      bool& modified, TCommandTrace* trace = nullptr);

}  // namespace varnlode
