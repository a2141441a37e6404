#include "platform/file.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform
