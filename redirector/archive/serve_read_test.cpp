#include <filesystem>
#include <gtest/gtest.h>
#include <limits>

#include "redirector/archive/varnlode.h"
#include "tests/support/log_capture.h"
#include "tests/support/virtual_archive_fixture.h"

namespace varnlode {
namespace {

using testing_support::BuildGameArchive;

// disk\stage.cpk with chr\a.bin (replaced by a mod's 300-byte file) and chr\b.bin (kept), each
// in a 2048-byte slot.
class ReadTest : public testing_support::VirtualArchiveTest {
 protected:
  void Build(bool tocAtEnd) {
    Game.Write("disk\\stage.cpk", BuildGameArchive({{"chr", "a.bin", std::string(500, 'a'), 1},
                                                    {"chr", "b.bin", Kept, 2}}));
    Game.ModsDb({"m"}, false);
    Game.Mod("m");
    Game.Write("mods\\m\\stage\\chr\\a.bin", Replaced);
    Start(tocAtEnd);
    Handle = Open("disk\\stage.cpk");
    Archive = Record(Handle);
    ASSERT_TRUE(Archive.FileList);
    A = Archive.FileList->GetItem(0);
    B = Archive.FileList->GetItem(1);
    Log.Clear();
  }

  std::string Replaced = Pattern(300), Kept = std::string(1000, 'b');
  std::intptr_t Handle = 0;
  TCpkFileRec Archive;
  TFileInfoRec A, B;
  testing_support::LogCapture Log;

  static std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + 5);
    return bytes;
  }
};

TEST_F(ReadTest, HeaderReads) {
  Build(false);
  const auto header = Read(Handle, 0, 2048);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->substr(0, 4), "CPK ");
  EXPECT_EQ(static_cast<std::uint8_t>((*header)[4]), 0xFF);
  EXPECT_TRUE(Log.Has("<b>Header read detected ...")) << Log.Text();

  // On past the header: the TOC that follows it.
  Log.Clear();
  const auto longer = Read(Handle, 0, 2100);
  ASSERT_TRUE(longer);
  EXPECT_TRUE(Log.Has("<c>ERROR: trying to read beyond header!")) << Log.Text();
  EXPECT_TRUE(Log.Has("<c>ERROR: header too small!"));
  EXPECT_EQ(longer->substr(0, 2048), *header);
  EXPECT_EQ(longer->substr(2048), Read(Handle, 2048, 52));
  EXPECT_EQ(longer->substr(2048, 4), "TOC ");
}

TEST_F(ReadTest, TocReads) {
  Build(true);
  const std::int64_t at = Archive.TocOffset, size = Archive.TocSize;
  const auto toc = Read(Handle, at, size);
  ASSERT_TRUE(toc);
  EXPECT_EQ(toc->substr(0, 4), "TOC ");
  EXPECT_EQ(static_cast<std::uint8_t>((*toc)[4]), 0xFF);

  // A little past the chunk, which ends the archive: zeros, and no more than "too small".
  Log.Clear();
  EXPECT_EQ(Read(Handle, at, size + 24), *toc + std::string(24, '\0'));
  EXPECT_TRUE(Log.Has("<b>TOC read detected ...")) << Log.Text();
  EXPECT_TRUE(Log.Has("<c>ERROR: TOC too small!"));
  Log.Clear();
  EXPECT_TRUE(Read(Handle, at, size + 25));
  EXPECT_TRUE(Log.Has("<c>ERROR: trying to read beyond TOC!")) << Log.Text();
  EXPECT_FALSE(Log.Has("<b>TOC read detected ..."));
}

TEST_F(ReadTest, FileReads) {
  Build(true);
  EXPECT_EQ(Read(Handle, A.Offset + 100, 50), Replaced.substr(100, 50));
  EXPECT_TRUE(
      Log.Has("read of \"<d>chr\\a.bin<!>\" detected, o=<f>$64<!>, -> <d>\"" + A.ExtPath + "\""))
      << Log.Text();

  Log.Clear();
  EXPECT_EQ(Read(Handle, B.Offset, 1000), Kept);
  EXPECT_TRUE(Log.Has("read of \"<b>chr\\b.bin<!>\" detected, no external file, using CPK"));

  // From the end of a file into the gap after it, and on into the next file.
  Log.Clear();
  const std::int64_t gap = B.Offset - A.Offset - 300;
  EXPECT_EQ(Read(Handle, A.Offset + 290, 10 + gap + 5),
            Replaced.substr(290) + std::string(static_cast<size_t>(gap), '\0') + "bbbbb");
  EXPECT_TRUE(Log.Has("<c>ERROR: trying to read " + std::to_string(gap + 5) +
                      " bytes beyond file \"chr\\a.bin\"!"))
      << Log.Text();

  // A read that starts in the gap belongs to the file before it.
  Log.Clear();
  EXPECT_EQ(Read(Handle, A.Offset + 400, 8), std::string(8, '\0'));
  EXPECT_TRUE(Log.Has("<c>ERROR: trying to read 108 bytes beyond file \"chr\\a.bin\"!"));
}

TEST_F(ReadTest, ReadsThatAreRefused) {
  Build(true);
  EXPECT_FALSE(Read(Handle, A.Offset, 100, 99));
  EXPECT_TRUE(Log.Has("<c>ERROR: trying to read more than buffer can hold!"));
  EXPECT_FALSE(Read(Handle, -5, 10));
  EXPECT_TRUE(Log.Has("<c>ERROR: value < 0!"));
  std::int64_t done = 0;
  char byte;
  const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE(Redirector->ReadCpk(Handle, &byte, done, largest, largest, 100));
  EXPECT_TRUE(Log.Has("<c>ERROR: trying to read past the largest position!"));

  Log.Clear();
  EXPECT_FALSE(Read(Handle + 1000, 0, 16));
  EXPECT_FALSE(Read(0, 0, 16));
  EXPECT_EQ(Log.Text(), "");
}

// A loose file that changes after the build is never read past what was laid out, and a read it
// cannot serve fails with a line that says so.
TEST_F(ReadTest, LooseFilesThatChangeAfterTheBuild) {
  Build(true);
  const std::string path = A.ExtPath;
  testing_support::WriteFile(path, Replaced + "grown");
  EXPECT_EQ(Read(Handle, A.Offset, 310), Replaced + std::string(10, '\0'));

  testing_support::WriteFile(path, "shrunk");
  std::string buffer(300, '\0');
  std::int64_t done = 0;
  EXPECT_FALSE(Redirector->ReadCpk(Handle, buffer.data(), done, 300, 300, A.Offset));
  EXPECT_EQ(done, 6);
  EXPECT_TRUE(Log.Has("<c>ERROR: read 6 of 300 bytes of \"chr\\a.bin\"")) << Log.Text();

  std::filesystem::remove(path);
  Log.Clear();
  EXPECT_FALSE(Read(Handle, A.Offset, 300));
  EXPECT_TRUE(Log.Has("<c>ERROR: Invalid file handle!")) << Log.Text();
}

// An archive followed only because archives without loose files are handled: every read is the
// archive's own, with the line of its region.
TEST_F(ReadTest, AnArchiveWithoutLooseFilesIsReadAsItIs) {
  Game.Write("disk\\plain.cpk", BuildGameArchive({{"", "x.bin", "plain", 1}}));
  Game.ModsDb({}, false);
  Start(true, true);
  const std::intptr_t handle = Open("disk\\plain.cpk");
  const TCpkFileRec record = Record(handle);
  ASSERT_NE(record.FileName, "");
  EXPECT_EQ(record.VirtualSize, 0);
  const std::string original = testing_support::ReadFile(Game.Path("disk\\plain.cpk"));
  const std::int64_t at = record.FileList->GetItem(0).Offset;
  EXPECT_EQ(Read(handle, at, 5), "plain");
  EXPECT_TRUE(Log.Has("read of \"<b>x.bin<!>\" detected, no external file, using CPK"));
  EXPECT_EQ(Read(handle, 0, 3000), original.substr(0, 3000));
  EXPECT_TRUE(Log.Has("<c>ERROR: trying to read beyond header!"));
  EXPECT_EQ(Read(handle, record.TocOffset, 32), original.substr(2048, 32));
  EXPECT_TRUE(Log.Has("<b>TOC read detected ..."));
}

}  // namespace
}  // namespace varnlode
