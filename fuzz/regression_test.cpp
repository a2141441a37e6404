// Replays the fuzzers' seeds and every input they once failed on through the same checks.
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

#include "fuzz/cri_input_check.h"
#include "fuzz/crilayla_check.h"
#include "fuzz/host_image_check.h"
#include "fuzz/ini_check.h"
#include "fuzz/virtual_archive_check.h"

namespace varnlode {
namespace {

// Replays every file in the given folders under VARNLODE_FUZZ_DIR and returns how many were
// replayed. A missing folder is skipped, so a test fails only when none of its folders yields an
// input.
int Replay(std::initializer_list<const char*> folders,
           const std::function<void(const std::uint8_t*, std::size_t)>& check) {
  int inputs = 0;
  for (const char* folder : folders) {
    const auto path = std::filesystem::path(VARNLODE_FUZZ_DIR) / folder;
    if (!std::filesystem::exists(path)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      // The file's path is attached to any gtest failure raised inside the check; an abort from a
      // check ends the whole process instead.
      SCOPED_TRACE(entry.path().string());
      check(bytes.data(), bytes.size());
      ++inputs;
    }
  }
  return inputs;
}

// Archive inputs go through both the CRI check and the virtual-archive check, so every archive
// seed must pass both.
TEST(FuzzRegressions, ArchiveInputsPassTheChecks) {
  EXPECT_GT(Replay({"seeds", "regressions"},
                   [](const std::uint8_t* data, std::size_t size) {
                     CheckCriInput(data, size);
                     CheckVirtualArchiveInput(data, size);
                   }),
            0);
}

TEST(FuzzRegressions, GameImageInputsPassTheChecks) {
  // Image inputs are kept in folders of their own, because they are read as a mapped image rather
  // than an archive.
  EXPECT_GT(Replay({"image-seeds", "image-regressions"}, CheckHostImageInput), 0);
}

TEST(FuzzRegressions, IniInputsPassTheChecks) {
  EXPECT_GT(Replay({"ini-seeds", "ini-regressions"}, kestrune::CheckIniInput), 0);
}

// Compressed inputs are replayed through the CRILAYLA check alone.
TEST(FuzzRegressions, CompressedInputsPassTheChecks) {
  EXPECT_GT(Replay({"crilayla-seeds", "crilayla-regressions"}, CheckCrilaylaInput), 0);
}

}  // namespace
}  // namespace varnlode
