/*
 * Tests the patcher against a scratch game folder and a scripted messenger whose Take returns the
 * texts shown and whose Answer scripts the replies to questions. They cover how the scan ranks the
 * two names, swaps in both directions, the backup question, failures from injected file faults and
 * from read-only or share-locked files, and the exact bytes of the alternate executable. The
 * fixture's destructor turns fault injection off, so a test that stops early cannot leave faults
 * in place for the next one.
 */
#include "manager/game/exe_patcher.h"

#include <gtest/gtest.h>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#endif

#include "manager/mods/file_access.h"
#include "platform/file.h"
#include "tests/support/scratch_game.h"
#include "tests/support/scripted_messenger.h"
#include "tests/support/system_reason.h"

namespace kestrune {
namespace {

using namespace std::string_literals;

class ExePatcherTest : public ::testing::Test {
 protected:
  // -1 and false are the values the tests pass to end injection; doing it here also covers an
  // ASSERT that leaves a test early.
  ~ExePatcherTest() override { platform::InjectFileFaults(-1, false); }

  testing_support::ScratchGame Game;
  testing_support::ScriptedMessenger Messenger;
};

TEST_F(ExePatcherTest, TheScanTellsWhichNameTheExecutableHolds) {
  // The piece matches the scanner's 1 MiB piece: with 5 bytes dropped, the 12-byte name starts 5
  // bytes before the first piece ends and finishes 7 bytes into the second.
  const std::string piece(1 << 20, 'x');
  // The s suffix keeps the embedded zero bytes; a plain literal would end at the first one.
  const struct {
    std::string Bytes;
    ImportState State;
  } cases[] = {
      {"MZ..imagehlp.dll\0..."s, ImportState::System},
      {"MZ..varnlode.dll\0..."s, ImportState::Loader},
      {"varnlode.dll\0imagehlp.dll\0"s, ImportState::System},  // both: not patched
      {"MZ..kernel32.dll\0"s, ImportState::Neither},
      {"imagehlp.dllX"s, ImportState::System},                          // whatever follows the name
      {"MZ..varnlode.dll"s, ImportState::Loader},                       // at the very end
      {piece.substr(5) + "imagehlp.dll" + piece, ImportState::System},  // across two pieces
      {""s, ImportState::Neither},
  };
  for (const auto& c : cases) {
    Game.Write("Veltrix.exe", c.Bytes);
    EXPECT_EQ(ScanGameExe(), c.State) << c.Bytes.substr(0, 30);
  }
  // A file that cannot be opened gives nothing rather than Neither.
  EXPECT_FALSE(ScanGameExe("Missing.exe"));
}

TEST_F(ExePatcherTest, ASwapReplacesTheFirstNameThatAZeroByteFollows) {
  // The third pair shows that a name followed by another byte is skipped and the later one
  // replaced; swapping back must restore each file, since both names have 12 bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"a imagehlp.dll\0 b"s, "a varnlode.dll\0 b"s},
      {"imagehlp.dll\0imagehlp.dll\0"s, "varnlode.dll\0imagehlp.dll\0"s},
      {"imagehlp.dllX imagehlp.dll\0"s, "imagehlp.dllX varnlode.dll\0"s},
      {"x imagehlp.dll\0"s, "x varnlode.dll\0"s},
  };
  // With a backup present the question is never asked, so no answers are scripted; the empty Take
  // at the end checks this.
  Game.Write("Veltrix.exe.backup", "kept");
  for (const auto& [before, after] : cases) {
    Game.Write("Veltrix.exe", before);
    EXPECT_EQ(SwapImportName(Messenger, kSystemImport, kLoaderImport), SwapResult::Swapped);
    EXPECT_EQ(Game.Read("Veltrix.exe"), after);
    EXPECT_EQ(SwapImportName(Messenger, kLoaderImport, kSystemImport), SwapResult::Swapped);
    EXPECT_EQ(Game.Read("Veltrix.exe"), before);
  }
  // Without the name that a zero byte follows, nothing is changed, and that is no success.
  for (const std::string& bytes : {"x imagehlp.dll"s, "kernel32.dll\0"s, "imagehlp.dllX\0"s}) {
    // Each file lacks the name followed by a zero byte: the zero is missing, the name is another,
    // or a byte comes between.
    Game.Write("Veltrix.exe", bytes);
    EXPECT_EQ(SwapImportName(Messenger, kSystemImport, kLoaderImport), SwapResult::NameNotFound);
    EXPECT_EQ(Game.Read("Veltrix.exe"), bytes);
  }
  EXPECT_TRUE(Messenger.Take().empty());  // a backup exists: no question
  EXPECT_EQ(Game.Read("Veltrix.exe.backup"), "kept");
}

TEST_F(ExePatcherTest, WithoutABackupEachSwapAsksForOneUntilThereIsOne) {
  const std::string original = "MZ imagehlp.dll\0"s, patched = "MZ varnlode.dll\0"s;
  Game.Write("Veltrix.exe", original);
  // A scripted No: the swap still goes ahead, without a backup.
  Messenger.Answer({false});
  ASSERT_EQ(SwapImportName(Messenger, kSystemImport, kLoaderImport), SwapResult::Swapped);
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{kBackupQuestion});
  EXPECT_FALSE(Game.Exists("Veltrix.exe.backup"));
  // Uninstalling asks too, and the backup holds the file as it was before that change.
  Messenger.Answer({true});
  // The backup now holds the patched bytes, the file as it was before this swap.
  ASSERT_EQ(SwapImportName(Messenger, kLoaderImport, kSystemImport), SwapResult::Swapped);
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{kBackupQuestion});
  EXPECT_EQ(Game.Read("Veltrix.exe.backup"), patched);
  // A third swap finds the backup, asks nothing and leaves the backup as it is.
  ASSERT_EQ(SwapImportName(Messenger, kSystemImport, kLoaderImport), SwapResult::Swapped);
  EXPECT_TRUE(Messenger.Take().empty());
  EXPECT_EQ(Game.Read("Veltrix.exe.backup"), patched);
  EXPECT_EQ(Game.Read("Veltrix.exe"), patched);
}

TEST_F(ExePatcherTest, ABackupThatCannotBeWrittenStopsTheChange) {
  const std::string original = "MZ imagehlp.dll\0"s;
  Game.Write("Veltrix.exe", original);
  // The expected reason names the tilde path, so the backup is written through that path first,
  // and a directory there makes creating it fail.
  std::filesystem::create_directory("Veltrix.exe.backup~");  // the backup cannot be made
  Messenger.Answer({true});
  EXPECT_EQ(SwapImportName(Messenger, kSystemImport, kLoaderImport), SwapResult::BackupFailed);
  EXPECT_EQ(
      Messenger.Take(),
      (std::vector<std::string>{
          kBackupQuestion,
          WithReason(kBackupFailedText, testing_support::ReasonCreating("Veltrix.exe.backup~"))}));
  EXPECT_EQ(Game.Read("Veltrix.exe"), original);
  EXPECT_FALSE(Game.Exists("Veltrix.exe.backup"));
}

TEST_F(ExePatcherTest, AFailedWriteLeavesTheExecutableAsItWas) {
  // The 100000 extra bytes let a 4096-byte budget run out partway through the write.
  const std::string original = "MZ imagehlp.dll\0"s + std::string(100000, 'z');
  Game.Write("Veltrix.exe.backup", "kept");
  const platform::FileError full = platform::FileError::DiskFull();
  const struct {
    std::int64_t WriteBudget;
    bool FailMoves;
    platform::FileError Why;
  } faults[] = {{0, false, full}, {4096, false, full}, {-1, true, platform::FileError::InUse()}};
  for (const auto& fault : faults) {
    Game.Write("Veltrix.exe", original);
    // The snapshot covers the whole folder, so a leftover temporary file fails the test as surely
    // as a changed executable.
    const auto before = Game.Snapshot();
    platform::InjectFileFaults(fault.WriteBudget, fault.FailMoves);
    platform::FileError why;
    EXPECT_EQ(SwapImportName(Messenger, kSystemImport, kLoaderImport, &why), SwapResult::Failed);
    platform::InjectFileFaults(-1, false);
    EXPECT_EQ(Game.Snapshot(), before) << fault.WriteBudget;
    EXPECT_EQ(why.Text(), fault.Why.Text()) << fault.WriteBudget;
  }
}

TEST_F(ExePatcherTest, AReadOnlyOrLockedExecutableIsNotChanged) {
  const std::string original = "MZ imagehlp.dll\0"s;
  Game.Write("Veltrix.exe.backup", "kept");
  Game.Write("Veltrix.exe", original);
  const auto permissions = std::filesystem::status("Veltrix.exe").permissions();
  // Read-only for everyone; the swap expects AccessDenied, and the old permissions are restored
  // before the file is read back.
  std::filesystem::permissions("Veltrix.exe", std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
  platform::FileError why;
  EXPECT_EQ(SwapImportName(Messenger, kSystemImport, kLoaderImport, &why), SwapResult::Failed);
  EXPECT_EQ(why.Text(), platform::FileError::AccessDenied().Text());
  std::filesystem::permissions("Veltrix.exe", permissions);
  EXPECT_EQ(Game.Read("Veltrix.exe"), original);
#ifdef _WIN32
  // Held by another program that lets others read it only (as the running game does).
  int held = -1;
  // _SH_DENYWR lets others read but not write, so the executable can still be read while replacing
  // it fails.
  ASSERT_EQ(_sopen_s(&held, "Veltrix.exe", _O_RDONLY | _O_BINARY, _SH_DENYWR, 0), 0);
  EXPECT_EQ(SwapImportName(Messenger, kSystemImport, kLoaderImport), SwapResult::Failed);
  _close(held);
  EXPECT_EQ(Game.Read("Veltrix.exe"), original);
#endif
  // The executable and the backup, and no temporary file.
  EXPECT_EQ(Game.Snapshot().size(), 2u);  // nothing left beside it
}

// An executable of the size the renderer patch needs, each byte its offset's low bits, with the
// system's import name near the start.
std::string PaddedExe(std::size_t size) {
  std::string bytes(size, '\0');
  // The bytes vary along the file, so a copy from a wrong offset shows up: for i = 300, 2100 + 1 =
  // 2101, and 2101 & 0xFF = 53.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  // The 13 bytes include the zero byte, so FindImportName finds the name.
  bytes.replace(0x400, 13, "imagehlp.dll\0"s);
  return bytes;
}

TEST_F(ExePatcherTest, TheAlternateExecutableImportsTheLoaderAndCarriesTheRendererPatch) {
  // Exactly the minimum size, so the patch's last byte is the file's last byte.
  const std::string original = PaddedExe(kRendererPatchMinSize);
  Game.Write("Veltrix.exe", original);
  ASSERT_TRUE(CreateAlternateExe(Messenger));
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{kAlternateCreatedText});
  // Making the alternate executable leaves the game's own untouched.
  EXPECT_EQ(Game.Read("Veltrix.exe"), original);
  std::string expected = original;
  expected.replace(0x400, 12, "varnlode.dll");
  expected.replace(0x12E1164, 124, original.substr(0x12E1094, 124));
  expected[0x11C9070] = 'l';
  expected.replace(0xA6791E, 2, "\xFF\xFF");
  expected.replace(0xC9825B, 2, "\xFF\xFF");
  const std::string alternate = Game.Read("Veltrix.zivederavu.exe");
  ASSERT_EQ(alternate.size(), expected.size());
  // Compared with == so that a failure does not print the whole buffer.
  EXPECT_TRUE(alternate == expected);  // (not printed: 19 MB)
  // A full disk leaves the old copy; a second time makes a fresh copy, from a patched executable
  // too.
  Game.Write("Veltrix.zivederavu.exe", "old");
  // The budget stops the large write partway; the old copy must survive with no tilde file left
  // beside it.
  platform::InjectFileFaults(4096, false);
  EXPECT_FALSE(CreateAlternateExe(Messenger));
  platform::InjectFileFaults(-1, false);
  EXPECT_EQ(Game.Read("Veltrix.zivederavu.exe"), "old");
  EXPECT_FALSE(Game.Exists("Veltrix.zivederavu.exe~"));
  // From an executable that already imports the loader, nothing is renamed, and the result must
  // still equal the expected bytes.
  std::string patched = original;
  patched.replace(0x400, 12, "varnlode.dll");
  Game.Write("Veltrix.exe", patched);
  ASSERT_TRUE(CreateAlternateExe(Messenger));
  EXPECT_TRUE(Game.Read("Veltrix.zivederavu.exe") == expected);
}

TEST_F(ExePatcherTest, AnExecutableTooSmallForThePatchIsRefused) {
  // One byte short is refused, and the message must give the minimum size in decimal.
  Game.Write("Veltrix.exe", PaddedExe(kRendererPatchMinSize - 1));
  EXPECT_FALSE(CreateAlternateExe(Messenger));
  const std::vector<std::string> shown = Messenger.Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("19796448"), std::string::npos) << shown[0];
  EXPECT_FALSE(Game.Exists("Veltrix.zivederavu.exe"));
  // An unreadable executable: no message, nothing made.
  std::filesystem::remove("Veltrix.exe");
  EXPECT_FALSE(CreateAlternateExe(Messenger));
  EXPECT_TRUE(Messenger.Take().empty());
}

}  // namespace
}  // namespace kestrune
