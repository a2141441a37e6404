#include "tools/vcpk/vcpk.h"

#include <charconv>
#include <iostream>
#include <memory>
#include <optional>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/path.h"
#include "redirector/archive/varnlode.h"
#include "redirector/log/simple_logger.h"
#include "redirector/mods/config.h"
#include "redirector/mods/mod_paths.h"

namespace varnlode {
namespace {

constexpr const char* kUsage =
    "usage: vcpk materialize --game DIR --archive PATH --out FILE [--block N] [--log]\n"
    "       vcpk list --game DIR --archive PATH [--log]\n";

// The redirector's log lines on the error stream, without their colours.
class TStreamLogger : public TLogger {
 public:
  explicit TStreamLogger(std::ostream& stream) : Stream(stream) {}
  void Write(std::string_view text, bool lineEnd) override {
    Stream << text;
    if (lineEnd) Stream << '\n';
  }

 private:
  std::ostream& Stream;
};

struct Options {
  std::string Command, Game, Archive, Out;
  std::int64_t Block = 0;  // 0: the configured read block size
  bool LogLines = false;
};

// Parses the arguments; false, with the reason on err, when they are not understood.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::ostream& err) {
  if (args.empty() || (args[0] != "materialize" && args[0] != "list")) {
    err << kUsage;
    return false;
  }
  options.Command = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--log") {
      options.LogLines = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      err << "vcpk: " << name << " needs a value\n" << kUsage;
      return false;
    }
    const std::string& value = args[++i];
    if (name == "--game") {
      options.Game = value;
    } else if (name == "--archive") {
      options.Archive = value;
    } else if (name == "--out" && options.Command == "materialize") {
      options.Out = value;
    } else if (name == "--block" && options.Command == "materialize") {
      const auto [end, error] =
          std::from_chars(value.data(), value.data() + value.size(), options.Block);
      if (error != std::errc() || end != value.data() + value.size() || options.Block <= 0 ||
          options.Block > (1 << 30)) {
        err << "vcpk: --block takes a number of bytes from 1 to 1073741824\n";
        return false;
      }
    } else {
      err << "vcpk: unknown option " << name << "\n" << kUsage;
      return false;
    }
  }
  if (options.Game.empty() || options.Archive.empty() ||
      (options.Command == "materialize" && options.Out.empty())) {
    err << kUsage;
    return false;
  }
  return true;
}

// Whether the output would be one of the files read to make the archive: the archive or a loose
// file (links followed).
bool IsInput(const std::string& out, const std::string& archive, const TFileInfoList& files) {
  const std::optional<std::string> target = RealPathOf(out);
  if (!target) return false;
  auto same = [&](const std::string& path) {
    const std::optional<std::string> real = platform::RealPath(path);
    return real && platform::CompareFileNames(*real, *target) == 0;
  };
  if (same(archive)) return true;
  for (const TFileInfoRec& file : files)
    if (!file.ExtPath.empty() && same(file.ExtPath)) return true;
  return false;
}

// Runs the command in the game folder, which is the current directory.
int Run(const Options& options, std::ostream& out, std::ostream& err) {
  // The library reads varnlode.ini beside the game, and the game names its archives relative to
  // its folder.
  const TVarnlodeConfig config = ReadVarnlodeConfig(platform::FullPathName("varnlode.ini"));
  TVarnlode redirector(config.ModsDbIni, config.HandleCpksWithoutExtFiles, config.PlaceTocAtEnd);

  // As the game's open does: the redirector first, then the open itself.
  redirector.HandleFile(options.Archive, true);
  const std::unique_ptr<platform::InputFile> archive = platform::InputFile::Open(options.Archive);
  if (!archive) {
    redirector.ReleaseFile(options.Archive);
    err << "vcpk: cannot open the archive \"" << options.Archive << "\"\n";
    return 1;
  }
  const std::intptr_t handle = archive->NativeHandle();
  redirector.SetHandle(options.Archive, handle);
  const TCpkFileRec record = redirector.GetCpkRecByHandle(handle);
  if (record.FileName.empty()) {
    err << "vcpk: the archive is not handled; the game reads it untouched\n";
    return 2;
  }

  if (options.Command == "list") {
    // Written at once: a line at a time is slow on a Windows console or pipe.
    std::string listing = "offset\tsize\tname\tsource\n";
    for (const TFileInfoRec& file : *record.FileList) {
      listing += std::to_string(file.Offset) + '\t' + std::to_string(file.FileSize) + '\t' +
                 file.Name + '\t';
      listing +=
          file.ExtPath.empty() ? "archive@" + std::to_string(file.SourceOffset) : file.ExtPath;
      listing += '\n';
    }
    out << listing;
    return 0;
  }

  if (IsInput(options.Out, options.Archive, *record.FileList)) {
    err << "vcpk: \"" << options.Out << "\" is read to make the archive; choose another --out\n";
    return 1;
  }
  const std::int64_t size = record.VirtualSize > 0 ? record.VirtualSize : archive->Size();
  const std::int64_t block = options.Block > 0 ? options.Block : config.ReadBlockSize;
  // Written beside the output and moved over it once whole.
  const std::string partial = options.Out + ".partial";
  std::unique_ptr<platform::OutputFile> file = platform::OutputFile::Create(partial);
  if (!file) {
    err << "vcpk: cannot create \"" << partial << "\"\n";
    return 1;
  }
  auto fail = [&](const std::string& message) {
    file.reset();
    platform::RemoveFile(partial);
    err << "vcpk: " << message << "\n";
    return 1;
  };
  std::string buffer(static_cast<size_t>(block), '\0');
  int declined = 0;
  for (std::int64_t pos = 0; pos < size; pos += block) {
    const std::int64_t count = std::min(block, size - pos);
    std::int64_t done = 0;
    if (!redirector.ReadCpk(handle, buffer.data(), done, block, count, pos)) {
      ++declined;
      // Without a virtual layout the game's own read runs, on the archive as it is; a virtual
      // archive's read fails instead.
      done = record.VirtualSize > 0 ? 0
                                    : static_cast<std::int64_t>(archive->ReadAt(
                                          pos, buffer.data(), static_cast<size_t>(count)));
      std::fill(buffer.begin() + done, buffer.begin() + count, '\0');
    }
    if (!file->Write(std::string_view(buffer.data(), static_cast<size_t>(count))))
      return fail("cannot write \"" + partial + "\"");
  }
  redirector.ReleaseFile(options.Archive);
  if (!file->Flush() || (file.reset(), !platform::MoveFileOver(partial, options.Out)))
    return fail("cannot write \"" + options.Out + "\"");
  if (declined > 0 && record.VirtualSize > 0) {
    err << "vcpk: " << declined
        << " reads were not served from the virtual archive; the game's read fails there (it "
           "gets an error), and zeros stand in the output in their place\n";
    return 1;
  }
  return 0;
}

}  // namespace

int VcpkMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  if (!ParseOptions(args, options, err)) return 1;
  // A path given relative to where vcpk was started stays valid in the game folder.
  if (!options.Out.empty()) options.Out = platform::FullPathName(options.Out);
  const std::string started = platform::FullPathName(".");
  if (!platform::ChangeCurrentDirectory(options.Game)) {
    err << "vcpk: cannot enter the game folder \"" << options.Game << "\"\n";
    return 1;
  }
  if (options.LogLines) InstallLogger(std::make_unique<TStreamLogger>(err));
  int result;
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
