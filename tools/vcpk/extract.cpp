// vcpk extract: the files of an archive as the game reads them, written into a folder.
#include <algorithm>
#include <exception>
#include <functional>
#include <optional>

#include "platform/file.h"
#include "platform/folder_tree.h"
#include "redirector/archive/virtual_cpk.h"
#include "redirector/cri/crilayla.h"
#include "redirector/mods/mod_paths.h"
#include "tools/vcpk/commands.h"
#include "tools/vcpk/opened_archive.h"
#include "tools/vcpk/progress.h"

namespace varnlode {
namespace {

// An archive's file name as the tool shows it: folders separated by "/".
std::string Shown(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Where a file of this name goes under the folder; nothing when the name would leave it (an
// empty, "." or ".." part, a drive or a stream).
std::optional<std::string> OutputPath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos)
      return std::nullopt;
    path = JoinPath(path, part);
    start = end + 1;
  }
  return path;
}

// The files to write, and how to read each as the game does.
struct TSource {
  std::vector<TFileInfoRec> Files;
  std::function<bool(const TFileInfoRec&, std::vector<std::uint8_t>&)> Read;
};

// Reads, expands and writes one file; an empty text when done, else why not.
std::string ExtractOne(const TVcpkOptions& options, const TSource& source, const TFileInfoRec& file,
                       bool& expanded) {
  const std::optional<std::string> path = OutputPath(options.Out, file.Name);
  if (!path) return "its name leaves the output folder; not written";
  std::vector<std::uint8_t> bytes(file.FileSize);
  if (!source.Read(file, bytes)) return "cannot be read";
  if (!options.Raw && file.ExtractSize > file.FileSize && IsCrilayla(bytes)) {
    std::vector<std::uint8_t> out;
    std::string error;
    if (!DecompressCrilayla(bytes, file.ExtractSize, out, error))
      return "cannot be expanded: " + error;
    if (out.size() != file.ExtractSize)
      return "expands to " + std::to_string(out.size()) + " bytes, where the archive announces " +
             std::to_string(file.ExtractSize);
    bytes = std::move(out);
    expanded = true;
  }
  // A link inside the output folder must not lead the file elsewhere.
  platform::FileError why;
  if (!platform::CreateFolders(FolderOf(*path), &why) || !LiesInsideRealFolder(*path, options.Out))
    return "its folder cannot be made inside the output folder; not written" +
           (why.Failed() ? " (" + why.Text() + ")" : std::string());
  const auto output = platform::OutputFile::Create(*path, &why);
  if (!output ||
      !output->Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                     &why) ||
      !output->Flush(&why))
    return "cannot write \"" + *path + "\"" + (why.Failed() ? ": " + why.Text() : "");
  return {};
}

// The archive's files as the loader reads its TOC, read from the archive alone; nothing, after
// saying why, when the TOC cannot be read.
std::optional<TSource> ArchiveAlone(const TOpenedArchive& archive, std::ostream& err) {
  TCpkFileRec record;
  record.FileName = archive.Path;
  TFileInfoList internal = NewFileInfoList();
  if (!ReadCpkToc(record, internal)) {
    err << "vcpk: cannot read the header and TOC of \"" << archive.Path << "\"\n";
    return std::nullopt;
  }
  TSource source;
  source.Files = internal.TakeAll();
  source.Read = [&archive](const TFileInfoRec& file, std::vector<std::uint8_t>& bytes) {
    return archive.File->ReadAt(file.SourceOffset, bytes.data(), bytes.size()) == bytes.size();
  };
  return source;
}

// The virtual archive's files, read through the redirector as the game reads them.
TSource VirtualArchive(TOpenedArchive& archive) {
  TSource source;
  source.Files.assign(archive.Record.FileList->begin(), archive.Record.FileList->end());
  source.Read = [&archive](const TFileInfoRec& file, std::vector<std::uint8_t>& bytes) {
    std::int64_t done = 0;
    const auto size = static_cast<std::int64_t>(bytes.size());
    return archive.Redirector.ReadCpk(archive.Handle, bytes.data(), done, size, size,
                                      file.Offset) &&
           done == size;
  };
  return source;
}

// Writes every file of the source, each problem on a line of err; the count of files not
// written.
int ExtractAll(const TVcpkOptions& options, const TSource& source, std::ostream& out,
               std::ostream& err) {
  int written = 0, expandedCount = 0, failed = 0;
  {
    TProgress progress(err, options.Progress, "extracting", source.Files.size(), "files");
    for (const TFileInfoRec& file : source.Files) {
      bool expanded = false;
      std::string problem;
      try {
        problem = ExtractOne(options, source, file, expanded);
      } catch (const std::exception& error) {
        problem = std::string("cannot be extracted: ") + error.what();
      }
      progress.Step();
      if (!problem.empty()) {
        ++failed;
        err << "vcpk: \"" << Shown(file.Name) << "\" " << problem << "\n";
        continue;
      }
      ++written;
      expandedCount += expanded;
    }
  }
  out << "extracted " << written << " files (" << expandedCount << " expanded) to " << options.Out
      << "\n";
  return failed;
}

}  // namespace

int RunExtract(const TVcpkOptions& options, const TVarnlodeConfig& config, std::ostream& out,
               std::ostream& err) {
  TOpenedArchive archive(config, options.Archive);
  if (!archive.Opened()) {
    archive.SayNotOpened(err);
    return 1;
  }
  std::optional<TSource> source =
      options.Vanilla || !archive.Handled() ? ArchiveAlone(archive, err) : VirtualArchive(archive);
  if (!source) return 1;
  const std::string pattern = Shown(options.Only);
  std::erase_if(source->Files, [&](const TFileInfoRec& file) {
    return !pattern.empty() && !MatchesMask(Shown(file.Name), pattern);
  });
  if (source->Files.empty()) {
    err << "vcpk: no file of the archive matches \"" << options.Only << "\"\n";
    return 1;
  }
  const int failed = ExtractAll(options, *source, out, err);
  if (failed > 0) err << "vcpk: " << failed << " files were not extracted\n";
  return failed > 0 ? 1 : 0;
}

}  // namespace varnlode
