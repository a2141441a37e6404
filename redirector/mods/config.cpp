/*
 * Reads the redirector's settings from the VARNLODE section of an INI file into a TVarnlodeConfig,
 * starting from the struct's own defaults so that a missing key or file leaves a field unchanged.
 * Path keys go through ResolveConfigPath. Log type words map to a logger kind. The read block size
 * is clamped in kilobytes before it is stored in bytes.
 */
#include "redirector/mods/config.h"

#include "platform/path.h"
#include "platform/text.h"
#include "redirector/mods/mem_ini_file.h"
#include "redirector/mods/mod_paths.h"

namespace varnlode {
namespace {

constexpr std::string_view kSection = "VARNLODE";

// Lowers the text first, so matching ignores case; any other word, the empty one included, gives
// lkNone.
TLoggerKind LoggerKindFromText(const std::string& given) {
  const std::string text = platform::LowerAsciiText(given);
  if (text == "con" || text == "console") return lkConsole;
  if (text == "file") return lkFile;
  if (text == "ods" || text == "outputdebugstring") return lkDebugOutput;
  return lkNone;
}

}  // namespace

std::string ResolveConfigPath(const std::string& path) {
  // An empty path stays empty, so callers can still tell that no path was given; the log and save
  // fallback defaults depend on that.
  if (path.empty()) return {};
  return platform::FullPathName(platform::ExpandEnvironment(path));
}

TVarnlodeConfig ReadVarnlodeConfig(const std::string& iniPath) {
  TMemIniFileQ ini(iniPath);
  TVarnlodeConfig config;
  config.Enabled = ini.ReadBool(kSection, "Enabled", config.Enabled);
  config.PlaceTocAtEnd = ini.ReadBool(kSection, "PlaceTocAtEnd", config.PlaceTocAtEnd);
  config.HandleCpksWithoutExtFiles =
      ini.ReadBool(kSection, "HandleCpksWithoutExtFiles", config.HandleCpksWithoutExtFiles);

  config.LogFile = ResolveConfigPath(ini.ReadString(kSection, "LogFile", ""));
  if (config.LogFile.empty()) config.LogFile = ChangeFileExt(iniPath, ".log");
  config.LogType = LoggerKindFromText(ini.ReadString(kSection, "LogType", ""));

  // The block size is kept in bytes as a signed 32-bit number: at least 1 KB, and small enough
  // that the byte count does not overflow.
  constexpr std::int32_t kMaxBlockKB = INT32_MAX / 1024;
  // The default is passed in KB, taken from the struct's byte value, so a missing or unreadable
  // key keeps 1 MiB. 2097151 KB is the most allowed, since its byte count of 2147482624 still
  // fits.
  std::int32_t blockKB = ini.ReadInteger(kSection, "ReadBlockSizeKB", config.ReadBlockSize / 1024);
  if (blockKB < 1) blockKB = 1;
  if (blockKB > kMaxBlockKB) blockKB = kMaxBlockKB;
  config.ReadBlockSize = blockKB * 1024;

  config.ModsDbIni = ResolveConfigPath(ini.ReadString(kSection, "ModsDbIni", ""));
  config.EnableSaveFileRedirection =
      ini.ReadBool(kSection, "EnableSaveFileRedirection", config.EnableSaveFileRedirection);
  config.SaveFileReadThrough =
      ini.ReadBool(kSection, "SaveFileReadThrough", config.SaveFileReadThrough);
  config.SaveFileOverride = ResolveConfigPath(ini.ReadString(kSection, "SaveFileOverride", ""));
  config.SaveFileFallback = ResolveConfigPath(ini.ReadString(kSection, "SaveFileFallback", ""));
  if (config.SaveFileFallback.empty())
    config.SaveFileFallback = ResolveConfigPath(ChangeFileExt(iniPath, ".sav"));
  return config;
}

}  // namespace varnlode
