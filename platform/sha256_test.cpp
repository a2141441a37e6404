#include "platform/sha256.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

std::string DigestOf(const std::string& bytes, size_t piece) {
  Sha256 digest;
  for (size_t at = 0; at < bytes.size(); at += piece) digest.Update(bytes.substr(at, piece));
  return digest.HexDigest();
}

// The published test vectors, given whole and in pieces of every size that splits them oddly.
TEST(Sha256Test, GivesThePublishedDigests) {
  const struct {
    std::string Bytes;
    const char* Digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases)
    for (size_t piece : {size_t{1} << 20, size_t{7}, size_t{64}})
      EXPECT_EQ(DigestOf(c.Bytes, piece), c.Digest) << c.Bytes.size() << " bytes by " << piece;
}

// A file is read whole, past the reader's block; a missing one gives nothing and the reason.
TEST(Sha256Test, DigestsAFileFromStartToEnd) {
  testing_support::TempDir dir;
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * (1 << 20) + 5; ++i) bytes += std::to_string(i) + ",";
  testing_support::WriteFile(dir / "big.bin", bytes);
  const std::optional<FileDigest> digest = DigestOfFile(dir / "big.bin");
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->Sha256, DigestOf(bytes, bytes.size()));
  EXPECT_EQ(digest->Size, bytes.size());

  FileError why;
  EXPECT_FALSE(DigestOfFile(dir / "none.bin", &why));
  EXPECT_TRUE(why.Failed());
}

}  // namespace
}  // namespace platform
