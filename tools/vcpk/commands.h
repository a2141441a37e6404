#pragma once

#include <ostream>

#include "redirector/mods/config.h"
#include "tools/vcpk/options.h"

namespace varnlode {

// The commands of vcpk, run in the game folder (the current directory) with its configuration.
// Each returns the exit code and writes its findings to out and its errors to err.
int RunList(const TVcpkOptions& options, const TVarnlodeConfig& config, std::ostream& out,
            std::ostream& err);
int RunMaterialize(const TVcpkOptions& options, const TVarnlodeConfig& config, std::ostream& out,
                   std::ostream& err);
int RunCheck(const TVcpkOptions& options, const TVarnlodeConfig& config, std::ostream& out,
             std::ostream& err);
int RunConflicts(const TVcpkOptions& options, const TVarnlodeConfig& config, std::ostream& out,
                 std::ostream& err);
int RunExtract(const TVcpkOptions& options, const TVarnlodeConfig& config, std::ostream& out,
               std::ostream& err);
// Lays out a mod's update folder (--mod) in --out for a static file host: its files, the file list
// with a check line for each and a delete line for each file an earlier publication there had and
// the mod no longer has, and the version file; not run in a game folder.
int RunPublish(const TVcpkOptions& options, std::ostream& out, std::ostream& err);

}  // namespace varnlode
