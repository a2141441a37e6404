#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace varnlode {

// The vcpk tool, for modders: shows what the game reads of an archive once the mods in its game
// folder are applied, always through the loader's own code.
//
//   vcpk materialize --game DIR --archive PATH --out FILE [--block N] [--log]
//   vcpk list --game DIR --archive PATH [--log]
//   vcpk extract --game DIR --archive PATH --out DIR [--only PATTERN] [--raw] [--vanilla] [--log]
//
// PATH names the archive as the game does, relative to DIR. materialize reads the archive through
// the redirector in reads of N bytes (default: the configured read block size) and writes what the
// game would see to FILE; list prints the merged file list in archive order. extract writes each
// file of the archive as the game reads it (the archive alone with --vanilla) under DIR, in its
// folders, CRILAYLA-compressed files expanded unless --raw; --only keeps the files whose name
// ("folder/file") matches a pattern of "*" and "?". --log writes the redirector's log lines to
// the error stream. With progress, long work shows a progress line there.
//
// Returns the exit code: 0 on success; for list and materialize 2 when the redirector passes the
// archive through untouched (FILE is then not written); 1 on an error, described on the error
// stream (extract goes on with the other files).
int VcpkMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             bool progress = false);

}  // namespace varnlode
