#include "platform/file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/directory.h"
#include "platform/file_replacement.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// A file that is being read may be renamed or deleted meanwhile (a modder's loose file while the
// game reads it); the reader keeps the bytes it opened.
TEST(InputFileTest, AFileBeingReadCanBeRenamedAndDeleted) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "a.bin", "OLD");
  const auto reading = InputFile::Open(dir / "a.bin");
  ASSERT_TRUE(reading);
  EXPECT_TRUE(MoveFileOver(dir / "a.bin", dir / "b.bin"));
  char bytes[3];
  EXPECT_EQ(reading->ReadAt(0, bytes, 3), 3u);
  EXPECT_EQ(std::string(bytes, 3), "OLD");

  const auto again = InputFile::Open(dir / "b.bin");
  ASSERT_TRUE(again);
  EXPECT_TRUE(RemoveFile(dir / "b.bin"));
}

// A replacement leaves the target either as it was or wholly new, and never a file beside it; a
// failure says which step failed and the system's reason.
TEST(FileReplacementTest, TheTargetIsWhollyNewOrAsItWasWithTheReason) {
  const struct {
    const char* Name;
    std::int64_t WriteBudget;
    bool FailMoves, ReadOnly, FolderBeside;
    ReplaceStep Failed;
    FileError Why;  // none: whatever the system says of a folder in the way
  } cases[] = {
      {"replaced", -1, false, false, false, ReplaceStep::None, {}},
      {"full disk", 5, false, false, false, ReplaceStep::Write, FileError::DiskFull()},
      {"held", -1, true, false, false, ReplaceStep::Move, FileError::InUse()},
      {"read-only", -1, false, true, false, ReplaceStep::Move, FileError::AccessDenied()},
      {"folder beside", -1, false, false, true, ReplaceStep::Create, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    testing_support::TempDir dir;
    const std::string target = dir / "save.dat", beside = dir / "save.dat.tmp";
    testing_support::WriteFile(target, "OLD CONTENT");
    if (c.ReadOnly) std::filesystem::permissions(target, std::filesystem::perms::owner_read);
    if (c.FolderBeside) std::filesystem::create_directory(beside);
    InjectFileFaults(c.WriteBudget, c.FailMoves);
    const ReplaceResult result = ReplaceFileContent(target, beside, "NEW CONTENT, LONGER");
    InjectFileFaults(-1, false);
    std::filesystem::permissions(target, std::filesystem::perms::owner_all);
    EXPECT_EQ(result.Failed, c.Failed);
    EXPECT_EQ(testing_support::ReadFile(target),
              result.Done() ? "NEW CONTENT, LONGER" : "OLD CONTENT");
    EXPECT_EQ(std::filesystem::exists(beside), c.FolderBeside);
    if (c.Why.Failed()) {
      EXPECT_EQ(result.Why.Text(), c.Why.Text());
    }
    EXPECT_EQ(result.Why.Failed(), !result.Done());
    EXPECT_EQ(result.Why.Text().empty(), result.Done()) << "the system's wording of it";
  }
}

// A replacement that is never committed leaves nothing beside the target.
TEST(FileReplacementTest, AnUncommittedReplacementLeavesNothing) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "a.ini", "OLD");
  {
    FileReplacement replacement(dir / "a.ini", dir / "a.in~");
    EXPECT_TRUE(replacement.Write("NEW"));
  }
  EXPECT_EQ(testing_support::ReadFile(dir / "a.ini"), "OLD");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.in~"));
}

// Real paths: links are followed (natively; Windows links need rights a test has not), and a file
// reached two ways has one real path.
TEST(RealPathTest, FollowsLinksToWhatExists) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "a.bin", "A");
  const std::optional<std::string> real = RealPath(dir / "a.bin");
  ASSERT_TRUE(real);
  EXPECT_EQ(RealPath((dir.Path / ".." / dir.Path.filename() / "a.bin").string()), real);
  EXPECT_FALSE(RealPath(dir / "missing.bin"));
  EXPECT_TRUE(RealPath(dir.Path.string()));
#ifndef _WIN32
  std::filesystem::create_symlink(dir.Path / "a.bin", dir.Path / "link.bin");
  EXPECT_EQ(RealPath(dir / "link.bin"), real);
#endif
}

#ifndef _WIN32
// A pipe is neither listed nor opened: reading it would block until something writes to it.
TEST(InputFileTest, PipesAreRefused) {
  testing_support::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(InputFile::Open(dir / "pipe"));
  EXPECT_FALSE(ReadWholeFile(dir / "pipe", 100));
  EXPECT_TRUE(GetFileStatus(dir / "pipe").IsSpecial);
  EXPECT_TRUE(ListDirectory(dir.Path.string()).empty());
}
#endif

}  // namespace
}  // namespace platform
