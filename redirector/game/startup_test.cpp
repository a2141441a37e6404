/*
 * Exercises VarnlodeProcessAttach and VarnlodeNotification end to end. Each test writes an ini
 * file beside a library path in a temporary folder, attaches, and then checks the log file, the
 * configuration handed to the installation and the proxy export's forwarding. The test program
 * defines its own InstallHooks and ReleaseRedirector: they record the configuration and host
 * module, count releases, and let InstallSucceeds make the installation fail. The fixture's
 * destructor sends process detach, releases all loggers and restores InstallSucceeds, so each test
 * starts with no logger and an installation that succeeds.
 */
#include "redirector/game/startup.h"

#include <gtest/gtest.h>

#include "platform/module.h"
#include "redirector/game/install_hooks.h"
#include "redirector/game/proxy_export.h"
#include "redirector/log/simple_logger.h"
#include "tests/support/temp_dir.h"

namespace varnlode {

// This test program links its own installation, so that it can fail.
bool InstallSucceeds = true;
// The arguments of the last installation, kept so that a test can check what start-up parsed and
// where it installed.
TVarnlodeConfig InstalledWith;
const void* InstalledInto = nullptr;
bool InstallHooks(const TVarnlodeConfig& config, const void* hostModule) {
  InstalledWith = config;
  InstalledInto = hostModule;
  return InstallSucceeds;
}
// Counted rather than flagged, because the count carries over from test to test; a test compares
// it before and after a detach.
int RedirectorReleases = 0;
void ReleaseRedirector() { ++RedirectorReleases; }

namespace {

class StartupTest : public ::testing::Test {
 protected:
  ~StartupTest() override {
    VarnlodeNotification(drProcessDetach, nullptr);
    ReleaseAllLoggers();
    InstallSucceeds = true;
  }
  bool Attach(const std::string& ini) {
    testing_support::WriteFile(Dir / "varnlode.ini", ini);
    // The reserved pointer comes back in the attach line of the log as "r=1234".
    return VarnlodeProcessAttach(Dir / "varnlode.dll", reinterpret_cast<void*>(1234));
  }
  testing_support::TempDir Dir;
};

TEST_F(StartupTest, LogsBannerConfigurationAndNotificationsToTheFile) {
  // The block size is given in hexadecimal kilobytes: 0x10 is logged as ReadBlockSize=16 and
  // installed as 16 * 1024 = 16384 bytes.
  ASSERT_TRUE(Attach("[VARNLODE]\r\nLogType=file\r\nReadBlockSizeKB=0x10\r\n"));
  VarnlodeNotification(drThreadAttach, nullptr);
  EXPECT_EQ(ProxyMakeSureDirectoryPathExists((Dir / "made/deeper/").c_str()), 1);
  // Taken just before the detach, so that releases counted by earlier tests do not matter.
  const int releases = RedirectorReleases;
  // Detach must both destroy the logger and release the redirector exactly once; its reserved
  // value is logged as r=1.
  VarnlodeNotification(drProcessDetach, reinterpret_cast<void*>(1));
  EXPECT_FALSE(LoggerExists());
  EXPECT_EQ(RedirectorReleases, releases + 1);
  EXPECT_TRUE(std::filesystem::is_directory(Dir.Path / "made" / "deeper"));

  std::string host = platform::HostExecutablePath();
  std::string version = platform::FileVersionText(Dir / "varnlode.dll");
  // The thread attach notification adds no line. SaveFileFallback, which the ini does not set,
  // comes out as varnlode.sav beside the library.
  EXPECT_EQ(testing_support::ReadFile(Dir / "varnlode.log"),
            "Varnlode mod loader for Veltrix v" + version +
                "\r\n"
                "loaded by application \"" +
                host + "\" v" + platform::FileVersionText(host) +
                "\r\n"
                "Config: PlaceTocAtEnd=True\r\n"
                "Config: HandleCpksWithoutExtFiles=False\r\n"
                "Config: ReadBlockSize=16\r\n"
                "Config: ModsDatabase=\r\n"
                "Config: EnableSaveFileRedirection=True\r\n"
                "Config: SaveFileReadThrough=True\r\n"
                "Config: SaveFileFallback=" +
                (Dir / "varnlode.sav") +
                "\r\n"
                "Config: SaveFileOverride=\r\n"
                "DllMain: DLL_PROCESS_ATTACH r=1234\r\n"
                "MakeSureDirectoryPathExists(\"" +
                (Dir / "made/deeper/") +
                "\") = True\r\n"
                "DllMain: DLL_PROCESS_DETACH r=1\r\n");
  EXPECT_EQ(InstalledWith.ReadBlockSize, 16 * 1024);
  EXPECT_EQ(InstalledInto, platform::HostModule());
}

// The quoted 'false' still disables the library: no logger and no log file are made, yet the proxy
// export still forwards the call and creates the folder.
TEST_F(StartupTest, DisabledLibraryOnlyForwards) {
  ASSERT_TRUE(Attach("[VARNLODE]\r\nEnabled='false'\r\nLogType=file\r\n"));
  EXPECT_FALSE(LoggerExists());
  EXPECT_EQ(ProxyMakeSureDirectoryPathExists((Dir / "a/").c_str()), 1);
  EXPECT_TRUE(std::filesystem::is_directory(Dir.Path / "a"));
  EXPECT_FALSE(std::filesystem::exists(Dir.Path / "varnlode.log"));
}

TEST_F(StartupTest, FailedInstallationRejectsTheLoad) {
  InstallSucceeds = false;
  EXPECT_FALSE(Attach("[VARNLODE]\r\nLogType=file\r\n"));
  InstallSucceeds = true;
  // After a rejected load, a detach resets start-up so that a second attach runs from scratch; an
  // ini with no LogType then loads.
  VarnlodeNotification(drProcessDetach, nullptr);
  EXPECT_TRUE(Attach("[VARNLODE]\r\n"));
}

// The debugger channel stands on standard error in native builds; under Wine it is checked end
// to end.
#ifndef _WIN32
TEST_F(StartupTest, DebugOutputLinesCarryThePrefixAfterTheBanner) {
  ::testing::internal::CaptureStderr();
  // "ods" selects the debugger channel, which this build sends to standard error, so the capture
  // sees the lines.
  ASSERT_TRUE(Attach("[VARNLODE]\r\nLogType=ods\r\n"));
  Log("<c>ERROR: <d>\"x\"<!>");
  std::string captured = ::testing::internal::GetCapturedStderr();
  // Only the banner's first line lacks the "VARNLODE " prefix; in this build the version text
  // between "v" and the line end is empty.
  EXPECT_TRUE(captured.starts_with(
      "Varnlode mod loader for Veltrix v\r\nVARNLODE loaded by application \""))
      << captured;
  // The colour tags of the logged line are stripped on this channel, and each line carries the
  // prefix.
  EXPECT_TRUE(captured.ends_with(
      "VARNLODE DllMain: DLL_PROCESS_ATTACH r=1234\r\nVARNLODE ERROR: \"x\"\r\n"))
      << captured;
}
#endif

}  // namespace
}  // namespace varnlode
