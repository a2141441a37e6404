/*
 * Collects the loose files of a mod folder as archive records. FindFiles walks the folder through
 * FindFilesIn and fills in each record's external path and both sizes. FixUpFileInfo then gives
 * each record its name, relative to a base folder and with a prefix. GatherRecords picks the
 * folder, then finds, names and sorts its files in that order. KeepEarlierFile settles which
 * record keeps a name that two files share, and the size and count limits are reported through
 * LogTooLarge and LogListFull.
 */
#include "redirector/mods/loose_files.h"

#include <algorithm>

#include "platform/directory.h"
#include "platform/path.h"
#include "redirector/log/simple_logger.h"
#include "redirector/mods/mod_paths.h"

namespace varnlode {
namespace {

// The root is depth 0 and a folder at depth 64 still has its files listed, so files up to 64
// levels below the root are found and deeper ones are not.
constexpr int kMaxFolderDepth = 64;

// False once the search has found as many files as one archive may hold.
bool FindFilesIn(const std::string& folder, const std::string& mask, bool recurse, int depth,
                 std::vector<TFileInfoRec>& found) {
  // The listing is read once and walked twice: files in the first loop, sub-folders in the second.
  // This gives the files-before-sub-folders order.
  const std::vector<platform::DirectoryEntry> entries = platform::ListDirectory(folder);
  for (const auto& entry : entries) {
    if (entry.IsDirectory || !MatchesMask(entry.Name, mask)) continue;
    TFileInfoRec record;
    record.ExtPath = JoinPath(folder, entry.Name);
    // The size test comes before the count test, so a file that is too large is logged and
    // skipped, and it never counts toward the limit.
    if (entry.Size > kMaxLooseFileSize) {
      LogTooLarge(record.ExtPath);
      continue;
    }
    // The limit is tested before each push, so exactly kMaxArchiveFiles files fit without a log;
    // only the next acceptable file logs and stops the search.
    if (found.size() >= static_cast<size_t>(kMaxArchiveFiles)) {
      LogListFull("The files under \"" + folder + "\"");
      return false;
    }
    // After the size test the value is at most 0xFFFFFFFF, so the 32-bit cast keeps it whole.
    record.FileSize = record.ExtractSize = static_cast<std::uint32_t>(entry.Size);
    found.push_back(std::move(record));
  }
  // A false result from any level returns through every caller, so one full list ends the whole
  // walk and not just the current folder.
  if (!recurse || depth >= kMaxFolderDepth) return true;
  // Links are skipped so that a link back to an ancestor folder cannot make the walk revisit the
  // same files.
  for (const auto& entry : entries)
    if (entry.IsDirectory && !entry.IsLink &&
        !FindFilesIn(JoinPath(folder, entry.Name), mask, true, depth + 1, found))
      return false;
  return true;
}

}  // namespace

void LogTooLarge(const std::string& path) {
  LogFmt("<c>ERROR: \"%s\" is 4 GiB or larger; an archive cannot hold it", path);
}

void LogListFull(const std::string& what) {
  LogFmt("<c>ERROR: %s would pass %d files for one archive; the rest is left out", what,
         kMaxArchiveFiles);
}

std::vector<TFileInfoRec> FindFiles(const std::string& folder, const std::string& mask,
                                    bool recurse) {
  std::vector<TFileInfoRec> found;
  // The false result of a full list is dropped; the caller still gets the records found up to the
  // limit.
  FindFilesIn(folder, mask, recurse, 0, found);
  return found;
}

void FixUpFileInfo(std::vector<TFileInfoRec>& records, const std::string& base,
                   std::string prefix) {
  // For example, "\data" becomes "data\", while an empty prefix stays empty, so names then get no
  // leading backslash.
  if (!prefix.empty() && prefix.front() == '\\') prefix.erase(0, 1);
  if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
  std::string folder = base;
  while (!folder.empty() && IsPathSeparator(folder.back())) folder.pop_back();
  for (TFileInfoRec& record : records) {
    if (record.Name.empty()) {
      // A separator must follow the base, so "mods\A2\x.bin" is not taken as lying under "mods\A".
      // A path outside the base keeps its full ExtPath as its name.
      const bool under =
          record.ExtPath.size() > folder.size() &&
          platform::CompareFileNames(record.ExtPath.substr(0, folder.size()), folder) == 0 &&
          IsPathSeparator(record.ExtPath[folder.size()]);
      record.Name = under ? record.ExtPath.substr(folder.size() + 1) : record.ExtPath;
      std::replace(record.Name.begin(), record.Name.end(), '/', '\\');
    }
    // Records that came with a Name get the prefix too.
    record.Name = prefix + record.Name;
    // Only a zero ExtractSize triggers the fill-in. A non-zero FileSize is then kept and copied,
    // and only a zero FileSize is read from the file.
    if (record.ExtractSize == 0) {
      if (record.FileSize == 0)
        record.FileSize = static_cast<std::uint32_t>(platform::GetFileStatus(record.ExtPath).Size);
      record.ExtractSize = record.FileSize;
    }
  }
}

// For example, folder "mods\A" with archive path "data\chr.arc" tries "mods\A\data\chr", then
// "mods\A\chr". candidate keeps the last one tried, even when the result is empty.
std::vector<TFileInfoRec> GatherRecords(const std::string& folder, const std::string& archivePath,
                                        const std::string& prefix, std::string& candidate) {
  candidate = folder;
  if (!archivePath.empty()) {
    candidate = JoinPath(folder, ChangeFileExt(archivePath, ""));
    if (!platform::GetFileStatus(candidate).IsDirectory) {
      candidate = JoinPath(folder, ChangeFileExt(FileNameOf(archivePath), ""));
      if (!platform::GetFileStatus(candidate).IsDirectory) return {};
    }
  }
  std::vector<TFileInfoRec> found = FindFiles(candidate, "*.*", true);
  FixUpFileInfo(found, candidate, prefix);
  SortFileInfos(found);
  return found;
}

// A record in the list with an empty ExtPath is replaced even in the normal order. True means the
// added record is not used.
bool KeepEarlierFile(const TFileInfoRec& existing, TFileInfoRec& added, bool reverseLoadOrder) {
  if (!reverseLoadOrder && !existing.ExtPath.empty()) return true;
  added.ID = existing.ID;
  return false;
}

}  // namespace varnlode
