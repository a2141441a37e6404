#include "fuzz/virtual_archive_check.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_folder.h"
#include "platform/file.h"
#include "redirector/archive/varnlode.h"
#include "redirector/cri/cri_cpk.h"

namespace varnlode {
namespace {

[[noreturn]] void Fail(const char* what, const TFileInfoRec* entry = nullptr) {
  std::fprintf(stderr, "virtual archive check failed: %s\n", what);
  if (entry)
    std::fprintf(stderr, "  file \"%s\" at %lld, from %lld, %u bytes\n", entry->Name.c_str(),
                 static_cast<long long>(entry->Offset), static_cast<long long>(entry->SourceOffset),
                 entry->FileSize);
  std::abort();
}

// A game folder of this process: the archive disk/stage.cpk, and beside it the folder of loose
// files that the redirector takes without a mods database.
struct Folder {
  ScratchFolder Scratch{"varnlode-fuzz-"};
  std::string Archive = (Scratch.Root / "disk" / "stage.cpk").string();
  Folder() {
    Scratch.Write("disk/stage/chr/a.bin", kLooseA, sizeof kLooseA - 1);
    Scratch.Write("disk/stage/new.bin", kLooseNew, sizeof kLooseNew - 1);
  }
  static constexpr char kLooseA[] = "a loose file in place of the archive's chr/a.bin";
  static constexpr char kLooseNew[] = "a new loose file";
};

// Reads through the redirector; false when it declines.
bool Read(const TVarnlode& redirector, std::intptr_t handle, std::int64_t position,
          std::string& bytes) {
  std::int64_t done = 0;
  return redirector.ReadCpk(handle, bytes.data(), done, static_cast<std::int64_t>(bytes.size()),
                            static_cast<std::int64_t>(bytes.size()), position) &&
         done == static_cast<std::int64_t>(bytes.size());
}

}  // namespace

void CheckVirtualArchiveInput(const std::uint8_t* data, std::size_t size) {
  static const Folder folder;
  folder.Scratch.Write("disk/stage.cpk", data, size);
  TVarnlode redirector("", false, false);
  redirector.HandleFile(folder.Archive, true);
  const auto file = platform::InputFile::Open(folder.Archive);
  if (!file) Fail("the archive cannot be opened");
  redirector.SetHandle(folder.Archive, file->NativeHandle());
  const TCpkFileRec record = redirector.GetCpkRecByHandle(file->NativeHandle());
  if (record.FileName.empty()) return;  // not handled: the game reads it untouched
  if (!record.FileList || record.VirtualSize <= 0 || record.TocOffset != 2048)
    Fail("a handled archive with loose files has no virtual layout with the TOC first");

  // The header and the TOC, served from memory in reads that straddle them, must analyse as an
  // archive that lists every file where the layout put it.
  const std::int64_t tables = 2048 + std::int64_t{record.TocSize};
  std::string image(static_cast<size_t>(tables), '\0');
  for (std::int64_t at = 0; at < tables; at += 1000) {
    std::string piece(static_cast<size_t>(std::min<std::int64_t>(1000, tables - at)), '\0');
    if (!Read(redirector, file->NativeHandle(), at, piece)) Fail("a header or TOC read failed");
    image.replace(static_cast<size_t>(at), piece.size(), piece);
  }
  TCriMemoryStream stream(std::vector<std::uint8_t>(image.begin(), image.end()));
  TCriCpkAnalyzer analyzer;
  analyzer.QuietErrors = true;
  if (!analyzer.Analyze(stream) || !analyzer.GetUtf(cpkToc)) Fail("the served tables do not load");
  TCriUtfTable& toc = *analyzer.GetUtf(cpkToc);
  const TFileInfoList& files = *record.FileList;
  if (toc.RowCount != files.Count()) Fail("the served TOC lists another number of files");
  const int offsetColumn = toc.FindColumn("FileOffset");
  for (int row = 0; row < toc.RowCount; ++row) {
    if (toc.GetDataUint64(offsetColumn, row) + 2048 !=
        static_cast<std::uint64_t>(files.GetItem(row).Offset))
      Fail("a TOC row's offset is not where its file lies", &files.GetItem(row));
  }

  // The start of every file: a loose file's own bytes, or the archive's at the file's source.
  for (int i = 0; i < files.Count() && i < 64; ++i) {
    const TFileInfoRec& entry = files.GetItem(i);
    std::string bytes(std::min<size_t>(entry.FileSize, 64), '\0');
    const bool served = Read(redirector, file->NativeHandle(), entry.Offset, bytes);
    if (!entry.ExtPath.empty()) {
      const std::string loose = entry.Name == "new.bin" ? Folder::kLooseNew : Folder::kLooseA;
      if (!served || bytes != loose.substr(0, bytes.size()))
        Fail("a loose file read wrong", &entry);
    } else if (served && !bytes.empty()) {
      const std::uint64_t source = static_cast<std::uint64_t>(entry.SourceOffset);
      if (source > size || bytes.size() > size - source ||
          bytes != std::string(reinterpret_cast<const char*>(data) + source, bytes.size()))
        Fail("an archive file read wrong", &entry);
    }
  }
  redirector.ReleaseFile(folder.Archive);
}

}  // namespace varnlode
