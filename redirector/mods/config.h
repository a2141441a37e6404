#pragma once

#include <cstdint>
#include <string>

#include "redirector/log/simple_logger.h"

namespace varnlode {

// The redirector's settings from section "VARNLODE" of varnlode.ini. Paths are full paths (or
// empty). Written once at start-up and only read afterwards.
struct TVarnlodeConfig {
  bool Enabled = true;
  bool PlaceTocAtEnd = true;
  bool HandleCpksWithoutExtFiles = false;
  std::int32_t ReadBlockSize = 1024 * 1024;  // bytes
  std::string LogFile;
  TLoggerKind LogType = lkNone;
  std::string ModsDbIni;
  bool EnableSaveFileRedirection = true;
  bool SaveFileReadThrough = true;
  std::string SaveFileOverride;
  std::string SaveFileFallback;
};

// Reads the configuration file (missing: every key keeps its default). Relative paths resolve
// against the process's current directory; default log and save files sit beside the
// configuration file, named after it.
TVarnlodeConfig ReadVarnlodeConfig(const std::string& iniPath);

// Expands environment references, then makes the path full against the current directory.
std::string ResolveConfigPath(const std::string& path);

}  // namespace varnlode
