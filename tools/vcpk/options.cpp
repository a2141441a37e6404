/*
 * Parses vcpk's command line against a table of commands. The first argument must name a command
 * exactly. Each later argument must be one of that command's flags, or one of its value options
 * followed by a value. Values and flags are stored in TVcpkOptions through ValueOf and FlagOf,
 * except --block, which is parsed as a number. Finally every option the command needs must have
 * been given with a non-empty value.
 */
#include "tools/vcpk/options.h"

#include <algorithm>
#include <charconv>

namespace varnlode {
namespace {

// What a command takes: options with a value, flags, and the options it needs.
struct TCommandOptions {
  const char* Name;
  std::vector<std::string> Values, Flags, Needed;
};

// Every name in Values except --block must have a field in ValueOf, and every name in Flags one in
// FlagOf, because the parser dereferences their results unchecked.
const TCommandOptions kCommands[] = {
    {"list", {"--game", "--archive"}, {"--log"}, {"--game", "--archive"}},
    {"materialize",
     {"--game", "--archive", "--out", "--block"},
     {"--log"},
     {"--game", "--archive", "--out"}},
    {"extract",
     {"--game", "--archive", "--out", "--only"},
     {"--raw", "--vanilla", "--log"},
     {"--game", "--archive", "--out"}},
    {"conflicts", {"--game", "--archive", "--mod"}, {"--json", "--log"}, {"--game"}},
    {"check", {"--game"}, {"--log"}, {"--game"}},
    {"publish", {"--mod", "--out", "--changelog"}, {}, {"--mod", "--out"}},
};

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string* ValueOf(TVcpkOptions& options, const std::string& name) {
  if (name == "--game") return &options.Game;
  if (name == "--archive") return &options.Archive;
  if (name == "--out") return &options.Out;
  if (name == "--only") return &options.Only;
  if (name == "--mod") return &options.Mod;
  if (name == "--changelog") return &options.Changelog;
  return nullptr;
}

bool* FlagOf(TVcpkOptions& options, const std::string& name) {
  if (name == "--log") return &options.LogLines;
  if (name == "--raw") return &options.Raw;
  if (name == "--vanilla") return &options.Vanilla;
  return name == "--json" ? &options.Json : nullptr;
}

}  // namespace

const char* const kVcpkUsage =
    "usage: vcpk materialize --game DIR --archive PATH --out FILE [--block N] [--log]\n"
    "       vcpk list --game DIR --archive PATH [--log]\n"
    "       vcpk extract --game DIR --archive PATH --out DIR [--only PATTERN] [--raw] "
    "[--vanilla] [--log]\n"
    "       vcpk conflicts --game DIR [--archive PATH] [--mod NAME] [--json] [--log]\n"
    "       vcpk check --game DIR [--log]\n"
    "       vcpk publish --mod DIR --out DIR [--changelog FILE]\n";

bool ParseVcpkOptions(const std::vector<std::string>& args, TVcpkOptions& options,
                      std::ostream& err) {
  const TCommandOptions* taken = nullptr;
  // Matching is exact and case-sensitive; with no arguments at all no command is taken and the
  // usage is printed.
  for (const TCommandOptions& command : kCommands)
    if (!args.empty() && args[0] == command.Name) taken = &command;
  if (!taken) {
    err << kVcpkUsage;
    return false;
  }
  options.Command = taken->Name;
  std::vector<std::string> given;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& name = args[i];
    // A repeated option is accepted, and its last value wins.
    given.push_back(name);
    if (Has(taken->Flags, name)) {
      *FlagOf(options, name) = true;
      continue;
    }
    // An option belonging to another command is rejected here too, for example --raw with list.
    if (!Has(taken->Values, name)) {
      err << "vcpk: unknown option " << name << "\n" << kVcpkUsage;
      return false;
    }
    if (i + 1 >= args.size()) {
      err << "vcpk: " << name << " needs a value\n" << kVcpkUsage;
      return false;
    }
    // The next argument is taken as the value even if it looks like an option: "--out --log" sets
    // Out to "--log".
    const std::string& value = args[++i];
    // --block has no string field, since ValueOf returns nullptr for it, so it is parsed here
    // instead.
    if (name != "--block") {
      *ValueOf(options, name) = value;
      continue;
    }
    const auto [end, error] =
        std::from_chars(value.data(), value.data() + value.size(), options.Block);
    // The whole text must be digits. "4k" stops early and fails; "-1" parses but is not positive;
    // the largest accepted value is 1 << 30 = 1073741824.
    if (error != std::errc() || end != value.data() + value.size() || options.Block <= 0 ||
        options.Block > (1 << 30)) {
      err << "vcpk: --block takes a number of bytes from 1 to 1073741824\n";
      return false;
    }
  }
  for (const std::string& needed : taken->Needed) {
    // An empty value counts as missing. For example, publish with --mod "" fails. None of the
    // needed names is --block, so ValueOf is never null here.
    if (!Has(given, needed) || ValueOf(options, needed)->empty()) {
      err << "vcpk: " << taken->Name << " needs " << needed << "\n" << kVcpkUsage;
      return false;
    }
  }
  return true;
}

}  // namespace varnlode
