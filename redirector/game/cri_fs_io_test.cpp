/*
 * Tests the CRI replacements against fake game functions that count their calls and keep a file
 * object laid out like the game's. The fixture builds a stage archive whose a.bin a mod replaces,
 * a plain archive and a text file. SetUp installs the redirector and the fakes as targets, and
 * TearDown clears them. Each test opens files through the replacements and checks the results, the
 * bytes returned, the object's size and transferred fields, which calls reached the fakes, and the
 * log lines.
 */
#include "redirector/game/cri_fs_io.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>

#include "tests/support/log_capture.h"
#include "tests/support/virtual_archive_fixture.h"

namespace varnlode {
namespace {

using testing_support::BuildGameArchive;

// The game's file object: the native handle at 0, the size at 8, the bytes transferred at 16.
struct GameFile {
  // The replacements read this as a 32-bit handle; it stays -1 until an open fills it.
  std::int32_t Handle = -1;
  // Padding that keeps Size at offset 8.
  std::int32_t Unused = 0;
  std::int64_t Size = 0;
  std::int64_t Transferred = 0;
  // Owns the opened file and is released together with the object in GameClose.
  std::unique_ptr<platform::InputFile> File;
};
// CriFsGetFileSize and CriFsRead write at offsets 8 and 16 of the object, so the fake must keep
// its fields there too.
static_assert(offsetof(GameFile, Size) == 8 && offsetof(GameFile, Transferred) == 16);

// The game's own file functions, counting their calls.
struct GameCalls {
  int Open = 0, Close = 0, Size = 0, Read = 0;
  bool FailOpen = false;
  // Lets a test choose what a failed open leaves behind: null is logged as handle $FFFFFFFF, an
  // object as its own Handle.
  GameFile* FailedOpenLeaves = nullptr;  // what a failing open stores
} Calls;

std::int32_t GameOpen(const char* path, std::int32_t, std::int32_t, void** file) {
  ++Calls.Open;
  auto opened = platform::InputFile::Open(path);
  // A path the platform cannot open fails the same way as a forced failure, so it too reaches the
  // redirector's failure path.
  if (!opened || Calls.FailOpen) {
    *file = Calls.FailedOpenLeaves;
    return -1;
  }
  auto* object = new GameFile;
  // Cut to 32 bits, the width NativeHandle reads back from offset 0.
  object->Handle = static_cast<std::int32_t>(opened->NativeHandle());
  object->File = std::move(opened);
  *file = object;
  return 0;
}
std::int32_t GameClose(void* file) {
  ++Calls.Close;
  delete static_cast<GameFile*>(file);
  return 0;
}
std::int32_t GameSize(void* file, std::int64_t* size) {
  ++Calls.Size;
  *size = static_cast<GameFile*>(file)->File->Size();
  return 0;
}
std::int32_t GameRead(void* file, std::int64_t offset, std::int64_t size, void* buffer,
                      std::int64_t) {
  ++Calls.Read;
  auto* object = static_cast<GameFile*>(file);
  // Records the count so that ReadFile can trim its buffer; a short read returns -1, like a game
  // error.
  object->Transferred = static_cast<std::int64_t>(
      object->File->ReadAt(offset, buffer, static_cast<std::size_t>(size)));
  return object->Transferred == size ? 0 : -1;
}

// disk\stage.cpk, whose a.bin a mod replaces, opened through the replacements.
class CriFsIoTest : public testing_support::VirtualArchiveTest {
 protected:
  void SetUp() override {
    // a.bin is 500 bytes and b.bin 700; only a.bin has a mod file, so only stage.cpk gets a
    // virtual archive.
    Game.Write("disk\\stage.cpk", BuildGameArchive({{"", "a.bin", std::string(500, 'a'), 1},
                                                    {"", "b.bin", std::string(700, 'b'), 2}}));
    Game.Write("disk\\plain.cpk", BuildGameArchive({{"", "c.bin", "untouched", 3}}));
    Game.Write("disk\\notes.txt", "not an archive");
    Game.ModsDb({"m"}, false);
    Game.Mod("m");
    Game.Write("mods\\m\\stage\\a.bin", "the mod's a.bin");
    Start();
    // Reset after Start so that each test counts only the calls it makes itself.
    Calls = {};
    SetCriFsIoTargets({Redirector.get(), GameOpen, GameClose, GameSize, GameRead});
  }
  // Cleared so that a later test never calls into this fixture's redirector.
  void TearDown() override { SetCriFsIoTargets({}); }

  GameFile* OpenFile(const std::string& relative, std::int32_t expected = 0) {
    void* file = nullptr;
    EXPECT_EQ(CriFsOpen(Game.Path(relative).c_str(), FILE_MODE_OPEN, FILE_ACCESS_READ, &file),
              expected);
    return static_cast<GameFile*>(file);
  }
  std::string ReadFile(GameFile* file, std::int64_t offset, std::int64_t count,
                       std::int32_t expected = 0) {
    std::string buffer(static_cast<std::size_t>(count), '\0');
    EXPECT_EQ(CriFsRead(file, offset, count, buffer.data(), count), expected);
    // Returns only the bytes the object reports as transferred; a negative count gives an empty
    // string.
    return buffer.substr(0, static_cast<std::size_t>(std::max<std::int64_t>(file->Transferred, 0)));
  }
  // Uppercase hex without leading zeros, the form the tests expect for handles in the open log.
  static std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
  }

  testing_support::LogCapture Log;
};

TEST_F(CriFsIoTest, AModdedArchiveIsServedFromItsVirtualArchive) {
  GameFile* file = OpenFile("disk\\stage.cpk");
  ASSERT_TRUE(file);
  const std::string path = Game.Path("disk\\stage.cpk");
  EXPECT_TRUE(Log.Has("<e>OPEN<!>:  \"<d>" + path +
                      "<!>\" <8>o=<!>FILE_MODE_OPEN <8>a=<!>FILE_ACCESS_READ"))
      << Log.Text();
  EXPECT_TRUE(Log.Has("<a>Handling file \"" + path + "\"!"));
  EXPECT_TRUE(Log.Has("<e>OPEN<!>:  <8>handle=<!>$" + Hex(file->Handle) + "<8>, result=<!>0"))
      << Log.Text();
  const TCpkFileRec record = Record(file->Handle);
  ASSERT_GT(record.VirtualSize, 0);

  std::int64_t size = 0;
  EXPECT_EQ(CriFsGetFileSize(file, &size), 0);
  EXPECT_EQ(size, record.VirtualSize);
  EXPECT_EQ(file->Size, record.VirtualSize);
  EXPECT_EQ(Calls.Size, 0);

  Log.Clear();
  // 2048 bytes are 0x800, so the log shows count $000800 and buffer size $000800; the bytes must
  // equal the fixture's own read of the virtual archive.
  const std::string header = ReadFile(file, 0, 2048);
  EXPECT_EQ(header, *Read(file->Handle, 0, 2048));
  EXPECT_EQ(file->Transferred, 2048);
  EXPECT_TRUE(Log.Text().starts_with("<a>READ<!>:  <8>o=<!>$00000000 <8>c=<!>$000800 <8>buf=<!>$"))
      << Log.Text();
  EXPECT_NE(Log.Text().find(" <8>bfs=<!>$000800 <8>file=<f>" + path + "\n"), std::string::npos);
  const TFileInfoRec a = record.FileList->GetItem(0);
  // a.bin's offset and size come from the virtual archive's list; the bytes served are the mod
  // file's, and the game's read is never called.
  EXPECT_EQ(ReadFile(file, a.Offset, a.FileSize), "the mod's a.bin");
  EXPECT_EQ(Calls.Read, 0);

  Log.Clear();
  EXPECT_EQ(CriFsClose(file), 0);
  EXPECT_EQ(Log.Text(), "<e>CLOSE<!>: \"<d>" + path + "<!>\" <8>result=<!>0\n");
  // Reopened at once, the archive keeps what was built for it.
  Log.Clear();
  file = OpenFile("disk\\stage.cpk");
  EXPECT_TRUE(Log.Has("<b>Still handling file \"" + path + "\"!")) << Log.Text();
  EXPECT_EQ(Record(file->Handle).VirtualSize, record.VirtualSize);
  CriFsClose(file);
}

TEST_F(CriFsIoTest, FilesThatAreNotHandledGoToTheGame) {
  // Neither file is handled, so size, read and close each reach the game exactly once and nothing
  // is logged.
  for (const char* name : {"disk\\notes.txt", "disk\\plain.cpk"}) {
    GameFile* file = OpenFile(name);
    ASSERT_TRUE(file);
    Log.Clear();
    Calls = {};
    std::int64_t size = 0;
    EXPECT_EQ(CriFsGetFileSize(file, &size), 0);
    EXPECT_EQ(size, static_cast<std::int64_t>(testing_support::ReadFile(Game.Path(name)).size()));
    EXPECT_EQ(ReadFile(file, 0, 4), testing_support::ReadFile(Game.Path(name)).substr(0, 4));
    EXPECT_EQ(CriFsClose(file), 0);
    EXPECT_EQ(Calls.Size, 1) << name;
    EXPECT_EQ(Calls.Read, 1) << name;
    EXPECT_EQ(Calls.Close, 1) << name;
    EXPECT_EQ(Log.Text(), "") << name << ": reads and closes of other files are not logged";
  }
}

TEST_F(CriFsIoTest, AnArchiveKeptAsItIsReportsItsSizeThroughTheGame) {
  // Restarting gives a new redirector, so the targets are set again; plain.cpk is then handled but
  // has no virtual size.
  Start(true, true);  // handled even without mod files
  SetCriFsIoTargets({Redirector.get(), GameOpen, GameClose, GameSize, GameRead});
  GameFile* file = OpenFile("disk\\plain.cpk");
  ASSERT_TRUE(file);
  EXPECT_EQ(Record(file->Handle).VirtualSize, 0);
  std::int64_t size = 0;
  // A virtual size of 0 sends the size call on to GameSize.
  EXPECT_EQ(CriFsGetFileSize(file, &size), 0);
  EXPECT_EQ(Calls.Size, 1);
  const std::string archive = testing_support::ReadFile(Game.Path("disk\\plain.cpk"));
  EXPECT_EQ(size, static_cast<std::int64_t>(archive.size()));
  EXPECT_EQ(ReadFile(file, 0, static_cast<std::int64_t>(archive.size())), archive);
  CriFsClose(file);
}

TEST_F(CriFsIoTest, AFailedOpenReleasesThePathAndLogsTheHandle) {
  GameFile stale;
  stale.Handle = 0x1234;
  Calls.FailOpen = true;
  // Runs once with nothing left in *file and once with a stale object, whose handle must not get
  // bound to the archive.
  for (GameFile* left : {static_cast<GameFile*>(nullptr), &stale}) {
    Calls.FailedOpenLeaves = left;
    Log.Clear();
    OpenFile("disk\\stage.cpk", -1);
    EXPECT_TRUE(Log.Has(left ? "<e>OPEN<!>:  <8>handle=<!>$1234<8>, result=<!>-1"
                             : "<e>OPEN<!>:  <8>handle=<!>$FFFFFFFF<8>, result=<!>-1"))
        << Log.Text();
    // A failed open releases the name instead of binding a handle to it.
    EXPECT_EQ(Redirector->FindByHandle(0x1234), -1);
  }
  // Released: the archive opened next takes its place.
  Calls.FailOpen = false;
  GameFile* plain = OpenFile("disk\\plain.cpk");
  EXPECT_TRUE(Log.Has("<6>File \"" + Game.Path("disk\\stage.cpk") + "\" no longer handled"))
      << Log.Text();
  // plain.cpk has no mod files, so nothing remains handled.
  EXPECT_EQ(Redirector->Count(), 0);
  CriFsClose(plain);
}

TEST_F(CriFsIoTest, AReadTheVirtualArchiveCannotServeIsAnError) {
  GameFile* file = OpenFile("disk\\stage.cpk");
  ASSERT_TRUE(file);
  const TFileInfoRec a = Record(file->Handle).FileList->GetItem(0);
  // With the mod file gone, the virtual archive cannot serve a.bin's bytes.
  std::filesystem::remove(Game.Path("mods\\m\\stage\\a.bin"));
  Log.Clear();
  // CriFsRead returns -1 here rather than falling back to the game's read.
  ReadFile(file, a.Offset, a.FileSize, -1);
  EXPECT_EQ(Calls.Read, 0) << "the game's read would return other bytes";
  EXPECT_TRUE(Log.Has("<c>ERROR: read failed, the game gets an error")) << Log.Text();
  CriFsClose(file);
}

TEST_F(CriFsIoTest, WithoutTheRedirectorEverythingGoesToTheGame) {
  // With no redirector, every replacement forwards straight to the fakes and logs nothing.
  SetCriFsIoTargets({nullptr, GameOpen, GameClose, GameSize, GameRead});
  GameFile* file = OpenFile("disk\\stage.cpk");
  ASSERT_TRUE(file);
  std::int64_t size = 0;
  CriFsGetFileSize(file, &size);
  const std::string archive = testing_support::ReadFile(Game.Path("disk\\stage.cpk"));
  EXPECT_EQ(size, static_cast<std::int64_t>(archive.size()));
  EXPECT_EQ(ReadFile(file, 0, 16), archive.substr(0, 16));
  CriFsClose(file);
  EXPECT_EQ(Log.Text(), "");
  // One open, one size, one read and one close make 4 calls.
  EXPECT_EQ(Calls.Open + Calls.Size + Calls.Read + Calls.Close, 4);
}

}  // namespace
}  // namespace varnlode
