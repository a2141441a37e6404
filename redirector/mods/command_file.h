#pragma once

#include <string>

#include "redirector/file_list/file_info.h"

namespace varnlode {

// Applies a mod's command file to an archive's list: the commands of its [Main] section
// ("Command<i>=verb:section", verbs add, copy, move, delete, swap and size0), each running the
// lines of its section. In the normal load order a file that an earlier mod supplied stays where
// an add would put another; in the reverse order the later one wins. False when the file is
// missing; sets modified when it was applied.
bool ApplyCommandFile(const std::string& commandFile, TFileInfoList& list, bool reverseLoadOrder,
                      bool& modified);

}  // namespace varnlode
