/*
 * Opens an archive in the game's order. HandleFile registers the path with TVarnlode, then the
 * system opens the file, SetHandle ties its handle to the path and GetCpkRecByHandle fetches the
 * record. The path is released after a failed open, and the destructor releases the path and
 * handle.
 */
#include "tools/vcpk/opened_archive.h"

namespace varnlode {

TOpenedArchive::TOpenedArchive(const TVarnlodeConfig& config, const std::string& path)
    : Path(path),
      Redirector(config.ModsDbIni, config.HandleCpksWithoutExtFiles, config.PlaceTocAtEnd) {
  Redirector.HandleFile(Path, true);
  File = platform::InputFile::Open(Path, false, &OpenError);
  if (!File) {
    // No handle exists yet, so only the path is released; Record stays empty.
    Redirector.ReleaseFile(Path);
    return;
  }
  Handle = File->NativeHandle();
  Redirector.SetHandle(Path, Handle);
  Record = Redirector.GetCpkRecByHandle(Handle);
}

int TOpenedArchive::ShowableOr(std::ostream& err) const {
  if (!Opened()) {
    SayNotOpened(err);
    return 1;
  }
  if (!Handled()) {
    err << "vcpk: the archive is not handled; the game reads it untouched\n";
    // Code 2 tells an untouched archive apart from one that cannot be opened (1).
    return 2;
  }
  return 0;
}

void TOpenedArchive::SayNotOpened(std::ostream& err) const {
  err << "vcpk: cannot open the archive \"" << Path << "\"";
  if (OpenError.Failed()) err << ": " << OpenError.Text();
  err << "\n";
}

TOpenedArchive::~TOpenedArchive() {
  if (File) Redirector.ReleaseFile(Path, Handle);
}

}  // namespace varnlode
