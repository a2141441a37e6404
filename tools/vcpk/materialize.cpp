/*
 * Writes the whole archive as the game would read it through the redirector to the --out file. The
 * archive is opened as the game opens it, and an output that is one of the archive's own inputs is
 * refused. The content is read block by block through ReadCpk into a ".partial" file, which is
 * committed only after every block has been written.
 */
#include <algorithm>
#include <optional>

#include "platform/directory.h"
#include "platform/file_replacement.h"
#include "platform/path.h"
#include "redirector/mods/mod_paths.h"
#include "tools/vcpk/commands.h"
#include "tools/vcpk/opened_archive.h"

namespace varnlode {
namespace {

// Whether the output would be one of the files read to make the archive: the archive or a loose
// file (links followed).
bool IsInput(const std::string& out, const std::string& archive, const TFileInfoList& files) {
  const std::optional<std::string> target = RealPathOf(out);
  // When RealPathOf gives nothing for the output, it is not treated as an input.
  if (!target) return false;
  auto same = [&](const std::string& path) {
    const std::optional<std::string> real = platform::RealPath(path);
    return real && platform::CompareFileNames(*real, *target) == 0;
  };
  if (same(archive)) return true;
  // Only files with an ExtPath come from loose files; the others are read from the archive itself.
  for (const TFileInfoRec& file : files)
    if (!file.ExtPath.empty() && same(file.ExtPath)) return true;
  return false;
}

}  // namespace

int RunMaterialize(const TVcpkOptions& options, const TVarnlodeConfig& config, std::ostream&,
                   std::ostream& err) {
  TOpenedArchive archive(config, options.Archive);
  if (const int code = archive.ShowableOr(err)) return code;
  const TCpkFileRec& record = archive.Record;
  if (IsInput(options.Out, options.Archive, *record.FileList)) {
    err << "vcpk: \"" << options.Out << "\" is read to make the archive; choose another --out\n";
    return 1;
  }
  // The virtual size when the redirector lays out a virtual archive, otherwise the size of the
  // file on disk.
  const std::int64_t size = record.VirtualSize > 0 ? record.VirtualSize : archive.File->Size();
  // --block when given (the parser allows 1 to 2^30), otherwise the configured read block size.
  const std::int64_t block = options.Block > 0 ? options.Block : config.ReadBlockSize;
  // Written beside the output and moved over it once whole.
  const std::string partial = options.Out + ".partial";
  platform::FileReplacement file(options.Out, partial);
  auto fail = [&](const std::string& what) {
    const platform::FileError& why = file.Result().Why;
    err << "vcpk: cannot " << what << (why.Failed() ? ": " + why.Text() : "") << "\n";
    return 1;
  };
  if (!file.Result().Done()) return fail("create \"" + partial + "\"");
  std::string buffer(static_cast<size_t>(block), '\0');
  int declined = 0;
  // For example, a size of 10 MiB with a 4 MiB block reads 4, 4 and 2 MiB at offsets 0, 4 and 8
  // MiB.
  for (std::int64_t pos = 0; pos < size; pos += block) {
    const std::int64_t count = std::min(block, size - pos);
    std::int64_t done = 0;
    if (!archive.Redirector.ReadCpk(archive.Handle, buffer.data(), done, block, count, pos)) {
      ++declined;
      // Without a virtual layout the game's own read runs, on the archive as it is; a virtual
      // archive's read fails instead.
      done = record.VirtualSize > 0 ? 0
                                    : static_cast<std::int64_t>(archive.File->ReadAt(
                                          pos, buffer.data(), static_cast<size_t>(count)));
      // Zeroes whatever the read did not fill. For example, count 4096 with done 1000 clears bytes
      // 1000 to 4095, so stale data from the previous block is never written.
      std::fill(buffer.begin() + done, buffer.begin() + count, '\0');
    }
    if (!file.Write(std::string_view(buffer.data(), static_cast<size_t>(count))))
      return fail("write \"" + partial + "\"");
  }
  if (!file.Commit()) return fail("write \"" + options.Out + "\"");
  // Declined reads count as a failure only for a virtual archive. Otherwise the fallback read
  // already gives what the game would get. The output has still been committed at this point.
  if (declined > 0 && record.VirtualSize > 0) {
    err << "vcpk: " << declined
        << " reads were not served from the virtual archive; the game's read fails there (it "
           "gets an error), and zeros stand in the output in their place\n";
    return 1;
  }
  return 0;
}

}  // namespace varnlode
