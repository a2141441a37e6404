#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace varnlode {

// The vcpk tool, for modders: shows what the game reads of an archive once the mods in its game
// folder are applied.
//
//   vcpk materialize --game DIR --archive PATH --out FILE [--block N] [--log]
//   vcpk list --game DIR --archive PATH [--log]
//
// PATH names the archive as the game does, relative to DIR. materialize reads the archive through
// the redirector in reads of N bytes (default: the configured read block size) and writes what the
// game would see to FILE; list prints the merged file list in archive order. --log writes the
// redirector's log lines to the error stream.
//
// Returns the exit code: 0 when the redirector handles the archive, 2 when it passes it through
// untouched (FILE is then not written), 1 on an error, described on the error stream.
int VcpkMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace varnlode
