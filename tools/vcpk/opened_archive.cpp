#include "tools/vcpk/opened_archive.h"

namespace varnlode {

TOpenedArchive::TOpenedArchive(const TVarnlodeConfig& config, const std::string& path)
    : Path(path),
      Redirector(config.ModsDbIni, config.HandleCpksWithoutExtFiles, config.PlaceTocAtEnd) {
  Redirector.HandleFile(Path, true);
  File = platform::InputFile::Open(Path);
  if (!File) {
    Redirector.ReleaseFile(Path);
    return;
  }
  Handle = File->NativeHandle();
  Redirector.SetHandle(Path, Handle);
  Record = Redirector.GetCpkRecByHandle(Handle);
}

TOpenedArchive::~TOpenedArchive() {
  if (File) Redirector.ReleaseFile(Path, Handle);
}

}  // namespace varnlode
