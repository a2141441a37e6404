/*
 * Runs the vcpk tool. VcpkMain parses the arguments and makes paths that were given relative to
 * the starting folder absolute. For publish it works from the starting folder. For every other
 * command it enters the game folder, reads the loader's settings there and passes them to the
 * named command. An exception thrown by a command is printed as one "vcpk:" line and becomes exit
 * code 1.
 */
#include "tools/vcpk/vcpk.h"

#include <exception>
#include <memory>

#include "platform/path.h"
#include "redirector/log/simple_logger.h"
#include "redirector/mods/config.h"
#include "tools/vcpk/commands.h"
#include "tools/vcpk/options.h"

namespace varnlode {
namespace {

// The redirector's log lines on the error stream, without their colours.
class TStreamLogger : public TLogger {
 public:
  explicit TStreamLogger(std::ostream& stream) : Stream(stream) {}
  // Writes each piece of text unchanged and ends the line only when the logger asks, so several
  // pieces can join into one line.
  void Write(std::string_view text, bool lineEnd) override {
    Stream << text;
    if (lineEnd) Stream << '\n';
  }

 private:
  std::ostream& Stream;
};

// Picks the command by its exact name; any name other than these four runs extract.
int Run(const TVcpkOptions& options, std::ostream& out, std::ostream& err) {
  // The library reads varnlode.ini beside the game, and the game names its archives relative to
  // its folder.
  const TVarnlodeConfig config = ReadVarnlodeConfig(platform::FullPathName("varnlode.ini"));
  if (options.Command == "list") return RunList(options, config, out, err);
  if (options.Command == "materialize") return RunMaterialize(options, config, out, err);
  if (options.Command == "check") return RunCheck(options, config, out, err);
  if (options.Command == "conflicts") return RunConflicts(options, config, out, err);
  return RunExtract(options, config, out, err);
}

}  // namespace

int VcpkMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             bool progress) {
  TVcpkOptions options;
  // The parser reports a bad command line, and the run ends here before any folder is changed.
  if (!ParseVcpkOptions(args, options, err)) return 1;
  options.Progress = progress;
  // A path given relative to where vcpk was started stays valid in the game folder.
  if (!options.Out.empty()) options.Out = platform::FullPathName(options.Out);
  // Publish needs only the mod and changelog paths, so it runs in the starting folder, with no
  // game folder and no logger.
  if (options.Command == "publish") {
    options.Mod = platform::FullPathName(options.Mod);
    if (!options.Changelog.empty()) options.Changelog = platform::FullPathName(options.Changelog);
    try {
      return RunPublish(options, out, err);
    } catch (const std::exception& error) {
      err << "vcpk: " << error.what() << "\n";
      return 1;
    }
  }
  // Taken before the change of folder so that the last step can return here.
  const std::string started = platform::FullPathName(".");
  if (!platform::ChangeCurrentDirectory(options.Game)) {
    err << "vcpk: cannot enter the game folder \"" << options.Game << "\"\n";
    return 1;
  }
  // Installed after entering the game folder and released before leaving it, so the stream gets
  // the log lines of the command alone.
  if (options.LogLines) InstallLogger(std::make_unique<TStreamLogger>(err));
  int result;
  // Catching here instead of in the caller means the logger is still released and the starting
  // folder entered again when a command fails.
  try {
    result = Run(options, out, err);
  } catch (const std::exception& error) {
    err << "vcpk: " << error.what() << "\n";
    result = 1;
  }
  if (options.LogLines) ReleaseAllLoggers();
  platform::ChangeCurrentDirectory(started);
  return result;
}

}  // namespace varnlode
