/*
 * Starts the mod loader when the library is attached. VarnlodeProcessAttach reads the .ini beside
 * the library and, if the loader is enabled, sets up the logger and logs the host and the
 * configuration. It then registers NotificationHandler, calls it for the attach, and returns the
 * install's result. Later notifications reach it through VarnlodeNotification, and the handler
 * passes each one on to the handler registered before it. At detach it releases the redirector and
 * the logger.
 */
#include "redirector/game/startup.h"

#include "platform/module.h"
#include "platform/text.h"
#include "redirector/game/install_hooks.h"
#include "redirector/log/simple_logger.h"
#include "redirector/mods/config.h"
#include "redirector/mods/mod_paths.h"

namespace varnlode {
namespace {

TVarnlodeConfig Configuration;
void* HostModuleHandle = nullptr;
// Set to false only by a failed install during an attach, and reset at the start of each attach.
bool InitResult = true;
// The registered notification handler, and the one registered before it.
TDllProc DllProc = nullptr;
TDllProc PreviousDllProc = nullptr;

using platform::BoolText;

std::string ReasonName(unsigned long reason) {
  switch (reason) {
    case drProcessDetach:
      return "DLL_PROCESS_DETACH";
    case drProcessAttach:
      return "DLL_PROCESS_ATTACH";
    case drThreadAttach:
      return "DLL_THREAD_ATTACH";
    case drThreadDetach:
      return "DLL_THREAD_DETACH";
    default:
      return "Unknown reason: " + std::to_string(reason);
  }
}

// Only attach and detach are logged; thread notifications pass through silently.
void NotificationHandler(unsigned long reason, void* reserved) {
  if (reason == drProcessDetach || reason == drProcessAttach)
    LogFmt("DllMain: %s r=%u", ReasonName(reason), reinterpret_cast<std::uintptr_t>(reserved));
  if (reason == drProcessDetach) {
    // The redirector is released before the logger.
    ReleaseRedirector();
    ReleaseLogger();
  }
  if (reason == drProcessAttach && !InstallHooks(Configuration, HostModuleHandle))
    InitResult = false;
  // Every notification is passed on to the previously registered handler after this one has acted.
  if (PreviousDllProc) PreviousDllProc(reason, reserved);
}

void SetUpLogger(const std::string& libraryPath) {
  SetLoggerClass(Configuration.LogType);
  TLogger& logger = GetLogger();
  auto* fileLogger = dynamic_cast<TFileLogger*>(&logger);
  if (fileLogger) fileLogger->SetFileName(Configuration.LogFile);
  logger.UseMarkup = true;
  logger.ResetColorsPerLine = true;
  // The banner opens the logger (and a console with it) before there is a prefix.
  LogFmt("<f>Varnlode<!> mod loader for Veltrix v%s", platform::FileVersionText(libraryPath));
  // A file logger never gets the prefix; for any other logger the prefix also names the console
  // window.
  if (!fileLogger) logger.Prefix = "VARNLODE ";
  if (auto* console = dynamic_cast<TConsoleLogger*>(&logger))
    console->SetTitle(logger.Prefix + "logging console");
}

void LogConfiguration() {
  const TVarnlodeConfig& c = Configuration;
  LogFmt("Config: <b>PlaceTocAtEnd=%s", BoolText(c.PlaceTocAtEnd));
  LogFmt("Config: <b>HandleCpksWithoutExtFiles=%s", BoolText(c.HandleCpksWithoutExtFiles));
  // The block size is logged in units of 1024, so 65536 shows as 64.
  LogFmt("Config: <b>ReadBlockSize=%d", c.ReadBlockSize / 1024);
  LogFmt("Config: <b>ModsDatabase=%s", c.ModsDbIni);
  LogFmt("Config: <b>EnableSaveFileRedirection=%s", BoolText(c.EnableSaveFileRedirection));
  LogFmt("Config: <b>SaveFileReadThrough=%s", BoolText(c.SaveFileReadThrough));
  LogFmt("Config: <b>SaveFileFallback=%s", c.SaveFileFallback);
  LogFmt("Config: <b>SaveFileOverride=%s", c.SaveFileOverride);
}

}  // namespace

bool VarnlodeProcessAttach(const std::string& libraryPath, void* reserved) {
  InitResult = true;
  Configuration = ReadVarnlodeConfig(ChangeFileExt(libraryPath, ".ini"));
  // A disabled loader sets up no logger and installs nothing, yet reports success.
  if (!Configuration.Enabled) return InitResult;

  SetUpLogger(libraryPath);
  HostModuleHandle = platform::HostModule();
  std::string host = platform::HostExecutablePath();
  LogFmt("loaded by application <d>\"%s\" v%s", host, platform::FileVersionText(host));
  LogConfiguration();

  // The handler is registered before it is called directly for the attach, so the detach later
  // reaches the same handler.
  PreviousDllProc = DllProc;
  DllProc = NotificationHandler;
  NotificationHandler(drProcessAttach, reserved);
  return InitResult;
}

void VarnlodeNotification(unsigned long reason, void* reserved) {
  // Does nothing before a successful registration.
  if (DllProc) DllProc(reason, reserved);
  // After the detach nothing of the library is left to notify.
  if (reason == drProcessDetach) DllProc = PreviousDllProc = nullptr;
}

}  // namespace varnlode
