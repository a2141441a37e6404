// Replays the fuzzers' seeds and every input they once failed on through the same checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/cri_input_check.h"
#include "fuzz/virtual_archive_check.h"

namespace varnlode {
namespace {

TEST(CriFuzzRegressions, KeptInputsPassTheChecks) {
  int inputs = 0;
  for (const char* folder : {"seeds", "regressions"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(VARNLODE_FUZZ_DIR) / folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      SCOPED_TRACE(entry.path().string());
      CheckCriInput(bytes.data(), bytes.size());
      CheckVirtualArchiveInput(bytes.data(), bytes.size());
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace varnlode
