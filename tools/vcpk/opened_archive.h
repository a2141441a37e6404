#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "platform/file.h"
#include "redirector/archive/varnlode.h"
#include "redirector/mods/config.h"

namespace varnlode {

// An archive of the game folder (the current directory) opened as the game opens it: the
// redirector first, then the system's open; closed as the game closes it.
class TOpenedArchive {
 public:
  TOpenedArchive(const TVarnlodeConfig& config, const std::string& path);
  TOpenedArchive(const TOpenedArchive&) = delete;
  TOpenedArchive& operator=(const TOpenedArchive&) = delete;
  ~TOpenedArchive();

  // Whether the system opened the archive.
  bool Opened() const { return File != nullptr; }
  // Whether the redirector handles it; Record then holds its files and layout.
  bool Handled() const { return !Record.FileName.empty(); }
  // For the commands that show the virtual archive: 0 when it is open and handled, else the exit
  // code (1: it cannot be opened; 2: the game reads it untouched), with the reason on err.
  int ShowableOr(std::ostream& err) const;
  // The line that says the archive cannot be opened, with the system's reason.
  void SayNotOpened(std::ostream& err) const;

  const std::string Path;
  TVarnlode Redirector;
  std::unique_ptr<platform::InputFile> File;
  std::intptr_t Handle = 0;
  TCpkFileRec Record;
  platform::FileError OpenError;
};

}  // namespace varnlode
