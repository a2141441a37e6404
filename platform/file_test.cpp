#include "platform/file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/directory.h"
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
