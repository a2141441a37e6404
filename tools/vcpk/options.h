#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace varnlode {

// The command and the options vcpk was given.
struct TVcpkOptions {
  std::string Command;
  std::string Game, Archive, Out, Only, Mod, Changelog;
  std::int64_t Block = 0;  // 0: the configured read block size
  bool LogLines = false, Raw = false, Vanilla = false, Json = false;
  // A progress line on the error stream, for long work.
  bool Progress = false;
};

extern const char* const kVcpkUsage;

// Parses the arguments of one command, each option only where the command takes it; false, with
// the reason and the usage on err, when they are not understood.
bool ParseVcpkOptions(const std::vector<std::string>& args, TVcpkOptions& options,
                      std::ostream& err);

}  // namespace varnlode
